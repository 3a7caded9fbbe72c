// Quelt's app-side records in the engine's JSON shape: the round and match
// state the application keeps, the seat's display view and the computer
// player's view. Absent optional values are left out when written, except
// "trumpSuit", which is written as an explicit null.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/game/cards.hpp"

namespace zepo::game::quelt {

inline constexpr int kDeckLength = 52;

enum class RoundPhase { awaitingCut, awaitingTrump, awaitingDeferredReveal, playing, complete };

// Exact match against the five phase texts; anything else fails with
// ArgumentError("unknown RoundPhase: " + text).
RoundPhase roundPhaseFromJson(const std::string& text);
std::string roundPhaseToJson(RoundPhase phase);

struct RoundState {
  int roundNumber = 1;
  int dealerSeat = 0;
  int hakemSeat = 0;
  std::optional<Suit> trumpSuit;
  std::optional<int> deferredTrumpPosition;
  std::vector<std::vector<Card>> hands;
  std::vector<Card> remainingDeck;
  RoundPhase phase = RoundPhase::awaitingCut;
  int turnSeat = 0;
  CurrentTrick currentTrick;
  std::vector<CompletedTrick> trickHistory;
  std::vector<int> tricksWon;
  std::vector<SuitSet> voidSuits;
  std::optional<int> winningTeam;
  bool kot = false;
  bool gKot = false;

  friend bool operator==(const RoundState&, const RoundState&) = default;

  static RoundState fromJson(const Json& json);
  Json toJson() const;
};

struct MatchState {
  std::vector<PlayerInfo> players;
  int dealerSeat = 0;
  std::vector<int> roundWins;
  int roundNumber = 1;
  MatchStatus status = MatchStatus::inProgress;
  std::optional<int> winner;
  RoundState round;
  // The application's own; the engine ignores it and never returns it.
  std::vector<std::string> log;

  friend bool operator==(const MatchState&, const MatchState&) = default;

  static MatchState fromJson(const Json& json);
  // Players are written as {"seat", "isBot"}; "log" is always written.
  Json toJson() const;
};

// What one seat may see, for display. The online server sends the same shape.
struct PlayerView {
  int seat = 0;
  int dealerSeat = 0;
  int hakemSeat = 0;
  std::optional<Suit> trumpSuit;
  std::optional<int> deferredTrumpPosition;
  std::vector<Card> ownHand;
  RoundPhase phase = RoundPhase::awaitingCut;
  int turnSeat = 0;
  CurrentTrick currentTrick;
  std::vector<int> tricksWon;
  std::vector<int> roundWins;
  int roundNumber = 1;

  friend bool operator==(const PlayerView&, const PlayerView&) = default;

  static PlayerView fromJson(const Json& json);
  Json toJson() const;
};

// What one seat knows when a computer player chooses its card.
struct MatchView {
  int seat = 0;
  int teammateSeat = 2;
  int dealerSeat = 0;
  int hakemSeat = 0;
  std::optional<Suit> trumpSuit;
  std::optional<int> deferredTrumpPosition;
  std::vector<Card> ownHand;
  std::vector<int> handSizes;
  RoundPhase phase = RoundPhase::awaitingCut;
  int turnSeat = 0;
  CurrentTrick currentTrick;
  std::vector<CompletedTrick> trickHistory;
  std::vector<int> tricksWon;
  std::vector<int> roundWins;
  int roundNumber = 1;
  std::vector<SuitSet> voidSuits;

  friend bool operator==(const MatchView&, const MatchView&) = default;

  static MatchView fromJson(const Json& json);
  Json toJson() const;
};

using RoundActionResult = RoundActionResultOf<RoundState>;
using MatchWithEvents = MatchWithEventsOf<MatchState>;

}  // namespace zepo::game::quelt
