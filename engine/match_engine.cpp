/*
 * Starts four-seat matches and carries them from one finished round to the next, returning a new
 * state with its events and leaving the match passed in untouched. Both ways of creating a match
 * meet in start_match, and new rounds come from open_round there and in apply_round_result alike.
 * Scoring a round either ends the match or gathers the cards into the next deck. A refused call
 * returns ok as false with a message.
 */
#include "engine/match_engine.hpp"

#include <algorithm>

#include "engine/deck.hpp"
#include "engine/rng.hpp"
#include "engine/stop.hpp"

namespace zepo::match_engine {

using types::GameEvent;
using types::MatchStatus;
using types::RoundPhase;
namespace ev = types::events;

namespace {

// Counted in points, of which a round adds 1 to 3, so the quickest win takes three rounds.
constexpr uint8_t kPointsToWin = 7;

MatchWithEvents start_match(const Players& players, uint8_t dealer, std::vector<Card> deck) {
  MatchWithEvents out;
  out.match.players = players;
  out.match.dealer_seat = dealer;
  out.match.round_wins = {0, 0};
  out.match.round_number = 1;
  out.match.status = MatchStatus::InProgress;
  out.match.round = open_round(dealer, 1, std::move(deck));
  out.events.emplace_back(ev::RoundStarted{1, dealer, out.match.round.hakem_seat});
  return out;
}

}  // namespace

RoundState open_round(uint8_t dealer, uint32_t round_number, std::vector<Card> deck) {
  // Three seats on, modulo 4: dealer 0 gives hakem 3, dealer 2 gives hakem 1.
  const uint8_t hakem = static_cast<uint8_t>((dealer + 3) & 3);
  RoundState r;
  r.round_number = round_number;
  r.dealer_seat = dealer;
  r.hakem_seat = hakem;
  r.remaining_deck = std::move(deck);
  r.phase = RoundPhase::AwaitingCut;
  r.turn_seat = hakem;
  r.current_trick = types::CurrentTrick{hakem, {}};
  r.tricks_won = {0, 0};
  return r;
}

MatchWithEvents create_match(const Players& players) {
  // Drawn in its own statement, ahead of the shuffle; swapping the two would change the match that
  // a given seed produces.
  const auto dealer = static_cast<uint8_t>(rng::draw_below(4));
  return start_match(players, dealer, deck::shuffled(deck::fresh_deck()));
}

MatchResult create_match_with_deck(const Players& players, uint8_t dealer,
                                   std::vector<Card> deck) {
  MatchResult result;
  // Checks the count alone; the deck is then used in the order given, without a shuffle.
  if (deck.size() != 52) {
    result.error = "createMatchWithDeck expects 52 cards, got " + std::to_string(deck.size());
    return result;
  }
  result.ok = true;
  result.value = start_match(players, dealer, std::move(deck));
  return result;
}

MatchResult apply_round_result(const MatchState& match) {
  MatchResult result;
  const RoundState& r = match.round;
  if (r.phase != RoundPhase::Complete || !r.winning_team) {
    result.error = "applyRoundResult called before the round finished.";
    return result;
  }
  const uint8_t t = *r.winning_team;
  // Checked before t serves as an index into round_wins, which has two entries.
  if (t > 1) stop(stop_text::kBadShape, "winning team out of range");
  const bool kot = r.kot.value_or(false);
  const bool g_kot = r.g_kot.value_or(false);
  // g_kot outranks kot, so a round flagged with both scores 3.
  const unsigned points = g_kot ? 3 : kot ? 2 : 1;

  MatchState m = match;
  // Capped before narrowing so the total cannot wrap: 6 plus 3 gives 9, while 254 plus 3 stays at
  // 255.
  m.round_wins[t] = static_cast<uint8_t>(std::min(255u, m.round_wins[t] + points));
  std::vector<GameEvent> events;
  events.emplace_back(ev::RoundWon{t, kot, g_kot, r.tricks_won});

  // No new round is opened here, so m.round keeps the finished one.
  if (m.round_wins[t] >= kPointsToWin) {
    events.emplace_back(ev::MatchWon{t});
    m.status = MatchStatus::Complete;
    m.winner = t;
    result.ok = true;
    result.value = MatchWithEvents{std::move(m), std::move(events)};
    return result;
  }

  const uint8_t dealer = match.dealer_seat;
  const uint8_t hakem = r.hakem_seat;
  uint8_t next_dealer;
  // With dealer 0 and hakem 3, a kot by either team moves the deal to seat 2, making seat 1 hakem.
  // Otherwise a win by team 1 (seats 1 and 3) keeps both seats, and a win by team 0 moves the deal
  // to seat 3, making seat 2 hakem.
  if (kot) {
    next_dealer = static_cast<uint8_t>((hakem + 3) & 3);
  } else if (t == (hakem & 1)) {
    next_dealer = dealer;
  } else {
    next_dealer = static_cast<uint8_t>((dealer + 3) & 3);
  }

  std::vector<Card> deck = collect_cards_for_next_deck(r);
  if (kot || g_kot) deck = deck::shuffled(deck);
  const uint32_t number = match.round_number + 1;
  m.round = open_round(next_dealer, number, std::move(deck));
  m.dealer_seat = next_dealer;
  m.round_number = number;
  events.emplace_back(ev::RoundStarted{number, next_dealer, m.round.hakem_seat});
  result.ok = true;
  result.value = MatchWithEvents{std::move(m), std::move(events)};
  return result;
}

// Takes the tricks in history order, then the leftover hands, ending with the dealer's: for dealer
// 1, seats 0, 3, 2, 1. This order matters because the next round uses it unshuffled unless there
// was a kot or g_kot.
std::vector<Card> collect_cards_for_next_deck(const RoundState& round) {
  std::vector<Card> cards;
  cards.reserve(52);
  for (const auto& trick : round.trick_history) {
    for (const auto& play : trick.plays) cards.push_back(play.card);
  }
  const uint8_t d = round.dealer_seat;
  for (int k = 3; k >= 0; --k) {
    const auto& hand = round.hands[(d + k) & 3];
    cards.insert(cards.end(), hand.begin(), hand.end());
  }
  return cards;
}

}  // namespace zepo::match_engine
