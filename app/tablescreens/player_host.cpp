/*
 * Runs one match at a table from its start to its teardown and shows the game's screen for it.
 * PlayerHostCore holds the session, either the online one handed in or an offline one resumed from
 * a draft or made new, and around it saves drafts, times toasts and reports events. GamePlayerHost
 * puts a port and a screen on that session and rebuilds when the core reports a change, while
 * PlayerHostBase watches the navigator and handles forced exits. The core starts on mount, the
 * first build makes the screen, and on teardown the screen's player goes before the session.
 * tornDown_ marks the end, and delayed callbacks test it or a lifetime token before they touch the
 * host.
 */
#include "app/tablescreens/player_host.hpp"

#include <cstdint>
#include <stdexcept>
#include <type_traits>

#include "app/chrome/chrome_buttons.hpp"
#include "app/game/errors.hpp"
#include "app/rt/error_sink.hpp"
#include "app/rt/log.hpp"
#include "app/shell/analytics.hpp"
#include "app/social/game_center_reporter.hpp"
#include "app/table/backdrops.hpp"
#include "app/tablescreens/boli_table_screen.hpp"
#include "app/tablescreens/quelt_table_screen.hpp"
#include "app/online/match_banners.hpp"
#include "app/session/online_sessions.hpp"
#include "app/social/share_actions.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::tablescreens {

using ui::make;
using ui::NodePtr;

