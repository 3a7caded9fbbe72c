/*
 * Collects a name, an e-mail address and a message, checks them and hands them to a sink at most
 * once. showFeedbackForm() puts the form on a route and supplies the callbacks that take the page
 * away and later show a snack bar. build() works from the field texts and showErrors_, which a
 * failed submit switches on. submitted_ and closed_ are only ever set, so a form that was sent or
 * cancelled ignores its buttons. The sink may answer after the page has gone, so the delivery
 * callback uses nothing of the form.
 */
#include "app/screens/feedback_form.hpp"

#include <stdexcept>

#include "app/chrome/chrome_buttons.hpp"
#include "app/chrome/theme.hpp"
#include "app/paint/menu_backdrop.hpp"
#include "app/rt/error_sink.hpp"
#include "app/screens/layout_parts.hpp"
#include "app/screens/settings_screen.hpp"
#include "app/shell/env.hpp"
#include "app/shell/log.hpp"
#include "app/ui/gestures.hpp"
#include "app/ui/scroll.hpp"

namespace zepo::screens {

using ui::Color;
using ui::make;
using ui::NodePtr;

namespace {

constexpr const char* kSpaces = " \t\n\r\f\v";

FeedbackFormTheme makeTheme() {
  FeedbackFormTheme t;
  t.appBarTitle = ui::TextStyle{}.with(18, 700, chrome::kTextBright);
  t.body = ui::TextStyle{}.with(16, 400, chrome::kTextBright);
  t.label = ui::TextStyle{}.with(14, 600, chrome::kTextGrey);
  t.hint = ui::TextStyle{}.with(16, 400, chrome::kTextDim);
  t.fieldFill = Color(0xFF14171C);
  t.fieldOutline = Color(0xFF2A2F38);
  t.errorColor = kWarningColor;
  t.submitFill = Color(0xFF1C2026);
  t.submitText = chrome::kTextBright;
  t.submitOutline = Color(0xFF2A2F38);
  t.textButton = chrome::kTextGrey;
  return t;
}

// Makes one input in the form's body style; the key identifies the field itself, while build()
// derives the label and error keys from the same stem.
std::shared_ptr<ui::TextField> field(const std::string& placeholder, const std::string& key) {
  ui::TextField::Options o;
  o.placeholder = placeholder;
  o.style = feedbackFormTheme().body;
  auto f = make<ui::TextField>(o);
  f->setKey(key);
  return f;
}

}  // namespace

const FeedbackFormTheme& feedbackFormTheme() {
  // Built on the first call and shared afterwards, so the reference stays valid for callers that
  // keep it.
  static const FeedbackFormTheme theme = makeTheme();
  return theme;
}

bool looksLikeEmail(const std::string& text) {
  if (text.find_first_of(kSpaces) != std::string::npos) return false;
  auto at = text.find('@');
  // The test for npos comes before the second search, which starts at at + 1.
  if (at == 0 || at == std::string::npos || text.find('@', at + 1) != std::string::npos) return false;
  auto dot = text.rfind('.');
  return dot != std::string::npos && dot > at + 1 && dot + 1 < text.size();
}

// ---------------------------------------------------------------- form

FeedbackForm::FeedbackForm(Options options) : options_(std::move(options)) {
  // Fails at construction rather than at the first submit, when the sink would be called.
  if (!options_.scheduler || !options_.sink) throw std::invalid_argument("FeedbackForm needs a scheduler and a sink");
  const auto& f = options_.form;
  name_ = field(f.namePlaceholder, "feedback-name");
  email_ = field(f.emailPlaceholder, "feedback-email");
  message_ = field(f.messagePlaceholder, "feedback-message");
  for (auto* fieldPtr : {name_.get(), email_.get(), message_.get()})
    fieldPtr->onChanged = [this](const std::string&) {
      // Until errors are shown, nothing that build() makes depends on the typed text, so typing
      // needs no rebuild of the form. Afterwards each change updates the error lines.
      if (showErrors_) markNeedsBuild();
    };
  // Submitting from the message field does the same as the submit button; the name and e-mail
  // fields have no such handler.
  message_->onSubmitted = [this](const std::string&) { submit(); };
}

FeedbackForm::~FeedbackForm() = default;

shell::Feedback FeedbackForm::current() const {
  return {shell::trimmed(name_->text()), shell::trimmed(email_->text()), shell::trimmed(message_->text())};
}

std::string FeedbackForm::nameError() const {
  // Only blanks count as empty, because current() has trimmed the text.
  return options_.form.isNameRequired && current().name.empty() ? options_.form.validationErrorLabel : "";
}

std::string FeedbackForm::emailError() const {
  auto email = current().email;
  // An empty address is an error only when one is required; a non-empty one must pass the check
  // even when the field is optional.
  if (email.empty()) return options_.form.isEmailRequired ? options_.form.validationErrorLabel : "";
  return looksLikeEmail(email) ? "" : options_.form.emailErrorLabel;
}

std::string FeedbackForm::messageError() const {
  return current().message.empty() ? options_.form.validationErrorLabel : "";
}

bool FeedbackForm::valid() const { return nameError().empty() && emailError().empty() && messageError().empty(); }

// Sends the form once. Invalid fields leave it open with its errors visible, and the user may try
// again. With valid fields the page closes straight away, without waiting for the sink, even if
// the sink throws.
void FeedbackForm::submit() {
  if (submitted_ || closed_) return;
  if (!valid()) {
    setState([this] { showErrors_ = true; });
    return;
  }
  // Set before the sink runs, so a call that comes back into submit() from there returns at once.
  submitted_ = true;
  // Delivery is the crash-report client's affair: the user only learns
  // whether the report left this computer (a sink that throws is logged).
  rt::Future<bool> delivery;
  // If the sink throws, delivery stays without a value source and valid() is false, which ends in
  // onDelivered(false) below.
  try {
    delivery = options_.sink(current());
  } catch (...) {
    shell::logDebug("Sending feedback failed: " + rt::describeError(std::current_exception()));
  }
  // Set before onClose, so that a cancel() or submit() triggered by the closing page does nothing.
  closed_ = true;
  // The form may go with its page: the answer is passed on without it.
  auto onDelivered = options_.onDelivered;
  if (options_.onClose) options_.onClose(true);
  // From here on use only the locals delivery and onDelivered, not members.
  if (!onDelivered) {
    if (delivery.valid()) delivery.ignore();
  } else if (delivery.valid()) {
    // failed() is tested first, so value() is not read from a failed future; a failure counts as
    // not delivered.
    delivery.listen([onDelivered](const rt::Future<bool>& f) { onDelivered(!f.failed() && f.value()); });
  } else {
    onDelivered(false);
  }
}

void FeedbackForm::cancel() {
  if (closed_) return;
  // As in submit(), the flag goes up before the callback so that onClose runs once at most.
  closed_ = true;
  if (options_.onClose) options_.onClose(false);
}

// Lays out a fixed title bar above a scrolling column of fields and buttons. The three inputs are
// members that each rebuild places again, so their text survives it.
NodePtr FeedbackForm::build() {
  const auto& t = feedbackFormTheme();
  const auto& f = options_.form;

  ui::Decoration barDeco;
  barDeco.color = t.appBarBackground;
  auto title = keyed(make<ui::Text>(f.title, t.appBarTitle), "feedback-title");
  auto appBar = make<ui::Box>(barDeco, make<ui::SizedBox>(std::nullopt, 56.0, make<ui::Align>(ui::Alignment::centerLeft(), title)),
                              ui::EdgeInsets::symmetric(16, 0));

  std::vector<NodePtr> items;
  // Adds the label, the outlined input and, after a failed submit, the error line. The error is
  // computed on every build but shown only once showErrors_ is set, so a fresh form does not greet
  // the user with complaints.
  auto addField = [&](const std::string& label, bool required, const std::shared_ptr<ui::TextField>& input,
                      const std::string& error, const std::string& key) {
    items.push_back(keyed(make<ui::Text>(label + (required ? f.isRequiredLabel : ""), t.label), key + "-label"));
    items.push_back(gap(8));
    ui::Decoration d;
    d.color = t.fieldFill;
    d.radius = t.fieldRadius;
    d.borderColor = showErrors_ && !error.empty() ? t.errorColor : t.fieldOutline;
    d.borderWidth = 1;
    items.push_back(make<ui::Box>(d, input, ui::EdgeInsets::all(t.fieldPadding)));
    if (showErrors_ && !error.empty()) {
      items.push_back(gap(6));
      items.push_back(keyed(make<ui::Text>(error, ui::TextStyle{}.with(13, 500, t.errorColor)), key + "-error"));
    }
    items.push_back(gap(20));
  };
  addField(f.nameLabel, f.isNameRequired, name_, nameError(), "feedback-name");
  addField(f.emailLabel, f.isEmailRequired, email_, emailError(), "feedback-email");
  // The message is marked as required unconditionally, in step with messageError(), which consults
  // no option.
  addField(f.messageLabel, true, message_, messageError(), "feedback-message");

  ui::Decoration submitDeco;
  submitDeco.color = t.submitFill;
  submitDeco.radius = 12;
  submitDeco.borderColor = t.submitOutline;
  submitDeco.borderWidth = 1;
  auto submitTap = make<ui::GestureDetector>(
      make<ui::Box>(submitDeco, make<ui::SizedBox>(std::nullopt, t.submitHeight,
                                                   make<ui::Center>(make<ui::Text>(
                                                       f.submitButtonLabel, ui::TextStyle{}.with(16, 600, t.submitText))))),
      ui::HitBehavior::opaque);
  submitTap->onTap = [this] { submit(); };
  items.push_back(keyed(make<ui::MouseRegion>(submitTap, "pointer", ui::HitBehavior::deferToChild), "feedback-submit"));
  items.push_back(gap(12));
  auto cancelTap = make<ui::GestureDetector>(
      make<ui::SizedBox>(std::nullopt, t.submitHeight,
                         make<ui::Center>(make<ui::Text>(f.cancelButtonLabel, ui::TextStyle{}.with(16, 600, t.textButton)))),
      ui::HitBehavior::opaque);
  cancelTap->onTap = [this] { cancel(); };
  items.push_back(keyed(make<ui::MouseRegion>(cancelTap, "pointer", ui::HitBehavior::deferToChild), "feedback-cancel"));

  ui::FlexOptions column;
  column.cross = ui::CrossAxisAlignment::stretch;
  // The column sits in a vertical scroll view, so it takes the height of its items rather than
  // filling the space.
  column.size = ui::MainAxisSize::min;
  auto scroll = make<ui::ScrollView>(make<ui::Column>(items, column), ui::Axis::vertical, ui::EdgeInsets::all(16));

  ui::Decoration pageDeco;
  pageDeco.color = t.pageBackground;
  ui::FlexOptions page;
  page.cross = ui::CrossAxisAlignment::stretch;
  return make<ui::Box>(pageDeco, make<ui::Column>(std::vector<NodePtr>{appBar, make<ui::Expanded>(scroll)}, page));
}

// ---------------------------------------------------------------- page

NodePtr feedbackFormPage(FeedbackForm::Options options) {
  // The layers are painted in list order, so the form has to come last.
  return make<ui::Stack>(
      std::vector<NodePtr>{ui::Positioned::fill(ui::Box::color(chrome::kPageColor)),
                           ui::Positioned::fill(make<paint::MenuBackdrop>(true)),
                           ui::Positioned::fill(make<FeedbackForm>(std::move(options)))},
      ui::Alignment::topLeft(), ui::StackFit::expand);
}

void showFeedbackForm(const ui::Node& context, rt::Scheduler& scheduler, FeedbackSink sink,
                      FeedbackFormOptions options) {
  // The tree is searched for a navigator only from a node that is still attached.
  if (!context.attached()) return;
  auto* nav = ui::Navigator::of(&context);
  if (!nav) return;
  // onClose needs the route, but the route is made from options that already contain onClose. The
  // slot breaks that circle: it is filled once the route exists. It holds a weak pointer because a
  // strong one would let the route keep itself alive through its own page builder.
  auto routeSlot = std::make_shared<std::weak_ptr<ui::Route>>();
  FeedbackForm::Options o;
  o.scheduler = &scheduler;
  o.sink = std::move(sink);
  o.onClose = [routeSlot](bool) {
    auto route = routeSlot->lock();
    // The route may already have been taken off by other means; then there is nothing left to
    // close.
    if (!route || !route->isActive()) return;
    ui::Navigator* navigator = route->navigator();
    // pop() removes whatever is on top, so it is right only while this page is the top one. If
    // another route covers it, this one is removed by name instead.
    if (route->isCurrent())
      navigator->pop();
    else
      navigator->removeRoute(*route);
  };
  // The callback can outlive the page and even the navigator, so the raw pointer is used only
  // while the weak one still locks. The two messages are copied here because the options are moved
  // into the form just below.
  o.onDelivered = [nav, navAlive = std::weak_ptr<ui::Node>(nav->weak_from_this()), &scheduler,
                   thanks = options.successMessageText, kept = options.keptMessageText](bool delivered) {
    if (navAlive.lock()) showSnackBar(*nav, scheduler, delivered ? thanks : kept);
  };
  o.form = std::move(options);
  // The builder keeps its own copy of the options, so it does not depend on this function's
  // locals.
  auto route = make<ui::PageRoute>([o]() -> NodePtr { return feedbackFormPage(o); }, true, "feedback");
  *routeSlot = route;
  nav->push(route).ignore();
}

}  // namespace zepo::screens
