// The shared libsoup request client against a small HTTP server on 127.0.0.1
// (random port): the request as the server sees it, the reply's status,
// reason phrase and body whatever the status, a GET without a body, an
// address libsoup cannot use, abort and destruction with requests in flight,
// a server that is not there, the asked-for time-out, and the wake-up GET of
// the socket's transport closing mid-request.
#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <string>
#include <vector>

#include "app/net/http_client.hpp"
#include "app/net/soup_transport.hpp"
#include "app/rt/glib_scheduler.hpp"
#include "app_net/loopback_soup_server.hpp"

using namespace zepo;
using namespace zepo::net;

namespace {

// Answers requests on any path and records what arrived. One handler on "/" takes every path below
// it, appends the request to `seen`, and then either parks it or replies with the current
// `status`, `reason` and `reply`, which a test changes between requests. The handler runs on the
// main context the tests turn, so nothing is recorded or answered until a test pumps, and the
// fields need no lock.
class LoopbackHttpServer {
 public:
  // The handler keeps a bare `this` with no destroy callback, so the object has to stay where it
  // was built; the non-copyable members see to that.
  LoopbackHttpServer() { soup_server_add_handler(server_.get(), "/", &LoopbackHttpServer::handle, this, nullptr); }
  std::string base() const { return server_.httpBase(); }

  struct Seen {
    std::string method, path, authorization, contentType, custom, body;
    // True for received bytes or a declared length above 0; an explicit length of 0 counts as no
    // body.
    bool hasBody = false;
  };
  // In order of arrival, held requests included; the tests index into it by that order.
  std::vector<Seen> seen;
  int status = 200;
  std::string reason;  // empty: the standard phrase
  std::string reply = R"({"ok":true})";
  bool hold = false;  // leave requests unanswered

 private:
  static void handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
    auto* self = static_cast<LoopbackHttpServer*>(data);
    SoupMessageHeaders* headers = soup_server_message_get_request_headers(message);
    auto header = [&](const char* name) {
      // Gives null for an absent header, so a missing one and an empty one both end up as "".
      const char* v = soup_message_headers_get_one(headers, name);
      return std::string(v != nullptr ? v : "");
    };
    Seen s;
    s.method = soup_server_message_get_method(message);
    s.path = path;
    s.authorization = header("Authorization");
    // Passing null for the parameters drops them: "text/plain; charset=utf-8" would be seen as
    // "text/plain".
    const char* type = soup_message_headers_get_content_type(headers, nullptr);
    s.contentType = type != nullptr ? type : "";
    s.custom = header("X-Zepo-Test");
    SoupMessageBody* body = soup_server_message_get_request_body(message);
    s.hasBody = body->length > 0 || soup_message_headers_get_content_length(headers) > 0;
    // The length is given explicitly so that a body with a zero byte in it is not cut short.
    s.body.assign(body->data != nullptr ? body->data : "", body->length);
    self->seen.push_back(s);
    if (self->hold) {
      self->held_.hold(message);
      return;
    }
    // A null phrase makes libsoup use the standard one for the status, such as "OK" for 200.
    soup_server_message_set_status(message, self->status, self->reason.empty() ? nullptr : self->reason.c_str());
    // Copied, because a test may assign a new `reply` while this one is still being written out.
    soup_server_message_set_response(message, "application/json", SOUP_MEMORY_COPY, self->reply.data(),
                                     self->reply.size());
  }

  test::LoopbackSoupServer server_;
  // Declared after `server_` and so destroyed before it: the held requests get their 503 while the
  // SoupServer still exists.
  test::HeldRequests held_;
};

// Lets the loop run for a while with nothing to wait for.
void pumpFor(int milliseconds) { test::pumpUntil([] { return false; }, std::chrono::milliseconds(milliseconds)); }

// Needs a non-null error; anything not derived from std::exception passes through to the caller.
std::string errorText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  }
}

