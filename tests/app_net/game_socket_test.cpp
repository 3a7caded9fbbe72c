// The game socket's state machine in virtual time: connect, wake-up, the
// reconnect schedule, the heartbeat, frame intake and stale callbacks.
#include <gtest/gtest.h>

#include "app/net/game_socket.hpp"
#include "app/net/scripted_transport.hpp"
#include "app/rt/error_sink.hpp"
#include "app/rt/log.hpp"
#include "app/rt/virtual_scheduler.hpp"
#include "app/shell/env.hpp"

using namespace zepo;
using namespace zepo::net;
using namespace std::chrono_literals;
using Status = SocketConnectionStatus;
using Kind = ScriptedTransport::WakeReply::Kind;

namespace {

// Nothing happens by itself in these tests: work waits in the scheduler until a test runs it or
// advances the clock, and the transport answers from its script. Each status and message the
// socket reports is appended to a list, so tests can check the order and number of reports as well
// as the last one.
class GameSocketTest : public ::testing::Test {
 protected:
  GameSocketTest() : transport(s) {}

  // The lambda for the client address captures the fixture, so a socket made from this config must
  // not outlive it.
  GameServerConfig config(std::string url = "ws://game.test/ws") {
    GameServerConfig c;
    c.url = url;
    c.httpBase = [] { return std::string("http://game.test"); };
    // Counted so that a test can prove the socket did not ask for this address at all.
    c.urlWithClient = [this, url] {
      ++withClientCalls;
      return url + "?client=desktop&clientVersion=1.2.3";
    };
    return c;
  }

  void make(std::string url = "ws://game.test/ws") { makeWith(config(std::move(url))); }
  // Assigning the new socket destroys an earlier one, after the new one has been built. A test can
  // therefore replace a socket that still has a reconnect waiting.
  void makeWith(GameServerConfig c) {
    socket = std::make_unique<GameSocket>(
        s, transport, std::move(c), [this](const Json& m) { messages.push_back(m); },
        [this](Status st) { statuses.push_back(st); });
  }

  std::vector<Json> sentPings(const std::shared_ptr<ScriptedChannel>& ch) const { return ch->sentOfType("ping"); }

