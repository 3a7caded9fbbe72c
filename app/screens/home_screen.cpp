/*
 * Shows the app's landing page and passes the user's choices on to the callbacks in its options.
 * The main buttons are made once in the constructor and kept; a change in the stores, the
 * onboarding state, the entrance or the splash hand-off marks the screen, and buildBody() puts the
 * kept nodes together again. The entrance starts after the first frame through armEntrance(), or
 * when onboarding ends. The continue card has a clock of its own, set for the moment its age text
 * is due to change. Callbacks that may arrive late test the lifetime token, the mounted state or
 * both.
 */
#include "app/screens/home_screen.hpp"

#include <cairo.h>
#include <glib.h>

#include <algorithm>
#include <stdexcept>

#include "app/chrome/chrome_scaffold.hpp"
#include "app/chrome/theme.hpp"
#include "app/screens/layout_parts.hpp"
#include "app/shell/haptics.hpp"
#include "app/shell/url_launcher.hpp"
#include "app/table/cut_deck.hpp"
#include "app/ui/gestures.hpp"

namespace zepo::screens {

using chrome::MainTabShellScope;
using ui::Color;
using ui::make;
using ui::NodePtr;
using ui::Size;

namespace {

const ui::TextStyle kBigLabel = [] {
  ui::TextStyle s = ui::TextStyle{}.with(18, 700, Color(0xFFFFFFFF));
  s.letterSpacing = 0.5;
  return s;
}();

NodePtr chevronRight(double size, Color color) {
  return make<ui::CustomPaint>(
      [color](cairo_t* cr, Size s) {
        double u = std::min(s.width, s.height) / 24;
        cairo_move_to(cr, 9.5 * u, 6.5 * u);
        cairo_line_to(cr, 15 * u, 12 * u);
        cairo_line_to(cr, 9.5 * u, 17.5 * u);
        cairo_set_line_width(cr, 2 * u);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        color.apply(cr);
        cairo_stroke(cr);
      },
      Size(size, size));
}

}  // namespace

// GLib accepts only absolute URIs here, so text without a scheme, such as "shop/item", fails. The
// error and the parsed URI are both owned by this function and must be freed, each on its own
// path.
bool parsesAsUri(const std::string& url) {
  if (url.empty()) return false;
  GError* error = nullptr;
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, &error);
  if (error) g_error_free(error);
  if (!uri) return false;
  g_uri_unref(uri);
  return true;
}

// ---------------------------------------------------------------- update chip

UpdateBanner::UpdateBanner(shell::UpdateAvailability* availability) : availability_(availability) {}

void UpdateBanner::didMount() {
  if (availability_) sub_ = availability_->listen([this] { markNeedsBuild(); });
}

void UpdateBanner::didUnmount() { sub_.reset(); }

// The URL is read at the tap, not when the chip is built, so it is the current one. The chip shows
// as soon as a version is known; with no URL, or one that does not parse, the tap does nothing.
void UpdateBanner::open() {
  if (!availability_) return;
  const auto& url = availability_->storeUrl();
  if (!url || !parsesAsUri(*url)) return;
  shell::urlLauncher().openExternal(*url);
}

NodePtr UpdateBanner::build() {
  if (!availability_ || !availability_->version()) return make<ui::SizedBox>(0.0, 0.0);
  // Made on the first build that has a version and reused afterwards, so later rebuilds keep the
  // same button node.
  if (!button_) {
    button_ = chrome::ChromeSecondaryButton(
        [this] { open(); },
        [](const chrome::ButtonContentStyle&) {
          return make<ui::Row>(
              std::vector<NodePtr>{chrome::accentDot(6), make<ui::SizedBox>(8.0, 0.0),
                                   make<ui::Text>("Update available", ui::TextStyle{}.with(12, 600, chrome::kTextGrey))},
              ui::FlexOptions{ui::MainAxisAlignment::start, ui::CrossAxisAlignment::center, ui::MainAxisSize::min});
        },
        chrome::ChromeSecondaryOptions{.radius = 20, .padding = ui::EdgeInsets::symmetric(16, 6), .tinted = true});
    button_->setKey("home-update-chip");
  }
  return make<ui::Align>(ui::Alignment::topLeft(), button_, 1.0, 1.0);
}

// ---------------------------------------------------------------- home screen

