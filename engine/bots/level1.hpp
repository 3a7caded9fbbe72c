// The level-1 computer player of the four-seat game: a few fixed card rules
// with a 15% chance of a random legal card, the hakem's trump decision and the
// cut point. Only the card pick, the cut point and the defer position draw
// from the engine random source.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/bots/quelt_game.hpp"
#include "engine/json.hpp"

namespace zepo::bots::level1 {

Card choose_card_level1(const View& v);
// The list must not be empty.
Card follow_or_ruff(const View& v, const std::vector<Card>& cards, Suit lead);
Card lead_longest_suit(const View& v);

// The hakem's choice after the first deal.
struct TrumpDecision {
  enum class Kind : uint8_t { Declare, Defer };
  Kind kind = Kind::Declare;
  Suit suit = Suit::S;   // for Declare
  uint8_t position = 0;  // for Defer: 11 or 13
};

// The suit of highest score (3 per card plus honours J 1, Q 2, K 3, A 4);
// ties go to the earlier suit of S, H, D, C, an empty hand gives S.
Suit choose_trump_suit(const std::vector<Card>& hand);
// At least one card, every rank below 6 and at most two cards of any suit.
bool should_defer_trump(const std::vector<Card>& hand);
TrumpDecision choose_trump_decision(const std::vector<Card>& hand);
uint8_t choose_defer_position();
uint32_t choose_cut_point(uint32_t n);

// Honour points of a card: J 1, Q 2, K 3, A 4.
int honour_points(const Card& c);

// Writes {"kind":"declare","suit":"H"} or {"kind":"defer","position":13}.
void encode(json::Writer& w, const TrumpDecision& d);

// Stops the process: a computer player was asked to play without a card.
[[noreturn]] void stop_no_card();

}  // namespace zepo::bots::level1
