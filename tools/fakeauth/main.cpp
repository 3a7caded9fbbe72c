// zepo_fakeauth: the loopback account server for local runs of sign-in.
//   zepo_fakeauth [--port N] [--anon-key KEY] [--token-ttl SECONDS] [--email ADDRESS]
//                 [--profiles FILE] [--test-controls]
// Listens on 127.0.0.1 only. --profiles keeps every profile row in FILE for
// the loopback game server (zepo_fakeserver --profiles FILE) to read
// usernames from; --test-controls serves the /_test/ controls. Access
// tokens are signed with ZEPO_DEV_TOKEN_SECRET (or the development default),
// which the loopback game server checks with the same secret.
#include <cstdio>
#include <string>

#include "tools/fakeauth/fake_auth_server.hpp"
#include "tools/loopback_main.hpp"

namespace {

constexpr const char* kUsage =
    "zepo_fakeauth [--port N] [--anon-key KEY] [--token-ttl SECONDS] [--email ADDRESS] [--profiles FILE] "
    "[--test-controls]";

}  // namespace

using zepo::loopback::readNumber;
using zepo::loopback::usage;

int main(int argc, char** argv) {
  zepo::fakeauth::FakeAuthOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--test-controls") {
      options.testControls = true;
      continue;
    }
    if (i + 1 >= argc) return usage(kUsage);
    const char* value = argv[++i];
    long n = 0;
    if (arg == "--port" && readNumber(value, 0, 65535, n)) {
      options.port = static_cast<unsigned>(n);
    } else if (arg == "--anon-key" && *value != '\0') {
      options.anonKey = value;
    } else if (arg == "--token-ttl" && readNumber(value, 5, 86400, n)) {
      options.accessTokenTtl = n;
    } else if (arg == "--email" && *value != '\0') {
      options.defaultEmail = value;
    } else if (arg == "--profiles" && *value != '\0') {
      options.profileStore = value;
    } else {
      return usage(kUsage);
    }
  }
  zepo::fakeauth::FakeAuthServer server(options);
  if (!zepo::loopback::startServer("zepo_fakeauth", server)) return 1;
  std::printf("zepo_fakeauth: listening on %s (SUPABASE_URL=%s SUPABASE_ANON_KEY=%s)\n", server.baseUrl().c_str(),
              server.baseUrl().c_str(), options.anonKey.c_str());
  std::fflush(stdout);

  zepo::loopback::serveUntilSignalled();
  return 0;
}
