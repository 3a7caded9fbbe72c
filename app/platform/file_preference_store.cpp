#include "app/platform/file_preference_store.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string_view>

#include "app/rt/log.hpp"

namespace zepo::platform {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> absoluteFromEnv(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  fs::path p(v);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

std::string errnoText(const std::string& what, const fs::path& p) {
  return what + " " + p.string() + ": " + std::strerror(errno);
}

// Whether the JSON text nests arrays and objects deeper than `limit` (the
// top-level object counts as one). A scan of the bytes, so a hostile file
// costs no recursion.
bool nestsDeeperThan(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool inString = false, escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

// Reads at most `limit` + 1 bytes of the file, enough to tell that it is too
// large without reading all of it.
std::string readAtMost(const fs::path& file, std::size_t limit) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw PreferenceStoreError(errnoText("Cannot open", file));
  std::string text;
  char buffer[1 << 16];
  while (text.size() <= limit) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::string message = errnoText("Cannot read", file);
      ::close(fd);
      throw PreferenceStoreError(message);
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

bool isTempChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// What the store's temporary file names carry: "." + the file's name + the
// marker + the writer's process id + "-" + six letters or digits (mkostemp's).
constexpr std::string_view kTempMarker = ".zepo-tmp-";

// The name of a temporary file for the file `base`, with mkostemp's six
// placeholders at the end.
std::string tempPattern(std::string_view base) {
  return "." + std::string(base) + std::string(kTempMarker) + std::to_string(::getpid()) + "-XXXXXX";
}

// Whether `name` is a temporary file of the store's file `base` that no
// living writer holds: exactly the store's own name ("." + base +
// ".zepo-tmp-<pid>-XXXXXX") of a process that is gone or of this one (whose
// writes finish before they return). Nothing else is ever taken for one: not
// the names older builds gave their temporary files ("<base>.XXXXXX"), which
// nothing tells from a copy the user made ("preferences.json.Backup").
bool isStaleTemp(std::string_view name, std::string_view base) {
  if (name.size() < 1 + base.size() + kTempMarker.size() || name[0] != '.') return false;
  name.remove_prefix(1);
  if (name.substr(0, base.size()) != base) return false;
  name.remove_prefix(base.size());
  if (name.substr(0, kTempMarker.size()) != kTempMarker) return false;
  name.remove_prefix(kTempMarker.size());
  // <pid>-XXXXXX
  if (name.size() < 8 || name[name.size() - 7] != '-' || !std::all_of(name.end() - 6, name.end(), isTempChar)) {
    return false;
  }
  const std::string_view pid = name.substr(0, name.size() - 7);
  if (pid.size() > 9 || pid[0] == '0' || !std::all_of(pid.begin(), pid.end(), isDigit)) return false;
  const pid_t owner = static_cast<pid_t>(std::stol(std::string(pid)));
  return owner == ::getpid() || (::kill(owner, 0) != 0 && errno == ESRCH);
}

// Removes the temporary files a write cut short (the process killed between
// creating and renaming one) left beside `file`: only regular files of the
// store's own name, owned by this user, with the one link and the mode 0600
// that mkostemp gave them.
void removeStaleTemps(const fs::path& file) {
  const fs::path folder = file.parent_path();
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  const std::string base = file.filename().string();
  int removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (!isStaleTemp(entry->d_name, base)) continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != ::geteuid() || st.st_nlink != 1 || (st.st_mode & 07777) != 0600) {
      continue;
    }
    if (::unlinkat(::dirfd(dir), entry->d_name, 0) == 0) ++removed;
  }
  ::closedir(dir);
  if (removed > 0) {
    rt::debugPrint("FilePreferenceStore: removed " + std::to_string(removed) + " unfinished temporary file(s) beside " +
                   file.string());
  }
}

// Flushes the folder's entries, so a rename in it survives a power loss.
void syncFolder(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

FilePreferenceStore::FilePreferenceStore(rt::Scheduler& scheduler) : scheduler_(scheduler), file_(defaultPath()) {}

FilePreferenceStore::FilePreferenceStore(rt::Scheduler& scheduler, fs::path file)
    : scheduler_(scheduler), file_(std::move(file)) {}

std::optional<fs::path> FilePreferenceStore::defaultPath() {
  if (auto xdg = absoluteFromEnv("XDG_DATA_HOME")) return *xdg / "zepo" / "preferences.json";
  if (auto home = absoluteFromEnv("HOME")) return *home / ".local" / "share" / "zepo" / "preferences.json";
  return std::nullopt;
}

// Runs f() now and hands its result (or error) to a future.
template <class F>
auto FilePreferenceStore::run(F f) {
  using T = std::invoke_result_t<F>;
  rt::Promise<T> promise(scheduler_);
  try {
    if constexpr (std::is_void_v<T>) {
      f();
      promise.setValue();
    } else {
      promise.setValue(f());
    }
  } catch (...) {
    promise.setError(std::current_exception());
  }
  return promise.future();
}

void FilePreferenceStore::ensureLoaded() {
  if (!file_) throw PreferenceStoreUnavailable("no data directory (XDG_DATA_HOME and HOME are unset)");
  if (loaded_) return;
  removeStaleTemps(*file_);
  std::error_code ec;
  if (!fs::exists(*file_, ec)) {
    if (ec) throw PreferenceStoreError("Cannot read " + file_->string() + ": " + ec.message());
    data_.clear();
    loaded_ = true;
    return;
  }
  const std::string text = readAtMost(*file_, kMaxFileBytes);
  data_.clear();
  // A file the store could not have written is damaged (or planted): parsing
  // it could exhaust memory or, copied recursively, the stack.
  std::string damage;
  if (text.size() > kMaxFileBytes) {
    damage = "is larger than " + std::to_string(kMaxFileBytes) + " bytes";
  } else if (nestsDeeperThan(text, kMaxNesting)) {
    damage = "nests deeper than " + std::to_string(kMaxNesting) + " levels";
  } else if (auto parsed = nlohmann::json::parse(text, nullptr, false); parsed.is_discarded() || !parsed.is_object()) {
    damage = "is not a JSON object";
  } else {
    for (auto& [k, v] : parsed.items()) data_[k] = std::move(v);
  }
  if (!damage.empty()) {
    // Keep the damaged file for inspection; start afresh.
    fs::path aside = *file_;
    aside += ".corrupt";
    fs::rename(*file_, aside, ec);
    rt::debugPrint("FilePreferenceStore: " + file_->string() + " " + damage + "; moved to " + aside.string() +
                   (ec ? " (move failed: " + ec.message() + ")" : ""));
  }
  loaded_ = true;
}

void FilePreferenceStore::writeFile(const std::map<std::string, Value>& data) {
  nlohmann::json object = nlohmann::json::object();
  for (const auto& [k, v] : data) object[k] = v;
  std::string text = object.dump(2);
  text.push_back('\n');

  // Never write a file the next start would refuse.
  if (text.size() > kMaxFileBytes || nestsDeeperThan(text, kMaxNesting)) {
    throw PreferenceStoreError("Cannot write " + file_->string() + ": larger than " +
                               std::to_string(kMaxFileBytes) + " bytes or nested deeper than " +
                               std::to_string(kMaxNesting) + " levels");
  }
  std::error_code ec;
  fs::create_directories(file_->parent_path(), ec);
  if (ec) throw PreferenceStoreError("Cannot create " + file_->parent_path().string() + ": " + ec.message());

  // A new file of a name nobody can guess, in the same folder (so the rename
  // is atomic), created exclusively: never an existing file or a link
  // planted there. mkostemp creates it with mode 0600.
  // Its name is the store's own (a marker and this process's id), so that
  // the next start can tell a file left by a killed writer from one still
  // being written, and from any file of the user's.
  std::string pattern = (file_->parent_path() / tempPattern(file_->filename().string())).string();
  int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) throw PreferenceStoreError(errnoText("Cannot write", pattern + " (temporary file)"));
  const fs::path temp = pattern;
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::string message = errnoText("Cannot write", temp);
      ::close(fd);
      ::unlink(temp.c_str());
      throw PreferenceStoreError(message);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    std::string message = errnoText("Cannot write", temp);
    ::unlink(temp.c_str());
    throw PreferenceStoreError(message);
  }
  if (::rename(temp.c_str(), file_->c_str()) != 0) {
    std::string message = errnoText("Cannot replace", *file_);
    ::unlink(temp.c_str());
    throw PreferenceStoreError(message);
  }
  syncFolder(file_->parent_path());
}

