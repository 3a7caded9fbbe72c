// A short notice card at the top of the window, above every route, for a
// social event that arrives while the application is in the foreground. It
// goes by itself after six seconds, on a tap (after running the tap action)
// or when swiped up. Only one is shown at a time: a new one replaces it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/rt/scheduler.hpp"
#include "app/ui/animation.hpp"
#include "app/ui/component.hpp"
#include "app/ui/gestures.hpp"
#include "app/ui/navigator.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::screens {

// The card: a countdown of `duration`, a drag offset (−120..0) and a
// dismissed flag; calls `onDismiss` at most once.
class InAppBannerCard : public ui::Component {
 public:
  static constexpr double kSideInset = 16;
  static constexpr double kTopInset = 8;  // below the top safe area (none on the desktop)
  static constexpr double kMaxPull = 120;
  static constexpr double kDismissOffset = -32;
  static constexpr double kDismissVelocity = -300;  // px/s, upward
  static constexpr const char* kKey = "in-app-banner";

  InAppBannerCard(ui::NodePtr avatar, std::string title, std::string subtitle, rt::Micros duration,
                  std::function<void()> onTap, std::function<void()> onDismiss);
  ~InAppBannerCard() override;

  double offset() const { return offset_; }
  bool dismissed() const { return dismissed_; }
  // The remaining share of the countdown (1 at the start, 0 at the end).
  double remaining() const;
  const std::string& title() const { return title_; }
  const std::string& subtitle() const { return subtitle_; }
  // Stops the countdown (a removed banner).
  void stopCountdown();

  std::string typeName() const override { return "InAppBannerCard"; }

 protected:
  ui::NodePtr build() override;
  void didUnmount() override;

 private:
  void dismissOnce();
  void setOffset(double offset);

  ui::NodePtr avatar_;
  std::string title_, subtitle_;
  std::function<void()> onTap_, onDismiss_;
  double offset_ = 0;
  bool dismissed_ = false;
  std::unique_ptr<ui::AnimationController> countdown_;
  std::shared_ptr<ui::Transform> shift_;
  std::shared_ptr<ui::GestureDetector> detector_;
  std::shared_ptr<ui::CustomPaint> progress_;
};

class InAppBanner {
 public:
  static constexpr rt::Micros kDuration = std::chrono::seconds(6);

  // Shows a banner over the application's root navigator; nothing when
  // there is none yet.
  static void show(ui::NodePtr avatar, std::function<void()> onTap, const std::string& subtitle,
                   const std::string& title);
  // The same over `navigator` (nothing when null).
  static void showOn(ui::Navigator* navigator, ui::NodePtr avatar, std::function<void()> onTap,
                     const std::string& subtitle, const std::string& title);
  // Removes the banner shown now, if any.
  static void dismiss();
  // The card shown now, or null.
  static std::shared_ptr<InAppBannerCard> current();
};

}  // namespace zepo::screens
