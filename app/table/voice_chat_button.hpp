// The round microphone button next to the table: shows the player's voice
// state (off, connecting, muted, talking, microphone refused), toggles the
// player's own microphone and, while voice chat is switched off, asks before
// switching it on. Takes no space while no other human sits at the table.
// Rebuilds whenever the match's voice chat controller notifies. Its pulse
// runs only while the talking icon or the connecting ring shows, so a button
// that waits asks for no frame.
//
// Debug lines start "VoiceChatButton: ".
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/online/voice_chat_controller.hpp"
#include "app/rt/future.hpp"
#include "app/rt/lifetime.hpp"
#include "app/shell/preferences.hpp"
#include "app/ui/animation.hpp"
#include "app/ui/component.hpp"
#include "app/ui/gestures.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::table {

using ui::Color;

inline constexpr Color kVoiceMutedRed = 0xFFE2574C;
inline constexpr Color kVoiceTalkTeal = 0xFF4FD1C5;
inline constexpr Color kVoiceIdleGrey = 0xFF8A8F99;

// What the button shows for one state of the controller.
struct VoiceChatButtonLook {
  bool visible = false;     // another human is seated
  bool crossedOut = true;   // the crossed-out microphone
  Color iconColor = kVoiceIdleGrey;
  bool connecting = false;  // the turning progress ring
  bool speaking = false;    // the icon pulses
  bool unavailable = false; // this build cannot join voice rooms
  std::string tooltip;
};
VoiceChatButtonLook voiceChatButtonLook(const online::VoiceChatController& voice);

// The confirmation before switching voice chat on: true only when the player
// chose "Turn on voice chat". Shown on the navigator nearest to `context`
// (false when there is none).
rt::Future<bool> showEnableVoiceChatDialog(const ui::Node& context, rt::Scheduler& scheduler);

class VoiceChatButton : public ui::Component {
 public:
  static constexpr double kDiameter = 52;
  static constexpr double kIconSize = 24;
  static constexpr double kRingSize = 46;
  static constexpr rt::Millis kPulseHalf{500};
  static constexpr const char* kKey = "voice-chat-button";
  static constexpr const char* kDialogConfirmKey = "voice-chat-dialog-confirm";
  static constexpr const char* kDialogCancelKey = "voice-chat-dialog-cancel";

  // Asks whether to switch voice chat on; the default shows the dialog.
  using AskEnable = std::function<rt::Future<bool>(const ui::Node& context)>;

  VoiceChatButton(rt::Scheduler& scheduler, online::VoiceChatController& voice,
                  shell::VoiceChatPreference& preference, AskEnable askEnable = {});
  ~VoiceChatButton() override;

  VoiceChatButtonLook look() const { return voiceChatButtonLook(voice_); }
  // 0.55 + 0.45 x pulse while speaking, else 1.
  double iconOpacity() const;
  double pulse() const { return pulse_ ? pulse_->value() : 0; }
  // The pulse runs only while the talking icon or the connecting ring shows.
  bool pulseRunning() const { return pulse_ && pulse_->isAnimating(); }

  // The tap: the microphone when voice is on, the question when it is off.
  void onTap();

  std::string typeName() const override { return "VoiceChatButton"; }

 protected:
  ui::NodePtr build() override;
  void didMount() override;
  void didUnmount() override;

 private:
  void enableAfterConfirm();
  bool pulseNeeded() const;
  void syncPulse();

  rt::Scheduler& scheduler_;
  online::VoiceChatController& voice_;
  shell::VoiceChatPreference& preference_;
  AskEnable askEnable_;
  rt::ListenerSubscription subscription_;
  std::unique_ptr<ui::AnimationController> pulse_;
  std::shared_ptr<ui::GestureDetector> detector_;
  std::shared_ptr<ui::Opacity> iconOpacity_;
  rt::Lifetime lifetime_;
};

}  // namespace zepo::table
