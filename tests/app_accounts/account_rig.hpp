// The account client against the loopback account server: HTTP over real
// loopback sockets on the default GLib main context, every timer of the
// client (refresh, retries, request time-outs) in virtual time.
#pragma once

#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/net/http_client.hpp"
#include "app/rt/glib_scheduler.hpp"
#include "app/rt/log.hpp"
#include "app/rt/virtual_scheduler.hpp"
#include "app/shell/link_source.hpp"
#include "app/social/auth_controller.hpp"
#include "app/social/supabase/supabase_http_client.hpp"
#include "tools/fakeauth/fake_auth_server.hpp"

namespace zepo::test {

using social::Json;

// Real HTTP whose replies complete on the virtual scheduler.
class BridgedHttp : public net::HttpSender {
 public:
  explicit BridgedHttp(rt::Scheduler& virtualTime) : virtual_(virtualTime), real_(glib_) {}
  net::HttpSending start(const net::HttpRequest& request, const net::HttpRequestRules& rules) override {
    requests.push_back(request);
    rt::Promise<net::HttpResponse> out(virtual_);
    net::HttpTransfer transfer = real_.start(request, rules);
    transfer.reply.listen([out](const rt::Future<net::HttpResponse>& done) mutable {
      if (done.failed()) {
        out.setError(done.error());
      } else {
        out.setValue(done.value());
      }
    });
    return {out.future(), [this, id = transfer.id] {
              ++cancelled;
              real_.cancel(id);
            }};
  }
  std::vector<net::HttpRequest> requests;
  int cancelled = 0;

 private:
  rt::Scheduler& virtual_;
  rt::GlibScheduler glib_;
  net::HttpRequestClient real_;
};

// The Location of a GET that is not followed (the consent stand-in's
// redirect), or "" when there is none.
inline std::string redirectOf(const std::string& url, const std::function<bool(const std::function<bool()>&)>& pump) {
  SoupSession* session = soup_session_new();
  SoupMessage* message = soup_message_new("GET", url.c_str());
  if (message == nullptr) {
    g_object_unref(session);
    return "";
  }
  soup_message_add_flags(message, SOUP_MESSAGE_NO_REDIRECT);
  bool done = false;
  soup_session_send_and_read_async(
      session, message, G_PRIORITY_DEFAULT, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        GBytes* bytes = soup_session_send_and_read_finish(SOUP_SESSION(source), result, nullptr);
        if (bytes != nullptr) g_bytes_unref(bytes);
        *static_cast<bool*>(data) = true;
      },
      &done);
  pump([&] { return done; });
  const char* location = soup_message_headers_get_one(soup_message_get_response_headers(message), "Location");
  std::string out = location != nullptr ? location : "";
  g_object_unref(message);
  g_object_unref(session);
  return out;
}

class AccountRig : public ::testing::Test {
 public:
  AccountRig() {
    scheduler.setWallTime(std::chrono::system_clock::now());
    server.start();
  }
  ~AccountRig() override {
    client.reset();
    server.releaseStalled();
    pump([] { return false; }, 20);  // lets the connections close
  }

  // Turns the GLib context and runs the virtual loop until `done`, for at
  // most 90 s of real time (a bound for a loaded machine, not a wait); with
  // `idleTurns`, also stops after that many turns that found nothing to do
  // (letting work already under way finish).
  bool pump(const std::function<bool()>& done, int idleTurns = -1) {
    const gint64 deadline = g_get_monotonic_time() + 90 * G_USEC_PER_SEC;
    int idle = 0;
    while (!done() && (idleTurns < 0 || idle < idleTurns) && g_get_monotonic_time() < deadline) {
      const bool worked = g_main_context_iteration(nullptr, FALSE);
      const std::size_t ran = scheduler.runUntilIdle();
      if (!worked && ran == 0) {
        ++idle;
        g_usleep(500);
      }
    }
    return done();
  }
  template <class T>
  bool pumpUntilReady(const rt::Future<T>& f) {
    return pump([&] { return f.ready(); });
  }

  social::SupabaseHttpClient& makeClient(std::shared_ptr<social::SessionVault> vault = nullptr) {
    social::SupabaseHttpClient::Parts parts;
    parts.http = http;
    parts.vault = vault ? vault : this->vault;
    parts.links = &links;
    parts.openBrowser = [this](const std::string& url) {
      opened.push_back(url);
      if (browserFails) {
        return rt::makeFailedFuture<void>(scheduler, std::make_exception_ptr(social::AuthError("no browser")));
      }
      return rt::makeReadyFuture(scheduler);
    };
    client = std::make_shared<social::SupabaseHttpClient>(scheduler, std::move(parts));
    subscription = client->onAuthStateChange([this](const social::AuthState& s) { states.push_back(s); });
    failureSubscription = client->onSignInFailure([this](const std::string& m) { failures.push_back(m); });
    return *client;
  }

  void initialize(const std::string& anonKey = "zepo-dev-anon-key") {
    social::SupabaseOptions options;
    options.url = server.baseUrl();
    options.anonKey = anonKey;
    auto ready = client->initialize(options);
    ASSERT_TRUE(pumpUntilReady(ready));
    ASSERT_TRUE(ready.succeeded()) << rt::describeError(ready.error());
  }

  // The browser's part: follows the consent stand-in and gives the return
  // link (what the browser would open).
  std::string consent(const std::string& authorizeUrl) {
    return redirectOf(authorizeUrl, [this](const std::function<bool()>& d) { return pump(d); });
  }

  // Starts a sign-in and hands the return link to the client.
  void signIn() {
    auto started = client->signInWithOAuth("google", social::kLoginCallback);
    ASSERT_TRUE(pumpUntilReady(started));
    ASSERT_TRUE(started.succeeded());
    const std::string link = consent(opened.back());
    ASSERT_EQ(link.rfind("mirvanta://login-callback?code=", 0), 0u) << link;
    links.deliver(link);
    ASSERT_TRUE(pump([this] { return client->currentSession().has_value() || !failures.empty(); }));
  }

  std::optional<Json> keptSession() {
    auto kept = vault->load(server.baseUrl());
    pumpUntilReady(kept);
    if (!kept.value()) return std::nullopt;
    return Json::parse(*kept.value());
  }

  rt::VirtualScheduler scheduler;
  fakeauth::FakeAuthServer server;
  std::shared_ptr<BridgedHttp> http = std::make_shared<BridgedHttp>(scheduler);
  std::shared_ptr<social::MemorySessionVault> vault = std::make_shared<social::MemorySessionVault>(scheduler);
  shell::QueuedLinkSource links;
  std::shared_ptr<social::SupabaseHttpClient> client;
  social::AuthSubscription subscription, failureSubscription;
  std::vector<std::string> opened;
  bool browserFails = false;
  std::vector<social::AuthState> states;
  std::vector<std::string> failures;
};

}  // namespace zepo::test
