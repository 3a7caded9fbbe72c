// How the computer players see the six-seat game: its bot view, the legal-move
// and trick-winner rules, and the fields its bidding reads.
#pragma once

#include <optional>
#include <vector>

#include "engine/boli/deck.hpp"
#include "engine/boli/round.hpp"
#include "engine/boli/types.hpp"
#include "engine/boli/view.hpp"
#include "engine/bots/card_utils.hpp"

namespace boli::bots {

// The card utilities are one set of templates for both games.
namespace card_utils {
using ::zepo::bots::card_utils::group_by_suit;
using ::zepo::bots::card_utils::highest;
using ::zepo::bots::card_utils::lowest;
}  // namespace card_utils

// The traits through which the shared level-1 and level-2 rules read the game.
struct BoliGame {
  using View = boli::view::MatchView;
  using Card = boli::types::Card;
  using Suit = boli::types::Suit;
  using Play = boli::types::TrickPlay;
  static constexpr unsigned kSeats = 6;
  static constexpr unsigned kLowestRank = boli::deck::kLowestRank;      // 3: no twos
  static constexpr unsigned kCardsPerSuit = boli::deck::kCardsPerSuit;  // 12

  static std::optional<Suit> trump(const View& v) { return v.quelt_suit; }
  static const std::vector<Card>& hand(const View& v) { return v.own_hand; }
  static const boli::types::CurrentTrick& trick(const View& v) { return v.current_trick; }
  static const std::vector<boli::types::CompletedTrick>& history(const View& v) { return v.trick_history; }
  static std::vector<Card> legal_moves(const std::vector<Card>& hand, std::optional<Suit> lead) {
    return boli::round::legal_moves(hand, lead);
  }
  static std::optional<Play> leader(const std::vector<Play>& plays, std::optional<Suit> quelt) {
    return boli::round::current_trick_leader(plays, quelt);
  }
  static bool is_teammate(const View& v, unsigned seat) {
    for (auto t : v.teammate_seats) {
      if (t == seat) return true;
    }
    return false;
  }
  static const std::vector<uint8_t>& teammates(const View& v) { return v.teammate_seats; }
  static bool known_void(const View& v, unsigned seat, Suit s) {
    return seat < kSeats && v.void_suits[seat].contains(s);
  }
  static uint32_t hand_size(const View& v, unsigned seat) { return seat < kSeats ? v.hand_sizes[seat] : 0; }
  static const std::optional<boli::types::Bid>& highest_bid(const View& v) { return v.highest_bid; }
  static uint32_t bid_minimum(const View& v) { return v.bid_minimum; }
  static std::optional<uint8_t> pending_quelt_seat(const View& v) { return v.pending_quelt_seat; }
};

}  // namespace boli::bots
