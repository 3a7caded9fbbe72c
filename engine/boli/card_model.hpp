// The card records of the six-seat game. They are the engine's shared card
// model (engine/types.hpp): same records, same JSON, so a card written by
// either game's exports is read by the other's.
#pragma once

#include "engine/types.hpp"

namespace boli::types {

using zepo::types::Card;
using zepo::types::CompletedTrick;
using zepo::types::CurrentTrick;
using zepo::types::kSuits;
using zepo::types::PlayerInfo;
using zepo::types::Suit;
using zepo::types::suit_letter;
using zepo::types::SuitSet;
using zepo::types::TrickPlay;

}  // namespace boli::types
