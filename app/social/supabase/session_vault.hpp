// Where the account client keeps its session between runs: the desktop's
// Secret Service (libsecret), never the preference file. One secret per
// account service address, under a schema of our own.
//
// When no Secret Service answers (no session bus, no keyring daemon, a locked
// keyring that nobody can unlock), the vault keeps the session in memory for
// this run only and says so once in the log: sign-in then lasts until the
// application quits.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/rt/future.hpp"
#include "app/rt/lifetime.hpp"
#include "app/rt/scheduler.hpp"

namespace zepo::social {

class SessionVault {
 public:
  virtual ~SessionVault() = default;
  // The secret kept for `service`, none when there is none. Never fails.
  virtual rt::Future<std::optional<std::string>> load(const std::string& service) = 0;
  // Replaces the secret kept for `service`. Never fails.
  virtual rt::Future<void> save(const std::string& service, const std::string& secret) = 0;
  // Removes the secret kept for `service`. Never fails.
  virtual rt::Future<void> clear(const std::string& service) = 0;
  // Whether secrets outlive the process.
  virtual bool persistent() const = 0;
};

// Secrets for this run only (tests, and the fallback without a store).
class MemorySessionVault : public SessionVault {
 public:
  explicit MemorySessionVault(rt::Scheduler& scheduler) : scheduler_(scheduler) {}
  rt::Future<std::optional<std::string>> load(const std::string& service) override;
  rt::Future<void> save(const std::string& service, const std::string& secret) override;
  rt::Future<void> clear(const std::string& service) override;
  bool persistent() const override { return false; }
  const std::map<std::string, std::string>& secrets() const { return secrets_; }

 private:
  rt::Scheduler& scheduler_;
  std::map<std::string, std::string> secrets_;
};

inline constexpr const char* kSessionSchemaName = "app.zepo.Zepo.AccountSession";
inline constexpr const char* kSessionSchemaAttribute = "service";
inline constexpr const char* kNotRememberedLog =
    "No secret store answered: sign-in will not be remembered after the app quits";

// The Secret Service through libsecret. The first failure of the store (or a
// store that does not answer within `answerTimeout`) turns the vault into a
// memory vault for the rest of the run and writes kNotRememberedLog once.
class SecretServiceVault : public SessionVault {
 public:
  explicit SecretServiceVault(rt::Scheduler& scheduler, rt::Micros answerTimeout = std::chrono::seconds(5));
  ~SecretServiceVault() override;
  rt::Future<std::optional<std::string>> load(const std::string& service) override;
  rt::Future<void> save(const std::string& service, const std::string& secret) override;
  rt::Future<void> clear(const std::string& service) override;
  bool persistent() const override { return !fallen_; }

 private:
  void fallBack();

  rt::Scheduler& scheduler_;
  rt::Micros answerTimeout_;
  MemorySessionVault memory_;
  bool fallen_ = false;
  rt::Lifetime lifetime_;  // ends with the vault: late answers then do nothing
};

}  // namespace zepo::social
