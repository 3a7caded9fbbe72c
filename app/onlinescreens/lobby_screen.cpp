/*
 * Drives one private table from the moment its page is mounted until the match is played or ended.
 * didMount() subscribes to the session and starts it, then runs at most one opening step after the
 * frame: resume, join by code, or create. From then on onSession() reacts to session and voice
 * changes, and build() picks the view from the session state and a few local flags. dispose() ends
 * the match unless openGame() has set handedOver_ first, so that order must be kept. Replies that
 * come late are checked against lifetime_, and against disposed_ where the page must still be
 * open.
 */
#include "app/onlinescreens/lobby_screen.hpp"

#include "app/chrome/chrome_buttons.hpp"
#include "app/chrome/chrome_scaffold.hpp"
#include "app/chrome/theme.hpp"
#include "app/game/errors.hpp"
#include "app/net/protocol.hpp"
#include "app/online/match_banners.hpp"
#include "app/onlinescreens/invite_dialog.hpp"
#include "app/onlinescreens/lobby_table.hpp"
#include "app/paint/brand_logo.hpp"
#include "app/rt/error_sink.hpp"
#include "app/rt/log.hpp"
#include "app/screens/layout_parts.hpp"
#include "app/session/online_sessions.hpp"
#include "app/shell/analytics.hpp"
#include "app/shell/avatar_catalog.hpp"
#include "app/social/match_invites.hpp"
#include "app/social/recent_players.hpp"
#include "app/table/voice_chat_button.hpp"
#include "app/tablescreens/player_host.hpp"
#include "app/ui/gestures.hpp"

namespace zepo::onlinescreens {

using net::MatchPhase;
using screens::gap;
using screens::keyed;
using session::GameType;
using ui::Color;
using ui::make;
using ui::NodePtr;

namespace {

constexpr Color kErrorRed = 0xFFE2574C;
constexpr rt::Millis kCopiedFor{1500};
// Seats per table, bots included. lobbyStartLabel() takes the humans away from this to get the
// number of bots.
constexpr int kQueltSeats = 4;
constexpr int kBoliSeats = 6;

NodePtr text(const std::string& s, double size, int weight, Color color, ui::TextAlign align = ui::TextAlign::center) {
  return make<ui::Text>(s, ui::TextStyle{}.with(size, weight, color), align);
}

NodePtr column(std::vector<NodePtr> children, ui::MainAxisAlignment main = ui::MainAxisAlignment::start,
               ui::MainAxisSize size = ui::MainAxisSize::min) {
  return make<ui::Column>(std::move(children), ui::FlexOptions{main, ui::CrossAxisAlignment::stretch, size});
}

// The detector wraps the full 40-high box and is opaque, so taps beside the label count too.
NodePtr textButton(const std::string& label, Color color, std::function<void()> onTap, const std::string& key) {
  auto tap = make<ui::GestureDetector>(make<ui::SizedBox>(std::nullopt, 40.0, make<ui::Center>(text(label, 15, 600, color))),
                                       ui::HitBehavior::opaque);
  tap->onTap = std::move(onTap);
  return keyed(make<ui::MouseRegion>(tap, "pointer"), key);
}

// Rethrows the stored exception because that is how its type and text can be reached. Rethrowing a
// null pointer is undefined behaviour, so call it just for a future that has failed. Something
// thrown that is not a standard exception ends in the last branch.
std::string failureText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const game::StateError& e) {
    return e.what();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown error";
  }
}

}  // namespace

// Bots are the seats the humans leave over. With boli and 5 humans, 6 - 5 gives 1, so the label is
// "Start · 5 humans, 1 bot"; the singular is chosen separately for each count. The busy text comes
// first and ignores the counts.
std::string lobbyStartLabel(GameType game, int humans, bool busy) {
  if (busy) return "Starting\u2026";
  const int bots = (game == GameType::boli ? kBoliSeats : kQueltSeats) - humans;
  return "Start \u00b7 " + (humans == 1 ? std::string("1 human") : std::to_string(humans) + " humans") + ", " +
         (bots == 1 ? std::string("1 bot") : std::to_string(bots) + " bots");
}

