/*
 * Compares what the desktop has registered for the URL scheme with what should be there, and
 * repairs it only on a difference. registerDesktopUrlSchemeIfNeeded reads the entry file, then
 * asks xdg-mime and GIO through a query; the answer decides whether the file is rewritten and the
 * two registration commands run. What follows the query happens in callbacks, so each step carries
 * its own data: QueryCall through GLib, Registration through the commands. Failures caught on the
 * way go to the debug log, and `done` still runs.
 */
#include "app/shell/desktop_entry.hpp"

#include <memory>
#include <stdexcept>

#include <gio/gio.h>
#include <glib.h>
#include <glib/gstdio.h>

#include "app/rt/error_sink.hpp"
#include "app/shell/log.hpp"

#ifndef ZEPO_APP_ID
#define ZEPO_APP_ID "app.zepo.Zepo"
#endif

namespace zepo::shell {
namespace {

// Only a missing file gives none; another read failure, such as a lack of permission, throws with
// GLib's message, copied before the error that owns it is freed.
std::optional<std::string> readIfExists(const std::string& path) {
  gchar* contents = nullptr;
  gsize length = 0;
  GError* error = nullptr;
  if (!g_file_get_contents(path.c_str(), &contents, &length, &error)) {
    bool missing = g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT);
    std::string message = error->message;
    g_clear_error(&error);
    if (missing) return std::nullopt;
    throw std::runtime_error(message);
  }
  std::string text(contents, length);
  g_free(contents);
  return text;
}

std::string schemeMimeType() { return std::string("x-scheme-handler/") + kUrlScheme; }

// State shared by the two chained commands. It must be held by a shared_ptr, since runCommands
// calls shared_from_this, which throws otherwise.
struct Registration : std::enable_shared_from_this<Registration> {
  std::string dir;
  std::string fileName;
  CommandRunner* runner = nullptr;
  std::function<void()> done;

  void runCommands() {
    // Each callback holds `self`, which keeps the strings and `done` alive after the caller's own
    // pointer is gone.
    auto self = shared_from_this();
    runner->run({"update-desktop-database", dir}, [self](bool started) {
      if (!started) logDebug("update-desktop-database is not installed (package desktop-file-utils)");
      // Issued from the first command's callback whether or not that tool started, as either may
      // be installed without the other.
      self->runner->run({"xdg-mime", "default", self->fileName, schemeMimeType()}, [self](bool started) {
        if (!started) {
          logDebug(std::string("xdg-mime is not installed (package xdg-utils): the ") + kUrlScheme +
                   " links of the browser sign-in have no handler");
        }
        if (self->done) self->done();
      });
    });
  }
};

// Heap-allocated state of one query, passed through GLib as a raw pointer; the callback that
// receives it puts it into a unique_ptr and so frees it once. `process` is null when xdg-mime
// could not be started.
struct QueryCall {
  GSubprocess* process;
  std::function<void(SchemeHandlerAnswer)> answer;
  std::function<std::string()> gio;
};

void queryFinished(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<QueryCall> call(static_cast<QueryCall*>(data));
  gchar* out = nullptr;
  GError* error = nullptr;
  SchemeHandlerAnswer answer;
  if (g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), result, &out, nullptr, &error)) {
    answer.known = true;
    std::string text = out != nullptr ? out : "";
    // Without a newline find returns npos and substr keeps the whole text; empty output gives an
    // empty name, which means no handler.
    answer.desktopFile = text.substr(0, text.find('\n'));
  } else {
    logDebug(std::string("xdg-mime query failed: ") + (error != nullptr ? error->message : "unknown error"));
    g_clear_error(&error);
  }
  g_free(out);
  g_object_unref(call->process);
  answer.gioHandler = call->gio();
  rt::runGuarded("desktop scheme handler", [&] { call->answer(answer); });
}

void writeEntry(const std::string& dir, const std::string& file, const std::string& content) {
  if (g_mkdir_with_parents(dir.c_str(), 0755) != 0) {
    throw std::runtime_error("cannot create " + dir + ": " + g_strerror(errno));
  }
  GError* error = nullptr;
  // GLib writes a temporary file and renames it over the target, so a reader does not meet a
  // half-written entry.
  if (!g_file_set_contents(file.c_str(), content.data(), static_cast<gssize>(content.size()), &error)) {
    std::string message = error->message;
    g_clear_error(&error);
    throw std::runtime_error(message);
  }
}

}  // namespace

const char* applicationId() { return ZEPO_APP_ID; }

std::string quoteExecArgument(const std::string& path) {
  std::string out = "\"";
  for (char c : path) {
    switch (c) {
      // Quoting rule inside double quotes: a backslash before " ` $ and \;
      // then the string escape doubles every backslash.
      case '"': out += "\\\\\""; break;
      case '`': out += "\\\\`"; break;
      case '$': out += "\\\\$"; break;
      case '\\': out += "\\\\\\\\"; break;
      // String escapes for control characters a value cannot hold raw.
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      // Field codes: a literal percent sign is written twice.
      case '%': out += "%%"; break;
      default: out += c; break;
    }
  }
  out += '"';
  return out;
}

std::string desktopEntryContent(const std::string& executablePath) {
  return std::string("[Desktop Entry]\n") +
         "Type=Application\n"
         "Name=Zepo\n"
         "Exec=" + quoteExecArgument(executablePath) + " %u\n" +
         "NoDisplay=true\n"
         "MimeType=x-scheme-handler/" + kUrlScheme + ";\n";
}