namespace {
// Called in the initializer list, so a missing scheduler throws before the timers dereference it.
// The hand-off, the update source, openRecentMatches and the single actions may be left empty; the
// code tests them where it uses them.
const HomeScreen::Options& checked(const HomeScreen::Options& o) {
  if (!o.scheduler || !o.savedMatches || !o.offlineStore || !o.needsOnboarding)
    throw std::invalid_argument("HomeScreen needs its scheduler, stores and onboarding state");
  return o;
}
}  // namespace

HomeScreen::HomeScreen(Options options)
    : options_(checked(options)), busyTimer_(*options_.scheduler), continueClock_(*options_.scheduler) {
  // The onboarding listener compares against this value, so it must hold the state from before the
  // first notification.
  lastOnboarding_ = options_.needsOnboarding->value();
  entrance_ = std::make_unique<ui::AnimationController>(kEntrance, 0.0);
  entrance_->addListener([this] { markNeedsBuild(); });

  paint::ZepoBrandLogo::Options lo;
  lo.width = 200;
  lo.spadeAnchor = SplashHandoffLink::kSpadeKey;
  lo.onTap = [this] { onTitleTap(); };
  logo_ = make<paint::ZepoBrandLogo>(lo);

  auto big = [](const char* text) { return chrome::buttonLabel(text, kBigLabel); };
  playOnline_ = chrome::ChromePrimaryButton([this] { if (options_.actions.playOnline) options_.actions.playOnline(); },
                                            big("Play Online"), 58.0);
  playOnline_->setKey("home-play-online");
  start_ = chrome::ChromePrimaryButton(
      [this] { if (options_.actions.startOnboarding) options_.actions.startOnboarding(); }, big("Start"), 58.0);
  start_->setKey("home-start");

  // Returns a builder that runs later, when the button lays out its content, so the two strings
  // are captured by value. An empty subtitle leaves out the second line, as for "2v2".
  auto quick = [](std::string title, std::string subtitle) {
    return [title, subtitle](const chrome::ButtonContentStyle& st) {
      std::vector<NodePtr> lines{make<ui::Text>(title, ui::TextStyle{}.with(15, 700, st.color), ui::TextAlign::center)};
      if (!subtitle.empty())
        lines.push_back(make<ui::Text>(subtitle, ui::TextStyle{}.with(12, 400, chrome::kTextGrey), ui::TextAlign::center));
      return make<ui::Column>(std::move(lines), ui::FlexOptions{ui::MainAxisAlignment::center,
                                                                ui::CrossAxisAlignment::center, ui::MainAxisSize::min});
    };
  };
  chrome::ChromeSecondaryOptions qo{.height = 56.0, .radius = 999, .padding = ui::EdgeInsets::symmetric(16, 8),
                                    .expand = true};
  boli_ = chrome::ChromeSecondaryButton(
      [this] { if (options_.actions.newOfflineBoliMatch) options_.actions.newOfflineBoliMatch(); },
      quick("3v3", "Bidding"), qo);
  boli_->setKey("home-quick-boli");
  quelt_ = chrome::ChromeSecondaryButton(
      [this] { if (options_.actions.newOfflineQueltMatch) options_.actions.newOfflineQueltMatch(); },
      quick("2v2", ""), qo);
  quelt_->setKey("home-quick-quelt");

  continue_ = chrome::ChromeSecondaryButton(
      [this] { onContinueTap(); },
      [this](const chrome::ButtonContentStyle& st) {
        // The age is worked out each time this builder runs, so marking continue_ alone is enough
        // to refresh the text without rebuilding the page. Without a save the text is empty.
        auto when = newestSave();
        std::string ago = when ? social::formatSavedAtRelative(*when, *options_.scheduler) : "";
        auto texts = make<ui::Column>(
            std::vector<NodePtr>{make<ui::Text>("Continue your match", ui::TextStyle{}.with(14, 600, st.color)),
                                 make<ui::SizedBox>(std::nullopt, 2.0),
                                 keyed(make<ui::Text>(ago, ui::TextStyle{}.with(12, 400, chrome::kTextDim)),
                                       "home-continue-time")},
            ui::FlexOptions{ui::MainAxisAlignment::center, ui::CrossAxisAlignment::start, ui::MainAxisSize::min});
        return make<ui::Row>(std::vector<NodePtr>{make<ui::Expanded>(texts), make<ui::SizedBox>(8.0, 0.0),
                                                  chevronRight(20, chrome::kTextDim)},
                             ui::FlexOptions{ui::MainAxisAlignment::start, ui::CrossAxisAlignment::center});
      },
      chrome::ChromeSecondaryOptions{.radius = 16, .padding = ui::EdgeInsets::symmetric(16, 8), .tinted = true,
                                     .expand = true});
  continue_->setKey("home-continue");

  banner_ = make<UpdateBanner>(options_.updates);
}