  // Declared ahead of the transport, which is constructed with it, and of the socket, which is
  // given both. Members are destroyed in reverse order, so the socket goes while its scheduler and
  // transport still exist.
  rt::VirtualScheduler s;
  ScriptedTransport transport;
  std::unique_ptr<GameSocket> socket;
  std::vector<Json> messages;
  std::vector<Status> statuses;
  int withClientCalls = 0;
};

TEST_F(GameSocketTest, StartWakesTheServerConnectsAndPingsAtOnce) {
  make();
  socket->start();
  // The status is reported inside start(), before the scheduler has run anything, while the
  // channel comes only after the wake-up.
  EXPECT_EQ(statuses, (std::vector<Status>{Status::connecting}));
  EXPECT_FALSE(socket->hasChannel());
  s.runUntilIdle();

  // The wake-up is a plain HTTP request to the base address with a slash added. Its client is
  // closed once the answer is in, and then the one channel is opened.
  EXPECT_EQ(transport.wakeUrls(), (std::vector<std::string>{"http://game.test/"}));
  ASSERT_EQ(transport.httpClients().size(), 1u);
  EXPECT_TRUE(transport.httpClients()[0]->closed());
  ASSERT_EQ(transport.channels().size(), 1u);
  EXPECT_EQ(transport.channel()->url(), "ws://game.test/ws?client=desktop&clientVersion=1.2.3");
  EXPECT_EQ(statuses, (std::vector<Status>{Status::connecting, Status::connected}));
  // The first ping goes out on connecting, not after the first heartbeat interval; the ping counts
  // in the later tests include it.
  EXPECT_EQ(transport.channel()->sentTexts(), (std::vector<std::string>{R"({"type":"ping"})"}));
  EXPECT_TRUE(socket->running());
  EXPECT_EQ(socket->attempt(), 0);
}

TEST_F(GameSocketTest, StartTwiceConnectsOnce) {
  make();
  socket->start();
  // The second call comes while the socket is still connecting, the third when it is connected.
  // Neither may begin another wake-up.
  socket->start();
  s.runUntilIdle();
  socket->start();
  s.runUntilIdle();
  EXPECT_EQ(transport.httpClients().size(), 1u);
  EXPECT_EQ(transport.channels().size(), 1u);
}

TEST_F(GameSocketTest, NoConfiguredAddressFailsAtOnceAndStaysStopped) {
  make("");
  socket->start();
  s.runAll(1min);
  // `failed` is the only report, without a `connecting` before it, and no wake-up is sent. The
  // socket also counts as stopped, unlike one that has used up its attempts.
  EXPECT_EQ(statuses, (std::vector<Status>{Status::failed}));
  EXPECT_FALSE(socket->running());
  EXPECT_TRUE(transport.httpClients().empty());
}

TEST_F(GameSocketTest, AnAddressWithAClientKeyIsUsedUnchanged) {
  make("ws://game.test/ws?client=web");
  socket->start();
  s.runUntilIdle();
  ASSERT_TRUE(transport.channel());
  EXPECT_EQ(transport.channel()->url(), "ws://game.test/ws?client=web");
  // The result alone could also come from a call whose answer was discarded; the count shows that
  // the address with client details was not requested.
  EXPECT_EQ(withClientCalls, 0);
}

TEST_F(GameSocketTest, AnEmptyClientAddressFallsBackToTheConfiguredOne) {
  GameServerConfig c = config();
  // An empty answer must not be used as the address, or the socket would try to open a channel to
  // nowhere.
  c.urlWithClient = [] { return std::string(); };
  makeWith(c);
  socket->start();
  s.runUntilIdle();
  ASSERT_TRUE(transport.channel());
  EXPECT_EQ(transport.channel()->url(), "ws://game.test/ws");
}

TEST_F(GameSocketTest, AFailedWakeUpLeadsToAReconnectHalfASecondLater) {
  struct Case {
    const char* name;
    ScriptedTransport::WakeReply reply;
  };
  // A 204 is treated like a 500 or a broken connection: it is a success in HTTP terms, but not an
  // accepted answer to the wake-up.
  const Case cases[] = {
      {"204", {Kind::status, 204}},
      {"500", {Kind::status, 500}},
      {"transport failure", {Kind::fail, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own transport, so the client counts start from zero, while the scheduler
    // is shared and its clock simply runs on.
    ScriptedTransport t(s);
    std::vector<Status> seen;
    GameSocket socket(s, t, config(), nullptr, [&](Status st) { seen.push_back(st); });
    t.queueWake(c.reply);
    socket.start();
    s.runUntilIdle();
    EXPECT_TRUE(t.channels().empty());
    EXPECT_EQ(seen, (std::vector<Status>{Status::connecting, Status::reconnecting}));
    // One millisecond short of the delay nothing has happened; the next one starts the second
    // wake-up, which finds the script used up and gets the default answer.
    s.advance(499ms);
    EXPECT_EQ(t.httpClients().size(), 1u);
    s.advance(1ms);
    EXPECT_EQ(t.httpClients().size(), 2u);
    EXPECT_EQ(seen, (std::vector<Status>{Status::connecting, Status::reconnecting, Status::connected}));
    // Stopping and then running what is left clears the shared scheduler before this case's
    // transport and list go out of scope.
    socket.stop();
    s.runUntilIdle();
  }
}

TEST_F(GameSocketTest, SevenFailedAttemptsEndInFailedAfterTheFixedDelays) {
  transport.defaultWake = {Kind::status, 503};
  make();
  std::vector<std::int64_t> wakeTimesMs;
  // Notes the virtual time for each HTTP client that has appeared since the last call, so the list
  // ends up with one start time per attempt.
  auto track = [&] {
    while (wakeTimesMs.size() < transport.httpClients().size()) {
      wakeTimesMs.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(s.monotonic()).count());
    }
  };
  socket->start();
  s.runUntilIdle();
  track();
  // Jumps from one waiting timer to the next and ends when none is left. That the loop ends at all
  // shows that the socket gives up and schedules nothing more.
  while (auto next = s.nextDelay()) {
    s.advance(*next);
    track();
  }
  // The delays between attempts are 500, 1000, 2000, 4000, 8000 and 10000 ms. They double up to
  // the fifth, and the sixth is 10 s instead of 16 s. Added up they give these start times, for
  // example 500 + 1000 + 2000 = 3500.
  EXPECT_EQ(wakeTimesMs, (std::vector<std::int64_t>{0, 500, 1500, 3500, 7500, 15500, 25500}));
  // Each status is reported once, however often it is set.
  EXPECT_EQ(statuses, (std::vector<Status>{Status::connecting, Status::reconnecting, Status::failed}));
  // After the last attempt the socket is failed but still running, in contrast to a missing
  // address or a required upgrade, which also stop it.
  EXPECT_TRUE(socket->running());
  s.advance(10min);
  EXPECT_EQ(transport.httpClients().size(), 7u);

  // A retry starts over: `connecting`, then the first delay again.
  socket->retry();
  EXPECT_EQ(statuses.back(), Status::connecting);
  s.runUntilIdle();
  EXPECT_EQ(transport.httpClients().size(), 8u);
  EXPECT_EQ(statuses.back(), Status::reconnecting);
  s.advance(499ms);
  EXPECT_EQ(transport.httpClients().size(), 8u);
  s.advance(1ms);
  EXPECT_EQ(transport.httpClients().size(), 9u);
}

TEST_F(GameSocketTest, AHangingWakeUpIsAbandonedAfter45Seconds) {
  transport.queueWake({Kind::hang, 0});
  make();
  socket->start();
  // One millisecond before the limit the request is still open and no failure has been reported.
  // At 45 s the client is closed, and the usual first delay of 500 ms counts from there.
  s.advance(44999ms);
  EXPECT_EQ(statuses, (std::vector<Status>{Status::connecting}));
  EXPECT_FALSE(transport.httpClients()[0]->closed());
  s.advance(1ms);
  EXPECT_TRUE(transport.httpClients()[0]->closed());
  EXPECT_EQ(statuses, (std::vector<Status>{Status::connecting, Status::reconnecting}));
  s.advance(500ms);
  EXPECT_EQ(statuses.back(), Status::connected);
}

TEST_F(GameSocketTest, ChannelsThatFailToOpenAreRetried) {
  struct Case {
    const char* name;
    ScriptedTransport::OpenMode mode;
  };
  // The two failures arrive by different ways: one through the ready signal after the channel
  // exists, the other as an exception from opening it. Both must count as one failed attempt.
  const Case cases[] = {
      {"ready fails", ScriptedTransport::OpenMode::fail},
      {"address refused", ScriptedTransport::OpenMode::throwOnOpen},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedTransport t(s);
    std::vector<Status> seen;
    GameSocket socket(s, t, config(), nullptr, [&](Status st) { seen.push_back(st); });
    t.queueOpen(c.mode);
    socket.start();
    s.runUntilIdle();
    EXPECT_EQ(seen, (std::vector<Status>{Status::connecting, Status::reconnecting}));
    EXPECT_EQ(socket.attempt(), 1);
    s.advance(500ms);
    EXPECT_EQ(seen.back(), Status::connected);
    // A successful connection sets the count back to zero, so a later loss begins again with the
    // shortest delay.
    EXPECT_EQ(socket.attempt(), 0);
  }
}

TEST_F(GameSocketTest, AnAddressThatCannotBeBuiltIsRetried) {
  GameServerConfig c = config();
  // The exception comes before any HTTP client is made, so the list of clients stays empty. It
  // must not escape into the scheduler but lead to the same reconnect as a failed request.
  c.httpBase = []() -> std::string { throw game::StateError("GAME_WS_URL must start with ws:// or wss://"); };
  makeWith(c);
  socket->start();
  s.runUntilIdle();
  EXPECT_EQ(statuses, (std::vector<Status>{Status::connecting, Status::reconnecting}));
  EXPECT_TRUE(transport.httpClients().empty());

  GameServerConfig d = config();
  // The second address is built by a different function and throws an unrelated exception type, so
  // the handling cannot depend on StateError.
  d.urlWithClient = []() -> std::string { throw std::invalid_argument("bad"); };
  // Cleared before the first socket is destroyed by makeWith. A status reported from its
  // destructor, or from the reconnect it still had waiting, would show up in the list checked
  // below.
  statuses.clear();
  makeWith(d);
  socket->start();
  s.runUntilIdle();
  EXPECT_EQ(statuses, (std::vector<Status>{Status::connecting, Status::reconnecting}));
}

TEST_F(GameSocketTest, ASilentServerIsDroppedAfter15SecondsWithoutPong) {
  make();
  socket->start();
  s.runUntilIdle();
  auto first = transport.channel();
  s.advance(15s);
  EXPECT_EQ(sentPings(first).size(), 4u);  // at 0, 5, 10 and 15 s: 15 s is not more than 15 s
  EXPECT_EQ(statuses.back(), Status::connected);
  // The next check falls at 20 s, and 20 is more than 15, so the channel is closed in place of a
  // fifth ping. The count below stays at 4 for that reason.
  s.advance(5s);
  EXPECT_TRUE(first->closedByClient());
  // The socket has also stopped listening, so a late frame or close from the dropped channel
  // cannot disturb the next connection.
  EXPECT_FALSE(first->listening());
  EXPECT_EQ(sentPings(first).size(), 4u);
  EXPECT_EQ(statuses.back(), Status::reconnecting);
  EXPECT_EQ(transport.channels().size(), 1u);
  s.advance(499ms);
  EXPECT_EQ(transport.channels().size(), 1u);
  s.advance(1ms);
  EXPECT_EQ(transport.channels().size(), 2u);
  EXPECT_EQ(statuses.back(), Status::connected);
}

TEST_F(GameSocketTest, PongsKeepTheConnectionAndNeverReachTheOwner) {
  make();
  socket->start();
  s.runUntilIdle();
  auto ch = transport.channel();
  // Twelve rounds of 5 s make a full minute, four times the allowed silence, and each pong starts
  // the 15 s anew. With the ping sent on connecting that makes 1 + 12 = 13 pings.
  for (int i = 0; i < 12; ++i) {
    s.advance(5s);
    ch->serverSend({{"type", "pong"}});
    s.runUntilIdle();
  }
  EXPECT_EQ(transport.channels().size(), 1u);
  EXPECT_EQ(statuses.back(), Status::connected);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(sentPings(ch).size(), 13u);
}

TEST_F(GameSocketTest, FramesReachTheOwnerExceptPongsAndUndecodableOnes) {
  rt::LogCapture log;
  make();
  socket->start();
  s.runUntilIdle();
  auto ch = transport.channel();
  // Only "pong" is held back by type: a "ping" from the server and an object without a type are
  // passed on. A binary frame is dropped even though its bytes are a valid object, and so are a
  // list and a bare text.
  ch->serverSend({{"type", "ping"}});
  ch->serverSendBinary(R"({"type":"binary"})");
  ch->serverSendText("not json");
  ch->serverSendText(R"([{"type":"array"}])");
  ch->serverSendText(R"("text")");
  ch->serverSendText("");
  ch->serverSend({{"type", "pong"}});
  ch->serverSend({{"no", "type"}});
  ch->serverSend({{"type", "lobby_update"}, {"matchId", "m1"}});
  s.runUntilIdle();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].dump(), R"({"type":"ping"})");
  EXPECT_EQ(messages[1].dump(), R"({"no":"type"})");
  EXPECT_EQ(messages[2].dump(), R"({"type":"lobby_update","matchId":"m1"})");
  // Valid JSON that is not an object is dropped without this line in the log, which is why the
  // list and the bare text do not add to the count.
  EXPECT_EQ(log.count("GameSocket: dropped a frame that is not JSON"), 2u);  // "not json" and ""
}

