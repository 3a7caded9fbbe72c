/*
 * Runs one hand as a chain of steps: cut and first packet, up to three rounds of bidding with the
 * second packet after the first, then the tricks. Each player action takes the state by const
 * reference, answers a broken rule with a refusal, and otherwise changes a copy that it returns
 * with the events in the order they happened. Quelt is not named before play: it is asked for when
 * a player first cannot follow suit, and play waits until the bidder declares it. The hand ends
 * with an outcome in the state, which the match engine scores.
 */
#include "engine/boli/round.hpp"

#include <algorithm>
#include <string>

#include "engine/stop.hpp"
#include "engine/boli/seats.hpp"

namespace boli::round {

using types::Bid;
using types::CompletedTrick;
using types::HandOutcome;
using types::RoundPhase;
using namespace types;  // event records

namespace {

// The two packets give each seat 5 + 3 = 8 cards, so a hand has eight tricks and a bid of 8 claims
// them all.
constexpr uint32_t kMaxBid = 8;
constexpr std::size_t kFirstPacket = 5;
constexpr std::size_t kSecondPacket = 3;
constexpr std::size_t kTrickSize = 6;

// dealer+1, dealer+2, ..., dealer+5: the speakers of bidding rounds 1 and 2.
std::vector<uint8_t> seats_after_dealer(uint8_t dealer) {
  std::vector<uint8_t> order;
  order.reserve(5);
  for (unsigned k = 1; k <= 5; ++k) order.push_back(seats::seat_after(dealer, k));
  return order;
}

// Seat order of a deal: dealer+1 round to the dealer.
template <class Fn>
void for_each_deal_seat(uint8_t dealer, Fn&& fn) {
  // Six steps, so the dealer is served last; the speaking order above stops at five and leaves the
  // dealer out.
  for (unsigned k = 1; k <= 6; ++k) fn(seats::seat_after(dealer, k));
}

bool holds_suit(const std::vector<Card>& hand, Suit suit) {
  return std::any_of(hand.begin(), hand.end(), [&](const Card& c) { return c.suit == suit; });
}

// After every closed trick: has the bidder's team made its bid, or has the
// other team taken enough tricks that the bid can no longer be made?
void run_end_test(RoundState& state) {
  // Both values are needed below, and start_play sets the phase only after a bidder is known.
  if (!state.bidder_seat.has_value() || !state.highest_bid.has_value()) {
    zepo::stop("bidding always resolves before play");
  }
  const uint8_t bidder_team = seats::team_of(*state.bidder_seat);
  const uint8_t other_team = bidder_team ^ 1u;
  const uint32_t bid = state.highest_bid->amount;
  // At most one of the two tests can hold, since together they would need bid + (9 - bid) = 9
  // tricks out of eight. After the eighth trick one of them must hold, so a hand cannot run out of
  // cards undecided.
  if (state.tricks_won[bidder_team] >= bid) {
    state.phase = RoundPhase::Complete;
    state.outcome = HandOutcome{bidder_team, bid, true};
  } else if (state.tricks_won[other_team] >= static_cast<uint32_t>(9u - bid)) {
    // With a bid of 6 the other team needs 9 - 6 = 3 tricks, which leaves the bidder at most 5. It
    // then scores double the bid, 12. The subtraction cannot wrap, because place_bid caps bids at
    // 8.
    state.phase = RoundPhase::Complete;
    state.outcome = HandOutcome{other_team, static_cast<uint32_t>(bid * 2u), false};
  }
}

}  // namespace

ActionResult cut_deck(const RoundState& state, uint8_t seat, uint32_t cut_index) {
  if (state.phase != RoundPhase::AwaitingCut) return ActionResult::refused("The deck cannot be cut right now.");
  if (state.bid_order.empty() || state.bid_order.front() != seat) {
    return ActionResult::refused("Only the player to the dealer's right may cut the deck.");
  }
  // An index equal to the deck size is allowed and, like 0, leaves the order as it was.
  if (cut_index > state.remaining_deck.size()) return ActionResult::refused("Invalid cut point.");

  RoundState next = state;
  const auto& deck = state.remaining_deck;
  std::vector<Card> cut;
  cut.reserve(deck.size());
  // Cutting 48 cards at 20 puts cards 20 to 47 first and 0 to 19 behind them.
  cut.insert(cut.end(), deck.begin() + cut_index, deck.end());
  cut.insert(cut.end(), deck.begin(), deck.begin() + cut_index);

  std::size_t pos = 0;
  for_each_deal_seat(state.dealer_seat, [&](uint8_t s) {
    // The minimum keeps a short deck from being read past its end; later seats then get fewer
    // cards or none.
    const std::size_t take = std::min(kFirstPacket, cut.size() - pos);
    next.hands[s].assign(cut.begin() + pos, cut.begin() + pos + take);
    pos += take;
  });
  // From 48 cards, 30 are dealt and 18 stay for deal_remaining.
  next.remaining_deck.assign(cut.begin() + pos, cut.end());
  next.phase = RoundPhase::Bidding;

  std::vector<GameEvent> events;
  events.emplace_back(DeckCut{seat, cut_index});
  // Copies the hands, so it has to come before next is moved into the result.
  events.emplace_back(HandsDealt{next.hands});
  return ActionResult::success(std::move(next), std::move(events));
}

// Adds the second packet behind the cards already held. It runs once a hand: either when bidding
// round 1 closes or when a bid of 8 in that round ends the bidding early.
void deal_remaining(RoundState& state) {
  std::size_t pos = 0;
  auto& deck = state.remaining_deck;
  for_each_deal_seat(state.dealer_seat, [&](uint8_t s) {
    const std::size_t take = std::min(kSecondPacket, deck.size() - pos);
    state.hands[s].insert(state.hands[s].end(), deck.begin() + pos, deck.begin() + pos + take);
    pos += take;
  });
  deck.erase(deck.begin(), deck.begin() + pos);
}

// Opens play with the bidder leading the first trick and no quelt set. Needs bidder_seat filled in
// by the caller beforehand.
void start_play(RoundState& state) {
  if (!state.bidder_seat.has_value()) zepo::stop("start_play only called once a bidder is set");
  state.phase = RoundPhase::Playing;
  state.quelt_suit.reset();
  state.pending_quelt_seat.reset();
  state.turn_seat = *state.bidder_seat;
  state.current_trick.lead_seat = *state.bidder_seat;
  state.current_trick.plays.clear();
}

namespace {

// An empty result means the seat may speak; otherwise it holds the refusal for the caller to
// return.
std::optional<ActionResult> check_bid_turn(const RoundState& state, uint8_t seat) {
  if (state.phase != RoundPhase::Bidding) return ActionResult::refused("Bidding is not open right now.");
  if (seat != state.bid_turn_seat) return ActionResult::refused("It is not your turn to bid.");
  return std::nullopt;
}

}  // namespace

ActionResult place_bid(const RoundState& state, uint8_t seat, uint32_t amount) {
  if (auto refusal = check_bid_turn(state, seat)) return std::move(*refusal);
  // The round's own minimum counts only while nobody has bid. A 6 from round 1 stands through the
  // later rounds, so the dealer in round 3 then needs 7, not 5.
  const uint32_t minimum =
      state.highest_bid.has_value() ? static_cast<uint32_t>(state.highest_bid->amount + 1u) : state.bid_minimum;
  if (amount < minimum) return ActionResult::refused("Bid must be at least " + std::to_string(minimum) + ".");
  if (amount > kMaxBid) return ActionResult::refused("A bid cannot exceed 8 tricks.");

  RoundState next = state;
  next.highest_bid = Bid{seat, amount};
  std::vector<GameEvent> events;
  events.emplace_back(BidMade{seat, amount, state.bidding_round});
  // Nothing can beat an 8, so the bidding stops here and the remaining speakers are skipped.
  if (amount == kMaxBid) {
    // In round 1 the seats still hold five cards, and the second packet must go out before play
    // starts. From round 2 on it has already been dealt.
    if (next.bidding_round == 1) {
      deal_remaining(next);
      events.emplace_back(HandsDealt{next.hands});
    }
    next.bidder_seat = seat;
    events.emplace_back(BiddingWon{seat, amount});
    start_play(next);
    return ActionResult::success(std::move(next), std::move(events));
  }
  return advance_bidding(std::move(next), std::move(events));
}

ActionResult pass_bid(const RoundState& state, uint8_t seat) {
  if (auto refusal = check_bid_turn(state, seat)) return std::move(*refusal);
  RoundState next = state;
  std::vector<GameEvent> events;
  events.emplace_back(BidPassed{seat, state.bidding_round});
  return advance_bidding(std::move(next), std::move(events));
}

// Moves on to the next speaker or, after the last one, to the next round or the end of the
// bidding. highest_bid is kept from round to round.
ActionResult advance_bidding(RoundState state, std::vector<GameEvent> events) {
  // Widened to 64 bits so that adding 1 cannot wrap.
  if (static_cast<uint64_t>(state.bid_step) + 1 < state.bid_order.size()) {
    state.bid_step += 1;
    state.bid_turn_seat = state.bid_order[state.bid_step];
    return ActionResult::success(std::move(state), std::move(events));
  }
  const uint8_t dealer = state.dealer_seat;
  if (state.bidding_round == 1) {
    deal_remaining(state);
    events.emplace_back(HandsDealt{state.hands});
    state.bidding_round = 2;
    state.bid_minimum = 7;
    // All five speak again in round 2, including those who passed in round 1.
    state.bid_order = seats_after_dealer(dealer);
    state.bid_step = 0;
    state.bid_turn_seat = state.bid_order.front();
  } else if (state.bidding_round == 2) {
    state.bidding_round = 3;
    state.bid_minimum = 5;
    // Round 3 belongs to the dealer alone, who has not spoken until now.
    state.bid_order = {dealer};
    state.bid_step = 0;
    state.bid_turn_seat = dealer;
  } else if (state.highest_bid.has_value()) {
    const Bid bid = *state.highest_bid;
    state.bidder_seat = bid.seat;
    events.emplace_back(BiddingWon{bid.seat, bid.amount});
    start_play(state);
  } else {
    // No bid in three rounds: the dealer's team gets 1 point. The empty third value marks that
    // there was no bidder to succeed or fail, and setting an outcome lets the match engine score
    // the hand.
    state.phase = RoundPhase::NoBid;
    state.outcome = HandOutcome{seats::team_of(dealer), 1, std::nullopt};
    events.emplace_back(NoBid{dealer});
  }
  return ActionResult::success(std::move(state), std::move(events));
}

std::vector<Card> legal_moves(const std::vector<Card>& hand, std::optional<Suit> lead_suit) {
  // The leader of a trick, or a player without the led suit, may play anything. Whether quelt has
  // to be asked for first is not judged here but in play_card.
  if (!lead_suit.has_value() || !holds_suit(hand, *lead_suit)) return hand;
  std::vector<Card> out;
  for (const Card& c : hand) {
    if (c.suit == *lead_suit) out.push_back(c);
  }
  return out;
}

std::optional<TrickPlay> current_trick_leader(const std::vector<TrickPlay>& plays,
                                              std::optional<Suit> quelt_suit) {
  if (plays.empty()) return std::nullopt;
  const bool quelt_played =
      quelt_suit.has_value() &&
      std::any_of(plays.begin(), plays.end(), [&](const TrickPlay& p) { return p.card.suit == *quelt_suit; });
  // One quelt card in the trick is enough to make quelt the suit that decides; otherwise it is the
  // led suit. Cards played before the declaration count too, as the suit is checked over the whole
  // trick.
  const Suit judged = quelt_played ? *quelt_suit : plays.front().card.suit;
  const TrickPlay* best = nullptr;
  for (const TrickPlay& p : plays) {
    if (p.card.suit != judged) continue;
    // Strictly greater, so of two equal cards the one played first keeps the trick.
    if (best == nullptr || p.card.rank > best->card.rank) best = &p;
  }
  // Never null here: the judged suit is that of the first card or of a quelt card found among the
  // plays.
  return *best;
}

ActionResult play_card(const RoundState& state, uint8_t seat, const Card& card) {
  if (state.phase != RoundPhase::Playing) return ActionResult::refused("No card can be played right now.");
  if (state.pending_quelt_seat.has_value()) return ActionResult::refused("Waiting for quelt to be declared.");
  if (seat != state.turn_seat) return ActionResult::refused("It is not your turn.");
  // The turn check has passed, so this stops only when the state's own turn_seat is out of range,
  // before it is used as an index.
  if (seat >= seats::kSeats) zepo::stop(zepo::stop_text::kBadShape, "seat out of range");
  const auto& hand = state.hands[seat];
  const auto held = std::find(hand.begin(), hand.end(), card);
  if (held == hand.end()) return ActionResult::refused("That card is not in your hand.");
  const auto& plays = state.current_trick.plays;
  const std::optional<Suit> lead = plays.empty() ? std::nullopt : std::optional<Suit>(plays.front().card.suit);
  const bool void_play = lead.has_value() && !holds_suit(hand, *lead);
  if (lead.has_value() && !void_play && card.suit != *lead) {
    return ActionResult::refused(std::string("You must follow suit (") + suit_letter(*lead) + ").");
  }
  // Normally the card before has already set pending_quelt_seat for such a player; this covers a
  // state that arrives without it.
  if (void_play && !state.quelt_suit.has_value()) {
    return ActionResult::refused("You must ask for quelt before playing.");
  }

  RoundState next = state;
  // Only the copy found leaves the hand; the others keep their order. (The
  // four-seat game takes out every card equal to the one played.)
  auto& own = next.hands[seat];
  // held points into the old state's hand, so its offset is applied to the copy.
  own.erase(own.begin() + (held - hand.begin()));
  if (void_play) next.void_suits[seat].insert(*lead);
  next.current_trick.plays.push_back(TrickPlay{seat, card});
  std::vector<GameEvent> events;
  events.emplace_back(CardPlayed{seat, card});

  if (next.current_trick.plays.size() == kTrickSize) {
    const auto winner = current_trick_leader(next.current_trick.plays, next.quelt_suit);
    if (!winner.has_value()) zepo::stop("a 6-play trick always has a leader");
    const uint8_t lead_seat = next.current_trick.lead_seat;
    // winner holds a copy of the play, so moving the plays into the history leaves it intact.
    next.trick_history.push_back(CompletedTrick{lead_seat, winner->seat, std::move(next.current_trick.plays)});
    next.tricks_won[seats::team_of(winner->seat)] += 1;
    events.emplace_back(TrickWon{winner->seat, lead_seat});
    next.current_trick.lead_seat = winner->seat;
    next.current_trick.plays.clear();
    next.turn_seat = winner->seat;
    // Comes last because it reads the trick count just raised. It may set the phase to Complete
    // without adding an event; the match engine reports the hand as won.
    run_end_test(next);
    return ActionResult::success(std::move(next), std::move(events));
  }

  const uint8_t to_play = seats::next_seat(seat);
  next.turn_seat = to_play;
  const Suit led = next.current_trick.plays.front().card.suit;
  // Looks ahead for the next player: if they cannot follow and no quelt is set, play pauses.
  // turn_seat stays with them while the bidder, who may be the same player, has to declare.
  if (!next.quelt_suit.has_value() && !holds_suit(next.hands[to_play], led)) {
    next.pending_quelt_seat = to_play;
    events.emplace_back(QueltAsked{to_play});
  }
  return ActionResult::success(std::move(next), std::move(events));
}

ActionResult declare_quelt(const RoundState& state, uint8_t seat, Suit suit) {
  if (state.phase != RoundPhase::Playing) return ActionResult::refused("Quelt cannot be declared right now.");
  if (!state.pending_quelt_seat.has_value()) return ActionResult::refused("Nobody has asked for quelt yet.");
  if (!state.bidder_seat.has_value() || *state.bidder_seat != seat) {
    return ActionResult::refused("Only the bidder may declare quelt.");
  }
  RoundState next = state;
  next.quelt_suit = suit;
  // Lets the waiting player go on in the same trick with any card, quelt or not. Since play_card
  // asks only while quelt is unset, it is declared at most once a hand.
  next.pending_quelt_seat.reset();
  std::vector<GameEvent> events;
  events.emplace_back(QueltDeclared{seat, suit});
  return ActionResult::success(std::move(next), std::move(events));
}

}  // namespace boli::round