HomeScreen::~HomeScreen() { lifetime_.end(); }

// The three parts share one controller running from 0 to 1 and overlap: logo 0 to 0.28, continue
// card 0.22 to 0.5, main button 0.44 to 0.72. At 0.25 the logo is nearly in place, the card is
// about a tenth into its stretch before easing, and the button has not begun.
double HomeScreen::logoEnter() const { return ui::curves::interval(0, 0.28, ui::curves::easeOutCubic)(entrance_->value()); }
double HomeScreen::continueEnter() const {
  return ui::curves::interval(0.22, 0.5, ui::curves::easeOutCubic)(entrance_->value());
}
double HomeScreen::playEnter() const {
  return ui::curves::interval(0.44, 0.72, ui::curves::easeOutCubic)(entrance_->value());
}

// The later of the offline draft and the latest saved online match. A draft saved at 1000 and a
// match saved at 4000 give 4000; one alone gives its own time, and neither gives nullopt, which
// hides the continue card.
std::optional<std::int64_t> HomeScreen::newestSave() const {
  std::optional<std::int64_t> newest;
  if (const auto& draft = options_.offlineStore->draft()) newest = draft->savedAt;
  if (auto latest = options_.savedMatches->latest())
    newest = newest ? std::max(*newest, latest->savedAt) : latest->savedAt;
  return newest;
}

void HomeScreen::didMount() {
  savedSub_ = options_.savedMatches->listen([this] { markNeedsBuild(); });
  draftSub_ = options_.offlineStore->listen([this] { markNeedsBuild(); });
  onboardingSub_ = options_.needsOnboarding->listen([this] {
    NeedsOnboarding now = options_.needsOnboarding->value();
    // Going from unknown to no counts as well as from yes to no. The run starts at 0.28, past the
    // logo's stretch, because the logo is already on the screen and only the card and the main
    // button are new.
    if (lastOnboarding_ != NeedsOnboarding::no && now == NeedsOnboarding::no) {
      if (ui::animationsDisabled())
        entrance_->setValue(1);
      else
        entrance_->forward(0.28);
    }
    lastOnboarding_ = now;
    markNeedsBuild();
  });
  if (options_.handoff) flightSub_ = options_.handoff->flight().listen([this] { markNeedsBuild(); });
  auto token = lifetime_.token();
  // Waits for a frame before starting the entrance. The scheduler may call back after the screen
  // is gone, so the token is tested before any member is touched.
  options_.scheduler->afterFrame([this, token] {
    if (token.alive()) armEntrance();
  });
}

void HomeScreen::didUnmount() {
  savedSub_.reset();
  draftSub_.reset();
  onboardingSub_.reset();
  flightSub_.reset();
  busyTimer_.cancel();
  continueClock_.cancel();
  entrance_->stop();
}

void HomeScreen::armEntrance() {
  // armed_ lets this start the entrance once, so a later mount does not play it from the
  // beginning.
  if (!isMounted() || armed_) return;
  auto run = [this](double from) {
    if (ui::animationsDisabled())
      entrance_->setValue(1);
    else
      entrance_->forward(from);
  };
  if (options_.handoff && options_.handoff->overlayVisible()) {
    auto token = lifetime_.token();
    // While the splash overlay is up the entrance waits, and armed_ stays false until it really
    // starts; all three conditions are tested again because time has passed. Starting at 0.28
    // skips the logo's stretch, as the hand-off brings the logo in. The card's stretch began at
    // 0.22, so it starts about a fifth of the way in.
    options_.handoff->whenComplete([this, token, run] {
      if (!token.alive() || !isMounted() || armed_) return;
      armed_ = true;
      markNeedsBuild();
      run(0.28);
    });
    return;
  }
  armed_ = true;
  run(0.0);
}

