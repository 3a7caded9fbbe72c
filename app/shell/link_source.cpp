/*
 * Links delivered while nobody listens wait in a queue, which the first subscriber drains at once
 * in arrival order; from then on each link goes straight to every subscriber.
 */
#include "app/shell/link_source.hpp"

namespace zepo::shell {

void QueuedLinkSource::deliver(const std::string& link) {
  if (subscribers_.empty()) {
    pending_.push_back(link);
    return;
  }
  // Iterates over a copy because a callback may subscribe, which could reallocate the vector.
  auto subscribers = subscribers_;
  for (auto& subscriber : subscribers) subscriber(link);
}

void QueuedLinkSource::initialLink(InitialLinkCallback callback) { callback(initial_); }

void QueuedLinkSource::subscribe(LinkCallback callback) {
  subscribers_.push_back(callback);
  if (subscribers_.size() == 1) {
    auto pending = std::move(pending_);
    pending_.clear();
    for (const std::string& link : pending) callback(link);
  }
}

QueuedLinkSource& applicationLinks() {
  static QueuedLinkSource source;
  return source;
}

}  // namespace zepo::shell
