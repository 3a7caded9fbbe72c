#include "app/shell/command_runner.hpp"

#include <gio/gio.h>

#include "app/shell/log.hpp"

namespace zepo::shell {
namespace {

struct Pending {
  std::function<void(bool)> done;
};

void finished(GObject* source, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  g_subprocess_wait_finish(G_SUBPROCESS(source), result, nullptr);
  g_object_unref(source);
  if (pending->done) pending->done(true);
  delete pending;
}

gboolean notStarted(gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  if (pending->done) pending->done(false);
  delete pending;
  return G_SOURCE_REMOVE;
}

}  // namespace

void SubprocessRunner::run(std::vector<std::string> argv, std::function<void(bool started)> done) {
  if (argv.empty()) {
    g_idle_add(notStarted, new Pending{std::move(done)});
    return;
  }
  std::vector<const char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(arg.c_str());
  args.push_back(nullptr);
  GError* error = nullptr;
  GSubprocess* process = g_subprocess_newv(
      args.data(), static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE),
      &error);
  auto* pending = new Pending{std::move(done)};
  if (process == nullptr) {
    logDebug("cannot run " + (argv.empty() ? std::string("(nothing)") : argv.front()) + ": " +
             (error != nullptr ? error->message : "unknown error"));
    g_clear_error(&error);
    g_idle_add(notStarted, pending);
    return;
  }
  g_subprocess_wait_async(process, nullptr, finished, pending);
}

CommandRunner& commandRunner() {
  static SubprocessRunner runner;
  return runner;
}

}  // namespace zepo::shell
