// A table the game server no longer has: a restart forgets it and refuses
// the rejoin, or the server says so itself. Also what becomes of a move made
// while no connection is open, and of malformed server messages.
#include <gtest/gtest.h>

#include "app/net/match_session_controller.hpp"
#include "app/net/protocol.hpp"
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
  // Virtual time passes while the server answers the heartbeat.
  void advanceAnsweringPings(rt::Micros total) {
    for (rt::Micros passed{0}; passed < total; passed += 50ms) {
      s.advance(50ms);
      if (transport.channel() != pongChannel) {
        pongChannel = transport.channel();
        pongs = 0;
      }
      if (sentOfType("ping") > pongs) {
        pongs = sentOfType("ping");
        say({{"type", "pong"}});
      }
    }
  }
  std::size_t pongs = 0;
  std::shared_ptr<ScriptedChannel> pongChannel;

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
  say({{"type", "error"}, {"message", "No match has that invite code"}});
  ASSERT_EQ(sentOfType("join"), 2u) << "asked once more";
  EXPECT_FALSE(c->matchGone());
  say({{"type", "error"}, {"message", "No match has that invite code"}});

  EXPECT_LT(s.monotonic() - lost, rt::Micros(30s));
  EXPECT_EQ(c->matchGone(), std::optional<std::string>("No match has that invite code"));
  EXPECT_EQ(c->message(), std::optional<std::string>("No match has that invite code"));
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

// Every server error during play, and every answer to the rejoin after a
// reconnect: the match ends only when the rejoin is refused in words that
// say the match can never be taken up again; an error's text is shown and
// never read for other words; "upgrade_required" is the refused version.
TEST(MatchGone, ServerErrorsDuringPlayAndAfterARejoin) {
  enum class Then { kept, retried, ended, versionRefused };
  struct Case {
    const char* name;
    bool rejoinFirst;  // a reconnect and rejoin before the server's messages
    std::vector<Json> said;
    Then then;
  };
  auto error = [](const char* text) { return Json{{"type", "error"}, {"message", text}}; };
  const Json upgrade = {{"type", "error"}, {"code", "upgrade_required"}, {"message", "This version is no longer supported"}};
  const Json joined = {{"type", "joined"}, {"matchId", "m7"}, {"inviteCode", "QW12"}, {"status", "in_progress"}};
  const Case cases[] = {
      // During play: an error nobody asked for is shown, and play goes on.
      {"play: emotes suspended", false, {error("Emotes suspended for 10 seconds")}, Then::kept},
      {"play: timer extended", false, {error("Your turn timer was extended")}, Then::kept},
      {"play: bidding has ended", false, {error("Bidding has ended")}, Then::kept},
      {"play: card no longer in hand", false, {error("That card is no longer in your hand")}, Then::kept},
      {"play: a text that says ended", false, {error("That match has ended")}, Then::kept},
      {"play: not seated", false, {error("You are not seated at this table")}, Then::kept},
      {"play: no text", false, {Json{{"type", "error"}}}, Then::kept},
      {"play: upgrade_required", false, {upgrade}, Then::versionRefused},
      // The rejoin refused in words that may pass: tried again later.
      {"rejoin: server error", true, {error("Server error")}, Then::retried},
      {"rejoin: no text", true, {Json{{"type", "error"}}}, Then::retried},
      {"rejoin: busy", true, {error("Server busy, try again")}, Then::retried},
      {"rejoin: too many connections", true, {error("Too many connections, try again in a minute")}, Then::retried},
      {"rejoin: rate limit", true, {error("Rate limit exceeded")}, Then::retried},
      {"rejoin: no table by that code", true, {error("No table has that invite code")}, Then::retried},
      {"rejoin: already started", true, {error("The match has already started")}, Then::retried},
      {"rejoin: an unrelated error just before joined", true,
       {error("Emotes suspended for 10 seconds"), joined}, Then::kept},
      {"rejoin: joined, then an error that says ended", true, {joined, error("Bidding has ended")}, Then::kept},
      {"rejoin: no answer at all", true, {}, Then::kept},
      // The rejoin refused for good.
      {"rejoin: ended", true, {error("That match has ENDED"), error("That match has ENDED")}, Then::ended},
      {"rejoin: no match", true, {error("No match has that invite code"), error("No match has that invite code")},
       Then::ended},
      {"rejoin: not seated", true,
       {error("You are not seated at this table"), error("You are not seated at this table")}, Then::ended},
      {"rejoin: complete", true, {error("The match is complete"), error("The match is complete")}, Then::ended},
      // Nothing ties an error to the join: one that says ended is asked again.
      {"rejoin: an error that says ended just before joined", true, {error("Bidding has ended"), joined},
       Then::kept},
      // The refused version is never read as an answer about the table.
      {"rejoin: upgrade_required", true, {upgrade}, Then::versionRefused},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    SeatedPlayer fresh;
    if (k.rejoinFirst) {
      fresh.transport.channel()->serverClose();
      fresh.s.advance(1s);
      fresh.say({{"type", "authed"}});
      ASSERT_EQ(fresh.sentOfType("join"), 1u);
      ASSERT_TRUE(fresh.c->rejoinAwaiting());
    }
    for (const Json& m : k.said) fresh.say(m);
    const MatchSessionController& c = *fresh.c;
    if (!k.said.empty() && k.said.front().value("type", "") == "error" && k.then != Then::kept) {
      EXPECT_EQ(c.message(), textOr(k.said.front(), "message", "Server error")) << "the server's text is shown";
    }
    EXPECT_EQ(c.matchGone().has_value(), k.then == Then::ended);
    EXPECT_EQ(c.matchId().has_value(), k.then != Then::ended);
    EXPECT_EQ(c.rejoinRetryScheduled(), k.then == Then::retried);
    switch (k.then) {
      case Then::kept:
      case Then::retried:
        EXPECT_EQ(c.phase(), MatchPhase::playing);
        EXPECT_EQ(c.connectionStatus(), Status::connected);
        break;
      case Then::ended:
        EXPECT_EQ(c.phase(), MatchPhase::failed);
        break;
      case Then::versionRefused:
        EXPECT_EQ(c.phase(), MatchPhase::failed);
        EXPECT_EQ(c.connectionStatus(), Status::failed);
        EXPECT_FALSE(fresh.c->socket().running()) << "nothing reconnects a refused version";
        EXPECT_EQ(c.message(), std::optional<std::string>("This version is no longer supported"));
        break;
    }
  }
}

