/*
 * Listeners live in a registry the notifier holds by shared pointer and subscriptions watch
 * through weak pointers, so either may go first. Removal, notification and subscriptions all find
 * an entry by its id, not by its position. Setting the disposed flag turns later adds and
 * notifications into no-ops.
 */
#include "app/rt/change_notifier.hpp"

#include <algorithm>

#include "app/rt/error_sink.hpp"

namespace zepo::rt {

struct ChangeNotifier::Registry {
  struct Entry {
    ListenerId id;
    // Shared so a notification snapshot keeps the callable alive even when it removes itself while
    // running.
    std::shared_ptr<std::function<void()>> fn;
  };
  std::vector<Entry> entries;
  // Ids start at 1 because 0 stands for no listener, both from a disposed notifier and in an empty
  // subscription.
  ListenerId nextId = 1;
  bool disposed = false;

  void remove(ListenerId id) {
    entries.erase(std::remove_if(entries.begin(), entries.end(), [id](const Entry& e) { return e.id == id; }),
                  entries.end());
  }
  bool has(ListenerId id) const {
    return std::any_of(entries.begin(), entries.end(), [id](const Entry& e) { return e.id == id; });
  }
};

ChangeNotifier::ChangeNotifier() : registry_(std::make_shared<Registry>()) {}
// A notification still running holds the registry, sees this flag and stops.
ChangeNotifier::~ChangeNotifier() { registry_->disposed = true; }

ChangeNotifier::ListenerId ChangeNotifier::addListener(std::function<void()> listener) {
  if (registry_->disposed) return 0;
  ListenerId id = registry_->nextId++;
  registry_->entries.push_back({id, std::make_shared<std::function<void()>>(std::move(listener))});
  return id;
}

void ChangeNotifier::removeListener(ListenerId id) { registry_->remove(id); }

ListenerSubscription ChangeNotifier::listen(std::function<void()> listener) {
  ListenerId id = addListener(std::move(listener));
  return ListenerSubscription(registry_, id);
}

bool ChangeNotifier::hasListeners() const { return !registry_->entries.empty(); }

void ChangeNotifier::notifyListeners() {
  // Hold the registry: a listener may destroy this notifier.
  std::shared_ptr<Registry> registry = registry_;
  if (registry->disposed) return;
  // Iterating a copy lets listeners add and remove freely. With ids 1, 2 and 3, if 1 removes 2 and
  // adds 4, this pass calls 1 and 3.
  auto snapshot = registry->entries;
  for (const auto& entry : snapshot) {
    if (registry->disposed) return;
    if (!registry->has(entry.id)) continue;
    runGuarded("ChangeNotifier listener", *entry.fn);
  }
}

void ChangeNotifier::disposeNotifier() {
  registry_->disposed = true;
  registry_->entries.clear();
}

bool ChangeNotifier::notifierDisposed() const { return registry_->disposed; }

ListenerSubscription::ListenerSubscription(ListenerSubscription&& other) noexcept
    : registry_(std::move(other.registry_)), id_(other.id_) {
  other.id_ = 0;
}

ListenerSubscription& ListenerSubscription::operator=(ListenerSubscription&& other) noexcept {
  if (this != &other) {
    // Drops the listener held so far, which would otherwise stay registered with no owner.
    reset();
    registry_ = std::move(other.registry_);
    id_ = other.id_;
    other.id_ = 0;
  }
  return *this;
}

void ListenerSubscription::reset() {
  if (id_ != 0) {
    if (auto registry = registry_.lock()) registry->remove(id_);
  }
  id_ = 0;
  registry_.reset();
}

bool ListenerSubscription::active() const {
  auto registry = registry_.lock();
  return id_ != 0 && registry && registry->has(id_);
}

}  // namespace zepo::rt
