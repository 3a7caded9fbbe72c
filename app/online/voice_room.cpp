/*
 * Implements the whole room interface without network or audio. Connecting and switching the
 * microphone fail with kVoiceUnavailable, while disconnecting and disposing succeed, so a caller
 * can run its normal cleanup after the failed join. The queries describe a room with nobody in it.
 */
#include "app/online/voice_room.hpp"

#include <stdexcept>

namespace zepo::online {

namespace {

class NoEventsListener : public VoiceRoomListener {
 public:
  explicit NoEventsListener(rt::Scheduler& scheduler) : scheduler_(scheduler) {}
  // The handlers are dropped at once, so nothing they capture is kept alive by this listener.
  void setHandlers(VoiceRoomEvents) override {}
  rt::Future<void> dispose() override { return rt::makeReadyFuture(scheduler_); }

 private:
  rt::Scheduler& scheduler_;
};

class UnavailableRoom : public VoiceRoom {
 public:
  explicit UnavailableRoom(rt::Scheduler& scheduler) : scheduler_(scheduler) {}
  std::unique_ptr<VoiceRoomListener> createListener() override { return std::make_unique<NoEventsListener>(scheduler_); }
  rt::Future<void> connect(const std::string&, const std::string&) override {
    return rt::makeFailedFuture<void>(scheduler_, std::make_exception_ptr(std::runtime_error(kVoiceUnavailable)));
  }
  rt::Future<void> disconnect() override { return rt::makeReadyFuture(scheduler_); }
  rt::Future<void> dispose() override { return rt::makeReadyFuture(scheduler_); }
  bool hasLocalParticipant() const override { return false; }
  std::optional<std::string> localIdentity() const override { return std::nullopt; }
  rt::Future<void> setMicrophoneEnabled(bool) override {
    // Switching off fails just as switching on does, so callers must expect an error from either.
    return rt::makeFailedFuture<void>(scheduler_, std::make_exception_ptr(std::runtime_error(kVoiceUnavailable)));
  }
  std::vector<std::string> remoteIdentities() const override { return {}; }
  std::vector<std::shared_ptr<AudioPublication>> audioPublications(const std::string&) override { return {}; }

 private:
  rt::Scheduler& scheduler_;
};

}  // namespace

// Each call makes a separate room that refers to the scheduler directly: a room may outlive this
// factory but not the scheduler.
std::shared_ptr<VoiceRoom> UnavailableVoiceRooms::createRoom() { return std::make_shared<UnavailableRoom>(scheduler_); }

}  // namespace zepo::online
