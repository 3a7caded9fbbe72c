// The card model both games share, the roster record and the small result
// records of engine calls. Every type mirrors one engine JSON object and reads
// itself from decoded JSON; the ones the application sends also write
// themselves back. All of them are plain values.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/game/json_io.hpp"

namespace zepo::game {

// Declared in this order; the JSON form is the upper-case letter.
enum class Suit { s, h, d, c };

inline constexpr Suit kAllSuits[] = {Suit::s, Suit::h, Suit::d, Suit::c};

// "S", "H", "D" or "C".
std::string suitToJson(Suit suit);
// The suit whose letter equals the text exactly; anything else (lower case
// included) fails with StateError.
Suit suitFromJson(std::string_view text);
// Hearts and diamonds.
bool isRedSuit(Suit suit);
// A set of suits, iterated in the suits' declared order (the order their
// letters are written in). One byte: the model keeps a set per seat and
// copies them with every state.
class SuitSet {
 public:
  class iterator {
   public:
    using value_type = Suit;
    using difference_type = std::ptrdiff_t;
    using iterator_category = std::forward_iterator_tag;
    iterator() = default;
    explicit iterator(unsigned bits) : bits_(bits) {}
    Suit operator*() const { return static_cast<Suit>(std::countr_zero(bits_)); }
    iterator& operator++() {
      bits_ &= bits_ - 1;
      return *this;
    }
    iterator operator++(int) {
      iterator before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(iterator, iterator) = default;

   private:
    unsigned bits_ = 0;
  };
  using const_iterator = iterator;
  using value_type = Suit;

  SuitSet() = default;
  SuitSet(std::initializer_list<Suit> suits) {
    for (Suit suit : suits) insert(suit);
  }
  void insert(Suit suit) { bits_ = static_cast<std::uint8_t>(bits_ | bit(suit)); }
  void erase(Suit suit) { bits_ = static_cast<std::uint8_t>(bits_ & ~bit(suit)); }
  void clear() { bits_ = 0; }
  bool contains(Suit suit) const { return (bits_ & bit(suit)) != 0; }
  std::size_t count(Suit suit) const { return contains(suit) ? 1 : 0; }
  std::size_t size() const { return static_cast<std::size_t>(std::popcount(bits_)); }
  bool empty() const { return bits_ == 0; }
  iterator begin() const { return iterator(bits_); }
  iterator end() const { return iterator(0); }

  friend bool operator==(const SuitSet&, const SuitSet&) = default;

 private:
  static unsigned bit(Suit suit) { return 1u << static_cast<unsigned>(suit); }
  std::uint8_t bits_ = 0;
};

struct Card {
  Suit suit = Suit::s;
  int rank = 2;  // 11..14 are jack, queen, king, ace

  friend bool operator==(const Card&, const Card&) = default;

  static Card fromJson(const Json& json);
  Json toJson() const;
};

struct CardHash {
  std::size_t operator()(const Card& card) const noexcept {
    return std::hash<int>()(static_cast<int>(card.suit) * 31 + card.rank);
  }
};

struct TrickPlay {
  int seat = 0;
  Card card;

  friend bool operator==(const TrickPlay&, const TrickPlay&) = default;

  static TrickPlay fromJson(const Json& json);
  Json toJson() const;
};

struct CurrentTrick {
  int leadSeat = 0;
  std::vector<TrickPlay> plays;

  friend bool operator==(const CurrentTrick&, const CurrentTrick&) = default;

  static CurrentTrick fromJson(const Json& json);
  Json toJson() const;
};

struct CompletedTrick {
  int leadSeat = 0;
  int winnerSeat = 0;
  std::vector<TrickPlay> plays;

  friend bool operator==(const CompletedTrick&, const CompletedTrick&) = default;