// A rejoin refused in words that may pass is sent again after the delays of
// a lost connection; a "joined" ends the retries. Refused as often as a lost
// connection is tried, the banner offers "Retry", which rejoins.
TEST_F(GoneTest, ARejoinRefusedForNowIsTriedAgainWithTheReconnectDelays) {
  transport.channel()->serverClose();
  s.advance(1s);
  say({{"type", "authed"}});
  ASSERT_EQ(sentOfType("join"), 1u);
  std::vector<rt::Micros> waited;
  for (int refusal = 0; refusal < 6; ++refusal) {
    say({{"type", "error"}, {"message", "Server busy, try again"}});
    ASSERT_TRUE(c->rejoinRetryScheduled());
    const rt::Micros refusedAt = s.monotonic();
    const std::size_t before = sentOfType("join");
    while (sentOfType("join") == before) {
      ASSERT_LT(s.monotonic() - refusedAt, rt::Micros(11s));
      advanceAnsweringPings(50ms);
    }
    waited.push_back(s.monotonic() - refusedAt);
    EXPECT_EQ(c->phase(), MatchPhase::playing);
  }
  const std::vector<rt::Micros> delays{500ms, 1000ms, 2000ms, 4000ms, 8000ms, 10000ms};
  for (std::size_t i = 0; i < delays.size(); ++i) {
    EXPECT_GE(waited[i], delays[i]);
    EXPECT_LT(waited[i], delays[i] + rt::Micros(100ms));
  }
  say({{"type", "error"}, {"message", "Server busy, try again"}});
  EXPECT_FALSE(c->rejoinRetryScheduled());
  EXPECT_EQ(c->connectionStatus(), Status::failed) << "the banner offers Retry";
  EXPECT_EQ(c->phase(), MatchPhase::playing);
  EXPECT_FALSE(c->matchGone());
  advanceAnsweringPings(30s);
  ASSERT_EQ(transport.channels().size(), 2u);
  EXPECT_EQ(sentOfType("join"), 7u) << "nothing more without the user";

  c->retry();
  s.runUntilIdle();
  say({{"type", "authed"}});
  ASSERT_EQ(sentOfType("join"), 1u) << "the retry's connection rejoins";
  say({{"type", "joined"}, {"matchId", "m7"}, {"inviteCode", "QW12"}, {"status", "in_progress"}});
  EXPECT_FALSE(c->rejoinAwaiting());
  EXPECT_EQ(c->connectionStatus(), Status::connected);

  // After a "joined", a refusal starts from the first delay again.
  transport.channel()->serverClose();
  s.advance(1s);
  say({{"type", "authed"}});
  say({{"type", "error"}, {"message", "Rate limit exceeded"}});
  const std::size_t before = sentOfType("join");
  s.advance(499ms);
  EXPECT_EQ(sentOfType("join"), before);
  s.advance(2ms);
  EXPECT_EQ(sentOfType("join"), before + 1);
}

// A retry waiting for its delay gives way to a lost connection: the next
// connection's "authed" rejoins once, and the old retry sends nothing.
TEST_F(GoneTest, ALostConnectionReplacesAWaitingRejoinRetry) {
  transport.channel()->serverClose();
  s.advance(1s);
  say({{"type", "authed"}});
  say({{"type", "error"}, {"message", "Server error"}});
  ASSERT_TRUE(c->rejoinRetryScheduled());
  transport.channel()->serverClose();
  s.runUntilIdle();
  EXPECT_FALSE(c->rejoinRetryScheduled());
  s.advance(1s);
  say({{"type", "authed"}});
  EXPECT_EQ(sentOfType("join"), 1u);
  advanceAnsweringPings(20s);
  ASSERT_EQ(transport.channels().size(), 3u);
  EXPECT_EQ(sentOfType("join"), 1u);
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
