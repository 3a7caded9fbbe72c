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

namespace boli::bots::level3 {

using Card = BoliGame::Card;
using Suit = BoliGame::Suit;
using View = BoliGame::View;

// Played and held cards, known voids and the seats around the table, computed
// once per decision from the view.
class Knowledge {
 public:
  explicit Knowledge(const View& view);

  const View& view() const { return v_; }
  uint8_t seat() const { return seat_; }
  std::optional<Suit> quelt() const { return quelt_; }
  bool is_quelt(const Card& c) const { return quelt_.has_value() && c.suit == *quelt_; }
  bool is_played(Suit s, unsigned rank) const { return rank < 64 && ((played_[idx(s)] >> rank) & 1u); }
  bool is_held(Suit s, unsigned rank) const { return rank < 64 && ((held_[idx(s)] >> rank) & 1u); }
  bool known_void(unsigned seat, Suit s) const { return BoliGame::known_void(v_, seat, s); }
  bool is_teammate(unsigned seat) const;
  const std::array<uint8_t, 3>& opponents() const { return opponents_; }
  const std::vector<uint8_t>& teammates() const { return teammates_; }
  const std::vector<Card>& hand() const { return BoliGame::hand(v_); }
  bool in_window() const { return hand().size() >= 3 && hand().size() <= 6; }
  bool is_cheap(const Card& c) const { return c.rank <= 11 || is_quelt(c); }

 private:
  static unsigned idx(Suit s) { return static_cast<unsigned>(s) & 3u; }
  const View& v_;
  uint8_t seat_;
  std::optional<Suit> quelt_;
  std::array<uint64_t, 4> played_{};
  std::array<uint64_t, 4> held_{};
  std::array<uint8_t, 3> opponents_{};
  std::vector<uint8_t> teammates_;
};

// Card knowledge.
bool opponents_void_in(const Knowledge& k, Suit s);
bool suit_ace_has_fallen(const Knowledge& k, Suit s);
bool all_higher_accounted(const Knowledge& k, Suit s, unsigned rank);
bool is_highest_remaining_of_suit(const Knowledge& k, Suit s, unsigned rank);
std::vector<Card> sure_suit_winners(const Knowledge& k, const std::vector<Card>& cards);
bool card_is_sure_winner(const Knowledge& k, const Card& c);
// The suits of the list that are risky, in list order (repeats kept).
std::vector<Suit> risky_suits(const Knowledge& k, const std::vector<Suit>& suits);
Card discard_from(const Knowledge& k, const std::vector<Card>& cards);
Card lose_cheap(const Knowledge& k, const std::vector<Card>& cards);
Card throw_away(const Knowledge& k, const std::vector<Card>& cards);
Card lead_card_for(const Knowledge& k, const std::vector<Card>& cards);
std::optional<Card> lead_to_teammate_top(const Knowledge& k, const std::vector<Card>& pool);
std::optional<Card> feed_teammate_ruff_lead(const Knowledge& k, const std::vector<Card>& pool);
std::vector<Suit> teammate_strength_suits(const Knowledge& k);
Card lead_preserving_side_honors(const Knowledge& k, const std::vector<Card>& pool, const Card& c);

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
