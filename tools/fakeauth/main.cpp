// zepo_fakeauth: the loopback account server for local runs of sign-in.
//   zepo_fakeauth [--port N] [--anon-key KEY] [--token-ttl SECONDS] [--email ADDRESS]
// Listens on 127.0.0.1 only. Access tokens are signed with
// ZEPO_DEV_TOKEN_SECRET (or the development default), which the loopback game
// server checks with the same secret.
#include <glib-unix.h>
#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "tools/fakeauth/fake_auth_server.hpp"

namespace {

int usage() {
  std::fprintf(stderr, "usage: zepo_fakeauth [--port N] [--anon-key KEY] [--token-ttl SECONDS] [--email ADDRESS]\n");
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
  zepo::fakeauth::FakeAuthOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return usage();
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
    } else {
      return usage();
    }
  }
  zepo::fakeauth::FakeAuthServer server(options);
  try {
    server.start();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zepo_fakeauth: %s\n", e.what());
    return 1;
  }
  std::printf("zepo_fakeauth: listening on %s (SUPABASE_URL=%s SUPABASE_ANON_KEY=%s)\n", server.baseUrl().c_str(),
              server.baseUrl().c_str(), options.anonKey.c_str());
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
