// A slot for one callback, with detach functions that undo only their own
// registration: set() returns a detach that clears the slot only while the
// handler it installed is still the current one (checked by a generation
// number). A detach may safely outlive the slot.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace zepo::rt {

template <class Signature>
class HandlerSlot;

template <class... Args>
class HandlerSlot<void(Args...)> {
 public:
  using Handler = std::function<void(Args...)>;
  using Detach = std::function<void()>;

  HandlerSlot() : state_(std::make_shared<State>()) {}
  HandlerSlot(const HandlerSlot&) = delete;
  HandlerSlot& operator=(const HandlerSlot&) = delete;

  // Installs `handler` (replacing any other) and returns its detach.
  Detach set(Handler handler) {
    state_->handler = std::move(handler);
    std::uint64_t generation = ++state_->generation;
    std::weak_ptr<State> weak = state_;
    return [weak, generation] {
      if (auto state = weak.lock(); state && state->generation == generation) {
        state->handler = nullptr;
        ++state->generation;
      }
    };
  }

  void clear() {
    state_->handler = nullptr;
    ++state_->generation;
  }

  bool isSet() const { return static_cast<bool>(state_->handler); }

  // Calls the handler if one is set; returns whether one was. The handler is
  // copied first, so it may replace or clear the slot while it runs.
  bool call(Args... args) const {
    Handler handler = state_->handler;
    if (!handler) return false;
    handler(std::forward<Args>(args)...);
    return true;
  }

 private:
  struct State {
    Handler handler;
    std::uint64_t generation = 0;
  };
  std::shared_ptr<State> state_;
};

}  // namespace zepo::rt
