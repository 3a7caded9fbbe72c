// The match session controller against a scripted server in virtual time:
// authentication, lobby requests, actions, the match stream with its
// sequence numbers, rejections, kicks, rejoins, quitting and disposal.
#include <gtest/gtest.h>

#include "app/net/match_session_controller.hpp"
#include "app/net/scripted_transport.hpp"
#include "app/rt/log.hpp"
#include "app/rt/virtual_scheduler.hpp"

using namespace zepo;
using namespace zepo::net;
using namespace std::chrono_literals;
using session::StreamEvent;
using session::StreamMessage;
using session::StreamSnapshot;
using Status = SocketConnectionStatus;
using Kind = ScriptedTransport::WakeReply::Kind;

namespace {

// The auth tests splice this text into the expected JSON and the log test searches the captured
// lines for it. It therefore has to stay free of characters that JSON would escape, and unusual
// enough not to turn up in a log line by chance.
constexpr const char* kToken = "secret-access-token-123";

// A minimal match state. The version is written twice, inside the view and as "stateVersion", and
// the latter is what versionOf() reads back: payload(7) is {"view":{"v":7},"stateVersion":7}.
Json payload(std::int64_t version) {
  return Json{{"view", {{"v", version}}}, {"stateVersion", version}};
}

// Without a seq the key is left out altogether, not sent as null, which is how the tests reach the
// missing-seq paths. Seq and version are independent counters: snapshot(20, 9) is message 20
// carrying state version 9.
Json snapshot(std::optional<std::int64_t> seq, std::int64_t version) {
  Json m = {{"type", "snapshot"}};
  if (seq) m["seq"] = *seq;
  m["payload"] = payload(version);
  return m;
}

// Two different "type" keys are involved: the outer one is "event", and the parameter goes into
// the inner event object. The payload is a full state with its own version, so a test can tell
// delivered events apart by version alone.
Json event(std::optional<std::int64_t> seq, std::int64_t version, const std::string& type = "card_played") {
  Json m = {{"type", "event"}};
  if (seq) m["seq"] = *seq;
  m["event"] = {{"type", type}};
  m["payload"] = payload(version);
  return m;
}

// Works on either alternative of the variant because both carry a payload with a stateVersion, so
// tests can check the order of a mixed stream without knowing which kind each entry is.
std::int64_t versionOf(const StreamMessage& m) {
  return std::visit([](const auto& v) { return v.payload.stateVersion; }, m);
}

// Fixture that plays the server by hand in virtual time: nothing happens until the scheduler is
// run or advanced. The usual order is make(), connect(), then attach(), and where attach() falls
// matters, because messages that arrive before it take the waiting path instead of going straight
// to the stream handler.
class ControllerTest : public ::testing::Test {
 protected:
  ControllerTest() : transport(s), tokens(true, std::string(kToken)) {}

  GameServerConfig config() {
    GameServerConfig c;
    c.url = "ws://game.test/ws";
    c.httpBase = [] { return std::string("http://game.test"); };
    c.urlWithClient = [] { return std::string("ws://game.test/ws?client=desktop&clientVersion=1.0.0"); };
    return c;
  }

  // Builds the controller without starting it, so a test can queue requests or actions first. The
  // notification count is not reset here; tests that care about it compare against a value taken
  // just before the step in question.
  void make() {
    c = std::make_unique<MatchSessionController>(s, transport, tokens, config());
    listener = c->listen([this] { ++notifications; });
  }

  // Refers to the current connection, so after a reconnect it yields a different channel with its
  // own list of sent messages. A test that must look at the old one has to keep the pointer, as
  // the disposal test does.
  std::shared_ptr<ScriptedChannel> ch() { return transport.channel(); }
  void server(const Json& m) {
    // Running the scheduler until idle lets the controller react before this returns, so the
    // caller can assert right away. It does not move the clock, which the tests with timeouts
    // exact to the millisecond rely on.
    ch()->serverSend(m);
    s.runUntilIdle();
  }
  // Started, connected and authenticated.
  void connect() {
    // An existing controller is kept, so a test may call make() and use it beforehand; after
    // c.reset() a fresh one is built. The ASSERTs below leave only this helper when they fail, and
    // the calling test still runs on.
    if (!c) make();
    c->start();
    s.runUntilIdle();
    ASSERT_TRUE(ch());
    ASSERT_EQ(ch()->sentOfType("auth").size(), 1u);
    server({{"type", "authed"}});
    // Drops the auth message so that later comparisons of sent() begin with an empty list.
    ch()->clearSent();
  }
  // Sent messages other than pings, as texts.
  std::vector<std::string> sent() {
    // Pings are skipped because the heartbeat may send them at any point while time advances. The
    // rest is compared as dumped text, so the expected strings in the tests fix the order of the
    // keys as well as their values.
    std::vector<std::string> out;
    for (const Json& m : ch()->sent()) {
      if (m.value("type", "") != "ping") out.push_back(m.dump());
    }
    return out;
  }
  void attach() {
    // The four handlers are, in order, emote, stream, seat kick and sticker; a null one is
    // allowed. Whatever waited for a table is delivered inside this call, before it returns, so
    // tests check the stream without running the scheduler.
    detach = c->setStreamHandlers({nullptr, [this](const StreamMessage& m) { stream.push_back(m); }, nullptr, nullptr});
  }
  // Joined table "AB12" in the lobby.
  void joinLobby() {
    connect();
    // The code is given in lower case and the avatar and name are given here only; the rejoin
    // tests later expect exactly these values, with "AB12", in the join that the controller sends
    // by itself after a reconnect.
    auto reply = c->join("ab12", "male_1", std::string("Bo"));
    s.runUntilIdle();
    server({{"type", "joined"}, {"matchId", "m1"}, {"inviteCode", "AB12"}, {"seat", 1}, {"status", "lobby"}});
    ASSERT_TRUE(reply.succeeded());
    ch()->clearSent();
  }

