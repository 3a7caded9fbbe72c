// The player ports: offline and online paths of every member, and how each
// action reaches the session or the match session controller.
#include <gtest/gtest.h>

#include "app/player/online_session_link.hpp"
#include "app/session/online_sessions.hpp"
#include "match_harness.hpp"

namespace zepo::player {
namespace {

using namespace testing;
using game::Suit;

// Records every call it gets as text.
class RecordingController : public session::MatchSessionController {
 public:
  std::vector<session::LobbySeat> seats() const override { return {}; }
  std::optional<std::string> inviteCode() const override { return std::nullopt; }
  bool kicked() const override { return false; }
  std::optional<std::string> kickReason() const override { return std::nullopt; }
  std::optional<session::MatchRejection> lastRejection() const override { return std::nullopt; }
  session::SocketConnectionStatus connectionStatus() const override {
    return session::SocketConnectionStatus::connected;
  }
  // Throws instead of returning a dummy future, so a test that reaches quit by mistake fails
  // loudly.
  rt::Future<void> quit() override { throw std::logic_error("not used"); }
  void retry() override { calls.push_back("retry"); }
  std::string sendPlayCard(const game::Card& c) override { return note("playCard " + game::dumpJson(c.toJson())); }
  std::string sendCutDeck(int i) override { return note("cutDeck " + std::to_string(i)); }
  std::string sendDeclareTrump(Suit s) override { return note("declareTrump " + game::suitToJson(s)); }
  std::string sendDeferTrump(int p) override { return note("deferTrump " + std::to_string(p)); }
  std::string sendPlaceBid(int a) override { return note("placeBid " + std::to_string(a)); }
  std::string sendPassBid() override { return note("passBid"); }
  std::string sendDeclareQuelt(Suit s) override { return note("declareQuelt " + game::suitToJson(s)); }
  void sendReady(std::int64_t id) override { note("ready " + std::to_string(id)); }
  void sendEmote(const std::string& code) override { note("emote " + code); }
  void sendSticker(const std::string& code) override { note("sticker " + code); }
  // Drops the handlers and hands back a detach that does nothing; WiredController overrides this
  // for the tests that need to deliver stream messages.
  session::Detach setStreamHandlers(session::StreamHandlers) override { return [] {}; }

  std::vector<std::string> calls;

 private:
  // Appends the call and returns the new length of the list as text, so the first call yields "1",
  // the second "2", and ids stay distinct within one controller. The ready, emote and sticker
  // calls discard that id but are still recorded in the same order.
  std::string note(std::string call) {
    calls.push_back(std::move(call));
    return std::to_string(calls.size());
  }
};

// A session of either game that records the calls it gets; with a
// controller it stands for an online session.
template <class Base>
class RecordingSession : public Base {
 public:
  explicit RecordingSession(rt::Scheduler& scheduler) : Base(scheduler) {}

  std::vector<game::PlayerInfo> players() const override { return roster; }
  // Calls the handler before returning and does not keep it, so a test sees exactly one snapshot
  // during attach and nothing afterwards. The returned detach captures this, so the session must
  // outlive it.
  session::Detach setStreamHandler(session::StreamHandler handler) override {
    calls.push_back("setStreamHandler");
    handler(StreamSnapshot{payloadOf(Json::object(), 1)});
    return [this] { calls.push_back("detach"); };
  }
  // Keeps only the first handler, which a test can then fire through emote; the other two are
  // ignored. Detaching records the fact but leaves emote set.
  session::Detach setReactionHandler(session::ReactionHandler onEmote, session::ReactionHandler,
                                     session::ReactionHandler) override {
    calls.push_back("setReactionHandler");
    emote = std::move(onEmote);
    return [this] { calls.push_back("detachReactions"); };
  }
  std::optional<std::string> playCard(const game::Card& c) override {
    return note("playCard " + game::dumpJson(c.toJson()));
  }
  std::optional<std::string> cutDeck(int i) override { return note("cutDeck " + std::to_string(i)); }

  // Shared by the moves of both games, so their order is kept in one list. Unlike the controller's
  // note it returns no value, whatever the move.
  std::optional<std::string> note(std::string call) {
    calls.push_back(std::move(call));
    return std::nullopt;
  }