// Leaves the decision to the protocol code, which holds the refusal rule. resumeSaved() uses the
// answer to choose between forgetting the saved match and keeping it.
bool resumeFailureMeansGone(const std::string& text) { return net::resumeRefusalMeansGone(text); }

LobbyScreen::LobbyScreen(OnlinePlay& play, LobbyOptions options) : play_(play), options_(std::move(options)) {
  codeInput_ = inviteCodeField("lobby-code-field");
  codeInput_->onSubmitted = [this](const std::string& t) { joinCode(t, "manual"); };
  // A match the user saw end, quit or was kicked from is not offered to
  // continue; the match controller outlives this page, into the game host.
  if (options_.match && play_.savedMatches) {
    // The callback holds the store's pointer and not the screen, since it can fire after the page
    // has gone. The store therefore has to live as long as the match controller.
    social::LastOnlineMatch* saved = play_.savedMatches;
    options_.match->setOnMatchOver([saved](const std::string& matchId, online::MatchOverReason) {
      saved->forget(matchId).ignore();
    });
  }
}

// The lifetime ends first, so guarded callbacks are off before anything else is taken down. The
// other two calls matter when didUnmount() has not run; after it, subscribed_ is false and
// dispose() returns at once.
LobbyScreen::~LobbyScreen() {
  lifetime_.end();
  if (subscribed_) online::matchRouteObserver().unsubscribe(this);
  dispose();
}

// Can run again if the page is mounted again. The route subscription is then renewed, because
// didUnmount() clears subscribed_, but started_ and disposed_ keep the session from being started
// a second time.
void LobbyScreen::didMount() {
  navigator_ = ui::Navigator::of(this);
  if (navigator_) navigatorAlive_ = navigator_->weak_from_this();
  if (!subscribed_ && navigator_ && navigator_->current()) {
    online::matchRouteObserver().subscribe(this, *navigator_->current());
    subscribed_ = true;
  }
  if (started_ || disposed_) return;
  started_ = true;
  // Both listeners are in place before start(), so a change reported during the start is not
  // missed. Voice changes go through the same handler because they too need a rebuild.
  sessionSub_ = session().listen([this] { onSession(); });
  voiceSub_ = options_.match->voice().listen([this] { onSession(); });
  session().start();
  // Puts a step off until the frame is done. The guard drops it if the screen has been destroyed,
  // and the disposed_ test drops it if the page was closed but the object is still there.
  auto later = [this](std::function<void()> step) {
    play_.scheduler->afterFrame(lifetime_.guard([this, step] {
      if (!disposed_) step();
    }));
  };
  // A saved match comes before a join code, and a join code before creating a table. The pending
  // flag is set now rather than in the deferred step, so loading() already holds for a resume,
  // which has no other option to show it by.
  if (options_.resume) {
    autoJoinPending_ = true;
    later([this] { resumeSaved(*options_.resume); });
  } else if (options_.joinCode) {
    autoJoinPending_ = true;
    later([this] { joinCode(*options_.joinCode, "deeplink"); });
  } else if (options_.autoCreate) {
    later([this] { maybeAutoCreate(); });
  }
}

// By the time this runs the new route is expected on top, so current() is the page covering the
// lobby. When that page is the game, handedOver_ is already set and dispose() leaves the match
// running.
void LobbyScreen::didPushNext() {
  ui::Route* top = navigator_ ? navigator_->current() : nullptr;
  if (top && top->opaque()) dispose();
}

// Clearing subscribed_ keeps the destructor from unsubscribing again and lets a later didMount()
// subscribe anew.
void LobbyScreen::didUnmount() {
  if (subscribed_) online::matchRouteObserver().unsubscribe(this);
  subscribed_ = false;
  dispose();
}

// ---- derived values

std::optional<GameType> LobbyScreen::resolvedGameType() const {
  // What the session reports wins over the option the page was opened with. The result is empty
  // when neither is known, as can happen when joining by code, and each caller chooses its own
  // fallback.
  if (auto g = session().gameType()) return g;
  return options_.gameType;
}

