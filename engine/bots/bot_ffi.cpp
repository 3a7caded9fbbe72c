// The four-seat game's computer-player exports: card choice at levels 1 to 4,
// follow-or-ruff, the trump decision and suit, the defer test and the cut point.
// The six-seat game's are in engine/boli/bots/bot_ffi.cpp, over the same
// plumbing (engine/bots/detail/bot_exports.hpp).
#include "engine/bots/detail/bot_exports.hpp"
#include "engine/bots/level1.hpp"
#include "engine/bots/level2.hpp"
#include "engine/bots/level3.hpp"
#include "engine/bots/level4.hpp"
#include "engine/export.hpp"

namespace {

namespace ex = zepo::bots::detail::exports;
namespace bots = zepo::bots;
using QView = zepo::view::MatchView;
using Card = zepo::types::Card;
using Suit = zepo::types::Suit;

}  // namespace

// The player function is a template argument, so the text handling stays in the shared from_view
// step and this export only binds one function to it.
ZEPO_EXPORT char* choose_card_level1_json(const char* view) noexcept {
  return ex::from_view<QView, bots::level1::choose_card_level1>(view);
}

// Besides the view, the caller supplies the cards and the lead suit as separate JSON texts.
ZEPO_EXPORT char* follow_or_ruff_json(const char* view, const char* cards, const char* lead_suit) noexcept {
  return ex::follow_or_ruff<QView, Card, Suit, bots::level1::follow_or_ruff>(view, cards, lead_suit);
}

ZEPO_EXPORT char* choose_card_level2_json(const char* view) noexcept {
  return ex::from_view<QView, bots::level2::choose_card_level2>(view);
}

ZEPO_EXPORT char* choose_card_level3_json(const char* view) noexcept {
  return ex::from_view<QView, bots::level3::choose_card_level3>(view);
}

// Level 4 receives the same view type as the lower levels, so the four can be swapped without
// changing the caller's input.
ZEPO_EXPORT char* choose_card_level4_json(const char* view) noexcept {
  return ex::from_view<QView, bots::level4::choose_card_level4>(view);
}

// Takes the hand alone, with no view, so the seat and the score cannot influence the answer.
ZEPO_EXPORT char* choose_trump_decision_json(const char* hand) noexcept {
  return ex::from_hand<Card, bots::level1::choose_trump_decision>(hand);
}

ZEPO_EXPORT char* choose_trump_suit_json(const char* hand) noexcept {
  return ex::from_hand<Card, bots::level1::choose_trump_suit>(hand);
}

ZEPO_EXPORT char* should_defer_trump_json(const char* hand) noexcept {
  return ex::from_hand<Card, bots::level1::should_defer_trump>(hand);
}

// Plain integers go in and out, so no text has to be parsed or built.
ZEPO_EXPORT uint32_t choose_cut_point_ffi(uint32_t n) noexcept { return bots::level1::choose_cut_point(n); }
