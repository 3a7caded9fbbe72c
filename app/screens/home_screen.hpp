// The home screen, first tab of the shell: the brand logo and, once the
// first-run flow is done, the entry buttons (online play, the two offline
// games, the tutorial) or, before that, a single "Start" button; a card to
// continue a saved match; the update chip; and, behind five quick taps on
// the wordmark, a free-play demo of the cut.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "app/chrome/chrome_buttons.hpp"
#include "app/paint/brand_logo.hpp"
#include "app/rt/future.hpp"
#include "app/rt/lifetime.hpp"
#include "app/rt/scheduler.hpp"
#include "app/rt/timer.hpp"
#include "app/screens/main_tab_shell.hpp"
#include "app/session/offline_match_store.hpp"
#include "app/shell/update_availability.hpp"
#include "app/social/saved_matches.hpp"
#include "app/ui/animation.hpp"
#include "app/ui/component.hpp"

namespace zepo::table {
class CutDeckOverlay;
}

namespace zepo::screens {

// What the home screen asks of the root application.
struct HomeActions {
  std::function<void()> startOnboarding;
  std::function<void()> openTutorial;  // source "home"
  std::function<void()> playOnline;
  std::function<void(const social::SavedMatch&)> resumeOnlineMatch;
  std::function<void(const session::OfflineMatchDraft&)> resumeOfflineMatch;
  std::function<void()> newOfflineBoliMatch;
  std::function<void()> newOfflineQueltMatch;
};

// What the chooser of saved matches closes with: nothing (backed out), an
// online match or the offline draft.
using RecentMatchChoice = std::variant<std::monostate, social::SavedMatch, session::OfflineMatchDraft>;
using RecentMatchesOpener = std::function<rt::Future<RecentMatchChoice>()>;

// The splash hand-off that brings the logo in, as the home screen reads it.
class SplashHandoffLink {
 public:
  static constexpr const char* kSpadeKey = "splashHandoffSpade";
  virtual ~SplashHandoffLink() = default;
  virtual bool overlayVisible() const = 0;
  virtual double wordmarkReveal() const = 0;
  // Runs `f` once the hand-off is complete (at once when it already is).
  virtual void whenComplete(std::function<void()> f) = 0;
  // Notifies on every tick of the flight.
  virtual rt::ChangeNotifier& flight() = 0;
};

// The update chip: nothing without a known version, else "Update available".
class UpdateBanner : public ui::Component {
 public:
  explicit UpdateBanner(shell::UpdateAvailability* availability);
  std::string typeName() const override { return "UpdateBanner"; }

 protected:
  ui::NodePtr build() override;
  void didMount() override;
  void didUnmount() override;

 private:
  void open();
  shell::UpdateAvailability* availability_;
  std::shared_ptr<chrome::PhysicalButton> button_;
  rt::ListenerSubscription sub_;
};

// How long until the relative time of a save ("just now", "5 min ago", ...)
// reads differently, at `nowEpochMs`.
rt::Millis untilSavedAtTextChanges(std::int64_t savedAtEpochMs, std::int64_t nowEpochMs);

// Whether `url` parses as an absolute URI.
bool parsesAsUri(const std::string& url);

class HomeScreen : public ui::Component {
 public:
  static constexpr rt::Millis kEntrance{720};
  static constexpr rt::Micros kTapWindow{2200000};
  static constexpr int kTapsToOpenDemo = 5;
  static constexpr rt::Millis kOfflineResumeBusy{800};
  static constexpr rt::Millis kRejoinBusy{1500};

  struct Options {
    rt::Scheduler* scheduler = nullptr;               // required
    social::LastOnlineMatch* savedMatches = nullptr;  // required
    session::OfflineMatchStore* offlineStore = nullptr;  // required
    NeedsOnboardingState* needsOnboarding = nullptr;     // required
    shell::UpdateAvailability* updates = nullptr;        // none: no chip
    HomeActions actions;
    RecentMatchesOpener openRecentMatches;
    SplashHandoffLink* handoff = nullptr;
  };
  explicit HomeScreen(Options options);
  ~HomeScreen() override;

  bool cutDemoOpen() const { return cutDemoOpen_; }
  bool continueBusy() const { return continueBusy_; }
  bool entranceArmed() const { return armed_; }
  double entranceValue() const { return entrance_->value(); }
  // The entrance parts' values (0 ... 1).
  double logoEnter() const;
  double continueEnter() const;
  double playEnter() const;
  // The time of the newest save, when the continue card has one to show.
  std::optional<std::int64_t> newestSave() const;
  table::CutDeckOverlay* cutDemo() const { return cutDemo_.get(); }
  std::string typeName() const override { return "HomeScreen"; }

 protected:
  ui::NodePtr build() override;
  void didMount() override;
  void didUnmount() override;
  void tickerModeChanged(bool enabled) override;

 private:
  void onTitleTap();
  void closeCutDemo();
  void onContinueTap();
  void launchOfflineResume(const session::OfflineMatchDraft& draft);
  void launchRejoin(const social::SavedMatch& match);
  void clearBusyAfter(rt::Millis delay);
  void armEntrance();
  // Rebuilds the continue card when its relative time next changes.
  void armContinueClock();
  ui::NodePtr buildStateSection(NeedsOnboarding n);
  ui::NodePtr buildContinueCard();
  ui::NodePtr primaryEntrance(ui::NodePtr child);
  ui::NodePtr buildBody();

  Options options_;
  bool cutDemoOpen_ = false;
  bool continueBusy_ = false;
  std::vector<rt::Micros> taps_;
  bool armed_ = false;
  NeedsOnboarding lastOnboarding_;
  std::unique_ptr<ui::AnimationController> entrance_;
  std::shared_ptr<paint::ZepoBrandLogo> logo_;
  std::shared_ptr<chrome::PhysicalButton> playOnline_, start_, boli_, quelt_, continue_;
  std::shared_ptr<UpdateBanner> banner_;
  std::shared_ptr<ui::Builder> body_;
  ui::NodePtr scaffold_;
  std::shared_ptr<table::CutDeckOverlay> cutDemo_;
  rt::ListenerSubscription savedSub_, draftSub_, onboardingSub_, flightSub_;
  rt::Timer busyTimer_;
  rt::Timer continueClock_;
  rt::Lifetime lifetime_;
};

}  // namespace zepo::screens
