// The toast card of the tables and their hosts: the shared top toast banner
// (a rejected move, another seat's kick) coming in from the top edge: it
// fades in while it slides down 12 px over 200 ms, and goes at once when
// its time is over. A new message in a shown card changes its text in place.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/ui/animation.hpp"
#include "app/ui/component.hpp"

namespace zepo::table {

class TopToastCard : public ui::Component {
 public:
  static constexpr rt::Millis kEntrance{200};
  static constexpr double kSlide = 12;

  explicit TopToastCard(std::string message);
  ~TopToastCard() override;

  const std::string& message() const { return message_; }
  void setMessage(std::string message);
  double entrance() const { return entrance_ ? entrance_->value() : 1.0; }
  std::string typeName() const override { return "TopToastCard"; }

 protected:
  ui::NodePtr build() override;
  void didMount() override;
  void didUnmount() override;

 private:
  std::string message_;
  std::unique_ptr<ui::AnimationController> entrance_;
};

// Keeps one card while a toast is shown: `node` gives the card across the
// top edge for a message (a fresh card, coming in, after none was shown),
// nullptr for none. `key`, when given, is set on the card's slot.
class TopToastSlot {
 public:
  ui::NodePtr node(const std::optional<std::string>& message, const char* key = nullptr);
  // The card alone (for a strip of banners), nullptr for none.
  ui::NodePtr card(const std::optional<std::string>& message);

 private:
  std::shared_ptr<TopToastCard> card_;
};

}  // namespace zepo::table