TEST_F(GameSocketTest, AThrowingHandlerOnlyEndsThatFrame) {
  rt::RecordingErrorSink sink;
  rt::ScopedErrorSink scope(sink);
  int calls = 0;
  socket = std::make_unique<GameSocket>(
      s, transport, config(),
      [&](const Json&) {
        // Two frames arrive and the handler throws on both. The second call shows that the first
        // exception neither closed the channel nor ended the listening.
        ++calls;
        throw std::runtime_error("boom");
      },
      nullptr);
  socket->start();
  s.runUntilIdle();
  transport.channel()->serverSend({{"type", "a"}});
  transport.channel()->serverSend({{"type", "b"}});
  s.runUntilIdle();
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(socket->status(), Status::connected);
  ASSERT_EQ(sink.entries().size(), 2u);
  for (const auto& entry : sink.entries()) {
    EXPECT_EQ(entry.context, "GameSocket message handler");
    EXPECT_EQ(entry.message, "boom");
  }
}

TEST_F(GameSocketTest, UpgradeRequiredFailsForGoodEvenWhenTheHandlerThrows) {
  rt::RecordingErrorSink sink;
  rt::ScopedErrorSink scope(sink);
  socket = std::make_unique<GameSocket>(
      s, transport, config(), [](const Json&) { throw std::runtime_error("boom"); }, nullptr);
  socket->start();
  s.runUntilIdle();
  // The handler's exception is reported to the sink, and the socket must still act on the code
  // afterwards. If the exception cut the handling short, an outdated client would stay connected.
  transport.channel()->serverSend({{"type", "error"}, {"code", "upgrade_required"}});
  s.runUntilIdle();
  EXPECT_EQ(socket->status(), Status::failed);
  EXPECT_FALSE(socket->running());
  EXPECT_EQ(sink.entries().size(), 1u);
}

