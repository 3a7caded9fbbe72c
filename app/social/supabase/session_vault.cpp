#include "app/social/supabase/session_vault.hpp"

#include <libsecret/secret.h>

#include "app/shell/log.hpp"

namespace zepo::social {

namespace {

const SecretSchema* sessionSchema() {
  static const SecretSchema schema = {kSessionSchemaName,
                                      SECRET_SCHEMA_NONE,
                                      {{kSessionSchemaAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, static_cast<SecretSchemaAttributeType>(0)}},
                                      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// One libsecret call in flight: its promise, completed on the loop, and
// whether the vault still exists when it answers.
template <class T>
struct Call {
  rt::Promise<T> promise;
  rt::LifetimeToken vault;
};

// Whatever the store answers or fails with, the caller's future completes:
// with the answer, or with the error (which the vault turns into its
// fallback).
class StoreFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::exception_ptr failureFrom(GError* error) {
  std::string message = error != nullptr ? error->message : "unknown error";
  g_clear_error(&error);
  return std::make_exception_ptr(StoreFailure(message));
}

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

SecretServiceVault::SecretServiceVault(rt::Scheduler& scheduler, rt::Micros answerTimeout)
    : scheduler_(scheduler), answerTimeout_(answerTimeout), memory_(scheduler) {}

SecretServiceVault::~SecretServiceVault() { lifetime_.end(); }

void SecretServiceVault::fallBack() {
  if (fallen_) return;
  fallen_ = true;
  shell::logDebug(kNotRememberedLog);
}

rt::Future<std::optional<std::string>> SecretServiceVault::load(const std::string& service) {
  if (fallen_) return memory_.load(service);
  auto* call =
      new Call<std::optional<std::string>>{rt::Promise<std::optional<std::string>>(scheduler_), lifetime_.token()};
  rt::Future<std::optional<std::string>> answer = call->promise.future();
  secret_password_lookup(
      sessionSchema(), nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Call<std::optional<std::string>>> call(static_cast<Call<std::optional<std::string>>*>(data));
        GError* error = nullptr;
        gchar* secret = secret_password_lookup_finish(result, &error);
        if (error != nullptr) {
          call->promise.setError(failureFrom(error));
          return;
        }
        std::optional<std::string> value;
        if (secret != nullptr) {
          value = std::string(secret);
          secret_password_free(secret);
        }
        call->promise.setValue(std::move(value));
      },
      call, kSessionSchemaAttribute, service.c_str(), nullptr);
  return answer.withTimeout(answerTimeout_).onError([this, alive = lifetime_.token()](std::exception_ptr) {
    if (alive) fallBack();
    return std::optional<std::string>();
  });
}

rt::Future<void> SecretServiceVault::save(const std::string& service, const std::string& secret) {
  memory_.save(service, secret).ignore();
  if (fallen_) return rt::makeReadyFuture(scheduler_);
  auto* call = new Call<void>{rt::Promise<void>(scheduler_), lifetime_.token()};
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
  return answer.withTimeout(answerTimeout_).onError(lifetime_.guard([this](std::exception_ptr) { fallBack(); }));
}

rt::Future<void> SecretServiceVault::clear(const std::string& service) {
  memory_.clear(service).ignore();
  if (fallen_) return rt::makeReadyFuture(scheduler_);
  auto* call = new Call<void>{rt::Promise<void>(scheduler_), lifetime_.token()};
  rt::Future<void> answer = call->promise.future();
  secret_password_clear(
      sessionSchema(), nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Call<void>> call(static_cast<Call<void>*>(data));
        GError* error = nullptr;
        secret_password_clear_finish(result, &error);
        if (error != nullptr) {
          call->promise.setError(failureFrom(error));
          return;
        }
        call->promise.setValue();
      },
      call, kSessionSchemaAttribute, service.c_str(), nullptr);
  return answer.withTimeout(answerTimeout_).onError(lifetime_.guard([this](std::exception_ptr) { fallBack(); }));
}

}  // namespace zepo::social