  static CompletedTrick fromJson(const Json& json);
  Json toJson() const;
};

// One seat of a roster. The engine knows only the seat and the bot flag; the
// name and the avatar stay in the application.
struct PlayerInfo {
  int seat = 0;
  std::string name;
  bool isBot = false;
  std::optional<std::string> avatarId;

  friend bool operator==(const PlayerInfo&, const PlayerInfo&) = default;

  // Reads "seat", "isBot" and "name" (missing or null gives ""); never reads
  // an avatar.
  static PlayerInfo fromJson(const Json& json);
  // Writes {"seat", "isBot"} only.
  Json toJson() const;
};

// One PlayerInfo per engine player, in the engine's order: seat and bot flag
// from the engine, name and avatar from the first roster entry of that seat
// (or the engine player itself when the roster lacks the seat).
std::vector<PlayerInfo> mergeRosterIdentity(const std::vector<PlayerInfo>& enginePlayers,
                                            const std::vector<PlayerInfo>& roster);

// The four Quelt seats in the order they receive cards, dealer last.
std::vector<int> dealOrderFrom(int dealer);

// The computer hakem's choice after seeing five cards.
struct TrumpDeclare {
  Suit suit = Suit::s;
  friend bool operator==(const TrumpDeclare&, const TrumpDeclare&) = default;
};
struct TrumpDefer {
  int position = 11;
  friend bool operator==(const TrumpDefer&, const TrumpDefer&) = default;
};
using TrumpDecision = std::variant<TrumpDeclare, TrumpDefer>;

// "kind" "defer" reads "position"; any other kind reads "suit".
TrumpDecision trumpDecisionFromJson(const Json& json);

// Lists of records from parsed trees (read by the records' readers in
// card_text.hpp).
std::vector<Card> cardsFromJson(const Json& list, std::string_view what = "cards");
std::vector<std::vector<Card>> handsFromJson(const Json& list, std::string_view what = "hands");
std::vector<CompletedTrick> completedTricksFromJson(const Json& list);
// Lists of suit letters, each collapsed into a set.
std::vector<SuitSet> suitSetsFromJson(const Json& list, std::string_view what = "voidSuits");
std::vector<PlayerInfo> playersFromJson(const Json& list);

// The result of one rule action on a round: accepted exactly when error is
// absent. Built only through ok() and rejected().
template <class Round>
class RoundActionResultOf {
 public:
  static RoundActionResultOf ok(Round round, std::vector<Json> events) {
    return RoundActionResultOf(std::move(round), std::move(events), std::nullopt);
  }
  static RoundActionResultOf rejected(std::string error) {
    return RoundActionResultOf(std::nullopt, {}, std::move(error));
  }

  const std::optional<Round>& round() const { return round_; }
  const std::vector<Json>& events() const { return events_; }
  const std::optional<std::string>& error() const { return error_; }
  bool accepted() const { return !error_.has_value(); }
  // The accepted round and the events, moved out for a caller done with the
  // result.
  Round takeRound() { return std::move(*round_); }
  std::vector<Json> takeEvents() { return std::move(events_); }

 private:
  RoundActionResultOf(std::optional<Round> round, std::vector<Json> events,
                      std::optional<std::string> error)
      : round_(std::move(round)), events_(std::move(events)), error_(std::move(error)) {}

  std::optional<Round> round_;
  std::vector<Json> events_;
  std::optional<std::string> error_;
};

// A new or scored match with the events the engine reported.
template <class Match>
struct MatchWithEventsOf {
  Match match;
  std::vector<Json> events;
};

}  // namespace zepo::game

template <>
struct std::hash<zepo::game::Card> {
  std::size_t operator()(const zepo::game::Card& card) const noexcept {
    return zepo::game::CardHash()(card);
  }
};

namespace zepo::game {

// Shared by both games. Reading: "in_progress" is in progress, every other
// text complete.
enum class MatchStatus { inProgress, complete };

MatchStatus matchStatusFromJson(const std::string& text);
std::string matchStatusToJson(MatchStatus status);

}  // namespace zepo::game
