// One online match, from the lobby to the end of play: the match's session
// controller and voice chat controller, voice tied to the presence of other
// humans at the table, voice suspended after 45 s in the background, and
// both ended when the match is over.
//
// Every way into a lobby creates a fresh MatchController; the lobby owns it
// until it hands it to the game host, which ends it in its teardown. `end`
// runs once: background timer cancelled, lifecycle hooks removed, presence
// detached, the voice room left (awaited), then the voice controller and
// the session disposed (the session sends "quit" when holding a match and
// not kicked, and stops its socket). The end completes even when the
// MatchController itself is destroyed meanwhile; destroying one that was
// never ended ends it.
//
// Debug lines start "MatchController".
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/net/match_session_controller.hpp"
#include "app/online/app_lifecycle.hpp"
#include "app/online/crash_capture.hpp"
#include "app/online/voice_chat_controller.hpp"
#include "app/rt/change_notifier.hpp"
#include "app/rt/timer.hpp"
#include "app/shell/preferences.hpp"

namespace zepo::online {

// What a match needs from the application: the network, the signed-in
// user's token, the voice room client and its credentials, crash reports and
// the application lifecycle. All outlive every match.
struct MatchServices {
  rt::Scheduler& scheduler;
  net::Transport& transport;
  net::AccessTokenSource& tokens;
  VoiceRoomFactory& voiceRooms;
  VoiceCredentialsSource& voiceCredentials;
  AppLifecycle& lifecycle;
  CrashCapture& crashes = defaultCrashCapture();
  // The game server's settings; GameServerConfig::fromEnv when empty.
  std::function<net::GameServerConfig()> serverConfig = {};
};

// Why a match is over for this user.
enum class MatchOverReason {
  kicked,    // the server removed this player
  gone,      // the server refused the table's rejoin for good
  complete,  // the server sent the match's final state
  left,      // the user quit the table
};
const char* matchOverReasonName(MatchOverReason reason);

class MatchController {
 public:
  using MatchOverHandler = std::function<void(const std::string& matchId, MatchOverReason reason)>;

  static constexpr rt::Micros kBackgroundSuspendAfter = std::chrono::seconds(45);

  // A new session, then a voice controller enabled as the preference is now
  // and reporting its mute state through the session's "voice_mute".
  static std::unique_ptr<MatchController> create(const MatchServices& services,
                                                 const shell::VoiceChatPreference& voicePreference);

  MatchController(rt::Scheduler& scheduler, AppLifecycle& lifecycle,
                  std::shared_ptr<net::MatchSessionController> session, std::shared_ptr<VoiceChatController> voice);
  ~MatchController();
  MatchController(const MatchController&) = delete;
  MatchController& operator=(const MatchController&) = delete;

  net::MatchSessionController& session() const { return *session_; }
  VoiceChatController& voice() const { return *voice_; }

  rt::Future<void> end();
  bool ended() const { return ended_; }

  // Called once, with the id of the match the session held, when the user
  // is done with it: kicked, refused for good, the match complete, or left
  // by a quit. Not called for a table that never had a match id, nor after
  // `end` (closing a table without quitting keeps it to come back to).
  void setOnMatchOver(MatchOverHandler handler) { onMatchOver_ = std::move(handler); }
  bool matchOverReported() const { return matchOverReported_; }

  // For tests and diagnostics.
  bool voiceSuspended() const { return voiceSuspended_; }
  bool backgroundTimerActive() const { return backgroundTimer_.active(); }
  bool presenceAttached() const { return presenceSubscription_.active(); }
  bool lifecycleAttached() const { return lifecycleRegistration_ != nullptr; }

 private:
  void wirePresence();
  void updatePresence();
  void watchMatchOver();
  void onPause();
  void onResume();
  rt::Future<void> onExitRequested();

  rt::Scheduler& scheduler_;
  std::shared_ptr<net::MatchSessionController> session_;
  std::shared_ptr<VoiceChatController> voice_;
  std::unique_ptr<AppLifecycle::Registration> lifecycleRegistration_;
  rt::Timer backgroundTimer_;
  bool voiceSuspended_ = false;
  rt::ListenerSubscription presenceSubscription_;
  MatchOverHandler onMatchOver_;
  std::optional<std::string> lastMatchId_;  // the match id the session held last
  bool matchOverReported_ = false;
  bool ended_ = false;
};

// Whether any seat other than `ownSeat` holds a human.
bool anotherHumanSeated(const std::vector<session::LobbySeat>& seats, std::optional<int> ownSeat);

}  // namespace zepo::online
