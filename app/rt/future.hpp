// Single-threaded futures for the event loop.
//
// A Promise completes its Future once with a value or an error. Continuations
// (then, onError, whenComplete, listen) never run inside the call that
// completes the promise or attaches them: they are posted to the scheduler.
// A continuation that throws fails the future it returns. A continuation that
// returns a Future is flattened.
//
// A failed future whose error nobody observed (no continuation attached, no
// error() or value() read) reports that error to the error sink when its last
// reference goes away, as "Unhandled asynchronous error".
//
// Future<void> carries no value; its value type inside is Unit.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/rt/error_sink.hpp"
#include "app/rt/scheduler.hpp"

namespace zepo::rt {

struct Unit {};

class TimeoutError : public std::runtime_error {
 public:
  explicit TimeoutError(Micros after)
      : std::runtime_error("TimeoutException after " + std::to_string(after.count() / 1000) + " ms"),
        after_(after) {}
  Micros after() const { return after_; }

 private:
  Micros after_;
};

template <class T>
class Future;
template <class T>
class Promise;

namespace detail {

template <class T>
using Stored = std::conditional_t<std::is_void_v<T>, Unit, T>;

template <class T>
struct FutureState : std::enable_shared_from_this<FutureState<T>> {
  using Ptr = std::shared_ptr<FutureState>;
  // A waiter gets the state when it runs; it holds no reference before, so an
  // abandoned promise with continuations leaves no cycle behind.
  using Waiter = std::function<void(const Ptr&)>;

  explicit FutureState(Scheduler& s) : scheduler(&s) {}
  ~FutureState() {
    if (error && !observed) errorSink().report("Unhandled asynchronous error", error);
  }
  Scheduler* scheduler;
  std::optional<Stored<T>> value;
  std::exception_ptr error;
  bool done = false;
  bool observed = false;
  std::vector<Waiter> waiters;

  bool complete() {
    if (done) return false;
    done = true;
    auto w = std::move(waiters);
    waiters.clear();
    Ptr self = this->shared_from_this();
    for (auto& f : w) scheduler->post([self, f = std::move(f)] { f(self); });
    return true;
  }
  void onDone(Waiter f) {
    observed = true;
    if (done) {
      scheduler->post([self = this->shared_from_this(), f = std::move(f)] { f(self); });
    } else {
      waiters.push_back(std::move(f));
    }
  }
};

template <class U>
struct IsFuture : std::false_type {};
template <class U>
struct IsFuture<Future<U>> : std::true_type {
  using Inner = U;
};

// Result of a continuation: f() for void futures, f(const T&) otherwise.
template <class T, class F>
struct ContinuationResult {
  using type = std::invoke_result_t<F, const T&>;
};
template <class F>
struct ContinuationResult<void, F> {
  using type = std::invoke_result_t<F>;
};

template <class R>
struct Flatten {
  using type = R;
};
template <class U>
struct Flatten<Future<U>> {
  using type = U;
};

}  // namespace detail

template <class T>
class Promise {
 public:
  explicit Promise(Scheduler& scheduler) : state_(std::make_shared<detail::FutureState<T>>(scheduler)) {}

  Future<T> future() const { return Future<T>(state_); }
  bool isCompleted() const { return state_->done; }

  // Each returns false (and changes nothing) when already completed.
  template <class V = T, class = std::enable_if_t<!std::is_void_v<V>>>
  bool setValue(V value) {
    if (state_->done) return false;
    state_->value.emplace(std::move(value));
    return state_->complete();
  }
  template <class V = T, class = std::enable_if_t<std::is_void_v<V>>>
  bool setValue() {
    if (state_->done) return false;
    state_->value.emplace();
    return state_->complete();
  }
  bool setError(std::exception_ptr error) {
    if (state_->done) return false;
    state_->error = error;
    return state_->complete();
  }
  template <class E>
  bool setException(E e) {
    return setError(std::make_exception_ptr(std::move(e)));
  }

 private:
  template <class>
  friend class Future;
  std::shared_ptr<detail::FutureState<T>> state_;
};

template <class T>
class Future {
 public:
  using ValueType = T;

  Future() = default;

  bool valid() const { return static_cast<bool>(state_); }
  bool ready() const { return state_ && state_->done; }
  bool failed() const { return ready() && state_->error != nullptr; }
  bool succeeded() const { return ready() && state_->error == nullptr; }
  Scheduler& scheduler() const { return *state_->scheduler; }

  // The error of a failed future (marks it observed), else null.
  std::exception_ptr error() const {
    if (!ready()) return nullptr;
    state_->observed = true;
    return state_->error;
  }
  // The value of a completed future; rethrows its error; throws
  // std::logic_error when not completed yet.
  const detail::Stored<T>& value() const {
    if (!ready()) throw std::logic_error("Future is not completed");
    state_->observed = true;
    if (state_->error) std::rethrow_exception(state_->error);
    return *state_->value;
  }
  void get() const { (void)value(); }

  // Marks the error as handled by nobody on purpose (fire and forget).
  void ignore() const {
    if (state_) state_->observed = true;
  }

  // Calls f(future) once completed.
  void listen(std::function<void(const Future<T>&)> f) const {
    state_->onDone([f = std::move(f)](const auto& state) { f(Future<T>(state)); });
  }