// Both tests are needed: the phase alone does not give the table's views and calls a match to work
// on.
bool LobbyScreen::inLobby() const { return session().phase() == MatchPhase::lobby && session().matchId().has_value(); }

int LobbyScreen::humanCount() const {
  int n = 0;
  for (const auto& s : session().seats())
    if (!s.isBot) ++n;
  return n;
}

// A message counts as a failed creation just when the session is idle and outside the lobby.
// Inside the lobby the same message is shown as an error line by buildLobbyView() instead.
bool LobbyScreen::createFailed() const {
  return options_.autoCreate && !inLobby() && !session().busy() && session().message().has_value();
}

// Also waits for autoJoinPending_ to clear, so a message that arrives while the join chain is
// still running does not flash the failure view.
bool LobbyScreen::joinFailed() const {
  return options_.joinCode && !inLobby() && !autoJoinPending_ && !session().busy() && session().message().has_value();
}

// Excludes the two failures explicitly because autoCreate and joinCode stay set for the life of
// the page; without that the loading view would hide a failure and its retry button.
bool LobbyScreen::loading() const {
  return !inLobby() && !createFailed() && !joinFailed() &&
         (options_.autoCreate || options_.joinCode || autoJoinPending_ || session().busy());
}

// ---- operations

void LobbyScreen::maybeAutoCreate() {
  // Creates at most one table on its own, and not when the session has already moved past
  // connecting. The flag is set after the phase check. retryCreate() calls createTable() directly,
  // so this flag does not block a retry.
  if (autoCreateTried_) return;
  const MatchPhase phase = session().phase();
  if (phase != MatchPhase::idle && phase != MatchPhase::connecting) return;
  autoCreateTried_ = true;
  createTable();
}

// Once the table exists, the match is stored through rememberCurrent() so it can be resumed later.
// The future's own failure is dropped here, as createFailed() reads it from the session's message.
// Without a profile the name is left empty.
void LobbyScreen::createTable() {
  if (!options_.gameType) return;
  std::optional<std::string> name;
  if (const auto& p = play_.profile->profile()) name = p->displayName;
  rt::LifetimeToken alive = lifetime_.token();
  session()
      .create(*options_.gameType, play_.avatar->avatarId(), name)
      .then([this, alive](const game::Json&) -> rt::Future<void> {
        if (!alive) return rt::makeReadyFuture(*play_.scheduler);
        return rememberCurrent();
      })
      .ignore();
}

void LobbyScreen::retryCreate() {
  // With the message gone createFailed() turns false, and autoCreate makes loading() true, so the
  // page goes back to the loading view.
  session().clearError();
  createTable();
}

// Shared by the form, the text field and the deep link; source is there to tell them apart in
// analytics. The steps are a chain: join, store the match, then report. If one fails, the later
// ones are skipped, so a refused join is neither stored nor counted.
void LobbyScreen::joinCode(const std::string& code, const std::string& source) {
  const std::string normal = net::normalizeInviteCode(code);
  if (normal.empty()) {
    if (isMounted()) setState([&] { autoJoinPending_ = false; });
    return;
  }
  std::optional<std::string> name;
  if (const auto& p = play_.profile->profile()) name = p->displayName;
  auto live = [alive = lifetime_.token()] { return alive.alive(); };
  session()
      .join(normal, play_.avatar->avatarId(), name)
      .then([this, live](const game::Json&) -> rt::Future<void> {
        if (!live()) return rt::makeReadyFuture(*play_.scheduler);
        return rememberCurrent();
      })
      .then([this, live, source] {
        if (!live()) return;
        auto g = resolvedGameType();
        shell::track("invite_joined", {{"source", source}, {"game_type", g ? session::gameTypeToJson(*g) : "quelt"}});
      })
      .listen([this, live](const rt::Future<void>&) {
        if (live() && isMounted()) setState([&] { autoJoinPending_ = false; });
      });
}

void LobbyScreen::retryAutoJoin() {
  if (!options_.joinCode) return;
  session().clearError();
  // Set before the join begins so that the page shows loading, and not the old failure, while the
  // new attempt runs.
  setState([&] { autoJoinPending_ = true; });
  joinCode(*options_.joinCode, "deeplink");
}