  // The order of these members matters. The scheduler comes first because the transport is built
  // from it, and the controller comes after everything it was handed, so it is destroyed before
  // the scheduler, transport and token source.
  rt::VirtualScheduler s;
  ScriptedTransport transport;
  FixedAccessTokenSource tokens;
  std::unique_ptr<MatchSessionController> c;
  rt::ListenerSubscription listener;
  int notifications = 0;
  std::vector<StreamMessage> stream;
  session::Detach detach;
};

// ---- authentication ----

TEST_F(ControllerTest, StartConnectsAuthenticatesAndBecomesIdle) {
  make();
  c->start();
  EXPECT_EQ(c->phase(), MatchPhase::connecting);
  EXPECT_EQ(c->connectionStatus(), Status::connecting);
  s.runUntilIdle();
  // The connection status describes the socket, so it is already "connected" while authentication
  // is still open. The phase reaches idle and isAuthed() turns true only with the server's
  // "authed".
  EXPECT_EQ(c->connectionStatus(), Status::connected);
  ASSERT_TRUE(ch());
  EXPECT_EQ(ch()->sentOfType("auth").at(0).dump(), std::string(R"({"type":"auth","accessToken":")") + kToken + "\"}");
  EXPECT_FALSE(c->isAuthed());
  server({{"type", "authed"}});
  EXPECT_TRUE(c->isAuthed());
  EXPECT_EQ(c->phase(), MatchPhase::idle);
  EXPECT_EQ(c->connectionStatus(), Status::connected);
}

TEST_F(ControllerTest, AuthenticationFailuresShowTheirText) {
  struct Case {
    const char* name;
    bool ready;
    std::optional<std::string> token;
    const char* message;
  };
  // The last row has a usable token, so its text can come only from the account service not being
  // ready. An empty token is treated like a missing one.
  const Case cases[] = {
      {"no session", true, std::nullopt, "Not signed in"},
      {"empty token", true, std::string(), "Not signed in"},
      {"no account service", false, std::string("t"), "Supabase is not configured"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    tokens.set(k.ready, k.token);
    make();
    c->start();
    s.runUntilIdle();
    EXPECT_EQ(c->message(), std::string(k.message));
    EXPECT_EQ(c->connectionStatus(), Status::failed);
    // The channel exists even though no auth was sent: the socket opens first and the token is
    // needed after that. A failure to get one still shows as a failed connection status.
    EXPECT_TRUE(ch()->sentOfType("auth").empty());
    // The old controller has to go before the next row changes the tokens and builds another on
    // the same scheduler and transport.
    c.reset();
  }
}

TEST_F(ControllerTest, NoAuthedWithinTenSecondsTimesOut) {
  make();
  c->start();
  s.runUntilIdle();
  // The limit is 10 s from the connection, and getting connected took no virtual time: 9,999 ms
  // shows nothing, and one more millisecond brings the failure.
  s.advance(9999ms);
  EXPECT_FALSE(c->message().has_value());
  s.advance(1ms);
  EXPECT_EQ(c->message(), std::string("Timed out authenticating"));
  EXPECT_EQ(c->connectionStatus(), Status::failed);
  // A later "authed" still counts.
  server({{"type", "authed"}});
  EXPECT_TRUE(c->isAuthed());
  EXPECT_EQ(c->connectionStatus(), Status::connected);
}

TEST_F(ControllerTest, TheAccessTokenIsNeverLogged) {
  rt::LogCapture log;
  connect();
  auto reply = c->create(session::GameType::quelt, "male_1");
  // 20 s goes past the 15 s reply limit, so the failing request is covered too. The close and the
  // minute after it add the reconnect, which sends the token a second time.
  s.advance(20s);
  ch()->serverClose();
  s.advance(1min);
  for (const std::string& line : log.lines()) EXPECT_EQ(line.find(kToken), std::string::npos) << line;
}

// ---- lobby requests ----

TEST_F(ControllerTest, CreateWaitsForAuthenticationThenForItsReply) {
  make();
  // No start() is needed: the request itself brings up the connection. It counts as busy from the
  // call on, even though only the auth message can go out before the server has answered it.
  auto reply = c->create(session::GameType::boli, "female_2", std::string("Ana"));
  EXPECT_TRUE(c->busy());
  s.runUntilIdle();
  // Connected, auth sent, the request waits for "authed".
  ASSERT_TRUE(ch());
  EXPECT_EQ(sent(), (std::vector<std::string>{std::string(R"({"type":"auth","accessToken":")") + kToken + "\"}"}));
  server({{"type", "authed"}});
  // The request polls the socket every 50 ms until it is connected.
  s.advance(50ms);
  EXPECT_EQ(sent().back(), R"({"type":"create","gameType":"boli","avatarId":"female_2","displayName":"Ana"})");
  EXPECT_FALSE(reply.ready());
  server({{"type", "created"},
          {"matchId", "m9"},
          {"inviteCode", "QW12"},
          {"gameType", "boli"},
          {"seat", 0},
          {"seats", Json::array({{{"seat", 0}, {"displayName", "Ana"}, {"isBot", true}}})},
          {"status", "lobby"}});
  ASSERT_TRUE(reply.succeeded());
  // The request's result is the server's reply message itself, so a caller can read fields from it
  // directly, while the same message has also updated the controller's own state.
  EXPECT_EQ(reply.value()["matchId"], "m9");
  EXPECT_EQ(c->phase(), MatchPhase::lobby);
  EXPECT_EQ(c->matchId(), std::string("m9"));
  EXPECT_EQ(c->inviteCode(), std::string("QW12"));
  EXPECT_EQ(c->gameType(), session::GameType::boli);
  EXPECT_EQ(c->seat(), 0);
  ASSERT_EQ(c->seats().size(), 1u);
  EXPECT_FALSE(c->seats()[0].isBot);  // lobby seats are humans
  EXPECT_TRUE(c->seats()[0].muted);
  EXPECT_FALSE(c->busy());
  EXPECT_FALSE(c->message().has_value());
}

TEST_F(ControllerTest, TwoWaitersShareOneAuthentication) {
  make();
  // Both requests find no connection and wait for it. One "authed" releases both at the same 50 ms
  // poll, and the second is sent although the first has had no reply yet.
  auto first = c->switchSeat(2);
  auto second = c->switchSeat(3);
  s.runUntilIdle();
  EXPECT_EQ(ch()->sentOfType("auth").size(), 1u);
  server({{"type", "authed"}});
  s.advance(50ms);
  EXPECT_EQ(ch()->sentOfType("switch_seat").size(), 2u);
  first.ignore();
}

TEST_F(ControllerTest, JoinTrimsAndUpperCasesTheCodeAndFollowsTheReplyStatus) {
  connect();
  auto reply = c->join("  ab12 ", "male_1");
  // The code is cleaned up and stored in the call itself, before anything is sent. With no display
  // name given, its key is missing from the message instead of being empty.
  EXPECT_EQ(c->inviteCode(), std::string("AB12"));
  s.runUntilIdle();
  EXPECT_EQ(sent(), (std::vector<std::string>{R"({"type":"join","inviteCode":"AB12","avatarId":"male_1"})"}));
  server({{"type", "joined"}, {"matchId", "m1"}, {"status", "in_progress"}});
  EXPECT_TRUE(reply.succeeded());
  EXPECT_EQ(c->phase(), MatchPhase::playing);
}

TEST_F(ControllerTest, SwitchedSeatAlwaysMeansTheLobby) {
  joinLobby();
  auto reply = c->switchSeat(3);
  s.runUntilIdle();
  EXPECT_EQ(sent(), (std::vector<std::string>{R"({"type":"switch_seat","seat":3})"}));
  // Unlike "joined", where "in_progress" leads to the playing phase, the status in this reply is
  // ignored.
  server({{"type", "switched_seat"}, {"seat", 3}, {"status", "in_progress"}});
  EXPECT_TRUE(reply.succeeded());
  EXPECT_EQ(c->seat(), 3);
  EXPECT_EQ(c->phase(), MatchPhase::lobby);
}

TEST_F(ControllerTest, StartMatchAndStartedReadTheRoster) {
  joinLobby();
  auto reply = c->startMatch();
  s.runUntilIdle();
  EXPECT_EQ(sent(), (std::vector<std::string>{R"({"type":"start"})"}));
  // The roster is read from "roster" here but from "seats" in the later messages. Bot flags count
  // in this one, whereas the seat list of a "created" reply turns them off.
  server({{"type", "started"},
          {"matchId", "m2"},
          {"gameType", "boli"},
          {"seat", "2"},  // not an integer: the seat stays
          {"roster", Json::array({{{"seat", 0}, {"isBot", true}}, {{"seat", 1}, {"userId", "u1"}, {"muted", false}}})}});
  ASSERT_TRUE(reply.succeeded());
  EXPECT_EQ(c->phase(), MatchPhase::playing);
  EXPECT_EQ(c->matchId(), std::string("m2"));
  EXPECT_EQ(c->gameType(), session::GameType::boli);
  EXPECT_EQ(c->seat(), 1);
  ASSERT_EQ(c->seats().size(), 2u);
  EXPECT_TRUE(c->seats()[0].isBot);
  EXPECT_FALSE(c->seats()[1].muted);

  // A roster message replaces the whole list: two seats become one, and nothing is merged by seat
  // number.
  server({{"type", "roster"}, {"seats", Json::array({{{"seat", 5}}})}});
  ASSERT_EQ(c->seats().size(), 1u);
  EXPECT_EQ(c->seats()[0].seat, 5);
  server({{"type", "roster"}, {"seats", "none"}});  // not a list: ignored
  EXPECT_EQ(c->seats().size(), 1u);
}

TEST_F(ControllerTest, LobbyUpdatesReplaceOnlyWhatTheyCarry) {
  joinLobby();
  server({{"type", "lobby_update"}, {"seats", Json::array({{{"seat", 0}}, {{"seat", 1}}})}});
  EXPECT_EQ(c->matchId(), std::string("m1"));
  EXPECT_EQ(c->inviteCode(), std::string("AB12"));
  EXPECT_EQ(c->seat(), 1);
  EXPECT_EQ(c->seats().size(), 2u);
  EXPECT_EQ(c->phase(), MatchPhase::lobby);
  // Each key fails in its own way. Game names are case sensitive and "Boli" ends up as quelt, 1.5
  // is no integer so the seat stays 1, and an object in place of a seat list leaves the two known
  // seats alone.
  server({{"type", "lobby_update"}, {"gameType", "Boli"}, {"seat", 1.5}, {"seats", {{"a", 1}}}});
  EXPECT_EQ(c->gameType(), session::GameType::quelt);
  EXPECT_EQ(c->seat(), 1);
  EXPECT_EQ(c->seats().size(), 2u);
}

TEST_F(ControllerTest, NoReplyWithinFifteenSecondsFailsTheRequest) {
  connect();
  auto reply = c->switchSeat(2);
  s.runUntilIdle();
  s.advance(14999ms);
  EXPECT_FALSE(reply.ready());
  EXPECT_TRUE(c->busy());
  s.advance(1ms);
  ASSERT_TRUE(reply.failed());
  EXPECT_EQ(rt::describeError(reply.error()), "Timed out waiting for the game server");
  EXPECT_EQ(c->message(), std::string("Timed out waiting for the game server"));
  EXPECT_FALSE(c->busy());
  // A late reply completes nothing but is still applied.
  server({{"type", "switched_seat"}, {"seat", 2}});
  EXPECT_EQ(c->seat(), 2);
}

TEST_F(ControllerTest, NoConnectionWithinTenSecondsFailsTheRequest) {
  transport.defaultWake = {Kind::hang, 0};
  make();
  auto reply = c->create(session::GameType::quelt, "male_1");
  // The limit is looked at on the 50 ms polls and has to be exceeded. At exactly 10 s the request
  // is still open; the poll at 10,050 ms fails it.
  s.advance(10s);
  EXPECT_FALSE(reply.ready());
  s.advance(50ms);
  ASSERT_TRUE(reply.failed());
  EXPECT_EQ(rt::describeError(reply.error()), "Could not connect to the game server");
  EXPECT_EQ(c->message(), std::string("Could not connect to the game server"));
  EXPECT_FALSE(c->busy());
}

TEST_F(ControllerTest, AServerErrorFailsThePendingRequestOnly) {
  connect();
  auto reply = c->join("zz", "male_1");
  s.runUntilIdle();
  // An error carries nothing that names the request it answers, so it settles whichever one is
  // pending. The failed join leaves the phase at idle, and an error without text gets the default
  // "Server error" further down.
  server({{"type", "error"}, {"message", "No such table"}});
  ASSERT_TRUE(reply.failed());
  EXPECT_EQ(rt::describeError(reply.error()), "No such table");
  EXPECT_EQ(c->message(), std::string("No such table"));
  EXPECT_EQ(c->phase(), MatchPhase::idle);

  auto second = c->switchSeat(1);
  s.runUntilIdle();
  server({{"type", "error"}});
  EXPECT_EQ(rt::describeError(second.error()), "Server error");

  // Without a pending request an error only sets the message.
  server({{"type", "error"}, {"message", "Slow down"}});
  EXPECT_EQ(c->message(), std::string("Slow down"));
  c->clearError();
  EXPECT_FALSE(c->message().has_value());
  EXPECT_EQ(c->connectionStatus(), Status::connected);
}

TEST_F(ControllerTest, UpgradeRequiredStopsEverything) {
  connect();
  server({{"type", "error"}, {"code", "upgrade_required"}, {"message", "Please update"}});
  EXPECT_EQ(c->message(), std::string("Please update"));
  EXPECT_EQ(c->phase(), MatchPhase::failed);
  EXPECT_EQ(c->connectionStatus(), Status::failed);
  EXPECT_FALSE(c->socket().running());
  // A minute is ample time for the usual reconnect delays, so a channel count still at one shows
  // that the socket was really stopped.
  s.advance(1min);
  EXPECT_EQ(transport.channels().size(), 1u);
}

TEST_F(ControllerTest, UpgradeRequiredDuringARequestFailsItAndLeavesARejoinWaiting) {
  joinLobby();
  // The pending request changes the outcome. With one, the error fails the request and the phase
  // stays in the lobby; the same error with no request pending makes the phase fail even though
  // the invite code is known, as the retry test below shows.
  auto reply = c->switchSeat(0);
  s.runUntilIdle();
  server({{"type", "error"}, {"code", "upgrade_required"}, {"message", "Please update"}});
  ASSERT_TRUE(reply.failed());
  EXPECT_EQ(rt::describeError(reply.error()), "Please update");
  EXPECT_EQ(c->connectionStatus(), Status::failed);
  EXPECT_EQ(c->phase(), MatchPhase::lobby);  // an invite code is known
  EXPECT_TRUE(c->rejoinPending());

  // Without an invite code the phase fails.
  c.reset();
  connect();
  auto other = c->switchSeat(0);
  s.runUntilIdle();
  server({{"type", "error"}, {"code", "upgrade_required"}});
  EXPECT_TRUE(other.failed());
  other.ignore();
  EXPECT_EQ(c->phase(), MatchPhase::failed);
}

// ---- actions ----

TEST_F(ControllerTest, ActionsCarryCountingRequestIdsAndTheLastVersion) {
  // Ids count up from "1" for each controller and are returned as text. The base version is 0
  // until a state arrives, then 7 from the snapshot. The ready and mute messages carry neither
  // field and use up no id.
  connect();
  EXPECT_EQ(c->sendPlayCard(game::Card{game::Suit::s, 12}), "1");
  EXPECT_EQ(c->sendCutDeck(20), "2");
  EXPECT_EQ(c->sendDeclareTrump(game::Suit::h), "3");
  server(snapshot(1, 7));
  EXPECT_EQ(c->sendDeferTrump(11), "4");
  EXPECT_EQ(c->sendPlaceBid(30), "5");
  EXPECT_EQ(c->sendPassBid(), "6");
  EXPECT_EQ(c->sendDeclareQuelt(game::Suit::c), "7");
  c->sendReady(42);
  c->sendVoiceMute(false);
  EXPECT_EQ(sent(), (std::vector<std::string>{
                        R"({"type":"play_card","card":{"suit":"S","rank":12},"requestId":"1","baseVersion":0})",
                        R"({"type":"cut_deck","cutIndex":20,"requestId":"2","baseVersion":0})",
                        R"({"type":"declare_trump","suit":"H","requestId":"3","baseVersion":0})",
                        R"({"type":"defer_trump","position":11,"requestId":"4","baseVersion":7})",
                        R"({"type":"place_bid","amount":30,"requestId":"5","baseVersion":7})",
                        R"({"type":"pass_bid","requestId":"6","baseVersion":7})",
                        R"({"type":"declare_quelt","suit":"C","requestId":"7","baseVersion":7})",
                        R"({"type":"ready_for_input","turn":42})",
                        R"({"type":"voice_mute","muted":false})",
                    }));
}

TEST_F(ControllerTest, ActionsWithoutAConnectionAreLostButStillCounted) {
  // Made here so that connect() keeps this controller and its counter; a new one would start again
  // at "1". The id "1" is spent even though the action had no connection to go out on.
  make();
  EXPECT_EQ(c->sendPassBid(), "1");
  connect();
  EXPECT_EQ(c->sendPassBid(), "2");
  EXPECT_EQ(sent(), (std::vector<std::string>{R"({"type":"pass_bid","requestId":"2","baseVersion":0})"}));
}

TEST_F(ControllerTest, OnlyKnownReactionCodesAreSent) {
  connect();
  c->sendEmote("gg");
  c->sendEmote("unknown_emote");
  c->sendSticker("not-a-sticker");
  c->sendSticker("");
  EXPECT_EQ(sent(), (std::vector<std::string>{R"({"type":"emote","code":"gg"})"}));
}

// ---- the match stream ----

TEST_F(ControllerTest, TheStreamWaitsForATableAndIsDeliveredInOrder) {
  connect();
  // With no table attached, the snapshot is held and the events after it are buffered. Attaching
  // hands over the snapshot first and then the events, so the last seq is 3 plus two events, 5.
  server(snapshot(3, 10));
  server(event(4, 11));
  server(event(5, 12));
  EXPECT_EQ(c->phase(), MatchPhase::playing);
  EXPECT_TRUE(c->hasPendingSnapshot());
  EXPECT_EQ(c->bufferedEventCount(), 2u);
  attach();
  ASSERT_EQ(stream.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<StreamSnapshot>(stream[0]));
  EXPECT_EQ(versionOf(stream[0]), 10);
  EXPECT_EQ(versionOf(stream[1]), 11);
  EXPECT_EQ(versionOf(stream[2]), 12);
  EXPECT_EQ(c->lastSeq(), 5);
  EXPECT_EQ(c->baseVersion(), 12);  // the state the table ends on
  EXPECT_FALSE(c->hasPendingSnapshot());
  server(event(6, 13));
  EXPECT_EQ(stream.size(), 4u);
}

TEST_F(ControllerTest, EventsPilingUpWithoutATableFallBackToOneStateRequest) {
  rt::LogCapture log;
  connect();
  server(snapshot(0, 0));
  const auto limit = static_cast<std::int64_t>(MatchSessionController::kMaxBufferedEvents);
  // Sent without running the scheduler in between, so the whole burst is queued before the
  // controller sees any of it. Going over the limit throws away both the held snapshot and the
  // buffer; the events still to come are dropped while the state is awaited, so they cause no
  // second request.
  for (std::int64_t i = 1; i <= limit + 200; ++i) ch()->serverSend(event(i, i));
  s.runUntilIdle();
  EXPECT_EQ(c->bufferedEventCount(), 0u);
  EXPECT_FALSE(c->hasPendingSnapshot());
  EXPECT_TRUE(c->resyncing());
  EXPECT_EQ(ch()->sentOfType("request_state").size(), 1u);
  EXPECT_TRUE(log.contains("events waiting for a table; asking for the full state"));
  // The answer is kept for the table, which then gets the whole state.
  server(snapshot(limit + 300, limit + 300));
  server(event(limit + 301, limit + 301));
  attach();
  ASSERT_EQ(stream.size(), 2u);
  EXPECT_EQ(versionOf(stream[0]), limit + 300);
  EXPECT_EQ(versionOf(stream[1]), limit + 301);
}

TEST_F(ControllerTest, AFrameNestedBeyondTheProtocolIsRefusedAndTheClientGoesOn) {
  rt::LogCapture log;
  connect();
  attach();
  constexpr int kDepth = 150000;
  std::string deep = R"({"type":"event","seq":1,"payload":{"stateVersion":1,"view":)";
  // The brackets balance and the two closing braces end the payload and the message, so the text
  // is valid JSON and its depth alone is the reason for refusing it.
  deep += std::string(kDepth, '[') + std::string(kDepth, ']') + "}}";
  ch()->serverSendText(deep);
  s.runUntilIdle();
  EXPECT_TRUE(log.contains("GameSocket: refused a frame nested deeper than 64 levels"));
  EXPECT_TRUE(stream.empty());
  server(snapshot(1, 5));
  ASSERT_EQ(stream.size(), 1u);
  EXPECT_EQ(versionOf(stream[0]), 5);
}

TEST_F(ControllerTest, EventFieldsAreReadWithTheirDefaults) {
  connect();
  attach();
  server(snapshot(0, 1));
  // A missing "stepEnd" means true and a missing "autoPlayed" means false. Extra keys inside the
  // event object, such as the winner, are passed on unchanged.
  Json e = event(1, 2, "trick_won");
  e["event"]["winner"] = 3;
  server(e);
  Json f = event(2, 3);
  f["stepEnd"] = false;
  f["autoPlayed"] = true;
  server(f);
  Json g = event(3, 4);
  g["autoPlayed"] = "true";  // only a JSON true counts
  server(g);
  ASSERT_EQ(stream.size(), 4u);
  const auto& e1 = std::get<StreamEvent>(stream[1]);
  EXPECT_EQ(e1.event.dump(), R"({"type":"trick_won","winner":3})");
  EXPECT_TRUE(e1.stepEnd);
  EXPECT_FALSE(e1.autoPlayed);
  EXPECT_FALSE(std::get<StreamEvent>(stream[2]).stepEnd);
  EXPECT_TRUE(std::get<StreamEvent>(stream[2]).autoPlayed);
  EXPECT_FALSE(std::get<StreamEvent>(stream[3]).autoPlayed);
}

TEST_F(ControllerTest, AGapAsksForTheStateOnceAndDropsEventsUntilASnapshot) {
  connect();
  attach();
  server(snapshot(4, 1));
  server(event(5, 2));
  int before = notifications;
  // After 5 the next seq must be 6, so 7 opens a gap and asks for the state. From then on even the
  // late 6 is dropped, though it would have fitted, and dropped events notify no listener. The
  // snapshot's 20 becomes the new base, which makes 21 the next one accepted.
  server(event(7, 4));
  server(event(8, 5));
  server(event(6, 3));
  EXPECT_EQ(notifications, before);
  EXPECT_TRUE(c->resyncing());
  EXPECT_EQ(sent(), (std::vector<std::string>{R"({"type":"request_state"})"}));
  EXPECT_EQ(stream.size(), 2u);
  server(snapshot(20, 9));
  EXPECT_FALSE(c->resyncing());
  EXPECT_EQ(c->lastSeq(), 20);
  server(event(21, 10));
  ASSERT_EQ(stream.size(), 4u);
  EXPECT_EQ(versionOf(stream[3]), 10);
}

TEST_F(ControllerTest, EventsWithoutABaseOrASeqResynchronise) {
  struct Case {
    const char* name;
    std::optional<std::int64_t> snapshotSeq;
    std::optional<std::int64_t> eventSeq;
    bool accepted;
  };
  // An event is accepted only if its seq is exactly one above the last. In the first row the
  // snapshot reached an attached table without a seq, which leaves no base to count from, so even
  // event 1 is refused. The one entry in a refused row's stream is the snapshot.
  const Case cases[] = {
      {"snapshot without seq", std::nullopt, 1, false},
      {"event without seq", 3, std::nullopt, false},
      {"repeated seq", 3, 3, false},
      {"next seq", 3, 4, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    c.reset();
    stream.clear();
    connect();
    attach();
    server(snapshot(k.snapshotSeq, 1));
    server(event(k.eventSeq, 2));
    EXPECT_EQ(stream.size(), k.accepted ? 2u : 1u);
    EXPECT_EQ(ch()->sentOfType("request_state").size(), k.accepted ? 0u : 1u);
  }
}

TEST_F(ControllerTest, ASnapshotWithoutSeqThatWaitedForTheTableCountsFromZero) {
  connect();
  server(snapshot(std::nullopt, 1));
  // Attaching late is what differs from the first row of the table above: handing over a waiting
  // snapshot without a seq sets the base to 0, so event 1 is the next in line and no state is
  // requested.
  attach();
  EXPECT_EQ(c->lastSeq(), 0);
  server(event(1, 2));
  EXPECT_EQ(stream.size(), 2u);
  EXPECT_TRUE(ch()->sentOfType("request_state").empty());
}

TEST_F(ControllerTest, ReplayedEventsSkipTheSequenceCheck) {
  connect();
  attach();
  server(snapshot(5, 1));
  // A repeated seq, an old one and a missing one would each force a resync as normal events. As
  // replays all three are delivered and leave the last seq at 5, so the normal event 6 still
  // follows on.
  for (std::optional<std::int64_t> seq : {std::optional<std::int64_t>(5), std::optional<std::int64_t>(2),
                                          std::optional<std::int64_t>()}) {
    Json e = event(seq, 1);
    e["replay"] = true;
    server(e);
  }
  EXPECT_EQ(stream.size(), 4u);
  EXPECT_EQ(c->lastSeq(), 5);
  Json notReplay = event(6, 2);
  notReplay["replay"] = "yes";  // only true means a replay
  server(notReplay);
  EXPECT_EQ(stream.size(), 5u);
  EXPECT_EQ(c->lastSeq(), 6);
}

TEST_F(ControllerTest, RejectionsResetTheTableAndAreRecorded) {
  connect();
  server(snapshot(1, 3));
  // The fields left out become an empty request id, the reason "illegal" and no text. The
  // rejection's state raises the base version to 4 at once, yet the table attached afterwards
  // still gets the held snapshot with version 3.
  server({{"type", "rejected"}, {"payload", payload(4)}});  // before the table: not buffered
  EXPECT_EQ(c->lastRejection(), (session::MatchRejection{"", "illegal", std::nullopt}));
  EXPECT_EQ(c->baseVersion(), 4);
  attach();
  ASSERT_EQ(stream.size(), 1u);  // only the snapshot
  EXPECT_EQ(versionOf(stream[0]), 3);

  // With a table attached, the rejected state is delivered as a snapshot, which puts the table
  // back to what the server holds. The id is recorded as sent, without being matched to an action:
  // none has been sent yet.
  server({{"type", "rejected"}, {"payload", payload(5)}, {"requestId", "2"}, {"reason", "stale"}, {"error", "Too late"}});
  ASSERT_EQ(stream.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<StreamSnapshot>(stream[1]));
  EXPECT_EQ(versionOf(stream[1]), 5);
  EXPECT_EQ(c->lastRejection(), (session::MatchRejection{"2", "stale", std::string("Too late")}));
  EXPECT_EQ(c->sendPassBid(), "1");
  EXPECT_EQ(ch()->sentOfType("pass_bid").at(0)["baseVersion"], 5);
}

TEST_F(ControllerTest, ReactionsAndSeatKicksGoToTheirHandlersOnly) {
  connect();
  int before = notifications;
  // "kicked" concerns a seat at the table, while "kick" further down removes this player. Without
  // handlers these messages are dropped, not buffered, so the handlers installed below see only
  // what comes later.
  server({{"type", "emote"}, {"seat", 2}, {"code", "gg"}});
  server({{"type", "kicked"}, {"seat", 1}});
  EXPECT_EQ(notifications, before);

  std::vector<std::string> calls;
  auto record = [&](const char* what) {
    return [&calls, what](int seat, const std::string& text) {
      calls.push_back(std::string(what) + " " + std::to_string(seat) + " " + text);
    };
  };
  auto off = c->setStreamHandlers({record("emote"), nullptr, record("kicked"), record("sticker")});
  server({{"type", "emote"}, {"seat", 2}, {"code", "gg"}});
  // A missing seat reads as 0 and a missing code or reason as empty text, and the handler is still
  // called.
  server({{"type", "sticker"}});
  server({{"type", "kicked"}, {"seat", 3}, {"reason", "inactivity"}});
  server({{"type", "kicked"}});
  EXPECT_EQ(calls, (std::vector<std::string>{"emote 2 gg", "sticker 0 ", "kicked 3 inactivity", "kicked 0 "}));
  EXPECT_EQ(notifications, before);
}

TEST_F(ControllerTest, ADetachUndoesOnlyItsOwnInstallation) {
  connect();
  auto first = c->setStreamHandlers({nullptr, [](const StreamMessage&) {}, nullptr, nullptr});
  attach();
  first();  // stale: the second record stays
  server(snapshot(1, 1));
  EXPECT_EQ(stream.size(), 1u);
  // This handle belongs to the current installation, so it does remove the handlers, and the next
  // snapshot is held as if no table had ever been attached.
  detach();
  server(snapshot(2, 2));
  EXPECT_EQ(stream.size(), 1u);
  EXPECT_TRUE(c->hasPendingSnapshot());
  c.reset();
  detach();  // after the controller is gone
}

TEST_F(ControllerTest, MalformedMessagesKeepWhatWasAppliedBeforeTheBadKey) {
  joinLobby();
  // The envelope's ids are applied before the bad seat list ends the message.
  server({{"type", "lobby_update"}, {"matchId", "m7"}, {"seats", Json::array({{{"seat", "x"}}})}});
  EXPECT_EQ(c->matchId(), std::string("m7"));
  EXPECT_TRUE(c->seats().empty());

  attach();
  server(snapshot(1, 1));
  // The seq is taken before the payload is looked at, so a snapshot without one still moves the
  // base to 9. That is why the broken events 10 and 11 and the good event 12 all count as in order
  // and no resync starts.
  server({{"type", "snapshot"}, {"seq", 9}});  // no payload
  EXPECT_EQ(c->lastSeq(), 9);
  EXPECT_EQ(stream.size(), 1u);
  Json badTurn = event(10, 2);
  badTurn["payload"]["turn"] = {{"turnId", 1}, {"seat", 0}, {"phase", "thinking"}, {"expiresAt", 0}, {"durationMs", 0}};
  server(badTurn);
  EXPECT_EQ(c->lastSeq(), 10);
  EXPECT_EQ(stream.size(), 1u);
  Json noEvent = event(11, 3);
  noEvent.erase("event");
  server(noEvent);
  // The payload is applied before the missing event object is noticed, so the base version moves
  // to 3 while the table gets nothing.
  EXPECT_EQ(c->baseVersion(), 3);
  EXPECT_EQ(stream.size(), 1u);
  server(event(12, 4));
  EXPECT_EQ(stream.size(), 2u);
  // Unknown types change nothing.
  int before = notifications;
  server({{"type", "mystery"}});
  server({{"type", 5}});
  EXPECT_EQ(notifications, before);
}

// ---- connection loss, rejoin, kick, quit and disposal ----

TEST_F(ControllerTest, AReconnectRejoinsExactlyOnceAfterAuthentication) {
  joinLobby();
  ch()->serverClose();
  s.runUntilIdle();
  EXPECT_EQ(c->connectionStatus(), Status::reconnecting);
  EXPECT_TRUE(c->rejoinPending());
  EXPECT_FALSE(c->isAuthed());
  // The first reconnect comes 500 ms after the loss. The new channel carries only the auth message
  // at first; the join has to wait for "authed", and sending it clears the pending rejoin, so the
  // second "authed" joins nothing.
  s.advance(500ms);
  EXPECT_EQ(transport.channels().size(), 2u);
  EXPECT_EQ(sent(), (std::vector<std::string>{std::string(R"({"type":"auth","accessToken":")") + kToken + "\"}"}));
  server({{"type", "authed"}});
  EXPECT_EQ(ch()->sentOfType("join").size(), 1u);
  EXPECT_EQ(ch()->sentOfType("join")[0].dump(),
            R"({"type":"join","inviteCode":"AB12","avatarId":"male_1","displayName":"Bo"})");
  EXPECT_FALSE(c->rejoinPending());
  server({{"type", "authed"}});
  EXPECT_EQ(ch()->sentOfType("join").size(), 1u);
}

TEST_F(ControllerTest, AFailedSocketWithATableRejoinsAfterAManualRetry) {
  joinLobby();
  server({{"type", "started"}, {"matchId", "m1"}});
  transport.defaultWake = {Kind::status, 503};
  ch()->serverClose();
  // A minute of refused wakes uses up the reconnect attempts. Because a table is known, the phase
  // stays at playing and the rejoin stays pending for the manual retry; without a table the phase
  // itself fails, as a later test shows.
  s.advance(1min);
  EXPECT_EQ(c->connectionStatus(), Status::failed);
  EXPECT_EQ(c->phase(), MatchPhase::playing);
  EXPECT_TRUE(c->rejoinPending());

  transport.defaultWake = {Kind::status, 200};
  c->retry();
  s.runUntilIdle();
  server({{"type", "authed"}});
  EXPECT_EQ(ch()->sentOfType("join").size(), 1u);
  EXPECT_EQ(c->phase(), MatchPhase::playing);
}

TEST_F(ControllerTest, ARetryAfterARefusedVersionRejoinsFromFailedAsPlaying) {
  joinLobby();
  server({{"type", "error"}, {"code", "upgrade_required"}});
  EXPECT_EQ(c->phase(), MatchPhase::failed);
  EXPECT_TRUE(c->rejoinPending());
  c->retry();
  s.runUntilIdle();
  EXPECT_EQ(transport.channels().size(), 2u);
  server({{"type", "authed"}});
  // The phase leaves failed as soon as the rejoin is sent and is assumed to be playing until the
  // server replies. The "joined" below then corrects it to the lobby.
  EXPECT_EQ(c->phase(), MatchPhase::playing);
  ASSERT_EQ(ch()->sentOfType("join").size(), 1u);
  server({{"type", "joined"}, {"status", "lobby"}});
  EXPECT_EQ(c->phase(), MatchPhase::lobby);
}

TEST_F(ControllerTest, AFailedSocketWithoutATableFailsThePhase) {
  transport.defaultWake = {Kind::status, 503};
  make();
  c->start();
  s.advance(1min);
  EXPECT_EQ(c->connectionStatus(), Status::failed);
  EXPECT_EQ(c->phase(), MatchPhase::failed);
  EXPECT_FALSE(c->rejoinPending());
}

TEST_F(ControllerTest, AKickedPlayerIsStoppedAndNeverRejoins) {
  joinLobby();
  server({{"type", "kick"}, {"reason", "inactivity"}});
  EXPECT_TRUE(c->isKicked());
  EXPECT_TRUE(c->kicked());
  EXPECT_EQ(c->kickReason(), std::string("inactivity"));
  // Forgetting the invite code is what rules out a rejoin, even after a manual retry. The status
  // is disconnected instead of failed because the socket was stopped on purpose, not given up on.
  EXPECT_FALSE(c->inviteCode().has_value());
  EXPECT_FALSE(c->rejoinPending());
  EXPECT_EQ(c->connectionStatus(), Status::disconnected);
  EXPECT_FALSE(c->socket().running());
  s.advance(1min);
  EXPECT_EQ(transport.channels().size(), 1u);

  // A manual retry connects again, but nothing is rejoined.
  c->retry();
  s.runUntilIdle();
  server({{"type", "authed"}});
  EXPECT_TRUE(ch()->sentOfType("join").empty());

  // Disposal sends no quit for a kicked player.
  ch()->clearSent();
  c->dispose();
  EXPECT_TRUE(ch()->sentOfType("quit").empty());
}

TEST_F(ControllerTest, QuitAsksTheServerAndResetsTheTable) {
  joinLobby();
  attach();
  server(snapshot(1, 1));
  server({{"type", "rejected"}, {"payload", payload(2)}, {"requestId", "1"}});
  auto done = c->quit();
  s.runUntilIdle();
  EXPECT_EQ(sent(), (std::vector<std::string>{R"({"type":"quit"})"}));
  server({{"type", "quit"}});
  EXPECT_TRUE(done.succeeded());
  EXPECT_EQ(c->phase(), MatchPhase::idle);
  EXPECT_FALSE(c->matchId().has_value());
  EXPECT_FALSE(c->inviteCode().has_value());
  EXPECT_FALSE(c->seat().has_value());
  EXPECT_FALSE(c->gameType().has_value());
  EXPECT_FALSE(c->lastSeq().has_value());
  // Kept: the rejection, the version and the handlers.
  EXPECT_TRUE(c->lastRejection().has_value());
  EXPECT_EQ(c->baseVersion(), 2);
  // The handlers survived the quit, so this is the third entry in the stream, after the first
  // snapshot and the rejected state. It also puts the phase back to playing, which gives the next
  // quit something to leave.
  server(snapshot(1, 3));
  EXPECT_EQ(stream.size(), 3u);

  // Nothing to quit: nothing is sent.
  EXPECT_EQ(c->phase(), MatchPhase::playing);  // the snapshot above
  c->quit();
  s.runUntilIdle();
  // Clears the second "quit" message, so that the empty list at the end speaks for the third call
  // alone.
  ch()->clearSent();
  server({{"type", "quit"}});
  auto nothing = c->quit();
  s.runUntilIdle();
  EXPECT_TRUE(nothing.succeeded());
  EXPECT_TRUE(sent().empty());
}

TEST_F(ControllerTest, QuitWhileTheServerIsUnreachableStillResets) {
  joinLobby();
  transport.defaultWake = {Kind::hang, 0};
  ch()->serverClose();
  s.runUntilIdle();
  auto done = c->quit();
  // The quit waits for a connection like any other request: 10 s plus the 50 ms poll that notices
  // the limit. The failure ends up only in the message; the quit itself succeeds and the table is
  // forgotten.
  s.advance(10050ms);
  ASSERT_TRUE(done.succeeded());
  EXPECT_EQ(c->phase(), MatchPhase::idle);
  EXPECT_FALSE(c->matchId().has_value());
  EXPECT_EQ(c->message(), std::string("Could not connect to the game server"));
}

TEST_F(ControllerTest, DisposeQuitsTheMatchAndFailsThePendingRequest) {
  joinLobby();
  auto reply = c->switchSeat(4);
  s.runUntilIdle();
  ch()->clearSent();
  // Kept because the checks after disposal are about this very connection. The quit is already
  // written when dispose() returns, before the scheduler runs, so it goes out ahead of the close.
  auto channel = ch();
  c->dispose();
  EXPECT_EQ(channel->sentTexts(), (std::vector<std::string>{R"({"type":"quit"})"}));
  s.runUntilIdle();
  EXPECT_TRUE(channel->closedByClient());
  ASSERT_TRUE(reply.failed());
  EXPECT_EQ(rt::describeError(reply.error()), "Session disposed");
  EXPECT_TRUE(c->disposed());
  s.advance(1min);
  EXPECT_EQ(transport.channels().size(), 1u);
}

TEST_F(ControllerTest, DisposeWithoutAMatchSendsNoQuit) {
  // Being authenticated is not enough for a quit: without a table there is nothing to leave.
  connect();
  c->dispose();
  EXPECT_TRUE(ch()->sentOfType("quit").empty());
}

TEST_F(ControllerTest, DestroyingTheControllerMidRequestIsHarmless) {
  make();
  auto reply = c->create(session::GameType::quelt, "male_1");
  s.runUntilIdle();
  c.reset();
  // Lets the timers of the unfinished connection, authentication and request come due after the
  // controller is gone; none of them may touch it. The reply outlives the controller and fails
  // with the same text as after dispose().
  s.advance(1min);
  ASSERT_TRUE(reply.failed());
  EXPECT_EQ(rt::describeError(reply.error()), "Session disposed");
}

}  // namespace
