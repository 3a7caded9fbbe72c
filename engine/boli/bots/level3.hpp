// The level-3 computer player of the six-seat game: the four-seat game's
// level-3 rules adapted to three opponents, two teammates, six plays to a
// trick and a quelt that may not be named yet. Also its own bid and quelt
// choice, which the handle registry uses for level-3 seats.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/boli/bots/boli_game.hpp"
#include "engine/bots/detail/level3_cards.hpp"

namespace boli::bots::level3 {

using Card = BoliGame::Card;
using Suit = BoliGame::Suit;
using View = BoliGame::View;

// Played and held cards, known voids and the seats around the table, computed
// once per decision from the view.
class Knowledge : public ::zepo::bots::detail::level3::CardKnowledge<BoliGame> {
 public:
  explicit Knowledge(const View& view);

  uint8_t seat() const { return seat_; }
  std::optional<Suit> quelt() const { return trump(); }
  bool is_quelt(const Card& c) const { return is_trump(c); }
  bool is_teammate(unsigned seat) const;
  const std::array<uint8_t, 3>& opponents() const { return opponents_; }
  const std::vector<uint8_t>& teammates() const { return teammates_; }

 private:
  uint8_t seat_;
  std::array<uint8_t, 3> opponents_{};
  std::vector<uint8_t> teammates_;
};

// Card knowledge, shared with the four-seat game
// (engine/bots/detail/level3_cards.hpp).
using ::zepo::bots::detail::level3::all_higher_accounted;
using ::zepo::bots::detail::level3::card_is_sure_winner;
using ::zepo::bots::detail::level3::is_highest_remaining_of_suit;
using ::zepo::bots::detail::level3::lead_card_for;
using ::zepo::bots::detail::level3::lead_preserving_side_honors;
using ::zepo::bots::detail::level3::opponents_void_in;
using ::zepo::bots::detail::level3::suit_ace_has_fallen;
using ::zepo::bots::detail::level3::sure_suit_winners;
using ::zepo::bots::detail::level3::throw_away;

// The suits of the list that are risky, in list order (repeats kept).
std::vector<Suit> risky_suits(const Knowledge& k, const std::vector<Suit>& suits);
Card discard_from(const Knowledge& k, const std::vector<Card>& cards);
Card lose_cheap(const Knowledge& k, const std::vector<Card>& cards);
std::optional<Card> lead_to_teammate_top(const Knowledge& k, const std::vector<Card>& pool);
std::optional<Card> feed_teammate_ruff_lead(const Knowledge& k, const std::vector<Card>& pool);
std::vector<Suit> teammate_strength_suits(const Knowledge& k);

// The card the view's seat plays; always one of its legal cards. The seat must
// hold at least one card.
Card choose_card_level3(const View& v);

// The level-3 bid: an amount of 5 to 7, or none to pass.
std::optional<uint32_t> choose_bid(const View& v);
// The level-3 quelt choice: a suit the hand holds (S for an empty hand).
Suit choose_quelt(const View& v);

// The trick estimate behind both decisions, exposed for checking.
double estimate_suit_tricks(const std::vector<Card>& hand, Suit s);
double live_estimate_suit_tricks(const View& v, Suit s);
double current_trick_swing(const View& v, Suit s);

}  // namespace boli::bots::level3
