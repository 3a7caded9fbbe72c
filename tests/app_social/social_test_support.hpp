// What the tests of the social stores share: a virtual loop, an in-memory
// preference store with faults, and a temporary directory for file stores.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "app/platform/memory_preference_store.hpp"
#include "app/rt/change_notifier.hpp"
#include "app/rt/virtual_scheduler.hpp"

namespace zepo::test {

inline std::exception_ptr storeFailure(const std::string& why = "disk full") {
  return std::make_exception_ptr(platform::PreferenceStoreError(why));
}

inline std::exception_ptr storeUnavailable() {
  return std::make_exception_ptr(platform::PreferenceStoreUnavailable("no data directory"));
}

// Sets the time zone (the local date decides the statistics' week) for the
// scope's lifetime.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) previous_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (previous_) {
      setenv("TZ", previous_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> previous_;
};

// Counts the notifications of one notifier.
class NotifyCounter {
 public:
  explicit NotifyCounter(rt::ChangeNotifier& notifier)
      : subscription_(notifier.listen([this] { ++count_; })) {}
  int count() const { return count_; }
  int take() {
    int n = count_;
    count_ = 0;
    return n;
  }

 private:
  int count_ = 0;
  rt::ListenerSubscription subscription_;
};

// A directory of its own under the system's temporary directory, removed
// at the end.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zepo-social-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    if (made == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = made;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class SocialStoreTest : public ::testing::Test {
 protected:
  rt::VirtualScheduler scheduler;
  platform::MemoryPreferenceStore prefs{scheduler};

  // Runs the loop and gives the future's outcome (rethrowing its error).
  template <class T>
  void settle(const rt::Future<T>& f) {
    scheduler.runUntilIdle();
    ASSERT_TRUE(f.ready());
    f.get();
  }
  template <class T>
  std::exception_ptr settleFailure(const rt::Future<T>& f) {
    scheduler.runUntilIdle();
    EXPECT_TRUE(f.ready());
    return f.error();
  }

  std::optional<std::string> stored(const std::string& key) const {
    auto it = prefs.data().find(key);
    if (it == prefs.data().end()) return std::nullopt;
    return it->second.is_string() ? it->second.get<std::string>() : it->second.dump();
  }
};

}  // namespace zepo::test
