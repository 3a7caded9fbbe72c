// Where the account client keeps its session between runs: the desktop's
// Secret Service (libsecret), never the preference file. One secret per
// account service address, under a schema of our own.
//
// A store that is slow to answer (an unlock prompt, a loaded machine) is
// waited for: what it is asked is done, in the order asked. A store that
// fails (no session bus, no keyring daemon, a locked keyring nobody unlocks)
// leaves the session in memory for this run, said once in the log; it is
// still asked each time after, so that a sign-out removes what it holds.
#pragma once

#include <functional>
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
inline constexpr const char* kSlowStoreLog = "The secret store is slow to answer; still waiting for it";

// The secret store itself: each call answers when the store does, or fails
// with what it failed with.
class SecretStore {
 public:
  virtual ~SecretStore() = default;
  virtual rt::Future<std::optional<std::string>> lookup(const std::string& service) = 0;
  virtual rt::Future<void> store(const std::string& service, const std::string& secret) = 0;
  virtual rt::Future<void> clear(const std::string& service) = 0;
};
// The Secret Service through libsecret, schema kSessionSchemaName.
std::shared_ptr<SecretStore> makeLibsecretStore(rt::Scheduler& scheduler);

// Keeps the session in a SecretStore (the Secret Service unless given).
// Calls reach the store one after the other, each once the one before has
// answered, so that a sign-out asked after a save is what remains. A store
// that has not answered after `slowAfter` writes kSlowStoreLog once and is
// waited for still. A store failure writes kNotRememberedLog once; the
// session is then kept in memory for this run (a load answers from memory
// when the store fails).
class SecretServiceVault : public SessionVault {
 public:
  explicit SecretServiceVault(rt::Scheduler& scheduler, rt::Micros slowAfter = std::chrono::seconds(5),
                              std::shared_ptr<SecretStore> store = nullptr);
  ~SecretServiceVault() override;
  rt::Future<std::optional<std::string>> load(const std::string& service) override;
  rt::Future<void> save(const std::string& service, const std::string& secret) override;
  rt::Future<void> clear(const std::string& service) override;
  // False once the store has failed, until it answers again.
  bool persistent() const override { return !failing_; }

 private:
  // Runs `call` (which never fails) once every earlier call has been
  // answered.
  rt::Future<void> queued(std::function<rt::Future<void>()> call);
  void failed();

  rt::Scheduler& scheduler_;
  rt::Micros slowAfter_;
  std::shared_ptr<SecretStore> store_;
  MemorySessionVault memory_;
  rt::Future<void> last_;  // the latest call, answered or not
  bool failing_ = false;
  bool saidNotRemembered_ = false;
  bool saidSlow_ = false;
  rt::Lifetime lifetime_;  // ends with the vault: late answers then do nothing
};

}  // namespace zepo::social
