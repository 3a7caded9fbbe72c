// One whole road through the libsoup transport against a small game server
// on 127.0.0.1 (random port): wake-up GET, WebSocket with the client query,
// authentication, create, start, the stream, an action and its rejection, a
// dropped connection with reconnect and rejoin, and the quit on disposal.
#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <functional>
#include <string>
#include <vector>

#include "app/net/match_session_controller.hpp"
#include "app/net/soup_transport.hpp"
#include "app/rt/glib_scheduler.hpp"
#include "app_net/loopback_soup_server.hpp"

using namespace zepo;
using namespace zepo::net;

namespace {

// Plays a small game server over real HTTP and WebSocket connections and drives the match
// controller through it. The server records each wake-up, socket query and client message, then
// answers by message type with fixed replies. The test alternates between a controller call and
// pumping the main loop until the effect shows, since both ends make progress only there. Replies
// go to the newest connection, which is how the same server carries on after a reconnect.
class LoopbackGameServer {
 public:
  LoopbackGameServer() {
    // In libsoup a handler on "/" also receives the paths below it that have no handler of their
    // own, so handleHttp has to check the path itself.
    soup_server_add_handler(server_.get(), "/", &LoopbackGameServer::handleHttp, this, nullptr);
    soup_server_add_websocket_handler(server_.get(), "/ws", nullptr, nullptr, &LoopbackGameServer::handleSocket, this,
                                      nullptr);
  }

  ~LoopbackGameServer() {
    // Each connection carries the reference taken in handleSocket. The signal handlers go first
    // because their data is this object, and a connection may live on after our reference is
    // released.
    for (SoupWebsocketConnection* c : connections_) {
      g_signal_handlers_disconnect_by_data(c, this);
      g_object_unref(c);
    }
  }

  std::string httpBase() const { return server_.httpBase(); }
  std::string wsUrl() const { return "ws://127.0.0.1:" + std::to_string(server_.port()) + "/ws"; }

  int wakeUps = 0;
  // One entry per socket opened, empty when the URL had no query, so the size also counts
  // connections.
  std::vector<std::string> socketQueries;
  std::vector<Json> received;  // every client message but pings

  std::size_t countOf(const std::string& type) const {
    std::size_t n = 0;
    for (const Json& m : received) n += m.value("type", "") == type ? 1 : 0;
    return n;
  }

  void send(const Json& message) {
    // Without a current connection the message is silently dropped.
    if (current_ != nullptr) soup_websocket_connection_send_text(current_, message.dump().c_str());
  }
  void dropConnection() {
    if (current_ != nullptr) soup_websocket_connection_close(current_, SOUP_WEBSOCKET_CLOSE_GOING_AWAY, nullptr);
    // Clearing this makes onMessage ignore anything still arriving on the old socket. The
    // connection stays in connections_, so its reference is released in the destructor.
    current_ = nullptr;
  }

 private:
  static void handleHttp(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
    auto* self = static_cast<LoopbackGameServer*>(data);
    if (std::string(path) == "/" && std::string(soup_server_message_get_method(message)) == "GET") {
      ++self->wakeUps;
      soup_server_message_set_status(message, 200, nullptr);
      soup_server_message_set_response(message, "text/plain", SOUP_MEMORY_COPY, "ok", 2);
    } else {
      soup_server_message_set_status(message, 404, nullptr);
    }
  }

  static void handleSocket(SoupServer*, SoupServerMessage* message, const char*, SoupWebsocketConnection* connection,
                           gpointer data) {
    auto* self = static_cast<LoopbackGameServer*>(data);
    GUri* uri = soup_server_message_get_uri(message);
    // g_uri_get_query returns null for a URL without a query, and a std::string must not be built
    // from null.
    self->socketQueries.push_back(g_uri_get_query(uri) != nullptr ? g_uri_get_query(uri) : "");
    // The callback only borrows the connection; without its own reference it could be freed once
    // the handler returns.
    g_object_ref(connection);
    self->connections_.push_back(connection);
    self->current_ = connection;
    g_signal_connect(connection, "message", G_CALLBACK(&LoopbackGameServer::onMessage), self);
  }

  static void onMessage(SoupWebsocketConnection* connection, gint type, GBytes* bytes, gpointer data) {
    auto* self = static_cast<LoopbackGameServer*>(data);
    // Binary frames are skipped, and so are messages from a socket that has been dropped or
    // replaced.
    if (type != SOUP_WEBSOCKET_DATA_TEXT || connection != self->current_) return;
    gsize size = 0;
    const char* raw = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    // The frame is copied by its size, so no terminating zero is needed.
    Json m = Json::parse(std::string(raw, size));
    const std::string kind = m.value("type", "");
    // Pings are answered but not recorded; otherwise one could land at the end of received and
    // upset the checks on its last element.
    if (kind == "ping") {
      self->send({{"type", "pong"}});
      return;
    }
    // Recorded before the reply goes out, so a count in the test can rise before the client has
    // seen the answer.
    self->received.push_back(m);
    Json seats = Json::array({{{"seat", 0}, {"userId", "u1"}, {"displayName", "Ana"}, {"avatarId", "male_1"}}});
    if (kind == "auth") {
      if (m.value("accessToken", "") == "loopback-token") {
        self->send({{"type", "authed"}});
      } else {
        self->send({{"type", "error"}, {"message", "bad token"}});
      }
    } else if (kind == "create") {
      self->send({{"type", "created"}, {"matchId", "m1"}, {"inviteCode", "LOOP42"}, {"gameType", "quelt"},
                  {"seat", 0}, {"seats", seats}, {"status", "lobby"}});
    } else if (kind == "join") {
      self->send({{"type", "joined"}, {"matchId", "m1"}, {"inviteCode", "LOOP42"}, {"seat", 0}, {"seats", seats},
                  {"status", "in_progress"}});
    } else if (kind == "start") {
      // One start brings three messages: the confirmation, a snapshot with sequence 1 and an event
      // with sequence 2. The event raises the state version to 2, which the next action has to
      // quote.
      self->send({{"type", "started"}, {"matchId", "m1"}, {"gameType", "quelt"}, {"seat", 0}, {"roster", seats}});
      self->send({{"type", "snapshot"}, {"seq", 1}, {"payload", {{"view", {{"n", 1}}}, {"stateVersion", 1}}}});
      self->send({{"type", "event"},
                  {"seq", 2},
                  {"event", {{"type", "deck_cut"}}},
                  {"payload", {{"view", {{"n", 2}}}, {"stateVersion", 2}}}});
    } else if (kind == "play_card") {
      // The request id is echoed so that the client can match the refusal to its action, and the
      // payload repeats version 2 because a refused card changes nothing.
      self->send({{"type", "rejected"},
                  {"requestId", m.value("requestId", "")},
                  {"reason", "illegal"},
                  {"error", "Follow suit"},
                  {"payload", {{"view", {{"n", 2}}}, {"stateVersion", 2}}}});
    } else if (kind == "quit") {
      self->send({{"type", "quit"}});
    }
  }