std::optional<std::string> userApplicationsDir() {
  const char* dataHome = g_getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME counts as unset, as the XDG base directory rules ask, and HOME is
  // tried instead.
  if (dataHome != nullptr && g_path_is_absolute(dataHome)) return std::string(dataHome) + "/applications";
  const char* home = g_getenv("HOME");
  if (home != nullptr && *home != '\0') return std::string(home) + "/.local/share/applications";
  return std::nullopt;
}

std::string runningExecutablePath() {
  gchar* resolved = g_file_read_link("/proc/self/exe", nullptr);
  if (resolved == nullptr) throw std::runtime_error("cannot resolve the running executable");
  std::string path(resolved);
  g_free(resolved);
  return path;
}

std::string gioSchemeHandler() {
  GAppInfo* info = g_app_info_get_default_for_uri_scheme(kUrlScheme);
  if (info == nullptr) return "";
  const char* id = g_app_info_get_id(info);
  // The id may be null and its string belongs to `info`, so it is copied before the unref.
  std::string out = id != nullptr ? id : "";
  g_object_unref(info);
  return out;
}

// `answer` is not called before this returns: both paths deliver it from the main loop, which must
// be running.
void queryDesktopSchemeHandler(std::function<void(SchemeHandlerAnswer)> answer, std::function<std::string()> gio) {
  if (!gio) gio = gioSchemeHandler;
  const std::string mimeType = schemeMimeType();
  const gchar* argv[] = {"xdg-mime", "query", "default", mimeType.c_str(), nullptr};
  GError* error = nullptr;
  GSubprocess* process = g_subprocess_newv(
      argv, static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE), &error);
  if (process == nullptr) {
    logDebug(std::string("xdg-mime is not installed (package xdg-utils): cannot tell whether the ") + kUrlScheme +
             " scheme has a handler");
    g_clear_error(&error);
    // Answered on a later turn of the loop, as a finished query would be.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          std::unique_ptr<QueryCall> call(static_cast<QueryCall*>(data));
          rt::runGuarded("desktop scheme handler", [&] { call->answer(SchemeHandlerAnswer{false, "", call->gio()}); });
          return G_SOURCE_REMOVE;
        },
        new QueryCall{nullptr, std::move(answer), std::move(gio)}, nullptr);
    return;
  }
  g_subprocess_communicate_utf8_async(process, nullptr, nullptr, queryFinished,
                                      new QueryCall{process, std::move(answer), std::move(gio)});
}

void registerDesktopUrlSchemeIfNeeded(DesktopRegistration options, std::function<void()> done) {
  try {
    std::optional<std::string> dir = userApplicationsDir();
    if (!dir) {
      logDebug("registerDesktopUrlSchemeIfNeeded skipped: neither XDG_DATA_HOME nor HOME is set");
      if (done) done();
      return;
    }
    std::string exe = options.executablePath.empty() ? runningExecutablePath() : options.executablePath;
    std::string fileName = (options.appId.empty() ? std::string(applicationId()) : options.appId) + ".desktop";
    std::string file = *dir + "/" + fileName;
    std::string expected = desktopEntryContent(exe);

    // A missing file reads as none, which compares unequal to a string, so absence and difference
    // both lead to a write.
    const bool fileRight = readIfExists(file) == expected;
    SchemeHandlerQuery query = options.queryHandler;
    if (!query)
      query = [gio = options.gioHandler](std::function<void(SchemeHandlerAnswer)> answer) {
        queryDesktopSchemeHandler(std::move(answer), gio);
      };
    CommandRunner* runner = options.runner != nullptr ? options.runner : &commandRunner();
    // The continuation captures its data by value, as the query may answer after this function has
    // returned; `runner` is a plain pointer and must still exist then.
    query([dir = *dir, fileName, file, expected, fileRight, runner, done](SchemeHandlerAnswer handler) {
      // An unknown xdg-mime answer, or a GIO answer that was not given, counts as right, so a
      // missing xdg-mime alone does not cause a registration. An empty name differs from
      // `fileName` and does cause one.
      const bool xdgRight = !handler.known || handler.desktopFile == fileName;
      const bool gioRight = !handler.gioHandler || *handler.gioHandler == fileName;
      if (fileRight && xdgRight && gioRight) {
        if (done) done();
        return;
      }
      if (!xdgRight) {
        logDebug("registerDesktopUrlSchemeIfNeeded: the " + schemeMimeType() + " handler is \"" +
                 handler.desktopFile + "\", registering " + fileName);
      } else if (!gioRight) {
        logDebug("registerDesktopUrlSchemeIfNeeded: GIO's " + schemeMimeType() + " handler is \"" +
                 *handler.gioHandler + "\", registering " + fileName);
      }
      try {
        // A right file is left untouched; the commands below still run when only a handler is
        // wrong.
        if (!fileRight) writeEntry(dir, file, expected);
      } catch (const std::exception& error) {
        logDebug(std::string("registerDesktopUrlSchemeIfNeeded failed: ") + error.what());
        if (done) done();
        return;
      }
      auto registration = std::make_shared<Registration>();
      registration->dir = dir;
      registration->fileName = fileName;
      registration->runner = runner;
      registration->done = done;
      registration->runCommands();
    });
  } catch (const std::exception& error) {
    logDebug(std::string("registerDesktopUrlSchemeIfNeeded failed: ") + error.what());
    if (done) done();
  }
}

}  // namespace zepo::shell
