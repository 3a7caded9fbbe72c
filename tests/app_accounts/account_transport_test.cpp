// The account client's soup transport against a hostile server on 127.0.0.1:
// an endless reply is cut at the size limit (declared or not), a redirect to
// plain http elsewhere is not followed, one to the same server is, a secret
// body is never sent again to another origin, and a cancelled request stops
// at once.
#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/net/http_client.hpp"
#include "app/rt/glib_scheduler.hpp"
#include "app/social/supabase/supabase_http_client.hpp"
#include "app_net/loopback_soup_server.hpp"

namespace zepo::test {
namespace {

// Rethrowing is the way to read an exception_ptr. The pointer must not be null, so call this for a
// failed reply; in assertion messages it is evaluated only once the check for success has failed.
// Anything not derived from std::exception passes through.
std::string errorText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  }
}

// Serves: /big (a declared length far over the limit), /endless (chunks
// without a declared length, as long as the client reads), /redirect-out
// (302 to plain http on another host), /redirect-home (302 to /small),
// /small, /hold (never answers).
class HostileServer {
 public:
  // Registered at "/", the handler gets all paths and tells them apart itself. The server keeps a
  // bare pointer to this object, so it must stay where it is while requests can arrive.
  HostileServer() { soup_server_add_handler(server_.get(), "/", &HostileServer::handle, this, nullptr); }
  std::string base() const { return server_.httpBase(); }
  std::size_t heldCount() const { return held_.size(); }
  // Counts pieces queued for writing, not bytes the client took in, so it can run ahead of what
  // was read.
  int chunksSent = 0;
  int smallRequests = 0;
  std::string smallAuthorization;
  // Has to be set before a request to those paths, since the redirect target is put together when
  // the request arrives.
  std::string elsewhere;  // the base "/307-out" and "/308-out" send to
  std::vector<std::string> tokenBodies;  // what "/token" was sent

 private:
  static void handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
    auto* self = static_cast<HostileServer*>(data);
    const std::string p = path;
    if (p == "/big") {
      // 3 MiB sent with a known length. SOUP_MEMORY_COPY is needed because this string is gone
      // when the handler returns, while libsoup writes the body later.
      const std::string body(3 << 20, '1');
      soup_server_message_set_status(message, 200, nullptr);
      soup_server_message_set_response(message, "application/json", SOUP_MEMORY_COPY, body.data(), body.size());
    } else if (p == "/endless") {
      soup_server_message_set_status(message, 200, nullptr);
      soup_message_headers_set_encoding(soup_server_message_get_response_headers(message), SOUP_ENCODING_CHUNKED);
      // Each chunk written asks for the next one, and the body is never marked complete, so the
      // reply ends only when the client stops. The direct call that follows supplies the first
      // piece, as no signal fires before something has been written.
      g_signal_connect(message, "wrote-chunk", G_CALLBACK(&HostileServer::more), self);
      more(message, self);
    } else if (p == "/redirect-out") {
      // The host is from a range reserved for documentation, so no real service would be reached
      // if the redirect were followed.
      soup_server_message_set_redirect(message, 302, "http://192.0.2.1/auth/v1/token");
    } else if (p == "/redirect-home") {
      soup_server_message_set_redirect(message, 302, "/small");
    } else if (p == "/307-out" || p == "/308-out") {
      // Unlike 302, where clients commonly turn a POST into a GET, 307 and 308 keep the method and
      // the body. They are what could carry a secret body on to another server.
      soup_server_message_set_redirect(message, p == "/307-out" ? 307 : 308, (self->elsewhere + "/token").c_str());
    } else if (p == "/307-home") {
      soup_server_message_set_redirect(message, 307, "/token");
    } else if (p == "/token") {
      self->tokenBodies.push_back(requestBody(message));
      soup_server_message_set_status(message, 200, nullptr);
      soup_server_message_set_response(message, "application/json", SOUP_MEMORY_STATIC, "{}", 2);
    } else if (p == "/small") {
      ++self->smallRequests;
      const char* auth =
          soup_message_headers_get_one(soup_server_message_get_request_headers(message), "Authorization");
      self->smallAuthorization = auth != nullptr ? auth : "";
      soup_server_message_set_status(message, 200, nullptr);
      soup_server_message_set_response(message, "application/json", SOUP_MEMORY_STATIC, "[]", 2);
    } else {
      // Any other path, /hold among them, is parked without an answer, which gives a test a
      // request that is in flight for as long as it likes.
      self->held_.hold(message);
    }
  }
  // Flattening returns a new reference that must be released here, after the bytes have been
  // copied out. The data pointer can be null for an empty body, hence the fallback to "".
  static std::string requestBody(SoupServerMessage* message) {
    GBytes* bytes = soup_message_body_flatten(soup_server_message_get_request_body(message));
    gsize size = 0;
    const auto* raw = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string body(raw != nullptr ? raw : "", size);
    g_bytes_unref(bytes);
    return body;
  }
  static void more(SoupServerMessage* message, gpointer data) {
    auto* self = static_cast<HostileServer*>(data);
    // Static because SOUP_MEMORY_STATIC makes libsoup use the bytes in place, and they have to
    // stay valid after this call has returned.
    static const std::string piece(64 * 1024, '7');
    ++self->chunksSent;
    soup_message_body_append(soup_server_message_get_response_body(message), SOUP_MEMORY_STATIC, piece.data(),
                             piece.size());
  }

  // Declared before `held_`, so the held requests are let go first and the server is destroyed
  // after them.
  LoopbackSoupServer server_;
  HeldRequests held_;
};

