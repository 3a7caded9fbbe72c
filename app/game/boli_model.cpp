/*
 * Maps round phases to and from their JSON texts and works out seat order at a six-seat table.
 */
#include "app/game/boli_model.hpp"

namespace zepo::game::boli {

namespace {

// Indexed by RoundPhase's numeric value, so entries must stay in enum order.
constexpr const char* kPhaseTexts[] = {"awaiting_cut", "bidding", "playing", "complete", "no_bid"};

}  // namespace

RoundPhase roundPhaseFromJson(const std::string& text) {
  for (int i = 0; i < 5; ++i) {
    if (text == kPhaseTexts[i]) return static_cast<RoundPhase>(i);
  }
  throw ArgumentError("unknown Boli RoundPhase: " + text);
}

std::string roundPhaseToJson(RoundPhase phase) { return kPhaseTexts[static_cast<int>(phase)]; }

// The second modulo brings negative seats into range: -3 gives -2, then 4.
int rightOf(int seat) { return ((seat + 1) % 6 + 6) % 6; }

std::vector<int> dealOrderFor(int dealer) {
  std::vector<int> order;
  int seat = dealer;
  for (int i = 0; i < 6; ++i) {
    seat = rightOf(seat);
    order.push_back(seat);
  }
  return order;
}

}  // namespace zepo::game::boli
