/*
 * Builds the settings screen from preference and account controllers passed in as options, and
 * sends taps back to those controllers. Mounting subscribes to them, so a change marks the screen
 * for rebuild. build() picks between a sign-in page and a cached scaffold, whose body picks
 * between onboarding, the account view and the main view. Rows are made afresh on a rebuild, while
 * the switches, scroll views and confirmation field live in members and are reused. Callbacks that
 * can finish after the screen is gone carry a lifetime token and test it before touching the
 * screen.
 */
#include "app/screens/settings_screen.hpp"

#include <cairo.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "app/chrome/chrome_buttons.hpp"
#include "app/chrome/chrome_scaffold.hpp"
#include "app/chrome/theme.hpp"
#include "app/rt/error_sink.hpp"
#include "app/screens/layout_parts.hpp"
#include "app/screens/pickers.hpp"
#include "app/social/game_server_requests.hpp"
#include "app/table/backdrops.hpp"
#include "app/ui/navigator.hpp"

namespace zepo::screens {

using shell::TableBackgroundStyle;
using ui::Color;
using ui::make;
using ui::NodePtr;
using ui::Size;

// ---------------------------------------------------------------- labels

const char* tableBackgroundLabel(TableBackgroundStyle style) {
  switch (style) {
    case TableBackgroundStyle::black: return "Matte";
    case TableBackgroundStyle::greenFelt: return "Green felt";
    case TableBackgroundStyle::redFelt: return "Red felt";
    case TableBackgroundStyle::engravedSuits: return "Engraved";
  }
  // Reached when the value matches none of the four cases, such as one cast from an integer. An
  // empty string rather than null keeps it valid to build a std::string from the result, as
  // buildMain does.
  return "";
}

const char* tableBackgroundPattern(TableBackgroundStyle style) {
  switch (style) {
    case TableBackgroundStyle::black: return "Ghost suits";
    case TableBackgroundStyle::greenFelt: return "Royal green";
    case TableBackgroundStyle::redFelt: return "Royal red";
    case TableBackgroundStyle::engravedSuits: return "Suit pattern";
  }
  return "";
}

std::string offlineLevelLabel(int level) { return "Level " + std::to_string(level); }

// Anything other than 1 or 2 reads as "Expert", so 3 does, and so would 0 or 4; the level is not
// range checked here.
const char* offlineLevelName(int level) {
  switch (level) {
    case 1: return "Friendly";
    case 2: return "Sharp";
    default: return "Expert";
  }
}

// Names level 3 as the one that counts and the given level as practice, so level 1 ends in "Level
// 1 · Friendly is for practice". Passing 3 would contradict itself; selectOfflineAiLevel handles 3
// before it gets here.
std::string practiceDifficultyText(int level) {
  return "Offline Game Center leaderboards and achievements only count on " + offlineLevelLabel(3) + " \u00b7 " +
         offlineLevelName(3) + ".\n\n" + offlineLevelLabel(level) + " \u00b7 " + offlineLevelName(level) +
         " is for practice \u2014 wins will not be submitted.";
}

// Ignores surrounding whitespace and letter case but nothing else. For "  delete\n", b is 2 and e
// is 7, so six characters are kept and uppercased to "DELETE"; "delete me" does not match.
bool deleteConfirmationMatches(const std::string& text) {
  auto b = text.find_first_not_of(" \t\n\r\f\v");
  // Empty or blank text has no first character to find. It must leave here, because substr would
  // throw if given npos as its start.
  if (b == std::string::npos) return false;
  auto e = text.find_last_not_of(" \t\n\r\f\v");
  std::string t = text.substr(b, e - b + 1);
  // toupper is undefined for negative values other than EOF, and bytes of non-ASCII text can be
  // negative where char is signed, hence the step through unsigned char.
  for (auto& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return t == "DELETE";
}

// ---------------------------------------------------------------- small parts

namespace {

constexpr Color kCardFill = 0xFF14171C;
constexpr Color kCardBorder = 0xFF2A2F38;

// A preference write nobody waits for: a failure it passes on (the setters
// already ignore an unavailable store) goes to the error sink, not nowhere.
void reportWriteFailure(const rt::Future<void>& write) {
  // The listener captures nothing, so it can run after the screen that started the write has been
  // destroyed.
  write.listen([](const rt::Future<void>& done) {
    if (done.failed()) rt::errorSink().report("Saving a setting", done.error());
  });
}

NodePtr text(const std::string& s, double size, int weight, Color color) {
  return make<ui::Text>(s, ui::TextStyle{}.with(size, weight, color));
}

NodePtr hgap(double w) { return make<ui::SizedBox>(w, 0.0); }

NodePtr chevron() {
  return make<ui::CustomPaint>(
      [](cairo_t* cr, Size s) {
        // Coordinates are on a 24-unit grid scaled to the width. At 20 wide, u is about 0.83,
        // which puts the tip at (12.5, 10), halfway down. The stroke width scales with it.
        double u = s.width / 24;
        cairo_move_to(cr, 9.5 * u, 6.5 * u);
        cairo_line_to(cr, 15 * u, 12 * u);
        cairo_line_to(cr, 9.5 * u, 17.5 * u);
        cairo_set_line_width(cr, 2 * u);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        chrome::kTextDim.apply(cr);
        cairo_stroke(cr);
      },
      Size(20, 20));
}

// Has two forms: without onBack, a large left-hand title with vertical padding; with it, a bar 56
// high with a back button and a smaller centred title.
NodePtr header(const std::string& title, std::function<void()> onBack) {
  auto titleText = text(title, 28, 800, chrome::kTextBright);
  // An empty function means there is nowhere to go back to. This test has to come before onBack is
  // moved into the gesture detector below.
  if (!onBack) return make<ui::Padding>(ui::EdgeInsets::only(0, 8, 0, 8), titleText);
  auto arrow = make<ui::CustomPaint>(
      [](cairo_t* cr, Size s) {
        double u = s.width / 24;
        cairo_move_to(cr, 14.5 * u, 6.5 * u);
        cairo_line_to(cr, 9 * u, 12 * u);
        cairo_line_to(cr, 14.5 * u, 17.5 * u);
        cairo_set_line_width(cr, 2 * u);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        chrome::kTextGrey.apply(cr);
        cairo_stroke(cr);
      },
      Size(20, 20));
  // Opaque hit testing makes the gap between arrow and word tappable too, not just the painted
  // strokes.
  auto back = make<ui::GestureDetector>(
      make<ui::Row>(std::vector<NodePtr>{arrow, hgap(2), text("Back", 15, 600, chrome::kTextGrey)},
                    ui::FlexOptions{ui::MainAxisAlignment::start, ui::CrossAxisAlignment::center,
                                    ui::MainAxisSize::min}),
      ui::HitBehavior::opaque);
  back->onTap = std::move(onBack);
  back->setKey("settings-back");
  // The title and back button are stacked rather than put in a row, so the title is centred on the
  // full bar width and does not shift with the width of the button.
  return make<ui::SizedBox>(
      std::nullopt, 56.0,
      make<ui::Stack>(std::vector<NodePtr>{make<ui::Align>(ui::Alignment::centerLeft(), back, 1.0, 1.0),
                                           make<ui::Center>(make<ui::Text>(title, ui::TextStyle{}.with(20, 800, chrome::kTextBright)))},
                      ui::Alignment::center(), ui::StackFit::expand));
}

NodePtr sectionLabel(const std::string& s) {
  ui::TextStyle st = ui::TextStyle{}.with(11, 700, chrome::kTextDim);
  st.letterSpacing = 1.6;
  return make<ui::Padding>(ui::EdgeInsets::only(4, 24, 0, 8), make<ui::Text>(s, st));
}

// The child is clipped to the same radius, 16, as the decoration. Without the clip, a child that
// paints to its edges would cover the rounded corners.
NodePtr card(NodePtr child) {
  ui::Decoration d;
  d.color = kCardFill;
  d.radius = 16;
  d.borderColor = kCardBorder;
  d.borderWidth = 1;
  return make<ui::Box>(d, make<ui::ClipRRect>(16, child));
}

// The left inset of 16 matches the horizontal padding in settingsRow, so the line starts where the
// row content starts and runs to the right edge.
NodePtr divider() {
  return make<ui::Padding>(ui::EdgeInsets::only(16, 0, 0, 0),
                           make<ui::SizedBox>(std::nullopt, 1.0, ui::Box::color(kCardBorder)));
}

// Describes one row for settingsRow; fields left at their defaults leave out the matching part.
// Callers use designated initializers, which C++ requires in declaration order, so moving a field
// here breaks those calls.
struct RowSpec {
  std::string title;
  std::string subtitle;
  NodePtr leading;
  NodePtr trailing;
  std::vector<NodePtr> notes;
  bool chevron = false;
  bool destructive = false;
  std::function<void()> onTap;
  std::string key;
};

// Lays out a row from left to right: leading node, a text column, trailing node, chevron. Gaps are
// added together with the optional part they belong to, so an absent part leaves no empty space.
NodePtr settingsRow(RowSpec r) {
  std::vector<NodePtr> texts{text(r.title, 16, 600, r.destructive ? kWarningColor : chrome::kTextBright)};
  if (!r.subtitle.empty()) {
    texts.push_back(gap(3));
    texts.push_back(text(r.subtitle, 13, 400, chrome::kTextGrey));
  }
  for (auto& n : r.notes) {
    texts.push_back(gap(3));
    texts.push_back(n);
  }
  std::vector<NodePtr> row;
  if (r.leading) {
    row.push_back(r.leading);
    row.push_back(hgap(12));
  }
  // Expanded gives the texts the width left over by the other parts, which pushes the trailing
  // node and chevron to the right edge and keeps long text from taking their room.
  row.push_back(make<ui::Expanded>(make<ui::Column>(
      std::move(texts), ui::FlexOptions{ui::MainAxisAlignment::center, ui::CrossAxisAlignment::start,
                                        ui::MainAxisSize::min})));
  if (r.trailing) {
    row.push_back(hgap(12));
    row.push_back(r.trailing);
  }
  if (r.chevron) {
    row.push_back(hgap(8));
    row.push_back(chevron());
  }
  NodePtr body = make<ui::Padding>(
      ui::EdgeInsets::symmetric(16, 14),
      make<ui::Row>(std::move(row), ui::FlexOptions{ui::MainAxisAlignment::start, ui::CrossAxisAlignment::center}));
  // The detector wraps the padded row, so a tap on the padding counts. A row without onTap gets no
  // detector, and controls inside it, such as a switch, handle their own taps.
  if (r.onTap) {
    auto tap = make<ui::GestureDetector>(body, ui::HitBehavior::opaque);
    tap->onTap = r.onTap;
    body = tap;
  }
  // The key goes on the outermost node: the gesture detector for a tappable row, the padding
  // otherwise. Code that finds a row by key therefore gets the node that takes the tap.
  if (!r.key.empty()) body->setKey(r.key);
  return body;
}

// The chip shows the state it is given and keeps none. It also forwards a tap while selected;
// selectOfflineAiLevel drops a request for the current level.
NodePtr levelChip(int level, bool selected, std::function<void()> onTap) {
  ui::Decoration d;
  d.radius = 999;
  d.borderWidth = selected ? 1.5 : 1;
  d.borderColor = selected ? kSettingsAccent : Color(0xFF3A3F48);
  d.color = selected ? Color(0x33FF3B7A) : Color(0);
  auto label = make<ui::Text>(std::to_string(level),
                              ui::TextStyle{}.with(14, 700, selected ? kSettingsAccent : chrome::kTextBright),
                              ui::TextAlign::center);
  auto chip = make<ui::SizedBox>(36.0, 32.0, make<ui::Box>(d, make<ui::Center>(label)));
  auto tap = make<ui::GestureDetector>(chip, ui::HitBehavior::opaque);
  tap->onTap = std::move(onTap);
  tap->setKey("settings-level-" + std::to_string(level));
  return tap;
}

// The colour goes to both the button style and the label's text style, so the two must be changed
// together to stay in step.
NodePtr textButton(const std::string& label, std::function<void()> onTap, const std::string& key,
                   Color color = kSettingsAccent) {
  auto b = chrome::bareTextButton(label, std::move(onTap), chrome::AppChrome::bareTextButtonStyle(color),
                                  ui::TextStyle{}.with(15, 700, color));
  b->setKey(key);
  return b;
}

NodePtr spinner() {
  return make<ui::SizedBox>(
      std::nullopt, 56.0,
      make<ui::Center>(make<ui::CustomPaint>(
          [](cairo_t* cr, Size s) {
            // Three quarters of a circle: cairo angles grow clockwise from three o'clock, so 1.5
            // pi ends at twelve. At size 20 the radius is 8, and half the 2.5 stroke brings the
            // outer edge to 9.25, inside the box.
            cairo_arc(cr, s.width / 2, s.height / 2, s.width / 2 - 2, 0, 1.5 * M_PI);
            cairo_set_line_width(cr, 2.5);
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
            chrome::kTextGrey.apply(cr);
            cairo_stroke(cr);
          },
          Size(20, 20))));
}

}  // namespace

// ---------------------------------------------------------------- switch

SettingsSwitch::SettingsSwitch(bool value, std::function<void(bool)> onChanged)
    : value_(value), onChanged_(std::move(onChanged)) {}

// Brings the switch in line with its preference without calling onChanged_, so syncing cannot
// trigger another write. Equal values return early, which matters because switchFor calls this
// whenever the main view is built.
void SettingsSwitch::setValue(bool v) {
  if (v == value_) return;
  value_ = v;
  markNeedsBuild();
}

NodePtr SettingsSwitch::build() {
  ui::Decoration track;
  track.radius = 13;
  track.color = value_ ? kSettingsAccent : Color(0xFF3A3F48);
  ui::Decoration thumb;
  thumb.circle = true;
  thumb.color = Color(0xFFFFFFFF);
  auto knob = make<ui::Padding>(ui::EdgeInsets::all(3),
                                make<ui::Align>(value_ ? ui::Alignment::centerRight() : ui::Alignment::centerLeft(),
                                                make<ui::SizedBox>(20.0, 20.0, make<ui::Box>(thumb))));
  auto tap = make<ui::GestureDetector>(make<ui::SizedBox>(46.0, 26.0, make<ui::Box>(track, knob)),
                                       ui::HitBehavior::opaque);
  // A tap asks for the opposite value but leaves value_ alone. The thumb moves once the owner
  // calls setValue, so the switch follows the stored preference, not the tap.
  tap->onTap = [this] {
    if (onChanged_) onChanged_(!value_);
  };
  return tap;
}

// ---------------------------------------------------------------- snack bar

void showSnackBar(const ui::Node& context, rt::Scheduler& scheduler, const std::string& message, Color background,
                  rt::Millis duration) {
  // The bar lives in the navigator's overlay rather than in the caller's subtree, so it can stay
  // up while the screen beneath switches views. With no navigator above the node, the message is
  // dropped silently.
  auto* nav = ui::Navigator::of(&context);
  if (!nav) return;
  ui::Decoration d;
  d.color = background;
  d.radius = 12;
  auto label = make<ui::Text>(message, ui::TextStyle{}.with(14, 600, Color(0xFFFFFFFF)));
  label->setKey("snack-bar-text");
  auto bar = make<ui::Box>(d, label, ui::EdgeInsets::symmetric(16, 14));
  bar->setKey("snack-bar");
  auto placed = make<ui::Positioned>(ui::Positioned::Edges{16, {}, 16, 24, {}, {}}, bar);
  auto entry = std::make_shared<ui::OverlayEntry>(make<ui::Stack>(std::vector<NodePtr>{placed}, ui::Alignment::topLeft(),
                                                                  ui::StackFit::expand));
  nav->overlay().insert(entry);
  // The timer holds a weak pointer so that it does not keep the entry alive by itself. If the
  // entry has gone before the time is up, lock() gives null and nothing is removed.
  std::weak_ptr<ui::OverlayEntry> weak = entry;
  scheduler.schedule(duration, [weak] {
    if (auto e = weak.lock()) e->remove();
  });
}

// ---------------------------------------------------------------- screen

SettingsScreen::SettingsScreen(Options options) : options_(std::move(options)) {
  // These nine are required because the rest of the class dereferences them without a check, so a
  // missing one fails at construction. The page factories and action callbacks in the options may
  // be empty and are tested where they are used.
  if (!options_.scheduler || !options_.difficulty || !options_.background || !options_.avatar || !options_.sound ||
      !options_.voiceChat || !options_.push || !options_.profile || !options_.auth)
    throw std::invalid_argument("SettingsScreen needs its preferences and account controllers");
  ui::TextField::Options fo;
  fo.placeholder = "Type DELETE";
  fo.style = ui::TextStyle{}.with(16, 600, chrome::kTextBright);
  fo.autofocus = true;
  confirmField_ = make<ui::TextField>(fo);
  confirmField_->setKey("settings-delete-field");
  // A keystroke has to rebuild the screen, since the confirm button's enabled state is worked out
  // from the field's text in buildDeleteOverlay.
  confirmField_->onChanged = [this](const std::string&) { markNeedsBuild(); };
  // Both scroll views start with an empty placeholder. buildMain and buildAccount replace the
  // children later but keep these same nodes, so they are not recreated on rebuild.
  mainScroll_ = make<ui::ScrollView>(make<ui::SizedBox>());
  accountScroll_ = make<ui::ScrollView>(make<ui::SizedBox>());
}

// Ends the lifetime so that tokens copied into pending callbacks stop reading as alive. Those
// callbacks hold a bare this and would otherwise use a destroyed screen.
SettingsScreen::~SettingsScreen() { lifetime_.end(); }

// One rebuild callback serves the eight controllers. Rows therefore need no refresh code after a
// write: the controller's notification leads to a build that reads the new value.
void SettingsScreen::didMount() {
  auto rebuild = [this] { markNeedsBuild(); };
  subs_.push_back(options_.difficulty->listen(rebuild));
  subs_.push_back(options_.background->listen(rebuild));
  subs_.push_back(options_.avatar->listen(rebuild));
  subs_.push_back(options_.sound->listen(rebuild));
  subs_.push_back(options_.voiceChat->listen(rebuild));
  subs_.push_back(options_.push->listen(rebuild));
  subs_.push_back(options_.auth->listen(rebuild));
  subs_.push_back(options_.profile->listen(rebuild));
}

// Lets go of the subscriptions made in didMount, whose callbacks hold a bare this. It also leaves
// the list empty, so mounting again does not add to old entries.
void SettingsScreen::didUnmount() { subs_.clear(); }

// Asking for the view already shown does nothing, so completion handlers can request the main view
// without checking where the user is.
void SettingsScreen::setView(View v) {
  if (v == view_) return;
  setState([&] { view_ = v; });
}

NodePtr SettingsScreen::build() {
  // The scaffold and its body builder are made once and reused, and buildBody runs through the
  // builder instead of being called here directly.
  if (!scaffold_) {
    body_ = make<ui::Builder>([this] { return buildBody(); });
    scaffold_ = make<chrome::ChromeScaffold>(body_);
  }
  // Returning the same scaffold node gives the framework nothing new to build, so the body has to
  // be marked by hand. Without this, a preference change would rebuild the screen but leave the
  // old rows in place.
  body_->markNeedsBuild();
  if (showSignIn_) {
    auto onBack = [this, token = lifetime_.token()] {
      if (token.alive()) setState([&] { showSignIn_ = false; });
    };
    auto onSignedIn = [this, token = lifetime_.token()] {
      if (token.alive()) afterSignedIn();
    };
    // A missing factory and a factory that returns null are treated alike: both lead to the
    // fallback page below.
    NodePtr screen = options_.signInScreen ? options_.signInScreen(onBack, onSignedIn) : nullptr;
    if (!screen) {
      // Until the sign-in screen exists: a page that only goes back.
      screen = make<chrome::ChromeScaffold>(make<ui::Padding>(
          ui::EdgeInsets::all(24),
          make<ui::Column>(std::vector<NodePtr>{header("Sign In", onBack), gap(16),
                                                text("Sign-in is not available yet.", 15, 400, chrome::kTextGrey)},
                           ui::FlexOptions{ui::MainAxisAlignment::start, ui::CrossAxisAlignment::stretch})));
    }
    return keyed(make<ui::SizedBox>(INFINITY, INFINITY, screen), "settings-sign-in-screen");
  }
  return scaffold_;
}

// Chooses what fills the scaffold. Session and profile are read again on each run, so signing in,
// signing out or a profile load changes the page without a separate navigation step.
NodePtr SettingsScreen::buildBody() {
  const auto& session = options_.auth->session();
  const auto& profile = options_.profile->profile();
  // Onboarding takes priority over view_. It needs a session and a loaded profile; while the
  // profile is still absent the main view shows instead, with its loading or unavailable row.
  if (session && profile && !profile->onboarded) {
    auto done = [this, token = lifetime_.token()] {
      if (token.alive()) onOnboarded();
    };
    NodePtr screen = options_.onboardingScreen ? options_.onboardingScreen(*profile, done) : nullptr;
    if (!screen)
      screen = make<ui::Center>(text("Finish setting up your profile.", 15, 400, chrome::kTextGrey));
    return keyed(make<ui::SizedBox>(INFINITY, INFINITY, screen), "settings-onboarding-screen");
  }
  // view_ can still be account after the session or profile has gone, for instance straight after
  // signing out. Testing all three falls back to the main view and also protects buildAccount,
  // which dereferences the profile.
  NodePtr content = (view_ == View::account && session && profile) ? buildAccount() : buildMain();
  return content;
}

NodePtr SettingsScreen::buildList(std::vector<NodePtr> children) {
  // The shell's inset is added to the bottom padding alone, so an inset of 60 would leave 84 below
  // the last card while the other sides stay at 24.
  double inset = chrome::MainTabShellScope::scrollBottomInsetOf(this, this);
  return make<ui::Padding>(
      ui::EdgeInsets::only(24, 24, 24, 24 + inset),
      make<ui::Column>(std::move(children), ui::FlexOptions{ui::MainAxisAlignment::start,
                                                            ui::CrossAxisAlignment::stretch, ui::MainAxisSize::min}));
}

// Creates the switch on first use and afterwards just updates its value. The callback and key from
// the first call stay in force and later ones are discarded, so a callback must not capture values
// that change between builds; those here capture this and read options_ when tapped.
std::shared_ptr<SettingsSwitch>& SettingsScreen::switchFor(std::shared_ptr<SettingsSwitch>& slot, bool value,
                                                           std::function<void(bool)> onChanged, const char* key) {
  if (!slot) {
    slot = make<SettingsSwitch>(value, std::move(onChanged));
    slot->setKey(key);
  }
  slot->setValue(value);
  return slot;
}

// Covers four states in order: signed out, profile loading, profile unavailable, and profile
// ready. The session test must come first because the unavailable row reads the session's email.
NodePtr SettingsScreen::buildAccountSection() {
  const auto& session = options_.auth->session();
  const auto& profile = options_.profile->profile();
  if (!session)
    return settingsRow({.title = "Sign In", .chevron = true,
                        .onTap = [this] { setState([&] { showSignIn_ = true; }); }, .key = "settings-sign-in"});
  if (!profile && options_.profile->loading()) return keyed(spinner(), "settings-account-loading");
  // Reached when signed in with no profile and no load running. The row shows the email, or
  // "Signed in" if that is missing or empty, and a tap tries the fetch again; its result arrives
  // through the profile subscription.
  if (!profile)
    return settingsRow({.title = session->email && !session->email->empty() ? *session->email : "Signed in",
                        .subtitle = "Profile unavailable",
                        .onTap = [this] { options_.profile->refetch().ignore(); },
                        .key = "settings-account-row"});
  return settingsRow({.title = profile->displayName, .subtitle = "@" + profile->username,
                      .leading = avatarCircle(options_.avatar->avatarId(), 44), .chevron = true,
                      .onTap = [this] { setView(View::account); }, .key = "settings-account-row"});
}

NodePtr SettingsScreen::buildMain() {
  const bool muted = options_.sound->muted();
  const bool voice = options_.voiceChat->enabled();
  const bool push = options_.push->enabled();
  const auto style = options_.background->style();
  const int level = options_.difficulty->level();

  // The preference stores muted while the switch shows sound on, so the value is inverted both
  // ways: muted false shows as on, and switching off calls setMuted(true).
  auto sound = settingsRow(
      {.title = "Sound Effects",
       .subtitle = muted ? "Table and sticker sounds off" : "Table and sticker sounds on",
       .trailing = switchFor(soundSwitch_, !muted,
                             [this](bool on) { reportWriteFailure(options_.sound->setMuted(!on)); }, "settings-sound-switch")});
  // On a device without voice the switch shows off whatever the stored preference says, and the
  // preference itself is left as it was.
  NodePtr voiceSwitch = switchFor(voiceSwitch_, voice && options_.voiceAvailable,
                                  [this](bool on) { reportWriteFailure(options_.voiceChat->setEnabled(on)); },
                                  "settings-voice-switch");
  // Wraps the local pointer, not the voiceSwitch_ member, which keeps the bare switch for reuse.
  // IgnorePointer stops taps, so the stored preference cannot be flipped from here while voice is
  // unavailable.
  if (!options_.voiceAvailable) voiceSwitch = make<ui::IgnorePointer>(make<ui::Opacity>(0.4, voiceSwitch));
  auto voiceRow = settingsRow(
      {.title = "Voice chat",
       .subtitle = !options_.voiceAvailable ? "Not available on this device"
                   : voice                  ? "Hear your tablemates as soon as you sit down"
                                            : "Off \u2014 never connects to voice",
       .trailing = voiceSwitch});
  auto pushRow = settingsRow(
      {.title = "Push notifications",
       .subtitle = push ? "Friend requests and match invites" : "Off \u2014 never asks for or sends push",
       .trailing = switchFor(pushSwitch_, push, [this](bool on) { reportWriteFailure(options_.push->setEnabled(on)); },
                             "settings-push-switch")});

  // The dialog is given the background controller, and its future is ignored because a new style
  // comes back through the controller's subscription. The navigator is looked up at tap time;
  // without one the tap does nothing.
  auto backgroundRow = settingsRow(
      {.title = "Table background",
       .subtitle = std::string(tableBackgroundLabel(style)) + " \u00b7 " + tableBackgroundPattern(style),
       .leading = make<ui::SizedBox>(56.0, 56.0, table::tableBackgroundPreview(style)),
       .trailing = textButton("Change",
                              [this] {
                                if (auto* nav = ui::Navigator::of(this))
                                  showChangeBackgroundDialog(*nav, *options_.background).ignore();
                              },
                              "settings-background-change"),
       .notes = {text("In-game & lobby only", 12, 400, chrome::kTextDim)}});

  std::vector<NodePtr> chips;
  // The level is captured by value; a reference would point at the loop variable after the loop
  // has ended. Gaps go before chips 2 and 3, which gives spacing between chips and none at the
  // ends.
  for (int l = 1; l <= 3; ++l) {
    if (l > 1) chips.push_back(hgap(6));
    chips.push_back(levelChip(l, l == level, [this, l] { selectOfflineAiLevel(l); }));
  }
  std::vector<NodePtr> levelNotes;
  if (level != 3) levelNotes.push_back(text("Leaderboards & achievements: Level 3 only", 12, 400, chrome::kTextDim));
  auto levelRow = settingsRow(
      {.title = "AI Difficulty", .subtitle = offlineLevelLabel(level) + " \u00b7 " + offlineLevelName(level),
       .trailing = make<ui::Row>(std::move(chips), ui::FlexOptions{ui::MainAxisAlignment::start,
                                                                   ui::CrossAxisAlignment::center,
                                                                   ui::MainAxisSize::min}),
       .notes = std::move(levelNotes)});

  // The row is shown whether or not a callback was supplied; the test happens on tap, so an empty
  // std::function is not called, which would throw.
  auto tutorial = settingsRow({.title = "Replay Tutorial", .chevron = true,
                               .onTap = [this] { if (options_.replayTutorial) options_.replayTutorial(); },
                               .key = "settings-replay-tutorial"});
  auto feedback = settingsRow({.title = "Send Feedback", .chevron = true,
                               .onTap = [this] { if (options_.sendFeedback) options_.sendFeedback(); },
                               .key = "settings-send-feedback"});

  auto column = make<ui::Column>(
      std::vector<NodePtr>{sound, divider(), voiceRow},
      ui::FlexOptions{ui::MainAxisAlignment::start, ui::CrossAxisAlignment::stretch, ui::MainAxisSize::min});
  // Replaces the content of the kept scroll view. The null passed to header selects the form
  // without a back button, as this is the top view of the screen.
  mainScroll_->setChildren({buildList({header("Settings", nullptr), sectionLabel("ACCOUNT"), card(buildAccountSection()),
                                       sectionLabel("SOUND & VOICE CHAT"), card(column), sectionLabel("NOTIFICATIONS"),
                                       card(pushRow), sectionLabel("UI"), card(backgroundRow),
                                       sectionLabel("OFFLINE PLAY"), card(levelRow), sectionLabel("HOW TO PLAY"),
                                       card(tutorial), sectionLabel("SUPPORT"), card(feedback)})});
  return mainScroll_;
}

// Requires a loaded profile, since the optional is dereferenced on the first line; buildBody
// checks that before calling.
NodePtr SettingsScreen::buildAccount() {
  const auto& profile = *options_.profile->profile();
  auto avatarRow = settingsRow(
      {.title = "Avatar", .leading = avatarCircle(options_.avatar->avatarId(), 56),
       .trailing = textButton("Change",
                              [this] {
                                if (auto* nav = ui::Navigator::of(this))
                                  showChangeAvatarDialog(*nav, *options_.avatar).ignore();
                              },
                              "settings-avatar-change")});
  // The token is tested twice because there are two waits: the editor may call this late, and the
  // refetch then finishes later still. The switch to the main view waits for the refetch to
  // settle, whether it succeeds or fails.
  auto onSaved = [this, token = lifetime_.token()] {
    if (!token.alive()) return;
    options_.profile->refetch().listen([this, token](const rt::Future<void>&) {
      if (!token.alive() || !isMounted()) return;
      setView(View::main);
      showSnackBar(*this, *options_.scheduler, "Profile saved");
    });
  };
  // With no editor supplied, or a null one returned, the card shows the display name and username
  // as plain text.
  NodePtr editor = options_.profileEditor ? options_.profileEditor(profile, onSaved) : nullptr;
  if (!editor)
    editor = make<ui::Padding>(
        ui::EdgeInsets::symmetric(16, 12),
        make<ui::Column>(std::vector<NodePtr>{text(profile.displayName, 16, 600, chrome::kTextBright),
                                              text("@" + profile.username, 13, 400, chrome::kTextGrey)},
                         ui::FlexOptions{ui::MainAxisAlignment::start, ui::CrossAxisAlignment::start,
                                         ui::MainAxisSize::min}));
  auto profileCard = card(make<ui::Column>(std::vector<NodePtr>{avatarRow, divider(), editor},
                                           ui::FlexOptions{ui::MainAxisAlignment::start,
                                                           ui::CrossAxisAlignment::stretch, ui::MainAxisSize::min}));
  // The view changes after sign-out has succeeded. On failure the listener returns and the user
  // stays on the account view.
  auto signOut = settingsRow({.title = "Sign Out",
                              .onTap =
                                  [this, token = lifetime_.token()] {
                                    options_.auth->signOut().listen([this, token](const rt::Future<void>& f) {
                                      if (!token.alive() || f.failed() || !isMounted()) return;
                                      setView(View::main);
                                    });
                                  },
                              .key = "settings-sign-out"});
  RowSpec del{.title = "Delete Account", .destructive = true, .key = "settings-delete-account"};
  // While a deletion is running the row gets no tap handler, so the confirmation cannot be opened
  // again to start a second request.
  if (!deleting_)
    del.onTap = [this] {
      // The field outlives the overlay, so text from an earlier attempt is cleared first. The
      // panel then opens with its confirm button disabled, and focus is requested after the state
      // change that brings the field into the tree.
      confirmField_->setText("");
      setState([&] { confirmDelete_ = true; });
      confirmField_->requestFocus();
    };

  accountScroll_->setChildren({buildList({header("Account", [this] { setView(View::main); }),
                                          sectionLabel("PROFILE"), profileCard, gap(24), card(signOut),
                                          sectionLabel("DANGER ZONE"), card(settingsRow(std::move(del)))})});
  // Later layers in the stack lie on top, so the delete overlay must come after the scroll view to
  // cover it.
  std::vector<NodePtr> layers{ui::Positioned::fill(accountScroll_)};
  if (confirmDelete_) layers.push_back(ui::Positioned::fill(buildDeleteOverlay()));
  return make<ui::Stack>(std::move(layers), ui::Alignment::topLeft(), ui::StackFit::expand);
}

// Draws the confirmation panel over a dimming layer inside this screen, not as a navigator route.
// confirmDelete_ alone decides whether it is present, so closing it means clearing that flag.
NodePtr SettingsScreen::buildDeleteOverlay() {
  const bool enabled = deleteConfirmationMatches(confirmField_->text());
  ui::Decoration fieldDeco;
  fieldDeco.color = Color(0xFF0E1014);
  fieldDeco.radius = 10;
  fieldDeco.borderColor = kCardBorder;
  fieldDeco.borderWidth = 1;
  // The same field node is placed again on each build. A new field would lose the typed text,
  // because a keystroke itself causes a rebuild.
  auto field = make<ui::Box>(fieldDeco, make<ui::SizedBox>(std::nullopt, 24.0, confirmField_),
                             ui::EdgeInsets::symmetric(12, 10));
  auto cancel = chrome::ChromeSecondaryButton([this] { setState([&] { confirmDelete_ = false; }); },
                                              chrome::buttonLabel("Cancel"),
                                              chrome::ChromeSecondaryOptions{.height = 44.0, .expand = true});
  cancel->setKey("settings-delete-cancel");
  // An empty function is passed until the typed word matches, so deleteAccount cannot be reached
  // from this button before then.
  auto confirm = chrome::ChromeSecondaryButton(
      enabled ? std::function<void()>([this] { deleteAccount(); }) : std::function<void()>(),
      chrome::buttonLabel("Confirm Delete", ui::TextStyle{}.with(15, 700, kWarningColor)),
      chrome::ChromeSecondaryOptions{.height = 44.0, .foreground = kWarningColor, .expand = true});
  confirm->setKey("settings-delete-confirm");
  ui::Decoration panel;
  panel.color = Color(0xFF15181D);
  panel.radius = 20;
  panel.borderColor = kCardBorder;
  panel.borderWidth = 1;
  auto body = make<ui::Column>(
      std::vector<NodePtr>{text("Confirm Account Deletion", 18, 800, chrome::kTextBright), gap(8),
                           text("Type DELETE below, then confirm.", 14, 400, chrome::kTextGrey), gap(16), field,
                           gap(16),
                           make<ui::Row>(std::vector<NodePtr>{make<ui::Expanded>(cancel), hgap(12),
                                                              make<ui::Expanded>(confirm)},
                                         ui::FlexOptions{ui::MainAxisAlignment::start, ui::CrossAxisAlignment::center})},
      ui::FlexOptions{ui::MainAxisAlignment::start, ui::CrossAxisAlignment::stretch, ui::MainAxisSize::min});
  auto panelBox = make<ui::GestureDetector>(make<ui::Box>(panel, body, ui::EdgeInsets::all(20)), ui::HitBehavior::opaque);
  // The empty handler takes taps on the panel's blank areas so that they go no further.
  panelBox->onTap = [] {};
  auto scrim = make<ui::GestureDetector>(ui::Box::color(Color(0x8A000000)), ui::HitBehavior::opaque);
  // Takes taps outside the panel, so rows underneath cannot be pressed and a stray tap does not
  // close the panel; Cancel does that.
  scrim->onTap = [] {};
  scrim->setKey("settings-delete-overlay");
  return make<ui::Stack>(
      std::vector<NodePtr>{ui::Positioned::fill(scrim),
                           make<ui::Center>(make<ui::Padding>(
                               ui::EdgeInsets::all(24),
                               make<ui::ConstrainedBox>(ui::BoxConstraints{0, 340, 0, INFINITY}, panelBox)))},
      ui::Alignment::topLeft(), ui::StackFit::expand);
}

// ---------------------------------------------------------------- actions

void SettingsScreen::selectOfflineAiLevel(int level) {
  // Choosing the current level does nothing, level 3 is saved at once, and another level is saved
  // after the user accepts the practice dialog. The chip keeps showing the old level until the
  // controller reports a change.
  if (level == options_.difficulty->level()) return;
  if (level == 3) {
    reportWriteFailure(options_.difficulty->setLevel(level));
    return;
  }
  auto* nav = ui::Navigator::of(this);
  if (!nav) return;
  // The route is given this closure to build its content, so level is captured by value rather
  // than tied to this call's stack frame.
  auto dialog = [level]() -> NodePtr {
    // Both buttons start with empty handlers because the real ones need the holder node, and the
    // holder can be made only after the panel containing the buttons exists.
    auto cancel = chrome::ChromeSecondaryButton(
        [] {}, chrome::buttonLabel("Cancel"), chrome::ChromeSecondaryOptions{.height = 44.0, .expand = true});
    cancel->setKey("confirm-cancel");
    auto use = chrome::ChromeSecondaryButton([] {}, chrome::buttonLabel("Use " + offlineLevelLabel(level)),
                                             chrome::ChromeSecondaryOptions{.height = 44.0, .tinted = true,
                                                                            .expand = true});
    use->setKey("confirm-ok");
    ui::Decoration panel;
    panel.color = Color(0xFF15181D);
    panel.radius = 20;
    panel.borderColor = kCardBorder;
    panel.borderWidth = 1;
    auto title = text("Practice difficulty", 18, 800, chrome::kTextBright);
    title->setKey("confirm-title");
    auto body = text(practiceDifficultyText(level), 14, 400, chrome::kTextGrey);
    body->setKey("confirm-text");
    auto column = make<ui::Column>(
        std::vector<NodePtr>{title, gap(10), body, gap(20),
                             make<ui::Row>(std::vector<NodePtr>{make<ui::Expanded>(cancel), hgap(12),
                                                                make<ui::Expanded>(use)},
                                           ui::FlexOptions{ui::MainAxisAlignment::start,
                                                           ui::CrossAxisAlignment::center})},
        ui::FlexOptions{ui::MainAxisAlignment::start, ui::CrossAxisAlignment::stretch, ui::MainAxisSize::min});
    auto box = make<ui::GestureDetector>(make<ui::Box>(panel, column, ui::EdgeInsets::all(24)), ui::HitBehavior::opaque);
    box->onTap = [] {};
    auto sized = make<ui::ConstrainedBox>(ui::BoxConstraints{0, 340, 0, INFINITY}, box);
    // The buttons pop the dialog with their answer.
    auto holder = make<ui::Builder>([sized] { return NodePtr(sized); });
    // The handler looks for the navigator from a node inside the dialog. It keeps a raw pointer
    // because the holder owns the panel and so the buttons; a shared pointer here would form a
    // cycle and leak the dialog.
    cancel->setOnTap([h = holder.get()] {
      if (auto* n = ui::Navigator::of(h)) n->pop(false);
    });
    use->setOnTap([h = holder.get()] {
      if (auto* n = ui::Navigator::of(h)) n->pop(true);
    });
    return make<ui::Align>(ui::Alignment::center(), holder, 1.0, 1.0);
  };
  nav->push(make<ui::DialogRoute>(dialog, Color(0x8A000000), true, "practice-difficulty"))
      .listen([this, level, token = lifetime_.token()](const rt::Future<std::any>& f) {
        if (!token.alive() || !isMounted() || !f.succeeded()) return;
        const std::any& r = f.value();
        // A route can complete without a bool, so an empty result or another type counts as no.
        // Testing the type first also keeps any_cast from throwing.
        bool yes = r.has_value() && r.type() == typeid(bool) && std::any_cast<bool>(r);
        if (yes) reportWriteFailure(options_.difficulty->setLevel(level));
      });
}

void SettingsScreen::deleteAccount() {
  // Closes the panel and sets deleting_ before the request starts, so the delete row is already
  // inactive while the request is pending.
  setState([&] {
    confirmDelete_ = false;
    deleting_ = true;
  });
  confirmField_->setText("");
  // A missing handler becomes an already failed future, so that case goes through the same
  // listener and shows its message the way a failed request does.
  rt::Future<void> chain = options_.deleteAccount
                               ? options_.deleteAccount()
                               : rt::makeFailedFuture<void>(*options_.scheduler,
                                                            std::make_exception_ptr(std::runtime_error(
                                                                "Account deletion is not available")));
  chain.listen([this, token = lifetime_.token()](const rt::Future<void>& f) {
    if (!token.alive() || !isMounted()) return;
    // Success returns to the main view. Failure shows the error and leaves view_ alone, so the
    // user can try again from the account view.
    if (f.succeeded()) {
      setView(View::main);
      showSnackBar(*this, *options_.scheduler, "Account deleted");
    } else {
      showSnackBar(*this, *options_.scheduler, social::errorDisplayText(f.error()), kWarningColor);
    }
    // Runs for both outcomes, so the delete row becomes tappable again after an error as well.
    setState([&] { deleting_ = false; });
  });
}

// Hides the sign-in page straight away instead of waiting for the profile. The account row covers
// the time in between, and the profile subscription rebuilds the screen when the data changes.
void SettingsScreen::afterSignedIn() {
  setState([&] { showSignIn_ = false; });
  options_.profile->refetch().ignore();
}

// buildBody keeps showing onboarding while the held profile says it is not onboarded, so the
// profile has to be fetched again to leave that page. The rebuild is requested after the fetch
// settles, even if it failed.
void SettingsScreen::onOnboarded() {
  options_.profile->refetch().listen([this, token = lifetime_.token()](const rt::Future<void>&) {
    if (token.alive() && isMounted()) markNeedsBuild();
  });
}

}  // namespace zepo::screens
