/*
 * Authenticates the user on the game socket and lets concurrent callers share one attempt.
 * `ensureAuthed` polls until the socket is connected, refreshes the token if it is due, sends it,
 * and completes when `onAuthed` is called or the time runs out. `authed_` and `completer_` decide
 * whether a caller returns at once, joins the attempt or starts one; `connectionLost` clears both,
 * so the next call authenticates again.
 */
#include "app/net/match_authentication.hpp"

#include <memory>
#include <stdexcept>

#include "app/game/errors.hpp"
#include "app/net/protocol.hpp"
#include "app/rt/timer.hpp"

namespace zepo::net {

using game::StateError;
using Status = SocketConnectionStatus;

rt::Future<void> MatchAuthentication::ensureAuthed() {
  // Taken before the wait, because the continuation may run after `end`.
  rt::LifetimeToken alive = lifetime_.token();
  return waitForConnection().then([this, alive]() -> rt::Future<void> {
    if (!alive) throw std::runtime_error("Session disposed");
    // Checked after the wait, since another caller may have authenticated or begun meanwhile.
    if (authed_) return rt::makeReadyFuture(scheduler_);
    if (completer_) return completer_->second.future();

    const std::uint64_t authId = ++authCount_;
    rt::Promise<void> completion(scheduler_);
    completer_.emplace(authId, completion);
    auto timer = std::make_shared<rt::Timer>(scheduler_);
    // Started before the token refresh, so the time-out covers refresh and answer together.
    timer->start(kAuthTimeout, [completion]() mutable {
      completion.setException(StateError("Timed out authenticating"));
    });
    const std::uint64_t callbackId = ++nextCallbackId_;
    onAuthedCallbacks_.emplace_back(callbackId, [timer, completion]() mutable {
      timer->cancel();
      completion.setValue();
    });
    auto sendAuth = [this, timer, callbackId, completion]() mutable {
      try {
        const std::string accessToken = freshToken();
        // This may have become true during a refresh; then nothing is sent.
        if (authed_) {
          completion.setValue();
        } else {
          socket_.send(authMessage(accessToken));
        }
      } catch (...) {
        timer->cancel();
        removeAuthedCallback(callbackId);
        completion.setError(std::current_exception());
      }
    };
    // A token past its time is refreshed before it is sent.
    std::optional<rt::Future<void>> refreshing = tokens_.ready() ? tokens_.refreshIfDue() : std::nullopt;
    if (refreshing) {
      // Runs whether the refresh succeeded or failed; `freshToken` then decides if there is a
      // usable token.
      refreshing->whenComplete([alive, sendAuth]() mutable {
        if (alive) sendAuth();
      }).ignore();
    } else {
      sendAuth();
    }
    return completion.future()
        .onError([this, alive, timer, callbackId](std::exception_ptr error) {
          timer->cancel();
          if (alive) removeAuthedCallback(callbackId);
          // Rethrown so that the caller still gets the failure after the clean-up.
          std::rethrow_exception(error);
        })
        .whenComplete([this, alive, authId] {
          // If `connectionLost` dropped attempt 1 and attempt 2 has begun, the late end of 1 must
          // not clear the completer of 2.
          if (alive && completer_ && completer_->first == authId) completer_.reset();
        });
  });
}

void MatchAuthentication::connectionLost() {
  authed_ = false;
  // This does not fail those already waiting: their promises stay open until `onAuthed` or their
  // time-out.
  completer_.reset();
}

void MatchAuthentication::onAuthed() {
  authed_ = true;
  // Iterates over a copy, because completing a promise may run code that changes the list.
  auto callbacks = onAuthedCallbacks_;
  for (auto& entry : callbacks) entry.second();
  onAuthedCallbacks_.clear();
}

void MatchAuthentication::end() {
  onAuthedCallbacks_.clear();
  lifetime_.end();
}

void MatchAuthentication::removeAuthedCallback(std::uint64_t id) {
  std::erase_if(onAuthedCallbacks_, [id](const auto& entry) { return entry.first == id; });
}

rt::Future<void> MatchAuthentication::waitForConnection() {
  if (socket_.status() == Status::connected) return rt::makeReadyFuture(scheduler_);
  socket_.start();
  rt::Promise<void> done(scheduler_);
  // The start time is passed on unchanged from poll to poll, so the limit covers the whole wait.
  pollConnection(done, scheduler_.monotonic());
  return done.future();
}

void MatchAuthentication::pollConnection(rt::Promise<void> done, rt::Micros started) {
  if (socket_.hasChannel() && socket_.status() == Status::connected) {
    done.setValue();
    return;
  }
  if (scheduler_.monotonic() - started > kConnectTimeout) {
    done.setException(StateError("Could not connect to the game server"));
    return;
  }
  rt::LifetimeToken alive = lifetime_.token();
  scheduler_.schedule(kConnectPollInterval, [this, alive, done, started]() mutable {
    if (!alive) {
      // Completed even after `end`, so that the waiter gets an error and does not hang.
      done.setError(std::make_exception_ptr(std::runtime_error("Session disposed")));
      return;
    }
    pollConnection(done, started);
  });
}

std::string MatchAuthentication::freshToken() const {
  if (!tokens_.ready()) throw StateError("Supabase is not configured");
  std::optional<std::string> token = tokens_.accessToken();
  // A missing and an empty token count alike; `sendAuth` catches the throw and fails the attempt
  // with it.
  if (!token || token->empty()) throw StateError("Not signed in");
  return *token;
}

}  // namespace zepo::net
