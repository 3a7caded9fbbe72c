/*
 * Answers account calls from memory. An operation normally goes through failedOr, which logs its
 * name, spends an armed failure if there is one, and otherwise runs the operation's body and wraps
 * its result or exception in a future. Session changes go through emit, which sets the session at
 * once but posts the news to the listeners. Held selects take another way: they wait as closures
 * until they are released.
 */
#include "app/social/supabase/fake_supabase_client.hpp"

#include <sstream>

namespace zepo::social {

namespace {

std::vector<std::string> columnList(const std::string& columns) {
  std::vector<std::string> out;
  std::stringstream in(columns);
  std::string part;
  while (std::getline(in, part, ',')) {
    // Just spaces are trimmed, and a blank part is skipped: "id, ,name" gives id and name.
    const auto first = part.find_first_not_of(' ');
    const auto last = part.find_last_not_of(' ');
    if (first != std::string::npos) out.push_back(part.substr(first, last - first + 1));
  }
  return out;
}

bool matches(const Json& row, const std::string& column, const std::string& value) {
  // Nothing but string values can match: a row holding the number 5 does not match "5".
  return row.is_object() && row.contains(column) && row[column].is_string() && row[column].get<std::string>() == value;
}

}  // namespace

std::exception_ptr FakeSupabaseClient::takeFailure(const std::string& operation) {
  calls.push_back(operation);
  auto it = failures_.find(operation);
  if (it == failures_.end() || it->second.empty()) return nullptr;
  // Failures armed for one operation are spent one per call, oldest first.
  std::exception_ptr error = it->second.front();
  it->second.pop_front();
  return error;
}

template <class T>
rt::Future<T> FakeSupabaseClient::failedOr(const std::string& operation, std::function<T()> f) {
  // An armed failure keeps f from running, so whatever f would record or change stays undone.
  if (std::exception_ptr error = takeFailure(operation)) return rt::makeFailedFuture<T>(scheduler_, error);
  try {
    if constexpr (std::is_void_v<T>) {
      f();
      return rt::makeReadyFuture(scheduler_);
    } else {
      return rt::makeReadyFuture<T>(scheduler_, f());
    }
  } catch (...) {
    return rt::makeFailedFuture<T>(scheduler_, std::current_exception());
  }
}

void FakeSupabaseClient::emit(AuthChangeEvent event, std::optional<AuthSession> session) {
  session_ = session;
  latest_ = AuthState{event, std::move(session)};
  std::vector<std::uint64_t> ids;
  // The ids are copied and looked up again at delivery, so a listener may be erased in between.
  // One added after this point gets the state from its own replay instead.
  for (const auto& entry : listeners_) ids.push_back(entry.first);
  AuthState state = latest_;
  scheduler_.post(lifetime_.guard([this, ids, state] {
    for (std::uint64_t id : ids) {
      auto it = listeners_.find(id);
      if (it != listeners_.end()) it->second(state);
    }
  }));
}

rt::Future<void> FakeSupabaseClient::initialize(const SupabaseOptions& options) {
  return failedOr<void>("initialize", [this, options] {
    initializedWith = options;
    session_ = storedSession;
    // Listeners are not told here; one that subscribes later is given this state.
    latest_ = AuthState{AuthChangeEvent::initialSession, storedSession};
  });
}

AuthSubscription FakeSupabaseClient::onAuthStateChange(std::function<void(const AuthState&)> listener) {
  const std::uint64_t id = nextListener_++;
  listeners_[id] = std::move(listener);
  AuthState state = latest_;
  // The replay carries the state as of the subscription. A listener erased before the posted task
  // runs hears nothing.
  scheduler_.post(lifetime_.guard([this, id, state] {
    auto it = listeners_.find(id);
    if (it != listeners_.end()) it->second(state);
  }));
  return AuthSubscription(lifetime_.guard([this, id] { listeners_.erase(id); }));
}

rt::Future<void> FakeSupabaseClient::signInWithOAuth(const std::string& provider, const std::string& redirectTo) {
  return failedOr<void>("signInWithOAuth", [this, provider, redirectTo] { oauthRequests.emplace_back(provider, redirectTo); });
}

rt::Future<AuthSession> FakeSupabaseClient::signInWithIdToken(const std::string& provider, const std::string& idToken,
                                                              const std::string& rawNonce) {
  return failedOr<AuthSession>("signInWithIdToken", [this, provider, idToken, rawNonce] {
    idTokenSignIns.push_back({provider, idToken, rawNonce});
    if (!idTokenSession) throw AuthError("Invalid identity token");
    // Sets the session before the future is made, so currentSession() already answers with it when
    // the sign-in completes.
    emit(AuthChangeEvent::signedIn, idTokenSession);
    return *idTokenSession;
  });
}

rt::Future<void> FakeSupabaseClient::signOut() {
  // Counted even when a failure is armed, which leaves the session in place.
  ++signOutCalls;
  return failedOr<void>("signOut", [this] { emit(AuthChangeEvent::signedOut, std::nullopt); });
}

rt::Future<void> FakeSupabaseClient::updateUserMetadata(const Json& data) {
  return failedOr<void>("updateUserMetadata", [this, data] { metadataUpdates.push_back(data); });
}

rt::Future<std::optional<Json>> FakeSupabaseClient::selectMaybeSingle(const std::string& table,
                                                                      const std::string& columns,
                                                                      const std::string& column,
                                                                      const std::string& value) {
  selects.push_back({table, columns, column, value});
  std::function<std::optional<Json>()> answer = [this, table, columns, column, value]() -> std::optional<Json> {
    std::optional<Json> found;
    for (const Json& row : tables[table]) {
      if (!matches(row, column, value)) continue;
      if (found) throw DatabaseError("PGRST116", "more than one row");
      Json projected = Json::object();
      for (const std::string& c : columnList(columns)) {
        if (row.contains(c)) projected[c] = row[c];
      }
      found = projected;
    }
    return found;
  };
  if (holdSelects) {
    // This path bypasses takeFailure, so the call is logged by hand.
    calls.push_back("select");
    rt::Promise<std::optional<Json>> reply(scheduler_);
    heldSelects_.push_back([reply, answer]() mutable {
      try {
        reply.setValue(answer());
      } catch (...) {
        reply.setError(std::current_exception());
      }
    });
    return reply.future();
  }
  return failedOr<std::optional<Json>>("select", answer);
}

void FakeSupabaseClient::releaseSelects() {
  // Moved out first, so a select held while these are answered joins the fresh list and not the
  // one being walked.
  auto held = std::move(heldSelects_);
  heldSelects_.clear();
  for (auto& answer : held) answer();
}

rt::Future<void> FakeSupabaseClient::update(const std::string& table, const Json& values, const std::string& column,
                                            const std::string& value) {
  updates.push_back({table, values, column, value});
  return failedOr<void>("update", [this, table, values, column, value] {
    for (Json& row : tables[table]) {
      if (!matches(row, column, value)) continue;
      // Merges by key: {"a": 1} on a row {"a": 0, "b": 2} gives {"a": 1, "b": 2}. When no row
      // matches, nothing changes and the update still succeeds.
      for (const auto& [k, v] : values.items()) row[k] = v;
    }
  });
}

rt::Future<Json> FakeSupabaseClient::rpc(const std::string& function, const Json& params) {
  rpcCalls.emplace_back(function, params);
  return failedOr<Json>("rpc", [this, function, params] {
    // Thrown inside the body, so the caller gets it as a failed future, like an error the handler
    // throws.
    if (!rpcHandler) throw DatabaseError("PGRST202", "no such function: " + function);
    return rpcHandler(function, params);
  });
}

}  // namespace zepo::social
