// Helpers of the shell tests: temporary folders, environment variables set
// for a scope, and running the GLib main loop until something happened.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <glib.h>
#include <glib/gstdio.h>

namespace zepo::shell::testing {

class TempDir {
 public:
  TempDir() {
    gchar* dir = g_dir_make_tmp("zepo-shell-XXXXXX", nullptr);
    path_ = dir;
    g_free(dir);
  }
  ~TempDir() { removeTree(path_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  static void removeTree(const std::string& path) {
    if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR) && !g_file_test(path.c_str(), G_FILE_TEST_IS_SYMLINK)) {
      if (GDir* dir = g_dir_open(path.c_str(), 0, nullptr)) {
        while (const char* name = g_dir_read_name(dir)) removeTree(path + "/" + name);
        g_dir_close(dir);
      }
      g_rmdir(path.c_str());
    } else {
      g_unlink(path.c_str());
    }
  }

 private:
  std::string path_;
};

// Sets (or, with std::nullopt, unsets) an environment variable for a scope.
class ScopedEnvVar {
 public:
  ScopedEnvVar(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = g_getenv(name)) previous_ = old;
    if (value) {
      g_setenv(name, value->c_str(), TRUE);
    } else {
      g_unsetenv(name);
    }
  }
  ~ScopedEnvVar() {
    if (previous_) {
      g_setenv(name_.c_str(), previous_->c_str(), TRUE);
    } else {
      g_unsetenv(name_.c_str());
    }
  }
  ScopedEnvVar(const ScopedEnvVar&) = delete;
  ScopedEnvVar& operator=(const ScopedEnvVar&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

inline std::optional<std::string> readFile(const std::string& path) {
  gchar* contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr)) return std::nullopt;
  std::string text(contents, length);
  g_free(contents);
  return text;
}

inline void writeFile(const std::string& path, const std::string& text, int mode = 0644) {
  g_file_set_contents(path.c_str(), text.data(), static_cast<gssize>(text.size()), nullptr);
  g_chmod(path.c_str(), mode);
}

// Runs the default main context until `done()` or the time limit; gives done().
inline bool runLoopUntil(const std::function<bool()>& done,
                         std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
  gint64 end = g_get_monotonic_time() + limit.count() * 1000;
  while (!done() && g_get_monotonic_time() < end) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  return done();
}

}  // namespace zepo::shell::testing
