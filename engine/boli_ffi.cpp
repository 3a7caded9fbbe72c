// The stateless exports of the six-seat game.
#include "engine/boli_ffi.hpp"

#include <array>
#include <optional>
#include <vector>

#include "engine/boli/deck.hpp"
#include "engine/boli/match_engine.hpp"
#include "engine/boli/round.hpp"
#include "engine/boli/seats.hpp"
#include "engine/boli/view.hpp"
#include "engine/export.hpp"
#include "engine/json.hpp"

using boli::types::Card;
using boli::types::CurrentTrick;
using boli::types::MatchState;
using boli::types::PlayerInfo;
using boli::types::RoundState;
using boli::types::Suit;
using boli_ffi::json_to_c_string;
using boli_ffi::read_json_arg;

// ---- seats and cards ----

ZEPO_EXPORT uint8_t boli_right_of_ffi(uint8_t seat) noexcept { return boli::seats::right_of_u8(seat); }

// Both operands are 8-bit and the sum wraps first: seat 250 with n 10 gives 260, which wraps to 4,
// and 4 mod 6 is 4; without the wrap the answer would be 2.
ZEPO_EXPORT uint8_t boli_seat_after_ffi(uint8_t seat, uint8_t n) noexcept {
  return boli::seats::seat_after_u8(seat, n);
}

// Compares the parsed records rather than the two texts, so a difference in JSON spacing alone
// does not matter.
ZEPO_EXPORT bool boli_same_card_ffi(const char* first, const char* second) noexcept {
  const auto a = read_json_arg<Card>(first);
  const auto b = read_json_arg<Card>(second);
  return a == b;
}

// ---- cut, deal and bidding ----

ZEPO_EXPORT char* boli_cut_deck_json(const char* round, uint8_t seat, uint32_t cut_index) noexcept {
  // No state is kept between calls: the round comes in as text, and the caller must pass the
  // returned next state to the following action.
  const auto state = read_json_arg<RoundState>(round);
  return json_to_c_string(boli::round::cut_deck(state, seat, cut_index));
}

// A refused bid comes back through the same return path as an accepted one, as the reason inside
// the ActionResult, so callers must look at the result before taking a state from it.
ZEPO_EXPORT char* boli_place_bid_json(const char* round, uint8_t seat, uint32_t amount) noexcept {
  const auto state = read_json_arg<RoundState>(round);
  return json_to_c_string(boli::round::place_bid(state, seat, amount));
}

// The bidding round is not an argument because the state carries it.
ZEPO_EXPORT char* boli_pass_bid_json(const char* round, uint8_t seat) noexcept {
  const auto state = read_json_arg<RoundState>(round);
  return json_to_c_string(boli::round::pass_bid(state, seat));
}

// ---- trick play and the quelt call ----

ZEPO_EXPORT char* boli_play_card_json(const char* round, uint8_t seat, const char* card) noexcept {
  // No check of turn or hand is made here; the seat and card go to play_card as given.
  const auto state = read_json_arg<RoundState>(round);
  const auto played = read_json_arg<Card>(card);
  return json_to_c_string(boli::round::play_card(state, seat, played));
}

ZEPO_EXPORT char* boli_declare_quelt_json(const char* round, uint8_t seat, const char* suit) noexcept {
  const auto state = read_json_arg<RoundState>(round);
  const auto named = read_json_arg<Suit>(suit);
  return json_to_c_string(boli::round::declare_quelt(state, seat, named));
}

ZEPO_EXPORT char* boli_legal_moves_json(const char* hand, const char* lead_suit) noexcept {
  const auto cards = read_json_arg<std::vector<Card>>(hand);
  // Read as an optional so that a call can also say that no suit has been led.
  const auto lead = read_json_arg<std::optional<Suit>>(lead_suit);
  return json_to_c_string(boli::round::legal_moves(cards, lead));
}

ZEPO_EXPORT char* boli_current_trick_leader_json(const char* trick, const char* quelt_suit) noexcept {
  const auto current = read_json_arg<CurrentTrick>(trick);
  const auto quelt = read_json_arg<std::optional<Suit>>(quelt_suit);
  // The text null when the trick has no plays.
  return json_to_c_string(boli::round::current_trick_leader(current.plays, quelt));
}

// ---- deck ----

ZEPO_EXPORT char* boli_fresh_deck_json() noexcept { return json_to_c_string(boli::deck::fresh_deck()); }

// The input list is const, so the new order exists only in the returned text.
ZEPO_EXPORT char* boli_shuffled_json(const char* cards) noexcept {
  const auto list = read_json_arg<std::vector<Card>>(cards);
  return json_to_c_string(boli::deck::shuffled(list));
}

ZEPO_EXPORT char* boli_light_shuffle_json(const char* cards) noexcept {
  const auto list = read_json_arg<std::vector<Card>>(cards);
  return json_to_c_string(boli::deck::light_shuffle(list));
}

// ---- match ----

ZEPO_EXPORT char* boli_create_match_json(const char* players) noexcept {
  // The array type fixes the table at six players.
  const auto seated = read_json_arg<std::array<PlayerInfo, 6>>(players);
  return json_to_c_string(boli::match_engine::create_match(seated));
}

ZEPO_EXPORT char* boli_apply_hand_result_json(const char* match) noexcept {
  const auto state = read_json_arg<MatchState>(match);
  const auto result = boli::match_engine::apply_hand_result(state);
  // A match result goes through its own serializer instead of json_to_c_string.
  return zepo::ffi::match_result_json(result);
}

ZEPO_EXPORT char* boli_collect_cards_for_next_deck_json(const char* round) noexcept {
  const auto state = read_json_arg<RoundState>(round);
  return json_to_c_string(boli::match_engine::collect_cards_for_next_deck(state));
}

// ---- views ----

ZEPO_EXPORT char* boli_get_match_view_json(const char* match, uint8_t seat) noexcept {
  // The seat is not checked before this call; 6 or more stops the process inside the view code.
  const auto state = read_json_arg<MatchState>(match);
  return json_to_c_string(boli::view::get_match_view(state, seat));
}

ZEPO_EXPORT char* boli_get_player_view_json(const char* match, uint8_t seat) noexcept {
  const auto state = read_json_arg<MatchState>(match);
  return json_to_c_string(boli::view::get_player_view(state, seat));
}
