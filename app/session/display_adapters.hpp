// Rebuild a displayable match state from one seat's payload (offline or
// online alike): the table builds from these at every build.
#pragma once

#include <optional>
#include <vector>

#include "app/game/boli_model.hpp"
#include "app/game/quelt_model.hpp"
#include "app/session/stream.hpp"

namespace zepo::session {

// Reads the payload's view as a Quelt PlayerView (game::TypeError when it
// does not read); only the viewer's hand is known.
game::quelt::MatchState queltToDisplayMatch(const std::vector<game::PlayerInfo>& players,
                                            const MatchViewPayload& payload);
game::boli::MatchState boliToDisplayMatch(const std::vector<game::PlayerInfo>& players,
                                          const MatchViewPayload& payload);
// The hand's outcome as the view shows it: a no-bid hand gives the dealer's
// team 1 point; a completed hand gives the bidder's team the bid, or the
// other team twice the bid when the bidder's team fell short.
std::optional<game::boli::HandOutcome> boliComputeOutcome(const game::boli::PlayerView& view);

}  // namespace zepo::session