// ---------------------------------------------------------------- gestures

void HomeScreen::onTitleTap() {
  if (cutDemoOpen_) return;
  rt::Micros now = std::chrono::duration_cast<rt::Micros>(options_.scheduler->now().time_since_epoch());
  // A sliding window: taps that are kTapWindow old or older drop out, then the new one is added.
  // The demo opens when kTapsToOpenDemo taps are left, so the first of them must lie less than
  // kTapWindow before the last. Slow tapping never gets there.
  std::erase_if(taps_, [&](rt::Micros t) { return now - t >= kTapWindow; });
  taps_.push_back(now);
  if (static_cast<int>(taps_.size()) >= kTapsToOpenDemo) {
    taps_.clear();
    shell::haptics().mediumImpact();
    setState([&] { cutDemoOpen_ = true; });
  }
}

void HomeScreen::closeCutDemo() {
  if (!cutDemoOpen_) return;
  // Dropping the overlay along with the flag makes the next opening build a new one, starting from
  // the beginning.
  setState([&] {
    cutDemoOpen_ = false;
    cutDemo_.reset();
  });
}

void HomeScreen::onContinueTap() {
  if (continueBusy_) return;
  const auto& draft = options_.offlineStore->draft();
  auto matches = options_.savedMatches->matches();
  // The draft counts as one more match: two saved matches and a draft make 3, which opens the
  // chooser. A count of 1 resumes that match directly, and 0 does nothing.
  std::size_t count = matches.size() + (draft ? 1 : 0);
  if (count == 0) return;
  if (count == 1) {
    if (draft)
      launchOfflineResume(*draft);
    else
      launchRejoin(matches.front());
    return;
  }
  // Set before the chooser opens, so further taps on the card are ignored while it is up. A choice
  // of neither kind frees the card at once; the two launches free it after their delay.
  continueBusy_ = true;
  if (!options_.openRecentMatches) {
    continueBusy_ = false;
    return;
  }
  auto token = lifetime_.token();
  options_.openRecentMatches().listen([this, token](const rt::Future<RecentMatchChoice>& f) {
    if (!token.alive() || !isMounted()) return;
    RecentMatchChoice choice;
    if (f.succeeded()) choice = f.value();
    if (auto* saved = std::get_if<social::SavedMatch>(&choice))
      launchRejoin(*saved);
    else if (auto* d = std::get_if<session::OfflineMatchDraft>(&choice))
      launchOfflineResume(*d);
    else
      continueBusy_ = false;
  });
}

// Keeps the card from reacting for a while after a launch, as the page being opened takes time to
// cover it. Each kind of launch passes its own delay.
void HomeScreen::clearBusyAfter(rt::Millis delay) {
  busyTimer_.start(delay, [this] {
    if (isMounted()) continueBusy_ = false;
  });
}

void HomeScreen::launchOfflineResume(const session::OfflineMatchDraft& draft) {
  if (options_.actions.resumeOfflineMatch) options_.actions.resumeOfflineMatch(draft);
  clearBusyAfter(kOfflineResumeBusy);
}

void HomeScreen::launchRejoin(const social::SavedMatch& match) {
  if (options_.actions.resumeOnlineMatch) options_.actions.resumeOnlineMatch(match);
  clearBusyAfter(kRejoinBusy);
}

// ---------------------------------------------------------------- build

NodePtr HomeScreen::primaryEntrance(NodePtr child) {
  // Fades in and grows from 96 to 100 percent together: at v = 0.5 the child is half transparent
  // and scaled to 0.98.
  double v = playEnter();
  return make<ui::Opacity>(v, ui::Transform::scale(0.96 + 0.04 * v, child));
}

