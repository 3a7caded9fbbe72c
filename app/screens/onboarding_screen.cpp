/*
 * Builds the profile form and the welcome page around it. Typing goes from the text entries into a
 * `ProfileForm`, whose notifications rebuild the status line, the error and the save button; a
 * successful save comes back through `onSaved`. Separately, the form watches the navigators above
 * it and the tab shell's shown page, and on each change asks `onShownPage` whether its entries
 * belong in the tree. Both entries and the form object live as long as the component, so rebuilds
 * and hiding lose no text. Callbacks that may arrive late check a lifetime token before touching
 * the component.
 */
#include "app/screens/onboarding_screen.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "app/chrome/chrome_buttons.hpp"
#include "app/chrome/chrome_scaffold.hpp"
#include "app/chrome/theme.hpp"
#include "app/screens/layout_parts.hpp"
#include "app/screens/main_tab_shell.hpp"
#include "app/screens/sign_in_screen.hpp"
#include "app/ui/scroll.hpp"

namespace zepo::screens {

using social::UsernameAvailability;
using ui::Color;
using ui::make;
using ui::NodePtr;

namespace {

constexpr double kFieldPadding = 16;
constexpr double kFieldRadius = 12;
constexpr double kStatusHeight = 18;
constexpr double kSmallSpinner = 14;
constexpr double kSaveHeight = 52;
constexpr double kSaveSpinner = 22;
constexpr Color kFieldFill = Color(0xFF14171C);
constexpr Color kFieldOutline = Color(0xFF2A2F38);
constexpr Color kLight = Color(0xFFF2F0EB);
constexpr Color kError = Color(kAccountErrorColor);

NodePtr spinner(double size) {
  return make<ui::SizedBox>(size, size, make<ui::CustomPaint>(
                                            [](cairo_t* cr, ui::Size s) {
                                              // Three quarters of a circle. The radius stays 1.5
                                              // short of the edge because the stroke, 2 wide,
                                              // reaches 1 beyond it: at size 14 the radius is 5.5
                                              // and the ink ends at 6.5 of the 7 available.
                                              cairo_arc(cr, s.width / 2, s.height / 2, s.width / 2 - 1.5, 0,
                                                        1.5 * M_PI);
                                              cairo_set_line_width(cr, 2);
                                              cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
                                              chrome::kTextGrey.apply(cr);
                                              cairo_stroke(cr);
                                            },
                                            ui::Size(size, size)));
}

NodePtr caption(const std::string& text) {
  ui::TextStyle style = ui::TextStyle{}.with(11, 700, chrome::kTextDim);
  style.letterSpacing = 1;
  return make<ui::Text>(text, style);
}

// Both paddings come to 8 here (16 - 8 and 16 / 2). A disabled box is dimmed and also ignores the
// pointer, so its entry cannot be clicked into.
NodePtr fieldBox(const NodePtr& field, bool enabled) {
  ui::Decoration d;
  d.color = kFieldFill;
  d.radius = kFieldRadius;
  d.borderColor = kFieldOutline;
  d.borderWidth = 1;
  NodePtr box = make<ui::Box>(d, field, ui::EdgeInsets::symmetric(kFieldPadding - 8, kFieldPadding / 2));
  if (!enabled) return make<ui::IgnorePointer>(make<ui::Opacity>(0.6, box));
  return box;
}

std::shared_ptr<ui::TextField> makeField(const std::string& hint, int maxLength, const std::string& text,
                                         const std::string& key) {
  ui::TextField::Options o;
  o.placeholder = hint;
  o.maxLength = maxLength;
  o.style = ui::TextStyle{}.with(16, 400, kLight);
  auto field = make<ui::TextField>(o);
  // The initial text goes in before the constructor attaches `onChanged`, so it is not handled as
  // typing.
  field->setText(text);
  field->setKey(key);
  return field;
}

// The index of `child` among `parent`'s children.
std::optional<size_t> childIndex(const ui::Node& parent, const ui::Node* child) {
  const auto& kids = parent.children();
  for (size_t i = 0; i < kids.size(); ++i)
    if (kids[i].get() == child) return i;
  return std::nullopt;
}

}  // namespace

// Climbs to the root with `child` always one step below `p`, because what decides visibility is
// which direct child of a stack or navigator the node sits under. One hidden level is enough for
// false; a node with no stack or navigator above it counts as shown.
bool onShownPage(const ui::Node& node) {
  const ui::Node* child = &node;
  for (const ui::Node* p = node.parent(); p != nullptr; child = p, p = p->parent()) {
    if (const auto* stack = dynamic_cast<const ui::IndexedStack*>(p)) {
      auto i = childIndex(*stack, child);
      if (!i || static_cast<int>(*i) != stack->index()) return false;
    } else if (const auto* nav = dynamic_cast<const ui::Navigator*>(p)) {
      auto i = childIndex(*nav, child);
      if (!i) return false;
      // The navigator's children: the routes' pages bottom first, then the
      // pages still leaving, then the overlay.
      const size_t routes = nav->routes().size();
      // The overlay must be tested before the route check, since its index is past the routes too.
      // With 2 routes, 1 leaving page and the overlay, index 3 passes here and the climb goes on,
      // index 2 fails as leaving, index 0 fails as covered, and index 1 passes as the current
      // route.
      if (*i + 1 == nav->children().size()) continue;  // the overlay
      if (*i >= routes || nav->routes()[*i].get() != nav->current()) return false;
    }
  }
  return true;
}

UsernameDisplayNameFields::UsernameDisplayNameFields(Options options) : options_(std::move(options)) {
  // Both pointers are dereferenced just below, so a missing one has to throw before the form is
  // made.
  if (!options_.scheduler || !options_.client)
    throw std::invalid_argument("UsernameDisplayNameFields needs a scheduler and the account client");
  social::ProfileForm::Config config{options_.userId, options_.initialUsername, options_.initialDisplayName,
                                     options_.markOnboarded, options_.usernameEditable};
  // A save can finish after this component is gone. The token is asked first because `isMounted()`
  // already needs a living object; a form that is merely unmounted does not report `onSaved`
  // either.
  auto token = lifetime_.token();
  form_ = std::make_unique<social::ProfileForm>(*options_.scheduler, *options_.client, config, [this, token] {
    if (token.alive() && isMounted() && options_.onSaved) options_.onSaved();
  });
  displayName_ = makeField("Display name", static_cast<int>(social::kDisplayNameMaxLength),
                           options_.initialDisplayName, "profile-display-name");
  username_ = makeField("username", static_cast<int>(social::kUsernameMaxLength), options_.initialUsername,
                        "profile-username");
  displayName_->onChanged = [this](const std::string& text) { form_->setDisplayName(text); };
  username_->onChanged = [this](const std::string& text) { usernameTyped(text); };
  username_->onSubmitted = [this](const std::string&) {
    if (form_->canSave()) save();
  };
}

UsernameDisplayNameFields::~UsernameDisplayNameFields() {
  // Ending the lifetime first turns pending posts and save callbacks into no-ops. The entries are
  // shared and may outlive this object, so their handlers, which capture `this`, are cleared
  // before the form is disposed.
  lifetime_.end();
  displayName_->onChanged = nullptr;
  username_->onChanged = nullptr;
  username_->onSubmitted = nullptr;
  form_->dispose();
}

void UsernameDisplayNameFields::didMount() {
  formSub_ = form_->listen([this] { markNeedsBuild(); });
  // Every navigator above is observed, not just the nearest, because a route pushed on an outer
  // one covers this form as well. The weak pointer kept beside each raw one tells at unmount
  // whether that navigator still exists.
  for (const ui::Node* p = parent(); p != nullptr; p = p->parent()) {
    if (auto* nav = dynamic_cast<ui::Navigator*>(const_cast<ui::Node*>(p))) {
      nav->addObserver(this);
      navigators_.emplace_back(nav, nav->weak_from_this());
    }
  }
  // The tab shell shows another page: followed once the shell has built.
  auto token = lifetime_.token();
  tabSub_ = shownMainTab().listen([this, token] {
    options_.scheduler->post([this, token] {
      if (token.alive()) followShownPage();
    });
  });
  // `shown_` starts out true, so a form mounted on a hidden page needs this first check to take
  // its entries out.
  followShownPage();
}

void UsernameDisplayNameFields::didUnmount() {
  formSub_.reset();
  tabSub_.reset();
  // The raw pointer is used only while the weak one still locks. Clearing the list afterwards
  // keeps a later mount from holding the same navigator twice.
  for (auto& [nav, alive] : navigators_)
    if (alive.lock()) nav->removeObserver(this);
  navigators_.clear();
}

void UsernameDisplayNameFields::followShownPage() {
  // A posted call can arrive after unmounting, when the parents no longer say anything about
  // visibility. Route events that leave the answer unchanged cause no rebuild.
  if (!isMounted()) return;
  const bool shown = onShownPage(*this);
  if (shown != shown_) setState([&] { shown_ = shown; });
}

void UsernameDisplayNameFields::usernameTyped(const std::string& text) {
  if (!options_.usernameEditable) return;
  form_->setUsername(text);
  // Only a-z, 0-9 and "_" stay, lower-cased.
  if (form_->username() != text) username_->setText(form_->username());
}

void UsernameDisplayNameFields::save() {
  // Checked again here because `save()` is public and can be called without going through the
  // button. The future is dropped: the result shows through the form's notifications and
  // `onSaved`.
  if (!form_->canSave()) return;
  form_->save().ignore();
}

// The line keeps a fixed height of 18 even when it has nothing to say, so the rows below do not
// jump as the status changes. A username that cannot be edited gets a fixed note, whatever the
// form's availability says.
NodePtr UsernameDisplayNameFields::statusLine() {
  NodePtr shown = make<ui::SizedBox>();
  if (!options_.usernameEditable) {
    shown = make<ui::Text>("Can't be changed after setup", ui::TextStyle{}.with(12, 400, chrome::kTextDim));
  } else {
    switch (form_->availability()) {
      case UsernameAvailability::unchanged:
        break;
      case UsernameAvailability::checking:
        shown = keyed(spinner(kSmallSpinner), "profile-status-checking");
        break;
      case UsernameAvailability::available:
        shown = keyed(make<ui::Text>("Available", ui::TextStyle{}.with(12, 400, kLight)), "profile-status-available");
        break;
      case UsernameAvailability::taken:
        shown = keyed(make<ui::Text>("That username is taken", ui::TextStyle{}.with(12, 400, kError)),
                      "profile-status-taken");
        break;
      case UsernameAvailability::invalid:
        shown = keyed(make<ui::Text>("3-20 lowercase letters, numbers, underscores",
                                     ui::TextStyle{}.with(12, 400, kError)),
                      "profile-status-invalid");
        break;
    }
  }
  return keyed(make<ui::SizedBox>(std::nullopt, kStatusHeight, make<ui::Align>(ui::Alignment::centerLeft(), shown)),
               "profile-username-status");
}

NodePtr UsernameDisplayNameFields::build() {
  // Off the shown page the boxes stay, empty and of the same height.
  auto field = [this](const std::shared_ptr<ui::TextField>& f) -> std::shared_ptr<ui::Node> {
    if (shown_) return f;
    // Stands in for the entry at a height worked out from its font size: 16 gives ceil(20) + 16 =
    // 36.
    return make<ui::SizedBox>(std::nullopt, std::ceil(f->options().style.size * 1.25) + 16);
  };
  std::vector<NodePtr> rows{caption("DISPLAY NAME"), gap(8), fieldBox(field(displayName_), true),
                            gap(16),                 caption("USERNAME"), gap(8),
                            fieldBox(field(username_), options_.usernameEditable), statusLine()};
  if (const auto& error = form_->error()) {
    rows.push_back(gap(8));
    rows.push_back(
        keyed(make<ui::Text>(*error, ui::TextStyle{}.with(13, 400, kError), ui::TextAlign::center), "profile-error"));
  }
  rows.push_back(gap(16));
  chrome::ButtonChild child;
  // The spinner replaces the label but the button keeps its key and its height of 52, so the
  // layout holds still during a save.
  if (form_->saving()) {
    child = [](const chrome::ButtonContentStyle&) -> NodePtr { return make<ui::Center>(spinner(kSaveSpinner)); };
  } else {
    child = chrome::buttonLabel(options_.submitLabel, ui::TextStyle{}.with(16, 800, kLight));
  }
  auto button = chrome::ChromeSecondaryButton(
      form_->canSave() ? std::function<void()>([this] { save(); }) : std::function<void()>(), child,
      chrome::ChromeSecondaryOptions{.height = kSaveHeight, .radius = 999, .expand = true});
  button->setKey("profile-save");
  rows.push_back(button);
  return make<ui::Column>(std::move(rows), ui::FlexOptions{ui::MainAxisAlignment::start,
                                                           ui::CrossAxisAlignment::stretch, ui::MainAxisSize::min});
}

OnboardingScreen::OnboardingScreen(rt::Scheduler& scheduler, social::SupabaseClient& client,
                                   const social::Profile& profile, std::function<void()> onDone) {
  UsernameDisplayNameFields::Options o;
  o.scheduler = &scheduler;
  o.client = &client;
  o.userId = profile.id;
  o.initialUsername = profile.username;
  o.initialDisplayName = profile.displayName;
  o.submitLabel = "Get Started";
  o.markOnboarded = true;
  o.usernameEditable = true;
  o.onSaved = std::move(onDone);
  // Made once here and reused by each `build()`, so typed text and a running save survive rebuilds
  // of the page.
  fields_ = make<UsernameDisplayNameFields>(std::move(o));
}

NodePtr OnboardingScreen::build() {
  std::vector<NodePtr> column{
      make<ui::Text>("Welcome!", ui::TextStyle{}.with(32, 700, kLight), ui::TextAlign::center), gap(8),
      make<ui::Text>("Pick how other players will see you", ui::TextStyle{}.with(15, 400, chrome::kTextGrey),
                     ui::TextAlign::center),
      gap(32), fields_};
  NodePtr page = make<ui::ConstrainedBox>(
      ui::BoxConstraints{0, kAccountPageMaxWidth, 0, INFINITY},
      make<ui::Column>(std::move(column), ui::FlexOptions{ui::MainAxisAlignment::center,
                                                          ui::CrossAxisAlignment::stretch, ui::MainAxisSize::min}));
  // Centred on the page while it fits, scrolled when it does not.
  auto body = make<ui::LayoutBuilder>([page](const ui::BoxConstraints& c) -> NodePtr {
    // The content is made at least as tall as the viewport less both paddings, which gives
    // `Center` room to centre in; taller content grows past that and scrolls. A viewport smaller
    // than the paddings would make this negative, hence the clamp to 0, and an unbounded height
    // has nothing to centre in, so it also uses 0.
    const double minHeight = c.hasBoundedHeight() ? std::max(0.0, c.maxHeight - 2 * kAccountPagePadding) : 0.0;
    return make<ui::ScrollView>(
        make<ui::ConstrainedBox>(ui::BoxConstraints{0, INFINITY, minHeight, INFINITY}, make<ui::Center>(page)),
        ui::Axis::vertical, ui::EdgeInsets::all(kAccountPagePadding));
  });
  return make<chrome::ChromeScaffold>(body);
}

}  // namespace zepo::screens
