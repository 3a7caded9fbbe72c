/*
 * Starts programs through GIO and reports back once each has ended. A successful start hands a
 * heap-allocated Pending to the asynchronous wait, and finished consumes it. A failed start goes
 * through notStarted, which posts to the scheduler so that done does not run inside run itself.
 */
#include "app/shell/command_runner.hpp"

#include <gio/gio.h>

#include "app/rt/error_sink.hpp"
#include "app/rt/glib_scheduler.hpp"
#include "app/shell/log.hpp"

namespace zepo::shell {
namespace {

struct Pending {
  std::function<void(bool)> done;
};

// GIO's completion of the wait, on the loop: the caller's done runs guarded.
void finished(GObject* source, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  // The wait's outcome is ignored, so done gets true even after a nonzero exit.
  g_subprocess_wait_finish(G_SUBPROCESS(source), result, nullptr);
  // Drops the reference that g_subprocess_newv returned, held until the wait completed.
  g_object_unref(source);
  rt::runGuarded("command finished", [&] {
    if (pending->done) pending->done(true);
  });
  delete pending;
}

}  // namespace

void SubprocessRunner::notStarted(std::function<void(bool started)> done) {
  scheduler_.post([done = std::move(done)] {
    if (done) done(false);
  });
}

void SubprocessRunner::run(std::vector<std::string> argv, std::function<void(bool started)> done) {
  if (argv.empty()) {
    notStarted(std::move(done));
    return;
  }
  // These pointers borrow from argv's strings, so argv must stay unchanged until the spawn call;
  // the final null ends the vector for GIO.
  std::vector<const char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(arg.c_str());
  args.push_back(nullptr);
  GError* error = nullptr;
  GSubprocess* process = g_subprocess_newv(
      args.data(), static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE),
      &error);
  if (process == nullptr) {
    logDebug("cannot run " + argv.front() + ": " + (error != nullptr ? error->message : "unknown error"));
    g_clear_error(&error);
    notStarted(std::move(done));
    return;
  }
  g_subprocess_wait_async(process, nullptr, finished, new Pending{std::move(done)});
}

CommandRunner& commandRunner() {
  // Declared before the runner, which keeps a reference to it; statics are destroyed in reverse
  // order.
  static rt::GlibScheduler scheduler;
  static SubprocessRunner runner(scheduler);
  return runner;
}

}  // namespace zepo::shell