  // Public and returned by value from players(), so a test can edit it after a port has been read
  // and tell a copy from a live view.
  std::vector<game::PlayerInfo> roster{{0, "Me", false, std::nullopt}, {1, "Bot", true, "b1"}};
  std::vector<std::string> calls;
  session::ReactionHandler emote;
};

class QueltRecordingSession : public RecordingSession<session::QueltGameSession> {
 public:
  using RecordingSession::RecordingSession;
  std::optional<std::string> declareTrump(Suit s) override { return note("declareTrump " + game::suitToJson(s)); }
  std::optional<std::string> deferTrump(int p) override { return note("deferTrump " + std::to_string(p)); }
};

class BoliRecordingSession : public RecordingSession<session::BoliGameSession> {
 public:
  using RecordingSession::RecordingSession;
  std::optional<std::string> placeBid(int a) override { return note("placeBid " + std::to_string(a)); }
  std::optional<std::string> passBid() override { return note("passBid"); }
  std::optional<std::string> declareQuelt(Suit s) override { return note("declareQuelt " + game::suitToJson(s)); }
};

// Adds the link on top of an offline recorder and leaves its move overrides in place. An online
// test can therefore check two separate logs: the controller's, which should fill, and the
// session's own, which should stay empty.
template <class Session>
class OnlineRecordingSession : public Session, public OnlineSessionLink {
 public:
  OnlineRecordingSession(rt::Scheduler& scheduler, int seat) : Session(scheduler), seat_(seat) {}
  int seat() const override { return seat_; }
  session::MatchSessionController& controller() const override { return controller_; }
  // Mutable because controller() is const yet hands out a non-const reference, through which the
  // sends append to the call list.
  mutable RecordingController controller_;

