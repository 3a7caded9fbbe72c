// The rules of one hand: the cut, the deal in two stages, up to three bidding
// rounds, trick play and the quelt call. Every action reads the state it is
// given and answers with the next state and its events, or a refusal.
#pragma once

#include <optional>
#include <vector>

#include "engine/boli/types.hpp"

namespace boli::round {

using types::ActionResult;
using types::Card;
using types::GameEvent;
using types::RoundState;
using types::Suit;
using types::TrickPlay;

ActionResult cut_deck(const RoundState& state, uint8_t seat, uint32_t cut_index);
ActionResult place_bid(const RoundState& state, uint8_t seat, uint32_t amount);
ActionResult pass_bid(const RoundState& state, uint8_t seat);

// Internal steps of the bidding, exposed for the handle family and the bots.
ActionResult advance_bidding(RoundState state, std::vector<GameEvent> events);
void deal_remaining(RoundState& state);
void start_play(RoundState& state);

std::vector<Card> legal_moves(const std::vector<Card>& hand, std::optional<Suit> lead_suit);
std::optional<TrickPlay> current_trick_leader(const std::vector<TrickPlay>& plays,
                                              std::optional<Suit> quelt_suit);

ActionResult play_card(const RoundState& state, uint8_t seat, const Card& card);
ActionResult declare_quelt(const RoundState& state, uint8_t seat, Suit suit);

}  // namespace boli::round
