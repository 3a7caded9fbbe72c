// Whether the app store offers a newer version, remembered across starts.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/platform/preference_store.hpp"
#include "app/rt/change_notifier.hpp"
#include "app/rt/future.hpp"

namespace zepo::shell {

// The app-store version lookup.
class StoreVersionLookup {
 public:
  struct Answer {
    bool updateAvailable = false;
    std::optional<std::string> storeVersion;
    std::optional<std::string> storeUrl;
  };
  virtual ~StoreVersionLookup() = default;
  virtual rt::Future<Answer> check() = 0;
};

// This desktop has no store that the lookup knows: never an update.
class NoStoreVersionLookup : public StoreVersionLookup {
 public:
  explicit NoStoreVersionLookup(rt::Scheduler& scheduler) : scheduler_(scheduler) {}
  rt::Future<Answer> check() override { return rt::makeReadyFuture(scheduler_, Answer{}); }

 private:
  rt::Scheduler& scheduler_;
};

class UpdateAvailability : public rt::ChangeNotifier {
 public:
  static constexpr const char* kVersionKey = "quelt:updateAvailable:version";
  static constexpr const char* kUrlKey = "quelt:updateAvailable:url";

  // `installedVersion` gives the installed version (default: the build's).
  UpdateAvailability(rt::Scheduler& scheduler, platform::PreferenceStore& store, StoreVersionLookup& lookup,
                     std::function<std::string()> installedVersion = {});

  const std::optional<std::string>& version() const { return version_; }
  const std::optional<std::string>& storeUrl() const { return url_; }
  bool available() const { return version_.has_value(); }

  // Restores a remembered notice that is still newer than the installed
  // version (otherwise forgets it), then starts the store check without
  // waiting for it. Never fails.
  rt::Future<void> load();
  // The store check (started by load); never fails.
  rt::Future<void> check();

 private:
  rt::Future<void> restore();

  rt::Scheduler& scheduler_;
  platform::PreferenceStore& store_;
  StoreVersionLookup& lookup_;
  std::function<std::string()> installedVersion_;
  std::optional<std::string> version_;
  std::optional<std::string> url_;
};

}  // namespace zepo::shell
