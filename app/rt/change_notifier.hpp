// An object that tells its listeners when it changed.
//
// notifyListeners() calls the listeners registered when it started, in order
// of registration; a listener removed during the notification is skipped, one
// added during it waits for the next. A listener that throws is reported to
// the error sink and the others still run. After dispose() nothing is called.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace zepo::rt {

class ListenerSubscription;

class ChangeNotifier {
 public:
  using ListenerId = std::uint64_t;

  ChangeNotifier();
  virtual ~ChangeNotifier();
  ChangeNotifier(const ChangeNotifier&) = delete;
  ChangeNotifier& operator=(const ChangeNotifier&) = delete;

  ListenerId addListener(std::function<void()> listener);
  void removeListener(ListenerId id);
  // Registers a listener removed when the returned subscription goes away.
  [[nodiscard]] ListenerSubscription listen(std::function<void()> listener);
  bool hasListeners() const;
  void notifyListeners();
  void disposeNotifier();
  bool notifierDisposed() const;

 private:
  friend class ListenerSubscription;
  struct Registry;
  std::shared_ptr<Registry> registry_;
};

// Removes its listener on destruction (safe after the notifier is gone).
class ListenerSubscription {
 public:
  ListenerSubscription() = default;
  ListenerSubscription(ListenerSubscription&& other) noexcept;
  ListenerSubscription& operator=(ListenerSubscription&& other) noexcept;
  ~ListenerSubscription() { reset(); }
  void reset();
  bool active() const;

 private:
  friend class ChangeNotifier;
  ListenerSubscription(std::weak_ptr<ChangeNotifier::Registry> registry, ChangeNotifier::ListenerId id)
      : registry_(std::move(registry)), id_(id) {}
  std::weak_ptr<ChangeNotifier::Registry> registry_;
  ChangeNotifier::ListenerId id_ = 0;
};

}  // namespace zepo::rt
