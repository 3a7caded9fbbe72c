/*
 * Simulates voice rooms in memory: the client's calls change a room's state and are recorded, and
 * the test's calls change it from the server's side. A listener and its room share one handler
 * object, and emit posts an event to the scheduler for each registered listener. State changes at
 * once while the event waits, so a handler sees the room as it is when the event runs.
 * ScriptedVoiceRooms holds the settings its rooms read.
 */
#include "app/online/scripted_voice_rooms.hpp"

#include <algorithm>
#include <stdexcept>

namespace zepo::online {

class ScriptedRoomListener : public VoiceRoomListener {
 public:
  ScriptedRoomListener(std::weak_ptr<ScriptedVoiceRoom> room, std::shared_ptr<VoiceRoomEvents> events)
      : room_(std::move(room)), events_(std::move(events)) {}
  // Going away without dispose() unregisters too but records no call.
  ~ScriptedRoomListener() override { detach(); }

  // Writes into the object the room also holds, so events already queued use the new handlers.
  void setHandlers(VoiceRoomEvents events) override { *events_ = std::move(events); }

  rt::Future<void> dispose() override {
    auto room = room_.lock();
    // The lifetime check records the first dispose alone; a repeat still returns a ready future
    // while the room exists.
    if (room && lifetime_.alive()) room->calls_.push_back("listener disposed");
    detach();
    if (!room) throw std::logic_error("listener outlived its room");
    return rt::makeReadyFuture(room->scheduler_);
  }

 private:
  void detach() {
    if (!lifetime_.alive()) return;
    lifetime_.end();
    if (auto room = room_.lock()) {
      auto& list = room->listeners_;
      list.erase(std::remove(list.begin(), list.end(), events_), list.end());
    }
  }

