// The chrome buttons: a primary glass pill and a secondary glass button with
// tinted and inverted variants, all built on one physical button with a
// pressed and a hovered state.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/chrome/theme.hpp"
#include "app/ui/animation.hpp"
#include "app/ui/component.hpp"
#include "app/ui/gestures.hpp"

namespace zepo::chrome {

// What a button's content is drawn with: the foreground colour (or the
// disabled colour) and the text alignment that follows the child's alignment.
struct ButtonContentStyle {
  Color color;
  ui::TextAlign textAlign = ui::TextAlign::center;
};
// Builds a button's content in the button's style.
using ButtonChild = std::function<ui::NodePtr(const ButtonContentStyle&)>;
// A label in the button's style over `base` (family, size, weight).
ButtonChild buttonLabel(std::string text, ui::TextStyle base = ui::TextStyle{}.with(15, 600, Color(0xFFFFFFFF)));

inline constexpr Color kButtonDisabledColor = kTextDim;

// The one control behind the chrome buttons.
class PhysicalButton : public ui::Component {
 public:
  static constexpr rt::Millis kPrimaryScale{160};
  static constexpr rt::Millis kInvertedLook{70};
  static constexpr rt::Millis kSecondaryLook{100};
  static constexpr double kPressedScale = 0.98;

  struct Options {
    std::function<void()> onTap;  // none: disabled
    ButtonChild child;
    std::optional<double> height;
    double radius = 12;
    ui::EdgeInsets padding = ui::EdgeInsets::symmetric(16, 10);
    bool glassPrimary = false;
    bool inverted = false;
    bool tinted = false;
    Color foreground = Color(0xFFFFFFFF);
    Color disabledColor = kButtonDisabledColor;
    ui::Alignment alignment = ui::Alignment::center();
    bool expand = false;
  };
  explicit PhysicalButton(Options options);
  ~PhysicalButton() override;

  bool enabled() const { return static_cast<bool>(options_.onTap); }
  bool pressed() const { return pressed_; }
  bool hovered() const { return hovered_; }
  // A new callback (none disables the button and clears its states).
  void setOnTap(std::function<void()> onTap);
  const Options& options() const { return options_; }

  // What is shown now: the content style, the panel's decoration (the
  // secondary and inverted looks), the scale (the primary look) and the
  // downward shift (the inverted look).
  ButtonContentStyle contentStyle() const;
  ui::Decoration shownDecoration() const;
  double shownScale() const;
  double shownShift() const;
  // The decoration the current state asks for.
  ui::Decoration targetDecoration() const;
  const std::string& cursor() const;
  std::string typeName() const override { return "PhysicalButton"; }

 protected:
  ui::NodePtr build() override;
  void didMount() override;
  void didUnmount() override;

 private:
  void setPressed(bool v);
  void setHovered(bool v);
  void stateChanged();
  ui::NodePtr buildContent();
  ui::NodePtr buildGlassPrimary(ui::NodePtr content);
  ui::NodePtr buildDecorated(ui::NodePtr content);
  void applyAnimatedValues();

  Options options_;
  bool pressed_ = false;
  bool hovered_ = false;
  // Input wrappers, kept across rebuilds so a press in progress keeps its
  // targets.
  std::shared_ptr<ui::MouseRegion> mouse_;
  std::shared_ptr<ui::Listener> listener_;
  std::shared_ptr<ui::GestureDetector> tap_;
  // Animated parts of the look.
  std::unique_ptr<ui::AnimationController> look_;
  ui::Decoration fromDeco_, toDeco_;
  double fromShift_ = 0, toShift_ = 0;
  std::unique_ptr<ui::AnimatedValue<double>> scale_;
  std::shared_ptr<ui::Transform> transform_;
  std::shared_ptr<ui::Box> panel_;
  std::shared_ptr<ui::Box> glow_;
};

// A full-width glass pill (radius 999), content centred in white.
std::shared_ptr<PhysicalButton> ChromePrimaryButton(std::function<void()> onTap, ButtonChild child,
                                                    std::optional<double> height = std::nullopt);

struct ChromeSecondaryOptions {
  std::optional<double> height;
  double radius = 12;
  ui::EdgeInsets padding = ui::EdgeInsets::symmetric(16, 10);
  std::optional<Color> foreground;  // default: grey when inverted, white at 70 % otherwise
  bool inverted = false;
  bool tinted = false;
  bool expand = false;
  ui::Alignment alignment = ui::Alignment::center();
};
// A frosted glass button (tinted pink with `tinted`), or the light inverted
// button.
std::shared_ptr<PhysicalButton> ChromeSecondaryButton(std::function<void()> onTap, ButtonChild child,
                                                      ChromeSecondaryOptions options = {});

}  // namespace zepo::chrome