NodePtr HomeScreen::buildStateSection(NeedsOnboarding n) {
  // Until the state is known the place stays empty, so that neither Start nor the play buttons
  // flash up and get swapped. Of the full set, only Play Online takes part in the entrance; the
  // rest is drawn plainly.
  if (n == NeedsOnboarding::unknown) return make<ui::SizedBox>(0.0, 0.0);
  if (n == NeedsOnboarding::yes) return primaryEntrance(start_);
  auto offline = make<ui::Text>("Offline", ui::TextStyle{}.with(13, 600, chrome::kTextDim), ui::TextAlign::center);
  auto quickRow = make<ui::Row>(std::vector<NodePtr>{make<ui::Expanded>(boli_), make<ui::SizedBox>(8.0, 0.0),
                                                     make<ui::Expanded>(quelt_)},
                                ui::FlexOptions{ui::MainAxisAlignment::start, ui::CrossAxisAlignment::center});
  ui::TextStyle howStyle = ui::TextStyle{}.with(14, 600, chrome::kTextGrey);
  auto how = keyed(chrome::bareTextButton("How to Play",
                                          [this] { if (options_.actions.openTutorial) options_.actions.openTutorial(); },
                                          chrome::AppChrome::bareTextButtonStyle(), howStyle),
                   "home-how-to-play");
  return make<ui::Column>(
      std::vector<NodePtr>{primaryEntrance(playOnline_), make<ui::SizedBox>(std::nullopt, 32.0), offline,
                           make<ui::SizedBox>(std::nullopt, 8.0), quickRow, make<ui::SizedBox>(std::nullopt, 32.0),
                           make<ui::Center>(how)},
      ui::FlexOptions{ui::MainAxisAlignment::start, ui::CrossAxisAlignment::stretch, ui::MainAxisSize::min});
}

// Time from now to the next step of the age text. Saved 150,000 ms ago, the unit is a minute:
// 150,000 / 60,000 is 2, the next step is at 180,000, so the wait is 30,000 ms. Exactly on a step
// it gives a whole unit, never 0, so a timer armed with it cannot spin. A save time in the future
// counts as age 0 and gives one minute.
rt::Millis untilSavedAtTextChanges(std::int64_t savedAt, std::int64_t now) {
  constexpr std::int64_t kMinute = 60 * 1000, kHour = 60 * kMinute, kDay = 24 * kHour;
  const std::int64_t elapsed = std::max<std::int64_t>(0, now - savedAt);
  // The text steps at whole minutes below an hour, whole hours below a day
  // and whole days after that.
  const std::int64_t unit = elapsed < kHour ? kMinute : elapsed < kDay ? kHour : kDay;
  return rt::Millis((elapsed / unit + 1) * unit - elapsed);
}

// Covered by a page above, the saved match's age is not seen: its clock
// sleeps, and the card shows the age afresh when the home is shown again.
void HomeScreen::tickerModeChanged(bool enabled) {
  if (!isMounted()) return;
  if (!enabled) {
    continueClock_.cancel();
    return;
  }
  // The clock was stopped while covered, so the text may be several steps old; it is rebuilt first
  // and the clock then set from the present time.
  if (continue_) continue_->markNeedsBuild();
  armContinueClock();
}

// Safe to call repeatedly: each call works out the delay afresh from the newest save, or cancels
// the clock when there is no save, onboarding is not finished or tickers are off.
void HomeScreen::armContinueClock() {
  auto when = newestSave();
  if (!when || options_.needsOnboarding->value() != NeedsOnboarding::no || !tickersEnabled()) {
    continueClock_.cancel();
    return;
  }
  const auto delay = untilSavedAtTextChanges(*when, options_.scheduler->nowEpochMs());
  // Fires once and arms itself again, because the wait changes as the save ages from minutes to
  // hours to days. Only the card is rebuilt.
  continueClock_.start(delay, [this] {
    if (!isMounted()) return;
    continue_->markNeedsBuild();
    armContinueClock();
  });
}

NodePtr HomeScreen::buildContinueCard() {
  continue_->markNeedsBuild();  // the time text follows the stores
  // The card rises into place as it fades in: 10 below at v = 0, 5 at v = 0.5, and none at the
  // end.
  double v = continueEnter();
  return make<ui::Opacity>(v, ui::Transform::translate({0, (1 - v) * 10}, continue_));
}

NodePtr HomeScreen::build() {
  // One scaffold for the screen's life; its body follows every rebuild.
  if (!scaffold_) {
    body_ = make<ui::Builder>([this] { return buildBody(); });
    scaffold_ = make<chrome::ChromeScaffold>(body_);
  }
  body_->markNeedsBuild();
  return scaffold_;
}

