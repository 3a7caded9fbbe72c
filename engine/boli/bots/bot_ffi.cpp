// The six-seat game's computer-player exports: card choice at levels 1 to 3,
// follow-or-ruff, the bid, the quelt choice and the cut point.
#include <optional>
#include <vector>

#include "engine/boli/bots/level1.hpp"
#include "engine/boli/bots/level2.hpp"
#include "engine/boli/bots/level3.hpp"
#include "engine/boli/json_codec.hpp"
#include "engine/export.hpp"
#include "engine/ffi.hpp"

namespace {

using zepo::ffi::json_to_c_string;
using zepo::ffi::read_json_arg;
using BView = boli::view::MatchView;
using Card = boli::types::Card;
using Suit = boli::types::Suit;

}  // namespace


ZEPO_EXPORT char* boli_choose_card_level1_json(const char* view) noexcept {
  const auto v = read_json_arg<BView>(view);
  return json_to_c_string(boli::bots::level1::choose_card_level1(v));
}

ZEPO_EXPORT char* boli_follow_or_ruff_json(const char* view, const char* cards, const char* lead_suit) noexcept {
  const auto v = read_json_arg<BView>(view);
  const auto list = read_json_arg<std::vector<Card>>(cards);
  const auto lead = read_json_arg<Suit>(lead_suit);
  return json_to_c_string(boli::bots::level1::follow_or_ruff(v, list, lead));
}

ZEPO_EXPORT char* boli_choose_card_level2_json(const char* view) noexcept {
  const auto v = read_json_arg<BView>(view);
  return json_to_c_string(boli::bots::level2::choose_card_level2(v));
}

ZEPO_EXPORT char* boli_choose_card_level3_json(const char* view) noexcept {
  const auto v = read_json_arg<BView>(view);
  return json_to_c_string(boli::bots::level3::choose_card_level3(v));
}

ZEPO_EXPORT uint32_t boli_choose_cut_ffi(uint32_t n) noexcept { return boli::bots::level1::choose_cut(n); }

ZEPO_EXPORT char* boli_choose_bid_json(const char* view) noexcept {
  const auto v = read_json_arg<BView>(view);
  return json_to_c_string(boli::bots::level1::choose_bid(v));
}

ZEPO_EXPORT char* boli_choose_quelt_json(const char* hand) noexcept {
  const auto cards = read_json_arg<std::vector<Card>>(hand);
  return json_to_c_string(boli::bots::level1::choose_quelt(cards));
}
