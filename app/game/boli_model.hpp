// Boli's app-side records in the engine's JSON shape. Optional values are
// written as explicit nulls, except a round's "outcome" (left out when none)
// and a match's "winner" (written only when there is one).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/game/cards.hpp"

namespace zepo::game::boli {

// The 48 cards, no twos.
inline constexpr int kDeckLength = 48;

enum class RoundPhase { awaitingCut, bidding, playing, complete, noBid };

// Anything but the five phase texts fails with
// ArgumentError("unknown Boli RoundPhase: " + text).
RoundPhase roundPhaseFromJson(const std::string& text);
std::string roundPhaseToJson(RoundPhase phase);

// The player to a seat's right: (seat + 1) mod 6.
int rightOf(int seat);
// The six seats from rightOf(dealer) onward; the dealer comes last.
std::vector<int> dealOrderFor(int dealer);

struct Bid {
  int seat = 0;
  int amount = 0;

  friend bool operator==(const Bid&, const Bid&) = default;

  static Bid fromJson(const Json& json);
  Json toJson() const;
};

struct HandOutcome {
  int awardedTeam = 0;
  int points = 0;
  std::optional<bool> bidderSucceeded;  // none after a hand without a bid

  friend bool operator==(const HandOutcome&, const HandOutcome&) = default;

  static HandOutcome fromJson(const Json& json);
  // Always all three keys, null included.
  Json toJson() const;
};

struct RoundState {
  int handNumber = 1;
  int dealerSeat = 0;
  RoundPhase phase = RoundPhase::awaitingCut;
  int biddingRound = 1;
  int bidMinimum = 6;
  std::optional<Bid> highestBid;
  std::vector<int> bidOrder;
  int bidStep = 0;
  int bidTurnSeat = 0;
  std::optional<int> bidderSeat;
  std::optional<Suit> queltSuit;
  std::optional<int> pendingQueltSeat;
  std::vector<std::vector<Card>> hands;
  std::vector<Card> remainingDeck;
  int turnSeat = 0;
  CurrentTrick currentTrick;
  std::vector<CompletedTrick> trickHistory;
  std::vector<int> tricksWon;
  std::vector<SuitSet> voidSuits;
  std::optional<HandOutcome> outcome;

  friend bool operator==(const RoundState&, const RoundState&) = default;

  static RoundState fromJson(const Json& json);
  Json toJson() const;
};

struct MatchState {
  std::vector<PlayerInfo> players;
  int dealerSeat = 0;
  int leadingTeam = 0;
  int lead = 0;
  int handNumber = 1;
  MatchStatus status = MatchStatus::inProgress;
  std::optional<int> winner;
  RoundState round;
  std::vector<std::string> log;

  friend bool operator==(const MatchState&, const MatchState&) = default;

  static MatchState fromJson(const Json& json);
  Json toJson() const;
};

// What one seat may see (17 keys); the online server sends the same shape.
struct PlayerView {
  int seat = 0;
  int dealerSeat = 0;
  RoundPhase phase = RoundPhase::awaitingCut;
  int biddingRound = 1;
  int bidMinimum = 6;
  std::optional<Bid> highestBid;
  int bidTurnSeat = 0;
  std::optional<int> bidderSeat;
  std::optional<Suit> queltSuit;
  std::optional<int> pendingQueltSeat;
  std::vector<Card> ownHand;
  int turnSeat = 0;
  CurrentTrick currentTrick;
  std::vector<int> tricksWon;
  int leadingTeam = 0;
  int lead = 0;
  int handNumber = 1;

  friend bool operator==(const PlayerView&, const PlayerView&) = default;

  static PlayerView fromJson(const Json& json);
  Json toJson() const;
};

// A computer player's view (21 keys).
struct MatchView {
  int seat = 0;
  std::vector<int> teammateSeats;
  int dealerSeat = 0;
  RoundPhase phase = RoundPhase::awaitingCut;
  int biddingRound = 1;
  int bidMinimum = 6;
  std::optional<Bid> highestBid;
  int bidTurnSeat = 0;
  std::optional<int> bidderSeat;
  std::optional<Suit> queltSuit;
  std::optional<int> pendingQueltSeat;
  std::vector<Card> ownHand;
  std::vector<int> handSizes;
  int turnSeat = 0;
  CurrentTrick currentTrick;
  std::vector<CompletedTrick> trickHistory;
  std::vector<int> tricksWon;
  std::vector<SuitSet> voidSuits;
  int leadingTeam = 0;
  int lead = 0;
  int handNumber = 1;

  friend bool operator==(const MatchView&, const MatchView&) = default;

  static MatchView fromJson(const Json& json);
  Json toJson() const;
};

using RoundActionResult = RoundActionResultOf<RoundState>;
using MatchWithEvents = MatchWithEventsOf<MatchState>;

}  // namespace zepo::game::boli