TEST_F(GameSocketTest, UpgradeRequiredReachesTheOwnerThenFailsForGood) {
  make();
  socket->start();
  s.runUntilIdle();
  auto ch = transport.channel();
  ch->serverSend({{"type", "error"}, {"code", "upgrade_required"}, {"message", "Update the app"}});
  s.runUntilIdle();
  // The owner gets the message before the socket closes, so it can show the reason that came with
  // it.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0]["code"], "upgrade_required");
  EXPECT_EQ(statuses.back(), Status::failed);
  EXPECT_FALSE(socket->running());
  EXPECT_TRUE(ch->closedByClient());
  // Ten minutes pass without another wake-up: this failure leaves no reconnect behind.
  s.advance(10min);
  EXPECT_EQ(transport.httpClients().size(), 1u);
  EXPECT_EQ(statuses.back(), Status::failed);

  // Other errors change nothing.
  ScriptedTransport t(s);
  // Neither callback is given, so the socket must also handle a frame and its status changes with
  // no one to tell.
  GameSocket other(s, t, config(), nullptr, nullptr);
  other.start();
  s.runUntilIdle();
  t.channel()->serverSend({{"type", "error"}, {"code", "bad_request"}});
  s.runUntilIdle();
  EXPECT_EQ(other.status(), Status::connected);
}