// The limit and redirect rule of account traffic for tests that use the transport directly.
// `secretBody` is left at its default; the secret case is covered through `ServiceRequests`.
net::HttpRequestRules accountRules() {
  net::HttpRequestRules rules;
  rules.maxReplyBytes = social::kMaxReplyBytes;
  rules.redirectAllowed = [](const std::string& url) { return social::isAllowedServiceUrl(url); };
  return rules;
}

TEST(AccountTransport, RepliesOverTheLimitStopAtTheLimit) {
  HostileServer server;
  rt::GlibScheduler scheduler;
  net::HttpRequestClient client(scheduler);
  // /big states its length up front and /endless does not, so the limit must hold both for a
  // declared length and for bytes counted while reading.
  for (const char* path : {"/big", "/endless"}) {
    SCOPED_TRACE(path);
    auto reply = client.start(net::HttpRequest{"GET", server.base() + path, {}, std::nullopt}, accountRules()).reply;
    ASSERT_TRUE(pumpUntilReady(reply, std::chrono::seconds(60)));
    ASSERT_TRUE(reply.failed());
    EXPECT_NE(errorText(reply.error()).find("larger than"), std::string::npos) << errorText(reply.error());
  }
  // The endless reply was not read on: what the server wrote is bounded by
  // the limit plus what the connection buffers.
  EXPECT_LT(server.chunksSent, 200) << "64 KiB pieces: 200 would be 12.5 MiB";
}

// Both redirects are 302 and the request is the same apart from its path, so the target alone
// decides whether it is followed.
TEST(AccountTransport, RedirectsGoOnlyWhereAccountTrafficMay) {
  HostileServer server;
  rt::GlibScheduler scheduler;
  net::HttpRequestClient client(scheduler);
  net::HttpRequest request{"POST", server.base() + "/redirect-out", {{"Authorization", "Bearer secret"}},
                           std::string(R"({"refresh_token":"r"})")};
  auto out = client.start(request, accountRules()).reply;
  ASSERT_TRUE(pumpUntilReady(out));
  ASSERT_TRUE(out.failed());
  EXPECT_NE(errorText(out.error()).find("redirect"), std::string::npos) << errorText(out.error());

  // Only the address changes; the Authorization header stays on the request, which is what the
  // last check relies on.
  request.url = server.base() + "/redirect-home";
  auto home = client.start(request, accountRules()).reply;
  ASSERT_TRUE(pumpUntilReady(home));
  ASSERT_TRUE(home.succeeded()) << errorText(home.error());
  EXPECT_EQ(home.value().status, 200);
  EXPECT_EQ(home.value().body, "[]");
  // Exactly one visit: the refused redirect did not end up here, and the allowed one was followed
  // once.
  EXPECT_EQ(server.smallRequests, 1);
  EXPECT_EQ(server.smallAuthorization, "Bearer secret") << "same origin: the headers go along";
}

TEST(AccountTransport, ACancelledRequestStopsAtOnce) {
  HostileServer server;
  rt::GlibScheduler scheduler;
  net::HttpRequestClient client(scheduler);
  net::HttpTransfer held = client.start(net::HttpRequest{"GET", server.base() + "/hold", {}, std::nullopt});
  auto other = client.start(net::HttpRequest{"GET", server.base() + "/small", {}, std::nullopt});
  // Waits until the server really holds the request, so that the cancel hits a transfer under way
  // and not one still waiting to be sent.
  ASSERT_TRUE(pumpUntil([&] { return server.heldCount() == 1; }));
  EXPECT_FALSE(held.reply.ready());
  client.cancel(held.id);
  // Checked without turning the main loop in between: the reply must be settled by the time
  // `cancel` returns.
  ASSERT_TRUE(held.reply.ready());
  EXPECT_EQ(errorText(held.reply.error()), "request cancelled");
  client.cancel(held.id);  // once done, nothing
  ASSERT_TRUE(pumpUntilReady(other.reply));
  EXPECT_TRUE(other.reply.succeeded()) << "the other request is not touched";
}

