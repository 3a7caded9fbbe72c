#include "app/shell/desktop_entry.hpp"

#include <memory>
#include <stdexcept>

#include <glib.h>
#include <glib/gstdio.h>

#include "app/shell/log.hpp"

#ifndef ZEPO_APP_ID
#define ZEPO_APP_ID "app.zepo.Zepo"
#endif

namespace zepo::shell {
namespace {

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

struct Registration : std::enable_shared_from_this<Registration> {
  std::string dir;
  std::string fileName;
  CommandRunner* runner = nullptr;
  std::function<void()> done;

  void runCommands() {
    auto self = shared_from_this();
    runner->run({"update-desktop-database", dir}, [self](bool) {
      self->runner->run({"xdg-mime", "default", self->fileName, std::string("x-scheme-handler/") + kUrlScheme},
                        [self](bool) {
                          if (self->done) self->done();
                        });
    });
  }
};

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

    std::optional<std::string> existing = readIfExists(file);
    if (existing && *existing == expected) {
      if (done) done();
      return;
    }
    if (g_mkdir_with_parents(dir->c_str(), 0755) != 0) {
      throw std::runtime_error("cannot create " + *dir + ": " + g_strerror(errno));
    }
    GError* error = nullptr;
    if (!g_file_set_contents(file.c_str(), expected.data(), static_cast<gssize>(expected.size()), &error)) {
      std::string message = error->message;
      g_clear_error(&error);
      throw std::runtime_error(message);
    }

    auto registration = std::make_shared<Registration>();
    registration->dir = *dir;
    registration->fileName = fileName;
    registration->runner = options.runner != nullptr ? options.runner : &commandRunner();
    registration->done = std::move(done);
    registration->runCommands();
  } catch (const std::exception& error) {
    logDebug(std::string("registerDesktopUrlSchemeIfNeeded failed: ") + error.what());
    if (done) done();
  }
}

}  // namespace zepo::shell
