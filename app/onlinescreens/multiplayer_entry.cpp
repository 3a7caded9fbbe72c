/*
 * Picks the page online play starts with and moves the user on into a lobby. MultiplayerEntry
 * decides again on each build, which auth and profile notifications trigger, and holds on to the
 * stateful pages it made so that a rebuild does not reset them. GameChooser and WaitingHost both
 * fill a LobbyOptions with a new match and pass it to openLobbyPage, the first keeping its page
 * underneath and the second giving it up. Both refer to the entry's request and to the shared
 * OnlinePlay without owning them, so these must outlive the two pages.
 */
#include "app/onlinescreens/multiplayer_entry.hpp"

#include "app/chrome/chrome_buttons.hpp"
#include "app/chrome/chrome_scaffold.hpp"
#include "app/chrome/theme.hpp"
#include "app/net/protocol.hpp"
#include "app/online/match_banners.hpp"
#include "app/online/match_notices.hpp"
#include "app/paint/brand_logo.hpp"
#include "app/rt/lifetime.hpp"
#include "app/rt/log.hpp"
#include "app/screens/layout_parts.hpp"
#include "app/ui/gestures.hpp"
#include "app/ui/scroll.hpp"

namespace zepo::onlinescreens {

using screens::gap;
using screens::keyed;
using session::GameType;
using ui::Color;
using ui::make;
using ui::NodePtr;

namespace {

constexpr Color kErrorRed = 0xFFE2574C;

NodePtr text(const std::string& s, double size, int weight, Color color, ui::TextAlign align = ui::TextAlign::start) {
  return make<ui::Text>(s, ui::TextStyle{}.with(size, weight, color), align);
}

NodePtr stretched(std::vector<NodePtr> children, ui::MainAxisAlignment main = ui::MainAxisAlignment::start) {
  return make<ui::Column>(std::move(children),
                          ui::FlexOptions{main, ui::CrossAxisAlignment::stretch, ui::MainAxisSize::min});
}

NodePtr backArrow(std::function<void()> onTap, const std::string& key) {
  auto tap = make<ui::GestureDetector>(
      make<ui::SizedBox>(44.0, 44.0, make<ui::Center>(text("\u2190", 22, 700, chrome::kTextBright))),
      ui::HitBehavior::opaque);
  tap->onTap = std::move(onTap);
  // The Align takes up the full width that the stretched column imposes, which lets the tap target
  // inside it stay 44 units wide at the left edge.
  return keyed(make<ui::Align>(ui::Alignment::centerLeft(), make<ui::MouseRegion>(tap, "pointer"), 1.0, 1.0), key);
}

}  // namespace

// Both cases show the failure's own text. The gone flag changes the title and tells watchResume to
// drop the saved match.
ResumeFailureNotice resumeFailureNotice(const std::string& failureText) {
  if (net::resumeRefusalMeansGone(failureText)) return {true, online::matchGoneDialogTitle(), failureText};
  return {false, "Couldn't rejoin the table", failureText};
}

void openLobbyPage(ui::Navigator& navigator, OnlinePlay& play, LobbyOptions options, bool replace,
                   std::function<void()> afterExit) {
  ui::Navigator* nav = &navigator;
  std::weak_ptr<ui::Node> navAlive = navigator.weak_from_this();
  // The exit callback goes into the options before the route exists, so it reads the route from
  // this shared slot, filled further down. The slot is weak because the route's builder holds the
  // options and with them the callback; a strong pointer would close a cycle.
  auto holder = std::make_shared<std::weak_ptr<ui::Route>>();
  options.onExit = [nav, navAlive, holder, afterExit] {
    auto route = holder->lock();
    // If the route or the navigator is already gone there is nothing to close, and afterExit is
    // not run either. The locked pointer also keeps the route alive while it is being removed.
    if (!route || !navAlive.lock()) return;
    // Another page may lie on top of the lobby. A pop would then close that page, so the lobby's
    // route is taken out by identity instead.
    if (nav->current() == route.get()) {
      nav->pop();
    } else {
      nav->removeRoute(*route);
    }
    if (afterExit) afterExit();
  };
  OnlinePlay* p = &play;
  // The route may call its builder more than once, and a second LobbyScreen would start over with
  // the same match. The extra level of shared pointer lets the const lambda store the page and
  // lets copies of the lambda share it.
  auto page = std::make_shared<std::shared_ptr<LobbyScreen>>();
  auto route = make<ui::PageRoute>(
      [p, options, page]() -> NodePtr {
        if (!*page) *page = make<LobbyScreen>(*p, options);
        return *page;
      },
      false, "lobby");
  *holder = route;
  if (replace) {
    navigator.pushReplacement(route).ignore();
  } else {
    navigator.push(route).ignore();
  }
}

// ---------------------------------------------------------------- chooser

// Stays under the lobby pages it opens; while covered it takes its text
// field out of the tree, so the field's desktop entry does not show through
// the page above.
class GameChooser : public ui::Component, private ui::RouteAware {
 public:
  GameChooser(OnlinePlay& play, const EntryRequest& request) : play_(play), request_(request) {
    // Made once and kept as a member, so the typed text survives rebuilds and the time the field
    // spends out of the tree.
    code_ = inviteCodeField("online-code-field");
    code_->onSubmitted = [this](const std::string& t) { joinWithCode(t); };
  }
  ~GameChooser() override {
    // Covers a chooser destroyed without a prior didUnmount; the observer was given a plain
    // pointer to this object.
    if (subscribed_) online::matchRouteObserver().unsubscribe(this);
  }
  std::string typeName() const override { return "GameChooser"; }

