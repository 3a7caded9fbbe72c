// The tab shell: the app's three tab pages (play, friends, settings) over the
// menu backdrop, with a floating tab bar near the bottom of the screen whose
// room the pages read through chrome::MainTabShellScope. While the user has
// not finished the first-run flow the bar is hidden and the home page shown.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "app/chrome/chrome_scaffold.hpp"
#include "app/paint/menu_backdrop.hpp"
#include "app/rt/change_notifier.hpp"
#include "app/ui/animation.hpp"
#include "app/ui/component.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::screens {

enum class MainTab { play, friends, settings };
inline constexpr std::array<MainTab, 3> kMainTabs = {MainTab::play, MainTab::friends, MainTab::settings};
// "Play", "Friends", "Settings".
const char* mainTabLabel(MainTab tab);
// "main-tab-play", "main-tab-friends", "main-tab-settings".
std::string mainTabKey(MainTab tab);

// Whether the user still has to go through the first-run flow; unknown until
// the root has read the tutorial flag.
enum class NeedsOnboarding { unknown, yes, no };

class NeedsOnboardingState : public rt::ChangeNotifier {
 public:
  NeedsOnboarding value() const { return value_; }
  // Notifies only on change.
  void set(NeedsOnboarding v);

 private:
  NeedsOnboarding value_ = NeedsOnboarding::unknown;
};

// A tab that some part of the app wants in front; the shell consumes it.
class RequestedMainTab : public rt::ChangeNotifier {
 public:
  const std::optional<MainTab>& value() const { return value_; }
  // Notifies only on change.
  void set(std::optional<MainTab> tab);

 private:
  std::optional<MainTab> value_;
};
// The one process-wide request, initially nothing.
RequestedMainTab& requestedMainTab();
// The page the shell shows now (nothing before a shell was built); pages
// that show the server's lists refresh when they come into view.
RequestedMainTab& shownMainTab();

// The floating bar: three slots with icons and a sliding frosted pill.
class ChromeTabBar : public ui::Component {
 public:
  static constexpr double kWidth = 280;
  static constexpr double kHeight = 70;
  static constexpr double kRadius = 28;
  static constexpr double kInset = 8;
  static constexpr rt::Millis kAnimation{400};
  static constexpr ui::Color kSelectedColor = 0xFFF2F0EB;
  static constexpr ui::Color kIdleColor = 0xFF8A8F99;

  ChromeTabBar(MainTab selected, std::function<void(MainTab)> onSelect);
  ~ChromeTabBar() override;
  MainTab selected() const { return selected_; }
  // A new selected tab: the icons change colour, the pill slides, the glow pulses.
  void setSelected(MainTab tab);

  // The pill's position in slots (0 ... 2, overshooting while it slides).
  double pillPosition() const { return pill_->value(); }
  // The pill's box inside the slot area of the given width and height.
  static ui::Rect pillRect(double position, ui::Size slotArea);
  // The glow controller's value v and the glow g = clamp(4 v (1 - v), 0, 1).
  double glowValue() const { return glow_->value(); }
  double glow() const;
  ui::Color iconColor(MainTab tab) const { return colors_[index(tab)]->value(); }
  // Times the play tab's spade was painted.
  int spadePaints() const { return spadePaints_; }
  std::string typeName() const override { return "ChromeTabBar"; }

  static int index(MainTab tab) { return static_cast<int>(tab); }

 protected:
  ui::NodePtr build() override;

 private:
  ui::NodePtr buildSlot(MainTab tab);

  MainTab selected_;
  std::function<void(MainTab)> onSelect_;
  std::unique_ptr<ui::AnimatedValue<double>> pill_;
  std::unique_ptr<ui::AnimationController> glow_;
  std::array<std::unique_ptr<ui::AnimatedValue<ui::Color>>, 3> colors_;
  std::array<std::unique_ptr<ui::AnimatedValue<double>>, 3> fills_;
  std::array<std::shared_ptr<ui::CustomPaint>, 3> icons_;
  std::shared_ptr<ui::CustomPaint> pillPaint_;
  ui::Color spadeColor_ = 0;
  int spadePaints_ = 0;
};

class MainTabShell : public ui::Component {
 public:
  static constexpr ui::Color kPageColor = 0xFF0B0D10;

  struct Options {
    // The three pages, made once and kept alive across tab switches.
    ui::NodePtr home, friends, settings;
    NeedsOnboardingState* needsOnboarding = nullptr;  // required
    // The screen's bottom safe-area padding (none on the desktop).
    double bottomSafeArea = 0;
  };
  explicit MainTabShell(Options options);
  ~MainTabShell() override;

  MainTab selected() const { return selected_; }
  // Whether the bar is drawn now (needsOnboarding is known to be false).
  bool barShown() const;
  // The page shown: home while the bar is hidden, else the selected tab's.
  MainTab shownTab() const;
  bool watermarkShown() const;
  double bottomOffset() const { return options_.bottomSafeArea + 16; }
  chrome::MainTabShellScope& scope() const { return *scope_; }
  ChromeTabBar& tabBar() const { return *bar_; }
  // The backdrop behind the pages (none before the first build).
  paint::MenuBackdrop* backdrop() const { return backdrop_.get(); }
  std::string typeName() const override { return "MainTabShell"; }

 protected:
  ui::NodePtr build() override;
  void didMount() override;
  void didUnmount() override;

 private:
  void selectTab(MainTab tab, bool haptic);

  Options options_;
  MainTab selected_ = MainTab::play;
  std::shared_ptr<ui::IndexedStack> pages_;
  std::shared_ptr<chrome::MainTabShellScope> scope_;
  std::shared_ptr<ChromeTabBar> bar_;
  std::shared_ptr<paint::MenuBackdrop> backdrop_;
  rt::ListenerSubscription requestSub_, onboardingSub_;
};

}  // namespace zepo::screens
