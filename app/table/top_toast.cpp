/*
 * Shows a message as a banner that slides in and then stays put. The slot holds the card: the
 * first message creates it, later ones go to that same card so its entrance does not restart, and
 * an empty optional drops it, so the next message enters anew. Mounting starts the animation,
 * whose listener rebuilds the card at the current opacity and offset.
 */
#include "app/table/top_toast.hpp"

#include "app/online/match_banners.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::table {

using ui::make;
using ui::NodePtr;

TopToastCard::TopToastCard(std::string message) : message_(std::move(message)) {}

TopToastCard::~TopToastCard() = default;

void TopToastCard::setMessage(std::string message) {
  if (message == message_) return;
  message_ = std::move(message);
  if (isMounted()) markNeedsBuild();
}

void TopToastCard::didMount() {
  if (entrance_) return;
  entrance_ = std::make_unique<ui::AnimationController>(kEntrance);
  entrance_->addListener([this] {
    if (isMounted()) markNeedsBuild();
  });
  if (ui::animationsDisabled()) entrance_->setValue(1);
  else entrance_->forward(0.0);
}

void TopToastCard::didUnmount() {
  if (entrance_) entrance_->stop();
}

NodePtr TopToastCard::build() {
  const double t = ui::curves::easeOut(entrance());
  auto banner = online::TopToastBanner(message_);
  // At t = 0.5 the banner is half opaque and 6 px above its resting place.
  return make<ui::Opacity>(t, ui::Transform::translate(ui::Point{0, -(1 - t) * kSlide}, banner));
}

NodePtr TopToastSlot::card(const std::optional<std::string>& message) {
  if (!message) {
    card_.reset();
    return nullptr;
  }
  if (card_) card_->setMessage(*message);
  else card_ = make<TopToastCard>(*message);
  return card_;
}

NodePtr TopToastSlot::node(const std::optional<std::string>& message, const char* key) {
  auto shown = card(message);
  if (!shown) return nullptr;
  auto slot = make<ui::Positioned>(ui::Positioned::Edges{0.0, 0.0, 0.0, {}, {}, {}}, make<ui::IgnorePointer>(shown));
  if (key) slot->setKey(key);
  return slot;
}

}  // namespace zepo::table