TEST_F(GameSocketTest, SendWithoutAChannelIsDropped) {
  rt::LogCapture log;
  transport.queueWakeStatus(500);
  make();
  // The three messages sent before there is a channel are discarded, not queued: after connecting,
  // the channel has seen nothing but the ping.
  socket->send({{"type", "early"}});  // before the first connect
  socket->start();
  socket->send({{"type", "during wake-up"}});
  s.runUntilIdle();
  EXPECT_EQ(statuses.back(), Status::reconnecting);
  socket->send({{"type", "during the delay"}});
  s.advance(500ms);
  ASSERT_EQ(transport.channels().size(), 1u);
  EXPECT_EQ(transport.channel()->sentTexts(), (std::vector<std::string>{R"({"type":"ping"})"}));

  transport.channel()->failWrites = true;
  EXPECT_NO_THROW(socket->send({{"type", "write fails"}}));
  // The bytes FF and FE do not occur in UTF-8, so turning this message into text throws. send()
  // has to catch that as it catches the failed write.
  Json invalid = {{"type", std::string("\xFF\xFE")}};
  transport.channel()->failWrites = false;
  EXPECT_NO_THROW(socket->send(invalid));  // not UTF-8: cannot be encoded
  EXPECT_EQ(transport.channel()->sentTexts().size(), 1u);
  // Only the failed write and the message that could not be encoded are logged this way. The three
  // sent without a channel are not part of the count.
  EXPECT_EQ(log.count("GameSocket: dropped an outgoing"), 2u);
  EXPECT_TRUE(log.contains(R"(dropped an outgoing "write fails" message: channel is not open)"));
}