  // Shared by the field's submit and the "Join" button. Input that normalizes to nothing is
  // ignored and leaves an earlier error in place. A code that fails the check shows the error and
  // opens no lobby, so a malformed code does not get as far as a match.
  void joinWithCode(const std::string& typed) {
    const std::string normal = net::normalizeInviteCode(typed);
    if (normal.empty()) return;
    auto checked = net::checkedInviteCode(normal);
    if (!checked) {
      setState([&] { codeError_ = kInvalidCodeText; });
      return;
    }
    // Clears a previous error before the lobby opens, so it is not waiting there when the user
    // comes back. The test avoids a rebuild when no error is shown.
    if (codeError_) setState([&] { codeError_.reset(); });
    openLobby(std::nullopt, false, *checked);
  }

  // Starting a table passes a game type and autoCreate; a typed code passes neither, just the
  // code. The invited friend from the request goes along in both cases.
  void openLobby(std::optional<GameType> gameType, bool autoCreate, std::optional<std::string> joinCode) {
    ui::Navigator* nav = ui::Navigator::of(this);
    if (!nav) return;
    LobbyOptions o;
    o.match = play_.newMatch();
    o.gameType = gameType;
    o.autoCreate = autoCreate;
    o.joinCode = std::move(joinCode);
    o.inviteUserId = request_.inviteUserId;
    openLobbyPage(*nav, play_, std::move(o), /*replace=*/false);
  }

 protected:
  void didMount() override {
    ui::Navigator* nav = ui::Navigator::of(this);
    // The chooser watches the route that is current at mount time, so it has to be mounted while
    // its own page is on top. The flag pairs this with didUnmount and prevents a second
    // subscription.
    if (!subscribed_ && nav && nav->current()) {
      online::matchRouteObserver().subscribe(this, *nav->current());
      subscribed_ = true;
    }
  }
  void didUnmount() override {
    if (subscribed_) online::matchRouteObserver().unsubscribe(this);
    subscribed_ = false;
  }
  NodePtr build() override {
    // The wording depends on the display name alone. A request with just a user id shows the
    // general text, though openLobby still passes the id on.
    const bool forFriend = request_.inviteDisplayName.has_value();
    std::vector<NodePtr> rows{
        backArrow([this] {
          if (request_.onBack) request_.onBack();
        },
                  "online-back"),
        gap(8),
        keyed(text(forFriend ? "Play with " + *request_.inviteDisplayName : "Play Online", 24, 800, chrome::kTextBright),
              "online-title"),
        gap(6),
        text(forFriend ? "Pick a mode \u2014 they'll get a targeted invite once the table opens."
                       : "Private tables with an invite code. Empty seats fill with bots when you start.",
             14, 400, chrome::kTextGrey),
        gap(32),
        option("Start 3v3 \u00b7 Bidding", "6 players", [this] { openLobby(GameType::boli, true, std::nullopt); },
               "online-start-boli"),
        gap(8),
        option("Start 2v2", "4 players", [this] { openLobby(GameType::quelt, true, std::nullopt); },
               "online-start-quelt"),
        gap(24),
        divider(),
        gap(16),
        codeRow()};
    if (codeError_) {
      rows.push_back(gap(8));
      rows.push_back(keyed(text(*codeError_, 13, 600, kErrorRed), "online-code-error"));
    }
    // The rows are at most 420 wide and centred. The height factor of 1 makes the Align as tall as
    // its content, since a scroll view sets no height to fill.
    auto page = make<ui::Padding>(
        ui::EdgeInsets::all(24),
        make<ui::Align>(ui::Alignment::topCenter(),
                        make<ui::ConstrainedBox>(ui::BoxConstraints{0, 420, 0, INFINITY}, stretched(rows)), std::nullopt,
                        1.0));
    return make<chrome::ChromeScaffold>(make<ui::ScrollView>(page), play_.tableBackground, true);
  }