  // f(value) (or f() for void) -> R; gives Future<R>, or Future<U> when R is
  // Future<U>. An error skips f and passes on.
  template <class F>
  auto then(F f) const {
    using R = typename detail::ContinuationResult<T, F>::type;
    using Out = typename detail::Flatten<R>::type;
    Promise<Out> out(*state_->scheduler);
    state_->onDone([out, f = std::move(f)](const auto& state) mutable {
      if (state->error) {
        out.setError(state->error);
        return;
      }
      try {
        if constexpr (std::is_void_v<T>) {
          forward(out, [&] { return f(); });
        } else {
          forward(out, [&] { return f(*state->value); });
        }
      } catch (...) {
        out.setError(std::current_exception());
      }
    });
    return out.future();
  }

  // f(std::exception_ptr) -> T (or Future<T>; for void, returns nothing or
  // Future<void>) recovers from an error. A value passes through.
  template <class F>
  Future<T> onError(F f) const {
    Promise<T> out(*state_->scheduler);
    state_->onDone([out, f = std::move(f)](const auto& state) mutable {
      if (!state->error) {
        passValue(out, state);
        return;
      }
      try {
        forward(out, [&] { return f(state->error); });
      } catch (...) {
        out.setError(std::current_exception());
      }
    });
    return out.future();
  }

  // f() runs on completion either way; the outcome passes through unless f
  // throws, which fails the result.
  template <class F>
  Future<T> whenComplete(F f) const {
    Promise<T> out(*state_->scheduler);
    state_->onDone([out, f = std::move(f)](const auto& state) mutable {
      try {
        f();
      } catch (...) {
        out.setError(std::current_exception());
        return;
      }
      if (state->error) {
        out.setError(state->error);
      } else {
        passValue(out, state);
      }
    });
    return out.future();
  }

  // A future that fails with TimeoutError when this one has not completed
  // within `after`; otherwise it completes as this one does.
  Future<T> withTimeout(Micros after) const {
    Promise<T> out(*state_->scheduler);
    Scheduler* scheduler = state_->scheduler;
    TaskId timer = scheduler->schedule(after, [out, after]() mutable { out.setException(TimeoutError(after)); });
    state_->onDone([out, scheduler, timer](const auto& state) mutable {
      scheduler->cancel(timer);
      if (out.isCompleted()) return;
      if (state->error) {
        out.setError(state->error);
      } else {
        passValue(out, state);
      }
    });
    return out.future();
  }

 private:
  template <class>
  friend class Promise;
  template <class>
  friend class Future;
  explicit Future(std::shared_ptr<detail::FutureState<T>> state) : state_(std::move(state)) {}

  template <class U>
  static void passValue(Promise<U>& out, const std::shared_ptr<detail::FutureState<U>>& state) {
    if constexpr (std::is_void_v<U>) {
      out.setValue();
    } else {
      out.setValue(*state->value);
    }
  }

  // Completes `out` from the result of call(): a plain value, nothing, or a
  // future to follow.
  template <class Out, class Call>
  static void forward(Promise<Out>& out, Call&& call) {
    using R = decltype(call());
    if constexpr (detail::IsFuture<R>::value) {
      R inner = call();
      inner.state_->onDone([out](const auto& innerState) mutable {
        if (innerState->error) {
          out.setError(innerState->error);
        } else {
          passValue(out, innerState);
        }
      });
    } else if constexpr (std::is_void_v<R>) {
      call();
      out.setValue();
    } else {
      out.setValue(call());
    }
  }

  std::shared_ptr<detail::FutureState<T>> state_;
};

template <class T>
Future<T> makeReadyFuture(Scheduler& scheduler, T value) {
  Promise<T> p(scheduler);
  p.setValue(std::move(value));
  return p.future();
}

inline Future<void> makeReadyFuture(Scheduler& scheduler) {
  Promise<void> p(scheduler);
  p.setValue();
  return p.future();
}

template <class T>
Future<T> makeFailedFuture(Scheduler& scheduler, std::exception_ptr error) {
  Promise<T> p(scheduler);
  p.setError(error);
  return p.future();
}

// Runs f() and gives its result as a future: a thrown exception becomes a
// failed future (f may itself return a future, which is followed).
template <class F>
auto runAsync(Scheduler& scheduler, F f) {
  return makeReadyFuture(scheduler).then(std::move(f));
}

// Completes when every future has completed: with all values in order, or
// with the error of the first failed future (by position) once all are done.
template <class T>
auto whenAll(Scheduler& scheduler, std::vector<Future<T>> futures) {
  using Out = std::conditional_t<std::is_void_v<T>, void, std::vector<T>>;
  Promise<Out> out(scheduler);
  if (futures.empty()) {
    if constexpr (std::is_void_v<T>) {
      out.setValue();
    } else {
      out.setValue(std::vector<T>{});
    }
    return out.future();
  }
  auto remaining = std::make_shared<std::size_t>(futures.size());
  auto all = std::make_shared<std::vector<Future<T>>>(futures);
  for (auto& f : futures) {
    f.listen([remaining, all, out](const Future<T>&) mutable {
      if (--*remaining != 0) return;
      for (auto& g : *all) {
        if (g.failed()) {
          for (auto& h : *all) h.ignore();
          out.setError(g.error());
          return;
        }
      }
      if constexpr (std::is_void_v<T>) {
        out.setValue();
      } else {
        std::vector<T> values;
        values.reserve(all->size());
        for (auto& g : *all) values.push_back(g.value());
        out.setValue(std::move(values));
      }
    });
  }
  return out.future();
}

}  // namespace zepo::rt