TEST_F(GameSocketTest, AServerThatClosesIsReconnectedWithTheFirstDelay) {
  make();
  socket->start();
  s.runUntilIdle();
  transport.channel()->serverClose();
  s.runUntilIdle();
  EXPECT_EQ(statuses.back(), Status::reconnecting);
  s.advance(500ms);
  EXPECT_EQ(statuses.back(), Status::connected);
  EXPECT_EQ(transport.channels().size(), 2u);
  // The second loss waits 500 ms again and not 1000, because the connection in between has reset
  // the count.
  transport.channel()->serverClose();
  s.runUntilIdle();
  s.advance(499ms);
  EXPECT_EQ(transport.channels().size(), 2u);
  s.advance(1ms);
  EXPECT_EQ(transport.channels().size(), 3u);
}

TEST_F(GameSocketTest, AfterStopOldChannelsChangeNothing) {
  transport.queueOpen(ScriptedTransport::OpenMode::hang);
  make();
  socket->start();
  s.runUntilIdle();
  auto opening = transport.channel();
  socket->stop();
  s.runUntilIdle();
  EXPECT_EQ(statuses.back(), Status::disconnected);
  // The ready signal arrives for a channel the socket has already given up. Taking it as a success
  // would report connected and send a ping after stop().
  opening->completeReady();  // a late ready signal
  s.runUntilIdle();
  EXPECT_EQ(statuses.back(), Status::disconnected);
  EXPECT_TRUE(opening->sentTexts().empty());

  socket->start();
  s.runUntilIdle();
  auto open = transport.channel();
  EXPECT_EQ(statuses.back(), Status::connected);
  socket->stop();
  // The close and the message come after stop() but before the scheduler runs. Neither may start a
  // reconnect or reach the owner, and the channel count stays at the two opened by the two starts.
  open->serverClose();
  open->serverSend({{"type", "late"}});
  s.advance(1min);
  EXPECT_EQ(statuses.back(), Status::disconnected);
  EXPECT_EQ(transport.channels().size(), 2u);
  EXPECT_TRUE(messages.empty());
  EXPECT_TRUE(open->closedByClient());
}

TEST_F(GameSocketTest, StopDuringTheWakeUpAbortsIt) {
  transport.queueWake({Kind::hang, 0});
  make();
  socket->start();
  s.runUntilIdle();
  ASSERT_EQ(transport.httpClients().size(), 1u);
  EXPECT_TRUE(transport.httpClients()[0]->pending());
  socket->stop();
  // Checked before the scheduler runs again: stop() closes the request itself and does not leave
  // it to the 45 s limit. The aborted wake-up also must not be taken for a failure, so
  // `reconnecting` is absent from the list.
  EXPECT_TRUE(transport.httpClients()[0]->closed());
  s.advance(1min);
  EXPECT_TRUE(transport.channels().empty());
  EXPECT_EQ(statuses, (std::vector<Status>{Status::connecting, Status::disconnected}));
}

TEST_F(GameSocketTest, StopDuringAReconnectDelayCancelsIt) {
  transport.queueWakeStatus(500);
  make();
  socket->start();
  s.runUntilIdle();
  socket->stop();
  // The delay was 500 ms, so a minute is far more than enough for a timer that had survived stop()
  // to start a second wake-up.
  s.advance(1min);
  EXPECT_EQ(transport.httpClients().size(), 1u);
  // A stopped socket can be started again, and retry starts it too.
  socket->retry();
  s.runUntilIdle();
  EXPECT_EQ(statuses.back(), Status::connected);
}

TEST_F(GameSocketTest, RetryWhileRunningReconnectsAtOnce) {
  transport.defaultWake = {Kind::status, 500};
  make();
  socket->start();
  s.advance(1600ms);  // two failures: the next delay is 2000 ms
  // The wake-ups at 0, 500 and 1500 ms have all failed by now, so attempt() is 3 and the waiting
  // timer is due at 3500 ms.
  EXPECT_EQ(transport.httpClients().size(), 3u);
  EXPECT_EQ(socket->attempt(), 3);
  transport.defaultWake = {Kind::status, 200};
  socket->retry();
  // The count is reset inside retry(), before the new wake-up has had any answer.
  EXPECT_EQ(socket->attempt(), 0);
  s.runUntilIdle();
  EXPECT_EQ(transport.httpClients().size(), 4u);
  EXPECT_EQ(statuses.back(), Status::connected);
  // Ten seconds reach past the old timer's time but stay below the 15 s of silence after which the
  // heartbeat would drop this channel and open another.
  s.advance(10s);  // the cancelled timer does not fire
  EXPECT_EQ(transport.channels().size(), 1u);
}