  test::LoopbackSoupServer server_;
  std::vector<SoupWebsocketConnection*> connections_;
  // Borrowed from connections_, which holds the reference; null before the first socket and after
  // a drop.
  SoupWebsocketConnection* current_ = nullptr;
};

using test::pumpUntil;

// The server is declared first and so destroyed last, which keeps it alive for the config
// functions that capture it by reference.
TEST(SoupLoopback, AWholeMatchRoadOverARealWebSocket) {
  LoopbackGameServer server;
  rt::GlibScheduler scheduler;
  SoupTransport transport(scheduler);
  FixedAccessTokenSource tokens(true, std::string("loopback-token"));
  GameServerConfig config;
  config.url = server.wsUrl();
  config.httpBase = [&] { return server.httpBase(); };
  config.urlWithClient = [&] { return server.wsUrl() + "?client=desktop&clientVersion=9.9.9"; };
  MatchSessionController controller(scheduler, transport, tokens, config);

  auto created = controller.create(session::GameType::quelt, "male_1", std::string("Ana"));
  ASSERT_TRUE(pumpUntil([&] { return created.ready(); }));
  ASSERT_TRUE(created.succeeded()) << rt::describeError(created.error());
  EXPECT_EQ(server.wakeUps, 1);
  ASSERT_EQ(server.socketQueries.size(), 1u);
  EXPECT_EQ(server.socketQueries[0], "client=desktop&clientVersion=9.9.9");
  EXPECT_EQ(controller.phase(), MatchPhase::lobby);
  EXPECT_EQ(controller.inviteCode(), std::string("LOOP42"));
  EXPECT_EQ(controller.connectionStatus(), SocketConnectionStatus::connected);

  // The handler is attached before the start so that the snapshot and the event both land in the
  // vector.
  std::vector<session::StreamMessage> stream;
  auto detach = controller.setStreamHandlers(
      {nullptr, [&](const session::StreamMessage& m) { stream.push_back(m); }, nullptr, nullptr});
  auto started = controller.startMatch();
  // The start's result and the two stream messages may arrive in different turns of the loop, so
  // the wait covers both.
  ASSERT_TRUE(pumpUntil([&] { return started.ready() && stream.size() == 2; }));
  EXPECT_EQ(controller.phase(), MatchPhase::playing);
  EXPECT_TRUE(std::holds_alternative<session::StreamSnapshot>(stream[0]));
  EXPECT_EQ(std::get<session::StreamEvent>(stream[1]).event["type"], "deck_cut");

  EXPECT_EQ(controller.sendPlayCard(game::Card{game::Suit::s, 14}), "1");
  ASSERT_TRUE(pumpUntil([&] { return controller.lastRejection().has_value(); }));
  EXPECT_EQ(controller.lastRejection()->requestId, "1");
  EXPECT_EQ(controller.lastRejection()->error, std::string("Follow suit"));
  // This reference into the vector holds only until the next message is recorded, so it is used at
  // once.
  const Json& play = server.received.back();
  // Request ids count from 1, and baseVersion 2 is the stateVersion that came with the event.
  EXPECT_EQ(play.dump(), R"({"type":"play_card","card":{"suit":"S","rank":14},"requestId":"1","baseVersion":2})");

  // The server drops the connection: the socket wakes the server again,
  // reconnects after 500 ms, authenticates and rejoins the table.
  server.dropConnection();
  // A join from the client, not a second create, shows that it returned to the same table.
  ASSERT_TRUE(pumpUntil([&] { return server.countOf("join") == 1 && controller.isAuthed(); }));
  EXPECT_EQ(server.wakeUps, 2);
  EXPECT_EQ(server.countOf("auth"), 2u);
  EXPECT_EQ(server.received.back()["inviteCode"], "LOOP42");
  // The joined reply says "in_progress", so the controller stays in play and does not fall back to
  // the lobby.
  EXPECT_EQ(controller.phase(), MatchPhase::playing);

  controller.dispose();
  // The quit still has to travel through the socket after dispose returns, so the loop must run on
  // while the server and the transport exist.
  ASSERT_TRUE(pumpUntil([&] { return server.countOf("quit") == 1; }));
  EXPECT_EQ(controller.connectionStatus(), SocketConnectionStatus::disconnected);
}

}  // namespace
