// The splash hand-off: the start-up look (the spade centred on the dark
// background) turned into the home screen without a cut.
//
// The hand-off lies over the root navigator. After the application's first
// frames it ends the launcher's start-up look (the window shows the
// application's own frames from then on), then flies the spade onto the
// home logo's spade (the node keyed "splashHandoffSpade") while the
// background fades; with animations disabled, or when no laid-out spade is
// found within 61 looks (one per frame), the overlay goes at once. The
// overlay never takes pointers.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/rt/change_notifier.hpp"
#include "app/rt/lifetime.hpp"
#include "app/rt/scheduler.hpp"
#include "app/screens/home_screen.hpp"
#include "app/ui/animation.hpp"
#include "app/ui/component.hpp"

namespace zepo::screens {

class SplashHandoff : public ui::Component, public SplashHandoffLink {
 public:
  static constexpr rt::Millis kFlight{720};
  static constexpr int kMaxFailedLooks = 60;
  static constexpr ui::Color kBackground = ui::Color(0xFF0B0D10);
  // The splash image's side and the brand spade's side before the flight.
  static constexpr double kSplashImageSide = 256;
  static constexpr double kSplashSpadeSide = 512.0 / 3.0;

  SplashHandoff(rt::Scheduler& scheduler, ui::NodePtr child = nullptr);
  ~SplashHandoff() override;

  void setChild(ui::NodePtr child);
  // Called once when the start-up look is removed.
  void setOnSplashRemoved(std::function<void()> f) { onSplashRemoved_ = std::move(f); }

  bool overlayVisible() const override { return overlayShown_; }
  double wordmarkReveal() const override;
  void whenComplete(std::function<void()> f) override;
  rt::ChangeNotifier& flight() override { return flightTicks_; }

  bool splashRemoved() const { return splashRemoved_; }
  bool flightStarted() const { return flightStarted_; }
  int failedLooks() const { return failedLooks_; }
  // The eased flight value (0 before the flight).
  double flightValue() const;
  std::string typeName() const override { return "SplashHandoff"; }

  // What the overlay draws at one moment (screen coordinates).
  struct OverlayFrame {
    ui::Point centre;
    double imageSide = 0;     // the splash image's box
    double spadeSide = 0;     // the painted spade's box
    double imageOpacity = 0;  // 1 - cross-fade
    double spadeOpacity = 0;  // cross-fade
    double backgroundOpacity = 1;
  };
  OverlayFrame overlayFrame(ui::Size screen) const;

 protected:
  ui::NodePtr build() override;
  void didMount() override;
  void didUnmount() override;

 private:
  class OverlayNode;
  friend class OverlayNode;
  // Runs `f` after the next painted frame (and asks for one).
  void afterNextFrame(std::function<void()> f);
  void framePainted();
  void onFirstFrame();
  void removeSplash();
  void startFlight();
  void hideOverlay();
  void notifyCompleted();
  std::optional<ui::Rect> targetRect() const;

  rt::Scheduler& scheduler_;
  ui::NodePtr child_;
  std::shared_ptr<OverlayNode> overlay_;
  std::unique_ptr<ui::AnimationController> ctrl_;
  rt::ChangeNotifier flightTicks_;
  bool overlayShown_ = true;
  bool splashRemoved_ = false;
  bool flightStarted_ = false;
  bool firstFrameAsked_ = false;
  int failedLooks_ = 0;
  std::vector<std::function<void()>> completion_;
  std::vector<std::function<void()>> afterFrame_;
  std::function<void()> onSplashRemoved_;
  rt::Lifetime lifetime_;
};

}  // namespace zepo::screens
