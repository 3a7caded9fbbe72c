/*
 * Keeps sign-in secrets in the system's secret store through libsecret, with a copy in memory for
 * when that store fails. The vault's calls run one after another through queued(), and each turns
 * a store failure into a normal completion, so a failed call does not stop those behind it. Saving
 * and clearing change the memory copy at once, before the store call has its turn; loading asks
 * the store and reads memory when that fails. Deferred steps check the lifetime token before they
 * touch the vault.
 */
#include "app/social/supabase/session_vault.hpp"

#include <libsecret/secret.h>

#include "app/shell/log.hpp"

namespace zepo::social {

namespace {

const SecretSchema* sessionSchema() {
  // Static because the returned pointer outlives this call. With no flags set, the schema name is
  // matched along with the attribute; the null name ends the attribute list.
  static const SecretSchema schema = {kSessionSchemaName,
                                      SECRET_SCHEMA_NONE,
                                      {{kSessionSchemaAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, static_cast<SecretSchemaAttributeType>(0)}},
                                      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// Carries a promise through libsecret's untyped user data. It is allocated with new, and the
// callback's unique_ptr frees it on each path.
template <class T>
struct Call {
  rt::Promise<T> promise;
};

class StoreFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Takes over the error: the message is copied before the error is freed, and null gives "unknown
// error".
std::exception_ptr failureFrom(GError* error) {
  std::string message = error != nullptr ? error->message : "unknown error";
  g_clear_error(&error);
  return std::make_exception_ptr(StoreFailure(message));
}

// Each call's promise is completed on the loop when libsecret answers,
// however late.
class LibsecretStore : public SecretStore {
 public:
  explicit LibsecretStore(rt::Scheduler& scheduler) : scheduler_(scheduler) {}

  rt::Future<std::optional<std::string>> lookup(const std::string& service) override {
    auto* call = new Call<std::optional<std::string>>{rt::Promise<std::optional<std::string>>(scheduler_)};
    // The future is taken before the call is handed over, since from then on the callback owns it.
    rt::Future<std::optional<std::string>> answer = call->promise.future();
    secret_password_lookup(
        sessionSchema(), nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Call<std::optional<std::string>>> call(
              static_cast<Call<std::optional<std::string>>*>(data));
          GError* error = nullptr;
          gchar* secret = secret_password_lookup_finish(result, &error);
          if (error != nullptr) {
            call->promise.setError(failureFrom(error));
            return;
          }
          // No error and no secret means that nothing is stored: an empty optional, not a failure.
          std::optional<std::string> value;
          if (secret != nullptr) {
            value = std::string(secret);
            secret_password_free(secret);
          }
          call->promise.setValue(std::move(value));
        },
        call, kSessionSchemaAttribute, service.c_str(), nullptr);
    return answer;
  }

  rt::Future<void> store(const std::string& service, const std::string& secret) override {
    auto* call = new Call<void>{rt::Promise<void>(scheduler_)};
    rt::Future<void> answer = call->promise.future();
    const std::string label = "Zepo sign-in (" + service + ")";
    secret_password_store(
        sessionSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Call<void>> call(static_cast<Call<void>*>(data));
          GError* error = nullptr;
          if (!secret_password_store_finish(result, &error)) {
            call->promise.setError(failureFrom(error));
            return;
          }
          call->promise.setValue();
        },
        call, kSessionSchemaAttribute, service.c_str(), nullptr);
    return answer;
  }

  rt::Future<void> clear(const std::string& service) override {
    auto* call = new Call<void>{rt::Promise<void>(scheduler_)};
    rt::Future<void> answer = call->promise.future();
    secret_password_clear(
        sessionSchema(), nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Call<void>> call(static_cast<Call<void>*>(data));
          GError* error = nullptr;
          // The return value tells whether something was removed. Having nothing to remove is no
          // failure, so just the error counts.
          secret_password_clear_finish(result, &error);
          if (error != nullptr) {
            call->promise.setError(failureFrom(error));
            return;
          }
          call->promise.setValue();
        },
        call, kSessionSchemaAttribute, service.c_str(), nullptr);
    return answer;
  }

 private:
  rt::Scheduler& scheduler_;
};

}  // namespace

rt::Future<std::optional<std::string>> MemorySessionVault::load(const std::string& service) {
  auto it = secrets_.find(service);
  return rt::makeReadyFuture(scheduler_, it == secrets_.end() ? std::optional<std::string>() : it->second);
}

