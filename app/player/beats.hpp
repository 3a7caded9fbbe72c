// Beat lengths of the game events, one table per game. An event is "own" when
// its seat field names the user's seat, and "own and manual" when, in
// addition, the user made the move by hand (not autoPlayed).
#pragma once

#include <string_view>

#include "app/game/json_io.hpp"

namespace zepo::player {

struct QueltPresentationBeats {
  // round_won is not in the table (0 here): its play carries its own length.
  static int durationMsFor(bool autoPlayed, const game::Json& event, int mySeat,
                           std::string_view type);
};

struct BoliPresentationBeats {
  // hand_won gives the table's 3900; the play decides its real length.
  static int durationMsFor(bool autoPlayed, const game::Json& event, int mySeat,
                           std::string_view type);
};

// The replay of a cut on the cut-deck overlay: a 400 ms wait and a 480 ms
// slide, the 700 ms settle hold and the 450 ms hand-off, plus the 250 ms bump
// of a skipped cut or the 340 ms swap of a real one.
inline constexpr int kCutReplayUncutMs = 880 + 700 + 450 + 250;
inline constexpr int kCutReplayCutMs = 880 + 700 + 450 + 340;

}  // namespace zepo::player
