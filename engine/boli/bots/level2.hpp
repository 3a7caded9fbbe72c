// The level-2 computer player of the six-seat game: the four-seat game's
// level-2 rules with three opponents, two teammates and the quelt.
#pragma once

#include <optional>
#include <vector>

#include "engine/boli/bots/boli_game.hpp"

namespace boli::bots::level2 {

using Card = BoliGame::Card;
using Suit = BoliGame::Suit;
using View = BoliGame::View;

Card choose_card_level2(const View& v);
Card follow_or_ruff_medium(const View& v, const std::vector<Card>& legal, Suit lead);
std::optional<Card> quelt_draw_lead(const View& v);
Card lead_smart(const View& v);
Card discard_from(const std::vector<Card>& cards);
std::vector<Card> sure_quelt_winners(const View& v, const std::vector<Card>& quelt_cards,
                                     const std::vector<Card>& played);
// The card of one suit to lead; the list must not be empty.
Card lead_card_for(const View& v, const std::vector<Card>& cards);
bool is_king_trap(const View& v, const std::vector<Card>& cards);

}  // namespace boli::bots::level2
