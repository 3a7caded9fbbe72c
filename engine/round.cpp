/*
 * Carries a round from cut to finish through its phases: the cut deals a first packet, declaring
 * trump deals the second and starts play, while deferring deals it and waits for the reveal to
 * take trump from the hakem's own hand. Each action checks the given state first, then edits a
 * copy and returns it with events built from that copy. A request out of turn or against the rules
 * is refused with a message, but a state that breaks its own guarantees ends the process through
 * stop.
 */
#include "engine/round.hpp"

#include <algorithm>
#include <string>

#include "engine/stop.hpp"

namespace zepo::round {

using types::CompletedTrick;
using types::CurrentTrick;
using types::GameEvent;
using types::RoundPhase;
namespace ev = types::events;

namespace {

// Five cards and then eight give 13 a seat: with 52 cards the first packet takes 20 and leaves 32,
// which the second uses up.
constexpr size_t kFirstPacket = 5;
constexpr size_t kSecondPacket = 8;
constexpr uint8_t kTricksToWin = 7;

// The four seats in deal order: from the seat after the dealer in play order,
// ending with the dealer.
std::array<uint8_t, 4> deal_order(uint8_t dealer) {
  // Adding 3 modulo 4 steps one seat back, so dealer 0 gives 3, 2, 1, 0. The mask also keeps each
  // result a valid index into the hands.
  return {static_cast<uint8_t>((dealer + 3) & 3), static_cast<uint8_t>((dealer + 2) & 3),
          static_cast<uint8_t>((dealer + 1) & 3), static_cast<uint8_t>(dealer & 3)};
}

// Deals one packet of up to `packet` cards to each seat from the front of the
// deck; `replace` gives the seats these cards as their whole hand.
void deal_packets(RoundState& s, size_t packet, bool replace) {
  size_t next = 0;
  auto& deck = s.remaining_deck;
  for (uint8_t seat : deal_order(s.dealer_seat)) {
    // Caps the packet at what is left, so a short deck gives later seats fewer cards or none
    // instead of reading past its end: 12 cards in packets of five go out as 5, 5, 2, 0.
    const size_t take = std::min(packet, deck.size() - next);
    auto& hand = s.hands[seat];
    if (replace) hand.clear();
    hand.insert(hand.end(), deck.begin() + static_cast<std::ptrdiff_t>(next),
                deck.begin() + static_cast<std::ptrdiff_t>(next + take));
    next += take;
  }
  deck.erase(deck.begin(), deck.begin() + static_cast<std::ptrdiff_t>(next));
}

void check_seat(uint8_t seat, const char* what) {
  if (seat > 3) stop(stop_text::kBadShape, what);
}

}  // namespace

ActionResult cut_deck(const RoundState& round, uint8_t seat, uint32_t cut_index) {
  if (round.phase != RoundPhase::AwaitingCut) return ActionResult::refused("The deck cannot be cut right now.");
  if (seat != round.hakem_seat) return ActionResult::refused("Only the hakem may cut the deck.");
  // A cut at 0 or at the deck's size is accepted and leaves the order as it was; a greater one
  // would put the rotation point past the end.
  if (cut_index > round.remaining_deck.size()) return ActionResult::refused("Invalid cut point.");

  RoundState s = round;
  std::rotate(s.remaining_deck.begin(), s.remaining_deck.begin() + cut_index, s.remaining_deck.end());
  deal_packets(s, kFirstPacket, /*replace=*/true);
  s.phase = RoundPhase::AwaitingTrump;

  std::vector<GameEvent> events;
  events.reserve(2);
  events.emplace_back(ev::DeckCut{seat, cut_index});
  // Copies the hands, so it must come before s is moved into the result.
  events.emplace_back(ev::HandsDealt{s.hands});
  return ActionResult::success(std::move(s), std::move(events));
}

ActionResult declare_trump(const RoundState& round, uint8_t seat, Suit suit) {
  if (round.phase != RoundPhase::AwaitingTrump) return ActionResult::refused("Trump cannot be declared right now.");
  if (seat != round.hakem_seat) return ActionResult::refused("Only the hakem may declare trump.");

  RoundState s = round;
  s.trump_suit = suit;
  deal_packets(s, kSecondPacket, /*replace=*/false);
  s.remaining_deck.clear();
  s.phase = RoundPhase::Playing;
  s.turn_seat = s.hakem_seat;
  s.current_trick = CurrentTrick{s.hakem_seat, {}};

  std::vector<GameEvent> events;
  events.reserve(2);
  events.emplace_back(ev::TrumpDeclared{s.hakem_seat, suit});
  events.emplace_back(ev::HandsDealt{s.hands});
  return ActionResult::success(std::move(s), std::move(events));
}

ActionResult defer_trump(const RoundState& round, uint8_t seat, uint8_t position) {
  if (round.phase != RoundPhase::AwaitingTrump) return ActionResult::refused("Trump cannot be declared right now.");
  if (seat != round.hakem_seat) return ActionResult::refused("Only the hakem may declare trump.");
  // Both positions fall in the second packet: a full first packet fills positions 1 to 5 and this
  // call adds 6 to 13, so the chosen card is not yet in the hand when the hakem defers.
  if (position != 11 && position != 13)
    return ActionResult::refused("Deferred trump position must be the 11th or 13th card.");

  RoundState s = round;
  deal_packets(s, kSecondPacket, /*replace=*/false);
  s.remaining_deck.clear();
  s.deferred_trump_position = position;
  s.phase = RoundPhase::AwaitingDeferredReveal;

  std::vector<GameEvent> events;
  events.reserve(2);
  events.emplace_back(ev::TrumpDeferred{s.hakem_seat, position});
  events.emplace_back(ev::HandsDealt{s.hands});
  return ActionResult::success(std::move(s), std::move(events));
}

ActionResult reveal_deferred_trump(const RoundState& round) {
  if (round.phase != RoundPhase::AwaitingDeferredReveal)
    return ActionResult::refused("There is no deferred trump to reveal right now.");
  if (!round.deferred_trump_position) stop("AwaitingDeferredReveal always carries a position");
  const uint8_t position = *round.deferred_trump_position;
  check_seat(round.hakem_seat, "hakem seat out of range");
  const auto& hakem_hand = round.hands[round.hakem_seat];
  // Positions count from 1, so 11 reads index 10 and 0 would wrap the index below. The hand must
  // still be in the order it was dealt.
  if (position == 0 || position > hakem_hand.size())
    stop(stop_text::kBadShape, "deferred trump position beyond the hakem's hand");

  RoundState s = round;
  const Card revealed = hakem_hand[position - 1];
  s.trump_suit = revealed.suit;
  s.deferred_trump_position.reset();
  s.phase = RoundPhase::Playing;
  s.turn_seat = s.hakem_seat;
  s.current_trick = CurrentTrick{s.hakem_seat, {}};

  std::vector<GameEvent> events;
  events.emplace_back(ev::TrumpRevealed{s.hakem_seat, revealed.suit, revealed, position});
  return ActionResult::success(std::move(s), std::move(events));
}

// A seat void in the led suit gets its whole hand back. play_card tests the same rule by itself
// instead of calling this, so a change to one needs the other.
std::vector<Card> legal_moves(const std::vector<Card>& hand, std::optional<Suit> lead) {
  if (!lead) return hand;
  std::vector<Card> follow;
  for (const Card& c : hand) {
    if (c.suit == *lead) follow.push_back(c);
  }
  if (follow.empty()) return hand;
  return follow;
}

std::optional<TrickPlay> current_trick_leader(const std::vector<TrickPlay>& plays,
                                              std::optional<Suit> trump) {
  if (plays.empty()) return std::nullopt;
  // Only one suit can win: the led suit, or trump once a play holds it. With hearts led and spades
  // trump, H10, H14, S2, H3 goes to S2, as ranks are compared only within the candidate suit.
  Suit candidate_suit = plays.front().card.suit;
  if (trump) {
    for (const TrickPlay& p : plays) {
      if (p.card.suit == *trump) {
        candidate_suit = *trump;
        break;
      }
    }
  }
  const TrickPlay* best = nullptr;
  for (const TrickPlay& p : plays) {
    if (p.card.suit != candidate_suit) continue;
    if (best == nullptr || p.card.rank > best->card.rank) best = &p;  // earlier wins ties
  }
  return *best;
}

ActionResult play_card(const RoundState& round, uint8_t seat, const Card& card) {
  if (round.phase != RoundPhase::Playing) return ActionResult::refused("No card can be played right now.");
  if (seat != round.turn_seat) return ActionResult::refused("It is not your turn.");
  // A caller's wrong seat is refused above, so this stops only on a state whose own turn_seat is
  // over 3, before it indexes the hands.
  check_seat(seat, "turn seat out of range");
  const auto& hand = round.hands[seat];
  if (std::find(hand.begin(), hand.end(), card) == hand.end())
    return ActionResult::refused("That card is not in your hand.");
  std::optional<Suit> lead;
  if (!round.current_trick.plays.empty()) lead = round.current_trick.plays.front().card.suit;
  if (lead && card.suit != *lead) {
    // Only a seat holding no card of the led suit may play another suit.
    const bool holds_lead = std::any_of(hand.begin(), hand.end(),
                                        [&](const Card& c) { return c.suit == *lead; });
    if (holds_lead) {
      std::string message = "You must follow suit (";
      message.push_back(types::suit_letter(*lead));
      message += ").";
      return ActionResult::refused(std::move(message));
    }
  }

  RoundState s = round;
  auto& own = s.hands[seat];
  own.erase(std::remove(own.begin(), own.end(), card), own.end());
  // Playing off suit shows that the seat is void in the led suit, since holding one would have
  // been refused above.
  if (lead && card.suit != *lead) s.void_suits[seat].insert(*lead);
  s.current_trick.plays.push_back(TrickPlay{seat, card});

  std::vector<GameEvent> events;
  events.reserve(2);
  events.emplace_back(ev::CardPlayed{seat, card});

  // Counts the card just added, so the fourth goes on to scoring. Otherwise the turn steps down a
  // seat, from 0 round to 3.
  if (s.current_trick.plays.size() < 4) {
    s.turn_seat = static_cast<uint8_t>((seat + 3) & 3);
    return ActionResult::success(std::move(s), std::move(events));
  }

  const auto winner = current_trick_leader(s.current_trick.plays, s.trump_suit);
  if (!winner) stop("a 4-play trick always has a leader");
  const uint8_t winner_seat = winner->seat;
  // Winner and lead are copied out first, because the plays are moved into the history and
  // current_trick is then replaced.
  const uint8_t lead_seat = s.current_trick.lead_seat;
  s.trick_history.push_back(
      CompletedTrick{lead_seat, winner_seat, std::move(s.current_trick.plays)});
  const uint8_t team = winner_seat & 1;
  s.tricks_won[team] = static_cast<uint8_t>(s.tricks_won[team] + 1);
  events.emplace_back(ev::TrickWon{winner_seat, lead_seat});
  s.current_trick = CurrentTrick{winner_seat, {}};
  s.turn_seat = winner_seat;

  // The finish shows in the state alone, as no RoundWon is added here. turn_seat and the empty
  // trick still name the last winner, but the Complete phase refuses further cards.
  if (s.tricks_won[team] >= kTricksToWin) {
    s.phase = RoundPhase::Complete;
    s.winning_team = team;
    // A 7-0 finish sets kot for the hakem's team and g_kot for the other: with hakem seat 2, team
    // 0 gets kot and team 1 g_kot. Otherwise both stay as they were.
    if (s.tricks_won[team ^ 1] == 0) {
      if (team == (s.hakem_seat & 1))
        s.kot = true;
      else
        s.g_kot = true;
    }
  }
  return ActionResult::success(std::move(s), std::move(events));
}

}  // namespace zepo::round
