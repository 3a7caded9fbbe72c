// The fake game server on 127.0.0.1 (random port) and real clients against
// it: match session controllers over one libsoup transport on the default
// GLib main context. Every wait is bounded in real time.
#pragma once

#include <glib.h>

#include <functional>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "app/net/http_client.hpp"
#include "app/net/match_session_controller.hpp"
#include "app/net/soup_transport.hpp"
#include "app/rt/glib_scheduler.hpp"
#include "tools/devtoken/dev_token.hpp"
#include "tools/fakeserver/fake_server.hpp"

namespace fakeserver_test {

using namespace zepo;
using namespace zepo::net;
using session::StreamEvent;
using session::StreamMessage;
using session::StreamSnapshot;

// Runs the default main context until `done` or `seconds` of real time.
inline bool pumpUntil(const std::function<bool()>& done, int seconds = 10) {
  const gint64 deadline = g_get_monotonic_time() + seconds * G_USEC_PER_SEC;
  guint tick = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!done() && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tick);
  return done();
}

inline fakeserver::FakeServerOptions fastOptions(unsigned turnMs = 60000) {
  fakeserver::FakeServerOptions options;
  options.enginePath = ZEPO_ENGINE_PATH;
  options.botLevel = 1;
  options.botDelayMs = 0;
  options.turnMs = turnMs;
  return options;
}

inline const session::MatchViewPayload& payloadOf(const StreamMessage& m) {
  if (const auto* s = std::get_if<StreamSnapshot>(&m)) return s->payload;
  return std::get<StreamEvent>(m).payload;
}

// An access token of the loopback account server for `userId`.
inline std::string accessTokenFor(const std::string& userId) {
  devtoken::TokenClaims claims;
  claims.subject = userId;
  claims.issuedAt = devtoken::nowEpochSeconds();
  claims.expiresAt = claims.issuedAt + 3600;
  return devtoken::sign(claims, devtoken::secretFromEnvironment());
}

// One signed-in user's controller (its token names `userId`) and the stream
// it received.
struct Client {
  FixedAccessTokenSource tokens;
  MatchSessionController controller;
  std::vector<StreamMessage> stream;
  session::Detach detach;

  Client(fakeserver::FakeServer& server, rt::Scheduler& scheduler, Transport& transport, const std::string& userId)
      : tokens(true, accessTokenFor(userId)), controller(scheduler, transport, tokens, configFor(server)) {
    detach = controller.setStreamHandlers(
        {nullptr, [this](const StreamMessage& m) { stream.push_back(m); }, nullptr, nullptr});
  }
  ~Client() {
    if (detach) detach();
    controller.dispose();
  }

  static GameServerConfig configFor(fakeserver::FakeServer& server) {
    GameServerConfig config;
    config.url = server.wsUrl();
    config.httpBase = [&server] { return server.httpBase(); };
    config.urlWithClient = [&server] { return server.wsUrl() + "?client=desktop&clientVersion=1.0.0"; };
    return config;
  }

  // Waits for a lobby request; fails the test when it fails.
  Json await(rt::Future<Json> request) {
    EXPECT_TRUE(pumpUntil([&] { return request.ready(); }));
    if (!request.ready()) return Json();
    EXPECT_TRUE(request.succeeded()) << rt::describeError(request.error());
    return request.succeeded() ? request.value() : Json();
  }

  // Waits for a lobby request that should fail; its error's text.
  std::string awaitFailure(rt::Future<Json> request) {
    EXPECT_TRUE(pumpUntil([&] { return request.ready(); }));
    EXPECT_TRUE(request.failed());
    return request.failed() ? rt::describeError(request.error()) : std::string();
  }

  // The open turn of this client's seat shown by the latest payload, if any.
  std::optional<session::TurnInfo> myTurn() const {
    if (stream.empty() || !controller.seat()) return std::nullopt;
    const auto& turn = payloadOf(stream.back()).turn;
    if (!turn || turn->seat != *controller.seat()) return std::nullopt;
    return turn;
  }

  bool sawEvent(const std::string& type) const {
    for (const auto& m : stream) {
      if (const auto* e = std::get_if<StreamEvent>(&m); e && e->event.value("type", "") == type) return true;
    }
    return false;
  }

  // Sends one action and waits until it is taken (an event follows) or
  // refused; true when taken.
  bool act(const std::function<std::string()>& send) {
    const std::size_t before = stream.size();
    const std::string id = send();
    auto refused = [&] { return controller.lastRejection() && controller.lastRejection()->requestId == id; };
    const bool done = pumpUntil(
        [&] { return refused() || (stream.size() > before && std::holds_alternative<StreamEvent>(stream.back())); });
    EXPECT_TRUE(done) << "no answer to request " << id;
    return !refused();
  }
};

// A server and the clients of one test.
struct Rig {
  fakeserver::FakeServer server;
  rt::GlibScheduler scheduler;
  SoupTransport transport{scheduler};
  std::list<Client> clients;

  explicit Rig(fakeserver::FakeServerOptions options = fastOptions()) : server(std::move(options)) { server.start(); }
  ~Rig() {
    clients.clear();
    pumpUntil([] { return false; }, 0);
  }

  Client& client(const std::string& token) { return clients.emplace_back(server, scheduler, transport, token); }
};

// Plain HTTP requests to one server (`base`), each with `headers`.
struct Caller {
  rt::GlibScheduler scheduler;
  net::HttpRequestClient http{scheduler};
  std::string base;
  net::HttpHeaders headers;

  Caller() = default;
  Caller(std::string baseUrl, net::HttpHeaders with) : base(std::move(baseUrl)), headers(std::move(with)) {}

  // The reply (status -1: none).
  net::HttpResponse reply(const std::string& method, const std::string& path, const std::string& body = "") {
    net::HttpRequest request{method, base + path, headers, std::nullopt};
    if (method != "GET") request.body = body;
    auto answer = http.send(request);
    EXPECT_TRUE(pumpUntil([&] { return answer.ready(); }));
    if (!answer.succeeded()) return net::HttpResponse{-1, std::nullopt, ""};
    return answer.value();
  }
  int status(const std::string& method, const std::string& path, const std::string& body = "") {
    return reply(method, path, body).status;
  }
  Json json(const std::string& path, const Json& body) {
    return Json::parse(reply("POST", path, body.dump()).body, nullptr, false);
  }
};

}  // namespace fakeserver_test
