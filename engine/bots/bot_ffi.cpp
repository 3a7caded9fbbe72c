// The four-seat game's computer-player exports: card choice at levels 1 to 4,
// follow-or-ruff, the trump decision and suit, the defer test and the cut point.
#include <optional>
#include <vector>

#include "engine/bots/level1.hpp"
#include "engine/bots/level2.hpp"
#include "engine/bots/level3.hpp"
#include "engine/bots/level4.hpp"
#include "engine/export.hpp"
#include "engine/ffi.hpp"

namespace {

using zepo::ffi::json_to_c_string;
using zepo::ffi::read_json_arg;
using QView = zepo::view::MatchView;
using Card = zepo::types::Card;
using Suit = zepo::types::Suit;

}  // namespace

// ---- the four-seat game ----

ZEPO_EXPORT char* choose_card_level1_json(const char* view) noexcept {
  const auto v = read_json_arg<QView>(view);
  return json_to_c_string(zepo::bots::level1::choose_card_level1(v));
}

ZEPO_EXPORT char* follow_or_ruff_json(const char* view, const char* cards, const char* lead_suit) noexcept {
  const auto v = read_json_arg<QView>(view);
  const auto list = read_json_arg<std::vector<Card>>(cards);
  const auto lead = read_json_arg<Suit>(lead_suit);
  return json_to_c_string(zepo::bots::level1::follow_or_ruff(v, list, lead));
}

ZEPO_EXPORT char* choose_card_level2_json(const char* view) noexcept {
  const auto v = read_json_arg<QView>(view);
  return json_to_c_string(zepo::bots::level2::choose_card_level2(v));
}

ZEPO_EXPORT char* choose_card_level3_json(const char* view) noexcept {
  const auto v = read_json_arg<QView>(view);
  return json_to_c_string(zepo::bots::level3::choose_card_level3(v));
}

ZEPO_EXPORT char* choose_card_level4_json(const char* view) noexcept {
  const auto v = read_json_arg<QView>(view);
  return json_to_c_string(zepo::bots::level4::choose_card_level4(v));
}

ZEPO_EXPORT char* choose_trump_decision_json(const char* hand) noexcept {
  const auto cards = read_json_arg<std::vector<Card>>(hand);
  return json_to_c_string(zepo::bots::level1::choose_trump_decision(cards));
}

ZEPO_EXPORT char* choose_trump_suit_json(const char* hand) noexcept {
  const auto cards = read_json_arg<std::vector<Card>>(hand);
  return json_to_c_string(zepo::bots::level1::choose_trump_suit(cards));
}

ZEPO_EXPORT char* should_defer_trump_json(const char* hand) noexcept {
  const auto cards = read_json_arg<std::vector<Card>>(hand);
  return json_to_c_string(zepo::bots::level1::should_defer_trump(cards));
}

ZEPO_EXPORT uint32_t choose_cut_point_ffi(uint32_t n) noexcept { return zepo::bots::level1::choose_cut_point(n); }
