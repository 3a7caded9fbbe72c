// The settings tab: account, sound, voice chat and push switches, the table
// background, the offline computer players' level, the tutorial and
// feedback; an account view with the profile, sign-out and account deletion.
// It stores nothing itself: every control calls a preference setter, a
// picker, a callback of the root or an operation of accounts.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/rt/future.hpp"
#include "app/rt/lifetime.hpp"
#include "app/shell/account_settings.hpp"
#include "app/shell/preferences.hpp"
#include "app/social/auth_controller.hpp"
#include "app/social/profile.hpp"
#include "app/ui/component.hpp"
#include "app/ui/gestures.hpp"
#include "app/ui/scroll.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::screens {

inline constexpr ui::Color kWarningColor = 0xFFE2574C;
inline constexpr ui::Color kSettingsAccent = 0xFFFF3B7A;

// "Matte" / "Green felt" / "Red felt" / "Engraved" and their patterns.
const char* tableBackgroundLabel(shell::TableBackgroundStyle style);
const char* tableBackgroundPattern(shell::TableBackgroundStyle style);
// "Level 1".."Level 3" and "Friendly", "Sharp", "Expert".
std::string offlineLevelLabel(int level);
const char* offlineLevelName(int level);
// The text of the practice-difficulty confirmation for `level`.
std::string practiceDifficultyText(int level);
// Whether the confirmation field's text allows the deletion.
bool deleteConfirmationMatches(const std::string& text);

// A small on/off switch that reports the position a tap asks for.
class SettingsSwitch : public ui::Component {
 public:
  SettingsSwitch(bool value, std::function<void(bool)> onChanged);
  void setValue(bool v);
  bool value() const { return value_; }
  std::string typeName() const override { return "SettingsSwitch"; }

 protected:
  ui::NodePtr build() override;

 private:
  bool value_;
  std::function<void(bool)> onChanged_;
};

// Shows `text` in a snack bar at the bottom of the nearest navigator's
// overlay for `duration` (nothing without a navigator).
void showSnackBar(const ui::Node& context, rt::Scheduler& scheduler, const std::string& text,
                  ui::Color background = ui::Color(0xFF23272F), rt::Millis duration = rt::Millis(4000));

class SettingsScreen : public ui::Component {
 public:
  enum class View { main, account };

  // Screens of accounts shown in the tab's place.
  using SignInScreenBuilder = std::function<ui::NodePtr(std::function<void()> onBack, std::function<void()> onSignedIn)>;
  using OnboardingScreenBuilder = std::function<ui::NodePtr(const social::Profile&, std::function<void()> onDone)>;
  // The display-name and username editor; `onSaved` is called after a save.
  using ProfileEditorBuilder = std::function<ui::NodePtr(const social::Profile&, std::function<void()> onSaved)>;

  struct Options {
    rt::Scheduler* scheduler = nullptr;
    shell::OfflineAiDifficulty* difficulty = nullptr;
    shell::TableBackgroundPreference* background = nullptr;
    shell::UserAvatarPreference* avatar = nullptr;
    shell::SoundPreference* sound = nullptr;
    shell::VoiceChatPreference* voiceChat = nullptr;
    // False when this build cannot join voice rooms: the switch is shown off,
    // does not react and says so.
    bool voiceAvailable = true;
    shell::NotificationPreference* push = nullptr;
    social::ProfileController* profile = nullptr;
    social::AuthController* auth = nullptr;
    std::function<void()> replayTutorial;
    // The server deletion, the removal of local preferences and the sign-out,
    // each after the previous one succeeded.
    std::function<rt::Future<void>()> deleteAccount;
    std::function<void()> sendFeedback;
    SignInScreenBuilder signInScreen;
    OnboardingScreenBuilder onboardingScreen;
    ProfileEditorBuilder profileEditor;
  };
  explicit SettingsScreen(Options options);
  ~SettingsScreen() override;

  View view() const { return view_; }
  bool showingSignIn() const { return showSignIn_; }
  bool deleting() const { return deleting_; }
  bool confirmingDelete() const { return confirmDelete_; }
  ui::TextField& confirmationField() const { return *confirmField_; }
  std::string typeName() const override { return "SettingsScreen"; }

 protected:
  ui::NodePtr build() override;
  void didMount() override;
  void didUnmount() override;

 private:
  ui::NodePtr buildMain();
  ui::NodePtr buildAccount();
  ui::NodePtr buildAccountSection();
  ui::NodePtr buildList(std::vector<ui::NodePtr> children);
  ui::NodePtr buildDeleteOverlay();
  void selectOfflineAiLevel(int level);
  void deleteAccount();
  void afterSignedIn();
  void onOnboarded();
  void setView(View v);
  std::shared_ptr<SettingsSwitch>& switchFor(std::shared_ptr<SettingsSwitch>& slot, bool value,
                                             std::function<void(bool)> onChanged, const char* key);

  Options options_;
  View view_ = View::main;
  bool showSignIn_ = false;
  bool deleting_ = false;
  bool confirmDelete_ = false;
  std::shared_ptr<ui::TextField> confirmField_;
  std::shared_ptr<SettingsSwitch> soundSwitch_, voiceSwitch_, pushSwitch_;
  std::shared_ptr<ui::Node> mainScroll_, accountScroll_;
  ui::NodePtr scaffold_;
  std::shared_ptr<ui::Builder> body_;
  ui::NodePtr buildBody();
  std::vector<rt::ListenerSubscription> subs_;
  rt::Lifetime lifetime_;
};

}  // namespace zepo::screens