NodePtr HomeScreen::buildBody() {
  const NeedsOnboarding n = options_.needsOnboarding->value();
  const double tabBarTop = MainTabShellScope::tabBarTopOf(this, this);
  const double scrollInset = MainTabShellScope::scrollBottomInsetOf(this, this);

  // Logo, following the splash hand-off when there is one.
  auto* h = options_.handoff;
  logo_->setWordmarkOpacity(h ? h->wordmarkReveal() : 1.0);
  // The page's own spade is hidden while the hand-off overlay is visible, so that it is not seen
  // twice.
  logo_->setSpadeOpacity(h && h->overlayVisible() ? 0.0 : 1.0);
  NodePtr logo = make<ui::Padding>(ui::EdgeInsets::only(16, 16, 16, 0), keyed(make<ui::Center>(logo_), "home-logo"));
  // The logo's fade and rise of 8 belong to a start without a hand-off; with one, the wordmark and
  // spade opacities above do that work.
  if (!h) {
    double v = logoEnter();
    logo = make<ui::Opacity>(v, ui::Transform::translate({0, (1 - v) * 8}, logo));
  }

  NodePtr content = make<ui::ConstrainedBox>(
      ui::BoxConstraints{0, 320, 0, INFINITY},
      make<ui::Column>(std::vector<NodePtr>{logo, make<ui::SizedBox>(std::nullopt, 32.0), buildStateSection(n)},
                       ui::FlexOptions{ui::MainAxisAlignment::center, ui::CrossAxisAlignment::stretch,
                                       ui::MainAxisSize::min}));
  // Once the entrance has run, the logo and the buttons stand still over the
  // drifting backdrop: they are kept as one image, so that a step of the
  // drift copies the backdrop and that image (the frosted buttons blur
  // what lies under them anew).
  if (!entrance_->isAnimating()) content = make<ui::KeptLayer>(content);
  auto centred = make<ui::Center>(content);
  auto column = make<ui::Column>(std::vector<NodePtr>{make<ui::Expanded>(centred),
                                                      make<ui::SizedBox>(std::nullopt, scrollInset)},
                                 ui::FlexOptions{ui::MainAxisAlignment::start, ui::CrossAxisAlignment::stretch});

  std::vector<NodePtr> layers{ui::Positioned::fill(make<ui::Padding>(ui::EdgeInsets::all(24), column))};
  // Done on each build of the body, whether or not the card is shown, so a changed save or
  // onboarding state either resets the clock or stops it.
  armContinueClock();
  // The card is placed apart from the centred column, above the tab bar. With a tabBarTop of 60
  // its bottom edge lies 24 + 60 + 16 = 100 above the bottom of the page.
  if (n == NeedsOnboarding::no && newestSave())
    layers.push_back(make<ui::Positioned>(
        ui::Positioned::Edges{24, {}, 24, 24 + tabBarTop + 16, {}, {}},
        make<ui::Center>(make<ui::ConstrainedBox>(ui::BoxConstraints{0, 320, 0, INFINITY}, buildContinueCard()))));
  layers.push_back(make<ui::Positioned>(ui::Positioned::Edges{16, 16, {}, {}, {}, {}}, banner_));

  if (cutDemoOpen_) {
    // Built once per opening and kept in cutDemo_, since the body is rebuilt often and a new
    // overlay each time would start the demo over.
    if (!cutDemo_) {
      table::CutDeckConfig c;
      c.deckLength = 52;
      c.cutterName = "You";
      c.interactive = true;
      c.onCut = [](int) {};
      c.showPrompt = false;
      c.loop = true;
      c.title = "For the love of the cut";
      c.waiting = false;
      c.onClose = [this] { closeCutDemo(); };
      cutDemo_ = make<table::CutDeckOverlay>(*options_.scheduler, c);
    }
    // Opaque and with an empty tap handler, it takes the taps that miss the overlay, so the
    // buttons below do not get them. It must come before the overlay in the layers, as later ones
    // lie on top.
    auto scrim = make<ui::GestureDetector>(ui::Box::color(Color(0xE0000000)), ui::HitBehavior::opaque);
    scrim->onTap = [] {};
    scrim->setKey("home-cut-demo-scrim");
    layers.push_back(ui::Positioned::fill(scrim));
    layers.push_back(ui::Positioned::fill(cutDemo_));
  }
  return make<ui::Stack>(std::move(layers), ui::Alignment::topLeft(), ui::StackFit::expand);
}

}  // namespace zepo::screens
