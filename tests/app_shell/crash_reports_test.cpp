#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <string>
#include <vector>

#include <libsoup/soup.h>
#include <nlohmann/json.hpp>

#include "app/rt/glib_scheduler.hpp"
#include "app/rt/log.hpp"
#include "app/rt/virtual_scheduler.hpp"
#include "app/shell/crash_reports.hpp"
#include "shell_test_support.hpp"

namespace zepo::shell {
namespace {

using nlohmann::json;

const std::string kJwt = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJ1c2VyLTEifQ.c2lnbmF0dXJlLXBhcnQ";
const std::string kSecretMessage =
    "fetch failed: Authorization: Bearer " + kJwt + " for https://api.example/v1/x?access_token=tok123&page=2";

void expectNoSecret(const std::string& text) {
  for (const std::string& secret : {kJwt, std::string("tok123"), std::string("eyJ")}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << text;
  }
}

// A plain-http server on the loopback interface that records request bodies.
class LoopbackServer {
 public:
  LoopbackServer() {
    server_ = soup_server_new(nullptr, nullptr);
    soup_server_add_handler(server_, "/reports", &LoopbackServer::handle, this, nullptr);
    GError* error = nullptr;
    EXPECT_TRUE(soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error));
    GSList* uris = soup_server_get_uris(server_);
    port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }
  ~LoopbackServer() {
    soup_server_disconnect(server_);
    g_object_unref(server_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/reports"; }
  std::vector<std::string> bodies;
  std::vector<std::string> methods;

 private:
  static void handle(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer data) {
    auto* self = static_cast<LoopbackServer*>(data);
    SoupMessageBody* body = soup_server_message_get_request_body(message);
    GBytes* bytes = soup_message_body_flatten(body);
    gsize size = 0;
    const char* raw = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    self->bodies.emplace_back(raw != nullptr ? raw : "", size);
    g_bytes_unref(bytes);
    self->methods.emplace_back(soup_server_message_get_method(message));
    soup_server_message_set_status(message, 204, nullptr);
  }
  SoupServer* server_ = nullptr;
  int port_ = 0;
};

TEST(CrashReports, RedactionCases) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"Bearer abc.def-123", "Bearer [redacted]"},
      {"authorization: bearer XYZ", "authorization: bearer [redacted]"},
      {"token " + kJwt + " expired", "token [redacted] expired"},
      {"GET /x?access_token=a1&refresh_token=b2&n=1", "GET /x?access_token=[redacted]&refresh_token=[redacted]&n=1"},
      {R"({"apikey": "k-1", "password":"p w"})", R"({"apikey": "[redacted]", "password":"[redacted]"})"},
      {"Bad state: It is not your turn.", "Bad state: It is not your turn."},
      // A token inside JSON text carried as a JSON string.
      {R"({"body":"{\"token\":\"tok-123\",\"n\":1}"})", R"({"body":"{\"token\":\"[redacted]\",\"n\":1}"})"},
      {R"(request {\\\"access_token\\\": \\\"a-9\\\"})", R"(request {\\\"access_token\\\": \\\"[redacted]\\\"})"},
      // Without a separator.
      {"refresh failed: token tok-7f3a9c expired", "refresh failed: token [redacted] expired"},
      {"the token expired", "the token expired"},
      {"Session expired, sign in again", "Session expired, sign in again"},
      // Single-quoted keys.
      {"{'token': 'tok-1', 'refreshToken':'r2'}", "{'token': '[redacted]', 'refreshToken':'[redacted]'}"},
      // More secret names.
      {"auth=a1 jwt: j2 credential=c3 credentials=c4 code_verifier=v5",
       "auth=[redacted] jwt: [redacted] credential=[redacted] credentials=[redacted] code_verifier=[redacted]"},
      {"x-api-key: k1, author: Ann", "x-api-key: [redacted], author: Ann"},
      // Basic authorization.
      {"Authorization: Basic dXNlcjpwYXNz", "Authorization: Basic [redacted]"},
      {"authorization=basic abcdefgh", "authorization=basic [redacted]"},
      {"sent Basic dXNlcjpwYXNzd29yZA== to the proxy", "sent Basic [redacted] to the proxy"},
      {"Basic settings were reset", "Basic settings were reset"},
      // A percent-encoded Bearer value, whole.
      {"Bearer abc%2Fdef%3D.ghi", "Bearer [redacted]"},
      {"Authorization: Bearer tok%20with%25", "Authorization: Bearer [redacted]"},
      // Already redacted text stays as it is.
      {"token=[redacted] Bearer [redacted]", "token=[redacted] Bearer [redacted]"},
  };
  for (const Case& c : cases) EXPECT_EQ(redactSecrets(c.text), c.expected) << c.text;
}

