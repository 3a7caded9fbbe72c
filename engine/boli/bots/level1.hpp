// The level-1 computer player of the six-seat game: the four-seat game's
// level-1 rules on the quelt, its bid, its quelt choice and its cut point.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/boli/bots/boli_game.hpp"

namespace boli::bots::level1 {

using Card = BoliGame::Card;
using Suit = BoliGame::Suit;
using View = BoliGame::View;

Card choose_card_level1(const View& v);
// The list must not be empty.
Card follow_or_ruff(const View& v, const std::vector<Card>& cards, Suit lead);
Card lead_longest_suit(const View& v);
// The same computation as the four-seat trump suit choice.
Suit choose_quelt(const std::vector<Card>& hand);
// An amount of up to 7, or none to pass.
std::optional<uint32_t> choose_bid(const View& v);
uint32_t choose_cut(uint32_t n);

}  // namespace boli::bots::level1