 private:
  NodePtr option(const std::string& title, const std::string& subtitle, std::function<void()> onTap,
                 const std::string& key) {
    // Title and subtitle are captured by value because the button calls this after option has
    // returned. The style it offers is ignored, so the texts keep their own colours.
    auto content = [title, subtitle](const chrome::ButtonContentStyle&) -> NodePtr {
      return stretched({text(title, 17, 800, chrome::kTextBright), gap(2), text(subtitle, 13, 400, chrome::kTextGrey)});
    };
    auto b = chrome::ChromeSecondaryButton(std::move(onTap), content,
                                           {.radius = 16, .padding = ui::EdgeInsets::symmetric(18, 14), .expand = true,
                                            .alignment = ui::Alignment::centerLeft()});
    b->setKey(key);
    return b;
  }

  NodePtr divider() {
    // A function and not a shared node, because the row needs two separate line nodes.
    auto line = [] {
      return make<ui::Expanded>(make<ui::Box>(ui::Decoration{.color = Color(0xFF2A2F38)},
                                              make<ui::SizedBox>(std::nullopt, 1.0)));
    };
    return make<ui::Row>(std::vector<NodePtr>{line(), make<ui::Padding>(ui::EdgeInsets::symmetric(10, 0),
                                                                        text("or join with code", 12, 600, chrome::kTextGrey)),
                                              line()},
                         ui::FlexOptions{ui::MainAxisAlignment::start, ui::CrossAxisAlignment::center,
                                         ui::MainAxisSize::max});
  }

  NodePtr codeRow() {
    ui::Decoration fieldLook;
    fieldLook.color = Color(0xFF15181D);
    fieldLook.radius = 12;
    auto join = chrome::ChromePrimaryButton([this] { joinWithCode(code_->text()); }, chrome::buttonLabel("Join"), 52.0);
    join->setKey("online-join");
    // While the chooser is covered the box has no child but keeps its height of 52, so the row
    // does not shift when the field goes and comes back.
    return make<ui::Row>(
        std::vector<NodePtr>{make<ui::Expanded>(make<ui::Box>(fieldLook,
                                                              make<ui::SizedBox>(std::nullopt, 52.0,
                                                                                 covered_ ? NodePtr() : NodePtr(code_)),
                                                              ui::EdgeInsets::symmetric(12, 0))),
                             make<ui::SizedBox>(8.0, std::nullopt), make<ui::SizedBox>(88.0, 52.0, join)},
        ui::FlexOptions{ui::MainAxisAlignment::start, ui::CrossAxisAlignment::center, ui::MainAxisSize::max});
  }

  // The rebuild is what takes the field out of the tree; setting the flag alone would leave it
  // showing.
  void didPushNext() override { setState([&] { covered_ = true; }); }
  void didPopNext() override { setState([&] { covered_ = false; }); }

  OnlinePlay& play_;
  const EntryRequest& request_;
  std::shared_ptr<ui::TextField> code_;
  std::optional<std::string> codeError_;
  bool covered_ = false;
  bool subscribed_ = false;
};

// ---------------------------------------------------------------- waiting

// The join and resume hosts: a loader and "Cancel", replaced by the lobby
// page the frame after their first one (once per host).
class WaitingHost : public ui::Component {
 public:
  WaitingHost(OnlinePlay& play, const EntryRequest& request) : play_(play), request_(request) {}
  std::string typeName() const override { return "WaitingHost"; }