rt::Future<std::optional<PreferenceStore::Value>> FilePreferenceStore::get(const std::string& key) {
  return run([this, &key]() -> std::optional<Value> {
    ensureLoaded();
    auto it = data_.find(key);
    if (it == data_.end()) return std::nullopt;
    return it->second;
  });
}

rt::Future<void> FilePreferenceStore::set(const std::string& key, Value value) {
  return run([this, &key, &value] {
    ensureLoaded();
    auto next = data_;
    next[key] = std::move(value);
    writeFile(next);
    data_ = std::move(next);
  });
}

rt::Future<void> FilePreferenceStore::remove(const std::string& key) {
  return run([this, &key] {
    ensureLoaded();
    if (data_.count(key) == 0) return;
    auto next = data_;
    next.erase(key);
    writeFile(next);
    data_ = std::move(next);
  });
}

rt::Future<std::vector<std::string>> FilePreferenceStore::keys() {
  return run([this] {
    ensureLoaded();
    std::vector<std::string> out;
    for (const auto& [k, v] : data_) out.push_back(k);
    return out;
  });
}

rt::Future<void> FilePreferenceStore::removeWithPrefix(const std::string& prefix) {
  return run([this, &prefix] {
    ensureLoaded();
    auto next = data_;
    bool changed = false;
    for (auto it = next.begin(); it != next.end();) {
      if (it->first.rfind(prefix, 0) == 0) {
        it = next.erase(it);
        changed = true;
      } else {
        ++it;
      }
    }
    if (!changed) return;
    writeFile(next);
    data_ = std::move(next);
  });
}

}  // namespace zepo::platform
