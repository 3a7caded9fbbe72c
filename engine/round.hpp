// Quelt's round rules: the cut and first deal, trump declared or deferred, the
// reveal, legal cards, the trick's winning play and card play. Each action is
// a pure function: the state given is never changed; the result holds a new
// state with its events, or the message of the first check that failed.
#pragma once

#include <optional>
#include <vector>

#include "engine/types.hpp"

namespace zepo::round {

using types::ActionResult;
using types::Card;
using types::RoundState;
using types::Suit;
using types::TrickPlay;

ActionResult cut_deck(const RoundState& round, uint8_t seat, uint32_t cut_index);
ActionResult declare_trump(const RoundState& round, uint8_t seat, Suit suit);
ActionResult defer_trump(const RoundState& round, uint8_t seat, uint8_t position);
ActionResult reveal_deferred_trump(const RoundState& round);
ActionResult play_card(const RoundState& round, uint8_t seat, const Card& card);

// The cards of hand that may be played to a trick led in lead (none: any card).
std::vector<Card> legal_moves(const std::vector<Card>& hand, std::optional<Suit> lead);

// The play that wins (or is winning) a trick; none for a trick with no play.
std::optional<TrickPlay> current_trick_leader(const std::vector<TrickPlay>& plays,
                                              std::optional<Suit> trump);

}  // namespace zepo::round
