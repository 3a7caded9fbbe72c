// JSON forms of the six-seat game's records, for the shared strict reader and
// the two writers (engine/json.hpp). Differences from the four-seat game's
// forms are deliberate: the hand writes highest_bid, bidder_seat, quelt_suit and
// pending_quelt_seat as null when empty (only outcome is left out), tricks_won
// counts are 32-bit, and a match leaves winner out while there is none.
#pragma once

#include "engine/boli/types.hpp"
#include "engine/boli/view.hpp"
#include "engine/json.hpp"

namespace boli::types {

using zepo::json::Reader;
using zepo::json::Writer;

void decode(Reader& r, RoundPhase& v);
void encode(Writer& w, RoundPhase v);
void decode(Reader& r, MatchStatus& v);
void encode(Writer& w, MatchStatus v);
void decode(Reader& r, Bid& v);
void encode(Writer& w, const Bid& v);
void decode(Reader& r, HandOutcome& v);
void encode(Writer& w, const HandOutcome& v);
void decode(Reader& r, RoundState& v);
void encode(Writer& w, const RoundState& v);
void decode(Reader& r, MatchState& v);
void encode(Writer& w, const MatchState& v);
void encode(Writer& w, const GameEvent& v);

}  // namespace boli::types

namespace boli::view {

using zepo::json::Reader;
using zepo::json::Writer;

// A bot's view arrives as JSON at every bot export.
void decode(Reader& r, MatchView& v);
void encode(Writer& w, const MatchView& v);
void encode(Writer& w, const PlayerView& v);

}  // namespace boli::view