// Joins with the stored invite code like any other join, but a failure closes the page instead of
// offering a retry. The replies come later, so the callbacks hold their own copy of the saved
// match rather than the reference.
void LobbyScreen::resumeSaved(const social::SavedMatch& saved) {
  std::optional<std::string> name;
  if (const auto& p = play_.profile->profile()) name = p->displayName;
  auto live = [alive = lifetime_.token()] { return alive.alive(); };
  session()
      .join(saved.inviteCode, play_.avatar->avatarId(), name)
      .then([this, live](const game::Json&) -> rt::Future<void> {
        if (!live()) return rt::makeReadyFuture(*play_.scheduler);
        return rememberCurrent();
      })
      .then([this, live, saved] {
        if (!live()) return;
        // If the session does not give a game type, the one stored with the match is used, so the
        // report has a type in either case.
        auto g = resolvedGameType().value_or(saved.gameType);
        shell::track("match_resumed", {{"game_type", session::gameTypeToJson(g)}});
      })
      .listen([this, live, saved](const rt::Future<void>& done) {
        if (!live()) return;
        if (done.failed()) {
          const std::string reason = failureText(done.error());
          rt::debugPrint("Lobby: resuming " + saved.matchId + " failed: " + reason);
          auto close = [this, live] {
            if (!live()) return;
            if (isMounted()) setState([&] { autoJoinPending_ = false; });
            exit();
          };
          // A match that is gone is removed from the store first, and the page closes when that is
          // done, even if the removal failed. For other reasons, such as a lost connection, the
          // entry is kept so the user can try again.
          if (resumeFailureMeansGone(reason)) {
            play_.savedMatches->forget(saved.matchId).listen([close](const rt::Future<void>& f) {
              f.ignore();
              close();
            });
          } else {
            close();
          }
          return;
        }
        if (isMounted()) setState([&] { autoJoinPending_ = false; });
      });
}

// Needs the match id, the invite code and the game type, since a later resume joins by the code.
// If one is missing it returns a finished future, which lets the caller's chain go on. The seat
// may be empty and is passed on as it is.
rt::Future<void> LobbyScreen::rememberCurrent() {
  auto& s = session();
  auto g = resolvedGameType();
  if (!s.matchId() || !s.inviteCode() || !g) return rt::makeReadyFuture(*play_.scheduler);
  return play_.savedMatches->remember(*g, *s.inviteCode(), *s.matchId(), s.seat());
}

// Removes the last error so it does not stand beside a new attempt. Success is not handled here:
// onSession() opens the game when the phase becomes playing.
void LobbyScreen::start() {
  session().clearError();
  session().startMatch().ignore();
}

// Used by back, cancel and go back, which can be tapped before there is a table. Only the lobby
// and playing phases have a match to quit; in the others the page closes at once.
void LobbyScreen::leave() {
  const MatchPhase phase = session().phase();
  if (phase != MatchPhase::lobby && phase != MatchPhase::playing) {
    exit();
    return;
  }
  session().quit().listen([this, alive = lifetime_.token()](const rt::Future<void>& f) {
    f.ignore();
    if (alive) exit();
  });
}

void LobbyScreen::quit() {
  // The page closes whether or not the quit succeeded, so a failed request cannot hold the user in
  // the lobby.
  session().quit().listen([this, alive = lifetime_.token()](const rt::Future<void>& f) {
    f.ignore();
    if (alive) exit();
  });
}

// Just asks the page's owner to close it. Ending the match follows from dispose() once the page
// leaves the tree.
void LobbyScreen::exit() {
  if (options_.onExit) options_.onExit();
}

