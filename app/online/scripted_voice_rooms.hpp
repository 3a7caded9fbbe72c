// Voice rooms for tests, driven by the test as the room server: connects
// succeed, fail or hang as scripted, the microphone can be made to fail,
// the room's members and speakers are set by the test, and every call is
// recorded. Events reach the listeners on the loop, never inside the call.
//
// Members already in the room when it connects are listed at once, and each
// of their tracks is reported subscribed (tracks subscribe automatically).
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/online/voice_room.hpp"
#include "app/rt/lifetime.hpp"

namespace zepo::online {

class ScriptedAudioPublication : public AudioPublication {
 public:
  void subscribe() override { subscribed_ = true; }
  void unsubscribe() override { subscribed_ = false; }
  bool subscribed() const override { return subscribed_; }

 private:
  bool subscribed_ = true;
};

class ScriptedVoiceRooms;

class ScriptedVoiceRoom : public VoiceRoom, public std::enable_shared_from_this<ScriptedVoiceRoom> {
 public:
  enum class ConnectMode { succeed, fail, hang };

  ScriptedVoiceRoom(rt::Scheduler& scheduler, ScriptedVoiceRooms& owner, ConnectMode mode);

  // VoiceRoom
  std::unique_ptr<VoiceRoomListener> createListener() override;
  rt::Future<void> connect(const std::string& url, const std::string& token) override;
  rt::Future<void> disconnect() override;
  rt::Future<void> dispose() override;
  bool hasLocalParticipant() const override { return connected_; }
  std::optional<std::string> localIdentity() const override;
  rt::Future<void> setMicrophoneEnabled(bool enabled) override;
  std::vector<std::string> remoteIdentities() const override;
  std::vector<std::shared_ptr<AudioPublication>> audioPublications(const std::string& identity) override;

  // The server's side.
  // Finishes a hanging connect.
  void completeConnect();
  void failConnect(const std::string& error);
  void addParticipant(const std::string& identity, int audioTracks = 1);
  void removeParticipant(const std::string& identity);
  void setSpeakers(const std::vector<std::string>& identities);
  // A new track of a member, subscribed automatically.
  void publishTrack(const std::string& identity);

  // What the client did: "connect <url>", "mic on", "mic off", "disconnect",
  // "dispose", "listener disposed".
  const std::vector<std::string>& calls() const { return calls_; }
  const std::string& token() const { return token_; }
  bool connected() const { return connected_; }
  bool disposed() const { return !lifetime_.alive(); }
  bool micEnabled() const { return micEnabled_; }
  bool hasActiveListener() const;
  // Whether every audio track of `identity` is subscribed / none is.
  bool hearing(const std::string& identity) const;
  bool silenced(const std::string& identity) const;

 private:
  friend class ScriptedRoomListener;
  void emit(std::function<void(const VoiceRoomEvents&)> f);
  void connectSucceeded();

  rt::Scheduler& scheduler_;
  ScriptedVoiceRooms& owner_;
  ConnectMode mode_;
  std::optional<rt::Promise<void>> connectPromise_;
  std::vector<std::string> calls_;
  std::string token_;
  bool connected_ = false;
  rt::Lifetime lifetime_;  // ended by dispose()
  bool micEnabled_ = false;
  std::map<std::string, std::vector<std::shared_ptr<ScriptedAudioPublication>>> members_;
  std::vector<std::shared_ptr<VoiceRoomEvents>> listeners_;
};

class ScriptedVoiceRooms : public VoiceRoomFactory {
 public:
  using ConnectMode = ScriptedVoiceRoom::ConnectMode;

  explicit ScriptedVoiceRooms(rt::Scheduler& scheduler) : scheduler_(scheduler) {}
  std::shared_ptr<VoiceRoom> createRoom() override;

  // How the next rooms connect, in order; `defaultMode` when none is queued.
  void queueConnect(ConnectMode mode) { modes_.push_back(mode); }
  ConnectMode defaultMode = ConnectMode::succeed;
  std::string connectError = "could not reach the room server";
  // Turning the microphone on fails with `micError`.
  bool micFails = false;
  std::string micError = "microphone permission denied";
  // The local participant's identity in every room.
  std::string localIdentity = "me";
  // Who is in the room when it connects (identity, number of audio tracks).
  std::vector<std::pair<std::string, int>> members;

  const std::vector<std::shared_ptr<ScriptedVoiceRoom>>& rooms() const { return rooms_; }
  std::shared_ptr<ScriptedVoiceRoom> room() const { return rooms_.empty() ? nullptr : rooms_.back(); }

 private:
  rt::Scheduler& scheduler_;
  std::deque<ConnectMode> modes_;
  std::vector<std::shared_ptr<ScriptedVoiceRoom>> rooms_;
};

}  // namespace zepo::online