namespace {

// Text of nothing but blanks gives "", which the caller treats as no text. For " \tNo card\n", b
// is 2 and e is 8, so seven characters from position 2 are kept: "No card".
std::string trimmed(const std::string& s) {
  auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  auto e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// Any session type other than the Quelt one counts as Boli wherever this is asked: in the game
// name, the match key and the draft's game type.
template <class Session>
constexpr bool isQuelt() {
  return std::is_same_v<Session, session::OfflineQueltSession>;
}

}  // namespace

// The rejection's own text wins unless it is missing or blank. An error of "  " with the reason
// "stale" therefore gives "Action was out of date."
std::string rejectionToastText(const session::MatchRejection& rejection) {
  if (rejection.error) {
    std::string t = trimmed(*rejection.error);
    if (!t.empty()) return t;
  }
  return rejection.reason == "stale" ? "Action was out of date." : "Illegal move.";
}

// The scheduler must be set, as it is used without a test. An online session takes precedence: the
// draft, the bridge and the computer level are then not looked at, and offline_ is not set.
template <class Session>
PlayerHostCore<Session>::PlayerHostCore(PlayerHostOptions options) : options_(std::move(options)) {
  rt::Scheduler& sched = *options_.scheduler;
  if (options_.onlineSession) {
    // A session of the other game fails this cast and throws here, before the core holds anything.
    auto online = std::dynamic_pointer_cast<session::OnlineSession<Interface>>(options_.onlineSession);
    if (!online) throw std::invalid_argument("PlayerHost: the online session is not one of this game");
    matchKey_ = online->matchId();
    session_ = std::move(online);
    return;
  }
  game::EngineBridge& bridge = options_.bridge ? *options_.bridge : game::EngineBridge::shared();
  std::unique_ptr<Session> offline;
  if (options_.draft) {
    try {
      offline = Session::fromDraft(sched, *options_.draft, bridge);
    } catch (const std::exception& e) {
      // A draft that cannot be resumed starts a new match rather than an
      // empty table; the store is cleared by the first save.
      rt::debugPrint(std::string("PlayerHost: draft not resumed: ") + e.what());
    }
  }
  // Reached without a draft, after a draft that threw, and also when fromDraft gave back nothing.
  if (!offline)
    offline = std::make_unique<Session>(sched, options_.aiLevel, options_.avatarId, options_.displayName, bridge);
  // The plain pointer keeps the concrete type for the draft code and has to be taken before
  // ownership moves to session_. It is valid only as long as session_ holds the object.
  offline_ = offline.get();
  session_ = std::shared_ptr<Interface>(std::move(offline));
  // The object's address tells apart hosts that live at the same time. A later host may get the
  // same address and so the same key, which is one reason start() resets the reporter's match.
  matchKey_ = std::string(isQuelt<Session>() ? "offline-quelt-" : "offline-boli-") +
              std::to_string(reinterpret_cast<std::uintptr_t>(this));
}

// The link is a separate interface of the session object, hence the cast at run time. The result
// can be null, so callers test it.
template <class Session>
session::MatchSessionController* PlayerHostCore<Session>::matchSession() const {
  if (!online()) return nullptr;
  auto* link = dynamic_cast<session::OnlineSessionLink*>(session_.get());
  return link ? &link->controller() : nullptr;
}

// The lifetime ends first, so a callback that runs during the teardown already finds its token
// dead. After an earlier teardown() the second call does nothing.
template <class Session>
PlayerHostCore<Session>::~PlayerHostCore() {
  lifetime_.end();
  teardown();
}

template <class Session>
const char* PlayerHostCore<Session>::gameName() const {
  return isQuelt<Session>() ? "quelt" : "boli";
}

// To be called once, after construction. What is registered here is undone in teardown(), so a new
// hook needs its counterpart there.
template <class Session>
void PlayerHostCore<Session>::start(std::function<void()> onChanged) {
  onChanged_ = std::move(onChanged);
  if (options_.lifecycle) {
    online::AppLifecycleHooks hooks;
    hooks.onPause = [this, alive = lifetime_.token()] {
      // The token is tested first because tornDown_ is itself a member and may not be read once
      // the core is gone.
      if (alive.alive() && !tornDown_) saveDraftIfNeeded().ignore();
    };
    lifecycle_ = options_.lifecycle->add(std::move(hooks));
  }
  if (options_.offlineStore)
    flushId_ = options_.offlineStore->setExitFlush([this, alive = lifetime_.token()]() -> rt::Future<void> {
      // A ready future lets whoever waits for the flush go on when there is no core left to save.
      if (!alive.alive()) return rt::makeReadyFuture(*options_.scheduler);
      return saveDraftIfNeeded();
    });
  // The function that comes back is kept in checkpoint_, and teardown() calls it.
  if (options_.offlineStore && offline_) checkpoint_ = offline_->setCheckpointHandler([this] { saveAfterFrame(); });
  listener_ = session_->addListener([this] { onSessionChanged(); });
  if (auto* gc = social::gameCenterReporter()) gc->resetMatch(matchKey_);
  trackStarted();
}

template <class Session>
void PlayerHostCore<Session>::trackStarted() {
  shell::AnalyticsProperties p = {{"game_type", gameName()}, {"mode", analyticsName(mode())}};
  if (!online()) p["ai_level"] = options_.aiLevel;
  shell::track("game_started", p);
}

// A completed match clears the store instead of being saved, so it is not offered for resuming.
// The draft is filled completely before save() is called, which lets teardown() dispose of the
// session right afterwards. This method does not test tornDown_, because the last save runs with
// that flag already set.
template <class Session>
rt::Future<void> PlayerHostCore<Session>::saveDraftIfNeeded() {
  rt::Scheduler& sched = *options_.scheduler;
  auto* store = options_.offlineStore;
  if (!store || !offline_) return rt::makeReadyFuture(sched);
  if (offline_->match().status == game::MatchStatus::complete) return store->clear();
  session::OfflineMatchDraft draft;
  draft.gameType = isQuelt<Session>() ? session::GameType::quelt : session::GameType::boli;
  draft.aiLevel = offline_->aiLevel();
  draft.mySeat = offline_->mySeat();
  for (const auto& p : offline_->players()) draft.players.push_back(session::OfflinePlayerSlot::fromPlayer(p));
  draft.savedAt = sched.nowEpochMs();
  draft.match = offline_->match().toJson();
  return store->save(std::move(draft));
}

// Joins the checkpoints of one frame into one save. Of three in a row, the first queues the
// callback and the other two return; the callback then saves the match as it stands at that time.
template <class Session>
void PlayerHostCore<Session>::saveAfterFrame() {
  if (checkpointSavePending_ || tornDown_) return;
  checkpointSavePending_ = true;
  options_.scheduler->afterFrame([this, alive = lifetime_.token()] {
    if (!alive.alive()) return;
    // Cleared before the save, so a checkpoint that comes while the store is still writing queues
    // another one.
    checkpointSavePending_ = false;
    if (tornDown_) return;
    saveDraftIfNeeded().onError([](std::exception_ptr error) {
      rt::debugPrint("PlayerHost: the draft was not saved: " + rt::describeError(error));
    });
  });
}

template <class Session>
void PlayerHostCore<Session>::onSessionChanged() {
  if (tornDown_) return;
  auto* online = matchSession();
  const std::optional<session::MatchRejection> rejection =
      online ? online->lastRejection() : offline_->lastRejection();
  // The session may report other changes while its last rejection stays the same. Comparing ids
  // shows each one once: "3" brings a toast, a further change still carrying "3" does not, and "4"
  // replaces the text.
  if (rejection && rejection->requestId != lastToastRequestId_) {
    lastToastRequestId_ = rejection->requestId;
    toast_ = rejectionToastText(*rejection);
    // The previous toast's timer is destroyed here, so the new text gets the full duration from
    // its own start.
    toastTimer_ = std::make_unique<rt::Timer>(*options_.scheduler);
    toastTimer_->start(kHostToastDuration, [this, alive = lifetime_.token()] {
      if (!alive.alive() || tornDown_) return;
      toast_.reset();
      if (onChanged_) onChanged_();
    });
  }
  if (onChanged_) onChanged_();
}

// A match already marked finished is not counted as abandoned. onExit waits for leaveMatch() to
// settle but does not look at the outcome, so a failed leave still lets the user out.
template <class Session>
void PlayerHostCore<Session>::quit() {
  if (!finished_) shell::track("match_abandoned", {{"game_type", gameName()}, {"mode", analyticsName(mode())}});
  session_->leaveMatch().listen([this, alive = lifetime_.token()](const rt::Future<void>&) {
    if (alive.alive() && options_.onExit) options_.onExit();
  });
}

// Online, only the bookkeeping starts over and the session is left alone. The session restarts
// last, so any change it reports meets the fields already reset.
template <class Session>
void PlayerHostCore<Session>::restart() {
  finished_ = false;
  // The session numbers its rejections from "1" again: the first one after
  // the restart gets its toast too.
  lastToastRequestId_.reset();
  if (auto* gc = social::gameCenterReporter()) gc->resetMatch(matchKey_);
  trackStarted();
  if (!online()) session_->restart();
}

// The order matters. The flag goes up first, so callbacks set off by the steps below return early.
// The last save reads the match and must come before dispose(), and the listener is removed before
// it too, so the disposal is not reported to the host.
template <class Session>
void PlayerHostCore<Session>::teardown() {
  if (tornDown_) return;
  tornDown_ = true;
  toastTimer_.reset();
  lifecycle_.reset();
  if (options_.offlineStore && flushId_) options_.offlineStore->unregisterFlush(*flushId_);
  if (checkpoint_) checkpoint_();
  checkpoint_ = nullptr;
  saveDraftIfNeeded().ignore();
  if (listener_) session_->removeListener(*listener_);
  listener_.reset();
  session_->dispose();
  if (auto controller = options_.matchController) {
    // Not awaited; the controller is kept until its end has run.
    controller->end().listen([controller](const rt::Future<void>&) {});
  }
}

// The template bodies live in this source file, so a further session type needs its own line here
// to link.
template class PlayerHostCore<session::OfflineQueltSession>;
template class PlayerHostCore<session::OfflineBoliSession>;

// ---- components

void PlayerHostBase::attachToRoute() {
  // The route on top at this moment is taken for the host's own page, so this must run while that
  // page is current. A second call changes nothing.
  if (navigator_) return;
  navigator_ = ui::Navigator::of(this);
  if (!navigator_) return;
  navigatorAlive_ = navigator_->weak_from_this();
  route_ = navigator_->current();
  navigator_->addObserver(this);
}

void PlayerHostBase::detachFromRoute() {
  // The navigator may have gone before the host, and the plain pointer may be used only while the
  // weak one still locks.
  if (navigator_ && navigatorAlive_.lock()) navigator_->removeObserver(this);
  navigator_ = nullptr;
  route_ = nullptr;
}

// A full page over the host's route ends the match; a dialog, sheet or popup
// over it (a route that lets the table show through) never does. Leaving the
// navigator unmounts the host, which tears it down too.
void PlayerHostBase::didPush(ui::Route& route, ui::Route* /*previous*/) {
  // The host's own push is left out by the first comparison. The last two tests leave out pushes
  // made when its route is no longer active or is still on top.
  if (route_ && &route != route_ && route.opaque() && route_->isActive() && !route_->isCurrent()) tearDown();
}

NodePtr PlayerHostBase::hostStack(NodePtr screen, const std::optional<std::string>& toast,
                                  const std::optional<OnlineParts>& online) {
  // Later children lie over earlier ones: the screen, then the banner strip or toast, then the
  // connection-lost overlay, which has to cover both.
  std::vector<NodePtr> children{ui::Positioned::fill(std::move(screen))};
  if (online) {
    std::vector<NodePtr> strip{online::ConnectionBanner(online->status, online->onRetry)};
    // Online the toast shares a column with the connection banner, so it sits below the banner
    // instead of over it. Taps on it are ignored.
    if (auto card = toast_.card(toast)) strip.push_back(make<ui::IgnorePointer>(card));
    children.push_back(make<ui::Positioned>(
        ui::Positioned::Edges{0.0, 0.0, 0.0, {}, {}, {}},
        make<ui::Column>(strip, ui::FlexOptions{ui::MainAxisAlignment::start, ui::CrossAxisAlignment::stretch,
                                                ui::MainAxisSize::min})));
    if (online->status == session::SocketConnectionStatus::failed)
      children.push_back(ui::Positioned::fill(online::ConnectionLostOverlay(online->onRetry, online->onQuit)));
  } else if (auto card = toast_.node(toast, kHostToastKey)) {
    children.push_back(card);
  }
  return make<ui::Stack>(children, ui::Alignment::topLeft(), ui::StackFit::expand);
}

void PlayerHostBase::handleKicked(std::optional<std::string> reason, std::function<void()> onExit,
                                  rt::Scheduler& scheduler) {
  leaveWithNotice([reason](ui::Navigator& nav) { online::showKickedDialog(nav, reason).ignore(); },
                  std::move(onExit), scheduler);
}

void PlayerHostBase::handleMatchGone(std::string serverText, std::function<void()> onExit,
                                     rt::Scheduler& scheduler) {
  leaveWithNotice([serverText](ui::Navigator& nav) { online::showMatchGoneDialog(nav, serverText).ignore(); },
                  std::move(onExit), scheduler);
}

// The exit is spread over two frames because this is called from build(), where the host must not
// be torn down. The first frame tears down and leaves, the second shows the notice. The scheduler
// is captured by reference and must outlive both.
void PlayerHostBase::leaveWithNotice(std::function<void(ui::Navigator&)> notice, std::function<void()> onExit,
                                     rt::Scheduler& scheduler) {
  // The fallback serves a call that comes before attachToRoute() has stored the navigator.
  ui::Navigator* nav = navigator_ ? navigator_ : ui::Navigator::of(this);
  std::weak_ptr<ui::Node> navAlive = nav ? nav->weak_from_this() : std::weak_ptr<ui::Node>();
  std::weak_ptr<ui::Node> self = weak_from_this();
  scheduler.afterFrame([this, self, nav, navAlive, notice, onExit, &scheduler] {
    // The host may have gone in the meantime; onExit is a copy and runs either way.
    if (self.lock()) tearDown();
    if (onExit) onExit();
    scheduler.afterFrame([nav, navAlive, notice] {
      // The dialog goes over whatever is on top once the host has gone;
      // without the navigator there is no dialog.
      if (nav && navAlive.lock()) notice(*nav);
    });
  });
}

template <class Game>
GamePlayerHost<Game>::GamePlayerHost(PlayerHostOptions options) : core_(std::move(options)) {
  port_ = std::make_unique<typename Game::Port>(core_.gameSession());
}

// The built tree shares ownership of the screen, so its children are cleared before screen_ is
// reset. The steps are repeated here rather than left to tearDown(), which returns at once if the
// core is already down and would leave the screen in place.
template <class Game>
GamePlayerHost<Game>::~GamePlayerHost() {
  // A host dropped with its route is never unmounted: the screen lets go of
  // the port before the port and the session go.
  clearChildren();
  disposeScreenPlayer();
  screen_.reset();
  core_.teardown();
}

template <class Game>
void GamePlayerHost<Game>::disposeScreenPlayer() {
  // Decided at compile time, so a screen whose game does not set the constant needs no
  // disposePlayer().
  if constexpr (Game::kScreenDisposesPlayer) {
    if (screen_) screen_->disposePlayer();
  }
}

namespace {

// The screen's event player, none once it has let go of it.
template <class Screen>
player::EventPlayer* eventPlayerOf(Screen* screen) {
  if (screen == nullptr) return nullptr;
  // One screen type may return a pointer, which can be null, and another a reference; both become
  // a pointer here.
  if constexpr (std::is_pointer_v<decltype(screen->eventPlayer())>)
    return screen->eventPlayer();
  else
    return &screen->eventPlayer();
}

}  // namespace

template <class Game>
void GamePlayerHost<Game>::didMount() {
  core_.start([this] {
    if (isMounted()) markNeedsBuild();
  });
  if (auto* lifecycle = core_.options().lifecycle) {
    online::AppLifecycleHooks hooks;
    hooks.onPause = [this] {
      // After a teardown screen_ is still set although its player may be disposed of, so the core
      // is asked first. The player is looked up at each call because the screen does not exist
      // before the first build.
      if (auto* p = core_.tornDown() ? nullptr : eventPlayerOf(screen_.get())) p->pause();
    };
    hooks.onResume = [this] {
      if (auto* p = core_.tornDown() ? nullptr : eventPlayerOf(screen_.get())) p->resume();
    };
    playerPause_ = lifecycle->add(std::move(hooks));
  }
  attachToRoute();
  // Online, the back action (Escape) on the table's page is the table's:
  // it closes the menu or the tray, else leaves as the menu's Quit does.
  // Popping the page instead would leave the match, seat and all, even when
  // the user only meant to close the menu.
  if (core_.online())
    if (ui::Route* page = route())
      page->setBackHandler([weak = weak_from_this()] {
        // detachFromRoute() leaves this handler on the page, so it can run after the host has
        // gone; the failed lock then makes it do nothing.
        if (auto self = weak.lock()) static_cast<GamePlayerHost*>(self.get())->back();
      });
}

template <class Game>
void GamePlayerHost<Game>::back() {
  if (screen_ && screen_->closeOverlay()) return;
  quit();
}

template <class Game>
void GamePlayerHost<Game>::didUnmount() {
  playerPause_.reset();
  detachFromRoute();
  tearDown();
}

// The player goes before the core because it works through the port on the core's session. The
// screen object stays until the destructor, and the rebuild replaces it with an empty box.
template <class Game>
void GamePlayerHost<Game>::tearDown() {
  if (core_.tornDown()) return;
  playerPause_.reset();
  disposeScreenPlayer();
  core_.teardown();
  if (isMounted()) markNeedsBuild();
}

template <class Game>
std::optional<PlayerHostBase::OnlineParts> GamePlayerHost<Game>::onlineParts() {
  session::MatchSessionController* online = core_.matchSession();
  if (!online) return std::nullopt;
  OnlineParts parts;
  parts.status = online->connectionStatus();
  parts.onRetry = [this] { core_.gameSession().retryConnection(); };
  parts.onQuit = [this] { core_.quit(); };
  return parts;
}

template <class Game>
TableSeatMaps GamePlayerHost<Game>::seatMaps() {
  if (!core_.online()) return {};
  auto& session = core_.gameSession();
  return TableSeatMaps{session.seatUserIds(), session.seatUsernames(), session.seatMuted()};
}

// Read once, when the first build creates the screen. Afterwards only the seat maps are refreshed,
// so an option that has to follow the match needs a path of its own, as updateSeats() is.
template <class Game>
TableScreenOptions GamePlayerHost<Game>::tableOptions() {
  const PlayerHostOptions& o = core_.options();
  const bool online = core_.online();
  TableScreenOptions t;
  static_cast<TableSeatMaps&>(t) = seatMaps();
  t.scheduler = o.scheduler;
  t.onQuit = [this] { core_.quit(); };
  if (!online) t.onRestart = [this] { core_.restart(); };
  t.tableStyle = o.tableStyle;
  if (!o.avatarAssetPath.empty()) t.myAvatarPath = o.avatarAssetPath;
  if (online) {
    // An online match must come with a match controller, which is used here without a test.
    t.voiceChat = &o.matchController->voice();
    t.voicePreference = o.voicePreference;
    t.friends = o.friendsController;
    // Offered with an invite code, even an empty one; an empty one shares nothing.
    auto* match = core_.matchSession();
    if (o.share && match && match->inviteCode())
      t.onShareInvite = [this, alive = std::weak_ptr<ui::Node>(weak_from_this())] {
        // The screen's callback can be called late, so the host is checked first. The invite code
        // is read again at that time rather than captured.
        if (alive.expired() || core_.tornDown()) return;
        auto* m = core_.matchSession();
        auto code = m ? m->inviteCode() : std::nullopt;
        if (code && !code->empty())
          social::shareMatchInvite(*core_.options().share, *core_.options().scheduler, *code, Game::kGameType)
              .ignore();
      };
  }
  t.mode = core_.mode();
  if (!online) t.aiLevel = core_.aiLevel();
  t.gcMatchKey = core_.matchKey();
  t.onMatchComplete = [this] { core_.markFinished(); };
  t.sound = o.sound;
  t.share = o.share;
  return t;
}

template <class Game>
NodePtr GamePlayerHost<Game>::build() {
  if (core_.tornDown()) return make<ui::SizedBox>(0.0, 0.0);
  session::MatchSessionController* online = core_.matchSession();
  // Both ways out share kickHandled_, so the host leaves once, and a kick wins when both are
  // reported. The flag is needed because builds can happen again before the exit runs in a later
  // frame.
  if (online && online->kicked() && !kickHandled_) {
    kickHandled_ = true;
    handleKicked(online->kickReason(), core_.options().onExit, *core_.options().scheduler);
  } else if (std::optional<std::string> gone = online ? online->matchGone() : std::nullopt; gone && !kickHandled_) {
    kickHandled_ = true;
    if (core_.options().onMatchGone) core_.options().onMatchGone();
    handleMatchGone(*gone, core_.options().onExit, *core_.options().scheduler);
  }
  // The screen is made once and kept, so what it holds between rebuilds survives each change the
  // core reports.
  if (!screen_) {
    typename Game::ScreenConfig c;
    static_cast<TableScreenOptions&>(c) = tableOptions();
    c.port = port_.get();
    screen_ = std::make_shared<Screen>(std::move(c));
  } else if (core_.online()) {
    // The roster and the mute flags change while the match plays.
    screen_->updateSeats(seatMaps());
  }
  return hostStack(screen_, core_.toast(), onlineParts());
}

template class GamePlayerHost<QueltHostGame>;
template class GamePlayerHost<BoliHostGame>;

}  // namespace zepo::tablescreens