 protected:
  void didMount() override {
    // Set once and not cleared on unmount, so mounting the host again cannot open a second lobby.
    if (scheduled_) return;
    scheduled_ = true;
    // Replacing the page from within didMount would change the navigator while this page is still
    // being put in place, so it waits for the frame to end. The guard drops the callback when the
    // host has been destroyed, and the isMounted check covers a host that still exists but has
    // left the tree.
    play_.scheduler->afterFrame(lifetime_.guard([this] {
      if (!isMounted()) return;
      ui::Navigator* nav = ui::Navigator::of(this);
      if (!nav) return;
      LobbyOptions o;
      o.match = play_.newMatch();
      std::function<void()> afterExit;
      // A saved match takes priority when the request also carries a join code.
      if (request_.savedMatch) {
        o.gameType = request_.savedMatch->gameType;
        o.resume = request_.savedMatch;
        // The watch has to start before the lobby opens, so that it hears the session from the
        // beginning of the resume.
        afterExit = watchResume(*nav, o.match, *request_.savedMatch);
      } else {
        o.joinCode = request_.joinCode;
      }
      openLobbyPage(*nav, play_, std::move(o), /*replace=*/true, std::move(afterExit));
    }));
  }

  // Follows the resume of `saved`: when the lobby closes before the table
  // was ever taken up again, the failure is not left silent. The user is
  // told why, and a match the server refused for good leaves the saved
  // matches (the continue card and the "Continue Playing" list).
  std::function<void()> watchResume(ui::Navigator& nav, std::shared_ptr<online::MatchController> match,
                                    social::SavedMatch saved) {
    // Shared by the session listener and the exit callback. The flags only go from false to true:
    // resumed records that the table was reached at some point, and reported limits the notice to
    // one.
    struct Watch {
      rt::ListenerSubscription sub;
      bool resumed = false;
      bool reported = false;
    };
    auto watch = std::make_shared<Watch>();
    net::MatchSessionController* session = &match->session();
    // The watch owns the subscription and the subscription holds the listener, so a strong pointer
    // in the listener would keep all of them alive.
    std::weak_ptr<Watch> weak = watch;
    watch->sub = session->listen([weak, session] {
      auto w = weak.lock();
      const net::MatchPhase phase = session->phase();
      // A phase alone is not enough, a match id must be there too. Once this has been true, a
      // later failure in the same lobby is not treated as a failed resume.
      if (w && session->matchId() && (phase == net::MatchPhase::lobby || phase == net::MatchPhase::playing))
        w->resumed = true;
    });
    ui::Navigator* navigator = &nav;
    std::weak_ptr<ui::Node> navAlive = nav.weak_from_this();
    social::LastOnlineMatch* savedMatches = play_.savedMatches;
    rt::Scheduler* scheduler = play_.scheduler;
    // Runs as the lobby's afterExit, when the waiting host has long been replaced, so it captures
    // what it needs and not this. Holding the match keeps its session alive, both for the
    // listener's raw pointer and for reading the message here.
    return [watch, match, saved, navigator, navAlive, savedMatches, scheduler] {
      watch->sub.reset();
      const std::optional<std::string> failure = match->session().message();
      // Without a failure text the user simply left, for instance while the resume was still under
      // way, and no notice is due.
      if (watch->resumed || watch->reported || !failure) return;
      watch->reported = true;
      const ResumeFailureNotice notice = resumeFailureNotice(*failure);
      rt::debugPrint("MultiplayerEntry: resuming " + saved.matchId + " failed: " + *failure);
      // Only a final refusal removes the saved match; after other failures it stays listed and can
      // be tried again.
      if (notice.gone && savedMatches) savedMatches->forget(saved.matchId).ignore();
      // The lobby's route was removed just before this runs, so the dialog waits for the frame to
      // end. The navigator may disappear in the meantime and is checked again.
      scheduler->afterFrame([navigator, navAlive, notice] {
        if (navAlive.lock()) online::showMatchNoticeDialog(*navigator, notice.title, notice.text).ignore();
      });
    };
  }
  NodePtr build() override {
    // Cancelling needs no extra step to stop the hand-over: once onBack has taken the page away,
    // the checks in didMount drop it.
    auto cancel = chrome::ChromeSecondaryButton(
        [this] {
          if (request_.onBack) request_.onBack();
        },
        chrome::buttonLabel("Cancel"), {.height = 40.0, .radius = 999});
    cancel->setKey("online-waiting-cancel");
    auto body = make<ui::Center>(make<ui::Column>(
        std::vector<NodePtr>{make<paint::BrandSpadeLoader>(40.0), gap(24), cancel},
        ui::FlexOptions{ui::MainAxisAlignment::center, ui::CrossAxisAlignment::center, ui::MainAxisSize::min}));
    return keyed(make<chrome::ChromeScaffold>(body, play_.tableBackground, true), "online-waiting");
  }

