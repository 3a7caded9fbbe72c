/*
 * Carries a match from one hand to the next. create_match sets up the first hand, and
 * apply_hand_result scores a finished one, then either closes the match or has begin_hand set up
 * another. The score is one number, the lead, together with the team that holds it. The deck is
 * shuffled in full only for a new match; later hands reuse the gathered cards, and begin_hand
 * leaves them undealt until the cut.
 */
#include "engine/boli/match_engine.hpp"

#include "engine/boli/deck.hpp"
#include "engine/boli/seats.hpp"
#include "engine/rng.hpp"

namespace boli::match_engine {

using namespace types;

MatchWithEvents create_match(const std::array<PlayerInfo, 6>& players) {
  const uint8_t dealer =
      zepo::rng::with_rng([](zepo::rng::Generator& g) { return draw_dealer_with([&] { return g.next_u32(); }); });
  std::vector<Card> deck = deck::shuffled(deck::fresh_deck());

  MatchWithEvents out;
  MatchState& m = out.match;
  m.players = players;
  m.dealer_seat = dealer;
  // The dealer's opponents hold the opening lead of 0, so if the dealer's team scores first, the
  // lead changes sides and the deal moves on.
  m.leading_team = static_cast<uint8_t>(1u - seats::team_of(dealer));
  m.lead = 0;
  m.hand_number = 1;
  m.status = MatchStatus::InProgress;
  m.winner.reset();
  m.round = begin_hand(dealer, 1, std::move(deck));
  out.events.emplace_back(HandStarted{1, dealer});
  return out;
}

RoundState begin_hand(uint8_t dealer, uint32_t hand_number, std::vector<Card> deck) {
  RoundState r;
  const uint8_t first = seats::seat_after(dealer, 1);
  r.hand_number = hand_number;
  r.dealer_seat = dealer;
  r.phase = RoundPhase::AwaitingCut;
  r.bidding_round = 1;
  r.bid_minimum = 6;
  r.highest_bid.reset();
  r.bid_order.clear();
  // The dealer is not among the five: dealer 4 gives 5, 0, 1, 2, 3. The first of them also cuts.
  for (unsigned k = 1; k <= 5; ++k) r.bid_order.push_back(seats::seat_after(dealer, k));
  r.bid_step = 0;
  r.bid_turn_seat = first;
  r.remaining_deck = std::move(deck);
  r.turn_seat = first;
  r.current_trick.lead_seat = first;
  r.current_trick.plays.clear();
  r.tricks_won = {0, 0};
  return r;
}

MatchResult apply_hand_result(const MatchState& match) {
  MatchResult result;
  const RoundState& round = match.round;
  if (!round.outcome.has_value()) {
    result.error = "applyHandResult called before the hand finished.";
    return result;
  }
  const HandOutcome& outcome = *round.outcome;
  const uint8_t t = outcome.awarded_team;
  const uint32_t p = outcome.points;
  const uint32_t a = match.lead;
  uint8_t leader = match.leading_team;
  uint32_t lead = 0;
  bool leader_changed = false;
  // With team 0 ahead by 10, 6 points for team 0 make 16, and 6 for team 1 leave team 0 ahead by
  // 4. 14 for team 1 put it ahead by 4, while exactly 10 leave a lead of 0 with team 0 still the
  // leader.
  if (t == leader) {
    lead = a + p;
  } else if (p <= a) {
    lead = a - p;
  } else {
    lead = p - a;
    leader = t;
    leader_changed = true;
  }

  result.ok = true;
  MatchState& next = result.value.match;
  auto& events = result.value.events;
  events.emplace_back(HandWon{t, p, outcome.bidder_succeeded});

  if (lead >= kWinningLead) {
    // The copy keeps the finished round, the dealer and the hand number, as no new hand begins.
    next = match;
    next.status = MatchStatus::Complete;
    next.winner = leader;
    next.leading_team = leader;
    next.lead = lead;
    events.emplace_back(MatchWon{leader});
    return result;
  }

  const uint8_t dealer = leader_changed ? seats::next_seat(match.dealer_seat) : match.dealer_seat;
  std::vector<Card> deck = collect_cards_for_next_deck(round);
  // Without any tricks, the gathered deck is just the six hands laid end to end.
  if (round.phase == RoundPhase::NoBid) deck = deck::light_shuffle(deck);
  const uint32_t hand_number = match.hand_number + 1;

  next.players = match.players;
  next.dealer_seat = dealer;
  next.leading_team = leader;
  next.lead = lead;
  next.hand_number = hand_number;
  next.status = match.status;
  next.winner = match.winner;
  next.round = begin_hand(dealer, hand_number, std::move(deck));
  events.emplace_back(HandStarted{hand_number, dealer});
  return result;
}

// Expects a hand that is over: remaining_deck and current_trick are not read, being empty once the
// second packet is dealt and the last trick closed. Hands can still hold cards, because a hand may
// end before its eighth trick.
std::vector<Card> collect_cards_for_next_deck(const RoundState& round) {
  std::vector<Card> out;
  out.reserve(48);
  for (const auto& trick : round.trick_history) {
    for (const auto& play : trick.plays) out.push_back(play.card);
  }
  for (unsigned k = 1; k <= 6; ++k) {
    const auto& hand = round.hands[seats::seat_after(round.dealer_seat, k)];
    out.insert(out.end(), hand.begin(), hand.end());
  }
  return out;
}

}  // namespace boli::match_engine
