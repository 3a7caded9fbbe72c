/*
 * Puts one notice card at a time on a navigator's overlay and takes it off again. showOn() clears
 * the old banner, builds a card whose callbacks know their own overlay entry, and records both in
 * shown() before inserting the entry. The countdown's end, an upward swipe and a tap come back
 * through those callbacks to dismiss(), which empties shown(), removes the entry and parks the
 * pair in retired().
 */
#include "app/screens/in_app_banner.hpp"

#include <cairo.h>

#include <algorithm>

#include "app/screens/root_app.hpp"
#include "app/ui/effects.hpp"

namespace zepo::screens {

namespace {

constexpr ui::Color kAccentPink = 0xFFFF3B7A;

struct Shown {
  std::shared_ptr<ui::OverlayEntry> entry;
  std::shared_ptr<InAppBannerCard> card;
};
Shown& shown() {
  static Shown s;
  return s;
}
// The banner removed last stays alive until the next removal: it may be
// removed from inside its own tap or drag handler.
Shown& retired() {
  static Shown s;
  return s;
}
// Removes the banner of `entry` only while it is the one shown, so that a
// late callback of a replaced banner never removes a newer one.
void dismissIfCurrent(const std::weak_ptr<ui::OverlayEntry>& entry) {
  auto e = entry.lock();
  if (e && e == shown().entry) InAppBanner::dismiss();
}

}  // namespace

InAppBannerCard::InAppBannerCard(ui::NodePtr avatar, std::string title, std::string subtitle, rt::Micros duration,
                                 std::function<void()> onTap, std::function<void()> onDismiss)
    : avatar_(std::move(avatar)),
      title_(std::move(title)),
      subtitle_(std::move(subtitle)),
      onTap_(std::move(onTap)),
      onDismiss_(std::move(onDismiss)) {
  countdown_ = std::make_unique<ui::AnimationController>(duration);
  countdown_->addListener([this] {
    if (progress_) progress_->markNeedsPaint();
  });
  // The six seconds run from construction, not from mounting. Reaching the end takes the same path
  // as a swipe, through dismissOnce().
  countdown_->forward(0.0, [this] { dismissOnce(); });

  detector_ = ui::make<ui::GestureDetector>(nullptr, ui::HitBehavior::opaque);
  detector_->dragAxis = ui::DragAxis::vertical;
  detector_->setKey(kKey);
  // onTap_ removes the banner itself, so onDismiss_ is not called here; setting the flag
  // afterwards keeps a later countdown end or drag from calling it.
  detector_->onTap = [this] {
    if (onTap_) onTap_();
    dismissed_ = true;
  };
  detector_->onDragUpdate = [this](const ui::DragUpdate& d) { setOffset(offset_ + d.delta.y); };
  detector_->onDragEnd = [this](const ui::DragEnd& end) {
    // Either condition is enough: a flick at -400 px/s dismisses at offset -10, and a slow release
    // dismisses at -40. A slow release at exactly -32 springs back to 0.
    if (end.velocity.y < kDismissVelocity || offset_ < kDismissOffset) {
      dismissOnce();
    } else {
      setOffset(0);
    }
  };
  detector_->onDragCancel = [this] { setOffset(0); };
  shift_ = ui::make<ui::Transform>(ui::Matrix::translation(0, 0), detector_);
}

// The countdown goes first because its listener uses progress_, which is declared later and would
// otherwise be destroyed before it.
InAppBannerCard::~InAppBannerCard() { countdown_.reset(); }

void InAppBannerCard::stopCountdown() { countdown_->stop(); }

void InAppBannerCard::didUnmount() { stopCountdown(); }

double InAppBannerCard::remaining() const { return 1.0 - countdown_->value(); }

void InAppBannerCard::setOffset(double offset) {
  // The upper bound of 0 keeps a downward drag from moving the card below its resting place.
  offset_ = std::clamp(offset, -kMaxPull, 0.0);
  shift_->setMatrix(ui::Matrix::translation(0, offset_));
}

void InAppBannerCard::dismissOnce() {
  if (dismissed_) return;
  // Set before the callback, so that a nested call returns at once.
  dismissed_ = true;
  if (onDismiss_) onDismiss_();
}

ui::NodePtr InAppBannerCard::build() {
  using namespace ui;
  progress_ = make<CustomPaint>(
      [this](cairo_t* cr, Size size) {
        // The width is worked out at paint time, so a tick needs a repaint but no rebuild: with
        // 0.75 remaining, a 320 px card shows a 240 px bar.
        const double w = size.width * std::clamp(remaining(), 0.0, 1.0);
        if (w <= 0) return;
        cairo_set_source_rgba(cr, kAccentPink.r(), kAccentPink.g(), kAccentPink.b(), 1.0);
        cairo_rectangle(cr, 0, 0, w, size.height);
        cairo_fill(cr);
      },
      Size{0, 3});
  auto title = make<Text>(title_, TextStyle{}.with(14, 700, Color(0xFFF2F0EB)));
  auto subtitle = make<Text>(subtitle_, TextStyle{}.with(13, 400, Color(0xFF8A8F99)), TextAlign::start, 2);
  auto texts = make<Column>(std::vector<NodePtr>{title, make<SizedBox>(std::nullopt, 2.0), subtitle},
                            FlexOptions{MainAxisAlignment::start, CrossAxisAlignment::start, MainAxisSize::min});
  std::vector<NodePtr> row{make<SizedBox>(40.0, 40.0, avatar_), make<SizedBox>(16.0, std::nullopt),
                           make<Expanded>(texts)};
  auto content = make<Padding>(EdgeInsets::all(16),
                               make<Row>(row, FlexOptions{MainAxisAlignment::start, CrossAxisAlignment::center,
                                                          MainAxisSize::max}));
  auto column = make<Column>(std::vector<NodePtr>{make<SizedBox>(std::nullopt, 3.0, progress_), content},
                             FlexOptions{MainAxisAlignment::start, CrossAxisAlignment::stretch, MainAxisSize::min});
  Decoration look;
  look.color = Color(0xFF1C2027);
  look.radius = 18;
  look.borderColor = Color(0xFF2A2F38);
  look.borderWidth = 1;
  BoxShadow shadow;
  shadow.color = Color(0x66000000);
  shadow.offset = Point{0, 8};
  shadow.blurRadius = 20;
  look.shadows = {shadow};
  // The detector and its transform live as long as the card; a rebuild swaps their content and
  // keeps the drag offset.
  detector_->setChildren({make<Box>(look, make<ClipRRect>(18.0, column))});
  return make<Stack>(std::vector<NodePtr>{make<Positioned>(
      Positioned::Edges{kSideInset, kTopInset, kSideInset, {}, {}, {}}, shift_)});
}

void InAppBanner::show(ui::NodePtr avatar, std::function<void()> onTap, const std::string& subtitle,
                       const std::string& title) {
  showOn(rootNavigator(), std::move(avatar), std::move(onTap), subtitle, title);
}

void InAppBanner::showOn(ui::Navigator* navigator, ui::NodePtr avatar, std::function<void()> onTap,
                         const std::string& subtitle, const std::string& title) {
  // Checked before dismiss(), so a null navigator leaves the present banner alone.
  if (!navigator) return;
  dismiss();
  // The callbacks need the entry, but the entry is made from the card that holds them, so they
  // share a slot filled in afterwards. It is weak because a strong pointer would close a cycle
  // from entry to card to callback and back.
  auto slot = std::make_shared<std::weak_ptr<ui::OverlayEntry>>();
  auto card = ui::make<InAppBannerCard>(
      std::move(avatar), title, subtitle, InAppBanner::kDuration,
      [onTap = std::move(onTap), slot] {
        // The action may show another banner; the slot then no longer matches shown() and the new
        // one stays.
        if (onTap) onTap();
        dismissIfCurrent(*slot);
      },
      [slot] { dismissIfCurrent(*slot); });
  auto entry = std::make_shared<ui::OverlayEntry>(card);
  *slot = entry;
  shown() = Shown{entry, card};
  navigator->overlay().insert(entry);
}

void InAppBanner::dismiss() {
  Shown old = std::move(shown());
  // Emptied before the removal, so a nested dismiss() finds nothing to do.
  shown() = Shown{};
  // Returning here also leaves retired() untouched, so a second dismiss() from the same handler
  // does not free the card whose handler is still running.
  if (!old.entry) return;
  old.card->stopCountdown();
  old.entry->remove();
  retired() = std::move(old);
}

std::shared_ptr<InAppBannerCard> InAppBanner::current() { return shown().card; }

}  // namespace zepo::screens
