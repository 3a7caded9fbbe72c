// What one beat shows on the table. A play has a length (zero: committed at
// once, without animation) and optionally a trailing play that is shown,
// with the same payload, right after its own beat ends.
#pragma once

#include <memory>

#include "app/rt/scheduler.hpp"

namespace zepo::player {

class GamePlay;
using GamePlayPtr = std::shared_ptr<const GamePlay>;

class GamePlay {
 public:
  virtual ~GamePlay() = default;
  virtual rt::Micros duration() const = 0;
  virtual GamePlayPtr trailPlay() const { return nullptr; }
};

// The user's own act that needs no animation.
class SilentPlay final : public GamePlay {
 public:
  rt::Micros duration() const override { return rt::Micros::zero(); }
  static std::shared_ptr<const SilentPlay> instance();
};

}  // namespace zepo::player