TEST(HttpRequestClient, SendsTheRequestAsGivenAndGivesEveryReply) {
  LoopbackHttpServer server;
  rt::GlibScheduler scheduler;
  HttpRequestClient client(scheduler);

  auto posted = client.send(HttpRequest{"POST", server.base() + "/v1/thing",
                                        {{"Authorization", "Bearer t0k"}, {"content-type", "text/plain"},
                                         {"X-Zepo-Test", "1"}},
                                        std::string("hello")});
  ASSERT_TRUE(test::pumpUntilReady(posted));
  // The streamed part is evaluated only when the assertion fails, so error() is not asked of a
  // future that succeeded.
  ASSERT_TRUE(posted.succeeded()) << errorText(posted.error());
  EXPECT_EQ(posted.value().status, 200);
  EXPECT_EQ(posted.value().reasonPhrase, std::optional<std::string>("OK"));
  EXPECT_EQ(posted.value().body, R"({"ok":true})");
  // Fatal, since the lines below index `seen[0]`.
  ASSERT_EQ(server.seen.size(), 1u);
  EXPECT_EQ(server.seen[0].method, "POST");
  EXPECT_EQ(server.seen[0].path, "/v1/thing");
  EXPECT_EQ(server.seen[0].authorization, "Bearer t0k");
  EXPECT_EQ(server.seen[0].contentType, "text/plain");
  EXPECT_EQ(server.seen[0].custom, "1");
  EXPECT_EQ(server.seen[0].body, "hello");

  // A body without a type goes as JSON; a refusal is a reply, not a failure.
  server.status = 409;
  server.reason = "Taken";
  server.reply = R"({"error":"no"})";
  auto refused = client.send(HttpRequest{"PUT", server.base() + "/x", {}, std::string("{}")});
  ASSERT_TRUE(test::pumpUntilReady(refused));
  ASSERT_TRUE(refused.succeeded()) << errorText(refused.error());
  EXPECT_EQ(refused.value().status, 409);
  EXPECT_EQ(refused.value().reasonPhrase, std::optional<std::string>("Taken"));
  EXPECT_EQ(refused.value().body, R"({"error":"no"})");
  EXPECT_EQ(server.seen[1].method, "PUT");
  EXPECT_EQ(server.seen[1].contentType, "application/json");

  server.status = 200;
  // The settings last from one request to the next, so "Taken" has to be cleared before a 200 is
  // asked for.
  server.reason.clear();
  auto got = client.send(HttpRequest{"GET", server.base() + "/", {}, std::nullopt});
  ASSERT_TRUE(test::pumpUntilReady(got));
  ASSERT_TRUE(got.succeeded()) << errorText(got.error());
  EXPECT_EQ(server.seen[2].method, "GET");
  EXPECT_FALSE(server.seen[2].hasBody);
  // The JSON default belongs to requests with a body; a GET without one must carry no type at all.
  EXPECT_EQ(server.seen[2].contentType, "");
}

TEST(HttpRequestClient, AnAddressLibsoupCannotUseThrowsAndSendsNothing) {
  rt::GlibScheduler scheduler;
  HttpRequestClient client(scheduler);
  for (const char* url : {"", "not a url", "/v1/relative"}) {
    SCOPED_TRACE(url);
    try {
      // The throw comes from send() itself, so there is no future to pump; the next line is
      // reached only if nothing was thrown.
      client.send(HttpRequest{"POST", url, {}, std::string("{}")});
      ADD_FAILURE() << "no throw";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "invalid address for POST");
    }
  }
}

TEST(HttpRequestClient, AbortAndDestructionFailWhatIsInFlight) {
  LoopbackHttpServer server;
  server.hold = true;
  rt::GlibScheduler scheduler;
  HttpRequestClient client(scheduler);
  auto first = client.send(HttpRequest{"POST", server.base() + "/a", {}, std::string("1")});
  auto second = client.send(HttpRequest{"POST", server.base() + "/b", {}, std::string("2")});
  // Gives both requests time to reach the server, so that abort() meets transfers under way and
  // not just queued ones.
  pumpFor(200);
  EXPECT_FALSE(first.ready());
  client.abort();
  // One abort() has to fail every outstanding future, not only the first or the latest.
  for (const auto* f : {&first, &second}) {
    ASSERT_TRUE(test::pumpUntilReady(*f));
    ASSERT_TRUE(f->failed());
    EXPECT_THROW(std::rethrow_exception(f->error()), HttpTransportError);
    EXPECT_EQ(errorText(f->error()), "request aborted");
  }
  pumpFor(100);  // the cancelled requests' own ends change nothing

  // Still usable after an abort.
  server.hold = false;
  auto after = client.send(HttpRequest{"GET", server.base() + "/c", {}, std::nullopt});
  ASSERT_TRUE(test::pumpUntilReady(after));
  ASSERT_TRUE(after.succeeded()) << errorText(after.error());
  EXPECT_EQ(after.value().status, 200);

  server.hold = true;
  // Declared outside the block so that it outlives its client. Nothing is pumped before the client
  // goes, so its destruction alone has to settle the future.
  rt::Future<HttpResponse> orphan;
  {
    HttpRequestClient gone(scheduler);
    orphan = gone.send(HttpRequest{"GET", server.base() + "/d", {}, std::nullopt});
  }
  ASSERT_TRUE(test::pumpUntilReady(orphan));
  ASSERT_TRUE(orphan.failed());
  EXPECT_THROW(std::rethrow_exception(orphan.error()), HttpTransportError);
  // Late callbacks of the cancelled transfer get their turn here, with the client already gone but
  // the scheduler and server still alive.
  pumpFor(100);
}

