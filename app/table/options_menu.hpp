// The in-game options: the round menu button in the table's top-right corner
// and the "Options" card it opens over the table. The card switches sound
// effects and voice chat and offers sharing the invite, restarting and
// quitting; what those do is up to the screen that opens it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/chrome/chrome_buttons.hpp"
#include "app/rt/change_notifier.hpp"
#include "app/ui/component.hpp"
#include "app/ui/gestures.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::shell {
class SoundPreference;
class VoiceChatPreference;
}  // namespace zepo::shell
namespace zepo::online {
class VoiceChatController;
}

namespace zepo::table {

// The round menu button: 40 px on translucent black, three short light bars,
// tooltip "Menu".
class GameOptionsButton : public ui::Component {
 public:
  static constexpr double kSize = 40;
  static constexpr const char* kKey = "options-button";
  static constexpr const char* kTooltip = "Menu";

  explicit GameOptionsButton(std::function<void()> onTap);
  std::string typeName() const override { return "GameOptionsButton"; }

 protected:
  ui::NodePtr build() override;

 private:
  std::function<void()> onTap_;
  std::shared_ptr<ui::GestureDetector> tap_;
};

// The menu button right-aligned in the table's top-right corner.
ui::NodePtr GameOptionsCorner(std::function<void()> onTap);

// A small on/off switch reporting the position a tap asks for; it shows the
// value it is given, not the one it asked for.
class OptionsSwitch : public ui::Component {
 public:
  OptionsSwitch(bool value, std::function<void(bool)> onChanged);
  void setValue(bool v);
  bool value() const { return value_; }
  std::string typeName() const override { return "OptionsSwitch"; }

 protected:
  ui::NodePtr build() override;

 private:
  bool value_;
  std::function<void(bool)> onChanged_;
  std::shared_ptr<ui::GestureDetector> tap_;
  std::shared_ptr<ui::Box> track_;
  std::shared_ptr<ui::Align> knob_;
};

class OptionsMenu : public ui::Component {
 public:
  static constexpr ui::Color kDimColor = ui::Color(0x99000000);
  static constexpr ui::Color kQuitColor = ui::Color(0xFFE2574C);
  static constexpr double kMinCardWidth = 260;
  static constexpr double kMaxCardWidth = 320;
  static constexpr double kButtonHeight = 44;

  static constexpr const char* kBarrierKey = "options-barrier";
  static constexpr const char* kCardKey = "options-card";
  static constexpr const char* kTitleKey = "options-title";
  static constexpr const char* kSoundRowKey = "options-sound-row";
  static constexpr const char* kSoundSwitchKey = "options-sound-switch";
  static constexpr const char* kVoiceRowKey = "options-voice-row";
  static constexpr const char* kVoiceSwitchKey = "options-voice-switch";
  static constexpr const char* kVoiceUnavailableKey = "options-voice-unavailable";
  static constexpr const char* kShareKey = "options-share";
  static constexpr const char* kShareFailedKey = "options-share-failed";
  static constexpr const char* kRestartKey = "options-restart";
  static constexpr const char* kQuitKey = "options-quit";

  struct Options {
    std::function<void()> onClose;
    std::function<void()> onShareInvite;  // none: no "Share Invite" button
    std::function<void()> onRestart;      // none: no "Restart Match" button
    std::function<void()> onQuit;
    std::string restartLabel = "Restart Match";
    std::string shareLabel = "Share Invite";
    std::string quitLabel = "Quit";
    shell::SoundPreference* sound = nullptr;
    online::VoiceChatController* voice = nullptr;
    shell::VoiceChatPreference* voicePreference = nullptr;
  };

  explicit OptionsMenu(Options options);
  ~OptionsMenu() override;

  // What the card shows now.
  bool showsVoiceRow() const { return options_.voice && options_.voicePreference; }
  bool soundSwitchOn() const { return soundSwitch_->value(); }
  std::optional<bool> voiceSwitchOn() const;
  // What the card says after its "Share Invite" failed, if it did.
  const std::optional<std::string>& shareFailure() const { return shareFailure_; }
  const std::shared_ptr<chrome::PhysicalButton>& shareButton() const { return share_; }
  const std::shared_ptr<chrome::PhysicalButton>& restartButton() const { return restart_; }
  const std::shared_ptr<chrome::PhysicalButton>& quitButton() const { return quit_; }
  std::string typeName() const override { return "OptionsMenu"; }

 protected:
  ui::NodePtr build() override;
  void didMount() override;
  void didUnmount() override;

 private:
  bool soundOn() const;
  bool voiceOn() const;
  bool voiceAvailable() const;
  void follow();
  ui::NodePtr row(const std::string& label, const char* key, ui::NodePtr trailing);
  ui::NodePtr keyed(const std::shared_ptr<chrome::PhysicalButton>& button, const char* key);

  Options options_;
  std::shared_ptr<OptionsSwitch> soundSwitch_, voiceSwitch_;
  std::shared_ptr<chrome::PhysicalButton> share_, restart_, quit_;
  std::shared_ptr<ui::GestureDetector> barrier_, card_;
  rt::ListenerSubscription soundSub_, voiceSub_, shareSub_;
  bool shareTapped_ = false;
  std::optional<std::string> shareFailure_;  // the last share from this card failed
};

}  // namespace zepo::table

namespace zepo::table {

// What a table screen gives its Options card; both tables build the card
// through tableOptionsMenu so that it reads the same on both.
struct TableMenuInputs {
  std::function<void()> onClose;
  std::function<void()> onShareInvite;  // online with an invite code only
  std::function<void()> onRestart;      // offline only
  std::function<void()> onQuit;
  shell::SoundPreference* sound = nullptr;
  online::VoiceChatController* voice = nullptr;             // online only
  shell::VoiceChatPreference* voicePreference = nullptr;    // online only
};

// The card's options: "Restart Match" and "Share Invite" as given, and the
// quit button reading "Quit" offline (a restart is offered) and "Quit to
// Home" online.
OptionsMenu::Options tableOptionsMenu(TableMenuInputs inputs);

}  // namespace zepo::table
