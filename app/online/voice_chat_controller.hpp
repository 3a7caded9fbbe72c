// Voice chat with the other humans at one online match's table.
//
// The controller joins the match's voice room when voice chat is enabled and
// another human sits at the table, leaves it when the player is alone, keeps
// the microphone off until the player asks to talk and remembers that wish
// across reconnects and background suspensions, lets the player silence
// other participants on this device, and tells who is speaking. The player's
// microphone state reaches the others through the game server (the mute
// reporter, the session's "voice_mute").
//
// Joins run up to three attempts back to back; the first reuses credentials
// fetched less than 570 s ago, later ones fetch fresh ones. Every connect and
// every leave raises `generation`, so the result of a superseded join is
// discarded and its room disposed. Only one controller holds a room at a
// time (the live instance); a second one going live is reported as fatal and
// makes the first leave.
//
// Debug lines start "VoiceChat: ". Tokens are never logged.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app/online/crash_capture.hpp"
#include "app/online/voice_credentials.hpp"
#include "app/online/voice_room.hpp"
#include "app/rt/change_notifier.hpp"
#include "app/rt/future.hpp"
#include "app/rt/lifetime.hpp"

namespace zepo::online {

enum class VoiceConnectionState { idle, connecting, connected, error };
const char* voiceConnectionStateName(VoiceConnectionState state);

class VoiceChatController : public rt::ChangeNotifier {
 public:
  static constexpr rt::Micros kCredentialsReuse = std::chrono::seconds(570);
  static constexpr int kJoinAttempts = 3;

  using MuteReporter = std::function<void(bool muted)>;

  VoiceChatController(rt::Scheduler& scheduler, VoiceRoomFactory& rooms, VoiceCredentialsSource& credentials,
                      bool enabled, MuteReporter reportMute, CrashCapture& crashes = defaultCrashCapture());
  ~VoiceChatController() override;

  // ---- readable state ----
  bool enabled() const { return enabled_; }
  bool othersPresent() const { return othersPresent_; }
  VoiceConnectionState state() const { return state_; }
  bool selfMuted() const { return selfMuted_; }
  bool microphoneDenied() const { return microphoneDenied_; }
  bool disposed() const { return !lifetime_.alive(); }
  const std::optional<std::string>& matchId() const { return matchId_; }
  // False when this build has no voice room client: every connect then ends
  // in `error` at once, without asking for credentials or reporting a crash.
  bool available() const { return rooms_.available(); }

  // For tests and diagnostics.
  bool userMuted() const { return userMuted_; }
  bool pendingUnmute() const { return pendingUnmute_; }
  std::uint64_t generation() const { return generation_; }
  bool hasRoom() const { return room_ != nullptr; }
  // The controller holding a connected room now, if any.
  static VoiceChatController* liveInstance();

  // ---- operations ----
  // Whether another human sits at the match's table (on every session change).
  void updatePresence(bool otherHumanPresent, const std::string& matchId);
  // A change of the voice chat preference.
  void setEnabled(bool enabled);
  // Joins the match's room unless a join is under way or the room is held.
  rt::Future<void> connect(const std::string& matchId);
  // Leaves the room; `preserveMuteIntent` keeps the player's wish to talk.
  rt::Future<void> leave(bool preserveMuteIntent = false);
  // The player's microphone button.
  rt::Future<void> toggleSelfMute();

  bool isSpeaking(const std::string& userId) const { return activeSpeakers_.count(userId) > 0; }
  bool isSelfSpeaking() const;
  bool isLocallyMuted(const std::string& userId) const { return locallyMuted_.count(userId) > 0; }
  void toggleParticipantMute(const std::string& userId);

  // Leaves (not awaited) and ends notifying.
  void dispose();

 private:
  rt::Future<bool> joinVoice(const std::string& matchId, std::uint64_t generation);
  rt::Future<bool> joinAttempt(const std::string& matchId, std::uint64_t generation, int attempt);
  rt::Future<VoiceCredentials> ensureCredentials(const std::string& matchId, bool force);
  void wireListener(const std::shared_ptr<VoiceRoom>& room, VoiceRoomListener& listener);
  void applyMuteStateTo(VoiceRoom& room, const std::string& identity);
  rt::Future<void> attemptUnmute();
  void notify();

  rt::Scheduler& scheduler_;
  VoiceRoomFactory& rooms_;
  VoiceCredentialsSource& credentials_;
  CrashCapture& crashes_;

  bool enabled_;
  MuteReporter reportMute_;
  std::optional<std::string> matchId_;
  bool othersPresent_ = false;
  VoiceConnectionState state_ = VoiceConnectionState::idle;
  bool selfMuted_ = true;
  bool userMuted_ = true;
  bool pendingUnmute_ = false;
  bool microphoneDenied_ = false;
  std::uint64_t generation_ = 0;
  std::shared_ptr<VoiceRoom> room_;
  std::shared_ptr<VoiceRoomListener> roomListener_;
  std::optional<VoiceCredentials> cachedCredentials_;
  std::optional<rt::Micros> credentialsFetchedAt_;
  std::set<std::string> locallyMuted_;
  std::set<std::string> activeSpeakers_;
  rt::Lifetime lifetime_;  // ended by dispose() or destruction
};

}  // namespace zepo::online
