/*
 * Spells ranks for display and sorts a hand by a suit order kept between calls. sort takes the
 * remembered order or the default one, rebuilds it if the colours do not alternate, stores it in
 * order_ and then sorts the cards by it.
 */
#include "app/game/card_labels.hpp"

#include <algorithm>
#include <array>

namespace zepo::game {

std::string rankLabel(int rank) {
  switch (rank) {
    case 11: return "J";
    case 12: return "Q";
    case 13: return "K";
    case 14: return "A";
    default: return std::to_string(rank);
  }
}

namespace {

constexpr std::array<Suit, 4> kDefaultOrder = {Suit::s, Suit::d, Suit::c, Suit::h};

// An order of no suits or one suit counts as alternating.
bool alternates(const std::vector<Suit>& order) {
  for (std::size_t i = 1; i < order.size(); ++i) {
    if (isRedSuit(order[i]) == isRedSuit(order[i - 1])) return false;
  }
  return true;
}

}  // namespace

std::vector<Card> HandSuitOrder::sort(const std::vector<Card>& hand) {
  if (hand.empty()) {
    order_.clear();
    return {};
  }

  std::array<bool, 4> present{};
  for (const Card& card : hand) present[static_cast<int>(card.suit)] = true;
  auto isPresent = [&](Suit suit) { return present[static_cast<int>(suit)]; };

  bool hasNewSuit = false;
  for (Suit suit : kAllSuits) {
    // A suit missing from the remembered order has no place in it, so the default order is used
    // again.
    if (isPresent(suit) && std::find(order_.begin(), order_.end(), suit) == order_.end()) {
      hasNewSuit = true;
    }
  }

  std::vector<Suit> order;
  if (order_.empty() || hasNewSuit) {
    for (Suit suit : kDefaultOrder) {
      if (isPresent(suit)) order.push_back(suit);
    }
  } else {
    for (Suit suit : order_) {
      if (isPresent(suit)) order.push_back(suit);
    }
  }

  std::vector<Suit> blacks;
  std::vector<Suit> reds;
  for (Suit suit : {Suit::s, Suit::c}) {
    if (isPresent(suit)) blacks.push_back(suit);
  }
  for (Suit suit : {Suit::d, Suit::h}) {
    if (isPresent(suit)) reds.push_back(suit);
  }
  if (!alternates(order) && !blacks.empty() && !reds.empty()) {
    // The colour with more suits leads, black on a tie. Holding s, c and h gives s, h, c; starting
    // with h would leave two blacks side by side.
    const auto& first = reds.size() > blacks.size() ? reds : blacks;
    const auto& second = reds.size() > blacks.size() ? blacks : reds;
    order.clear();
    for (std::size_t i = 0; i < 2; ++i) {
      if (i < first.size()) order.push_back(first[i]);
      if (i < second.size()) order.push_back(second[i]);
    }
  }
  order_ = order;

  auto position = [&](Suit suit) {
    return std::find(order_.begin(), order_.end(), suit) - order_.begin();
  };
  std::vector<Card> sorted = hand;
  // order_ now holds each suit in the hand, so position always finds one. Stability keeps
  // identical cards in their incoming order.
  std::stable_sort(sorted.begin(), sorted.end(), [&](const Card& a, const Card& b) {
    auto pa = position(a.suit);
    auto pb = position(b.suit);
    if (pa != pb) return pa < pb;
    return a.rank > b.rank;
  });
  return sorted;
}

}  // namespace zepo::game
