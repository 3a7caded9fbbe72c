#include "app/platform/file_preference_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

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
  std::ifstream in(*file_, std::ios::binary);
  if (!in) throw PreferenceStoreError(errnoText("Cannot open", *file_));
  std::stringstream text;
  text << in.rdbuf();
  if (in.bad()) throw PreferenceStoreError(errnoText("Cannot read", *file_));
  auto parsed = nlohmann::json::parse(text.str(), nullptr, false);
  data_.clear();
  if (parsed.is_discarded() || !parsed.is_object()) {
    // Keep the damaged file for inspection; start afresh.
    fs::path aside = *file_;
    aside += ".corrupt";
    fs::rename(*file_, aside, ec);
    rt::debugPrint("FilePreferenceStore: " + file_->string() + " is not a JSON object; moved to " + aside.string() +
                   (ec ? " (move failed: " + ec.message() + ")" : ""));
  } else {
    for (auto& [k, v] : parsed.items()) data_[k] = v;
  }
  loaded_ = true;
}

void FilePreferenceStore::writeFile(const std::map<std::string, Value>& data) {
  nlohmann::json object = nlohmann::json::object();
  for (const auto& [k, v] : data) object[k] = v;
  std::string text = object.dump(2);
  text.push_back('\n');

  std::error_code ec;
  fs::create_directories(file_->parent_path(), ec);
  if (ec) throw PreferenceStoreError("Cannot create " + file_->parent_path().string() + ": " + ec.message());

  fs::path temp = *file_;
  temp += ".tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw PreferenceStoreError(errnoText("Cannot write", temp));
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