rt::Future<void> MemorySessionVault::save(const std::string& service, const std::string& secret) {
  secrets_[service] = secret;
  return rt::makeReadyFuture(scheduler_);
}

rt::Future<void> MemorySessionVault::clear(const std::string& service) {
  secrets_.erase(service);
  return rt::makeReadyFuture(scheduler_);
}

std::shared_ptr<SecretStore> makeLibsecretStore(rt::Scheduler& scheduler) {
  return std::make_shared<LibsecretStore>(scheduler);
}

// Without a given store it uses libsecret. last_ starts completed so that the first queued call
// has something to chain on.
SecretServiceVault::SecretServiceVault(rt::Scheduler& scheduler, rt::Micros slowAfter,
                                       std::shared_ptr<SecretStore> store)
    : scheduler_(scheduler),
      slowAfter_(slowAfter),
      store_(store ? std::move(store) : makeLibsecretStore(scheduler)),
      memory_(scheduler),
      last_(rt::makeReadyFuture(scheduler)) {}

SecretServiceVault::~SecretServiceVault() { lifetime_.end(); }

void SecretServiceVault::failed() {
  failing_ = true;
  if (saidNotRemembered_) return;
  saidNotRemembered_ = true;
  shell::logDebug(kNotRememberedLog);
}

rt::Future<void> SecretServiceVault::queued(std::function<rt::Future<void>()> call) {
  auto token = lifetime_.token();
  // The scheduler is reached through its own pointer because the vault may be gone when the step
  // runs.
  rt::Scheduler* loop = &scheduler_;
  // Replacing last_ makes the next call wait for this one: a load asked for after a save looks up
  // after the write, even on a slow store.
  last_ = last_.then([this, token, loop, call]() -> rt::Future<void> {
    if (!token.alive()) return rt::makeReadyFuture(*loop);
    rt::Future<void> answer = call();
    if (!saidSlow_) {
      // The timeout just watches: the untimed answer is what is returned, so a slow call is still
      // waited for. Once slowness has been logged, later calls get no watch.
      answer.withTimeout(slowAfter_)
          .onError([this, token](std::exception_ptr error) {
            try {
              std::rethrow_exception(error);
            } catch (const rt::TimeoutError&) {
              if (token.alive() && !saidSlow_) {
                saidSlow_ = true;
                shell::logDebug(kSlowStoreLog);
              }
            } catch (...) {
            }
          })
          .ignore();
    }
    return answer;
  });
  return last_;
}

rt::Future<std::optional<std::string>> SecretServiceVault::load(const std::string& service) {
  // Shared by the store call and the last step, since the queue carries no value. It stays empty
  // if the vault ends before the call's turn.
  auto result = std::make_shared<std::optional<std::string>>();
  auto token = lifetime_.token();
  return queued([this, token, service, result] {
           return store_->lookup(service)
               .then([this, token, result](const std::optional<std::string>& secret) {
                 *result = secret;
                 if (token.alive()) failing_ = false;
               })
               .onError([this, token, service, result](std::exception_ptr) {
                 if (!token.alive()) return;
                 failed();
                 // Read at the moment of failure, so it reflects saves and clears made while the
                 // lookup was waiting.
                 auto kept = memory_.secrets().find(service);
                 if (kept != memory_.secrets().end()) *result = kept->second;
               });
         })
      .then([result] { return *result; });
}

rt::Future<void> SecretServiceVault::save(const std::string& service, const std::string& secret) {
  // Kept in memory whatever the store does, so a later load whose lookup fails still finds it.
  memory_.save(service, secret).ignore();
  auto token = lifetime_.token();
  return queued([this, token, service, secret] {
    return store_->store(service, secret)
        .then([this, token] {
          if (token.alive()) failing_ = false;
        })
        .onError([this, token](std::exception_ptr) {
          if (token.alive()) failed();
        });
  });
}

rt::Future<void> SecretServiceVault::clear(const std::string& service) {
  // Forgotten in memory right away, so a load that falls back on memory after this does not bring
  // the secret back.
  memory_.clear(service).ignore();
  auto token = lifetime_.token();
  return queued([this, token, service] {
    return store_->clear(service)
        .then([this, token] {
          if (token.alive()) failing_ = false;
        })
        .onError([this, token](std::exception_ptr) {
          if (token.alive()) failed();
        });
  });
}

}  // namespace zepo::social
