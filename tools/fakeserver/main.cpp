// zepo_fakeserver: the loopback game server for local runs of online play.
//   zepo_fakeserver --port N [--engine PATH] [--bot-level L] [--bot-delay-ms MS] [--turn-ms MS]
//                   [--kick-after N] [--profiles FILE] [--test-controls] [--log-moves]
// Listens on 127.0.0.1 only. Accepts the access tokens the loopback account
// server (zepo_fakeauth) issues under the same ZEPO_DEV_TOKEN_SECRET, and
// with --profiles reads usernames from the profile store that server keeps
// (zepo_fakeauth --profiles FILE).
#include <cstdio>
#include <string>

#include "tools/fakeserver/fake_server.hpp"
#include "tools/loopback_main.hpp"

namespace {

constexpr const char* kUsage =
    "zepo_fakeserver --port N [--engine PATH] [--bot-level L] [--bot-delay-ms MS] "
    "[--turn-ms MS] [--kick-after N] [--profiles FILE] [--test-controls] [--log-moves]";

}  // namespace

using zepo::loopback::readNumber;
using zepo::loopback::usage;

int main(int argc, char** argv) {
  zepo::fakeserver::FakeServerOptions options;
  options.enginePath = ZEPO_ENGINE_PATH;
  bool havePort = false;
  bool logMoves = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--test-controls") {
      options.testControls = true;
      continue;
    }
    if (arg == "--log-moves") {
      logMoves = true;
      continue;
    }
    if (i + 1 >= argc) return usage(kUsage);
    const char* value = argv[++i];
    long n = 0;
    if (arg == "--port" && readNumber(value, 0, 65535, n)) {
      options.port = static_cast<unsigned>(n);
      havePort = true;
    } else if (arg == "--engine") {
      options.enginePath = value;
    } else if (arg == "--bot-level" && readNumber(value, 0, 255, n)) {
      options.botLevel = static_cast<int>(n);
    } else if (arg == "--bot-delay-ms" && readNumber(value, 0, 60000, n)) {
      options.botDelayMs = static_cast<unsigned>(n);
    } else if (arg == "--turn-ms" && readNumber(value, 1, 3600000, n)) {
      options.turnMs = static_cast<unsigned>(n);
    } else if (arg == "--kick-after" && readNumber(value, 0, 1000, n)) {
      options.kickAfterTimeouts = static_cast<unsigned>(n);
    } else if (arg == "--profiles" && *value != '\0') {
      options.profileStore = value;
    } else {
      return usage(kUsage);
    }
  }
  if (!havePort) return usage(kUsage);

  zepo::fakeserver::FakeServer server(options);
  if (logMoves) {
    server.onMove = [](const zepo::fakeserver::AcceptedMove& m) {
      std::printf("move table=%s seq=%lld-%lld seat=%d by=%s type=%s request=%s\n", m.tableId.c_str(),
                  static_cast<long long>(m.firstSeq), static_cast<long long>(m.lastSeq), m.seat, m.by.c_str(),
                  m.type.c_str(), m.requestId.empty() ? "-" : m.requestId.c_str());
      std::fflush(stdout);
    };
  }
  if (!zepo::loopback::startServer("zepo_fakeserver", server)) return 1;
  std::printf("zepo_fakeserver: listening on %s (GAME_WS_URL=%s)\n", server.httpBase().c_str(),
              server.wsUrl().c_str());
  std::fflush(stdout);

  zepo::loopback::serveUntilSignalled();
  return 0;
}
