// zepo_fakeserver: the loopback game server for local runs of online play.
//   zepo_fakeserver --port N [--engine PATH] [--bot-level L] [--bot-delay-ms MS] [--turn-ms MS]
//                   [--kick-after N] [--test-controls] [--log-moves]
// Listens on 127.0.0.1 only. Accepts the access tokens the loopback account
// server (zepo_fakeauth) issues under the same ZEPO_DEV_TOKEN_SECRET.
#include <glib-unix.h>
#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "tools/fakeserver/fake_server.hpp"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: zepo_fakeserver --port N [--engine PATH] [--bot-level L] [--bot-delay-ms MS] "
               "[--turn-ms MS] [--kick-after N] [--test-controls] [--log-moves]\n");
  return 2;
}

bool readNumber(const char* text, long lo, long hi, long& out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < lo || v > hi) return false;
  out = v;
  return true;
}

}  // namespace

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
    if (i + 1 >= argc) return usage();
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
    } else {
      return usage();
    }
  }
  if (!havePort) return usage();

  zepo::fakeserver::FakeServer server(options);
  if (logMoves) {
    server.onMove = [](const zepo::fakeserver::AcceptedMove& m) {
      std::printf("move table=%s seq=%lld-%lld seat=%d by=%s type=%s request=%s\n", m.tableId.c_str(),
                  static_cast<long long>(m.firstSeq), static_cast<long long>(m.lastSeq), m.seat, m.by.c_str(),
                  m.type.c_str(), m.requestId.empty() ? "-" : m.requestId.c_str());
      std::fflush(stdout);
    };
  }
  try {
    server.start();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zepo_fakeserver: %s\n", e.what());
    return 1;
  }
  std::printf("zepo_fakeserver: listening on %s (GAME_WS_URL=%s)\n", server.httpBase().c_str(),
              server.wsUrl().c_str());
  std::fflush(stdout);

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  auto quit = [](gpointer data) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(data));
    return G_SOURCE_REMOVE;
  };
  g_unix_signal_add(SIGINT, quit, loop);
  g_unix_signal_add(SIGTERM, quit, loop);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  return 0;
}
