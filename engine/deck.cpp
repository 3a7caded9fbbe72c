/*
 * Builds the deck in a fixed order and shuffles on a copy, so the caller's list keeps its order
 * and the random draw stays in rng.
 */
#include "engine/deck.hpp"

#include "engine/rng.hpp"

namespace zepo::deck {

std::vector<types::Card> fresh_deck() {
  std::vector<types::Card> cards;
  cards.reserve(kDeckLength);
  for (types::Suit s : types::kSuits) {
    for (uint8_t rank = kLowestRank; rank <= types::kAce; ++rank) cards.push_back({s, rank});
  }
  return cards;
}

std::vector<types::Card> shuffled(const std::vector<types::Card>& cards) {
  std::vector<types::Card> copy = cards;
  rng::draw_shuffle(copy);
  return copy;
}

}  // namespace zepo::deck
