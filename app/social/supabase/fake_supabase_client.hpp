// An in-memory account service for tests: a session that tests set and
// change, a replaying authentication-state stream, recorded sign-in calls,
// tables of JSON rows with equality-filtered select and update, procedures
// answered by a handler, and a failure that can be armed for any operation.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "app/rt/lifetime.hpp"
#include "app/rt/scheduler.hpp"
#include "app/social/supabase/supabase_client.hpp"

namespace zepo::social {

class FakeSupabaseClient : public SupabaseClient, public std::enable_shared_from_this<FakeSupabaseClient> {
 public:
  explicit FakeSupabaseClient(rt::Scheduler& scheduler) : scheduler_(scheduler) {}

  // --- set-up by tests
  // The session the client restores when initialised.
  std::optional<AuthSession> storedSession;
  // Every table: its rows.
  std::map<std::string, std::vector<Json>> tables;
  // Answers remote procedure calls (unset: fails).
  std::function<Json(const std::string& function, const Json& params)> rpcHandler;
  // The session an identity-token sign-in gives.
  std::optional<AuthSession> idTokenSession;
  // The next call of `operation` ("initialize", "signInWithOAuth",
  // "signInWithIdToken", "signOut", "updateUserMetadata", "select", "update",
  // "rpc") fails with `error`.
  void failNext(const std::string& operation, std::exception_ptr error) { failures_[operation].push_back(error); }
  // While set, selects wait until releaseSelects() answers them, in call
  // order, from the tables as they are then.
  bool holdSelects = false;
  void releaseSelects();

  // Changes the session and hands the state to every listener (posted).
  void emit(AuthChangeEvent event, std::optional<AuthSession> session);

  // --- what happened
  std::optional<SupabaseOptions> initializedWith;
  std::vector<std::pair<std::string, std::string>> oauthRequests;  // provider, redirect target
  struct IdTokenSignIn {
    std::string provider, idToken, nonce;
  };
  std::vector<IdTokenSignIn> idTokenSignIns;
  int signOutCalls = 0;
  std::vector<Json> metadataUpdates;
  struct Update {
    std::string table;
    Json values;
    std::string column, value;
  };
  std::vector<Update> updates;
  struct Select {
    std::string table, columns, column, value;
  };
  std::vector<Select> selects;
  std::vector<std::pair<std::string, Json>> rpcCalls;
  // Every operation by name, in call order.
  std::vector<std::string> calls;
  std::size_t listenerCount() const { return listeners_.size(); }

  // --- SupabaseClient
  rt::Future<void> initialize(const SupabaseOptions& options) override;
  std::optional<AuthSession> currentSession() const override { return session_; }
  // The session as it is (its tokens never expire); not among `calls`.
  rt::Future<std::optional<AuthSession>> freshSession() override { return rt::makeReadyFuture(scheduler_, session_); }
  AuthSubscription onAuthStateChange(std::function<void(const AuthState&)> listener) override;
  rt::Future<void> signInWithOAuth(const std::string& provider, const std::string& redirectTo) override;
  std::string generateRawNonce() override { return "raw-nonce-" + std::to_string(++nonces_); }
  rt::Future<AuthSession> signInWithIdToken(const std::string& provider, const std::string& idToken,
                                            const std::string& rawNonce) override;
  rt::Future<void> signOut() override;
  rt::Future<void> updateUserMetadata(const Json& data) override;
  rt::Future<std::optional<Json>> selectMaybeSingle(const std::string& table, const std::string& columns,
                                                    const std::string& column, const std::string& value) override;
  rt::Future<void> update(const std::string& table, const Json& values, const std::string& column,
                          const std::string& value) override;
  rt::Future<Json> rpc(const std::string& function, const Json& params) override;

 private:
  std::exception_ptr takeFailure(const std::string& operation);
  template <class T>
  rt::Future<T> failedOr(const std::string& operation, std::function<T()> f);

  rt::Scheduler& scheduler_;
  std::optional<AuthSession> session_;
  AuthState latest_;
  std::map<std::uint64_t, std::function<void(const AuthState&)>> listeners_;
  std::uint64_t nextListener_ = 1;
  std::map<std::string, std::deque<std::exception_ptr>> failures_;
  int nonces_ = 0;
  std::vector<std::function<void()>> heldSelects_;
  rt::Lifetime lifetime_;  // ends with the client: posted deliveries then do nothing
};

}  // namespace zepo::social
