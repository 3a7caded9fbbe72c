// The level-3 computer player of the four-seat game: card counting over the
// trick history and the known voids, then ordered following and leading
// rules. Deterministic; reads one seat's bot view only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/bots/quelt_game.hpp"

namespace zepo::bots::level3 {

// What the rules ask about the cards, computed once per decision from the
// view: which cards are played (completed tricks and the current trick) and
// which are held.
class Knowledge {
 public:
  explicit Knowledge(const View& view);

  const View& view() const { return v_; }
  std::optional<Suit> trump() const { return trump_; }
  bool is_trump(const Card& c) const { return trump_.has_value() && c.suit == *trump_; }
  bool is_played(Suit s, unsigned rank) const { return rank < 64 && ((played_[idx(s)] >> rank) & 1u); }
  bool is_held(Suit s, unsigned rank) const { return rank < 64 && ((held_[idx(s)] >> rank) & 1u); }
  bool known_void(unsigned seat, Suit s) const { return bots::known_void(v_, seat, s); }
  const std::array<uint8_t, 2>& opponents() const { return opponents_; }
  uint8_t partner() const { return v_.teammate_seat; }
  bool in_window() const { return v_.own_hand.size() >= 3 && v_.own_hand.size() <= 6; }
  bool is_cheap(const Card& c) const { return c.rank <= 11 || is_trump(c); }

 private:
  static unsigned idx(Suit s) { return static_cast<unsigned>(s) & 3u; }
  const View& v_;
  std::optional<Suit> trump_;
  std::array<uint64_t, 4> played_{};
  std::array<uint64_t, 4> held_{};
  std::array<uint8_t, 2> opponents_{};
};

// The card vocabulary.
std::array<uint8_t, 2> opponents_of(const View& v);
std::vector<Card> all_plays_so_far(const View& v);
bool suit_ace_has_fallen(const Knowledge& k, Suit s);
bool is_highest_remaining_of_suit(const Knowledge& k, Suit s, unsigned rank);
bool all_higher_accounted(const Knowledge& k, Suit s, unsigned rank);
std::vector<Card> sure_suit_winners(const Knowledge& k, const std::vector<Card>& cards);
bool card_is_sure_winner(const Knowledge& k, const Card& card);
bool opponents_void_in(const Knowledge& k, Suit s);
// Membership of one suit in risky_suits of a list that holds it.
bool is_risky_suit(const Knowledge& k, Suit s);
// risky_suits as a mask, bit i for the suit of order i.
uint8_t risky_suits(const Knowledge& k, const std::vector<Suit>& suits);
uint8_t partner_strength_suits(const Knowledge& k);
Card discard_from(const Knowledge& k, const std::vector<Card>& cards);
Card lose_cheap(const Knowledge& k, const std::vector<Card>& cards);
Card throw_away(const Knowledge& k, const std::vector<Card>& cards);

// Leading helpers.
Card lead_card_for(const Knowledge& k, const std::vector<Card>& cards);
Card lead_preserving_side_honors(const Knowledge& k, const std::vector<Card>& pool, const Card& card);
std::optional<Card> feed_partner_ruff_lead(const Knowledge& k, const std::vector<Card>& pool);

// The two halves of a decision.
Card follow_or_ruff_medium(const Knowledge& k);
Card choose_lead(const Knowledge& k);

// The card the view's seat plays. The seat must hold at least one card.
Card choose_card_level3(const View& v);

}  // namespace zepo::bots::level3