  std::weak_ptr<ScriptedVoiceRoom> room_;
  std::shared_ptr<VoiceRoomEvents> events_;
  rt::Lifetime lifetime_;  // ended once the listener is detached
};

ScriptedVoiceRoom::ScriptedVoiceRoom(rt::Scheduler& scheduler, ScriptedVoiceRooms& owner, ConnectMode mode)
    : scheduler_(scheduler), owner_(owner), mode_(mode) {}

std::unique_ptr<VoiceRoomListener> ScriptedVoiceRoom::createListener() {
  auto events = std::make_shared<VoiceRoomEvents>();
  listeners_.push_back(events);
  return std::make_unique<ScriptedRoomListener>(weak_from_this(), events);
}

rt::Future<void> ScriptedVoiceRoom::connect(const std::string& url, const std::string& token) {
  calls_.push_back("connect " + url);
  token_ = token;
  connectPromise_.emplace(scheduler_);
  // Taken before the switch, which may settle the promise at once; a hang leaves it pending until
  // completeConnect, failConnect, disconnect or dispose.
  rt::Future<void> result = connectPromise_->future();
  switch (mode_) {
    case ConnectMode::succeed:
      connectSucceeded();
      break;
    case ConnectMode::fail:
      failConnect(owner_.connectError);
      break;
    case ConnectMode::hang:
      break;
  }
  return result;
}

// All members and tracks are in place before the first event is posted. A member "a" with 2 tracks
// gets 2 publications and 2 trackSubscribed events, but no participantConnected, since it was
// there before.
void ScriptedVoiceRoom::connectSucceeded() {
  connected_ = true;
  for (const auto& [identity, tracks] : owner_.members) {
    auto& list = members_[identity];
    for (int i = 0; i < tracks; ++i) list.push_back(std::make_shared<ScriptedAudioPublication>());
  }
  for (const auto& [identity, tracks] : owner_.members) {
    for (int i = 0; i < tracks; ++i) {
      emit([identity = identity](const VoiceRoomEvents& e) {
        if (e.trackSubscribed) e.trackSubscribed(identity);
      });
    }
  }
  connectPromise_->setValue();
}

void ScriptedVoiceRoom::completeConnect() {
  if (connectPromise_ && !connectPromise_->isCompleted()) connectSucceeded();
}

void ScriptedVoiceRoom::failConnect(const std::string& error) {
  if (connectPromise_) connectPromise_->setException(std::runtime_error(error));
}

rt::Future<void> ScriptedVoiceRoom::disconnect() {
  calls_.push_back("disconnect");
  connected_ = false;
  micEnabled_ = false;
  // Settles a hanging connect so that its waiter is not left pending.
  if (connectPromise_ && !connectPromise_->isCompleted()) connectPromise_->setException(std::runtime_error("disconnected"));
  return rt::makeReadyFuture(scheduler_);
}

rt::Future<void> ScriptedVoiceRoom::dispose() {
  calls_.push_back("dispose");
  lifetime_.end();
  connected_ = false;
  // Events still queued look for their listener in this list and are dropped.
  listeners_.clear();
  if (connectPromise_ && !connectPromise_->isCompleted()) connectPromise_->setException(std::runtime_error("disposed"));
  return rt::makeReadyFuture(scheduler_);
}

std::optional<std::string> ScriptedVoiceRoom::localIdentity() const {
  if (!connected_) return std::nullopt;
  return owner_.localIdentity;
}

rt::Future<void> ScriptedVoiceRoom::setMicrophoneEnabled(bool enabled) {
  calls_.push_back(enabled ? "mic on" : "mic off");
  // The failure applies to turning on; the call is recorded first and micEnabled_ keeps its value.
  if (enabled && owner_.micFails) {
    return rt::makeFailedFuture<void>(scheduler_, std::make_exception_ptr(std::runtime_error(owner_.micError)));
  }
  micEnabled_ = enabled;
  return rt::makeReadyFuture(scheduler_);
}

std::vector<std::string> ScriptedVoiceRoom::remoteIdentities() const {
  std::vector<std::string> out;
  for (const auto& [identity, tracks] : members_) out.push_back(identity);
  return out;
}

std::vector<std::shared_ptr<AudioPublication>> ScriptedVoiceRoom::audioPublications(const std::string& identity) {
  std::vector<std::shared_ptr<AudioPublication>> out;
  // A lookup with find keeps an unknown identity from being added as a member; it gets an empty
  // list.
  auto it = members_.find(identity);
  if (it != members_.end()) out.assign(it->second.begin(), it->second.end());
  return out;
}

void ScriptedVoiceRoom::addParticipant(const std::string& identity, int audioTracks) {
  // The reference stays valid because std::map does not move its elements. With audioTracks 0 the
  // member exists without tracks and participantConnected is the one event.
  auto& list = members_[identity];
  emit([identity](const VoiceRoomEvents& e) {
    if (e.participantConnected) e.participantConnected(identity);
  });
  for (int i = 0; i < audioTracks; ++i) {
    list.push_back(std::make_shared<ScriptedAudioPublication>());
    emit([identity](const VoiceRoomEvents& e) {
      if (e.trackSubscribed) e.trackSubscribed(identity);
    });
  }
}

void ScriptedVoiceRoom::removeParticipant(const std::string& identity) {
  members_.erase(identity);
  emit([identity](const VoiceRoomEvents& e) {
    if (e.participantDisconnected) e.participantDisconnected(identity);
  });
}

void ScriptedVoiceRoom::setSpeakers(const std::vector<std::string>& identities) {
  emit([identities](const VoiceRoomEvents& e) {
    if (e.activeSpeakersChanged) e.activeSpeakersChanged(identities);
  });
}

void ScriptedVoiceRoom::publishTrack(const std::string& identity) {
  // An identity not in the room becomes a member here without participantConnected.
  members_[identity].push_back(std::make_shared<ScriptedAudioPublication>());
  emit([identity](const VoiceRoomEvents& e) {
    if (e.trackSubscribed) e.trackSubscribed(identity);
  });
}

bool ScriptedVoiceRoom::hasActiveListener() const { return !listeners_.empty(); }

bool ScriptedVoiceRoom::hearing(const std::string& identity) const {
  auto it = members_.find(identity);
  // all_of holds for an empty list, so a member without tracks needs this test to count as not
  // heard.
  if (it == members_.end() || it->second.empty()) return false;
  return std::all_of(it->second.begin(), it->second.end(), [](const auto& p) { return p->subscribed(); });
}

bool ScriptedVoiceRoom::silenced(const std::string& identity) const {
  auto it = members_.find(identity);
  if (it == members_.end()) return false;
  // A member without tracks counts as silenced, because none_of holds for an empty list; an
  // unknown identity does not.
  return std::none_of(it->second.begin(), it->second.end(), [](const auto& p) { return p->subscribed(); });
}

void ScriptedVoiceRoom::emit(std::function<void(const VoiceRoomEvents&)> f) {
  // Every listener registered now, looked up again when the event runs so a
  // listener disposed meanwhile hears nothing.
  for (const auto& events : listeners_) {
    std::weak_ptr<VoiceRoomEvents> weak = events;
    std::weak_ptr<ScriptedVoiceRoom> self = weak_from_this();
    scheduler_.post([weak, self, f] {
      auto room = self.lock();
      auto events = weak.lock();
      if (!room || !events) return;
      // A disposed listener may still own its handler object, so the weak lock alone succeeds;
      // absence from the list is what stops the event.
      if (std::find(room->listeners_.begin(), room->listeners_.end(), events) == room->listeners_.end()) return;
      f(*events);
    });
  }
}

std::shared_ptr<VoiceRoom> ScriptedVoiceRooms::createRoom() {
  // With fail and hang queued and the default succeed, three rooms get fail, hang and succeed.
  ConnectMode mode = defaultMode;
  if (!modes_.empty()) {
    mode = modes_.front();
    modes_.pop_front();
  }
  auto room = std::make_shared<ScriptedVoiceRoom>(scheduler_, *this, mode);
  // Kept after the client lets go, so the recorded calls stay readable.
  rooms_.push_back(room);
  return room;
}

}  // namespace zepo::online
