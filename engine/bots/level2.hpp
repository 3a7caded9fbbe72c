// The level-2 computer player of the four-seat game: level 1's rules with card
// memory (played cards, the opponents' known voids, the suits the partner has
// won) and no random play.
#pragma once

#include <optional>
#include <vector>

#include "engine/bots/quelt_game.hpp"

namespace zepo::bots::level2 {

Card choose_card_level2(const View& v);
Card follow_or_ruff_medium(const View& v, const std::vector<Card>& legal, Suit lead);
std::optional<Card> trump_draw_lead(const View& v);
Card lead_smart(const View& v);
Card discard_from(const std::vector<Card>& cards);
// The trumps of the list that no unplayed, unheld trump can beat.
std::vector<Card> sure_trump_winners(const View& v, const std::vector<Card>& trumps, const std::vector<Card>& played);
// The card of one suit to lead; the list must not be empty.
Card lead_card_for(const View& v, const std::vector<Card>& cards);
// The list's top card is a king whose ace is neither played nor held.
bool is_king_trap(const View& v, const std::vector<Card>& cards);

}  // namespace zepo::bots::level2
