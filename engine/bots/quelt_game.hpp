// How the computer players see the four-seat game: its bot view, the legal-move
// and trick-winner rules, and the seat arithmetic they need.
#pragma once

#include <optional>
#include <vector>

#include "engine/deck.hpp"
#include "engine/round.hpp"
#include "engine/types.hpp"
#include "engine/view.hpp"

namespace zepo::bots {

using types::Card;
using types::Suit;
using types::TrickPlay;
using View = view::MatchView;

// The range test comes first, so a seat of 4 or more answers false without indexing the array.
inline bool known_void(const View& v, unsigned seat, Suit s) { return seat < 4 && v.void_suits[seat].contains(s); }

inline std::vector<Card> legal_moves(const std::vector<Card>& hand, std::optional<Suit> lead) {
  return round::legal_moves(hand, lead);
}

// The trump is passed on as an optional, so a trick can be judged before any trump is set.
inline std::optional<TrickPlay> trick_leader(const std::vector<TrickPlay>& plays, std::optional<Suit> trump) {
  return round::current_trick_leader(plays, trump);
}

// The traits through which the shared level-1 and level-2 rules read the game.
struct QueltGame {
  using View = view::MatchView;
  using Card = types::Card;
  using Suit = types::Suit;
  using Play = types::TrickPlay;
  static constexpr unsigned kSeats = 4;
  static constexpr unsigned kLowestRank = deck::kLowestRank;      // 2
  static constexpr unsigned kCardsPerSuit = deck::kCardsPerSuit;  // 13

  static std::optional<Suit> trump(const View& v) { return v.trump_suit; }
  // Like trick and history below, this returns a reference into the view, so the view must outlive
  // its use.
  static const std::vector<Card>& hand(const View& v) { return v.own_hand; }
  static const types::CurrentTrick& trick(const View& v) { return v.current_trick; }
  static const std::vector<types::CompletedTrick>& history(const View& v) { return v.trick_history; }
  static std::vector<Card> legal_moves(const std::vector<Card>& hand, std::optional<Suit> lead) {
    // The bots:: prefix is needed: inside the struct the plain name finds this member, which would
    // call itself without end. The same holds for known_void below.
    return bots::legal_moves(hand, lead);
  }
  static std::optional<Play> leader(const std::vector<Play>& plays, std::optional<Suit> trump) {
    return trick_leader(plays, trump);
  }
  // Compares with the one partner seat, so the view's own seat is not its own teammate unless the
  // view says so.
  static bool is_teammate(const View& v, unsigned seat) { return seat == v.teammate_seat; }
  static bool known_void(const View& v, unsigned seat, Suit s) { return bots::known_void(v, seat, s); }
  // A seat outside the table counts as holding 0 cards instead of reading past the sizes.
  static uint32_t hand_size(const View& v, unsigned seat) { return seat < kSeats ? v.hand_sizes[seat] : 0; }
};

}  // namespace zepo::bots
