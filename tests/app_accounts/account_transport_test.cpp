// The account client's soup transport against a hostile server on 127.0.0.1:
// an endless reply is cut at the size limit (declared or not), a redirect to
// plain http elsewhere is not followed, one to the same server is, and a
// cancelled request stops at once.
#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <string>

#include "app/net/http_client.hpp"
#include "app/rt/glib_scheduler.hpp"
#include "app/social/supabase/supabase_http_client.hpp"
#include "app_net/loopback_soup_server.hpp"

namespace zepo::test {
namespace {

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
  HostileServer() { soup_server_add_handler(server_.get(), "/", &HostileServer::handle, this, nullptr); }
  ~HostileServer() {
    for (SoupServerMessage* m : held_) {
      soup_server_message_set_status(m, 503, nullptr);
      soup_server_message_unpause(m);
    }
  }
  std::string base() const { return server_.httpBase(); }
  std::size_t heldCount() const { return held_.size(); }
  int chunksSent = 0;
  int smallRequests = 0;
  std::string smallAuthorization;

 private:
  static void handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
    auto* self = static_cast<HostileServer*>(data);
    const std::string p = path;
    if (p == "/big") {
      const std::string body(3 << 20, '1');
      soup_server_message_set_status(message, 200, nullptr);
      soup_server_message_set_response(message, "application/json", SOUP_MEMORY_COPY, body.data(), body.size());
    } else if (p == "/endless") {
      soup_server_message_set_status(message, 200, nullptr);
      soup_message_headers_set_encoding(soup_server_message_get_response_headers(message), SOUP_ENCODING_CHUNKED);
      g_signal_connect(message, "wrote-chunk", G_CALLBACK(&HostileServer::more), self);
      more(message, self);
    } else if (p == "/redirect-out") {
      soup_server_message_set_redirect(message, 302, "http://192.0.2.1/auth/v1/token");
    } else if (p == "/redirect-home") {
      soup_server_message_set_redirect(message, 302, "/small");
    } else if (p == "/small") {
      ++self->smallRequests;
      const char* auth =
          soup_message_headers_get_one(soup_server_message_get_request_headers(message), "Authorization");
      self->smallAuthorization = auth != nullptr ? auth : "";
      soup_server_message_set_status(message, 200, nullptr);
      soup_server_message_set_response(message, "application/json", SOUP_MEMORY_STATIC, "[]", 2);
    } else {
      soup_server_message_pause(message);
      self->held_.push_back(message);
    }
  }
  static void more(SoupServerMessage* message, gpointer data) {
    auto* self = static_cast<HostileServer*>(data);
    static const std::string piece(64 * 1024, '7');
    ++self->chunksSent;
    soup_message_body_append(soup_server_message_get_response_body(message), SOUP_MEMORY_STATIC, piece.data(),
                             piece.size());
  }

  LoopbackSoupServer server_;
  std::vector<SoupServerMessage*> held_;
};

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

  request.url = server.base() + "/redirect-home";
  auto home = client.start(request, accountRules()).reply;
  ASSERT_TRUE(pumpUntilReady(home));
  ASSERT_TRUE(home.succeeded()) << errorText(home.error());
  EXPECT_EQ(home.value().status, 200);
  EXPECT_EQ(home.value().body, "[]");
  EXPECT_EQ(server.smallRequests, 1);
  EXPECT_EQ(server.smallAuthorization, "Bearer secret") << "same origin: the headers go along";
}

TEST(AccountTransport, ACancelledRequestStopsAtOnce) {
  HostileServer server;
  rt::GlibScheduler scheduler;
  net::HttpRequestClient client(scheduler);
  net::HttpTransfer held = client.start(net::HttpRequest{"GET", server.base() + "/hold", {}, std::nullopt});
  auto other = client.start(net::HttpRequest{"GET", server.base() + "/small", {}, std::nullopt});
  ASSERT_TRUE(pumpUntil([&] { return server.heldCount() == 1; }));
  EXPECT_FALSE(held.reply.ready());
  client.cancel(held.id);
  ASSERT_TRUE(held.reply.ready());
  EXPECT_EQ(errorText(held.reply.error()), "request cancelled");
  client.cancel(held.id);  // once done, nothing
  ASSERT_TRUE(pumpUntilReady(other.reply));
  EXPECT_TRUE(other.reply.succeeded()) << "the other request is not touched";
}

TEST(AccountTransport, TheProductTransportAppliesTheAccountRules) {
  HostileServer server;
  rt::GlibScheduler scheduler;
  auto http = net::makeSoupHttpSender(scheduler);
  auto big = http->start(net::HttpRequest{"GET", server.base() + "/endless", {}, std::nullopt});
  ASSERT_TRUE(pumpUntilReady(big.reply, std::chrono::seconds(60)));
  EXPECT_TRUE(big.reply.failed());
  auto out = http->start(net::HttpRequest{"GET", server.base() + "/redirect-out", {}, std::nullopt});
  ASSERT_TRUE(pumpUntilReady(out.reply));
  EXPECT_TRUE(out.reply.failed());
  auto held = http->start(net::HttpRequest{"GET", server.base() + "/hold", {}, std::nullopt});
  held.cancel();
  EXPECT_TRUE(held.reply.failed());
}

}  // namespace
}  // namespace zepo::test