// Runs `f` on a thread with a small stack: a redaction whose stack grows with
// the text (recursion, a backtracking regex) crashes here at once.
void onSmallStack(const std::function<void()>& f) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t thread;
  auto run = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&f)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

std::string repeated(const std::string& piece, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += piece;
  return s;
}

TEST(CrashReports, RedactionOfLongTextsRunsInBoundedStack) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  const std::string plain(2'000'000, 'a');
  const std::string spaced = [] {
    std::string s;
    while (s.size() < 2'000'000) s += "It is not your turn. ";
    return s;
  }();
  const Case cases[] = {
      {"one long word", plain, plain},
      {"prose", spaced, spaced},
      {"a long token value", "token=" + plain + " end", "token=[redacted] end"},
      {"a long bearer value", "Bearer " + plain, "Bearer [redacted]"},
      {"a secret after long text", spaced + "access_token=tok123", spaced + "access_token=[redacted]"},
      {"many names", repeated("token:token=token ", 50'000), repeated("token:[redacted] ", 50'000)},
      {"many cookie headers", repeated("cookie:", 300'000), repeated("cookie:", 300'000)},
      {"a long cookie", "Cookie: a=" + plain, "Cookie: a=[redacted]"},
      {"a long cookie name", "Cookie: " + plain + "=1", "Cookie: " + plain + "=1"},
      {"a long scheme's credentials", "Authorization: Digest " + spaced, "Authorization: Digest [redacted]"},
      {"many encoded queries", repeated("%3Fcode%3D", 200'000), "%3Fcode%3D[redacted]"},
      {"a long run of backslashes", std::string(2'000'000, '\\'), std::string(2'000'000, '\\')},
      {"backslashes in a scheme's credentials", "Authorization: Digest a=1, b=" + std::string(2'000'000, '\\') + " c",
       "Authorization: Digest [redacted]"},
      {"many escaped names", repeated("\\u0074oken ", 200'000), repeated("\\u0074oken ", 200'000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string redacted;
    onSmallStack([&] { redacted = redactSecrets(c.text); });
    EXPECT_TRUE(redacted == c.expected) << redacted.substr(0, 200);
  }
}

TEST(CrashReports, AddressCases) {
  EXPECT_TRUE(isAllowedReportAddress("https://reports.example/api/1/"));
  EXPECT_TRUE(isAllowedReportAddress("http://127.0.0.1:9000/r"));
  EXPECT_TRUE(isAllowedReportAddress("http://localhost/r"));
  EXPECT_TRUE(isAllowedReportAddress("http://[::1]:80/r"));
  EXPECT_FALSE(isAllowedReportAddress("http://reports.example/r"));
  EXPECT_FALSE(isAllowedReportAddress("http://127.0.0.1.example/r"));
  EXPECT_FALSE(isAllowedReportAddress("ftp://reports.example/"));
  EXPECT_FALSE(isAllowedReportAddress("reports.example"));
  EXPECT_FALSE(isAllowedReportAddress(""));
}

TEST(CrashReports, UncaughtErrorIsWrittenWithoutToken) {
  testing::TempDir state;
  testing::ScopedEnvVar xdg("XDG_STATE_HOME", state.path());
  testing::ScopedEnvVar url("ZEPO_CRASH_REPORT_URL", std::nullopt);
  rt::VirtualScheduler scheduler;
  scheduler.reportErrors(true);
  CrashReporter reporter(scheduler, CrashReportSettings::fromDeployment());
  EXPECT_EQ(reporter.settings().reportDir, state.path() + "/zepo/crash-reports");
  EXPECT_EQ(reporter.settings().address, "");
  rt::ScopedErrorSink sink(reporter);
  rt::LogCapture log;

  scheduler.post([] { throw std::runtime_error(kSecretMessage); });
  scheduler.runUntilIdle();

  ASSERT_EQ(reporter.writtenFiles().size(), 1u);
  std::string text = *testing::readFile(reporter.writtenFiles()[0]);
  expectNoSecret(text);
  json report = json::parse(text);
  EXPECT_EQ(report["kind"], "error");
  EXPECT_EQ(report["platform"], "linux");
  EXPECT_EQ(report["error"]["type"], "std::runtime_error");
  EXPECT_NE(report["error"]["message"].get<std::string>().find("Bearer [redacted]"), std::string::npos);
  EXPECT_EQ(report["id"].get<std::string>().size(), 32u);
  EXPECT_FALSE(report.contains("user"));
  // The client's default personal data goes with every report.
  EXPECT_EQ(report["server_name"], g_get_host_name());
  EXPECT_NE(report["executable"].get<std::string>().find("test_app_shell"), std::string::npos);
  ASSERT_EQ(log.lines().size(), 1u);  // still logged, without the token
  expectNoSecret(log.lines()[0]);
  EXPECT_NE(log.lines()[0].find("Bearer [redacted]"), std::string::npos);
}

TEST(CrashReports, BootstrapRunsTheRunnerInsideTheReporter) {
  testing::TempDir state;
  testing::ScopedEnvVar xdg("XDG_STATE_HOME", state.path());
  testing::ScopedEnvVar url("ZEPO_CRASH_REPORT_URL", std::nullopt);
  static rt::VirtualScheduler scheduler;  // outlives the process-wide reporter
  rt::LogCapture log;
  bool ran = false;
  bootstrapSentry(scheduler, [&] {
    ran = true;
    throw std::runtime_error("runner failed");
  });
  EXPECT_TRUE(ran);
  CrashReporter& reporter = bootstrapCrashReports(scheduler);
  EXPECT_EQ(&rt::errorSink(), &reporter);
  ASSERT_EQ(reporter.writtenFiles().size(), 1u);
  EXPECT_EQ(reporter.writtenFiles()[0].rfind(state.path() + "/zepo/crash-reports/", 0), 0u);
  json report = json::parse(*testing::readFile(reporter.writtenFiles()[0]));
  EXPECT_EQ(report["error"]["context"], "Uncaught exception");
  EXPECT_EQ(report["error"]["message"], "runner failed");
  rt::setErrorSink(nullptr);
}

// A long error and a long feedback message are kept, redacted, on the
// application's own stack.
TEST(CrashReports, LongErrorsAndFeedbackAreReported) {
  testing::TempDir state;
  rt::VirtualScheduler scheduler;
  rt::LogCapture log;
  CrashReporter reporter(scheduler, {state.path(), ""});
  const std::string filler(100'000, 'a');
  reporter.report("load", std::make_exception_ptr(std::runtime_error(filler + " access_token=tok123")));
  auto delivered = reporter.sendFeedback({"Ann", "", filler + " Bearer " + kJwt});
  scheduler.runUntilIdle();
  EXPECT_FALSE(delivered.value());  // no address: kept only
  ASSERT_EQ(reporter.writtenFiles().size(), 2u);
  json error = json::parse(*testing::readFile(reporter.writtenFiles()[0]));
  EXPECT_TRUE(error["error"]["message"] == filler + " access_token=[redacted]");
  json feedback = json::parse(*testing::readFile(reporter.writtenFiles()[1]));
  EXPECT_TRUE(feedback["feedback"]["message"] == filler + " Bearer [redacted]");
}

TEST(CrashReports, MessageThatIsNotUtf8IsStillReported) {
  testing::TempDir state;
  rt::VirtualScheduler scheduler;
  rt::LogCapture log;
  CrashReporter reporter(scheduler, {state.path(), ""});
  reporter.report("load", std::make_exception_ptr(std::runtime_error("cannot open /tmp/caf\xE9.json")));
  ASSERT_EQ(reporter.writtenFiles().size(), 1u);
  json report = json::parse(*testing::readFile(reporter.writtenFiles()[0]));
  EXPECT_EQ(report["error"]["message"], "cannot open /tmp/caf\xEF\xBF\xBD.json");
  auto delivered = reporter.sendFeedback({"J\xFCrgen", "", "hello"});
  scheduler.runUntilIdle();
  EXPECT_FALSE(delivered.value());  // no address: kept only
  EXPECT_EQ(reporter.writtenFiles().size(), 2u);
}

TEST(CrashReports, DeliveredToTheConfiguredAddress) {
  LoopbackServer server;
  testing::TempDir state;
  rt::GlibScheduler scheduler;
  CrashReporter reporter(scheduler, {state.path(), server.url()});
  ASSERT_EQ(reporter.settings().address, server.url());
  {
    rt::ScopedErrorSink sink(reporter);
    rt::runGuarded("MatchSessionController.connect", [] { throw std::logic_error(kSecretMessage); });
  }
  ASSERT_TRUE(testing::runLoopUntil([&] { return !server.bodies.empty(); }));
  ASSERT_EQ(server.bodies.size(), 1u);
  EXPECT_EQ(server.methods[0], "POST");
  expectNoSecret(server.bodies[0]);
  json sent = json::parse(server.bodies[0]);
  EXPECT_EQ(sent["error"]["context"], "MatchSessionController.connect");
  EXPECT_EQ(sent["error"]["type"], "std::logic_error");
  ASSERT_EQ(reporter.writtenFiles().size(), 1u);
  EXPECT_EQ(json::parse(*testing::readFile(reporter.writtenFiles()[0])), sent);

  // Feedback goes the same way and says whether it arrived.
  auto delivered = reporter.sendFeedback({"Ana", "ana@example.org", "The cut button is hard to hit"});
  ASSERT_TRUE(testing::runLoopUntil([&] { return delivered.ready(); }));
  EXPECT_TRUE(delivered.value());
  ASSERT_EQ(server.bodies.size(), 2u);
  json feedback = json::parse(server.bodies[1]);
  EXPECT_EQ(feedback["kind"], "feedback");
  EXPECT_EQ(feedback["feedback"]["message"], "The cut button is hard to hit");
}

TEST(CrashReports, PlainHttpToAnotherHostIsNotSent) {
  testing::TempDir state;
  rt::VirtualScheduler scheduler;
  rt::LogCapture log;
  CrashReporter reporter(scheduler, {state.path(), "http://reports.example/r"});
  EXPECT_EQ(reporter.settings().address, "");
  auto delivered = reporter.sendFeedback({"", "", "hello"});
  scheduler.runUntilIdle();
  EXPECT_FALSE(delivered.value());
  EXPECT_EQ(reporter.writtenFiles().size(), 1u);
}

TEST(CrashReports, UnreachableAddressNeverFailsTheApplication) {
  testing::TempDir state;
  rt::GlibScheduler scheduler;
  rt::LogCapture log;
  CrashReporter reporter(scheduler, {state.path(), "http://127.0.0.1:1/reports"});
  auto delivered = reporter.sendFeedback({"", "", "hello"});
  ASSERT_TRUE(testing::runLoopUntil([&] { return delivered.ready(); }));
  EXPECT_FALSE(delivered.value());
  EXPECT_TRUE(log.contains("crash report not delivered"));
}

}  // namespace
}  // namespace zepo::shell
