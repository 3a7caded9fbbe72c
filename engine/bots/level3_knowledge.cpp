// The level-3 player's card knowledge of its own: the seats around the table,
// risky suits, the partner's strong suits and discard_from. What it shares with
// the six-seat game is in engine/bots/detail/level3_cards.hpp.
#include "engine/bots/card_utils.hpp"
#include "engine/bots/level3.hpp"

namespace zepo::bots::level3 {

using card_utils::filter;
using card_utils::group_by_suit;
using card_utils::lowest;

namespace {
// Masking with 3 keeps the shift within 0 to 3, so the suit of order 2 gives 4.
uint8_t bit(Suit s) { return static_cast<uint8_t>(1u << (static_cast<unsigned>(s) & 3u)); }
}  // namespace

Knowledge::Knowledge(const View& view) : CardKnowledge(view), opponents_(opponents_of(view)) {}

std::array<uint8_t, 2> opponents_of(const View& v) {
  std::array<uint8_t, 2> out{};
  std::size_t n = 0;
  for (uint8_t seat = 0; seat < QueltGame::kSeats && n < out.size(); ++seat) {
    // Partners sit on seats of equal parity, so a differing lowest bit marks an opponent: seat 1
    // gets 0 and 2, in ascending order.
    if (((seat ^ v.seat) & 1u) == 1u) out[n++] = seat;
  }
  return out;
}

std::vector<Card> all_plays_so_far(const View& v) {
  std::vector<Card> out;
  for (const auto& trick : v.trick_history) {
    for (const auto& p : trick.plays) out.push_back(p.card);
  }
  // The unfinished trick goes last, which keeps the list in the order of the history.
  for (const auto& p : v.current_trick.plays) out.push_back(p.card);
  return out;
}

bool is_risky_suit(const Knowledge& k, Suit s) {
  const auto trump = k.trump();
  for (uint8_t opp : k.opponents()) {
    // A void opponent is a danger unless it is also known to be out of trumps. Without a trump
    // suit the void alone is enough, and the trump suit itself never counts as risky, since both
    // tests then ask about the same void.
    if (k.known_void(opp, s) && (!trump.has_value() || !k.known_void(opp, *trump))) return true;
  }
  return false;
}

uint8_t risky_suits(const Knowledge& k, const std::vector<Suit>& suits) {
  uint8_t mask = 0;
  for (Suit s : suits) {
    if (is_risky_suit(k, s)) mask |= bit(s);
  }
  return mask;
}

uint8_t partner_strength_suits(const Knowledge& k) {
  uint8_t mask = 0;
  const uint8_t partner = k.partner();
  for (const auto& trick : k.view().trick_history) {
    if (trick.winner_seat != partner || trick.plays.empty()) continue;
    const Suit led = trick.plays.front().card.suit;
    for (const auto& p : trick.plays) {
      if (p.seat == partner) {
        // A trick the partner won with a card of another suit, such as a ruff, shows no strength
        // in the led suit.
        if (p.card.suit == led) mask |= bit(led);
        break;
      }
    }
  }
  return mask;
}

Card discard_from(const Knowledge& k, const std::vector<Card>& cards) {
  std::vector<Card> singles;
  for (const auto& g : group_by_suit(cards)) {
    // A lone card that is not a sure winner goes first, because playing it empties the suit.
    if (g.cards.size() == 1 && !card_is_sure_winner(k, g.cards.front())) singles.push_back(g.cards.front());
  }
  if (!singles.empty()) return lowest(singles);
  const auto losers = filter(cards, [&](const Card& c) { return !card_is_sure_winner(k, c); });
  if (!losers.empty()) return lowest(losers);
  // Reached when every card is a sure winner, so one must be given up; the list must not be empty.
  return lowest(cards);
}

Card lose_cheap(const Knowledge& k, const std::vector<Card>& cards) {
  // Passes this game's discard_from into the shared rule as its way of choosing a discard.
  return detail::level3::lose_cheap(k, cards, discard_from);
}

}  // namespace zepo::bots::level3
