// Display rules both tables share: the rank text of a card face and the
// remembered suit order of the user's own hand.
#pragma once

#include <string>
#include <vector>

#include "app/game/cards.hpp"

namespace zepo::game {

// "J", "Q", "K", "A" for 11 to 14; every other rank as its decimal digits.
std::string rankLabel(int rank);

// Orders the user's hand by suit, remembering the suit order it showed last so
// suits do not jump around as cards leave, and keeping red and black suits
// alternating whenever both colours are held. One per table screen.
class HandSuitOrder {
 public:
  // The same cards in display order: suits in the remembered (or default)
  // order, ranks descending within a suit. An empty hand clears the memory.
  std::vector<Card> sort(const std::vector<Card>& hand);

  const std::vector<Suit>& remembered() const { return order_; }

 private:
  std::vector<Suit> order_;
};

}  // namespace zepo::game
