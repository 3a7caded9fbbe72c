// Records of the six-seat game: the hand, its events and results, and the
// match. The small card records are the same as the four-seat game's.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/boli/card_model.hpp"
#include "engine/records.hpp"

namespace boli::types {

enum class RoundPhase : uint8_t { AwaitingCut, Bidding, Playing, Complete, NoBid };

struct Bid {
  uint8_t seat = 0;
  uint32_t amount = 0;
  bool operator==(const Bid&) const = default;
};

struct HandOutcome {
  uint8_t awarded_team = 0;
  uint32_t points = 0;
  std::optional<bool> bidder_succeeded;  // none after a hand nobody bid
  bool operator==(const HandOutcome&) const = default;
};

using Hand = std::vector<Card>;
using Hands = std::array<Hand, 6>;

struct RoundState {
  uint32_t hand_number = 1;
  uint8_t dealer_seat = 0;
  RoundPhase phase = RoundPhase::AwaitingCut;
  uint8_t bidding_round = 1;
  uint32_t bid_minimum = 6;
  std::optional<Bid> highest_bid;
  std::vector<uint8_t> bid_order;
  uint32_t bid_step = 0;
  uint8_t bid_turn_seat = 0;
  std::optional<uint8_t> bidder_seat;
  std::optional<Suit> quelt_suit;
  std::optional<uint8_t> pending_quelt_seat;
  Hands hands;
  std::vector<Card> remaining_deck;
  uint8_t turn_seat = 0;
  CurrentTrick current_trick;
  std::vector<CompletedTrick> trick_history;
  std::array<uint32_t, 2> tricks_won{0, 0};  // 32-bit counts (8-bit in the four-seat game)
  std::array<SuitSet, 6> void_suits{};
  std::optional<HandOutcome> outcome;
};

// The events of a hand and of a match, one record per event type.
struct HandStarted { uint32_t hand_number; uint8_t dealer_seat; };
struct DeckCut { uint8_t seat; uint32_t cut_index; };
struct HandsDealt { Hands hands; };
struct BidMade { uint8_t seat; uint32_t amount; uint8_t bidding_round; };
struct BidPassed { uint8_t seat; uint8_t bidding_round; };
struct BiddingWon { uint8_t seat; uint32_t amount; };
struct NoBid { uint8_t dealer_seat; };
struct QueltAsked { uint8_t seat; };
struct QueltDeclared { uint8_t bidder_seat; Suit suit; };
struct CardPlayed { uint8_t seat; Card card; };
struct TrickWon { uint8_t winner_seat; uint8_t lead_seat; };
struct HandWon { uint8_t team; uint32_t points; std::optional<bool> bidder_succeeded; };
struct MatchWon { uint8_t team; };

using GameEvent = std::variant<HandStarted, DeckCut, HandsDealt, BidMade, BidPassed, BiddingWon, NoBid,
                               QueltAsked, QueltDeclared, CardPlayed, TrickWon, HandWon, MatchWon>;

// The answer of every hand action: the next state with its events, or the
// reason the move was refused.
using ActionResult = zepo::records::ActionResult<RoundState, GameEvent>;

enum class MatchStatus : uint8_t { InProgress, Complete };

struct MatchState {
  std::array<PlayerInfo, 6> players{};
  uint8_t dealer_seat = 0;
  uint8_t leading_team = 0;
  uint32_t lead = 0;
  uint32_t hand_number = 1;
  MatchStatus status = MatchStatus::InProgress;
  std::optional<uint8_t> winner;  // left out of the JSON while there is none
  RoundState round;
};

using MatchWithEvents = zepo::records::MatchWithEvents<MatchState, GameEvent>;

// The outcome of scoring a finished hand: the next match, or the reason.
using MatchResult = zepo::records::MatchResult<MatchState, GameEvent>;

}  // namespace boli::types
