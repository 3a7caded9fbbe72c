// Boli's handle registry and its thirteen exports. What both games do the same
// way by handle is engine/detail/instances.hpp; what is Boli's is here: the
// level table, who acts in which phase (the cut by the first in the bid order,
// the bidding, the bidder naming the quelt), a seat's bot action and the
// phases that step without a seat (a finished hand, or one nobody bid on).
#include "engine/boli/instance.hpp"

#include <utility>

#include "engine/boli/bots/level1.hpp"
#include "engine/boli/bots/level2.hpp"
#include "engine/boli/bots/level3.hpp"
#include "engine/boli/json_codec.hpp"
#include "engine/boli/match_engine.hpp"
#include "engine/boli/round.hpp"
#include "engine/boli_ffi.hpp"
#include "engine/detail/instances.hpp"
#include "engine/export.hpp"

namespace boli::instance {

namespace {

using types::RoundPhase;

// The process-wide registry, created on first use and never destroyed.
zepo::handles::Instances<MatchState, GameEvent, MatchWithEvents>& instances() {
  static auto* const r = new zepo::handles::Instances<MatchState, GameEvent, MatchWithEvents>();
  return *r;
}

// Boli's level table for the card play.
Card bot_card(const view::MatchView& v, uint8_t level) {
  switch (level) {
    case 1: return bots::level1::choose_card_level1(v);
    case 2: return bots::level2::choose_card_level2(v);
    default: return bots::level3::choose_card_level3(v);
  }
}

// The seat that acts next in the hand, if any.
std::optional<uint8_t> acting_seat(const types::RoundState& r) {
  switch (r.phase) {
    case RoundPhase::AwaitingCut:
      if (r.bid_order.empty()) return std::nullopt;
      return r.bid_order.front();
    case RoundPhase::Bidding: return r.bid_turn_seat;
    case RoundPhase::Playing:
      if (r.pending_quelt_seat) return r.bidder_seat;
      return r.turn_seat;
    default: return std::nullopt;
  }
}

// The phases that step without a seat: a finished hand, or one nobody bid on,
// is scored.
std::optional<StepResult> seatless_step(MatchState& m) {
  if (m.round.phase == RoundPhase::Complete || m.round.phase == RoundPhase::NoBid) {
    return StepResult::step_match(m, match_engine::apply_hand_result(m));
  }
  return std::nullopt;
}

}  // namespace

Created create_match(const Players& players) { return instances().create(match_engine::create_match(players)); }

uint64_t hydrate_match(MatchState match) { return instances().hydrate(std::move(match)); }

void set_match_state(uint64_t handle, MatchState match) { instances().set_state(handle, std::move(match)); }

void destroy_match(uint64_t handle) { instances().destroy(handle); }

std::optional<view::PlayerView> get_player_view(uint64_t handle, uint8_t seat) {
  return instances().player_view(
      handle, seat, [](const MatchState& m, uint8_t s) { return view::get_player_view(m, s); });
}

InstanceResult cut_deck(uint64_t handle, uint8_t seat, uint32_t cut_index) {
  return instances().round_action(handle,
                                  [&](const MatchState& m) { return round::cut_deck(m.round, seat, cut_index); });
}

InstanceResult place_bid(uint64_t handle, uint8_t seat, uint32_t amount) {
  return instances().round_action(handle,
                                  [&](const MatchState& m) { return round::place_bid(m.round, seat, amount); });
}

InstanceResult pass_bid(uint64_t handle, uint8_t seat) {
  return instances().round_action(handle, [&](const MatchState& m) { return round::pass_bid(m.round, seat); });
}

InstanceResult declare_quelt(uint64_t handle, uint8_t seat, Suit suit) {
  return instances().round_action(handle,
                                  [&](const MatchState& m) { return round::declare_quelt(m.round, seat, suit); });
}

InstanceResult play_card(uint64_t handle, uint8_t seat, const Card& card) {
  return instances().round_action(handle,
                                  [&](const MatchState& m) { return round::play_card(m.round, seat, card); });
}

InstanceResult advance_hand(uint64_t handle) {
  return instances().match_action(handle, [](const MatchState& m) { return match_engine::apply_hand_result(m); });
}

DefaultAction default_action_for_seat(const MatchState& match, uint8_t seat, const Levels& levels) {
  DefaultAction a;
  if (seat > 5) return a;
  const types::RoundState& r = match.round;
  const uint8_t level = levels[seat];
  switch (r.phase) {
    case RoundPhase::AwaitingCut:
      if (r.bid_order.empty() || seat != r.bid_order.front()) return a;
      a.has_action = true;
      a.result = round::cut_deck(r, seat, bots::level1::choose_cut(static_cast<uint32_t>(r.remaining_deck.size())));
      return a;
    case RoundPhase::Bidding: {
      if (seat != r.bid_turn_seat) return a;
      const view::MatchView v = view::get_match_view(match, seat);
      const std::optional<uint32_t> bid = level == 3 ? bots::level3::choose_bid(v) : bots::level1::choose_bid(v);
      a.has_action = true;
      a.result = bid ? round::place_bid(r, seat, *bid) : round::pass_bid(r, seat);
      return a;
    }
    case RoundPhase::Playing: {
      if (r.pending_quelt_seat) {
        // Only the bidder acts while the quelt is asked for.
        if (!r.bidder_seat || *r.bidder_seat != seat) return a;
        const Suit suit = level == 3 ? bots::level3::choose_quelt(view::get_match_view(match, seat))
                                     : bots::level1::choose_quelt(r.hands[seat]);
        a.has_action = true;
        a.result = round::declare_quelt(r, seat, suit);
        return a;
      }
      if (seat != r.turn_seat) return a;
      const view::MatchView v = view::get_match_view(match, seat);
      a.has_action = true;
      a.result = round::play_card(r, seat, bot_card(v, level));
      return a;
    }
    default: return a;
  }
}

InstanceResult take_default_action(uint64_t handle, uint8_t seat, const Levels& levels) {
  return instances().take_default_action(
      handle, [&](const MatchState& m) { return default_action_for_seat(m, seat, levels); });
}

StepResult resolve_next_bot_step(uint64_t handle, const Levels& levels) {
  return instances().resolve_next_bot_step(handle, seatless_step, acting_seat, [&](const MatchState& m, uint8_t seat) {
    return default_action_for_seat(m, seat, levels);
  });
}

}  // namespace boli::instance