void LobbyScreen::copyCode() {
  auto code = session().inviteCode();
  if (!code) return;
  // A copy function supplied by the caller replaces the GTK clipboard.
  CopyText copy = play_.copyText ? play_.copyText : gtkClipboard(*play_.scheduler);
  // "Copied" appears after the copy has succeeded, and a failed copy leaves the hint as it was.
  // The hint goes back after kCopiedFor, 1500 ms.
  copy(*code).listen(lifetime_.guard([this](const rt::Future<void>& done) {
    if (!isMounted() || done.failed()) return;
    setState([&] { codeCopied_ = true; });
    play_.scheduler->schedule(kCopiedFor, lifetime_.guard([this] {
      if (isMounted()) setState([&] { codeCopied_ = false; });
    }));
  }));
}

void LobbyScreen::openInviteDialog() {
  auto& s = session();
  if (!s.matchId() || !s.inviteCode() || !navigator_) return;
  InviteDialogInputs inputs;
  inputs.matchId = *s.matchId();
  inputs.inviteCode = *s.inviteCode();
  inputs.gameType = resolvedGameType().value_or(GameType::quelt);
  // Bots are left out because the set is compared with the user's friends, who are people.
  for (const auto& seat : s.seats())
    if (!seat.isBot) inputs.seatedUserIds.insert(seat.userId);
  showInviteDialog(*navigator_, play_, std::move(inputs)).ignore();
}

// Notifications repeat, so each one-time action below has its own flag, set before the action
// starts. The order matters as well: a kick returns early and so cannot be followed by opening the
// game.
void LobbyScreen::onSession() {
  if (disposed_ || !isMounted()) return;
  markNeedsBuild();
  recordJoinedPlayers();
  auto& s = session();
  // The invite needs a match id, so it waits for the first notification that has one, be the table
  // created or joined. It is tried once per screen, and a failure is not repeated.
  if (options_.inviteUserId && !autoInviteSent_ && s.matchId()) {
    autoInviteSent_ = true;
    if (play_.server) social::sendMatchInvite(*play_.server, *s.matchId(), *options_.inviteUserId).ignore();
  }
  if (s.isKicked() && !kickHandled_) {
    kickHandled_ = true;
    std::optional<std::string> reason = s.kickReason();
    ui::Navigator* nav = navigator_;
    std::weak_ptr<ui::Node> navAlive = navigatorAlive_;
    rt::LifetimeToken alive = lifetime_.token();
    rt::Scheduler* scheduler = play_.scheduler;
    scheduler->afterFrame([this, alive, nav, navAlive, reason, scheduler] {
      std::function<void()> onExit = options_.onExit;
      if (alive) dispose();
      if (onExit) onExit();
      // Waits one more frame so the dialog is pushed after the lobby's page has been asked to
      // close. By then the screen may be destroyed, so this callback holds no pointer to it; the
      // weak pointer shows whether the navigator still exists.
      scheduler->afterFrame([nav, navAlive, reason] {
        if (nav && navAlive.lock()) online::showKickedDialog(*nav, reason).ignore();
      });
    });
    return;
  }
  // openGame() reads the match id and the seat without checking them, so both are required here.
  if (!gameOpened_ && s.phase() == MatchPhase::playing && s.matchId() && s.seat()) {
    gameOpened_ = true;
    openGame();
  }
}

// Called on each notification, but stores a player once per screen. If B is seated at the first
// call, B is stored; when C joins later, just C is, because B is already in recordedUserIds_.
// Bots, the user's own seat and seats without a user id are passed over.
void LobbyScreen::recordJoinedPlayers() {
  if (!play_.recentPlayers) return;
  auto& s = session();
  std::vector<social::RecentPlayer> met;
  for (const auto& seat : s.seats()) {
    if (seat.isBot || seat.seat == s.seat() || seat.userId.empty()) continue;
    // insert() reports false in second when the id was there before.
    if (!recordedUserIds_.insert(seat.userId).second) continue;
    social::RecentPlayer p;
    p.userId = seat.userId;
    if (!seat.username.empty()) p.username = seat.username;
    p.displayName = seat.displayName;
    p.avatarUrl = seat.avatarId;
    p.lastPlayedAt = play_.scheduler->nowEpochMs();
    met.push_back(std::move(p));
  }
  if (!met.empty()) play_.recentPlayers->recordMatch(met).ignore();
}