 private:
  int seat_;
};

// One action with its expected outcome in both games, so the offline and online tests can share a
// single table.
struct ActionCase {
  std::shared_ptr<const PlayerAction> action;
  const char* quelt;  // the call it becomes on a Quelt session, or "" when ignored
  const char* boli;   // ... on a Boli session
};

std::vector<ActionCase> actionCases() {
  // PassBidAction is reached through a shared instance that this pointer does not own, so the
  // deleter does nothing. A default deleter would try to delete that instance when the table is
  // destroyed.
  auto pass = std::shared_ptr<const PlayerAction>(&PassBidAction::instance(), [](const PlayerAction*) {});
  return {
      {std::make_shared<PlayCardAction>(game::Card{Suit::h, 12}), R"(playCard {"suit":"H","rank":12})",
       R"(playCard {"suit":"H","rank":12})"},
      {std::make_shared<CutDeckAction>(17), "cutDeck 17", "cutDeck 17"},
      {std::make_shared<DeclareTrumpAction>(Suit::d), "declareTrump D", ""},
      {std::make_shared<DeferTrumpAction>(13), "deferTrump 13", ""},
      {std::make_shared<PlaceBidAction>(7), "", "placeBid 7"},
      {pass, "", "passBid"},
      {std::make_shared<DeclareQueltAction>(Suit::c), "", "declareQuelt C"},
  };
}

// Looks at the first character only: "" gives an empty list, "cutDeck 17" gives a list of one.
// Comparing whole lists also catches an action that is sent twice. The argument must not be null.
std::vector<std::string> callsOrNone(const char* call) {
  return *call ? std::vector<std::string>{call} : std::vector<std::string>{};
}

TEST(SessionPlayerPorts, OfflineActionsGoToTheSessionAndTheOtherGamesAreIgnored) {
  rt::VirtualScheduler virt;
  for (const ActionCase& c : actionCases()) {
    SCOPED_TRACE(c.action->toString());
    // A fresh recorder per case keeps earlier calls out of the comparison. The port is a temporary
    // and the scheduler is never advanced, so the call must be recorded within send itself.
    QueltRecordingSession quelt(virt);
    QueltSessionPlayerPort(quelt).send(*c.action);
    EXPECT_EQ(quelt.calls, callsOrNone(c.quelt));
    BoliRecordingSession boli(virt);
    BoliSessionPlayerPort(boli).send(*c.action);
    EXPECT_EQ(boli.calls, callsOrNone(c.boli));
  }
}

TEST(SessionPlayerPorts, OnlineActionsGoToTheControllerAndTheOtherGamesAreIgnored) {
  rt::VirtualScheduler virt;
  for (const ActionCase& c : actionCases()) {
    SCOPED_TRACE(c.action->toString());
    OnlineRecordingSession<QueltRecordingSession> quelt(virt, 2);
    QueltSessionPlayerPort(quelt).send(*c.action);
    EXPECT_EQ(quelt.controller_.calls, callsOrNone(c.quelt));
    // The recorder still has working move methods of its own, so an empty list proves the move was
    // not sent down the offline path as well.
    EXPECT_TRUE(quelt.calls.empty());
    OnlineRecordingSession<BoliRecordingSession> boli(virt, 4);
    BoliSessionPlayerPort(boli).send(*c.action);
    EXPECT_EQ(boli.controller_.calls, callsOrNone(c.boli));
    EXPECT_TRUE(boli.calls.empty());
  }
}

TEST(SessionPlayerPorts, OnlineOnlyMembersDoNothingOffline) {
  rt::VirtualScheduler virt;
  QueltRecordingSession session(virt);
  QueltSessionPlayerPort port(session);
  port.ready(3);
  port.sendEmote("wave");
  port.sendSticker("cat");
  // Even offline the port must return a detach that can be called. Neither "setReactionHandler"
  // nor "detachReactions" may show up in the session's list afterwards.
  auto detach = port.attachReactions([](int, const std::string&) {}, nullptr, nullptr);
  detach();
  EXPECT_TRUE(session.calls.empty());
  EXPECT_EQ(port.mySeat(), 0);
}

TEST(SessionPlayerPorts, OnlineMembersReachTheController) {
  rt::VirtualScheduler virt;
  OnlineRecordingSession<BoliRecordingSession> session(virt, 4);
  BoliSessionPlayerPort port(session);
  EXPECT_EQ(port.mySeat(), 4);
  port.ready(9);
  port.sendEmote("wave");
  port.sendSticker("cat");
  EXPECT_EQ(session.controller_.calls,
            (std::vector<std::string>{"ready 9", "emote wave", "sticker cat"}));
  std::vector<std::string> seen;
  // Reactions are attached through the session, while the sends above went to the controller.
  auto detach = port.attachReactions(
      [&](int seat, const std::string& code) { seen.push_back(std::to_string(seat) + code); },
      nullptr, nullptr);
  // Stops the test here if no handler was stored, since the next line calls it.
  ASSERT_TRUE(session.emote);
  session.emote(3, "wave");
  EXPECT_EQ(seen, (std::vector<std::string>{"3wave"}));
  detach();
  // The full list holds just the attach and its detach, so the ready, emote and sticker sends left
  // no trace on the session.
  EXPECT_EQ(session.calls, (std::vector<std::string>{"setReactionHandler", "detachReactions"}));
}

TEST(SessionPlayerPorts, AttachInstallsTheStreamHandlerAndReturnsItsDetach) {
  rt::VirtualScheduler virt;
  for (bool online : {false, true}) {
    SCOPED_TRACE(online ? "online" : "offline");
    // The pointer has the offline recorder's type in both rounds, so the port is built from the
    // same static type and only the object behind it differs. The stream handler is expected on
    // the session either way.
    std::unique_ptr<QueltRecordingSession> session =
        online ? std::make_unique<OnlineRecordingSession<QueltRecordingSession>>(virt, 1)
               : std::make_unique<QueltRecordingSession>(virt);
    QueltSessionPlayerPort port(*session);
    int messages = 0;
    auto detach = port.attach([&](const StreamMessage&) { ++messages; });
    // The one message is the snapshot the recorder delivers while attach is still running.
    EXPECT_EQ(messages, 1);
    detach();
    EXPECT_EQ(session->calls, (std::vector<std::string>{"setStreamHandler", "detach"}));
  }
}

TEST(SessionPlayerPorts, PlayersIsACopyOfTheRoster) {
  rt::VirtualScheduler virt;
  QueltRecordingSession session(virt);
  QueltSessionPlayerPort port(session);
  auto players = port.players();
  ASSERT_EQ(players.size(), 2u);
  // Two edits check both directions: changing the copy must not reach the session, so seat 0 still
  // reads "Me", and changing the roster must not reach the copy, which keeps "Bot" until players()
  // is called again and gives "renamed".
  players[0].name = "changed";
  session.roster[1].name = "renamed";
  EXPECT_EQ(players[1].name, "Bot");
  EXPECT_EQ(port.players()[0].name, "Me");
  EXPECT_EQ(port.players()[1].name, "renamed");
}

TEST(SessionPlayerPorts, OfflineSessionsGiveTheirOwnSeatAndRoster) {
  rt::VirtualScheduler virt;
  session::OfflineQueltSession quelt(virt, 2, std::nullopt, std::string("Ann"), engineBridge());
  QueltSessionPlayerPort quePort(quelt);
  EXPECT_EQ(quePort.mySeat(), quelt.mySeat());
  EXPECT_EQ(quePort.players(), quelt.players());
  EXPECT_EQ(quePort.players().size(), 4u);
  // The name passed to the session appears at index 0; the Boli session below gets none and shows
  // "Player" there.
  EXPECT_EQ(quePort.players()[0].name, "Ann");

  session::OfflineBoliSession boli(virt, 2, std::nullopt, std::nullopt, engineBridge());
  BoliSessionPlayerPort boliPort(boli);
  EXPECT_EQ(boliPort.mySeat(), 0);
  EXPECT_EQ(boliPort.players().size(), 6u);
  EXPECT_EQ(boliPort.players()[0].name, "Player");
  quelt.dispose();
  boli.dispose();
}

}  // namespace
}  // namespace zepo::player

