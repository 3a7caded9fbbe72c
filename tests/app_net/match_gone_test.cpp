// A table the game server no longer has: a restart forgets it and refuses
// the rejoin, or the server says so itself. Also what becomes of a move made
// while no connection is open, and of malformed server messages.
#include <gtest/gtest.h>

#include "app/net/match_session_controller.hpp"
#include "app/net/scripted_transport.hpp"
#include "app/rt/error_sink.hpp"
#include "app/rt/log.hpp"
#include "app/rt/virtual_scheduler.hpp"

using namespace zepo;
using namespace zepo::net;
using namespace std::chrono_literals;
using session::StreamMessage;
using session::StreamSnapshot;
using Status = SocketConnectionStatus;
using Kind = ScriptedTransport::WakeReply::Kind;

namespace {

Json state(std::int64_t version) { return Json{{"view", {{"v", version}}}, {"stateVersion", version}}; }

// A player seated at a running match "m7" (code "QW12") that a table watches.
struct SeatedPlayer {
  SeatedPlayer() : transport(s), tokens(true, std::string("token")) {
    GameServerConfig config;
    config.url = "ws://game.test/ws";
    config.httpBase = [] { return std::string("http://game.test"); };
    config.urlWithClient = [] { return std::string("ws://game.test/ws?client=desktop"); };
    c = std::make_unique<MatchSessionController>(s, transport, tokens, config);
    c->start();
    s.runUntilIdle();
    say({{"type", "authed"}});
    auto joined = c->join("qw12", "female_2", std::string("Ada"));
    s.runUntilIdle();
    say({{"type", "joined"}, {"matchId", "m7"}, {"inviteCode", "QW12"}, {"seat", 2}, {"status", "in_progress"}});
    EXPECT_TRUE(joined.succeeded());
    say({{"type", "snapshot"}, {"seq", 4}, {"payload", state(9)}});
    detach = c->setStreamHandlers({nullptr, [this](const StreamMessage& m) { shown.push_back(m); }, nullptr, nullptr});
  }

  void say(const Json& message) {
    transport.channel()->serverSend(message);
    s.runUntilIdle();
  }
  std::size_t sentOfType(const char* type) const { return transport.channel()->sentOfType(type).size(); }