void LobbyScreen::openGame() {
  auto& s = session();
  const std::string matchId = *s.matchId();
  const int seat = *s.seat();
  // Must come before pushReplacement(): replacing the page takes the lobby down, and dispose()
  // would otherwise end the match that the game is about to use.
  handedOver_ = true;
  const GameType game = resolvedGameType().value_or(GameType::quelt);
  tablescreens::PlayerHostOptions o;
  o.scheduler = play_.scheduler;
  o.aiLevel = 3;
  o.tableStyle = play_.tableBackground->style();
  o.avatarAssetPath = shell::avatarCatalogAssetPath(play_.avatar->avatarId());
  // Shares ownership of the controller, so the match stays alive when the lobby and its options
  // are gone.
  o.matchController = options_.match;
  o.voicePreference = play_.voice;
  o.friendsController = play_.friends;
  o.sound = play_.sound;
  o.share = play_.share;
  if (game == GameType::boli) {
    o.onlineSession = std::make_shared<session::OnlineBoliSession>(*play_.scheduler, s, s.inviteCode(), matchId, seat);
  } else {
    o.onlineSession = std::make_shared<session::OnlineQueltSession>(*play_.scheduler, s, s.inviteCode(), matchId, seat);
  }
  ui::Navigator* nav = navigator_;
  if (!nav) return;
  std::weak_ptr<ui::Node> navAlive = navigatorAlive_;
  // Runs from the game page, after the lobby has been replaced, so it holds the navigator and a
  // weak pointer to test it by, not the screen.
  o.onExit = [nav, navAlive] {
    if (navAlive.lock()) nav->popToFirst();
  };
  if (social::LastOnlineMatch* saved = play_.savedMatches)
    o.onMatchGone = [saved, matchId] { saved->forget(matchId).ignore(); };
  // The builder can run after the lobby is destroyed, hence a pointer to the play object and a
  // copy of the options. The play object must outlive the game page. Its gameHost, when set, takes
  // the place of the built-in hosts.
  OnlinePlay* play = &play_;
  auto builder = [play, game, o]() -> NodePtr {
    if (play->gameHost) return play->gameHost(game, o);
    if (game == GameType::boli) return make<tablescreens::BoliPlayerHost>(o);
    return make<tablescreens::QueltPlayerHost>(o);
  };
  nav->pushReplacement(make<ui::PageRoute>(builder, false, "online-game")).ignore();
}

// Reached from a covering page, an unmount, a kick and the destructor, so the first call does the
// work and later ones return. Dropping the subscriptions first keeps the changes caused by end()
// from reaching onSession().
void LobbyScreen::dispose() {
  if (disposed_) return;
  disposed_ = true;
  sessionSub_ = {};
  voiceSub_ = {};
  if (!handedOver_ && options_.match) {
    std::shared_ptr<online::MatchController> match = options_.match;
    // Holds the match until its end is done (end() reports a failed voice leave).
    match->end().listen([match](const rt::Future<void>&) {});
  }
  // The rebuild replaces the page with an empty box, as build() tests disposed_ before it reads
  // the session.
  if (isMounted()) markNeedsBuild();
}

// ---- the page

NodePtr LobbyScreen::buildHeader() {
  auto back = make<ui::GestureDetector>(
      make<ui::SizedBox>(44.0, 44.0, make<ui::Center>(text("\u2190", 22, 700, chrome::kTextBright))),
      ui::HitBehavior::opaque);
  back->onTap = [this] { leave(); };
  auto g = resolvedGameType();
  std::string title = !g                       ? "Join table"
                      : *g == GameType::boli   ? (inLobby() ? "3v3 \u00b7 Lobby" : "3v3 \u00b7 Bidding")
                                               : (inLobby() ? "2v2 \u00b7 Lobby" : "2v2");
  // Made once and kept in a member, so rebuilds reuse the same button. Without a voice preference
  // there is none.
  if (!voiceButton_ && play_.voice)
    voiceButton_ = make<table::VoiceChatButton>(*play_.scheduler, options_.match->voice(), *play_.voice);
  std::vector<NodePtr> row{keyed(make<ui::MouseRegion>(back, "pointer"), "lobby-back"),
                           make<ui::Expanded>(keyed(text(title, 18, 800, chrome::kTextBright, ui::TextAlign::start),
                                                    "lobby-title"))};
  if (voiceButton_) row.push_back(keyed(make<ui::Positioned>(ui::Positioned::Edges{}, voiceButton_), "lobby-voice"));
  return make<ui::Row>(row, ui::FlexOptions{ui::MainAxisAlignment::start, ui::CrossAxisAlignment::center,
                                            ui::MainAxisSize::max});
}

