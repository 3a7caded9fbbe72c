// The six-seat game's computer-player exports: card choice at levels 1 to 3,
// follow-or-ruff, the bid, the quelt choice and the cut point. The plumbing is
// the four-seat game's (engine/bots/detail/bot_exports.hpp); what differs is
// the bidding and the quelt in place of the trump decision.
#include "engine/boli/bots/level1.hpp"
#include "engine/boli/bots/level2.hpp"
#include "engine/boli/bots/level3.hpp"
#include "engine/boli/json_codec.hpp"
#include "engine/bots/detail/bot_exports.hpp"
#include "engine/export.hpp"

namespace {

namespace ex = zepo::bots::detail::exports;
namespace bots = boli::bots;
using BView = boli::view::MatchView;
using Card = boli::types::Card;
using Suit = boli::types::Suit;

}  // namespace

ZEPO_EXPORT char* boli_choose_card_level1_json(const char* view) noexcept {
  return ex::from_view<BView, bots::level1::choose_card_level1>(view);
}

ZEPO_EXPORT char* boli_follow_or_ruff_json(const char* view, const char* cards, const char* lead_suit) noexcept {
  return ex::follow_or_ruff<BView, Card, Suit, bots::level1::follow_or_ruff>(view, cards, lead_suit);
}

ZEPO_EXPORT char* boli_choose_card_level2_json(const char* view) noexcept {
  return ex::from_view<BView, bots::level2::choose_card_level2>(view);
}

ZEPO_EXPORT char* boli_choose_card_level3_json(const char* view) noexcept {
  return ex::from_view<BView, bots::level3::choose_card_level3>(view);
}

ZEPO_EXPORT uint32_t boli_choose_cut_ffi(uint32_t n) noexcept { return bots::level1::choose_cut(n); }

ZEPO_EXPORT char* boli_choose_bid_json(const char* view) noexcept {
  return ex::from_view<BView, bots::level1::choose_bid>(view);
}

ZEPO_EXPORT char* boli_choose_quelt_json(const char* hand) noexcept {
  return ex::from_hand<Card, bots::level1::choose_quelt>(hand);
}