 private:
  OnlinePlay& play_;
  const EntryRequest& request_;
  bool scheduled_ = false;
  rt::Lifetime lifetime_;  // ends with the host; guards the deferred hand-over
};

// ---------------------------------------------------------------- entry

MultiplayerEntry::MultiplayerEntry(OnlinePlay& play, EntryRequest request) : play_(play), request_(std::move(request)) {
  if (request_.joinCode) {
    // A code from a link is checked before anything is sent with it.
    auto checked = net::checkedInviteCode(*request_.joinCode);
    if (!checked) rt::debugPrint("MultiplayerEntry: refused an invite code that is not 4 to 12 letters and digits");
    // A refused code becomes empty, so build goes on to the chooser, or to the saved match if
    // there is one, instead of a waiting page with a bad code.
    request_.joinCode = checked;
  }
  // Auth and profile are required here, while the avatar source may be null. The callbacks capture
  // this, so the subscriptions are members and end with the entry.
  authSub_ = play_.auth->listen([this] { markNeedsBuild(); });
  profileSub_ = play_.profile->listen([this] { markNeedsBuild(); });
  if (play_.avatar) avatarSub_ = play_.avatar->listen([this] { storeAvatar(); });
}

// The avatar the user sits down with is the one others read from the
// profile too (their friends lists, invites and profile sheets).
void MultiplayerEntry::storeAvatar() {
  const auto& profile = play_.profile->profile();
  // Runs on avatar changes and also from build, because the profile may arrive after the avatar.
  // Nothing is written until a profile is loaded and its setup is finished.
  if (play_.avatar && profile && profile->onboarded) play_.profile->storeAvatar(play_.avatar->avatarId()).ignore();
}

MultiplayerEntry::~MultiplayerEntry() = default;

// Fallback for when no sign-in page was supplied. It has no state to preserve, so unlike the other
// pages it is made anew on each build.
NodePtr MultiplayerEntry::signInNeeded() {
  auto back = chrome::ChromeSecondaryButton(
      [this] {
        if (request_.onBack) request_.onBack();
      },
      chrome::buttonLabel("Back"), {.height = 48.0, .expand = true});
  auto body = stretched({text("Sign in to play online", 24, 800, chrome::kTextBright, ui::TextAlign::center), gap(8),
                         text("Online tables need an account. Sign in from Settings, then come back.", 14, 400,
                              chrome::kTextGrey, ui::TextAlign::center),
                         gap(24), back},
                        ui::MainAxisAlignment::center);
  return keyed(make<chrome::ChromeScaffold>(make<ui::Center>(make<ui::ConstrainedBox>(
                                                ui::BoxConstraints{0, 320, 0, INFINITY},
                                                make<ui::Padding>(ui::EdgeInsets::all(24), body))),
                                            play_.tableBackground, true),
               "online-sign-in-needed");
}

NodePtr MultiplayerEntry::build() {
  if (!play_.auth->session()) {
    if (!play_.signInPage) return signInNeeded();
    // The second callback can be empty because the auth subscription rebuilds the entry after a
    // sign-in, and build then moves past this branch.
    if (!signIn_) signIn_ = play_.signInPage(request_.onBack, [] {});
    return signIn_;
  }
  const auto& profile = play_.profile->profile();
  // A profile that has not loaded yet does not hold the user up: build carries on to the waiting
  // page or the chooser.
  if (profile && !profile->onboarded && play_.onboardingPage) {
    // The setup page belongs to one user id. If another account signs in, the id differs and a new
    // page replaces the half-filled one.
    if (!onboarding_ || onboardingFor_ != profile->id) {
      onboardingFor_ = profile->id;
      // Finishing the setup refetches the profile; its notification rebuilds the entry, which then
      // sees the onboarded flag and moves on.
      onboarding_ = play_.onboardingPage(*profile, [this] { play_.profile->refetch().ignore(); });
    }
    if (onboarding_) return onboarding_;
  }
  storeAvatar();
  // The request is not cleared after use. Keeping the same WaitingHost is what stops a later
  // rebuild from resuming or joining a second time.
  if (request_.savedMatch || request_.joinCode) {
    if (!waiting_) waiting_ = make<WaitingHost>(play_, request_);
    return waiting_;
  }
  if (!chooser_) chooser_ = make<GameChooser>(play_, request_);
  return chooser_;
}

}  // namespace zepo::onlinescreens
