// The voice room as the voice chat controller uses it: connect to a room
// server with an address and an access token, the local microphone on and
// off, the local identity, the remote participants with their audio tracks
// (subscribe to hear one, unsubscribe to silence it), the room's events, and
// disconnect and dispose. Participant identities are the players' user ids.
//
// Contract every implementation keeps:
// - Futures and events are delivered on the event loop, never inside the
//   call that caused them.
// - After a listener is disposed its handlers are never called again.
//
// This build carries no real-time media stack: `UnavailableVoiceRooms` is
// the default and every connect fails with kVoiceUnavailable.
// `ScriptedVoiceRooms` plays the room server's part in tests.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/rt/future.hpp"

namespace zepo::online {

inline constexpr const char* kVoiceUnavailable = "Voice chat is not available on this device";

// One audio track a remote participant publishes.
class AudioPublication {
 public:
  virtual ~AudioPublication() = default;
  virtual void subscribe() = 0;
  virtual void unsubscribe() = 0;
  virtual bool subscribed() const = 0;
};

struct VoiceRoomEvents {
  std::function<void(const std::string& identity)> participantConnected;
  std::function<void(const std::string& identity)> participantDisconnected;
  std::function<void(const std::vector<std::string>& speakerIdentities)> activeSpeakersChanged;
  std::function<void(const std::string& participantIdentity)> trackSubscribed;
};

// The room's events for one listener; disposing it stops them.
class VoiceRoomListener {
 public:
  virtual ~VoiceRoomListener() = default;
  virtual void setHandlers(VoiceRoomEvents events) = 0;
  virtual rt::Future<void> dispose() = 0;
};

class VoiceRoom {
 public:
  virtual ~VoiceRoom() = default;
  virtual std::unique_ptr<VoiceRoomListener> createListener() = 0;
  virtual rt::Future<void> connect(const std::string& url, const std::string& token) = 0;
  virtual rt::Future<void> disconnect() = 0;
  virtual rt::Future<void> dispose() = 0;

  // The local participant exists once connected.
  virtual bool hasLocalParticipant() const = 0;
  virtual std::optional<std::string> localIdentity() const = 0;
  // Fails when the microphone cannot be turned on (no device, denied).
  virtual rt::Future<void> setMicrophoneEnabled(bool enabled) = 0;

  virtual std::vector<std::string> remoteIdentities() const = 0;
  // The audio publications of one remote participant (empty when unknown).
  virtual std::vector<std::shared_ptr<AudioPublication>> audioPublications(const std::string& identity) = 0;
};

// Creates rooms with default options.
class VoiceRoomFactory {
 public:
  virtual ~VoiceRoomFactory() = default;
  virtual std::shared_ptr<VoiceRoom> createRoom() = 0;
  // Whether this build can join voice rooms at all.
  virtual bool available() const { return true; }
};

// Rooms that never connect: voice chat is unavailable.
class UnavailableVoiceRooms : public VoiceRoomFactory {
 public:
  explicit UnavailableVoiceRooms(rt::Scheduler& scheduler) : scheduler_(scheduler) {}
  std::shared_ptr<VoiceRoom> createRoom() override;
  bool available() const override { return false; }

 private:
  rt::Scheduler& scheduler_;
};

}  // namespace zepo::online