namespace zepo::player {
namespace {

// The real online sessions are recognised as online: the port's moves go to
// their controller and the port reports the session's seat.
TEST(SessionPlayerPorts, RealOnlineSessionsSendThroughTheirController) {
  rt::VirtualScheduler virt;
  // Declared before the session that is built on it, so it is destroyed after that session.
  RecordingController quelt;
  session::OnlineQueltSession queltSession(virt, quelt, std::nullopt, "m1", 2);
  QueltSessionPlayerPort queltPort(queltSession);
  EXPECT_EQ(queltPort.mySeat(), 2);
  queltPort.send(DeferTrumpAction(11));
  EXPECT_EQ(quelt.calls, (std::vector<std::string>{"deferTrump 11"}));

  RecordingController boli;
  session::OnlineBoliSession boliSession(virt, boli, std::string("ABCD"), "m2", 5);
  BoliSessionPlayerPort boliPort(boliSession);
  EXPECT_EQ(boliPort.mySeat(), 5);
  boliPort.send(PlaceBidAction(7));
  boliPort.ready(4);
  EXPECT_EQ(boli.calls, (std::vector<std::string>{"placeBid 7", "ready 4"}));
  queltSession.dispose();
  boliSession.dispose();
}

}  // namespace
}  // namespace zepo::player

namespace zepo::player {
namespace {

// A controller that keeps the handler record it was given and whose seat
// list the test changes.
class WiredController : public RecordingController {
 public:
  std::vector<session::LobbySeat> seats() const override { return lobby; }
  // Keeps the latest record and replaces the one before. The detach empties whatever record is
  // held at that time, not just the one it was returned for.
  session::Detach setStreamHandlers(session::StreamHandlers handlers) override {
    record = std::move(handlers);
    return [this] { record = {}; };
  }
  std::vector<session::LobbySeat> lobby;
  session::StreamHandlers record;
};

TEST(SessionPlayerPorts, ASecondPortOnAnOnlineSessionTakesOverItsStream) {
  rt::VirtualScheduler virt;
  WiredController controller;
  session::OnlineQueltSession session(virt, controller, std::nullopt, "m1", 1);
  std::vector<std::string> got;
  // Ports are made afresh for every build of the screen.
  auto firstDetach = QueltSessionPlayerPort(session).attach(
      [&](const StreamMessage&) { got.push_back("first"); });
  // Both ports are temporaries that are gone once attach returns, so the handlers have to keep
  // working without them.
  auto secondDetach = QueltSessionPlayerPort(session).attach(
      [&](const StreamMessage&) { got.push_back("second"); });
  firstDetach();  // late: leaves the second handler in place
  ASSERT_TRUE(controller.record.onMessage);
  // Plays the part of the server by calling the stored handler directly; only the second listener
  // may hear it.
  controller.record.onMessage(StreamSnapshot{payloadOf(queltView(1), 3)});
  EXPECT_EQ(got, (std::vector<std::string>{"second"}));
  secondDetach();
  // The detach may either empty the controller's record or leave a handler that no longer
  // forwards. The check accepts both and avoids calling an empty handler; in each case the list
  // must not grow.
  if (controller.record.onMessage) controller.record.onMessage(StreamSnapshot{payloadOf(queltView(1), 4)});
  EXPECT_EQ(got, (std::vector<std::string>{"second"}));
  session.dispose();
}

TEST(SessionPlayerPorts, AnOnlinePortKeepsItsSeatWhenTheLobbyChanges) {
  rt::VirtualScheduler virt;
  WiredController controller;
  controller.lobby = {session::LobbySeat{3, "u3", "ann", "Ann"}};
  session::OnlineBoliSession session(virt, controller, std::string("ABCD"), "m2", 3);
  BoliSessionPlayerPort port(session);
  EXPECT_EQ(port.mySeat(), 3);
  // The user "u3" moves from seat 3 to seat 0 and "u9" takes seat 3, so a port that looked its
  // seat up in the lobby would now report 0.
  controller.lobby = {session::LobbySeat{0, "u3", "ann", "Ann"}, session::LobbySeat{3, "u9", "bo", "Bo"}};
  // Assigning the list tells nobody, so the listeners are notified by hand to give the session its
  // chance to react.
  controller.notifyListeners();
  EXPECT_EQ(port.mySeat(), 3);
  // A port made after the change must also say 3, which shows the seat is held by the session and
  // not just remembered by the older port.
  EXPECT_EQ(BoliSessionPlayerPort(session).mySeat(), 3);
  session.dispose();
}

}  // namespace
}  // namespace zepo::player