TEST(HttpRequestClient, NoServerFailsAndAnAskedTimeOutEndsAHangingRequest) {
  rt::GlibScheduler scheduler;
  unsigned port = 0;
  {
    LoopbackHttpServer gone;  // take a free port, then close it
    port = static_cast<unsigned>(std::stoi(gone.base().substr(gone.base().rfind(':') + 1)));
  }
  HttpRequestClient client(scheduler);
  auto refused = client.send(HttpRequest{"GET", "http://127.0.0.1:" + std::to_string(port) + "/", {}, std::nullopt});
  ASSERT_TRUE(test::pumpUntilReady(refused));
  ASSERT_TRUE(refused.failed());
  EXPECT_THROW(std::rethrow_exception(refused.error()), HttpTransportError);

  // A listening socket nobody accepts from: the request goes out and no
  // reply ever comes.
  GError* error = nullptr;
  GSocket* silent = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, &error);
  ASSERT_NE(silent, nullptr);
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  // Port 0 lets the system choose a free one, which can be read back only after the bind.
  GSocketAddress* any = g_inet_socket_address_new(loopback, 0);
  ASSERT_TRUE(g_socket_bind(silent, any, TRUE, &error));
  // From here the system completes connections by itself, so the client connects and then waits
  // for a reply, which is the wait the time-out must end.
  ASSERT_TRUE(g_socket_listen(silent, &error));
  GSocketAddress* bound = g_socket_get_local_address(silent, &error);
  const unsigned silentPort = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
  g_object_unref(bound);
  g_object_unref(any);
  g_object_unref(loopback);

  HttpRequestClient timed(scheduler, 1);
  auto hanging = timed.send(HttpRequest{"GET", "http://127.0.0.1:" + std::to_string(silentPort) + "/", {}, std::nullopt});
  // The 5 s limit only bounds the test; the future has to fail by the client's own time-out before
  // that.
  ASSERT_TRUE(test::pumpUntilReady(hanging, std::chrono::seconds(5)));
  ASSERT_TRUE(hanging.failed());
  EXPECT_THROW(std::rethrow_exception(hanging.error()), HttpTransportError);
  // Kept open until now: closing it earlier would break the connection and fail the request for
  // another reason than the time-out.
  g_object_unref(silent);
}

TEST(SoupTransportWakeUp, GetsTheStatusAndCloseAbortsARequestInFlight) {
  LoopbackHttpServer server;
  rt::GlibScheduler scheduler;
  SoupTransport transport(scheduler);

  server.status = 204;
  auto client = transport.newHttpClient();
  auto woke = client->get(server.base() + "/");
  // Thrown at once, while the first GET is still in flight; that one must still complete with its
  // 204 below.
  EXPECT_THROW(client->get(server.base() + "/"), std::logic_error);
  ASSERT_TRUE(test::pumpUntilReady(woke));
  ASSERT_TRUE(woke.succeeded()) << errorText(woke.error());
  EXPECT_EQ(woke.value(), 204);
  EXPECT_EQ(server.seen.back().method, "GET");
  client->close();
  // A second close() must do nothing, and a closed client refuses a new get().
  client->close();
  EXPECT_THROW(client->get(server.base() + "/"), std::logic_error);

  // Uses a fresh client, so that the throw is about the address and not about an earlier get() or
  // close().
  EXPECT_THROW(transport.newHttpClient()->get("no address"), std::invalid_argument);

  server.hold = true;
  auto held = transport.newHttpClient();
  auto pending = held->get(server.base() + "/");
  pumpFor(200);
  EXPECT_FALSE(pending.ready());
  // The pending future has to fail through close() alone, with the same text as an aborted
  // HttpRequestClient request.
  held->close();
  ASSERT_TRUE(test::pumpUntilReady(pending));
  ASSERT_TRUE(pending.failed());
  EXPECT_EQ(errorText(pending.error()), "request aborted");
  pumpFor(100);
}

}  // namespace
