// The card model, seat arithmetic and Quelt's round and match records, with
// their JSON forms.
//
// Every record has a decode() and an encode() overload (see engine/json.hpp):
// decode() reads the record by the strict rules, encode() writes its keys in
// their declared order.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/json.hpp"
#include "engine/records.hpp"

namespace zepo::types {

// ---- card model ----

enum class Suit : uint8_t { S = 0, H = 1, D = 2, C = 3 };
inline constexpr std::array<Suit, 4> kSuits = {Suit::S, Suit::H, Suit::D, Suit::C};

// The one-letter form: "S", "H", "D" or "C".
char suit_letter(Suit s) noexcept;

struct Card {
  Suit suit = Suit::S;
  uint8_t rank = 0;  // 2..14, ace 14
  friend bool operator==(const Card&, const Card&) = default;
};

// The court cards' and the ace's ranks (the ace is high), for both games.
inline constexpr uint8_t kJack = 11;
inline constexpr uint8_t kQueen = 12;
inline constexpr uint8_t kKing = 13;
inline constexpr uint8_t kAce = 14;

struct TrickPlay {
  uint8_t seat = 0;
  Card card;
  friend bool operator==(const TrickPlay&, const TrickPlay&) = default;
};

struct CurrentTrick {
  uint8_t lead_seat = 0;
  std::vector<TrickPlay> plays;
  friend bool operator==(const CurrentTrick&, const CurrentTrick&) = default;
};

struct CompletedTrick {
  uint8_t lead_seat = 0;
  uint8_t winner_seat = 0;
  std::vector<TrickPlay> plays;
  friend bool operator==(const CompletedTrick&, const CompletedTrick&) = default;
};

struct PlayerInfo {
  uint8_t seat = 0;
  bool is_bot = false;
  friend bool operator==(const PlayerInfo&, const PlayerInfo&) = default;
};

// A set of suits (a seat's known voids). Always written in the order S, H, D, C
// so that equal sets print equal bytes.
struct SuitSet {
  uint8_t bits = 0;
  bool contains(Suit s) const noexcept { return bits & (1u << static_cast<unsigned>(s)); }
  void insert(Suit s) noexcept { bits = static_cast<uint8_t>(bits | (1u << static_cast<unsigned>(s))); }
  bool empty() const noexcept { return bits == 0; }
  friend bool operator==(const SuitSet&, const SuitSet&) = default;
};

// ---- seat arithmetic (four seats; every result in 8 bits) ----

constexpr uint8_t team_of(uint8_t seat) noexcept { return seat & 1; }
constexpr uint8_t partner_of(uint8_t seat) noexcept { return (seat & 3) ^ 2; }
constexpr uint8_t left_of(uint8_t seat) noexcept { return (seat + 1) & 3; }
// The next seat in play order: play runs 0, 3, 2, 1, 0.
constexpr uint8_t counter_clockwise_of(uint8_t seat) noexcept { return (seat + 3) & 3; }
constexpr uint8_t seat_after(uint8_t seat, uint8_t n) noexcept {
  return static_cast<uint8_t>(seat + n) & 3;
}

// ---- Quelt round ----

enum class RoundPhase : uint8_t {
  AwaitingCut = 0,
  AwaitingTrump = 1,
  AwaitingDeferredReveal = 2,
  Playing = 3,
  Complete = 4,
};

std::string_view phase_name(RoundPhase p) noexcept;

using Hands = std::array<std::vector<Card>, 4>;

struct RoundState {
  uint32_t round_number = 0;
  uint8_t dealer_seat = 0;
  uint8_t hakem_seat = 0;
  std::optional<Suit> trump_suit;                  // written as null when none
  std::optional<uint8_t> deferred_trump_position;  // left out when none
  Hands hands;
  std::vector<Card> remaining_deck;
  RoundPhase phase = RoundPhase::AwaitingCut;
  uint8_t turn_seat = 0;
  CurrentTrick current_trick;
  std::vector<CompletedTrick> trick_history;
  std::array<uint8_t, 2> tricks_won{};
  std::array<SuitSet, 4> void_suits{};
  std::optional<uint8_t> winning_team;  // left out when none
  std::optional<bool> kot;              // left out when none
  std::optional<bool> g_kot;            // left out when none
  friend bool operator==(const RoundState&, const RoundState&) = default;
};

// ---- events ----

namespace events {
struct RoundStarted {
  uint32_t round_number;
  uint8_t dealer_seat;
  uint8_t hakem_seat;
};
struct DeckCut {
  uint8_t seat;
  uint32_t cut_index;
};
struct HandsDealt {
  Hands hands;
};
struct TrumpDeclared {
  uint8_t hakem_seat;
  Suit suit;
};
struct TrumpDeferred {
  uint8_t hakem_seat;
  uint8_t position;
};
struct TrumpRevealed {
  uint8_t hakem_seat;
  Suit suit;
  Card revealed_card;
  uint8_t position;
};
struct CardPlayed {
  uint8_t seat;
  Card card;
};
struct TrickWon {
  uint8_t winner_seat;
  uint8_t lead_seat;
};
struct RoundWon {
  uint8_t team;
  bool kot;
  bool g_kot;
  std::array<uint8_t, 2> tricks;
};
struct MatchWon {
  uint8_t team;
};
}  // namespace events

using EventData = std::variant<events::RoundStarted, events::DeckCut, events::HandsDealt,
                               events::TrumpDeclared, events::TrumpDeferred, events::TrumpRevealed,
                               events::CardPlayed, events::TrickWon, events::RoundWon,
                               events::MatchWon>;

// One happening of a round or match; built from any of the event records.
struct GameEvent {
  EventData data;
  template <class E>
  GameEvent(E event) : data(std::move(event)) {}
};

// The "type" string of an event.
std::string_view event_type(const GameEvent& e) noexcept;

// The result of one round action: the new state and its events, or a refusal.
using ActionResult = records::ActionResult<RoundState, GameEvent>;

// ---- Quelt match ----

enum class MatchStatus : uint8_t { InProgress = 0, Complete = 1 };

struct MatchState {
  std::array<PlayerInfo, 4> players{};
  uint8_t dealer_seat = 0;
  std::array<uint8_t, 2> round_wins{};
  uint32_t round_number = 0;
  MatchStatus status = MatchStatus::InProgress;
  std::optional<uint8_t> winner;  // left out when none
  RoundState round;
  friend bool operator==(const MatchState&, const MatchState&) = default;
};

using MatchWithEvents = records::MatchWithEvents<MatchState, GameEvent>;

// ---- JSON forms ----

void decode(json::Reader& r, Suit& v);
void decode(json::Reader& r, Card& v);
void decode(json::Reader& r, TrickPlay& v);
void decode(json::Reader& r, CurrentTrick& v);
void decode(json::Reader& r, CompletedTrick& v);
void decode(json::Reader& r, PlayerInfo& v);
void decode(json::Reader& r, SuitSet& v);  // a JSON array of suits; repeats collapse
void decode(json::Reader& r, RoundPhase& v);
void decode(json::Reader& r, RoundState& v);
void decode(json::Reader& r, MatchStatus& v);
void decode(json::Reader& r, MatchState& v);

void encode(json::Writer& w, Suit v);
void encode(json::Writer& w, const Card& v);
void encode(json::Writer& w, const TrickPlay& v);
void encode(json::Writer& w, const CurrentTrick& v);
void encode(json::Writer& w, const CompletedTrick& v);
void encode(json::Writer& w, const PlayerInfo& v);
void encode(json::Writer& w, SuitSet v);  // suits in the order S, H, D, C
void encode(json::Writer& w, RoundPhase v);
void encode(json::Writer& w, const RoundState& v);
void encode(json::Writer& w, const GameEvent& v);
void encode(json::Writer& w, MatchStatus v);
void encode(json::Writer& w, const MatchState& v);

}  // namespace zepo::types