NodePtr LobbyScreen::buildFailure(const std::string& title, std::function<void()> onRetry) {
  // While the session is busy the button gets no callback, so a second tap cannot start another
  // attempt.
  auto retry = chrome::ChromePrimaryButton(session().busy() ? nullptr : std::move(onRetry), chrome::buttonLabel("Retry"),
                                           48.0);
  retry->setKey("lobby-retry");
  auto body = column({keyed(text(title, 20, 800, chrome::kTextBright), "lobby-failure-title"), gap(8),
                      keyed(text(session().message().value_or(""), 14, 400, chrome::kTextGrey), "lobby-failure-message"),
                      gap(20), retry, gap(8), textButton("Go back", chrome::kTextGrey, [this] { leave(); }, "lobby-go-back")});
  return make<ui::Center>(make<ui::ConstrainedBox>(ui::BoxConstraints{0, 360, 0, INFINITY}, body));
}

NodePtr LobbyScreen::buildLoading() {
  // A resume has no option tested here but sets autoJoinPending_, so it reads "Joining table…" as
  // well.
  std::string label = options_.autoCreate                           ? "Creating table\u2026"
                      : (options_.joinCode || autoJoinPending_) ? "Joining table\u2026"
                                                                    : "Connecting\u2026";
  auto cancel = chrome::ChromeSecondaryButton([this] { leave(); }, chrome::buttonLabel("Cancel"),
                                              {.height = 40.0, .radius = 999});
  cancel->setKey("lobby-cancel");
  return keyed(column({make<ui::Expanded>(make<ui::Center>(column({make<ui::Center>(make<paint::BrandSpadeLoader>(40.0)),
                                                                   gap(16),
                                                                   keyed(text(label, 14, 600, chrome::kTextGrey),
                                                                         "lobby-loading-text")}))),
                       make<ui::Center>(cancel)},
                      ui::MainAxisAlignment::start, ui::MainAxisSize::max),
               "lobby-loading");
}

// The text field comes from the constructor and is reused, so typed text survives a rebuild. The
// button and submitting the field both lead to joinCode(), which normalises the code.
NodePtr LobbyScreen::buildJoinForm() {
  std::vector<NodePtr> rows;
  if (auto m = session().message()) rows.push_back(keyed(text(*m, 14, 600, kErrorRed), "lobby-error"));
  rows.push_back(text("Enter invite code", 16, 700, chrome::kTextBright));
  rows.push_back(gap(12));
  auto join = chrome::ChromePrimaryButton(session().busy() ? nullptr : std::function<void()>([this] {
    joinCode(codeInput_->text(), "manual");
  }),
                                          chrome::buttonLabel("Join"), 52.0);
  join->setKey("lobby-join");
  ui::Decoration fieldLook;
  fieldLook.color = Color(0xFF15181D);
  fieldLook.radius = 12;
  rows.push_back(make<ui::Row>(
      std::vector<NodePtr>{make<ui::Expanded>(make<ui::Box>(fieldLook, make<ui::SizedBox>(std::nullopt, 52.0, codeInput_),
                                                            ui::EdgeInsets::symmetric(12, 0))),
                           make<ui::SizedBox>(8.0, std::nullopt), make<ui::SizedBox>(88.0, 52.0, join)},
      ui::FlexOptions{ui::MainAxisAlignment::start, ui::CrossAxisAlignment::center, ui::MainAxisSize::max}));
  return make<ui::Center>(column(rows));
}