TEST_F(GameSocketTest, DestroyingTheSocketMidWayLeavesNothingBehind) {
  transport.queueWake({Kind::hang, 0});
  make();
  socket->start();
  s.runUntilIdle();
  // Destroying the socket has to close the open request at once. The minute that follows would run
  // any timer or callback that still pointed to the destroyed object.
  socket.reset();
  EXPECT_TRUE(transport.httpClients()[0]->closed());
  s.advance(1min);

  make();
  socket->start();
  s.runUntilIdle();
  auto ch = transport.channel();
  socket.reset();
  // The test still holds the channel, so the server can speak after the socket is gone. These
  // events must find no listener.
  ch->serverSend({{"type", "late"}});
  ch->serverClose();
  s.advance(1min);
  EXPECT_TRUE(ch->closedByClient());
  EXPECT_TRUE(messages.empty());
}

}  // namespace

namespace {

TEST(GameServerConfigTest, FromEnvReadsTheDeploymentSettings) {
  shell::Env::overrideDefinesForTesting(std::map<std::string, std::string>{{"GAME_WS_URL", "wss://play.example.test/ws/"}});
  GameServerConfig config = GameServerConfig::fromEnv();
  EXPECT_EQ(config.url, "wss://play.example.test/ws/");
  // The HTTP address is derived from the socket address: wss becomes https and the slash at the
  // end is dropped, while config.url keeps its slash.
  EXPECT_EQ(config.httpBase(), "https://play.example.test/ws");
  const std::string withClient = config.urlWithClient();
  // rfind with position 0 can match only at the very start, so this is a test for a prefix. For
  // the version just the key is checked, so a new release does not break the test.
  EXPECT_EQ(withClient.rfind("wss://play.example.test/ws/?", 0), 0u) << withClient;
  EXPECT_NE(withClient.find("client=desktop"), std::string::npos) << withClient;
  EXPECT_NE(withClient.find("clientVersion="), std::string::npos) << withClient;

  shell::Env::overrideDefinesForTesting(std::map<std::string, std::string>{});
  EXPECT_TRUE(GameServerConfig::fromEnv().url.empty());
  // Takes the override away again. It is shared by the whole program, so leaving it set would
  // change what later tests read.
  shell::Env::overrideDefinesForTesting(std::nullopt);
}

TEST(GameServerConfigTest, APlainSocketToAnotherComputerIsNotUsed) {
  struct Case {
    const char* url;
    bool used;
  };
  const Case cases[] = {
      {"ws://play.example.test/ws", false},
      {"ws://play.example.test/ws?client=web", false},  // taken as it is by the socket: checked all the same
      {"ws://10.1.2.3:8080/ws", false},
      {"ws://127.0.0.1:8080/ws", true},
      {"ws://localhost:8080/ws", true},
      {"wss://play.example.test/ws", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    shell::Env::overrideDefinesForTesting(std::map<std::string, std::string>{{"GAME_WS_URL", c.url}});
    GameServerConfig config = GameServerConfig::fromEnv();
    // A refused address comes back as an empty string, the same as no address at all, so the
    // socket needs no rule of its own for it.
    EXPECT_EQ(config.url, c.used ? std::string(c.url) : std::string());
    if (c.used) continue;
    // Not configured as far as the socket goes: failed at start, nothing sent.
    rt::VirtualScheduler s;
    ScriptedTransport transport(s);
    std::vector<SocketConnectionStatus> statuses;
    GameSocket socket(s, transport, config, [](const Json&) {}, [&](SocketConnectionStatus st) {
      statuses.push_back(st);
    });
    socket.start();
    s.runAll(std::chrono::minutes(2));
    EXPECT_EQ(statuses, std::vector<SocketConnectionStatus>{SocketConnectionStatus::failed});
    // No wake-up was sent either, so the HTTP request that precedes a channel does not go out for
    // a refused address.
    EXPECT_TRUE(transport.wakeUrls().empty());
    EXPECT_FALSE(transport.channel());
  }
  shell::Env::overrideDefinesForTesting(std::nullopt);
}

}  // namespace
