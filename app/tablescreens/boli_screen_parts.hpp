// Small parts of the Boli table screen: the waiting spinner and the
// cross-fade of the score line.
#pragma once

#include <functional>
#include <map>
#include <vector>
#include <memory>
#include <optional>
#include <string>

#include "app/chrome/chrome_buttons.hpp"
#include "app/game/cards.hpp"
#include "app/table/game_layout.hpp"
#include "app/ui/animation.hpp"
#include "app/ui/component.hpp"

namespace zepo::tablescreens {

// A progress ring in 0xFFFFCF40.
ui::NodePtr boliSpinner();

// Cross-fades its content (320 ms, ease-out both ways) whenever the content's
// identity changes; the same identity just shows the new content.
class BoliCrossFade : public ui::Component {
 public:
  static constexpr rt::Millis kDuration{320};
  BoliCrossFade();
  ~BoliCrossFade() override;
  void show(const std::string& identity, ui::NodePtr child);
  const std::string& identity() const { return identity_; }
  bool fading() const { return fade_ && fade_->isAnimating(); }
  std::string typeName() const override { return "BoliCrossFade"; }

 protected:
  ui::NodePtr build() override;
  void didUnmount() override;

 private:
  std::string identity_;
  ui::NodePtr current_, previous_;
  std::unique_ptr<ui::AnimationController> fade_;
};

}  // namespace zepo::tablescreens