NodePtr LobbyScreen::buildLobbyView() {
  auto& s = session();
  const GameType game = resolvedGameType().value_or(GameType::quelt);
  ui::TextStyle codeStyle = ui::TextStyle{}.with(22, 400, chrome::kTextBright);
  codeStyle.family = "Press Start 2P";
  codeStyle.letterSpacing = 4;
  auto hint = codeCopied_ ? text("Copied", 12, 700, chrome::kAccentColor) : text("Tap code to copy", 12, 400, chrome::kTextGrey);
  auto codeBlock = make<ui::GestureDetector>(
      column({keyed(make<ui::Text>(s.inviteCode().value_or(""), codeStyle, ui::TextAlign::center), "lobby-code"), gap(6),
              keyed(hint, "lobby-code-hint")}),
      ui::HitBehavior::opaque);
  codeBlock->onTap = [this] { copyCode(); };
  auto invite = chrome::ChromeSecondaryButton(s.inviteCode() ? std::function<void()>([this] { openInviteDialog(); }) : nullptr,
                                              chrome::buttonLabel("Invite"), {.height = 52.0, .expand = true});
  invite->setKey("lobby-invite");
  // The values are given by position, so they must follow the field order of LobbyTableInputs. The
  // session and voice are passed as pointers into the match controller, not as copies.
  LobbyTableInputs table{play_.scheduler, &s, &options_.match->voice(), game,
                         shell::avatarCatalogAssetPath(play_.avatar->avatarId()), play_.friends};
  std::vector<NodePtr> rows{make<ui::MouseRegion>(codeBlock, "pointer"), gap(12), invite, gap(10),
                            keyed(text(s.seat() ? "Tap an empty seat to move" : "Tap an empty seat to choose where you sit",
                                       12, 400, chrome::kTextGrey),
                                  "lobby-hint"),
                            make<ui::Expanded>(keyed(buildLobbyTable(table), "lobby-table"))};
  // Shown while the user is alone or no human is seated yet; a second human hides it.
  if (humanCount() <= 1)
    rows.push_back(keyed(text("Empty seats fill with bots when you start.", 13, 400, chrome::kTextGrey), "lobby-bots-note"));
  if (auto m = s.message()) rows.push_back(keyed(text(*m, 14, 600, kErrorRed), "lobby-error"));
  rows.push_back(gap(10));
  auto startButton = chrome::ChromePrimaryButton(s.busy() ? nullptr : std::function<void()>([this] { start(); }),
                                                 chrome::buttonLabel(lobbyStartLabel(game, humanCount(), s.busy())), 52.0);
  startButton->setKey("lobby-start");
  rows.push_back(startButton);
  rows.push_back(gap(4));
  // Calls quit() directly, without the phase check in leave(), because this view is built just in
  // the lobby phase.
  rows.push_back(textButton("Leave lobby", kErrorRed, [this] { quit(); }, "lobby-leave"));
  return column(rows, ui::MainAxisAlignment::start, ui::MainAxisSize::max);
}

// The failures are tested before loading, and the join form is what remains when nothing else
// applies. The header stays outside the choice, so the back button is there in each of these
// views.
NodePtr LobbyScreen::build() {
  if (disposed_) return make<ui::SizedBox>(0.0, 0.0);
  NodePtr body;
  if (createFailed()) {
    body = buildFailure("Couldn't create table", [this] { retryCreate(); });
  } else if (joinFailed()) {
    body = buildFailure("Couldn't join table", [this] { retryAutoJoin(); });
  } else if (loading()) {
    body = buildLoading();
  } else if (inLobby()) {
    body = buildLobbyView();
  } else {
    body = buildJoinForm();
  }
  auto page = make<ui::Padding>(
      ui::EdgeInsets::all(16),
      make<ui::Center>(make<ui::ConstrainedBox>(
          ui::BoxConstraints{0, 480, 0, INFINITY},
          column({buildHeader(), gap(8), make<ui::Expanded>(body)}, ui::MainAxisAlignment::start, ui::MainAxisSize::max))));
  return make<chrome::ChromeScaffold>(page, play_.tableBackground, true);
}

}  // namespace zepo::onlinescreens