// ---- exports ----
//
// Each decodes its JSON arguments first (malformed input stops the process
// before the registry is touched), runs its operation under the registry's
// lock, and writes the result after the lock is released.

namespace {
namespace inst = boli::instance;
namespace ex = zepo::handles::exports;
using zepo::handles::instance_result_json;
}  // namespace

ZEPO_EXPORT char* boli_create_match_instance_json(const char* players) noexcept {
  return ex::create<inst::Players, inst::create_match>(players);
}

ZEPO_EXPORT uint64_t boli_hydrate_match_json(const char* match) noexcept {
  return ex::hydrate<boli::types::MatchState, inst::hydrate_match>(match);
}

ZEPO_EXPORT void boli_set_match_state_json(uint64_t handle, const char* match) noexcept {
  ex::set_state<boli::types::MatchState, inst::set_match_state>(handle, match);
}

ZEPO_EXPORT void boli_destroy_match(uint64_t handle) noexcept { inst::destroy_match(handle); }

ZEPO_EXPORT char* boli_get_player_view_instance_json(uint64_t handle, uint8_t seat) noexcept {
  return ex::player_view<inst::get_player_view>(handle, seat);
}

ZEPO_EXPORT char* boli_cut_deck_instance_json(uint64_t handle, uint8_t seat, uint32_t cut_index) noexcept {
  return instance_result_json(inst::cut_deck(handle, seat, cut_index));
}

ZEPO_EXPORT char* boli_place_bid_instance_json(uint64_t handle, uint8_t seat, uint32_t amount) noexcept {
  return instance_result_json(inst::place_bid(handle, seat, amount));
}

ZEPO_EXPORT char* boli_pass_bid_instance_json(uint64_t handle, uint8_t seat) noexcept {
  return instance_result_json(inst::pass_bid(handle, seat));
}

ZEPO_EXPORT char* boli_declare_quelt_instance_json(uint64_t handle, uint8_t seat, const char* suit) noexcept {
  return ex::action_with<boli::types::Suit, inst::declare_quelt>(handle, seat, suit);
}

ZEPO_EXPORT char* boli_play_card_instance_json(uint64_t handle, uint8_t seat, const char* card) noexcept {
  return ex::action_with<boli::types::Card, inst::play_card>(handle, seat, card);
}

ZEPO_EXPORT char* boli_advance_hand_json(uint64_t handle) noexcept {
  return instance_result_json(inst::advance_hand(handle));
}

ZEPO_EXPORT char* boli_take_default_action_json(uint64_t handle, uint8_t seat, const char* levels) noexcept {
  return ex::take_default_action<inst::Levels, inst::take_default_action>(handle, seat, levels);
}

ZEPO_EXPORT char* boli_resolve_next_bot_step_json(uint64_t handle, const char* levels) noexcept {
  return ex::resolve_next_bot_step<inst::Levels, inst::resolve_next_bot_step>(handle, levels);
}
