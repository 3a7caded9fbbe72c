// What the loopback servers' executables (zepo_fakeauth, zepo_fakeserver)
// share around their options: the usage line, whole-number option values,
// starting the server, and serving until SIGINT or SIGTERM.
#pragma once

#include <glib-unix.h>
#include <glib.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace zepo::loopback {

// Prints "usage: <line>" to stderr; returns the exit status of bad usage.
inline int usage(const char* line) {
  std::fprintf(stderr, "usage: %s\n", line);
  return 2;
}

// `text` as a whole decimal number in [lo, hi], nothing else around it.
inline bool readNumber(const char* text, long lo, long hi, long& out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < lo || v > hi) return false;
  out = v;
  return true;
}

// Starts `server`; a failure is printed as "<program>: <message>".
template <class Server>
bool startServer(const char* program, Server& server) {
  try {
    server.start();
    return true;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", program, e.what());
    return false;
  }
}

// Runs the default main loop until SIGINT or SIGTERM.
inline void serveUntilSignalled() {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  auto quit = [](gpointer data) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(data));
    return G_SOURCE_REMOVE;
  };
  g_unix_signal_add(SIGINT, quit, loop);
  g_unix_signal_add(SIGTERM, quit, loop);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
}

}  // namespace zepo::loopback
