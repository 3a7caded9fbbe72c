/*
 * Builds the 48-card deck in a fixed order and mixes it. The full shuffle is left to the four-seat
 * deck's code, while a riffle feeds riffle_with from the engine's generator. Each mix returns a
 * new list.
 */
#include "engine/boli/deck.hpp"

#include "engine/deck.hpp"
#include "engine/rng.hpp"

namespace boli::deck {

std::vector<Card> fresh_deck() {
  std::vector<Card> deck;
  deck.reserve(kDeckLength);
  for (types::Suit s : {types::Suit::S, types::Suit::H, types::Suit::D, types::Suit::C}) {
    for (uint8_t rank = kLowestRank; rank <= zepo::types::kAce; ++rank) deck.push_back(Card{s, rank});
  }
  return deck;
}

std::vector<Card> shuffled(const std::vector<Card>& cards) {
  // The same shuffle, with the same draws, as the four-seat deck's.
  return zepo::deck::shuffled(cards);
}

std::vector<Card> riffle(const std::vector<Card>& cards) {
  return zepo::rng::with_rng(
      [&](zepo::rng::Generator& g) { return riffle_with(cards, [&] { return g.next_u64(); }); });
}

std::vector<Card> light_shuffle(const std::vector<Card>& cards) {
  // The inner riffle runs first; the outer one cuts its result with draws of its own.
  return riffle(riffle(cards));
}

}  // namespace boli::deck
