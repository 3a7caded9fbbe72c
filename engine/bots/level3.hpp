// The level-3 computer player of the four-seat game: card counting over the
// trick history and the known voids, then ordered following and leading
// rules. Deterministic; reads one seat's bot view only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/bots/detail/level3_cards.hpp"
#include "engine/bots/quelt_game.hpp"

namespace zepo::bots::level3 {

// What the rules ask about the cards, computed once per decision from the
// view: which cards are played (completed tricks and the current trick) and
// which are held, and the seats around the table.
class Knowledge : public detail::level3::CardKnowledge<QueltGame> {
 public:
  explicit Knowledge(const View& view);

  const std::array<uint8_t, 2>& opponents() const { return opponents_; }
  uint8_t partner() const { return view().teammate_seat; }

 private:
  std::array<uint8_t, 2> opponents_{};
};

// The card vocabulary; the card knowledge is the six-seat game's too
// (engine/bots/detail/level3_cards.hpp).
using detail::level3::all_higher_accounted;
using detail::level3::card_is_sure_winner;
using detail::level3::is_highest_remaining_of_suit;
using detail::level3::lead_card_for;
using detail::level3::lead_preserving_side_honors;
using detail::level3::opponents_void_in;
using detail::level3::suit_ace_has_fallen;
using detail::level3::sure_suit_winners;
using detail::level3::throw_away;

std::array<uint8_t, 2> opponents_of(const View& v);
std::vector<Card> all_plays_so_far(const View& v);
// Membership of one suit in risky_suits of a list that holds it.
bool is_risky_suit(const Knowledge& k, Suit s);
// risky_suits as a mask, bit i for the suit of order i.
uint8_t risky_suits(const Knowledge& k, const std::vector<Suit>& suits);
uint8_t partner_strength_suits(const Knowledge& k);
Card discard_from(const Knowledge& k, const std::vector<Card>& cards);
Card lose_cheap(const Knowledge& k, const std::vector<Card>& cards);

// Leading helpers.
std::optional<Card> feed_partner_ruff_lead(const Knowledge& k, const std::vector<Card>& pool);

// The two halves of a decision.
Card follow_or_ruff_medium(const Knowledge& k);
Card choose_lead(const Knowledge& k);

// The card the view's seat plays. The seat must hold at least one card.
Card choose_card_level3(const View& v);

}  // namespace zepo::bots::level3
