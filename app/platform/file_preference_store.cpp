#include "app/platform/file_preference_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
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
  std::string pattern = file_->string() + ".XXXXXX";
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
