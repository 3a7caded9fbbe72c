/*
 * Converts round phases to and from their JSON texts through one table, used in both directions.
 */
#include "app/game/quelt_model.hpp"

namespace zepo::game::quelt {

namespace {

// Indexed by the enumerator's value, so the order must match RoundPhase: "playing" is entry 3,
// RoundPhase::playing.
constexpr const char* kPhaseTexts[] = {"awaiting_cut", "awaiting_trump",
                                       "awaiting_deferred_reveal", "playing", "complete"};

}  // namespace

RoundPhase roundPhaseFromJson(const std::string& text) {
  for (int i = 0; i < 5; ++i) {
    if (text == kPhaseTexts[i]) return static_cast<RoundPhase>(i);
  }
  throw ArgumentError("unknown RoundPhase: " + text);
}

std::string roundPhaseToJson(RoundPhase phase) { return kPhaseTexts[static_cast<int>(phase)]; }

}  // namespace zepo::game::quelt