TEST(AccountTransport, ASecretBodyIsNeverSentAgainToAnotherOrigin) {
  // Another port is another origin (one the redirect rule allows).
  HostileServer home, elsewhere;
  // Both servers speak plain http on loopback, so the address rule alone would let this redirect
  // through. A refusal can then come only from the secret body.
  home.elsewhere = elsewhere.base();
  rt::GlibScheduler scheduler;
  auto sender = net::makeSoupHttpSender(scheduler);
  net::ServiceRequests requests(scheduler, *sender, std::chrono::seconds(60));
  const std::string secret = R"({"refresh_token":"the-refresh-token"})";
  struct Case {
    const char* path;
    net::ServiceRequests::Body body;
    bool followed;
    const char* reachedBy;  // "home", "elsewhere" or none
  };
  const Case cases[] = {
      {"/307-out", net::ServiceRequests::Body::secret, false, nullptr},
      {"/308-out", net::ServiceRequests::Body::secret, false, nullptr},
      {"/307-home", net::ServiceRequests::Body::secret, true, "home"},
      // A body without a secret goes along (without the headers).
      {"/307-out", net::ServiceRequests::Body::plain, true, "elsewhere"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.body == net::ServiceRequests::Body::secret ? " secret" : " plain"));
    // The servers are shared by all cases, so what an earlier one received must not count for this
    // one.
    home.tokenBodies.clear();
    elsewhere.tokenBodies.clear();
    // The same bytes are sent in each case. Only the `Body` argument says whether they are a
    // secret, and it alone separates the first case from the last.
    auto reply =
        requests.send(net::HttpRequest{"POST", home.base() + c.path, {{"Authorization", "Bearer a"}}, secret}, c.body);
    ASSERT_TRUE(pumpUntilReady(reply));
    if (c.followed) {
      EXPECT_TRUE(reply.succeeded()) << errorText(reply.error());
    } else {
      ASSERT_TRUE(reply.failed());
      EXPECT_NE(errorText(reply.error()).find("carries a secret"), std::string::npos) << errorText(reply.error());
    }
    const std::string reached = c.reachedBy ? c.reachedBy : "";
    // Both servers are checked every time. The expected list has one entry or none, so a body that
    // went to the wrong place, or arrived twice, fails the test.
    EXPECT_EQ(home.tokenBodies, reached == "home" ? std::vector<std::string>{secret} : std::vector<std::string>{});
    EXPECT_EQ(elsewhere.tokenBodies,
              reached == "elsewhere" ? std::vector<std::string>{secret} : std::vector<std::string>{});
  }
}

// The same limits as above, but this time applied by `ServiceRequests` without the caller passing
// any rules.
TEST(AccountTransport, TheServiceRequestsApplyTheAccountRules) {
  HostileServer server;
  rt::GlibScheduler scheduler;
  auto sender = net::makeSoupHttpSender(scheduler);
  net::ServiceRequests requests(scheduler, *sender, std::chrono::seconds(60));
  auto big = requests.send(net::HttpRequest{"GET", server.base() + "/endless", {}, std::nullopt});
  ASSERT_TRUE(pumpUntilReady(big, std::chrono::seconds(60)));
  ASSERT_TRUE(big.failed());
  // Rethrown to check the type, because callers have to tell an oversized reply from other
  // transport failures.
  EXPECT_THROW(std::rethrow_exception(big.error()), net::HttpReplyTooLargeError);
  auto out = requests.send(net::HttpRequest{"GET", server.base() + "/redirect-out", {}, std::nullopt});
  ASSERT_TRUE(pumpUntilReady(out));
  ASSERT_TRUE(out.failed());
  EXPECT_NE(errorText(out.error()).find("redirect"), std::string::npos) << errorText(out.error());
  // A malformed address must come back as a failed reply and not as an exception thrown from
  // `send`.
  auto bad = requests.send(net::HttpRequest{"GET", "not an address", {}, std::nullopt});
  ASSERT_TRUE(pumpUntilReady(bad));
  ASSERT_TRUE(bad.failed());
  EXPECT_THROW(std::rethrow_exception(bad.error()), net::HttpTransportError);
  // The sender's own cancel stops a transfer at once.
  auto held = sender->start(net::HttpRequest{"GET", server.base() + "/hold", {}, std::nullopt}, {});
  // Cancelled before the main loop has had a turn, so this covers a transfer that has only just
  // been started. The reply must be settled straight away here too.
  held.cancel();
  ASSERT_TRUE(held.reply.failed());
  EXPECT_EQ(errorText(held.reply.error()), "request cancelled");
}

}  // namespace
}  // namespace zepo::test
