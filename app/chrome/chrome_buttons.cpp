/*
 * Keeps one fixed chain of input wrappers and rebuilds the look inside it. Pointer events set the
 * pressed and hovered flags, and a change in either goes to stateChanged, which picks the new
 * target, restarts the animations and asks for a rebuild. Between rebuilds, animation ticks write
 * the shown values straight into the nodes that the last build left in panel_, transform_ and
 * glow_. The animations exist from mount to unmount; outside that time the shown values are the
 * targets themselves. The two factory functions at the end differ only in the options they fill
 * in.
 */
#include "app/chrome/chrome_buttons.hpp"

namespace zepo::chrome {

ButtonChild buttonLabel(std::string text, ui::TextStyle base) {
  // The closure owns its text and base style, so it can be called again on each rebuild. The
  // colour in `base` is replaced by the button's, which is how a label turns to the disabled
  // colour.
  return [text = std::move(text), base](const ButtonContentStyle& s) -> ui::NodePtr {
    ui::TextStyle style = base;
    style.color = s.color;
    return ui::make<ui::Text>(text, style, s.textAlign);
  };
}

PhysicalButton::PhysicalButton(Options options) : options_(std::move(options)) {
  // The wrappers are built from the inside out: mouse_ holds listener_, which holds tap_. The
  // detector starts without a child, and build() puts the look there.
  tap_ = ui::make<ui::GestureDetector>(nullptr, ui::HitBehavior::opaque);
  listener_ = ui::make<ui::Listener>(tap_, ui::HitBehavior::opaque);
  mouse_ = ui::make<ui::MouseRegion>(listener_, "", ui::HitBehavior::opaque);
  listener_->onDown = [this](const ui::PointerEvent&) { setPressed(true); };
  listener_->onUp = [this](const ui::PointerEvent&) { setPressed(false); };
  listener_->onCancel = [this](const ui::PointerEvent&) { setPressed(false); };
  mouse_->onEnter = [this](const ui::PointerEvent&) { setHovered(true); };
  // The press is cleared too, so the button does not stay pressed when the pointer is released
  // elsewhere.
  mouse_->onExit = [this](const ui::PointerEvent&) {
    setHovered(false);
    setPressed(false);
  };
  // With both ends of the blend equal, the first build shows the target whatever progress look_
  // reports.
  toDeco_ = fromDeco_ = targetDecoration();
  toShift_ = fromShift_ = 0;
}

PhysicalButton::~PhysicalButton() = default;

void PhysicalButton::didMount() {
  // The tree's own ticker is preferred; the shared one serves a button that has no tree.
  ui::FrameTicker& t = tree() ? tree()->ticker() : ui::ticker();
  rt::Millis lookTime = options_.inverted ? kInvertedLook : kSecondaryLook;
  look_ = std::make_unique<ui::AnimationController>(t, lookTime);
  look_->addListener([this] { applyAnimatedValues(); });
  // Starting from the current state's scale lets a mount show the right size at once instead of
  // animating towards it.
  scale_ = std::make_unique<ui::AnimatedValue<double>>(t, pressed_ ? kPressedScale : 1.0, kPrimaryScale,
                                                       ui::curves::easeOutCubic, [this] { applyAnimatedValues(); });
}

void PhysicalButton::didUnmount() {
  // The shown values test these pointers and use the end of the change when they are null.
  look_.reset();
  scale_.reset();
}

void PhysicalButton::setOnTap(std::function<void()> onTap) {
  options_.onTap = std::move(onTap);
  // setPressed and setHovered ignore calls on a disabled button, so the flags have to be cleared
  // directly here. Otherwise a button disabled in mid-press would keep its pressed look.
  if (!enabled()) {
    pressed_ = false;
    hovered_ = false;
  }
  stateChanged();
}

const std::string& PhysicalButton::cursor() const { return mouse_->cursor(); }

ButtonContentStyle PhysicalButton::contentStyle() const {
  return {enabled() ? options_.foreground : options_.disabledColor,
          options_.alignment == ui::Alignment::center() ? ui::TextAlign::center : ui::TextAlign::start};
}

ui::Decoration PhysicalButton::targetDecoration() const {
  // The order decides between options: glassPrimary wins over inverted, and inverted over tinted.
  // The primary panel's decoration does not depend on the state; its press shows in the scale and
  // the glow.
  if (options_.glassPrimary) return ChromeButtonTokens::glassDecoration(options_.radius);
  if (options_.inverted) return ChromeButtonTokens::invertedDecoration(options_.radius, hovered_, pressed_);
  return ChromeButtonTokens::glassSecondaryDecoration(options_.radius, pressed_, options_.tinted);
}

ui::Decoration PhysicalButton::shownDecoration() const {
  double t = look_ ? ui::curves::easeOutCubic(look_->value()) : 1.0;
  return lerpDecoration(fromDeco_, toDeco_, t);
}

double PhysicalButton::shownShift() const {
  double t = look_ ? ui::curves::easeOutCubic(look_->value()) : 1.0;
  return ui::lerp(fromShift_, toShift_, t);
}

double PhysicalButton::shownScale() const { return scale_ ? scale_->value() : (pressed_ ? kPressedScale : 1.0); }

void PhysicalButton::setPressed(bool v) {
  // Ignoring an unchanged value also keeps a running animation from restarting.
  if (v == pressed_ || !enabled()) return;
  pressed_ = v;
  stateChanged();
}

void PhysicalButton::setHovered(bool v) {
  if (v == hovered_ || !enabled()) return;
  hovered_ = v;
  stateChanged();
}

void PhysicalButton::stateChanged() {
  // Start the look's change from what is shown now.
  ui::Decoration target = targetDecoration();
  double shift = options_.inverted && pressed_ ? 1.0 : 0.0;
  if (look_ && !ui::animationsDisabled()) {
    // The shown values must be read before toDeco_, toShift_ and the progress change, since they
    // are computed from them. For example, an inverted button released when the eased progress is
    // 0.6 shows a shift of 0.6; that becomes fromShift_, and the shift runs from 0.6 back to 0
    // without a jump.
    fromDeco_ = shownDecoration();
    fromShift_ = shownShift();
    toDeco_ = target;
    toShift_ = shift;
    look_->forward(0.0);
  } else {
    // Equal ends give the target at any progress, so the change shows at once.
    fromDeco_ = toDeco_ = target;
    fromShift_ = toShift_ = shift;
    if (look_) look_->setValue(1);
  }
  if (scale_) scale_->animateTo(pressed_ ? kPressedScale : 1.0);
  markNeedsBuild();
}

// Updates the live nodes without a rebuild. A null pointer means that nothing has been built yet
// or that the current look has no such part.
void PhysicalButton::applyAnimatedValues() {
  if (panel_) panel_->setDecoration(shownDecoration());
  if (transform_) {
    if (options_.glassPrimary) transform_->setMatrix(ui::Matrix::scaling(shownScale()));
    else transform_->setMatrix(ui::Matrix::translation(0, shownShift()));
  }
  // The glow follows pressed_ directly, not the progress of look_.
  if (glow_) {
    ui::Decoration g;
    g.radius = options_.radius;
    g.shadows = {ChromeButtonTokens::glassShadow(pressed_)};
    glow_->setDecoration(g);
  }
}

ui::NodePtr PhysicalButton::buildContent() {
  ui::NodePtr child = options_.child ? options_.child(contentStyle()) : nullptr;
  // A factor of 1 is given on an axis that build() leaves unsized. With height 40 and no expand,
  // the width factor is 1 and the height factor is absent.
  std::optional<double> widthFactor = options_.expand ? std::nullopt : std::optional<double>(1.0);
  std::optional<double> heightFactor = options_.height ? std::nullopt : std::optional<double>(1.0);
  return ui::make<ui::Padding>(options_.padding,
                               ui::make<ui::Align>(options_.alignment, child, widthFactor, heightFactor));
}

// The transform is outermost, so the glow, the blur and the content scale together. It starts at
// shownScale(), so a rebuild in mid-animation keeps the current size.
ui::NodePtr PhysicalButton::buildGlassPrimary(ui::NodePtr content) {
  // Glow under a frosted panel with a highlight line along its top edge.
  panel_ = ui::make<ui::Box>(ChromeButtonTokens::glassDecoration(options_.radius), content);
  auto highlight = ui::make<ui::Positioned>(ui::Positioned::Edges{0, 0, 0, {}, {}, 1.0},
                                            ui::Box::color(Color(0x38FFFFFF)));
  // The blur clips itself to the rounded panel; only the panel's own paint
  // goes through a clip path (the blur is cheaper without one around it).
  auto frosted = ui::make<ui::BackdropBlur>(
      16, ui::make<ui::ClipRRect>(options_.radius, ui::make<ui::Stack>(std::vector<ui::NodePtr>{panel_, highlight})),
      options_.radius);
  ui::Decoration g;
  g.radius = options_.radius;
  g.shadows = {ChromeButtonTokens::glassShadow(pressed_)};
  glow_ = ui::make<ui::Box>(g, frosted);
  transform_ = ui::Transform::scale(shownScale(), glow_);
  return transform_;
}

ui::NodePtr PhysicalButton::buildDecorated(ui::NodePtr content) {
  glow_.reset();
  if (options_.inverted) {
    // The clip sits inside the panel and cuts only the content, because this look has a lift
    // shadow that falls outside the panel's edge. The glass look below has no shadow, so there the
    // clip can go around the panel.
    panel_ = ui::make<ui::Box>(shownDecoration(), ui::make<ui::ClipRRect>(options_.radius, content));
    transform_ = ui::Transform::translate({0, shownShift()}, panel_);
    return transform_;
  }
  panel_ = ui::make<ui::Box>(shownDecoration(), content);
  // Without a transform, applyAnimatedValues leaves out the matrix step for this look.
  transform_.reset();
  return ui::make<ui::BackdropBlur>(12, ui::make<ui::ClipRRect>(options_.radius, panel_), options_.radius);
}

ui::NodePtr PhysicalButton::build() {
  const bool on = enabled();
  mouse_->setCursor(on ? "pointer" : "default");
  // The callback is looked up at the time of the tap and tested again, since setOnTap may have
  // emptied it before the next build.
  if (on) tap_->onTap = [this] {
    if (options_.onTap) options_.onTap();
  };
  else tap_->onTap = nullptr;

  ui::NodePtr content = buildContent();
  ui::NodePtr look = options_.glassPrimary ? buildGlassPrimary(content) : buildDecorated(content);
  std::optional<double> width = options_.expand ? std::optional<double>(INFINITY) : std::nullopt;
  if (options_.height || width) look = ui::make<ui::SizedBox>(width, options_.height, look);
  // Only the detector's child is replaced; the same mouse_ is returned from every build.
  tap_->setChildren({look});
  return mouse_;
}

std::shared_ptr<PhysicalButton> ChromePrimaryButton(std::function<void()> onTap, ButtonChild child,
                                                    std::optional<double> height) {
  PhysicalButton::Options o;
  o.onTap = std::move(onTap);
  o.child = std::move(child);
  o.height = height;
  o.radius = 999;
  o.padding = {};
  o.glassPrimary = true;
  // White applies while the button has a callback; without one, contentStyle gives disabledColor.
  o.foreground = Color(0xFFFFFFFF);
  o.alignment = ui::Alignment::center();
  o.expand = true;
  return ui::make<PhysicalButton>(std::move(o));
}

std::shared_ptr<PhysicalButton> ChromeSecondaryButton(std::function<void()> onTap, ButtonChild child,
                                                      ChromeSecondaryOptions options) {
  PhysicalButton::Options o;
  o.onTap = std::move(onTap);
  o.child = std::move(child);
  o.height = options.height;
  o.radius = options.radius;
  o.padding = options.padding;
  o.inverted = options.inverted;
  o.tinted = options.tinted;
  o.foreground = options.foreground.value_or(options.inverted ? kTextGrey : Color(0xFFFFFFFF).withOpacity(0.7));
  o.alignment = options.alignment;
  o.expand = options.expand;
  return ui::make<PhysicalButton>(std::move(o));
}

}  // namespace zepo::chrome