  rt::VirtualScheduler s;
  ScriptedTransport transport;
  FixedAccessTokenSource tokens;
  std::unique_ptr<MatchSessionController> c;
  std::vector<StreamMessage> shown;
  session::Detach detach;
};

class GoneTest : public ::testing::Test, protected SeatedPlayer {};

TEST_F(GoneTest, AServerRestartMidMatchIsNoticedWithinThirtySeconds) {
  rt::LogCapture log;
  const rt::Micros lost = s.monotonic();
  // The server goes away and is back (without the table) a few seconds later.
  transport.defaultWake = {Kind::status, 503};
  transport.channel()->serverClose();
  s.advance(3s);
  transport.defaultWake = {Kind::status, 200};
  while (transport.channels().size() < 2 || !transport.channel()->sentOfType("auth").size()) {
    ASSERT_LT(s.monotonic() - lost, rt::Micros(30s)) << "no reconnect";
    s.advance(100ms);
  }
  say({{"type", "authed"}});
  ASSERT_EQ(sentOfType("join"), 1u);
  EXPECT_TRUE(c->rejoinAwaiting());
  say({{"type", "error"}, {"message", "No table has that invite code"}});

  EXPECT_LT(s.monotonic() - lost, rt::Micros(30s));
  EXPECT_EQ(c->matchGone(), std::optional<std::string>("No table has that invite code"));
  EXPECT_EQ(c->message(), std::optional<std::string>("No table has that invite code"));
  EXPECT_EQ(c->phase(), MatchPhase::failed);
  EXPECT_FALSE(c->matchId());
  EXPECT_FALSE(c->inviteCode());
  EXPECT_TRUE(log.contains("no longer has this match"));

  // Nothing rejoins after that, and leaving sends no "quit" for a table
  // that is not there.
  transport.channel()->serverClose();
  s.advance(2s);
  say({{"type", "authed"}});
  EXPECT_EQ(sentOfType("join"), 0u);
  c->dispose();
  EXPECT_EQ(sentOfType("quit"), 0u);
}

TEST(MatchGone, OnlyTheRejoinsAnswerOrTheServersOwnWordEndTheTable) {
  struct Case {
    const char* name;
    bool rejoinFirst;  // a reconnect and rejoin before the server's message
    Json reply;        // answers the rejoin when rejoinFirst
    Json later;        // an unasked-for message after that
    bool gone;
  };
  const Case cases[] = {
      {"the rejoin refused", true, {{"type", "error"}, {"message", "The match has already started"}}, nullptr, true},
      {"the rejoin refused without text", true, {{"type", "error"}}, nullptr, true},
      {"the rejoin taken, then an unrelated error", true, {{"type", "joined"}, {"status", "in_progress"}},
       {{"type", "error"}, {"message", "Not your turn"}}, false},
      {"the server says the match ended", false, nullptr, {{"type", "error"}, {"message", "That match has ended"}},
       true},
      {"the server says the player is not seated", false, nullptr,
       {{"type", "error"}, {"message", "You are not seated at this table"}}, true},
      {"an unrelated error", false, nullptr, {{"type", "error"}, {"message", "Slow down"}}, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    SeatedPlayer fresh;
    if (k.rejoinFirst) {
      fresh.transport.channel()->serverClose();
      fresh.s.advance(1s);
      fresh.say({{"type", "authed"}});
      ASSERT_EQ(fresh.sentOfType("join"), 1u);
      fresh.say(k.reply);
    }
    if (!k.later.is_null()) fresh.say(k.later);
    EXPECT_EQ(fresh.c->matchGone().has_value(), k.gone);
    EXPECT_EQ(fresh.c->phase(), k.gone ? MatchPhase::failed : MatchPhase::playing);
  }
}

TEST_F(GoneTest, AMoveWithoutAConnectionIsTakenBackAndToasted) {
  say({{"type", "event"}, {"seq", 5}, {"event", {{"type", "card_played"}}}, {"payload", state(10)}});
  ASSERT_EQ(shown.size(), 2u);
  transport.defaultWake = {Kind::status, 503};
  transport.channel()->serverClose();
  s.runUntilIdle();
  ASSERT_EQ(c->connectionStatus(), Status::reconnecting);

  EXPECT_EQ(c->sendPlayCard(game::Card{game::Suit::h, 14}), "1");
  EXPECT_EQ(shown.size(), 2u) << "nothing reaches the table inside its own call";
  s.runUntilIdle();
  ASSERT_EQ(shown.size(), 3u);
  ASSERT_TRUE(std::holds_alternative<StreamSnapshot>(shown[2]));
  EXPECT_EQ(std::get<StreamSnapshot>(shown[2]).payload.stateVersion, 10) << "the last state the server sent";
  EXPECT_EQ(c->lastRejection(), (session::MatchRejection{"1", "stale",
                                                         std::string(MatchSessionController::kNotConnectedText)}));
  for (const auto& channel : transport.channels()) EXPECT_TRUE(channel->sentOfType("play_card").empty());
}

TEST_F(GoneTest, MalformedServerMessagesAreLoggedOnceEachAndNeverReported) {
  rt::RecordingErrorSink sink;
  rt::ScopedErrorSink scope(sink);
  rt::LogCapture log;
  const Json malformed[] = {
      {{"type", "event"}, {"seq", 5}, {"payload", state(11)}},                         // no event
      {{"type", "snapshot"}, {"seq", 5}},                                              // no payload
      {{"type", "snapshot"}, {"payload", {{"view", {}}, {"stateVersion", "x"}}}},      // a text version
      {{"type", "started"}, {"roster", {{{"seat", "one"}}}}},                          // a text seat
      {{"type", "snapshot"}, {"payload", {{"view", {}}, {"turn", {{"turnId", 1}}}}}},  // half a turn
  };
  for (const Json& m : malformed) say(m);
  EXPECT_TRUE(sink.entries().empty());
  EXPECT_EQ(log.count("GameSocket: dropped a malformed"), std::size(malformed));
  EXPECT_TRUE(log.contains("dropped a malformed \"snapshot\" message"));
  EXPECT_EQ(c->connectionStatus(), Status::connected);
  say({{"type", "snapshot"}, {"seq", 6}, {"payload", state(12)}});
  EXPECT_EQ(c->baseVersion(), 12) << "the connection carries on";
}

}  // namespace
