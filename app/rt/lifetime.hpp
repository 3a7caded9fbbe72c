// Lifetime tokens: an object owns a Lifetime and hands out tokens (or wraps
// callbacks with guard()) for deferred work; after end() (or destruction of
// the Lifetime) the tokens report dead and guarded callbacks do nothing.
#pragma once

#include <memory>
#include <utility>

namespace zepo::rt {

class LifetimeToken {
 public:
  LifetimeToken() = default;
  bool alive() const { return flag_ && *flag_; }
  explicit operator bool() const { return alive(); }

 private:
  friend class Lifetime;
  explicit LifetimeToken(std::shared_ptr<const bool> flag) : flag_(std::move(flag)) {}
  std::shared_ptr<const bool> flag_;
};

class Lifetime {
 public:
  Lifetime() : flag_(std::make_shared<bool>(true)) {}
  ~Lifetime() { end(); }
  Lifetime(const Lifetime&) = delete;
  Lifetime& operator=(const Lifetime&) = delete;

  LifetimeToken token() const { return LifetimeToken(flag_); }
  bool alive() const { return *flag_; }
  // Kills every token handed out so far.
  void end() { *flag_ = false; }
  // Ends the current tokens and starts a fresh lifetime (restart-style reuse).
  void renew() {
    end();
    flag_ = std::make_shared<bool>(true);
  }

  // Wraps `f` so it runs only while this lifetime (as of now) is alive.
  template <class F>
  auto guard(F f) const {
    return [token = token(), f = std::move(f)](auto&&... args) mutable {
      if (token.alive()) f(std::forward<decltype(args)>(args)...);
    };
  }

 private:
  std::shared_ptr<bool> flag_;
};

}  // namespace zepo::rt
