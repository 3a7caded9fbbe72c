/*
 * Keeps a notice of a newer store version in memory and under two preference keys. Loading
 * restores the remembered notice first and then starts the store check, so a newer answer replaces
 * what was restored. Listeners are notified whenever a notice is set, and errors are swallowed.
 */
#include "app/shell/update_availability.hpp"

#include "app/shell/app_info.hpp"
#include "app/shell/version_compare.hpp"

namespace zepo::shell {

using OptString = std::optional<std::string>;

UpdateAvailability::UpdateAvailability(rt::Scheduler& scheduler, platform::PreferenceStore& store,
                                       StoreVersionLookup& lookup, std::function<std::string()> installedVersion)
    : scheduler_(scheduler), store_(store), lookup_(lookup), installedVersion_(std::move(installedVersion)) {
  if (!installedVersion_) installedVersion_ = [] { return std::string(installedAppVersion()); };
}

rt::Future<void> UpdateAvailability::restore() {
  auto version = std::make_shared<OptString>();
  return store_.getString(kVersionKey)
      .then([this, version](const OptString& stored) {
        *version = stored;
        return store_.getString(kUrlKey);
      })
      .then([this, version](const OptString& url) -> rt::Future<void> {
        if (!*version || !url) return rt::makeReadyFuture(scheduler_);
        if (isNewerVersion(**version, installedVersion_())) {
          version_ = *version;
          url_ = url;
          notifyListeners();
          return rt::makeReadyFuture(scheduler_);
        }
        // The notice is out of date once the application has caught up: with 1.5.0 stored and
        // 1.5.0 installed, both keys are removed and listeners hear nothing.
        return store_.remove(kVersionKey).then([this] { return store_.remove(kUrlKey); });
      })
      .onError([](std::exception_ptr) {});
}

rt::Future<void> UpdateAvailability::load() {
  return restore().then([this] { check().ignore(); });
}

rt::Future<void> UpdateAvailability::check() {
  return lookup_.check()
      .then([this](const StoreVersionLookup::Answer& answer) -> rt::Future<void> {
        // An answer lacking any of the three parts changes nothing, so a restored notice stays.
        if (!answer.updateAvailable || !answer.storeVersion || !answer.storeUrl) return rt::makeReadyFuture(scheduler_);
        version_ = answer.storeVersion;
        url_ = answer.storeUrl;
        notifyListeners();
        std::string url = *answer.storeUrl;
        // Saved after the listeners were told: a failed write leaves the notice showing in this
        // run.
        return store_.setString(kVersionKey, *answer.storeVersion).then([this, url] {
          return store_.setString(kUrlKey, url);
        });
      })
      .onError([](std::exception_ptr) {});
}

}  // namespace zepo::shell
