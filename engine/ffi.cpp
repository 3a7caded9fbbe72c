// Quelt's stateless exports and the exports shared by every family.
#include "engine/ffi.hpp"

#include <cstdlib>
#include <cstring>

#include "engine/bot_names.hpp"
#include "engine/deck.hpp"
#include "engine/export.hpp"
#include "engine/match_engine.hpp"
#include "engine/round.hpp"
#include "engine/types.hpp"
#include "engine/view.hpp"

using namespace zepo;

// Frees a result string of the other exports. Their bytes come from the JSON buffer, which
// allocates with realloc, so they must go back through std::free and not through delete or the
// caller's own allocator. Null is ignored.
ZEPO_EXPORT void free_string(char* text) noexcept {
  if (text == nullptr) return;
  // A result string holds at least its terminator, so there is a first byte to overwrite even when
  // the text is empty.
  text[0] = '\0';
  std::free(text);
}

// ---- seat arithmetic ----

ZEPO_EXPORT uint8_t team_of_ffi(uint8_t seat) noexcept { return types::team_of(seat); }
// Makes the same call as team_of_ffi, so the two agree for each seat. A change to types::team_of
// reaches both.
ZEPO_EXPORT uint8_t boli_team_of_ffi(uint8_t seat) noexcept { return types::team_of(seat); }
ZEPO_EXPORT uint8_t partner_of_ffi(uint8_t seat) noexcept { return types::partner_of(seat); }
ZEPO_EXPORT uint8_t left_of_ffi(uint8_t seat) noexcept { return types::left_of(seat); }
ZEPO_EXPORT uint8_t counter_clockwise_of_ffi(uint8_t seat) noexcept {
  return types::counter_clockwise_of(seat);
}
ZEPO_EXPORT uint8_t seat_after_ffi(uint8_t seat, uint8_t n) noexcept {
  return types::seat_after(seat, n);
}
// Compares the decoded cards with Card's own equality, not the two texts, so JSON spacing makes no
// difference. Text that is not a card stops the process instead of giving false.
ZEPO_EXPORT bool same_card_ffi(const char* first, const char* second) noexcept {
  const auto a = ffi::read_json_arg<types::Card>(first);
  const auto b = ffi::read_json_arg<types::Card>(second);
  return a == b;
}

// ---- round actions ----

namespace {
using types::Card;
using types::Suit;
using CardList = std::vector<Card>;
}  // namespace

// The round lives with the caller: it comes in as JSON, the rule works on the decoded copy, and
// the outcome goes out as new text. Nothing is kept between calls, so the caller must pass the
// returned round to the next action.
ZEPO_EXPORT char* cut_deck_json(const char* round, uint8_t seat, uint32_t cut_index) noexcept {
  const auto state = ffi::read_json_arg<types::RoundState>(round);
  return ffi::json_to_c_string(round::cut_deck(state, seat, cut_index));
}

ZEPO_EXPORT char* declare_trump_json(const char* round, uint8_t seat, const char* suit) noexcept {
  const auto state = ffi::read_json_arg<types::RoundState>(round);
  // Decoded before the rule runs, so a malformed suit stops the process, while a suit the rules
  // refuse comes back as an ordinary result.
  const auto trump = ffi::read_json_arg<Suit>(suit);
  return ffi::json_to_c_string(round::declare_trump(state, seat, trump));
}

ZEPO_EXPORT char* defer_trump_json(const char* round, uint8_t seat, uint8_t position) noexcept {
  const auto state = ffi::read_json_arg<types::RoundState>(round);
  return ffi::json_to_c_string(round::defer_trump(state, seat, position));
}

ZEPO_EXPORT char* reveal_deferred_trump_json(const char* round) noexcept {
  const auto state = ffi::read_json_arg<types::RoundState>(round);
  return ffi::json_to_c_string(round::reveal_deferred_trump(state));
}

ZEPO_EXPORT char* play_card_json(const char* round, uint8_t seat, const char* card) noexcept {
  const auto state = ffi::read_json_arg<types::RoundState>(round);
  const auto played = ffi::read_json_arg<Card>(card);
  return ffi::json_to_c_string(round::play_card(state, seat, played));
}

ZEPO_EXPORT char* legal_moves_json(const char* hand, const char* lead_suit) noexcept {
  const auto cards = ffi::read_json_arg<CardList>(hand);
  // Optional because the player who opens a trick has no suit to follow.
  const auto lead = ffi::read_json_arg<std::optional<Suit>>(lead_suit);
  return ffi::json_to_c_string(round::legal_moves(cards, lead));
}

ZEPO_EXPORT char* current_trick_leader_json(const char* trick, const char* trump) noexcept {
  const auto current = ffi::read_json_arg<types::CurrentTrick>(trick);
  const auto trump_suit = ffi::read_json_arg<std::optional<Suit>>(trump);
  // Only the plays and the trump suit decide the leader; the other parts of the decoded trick are
  // not passed on.
  return ffi::json_to_c_string(round::current_trick_leader(current.plays, trump_suit));
}

// ---- deck and names ----

ZEPO_EXPORT char* fresh_deck_json() noexcept { return ffi::json_to_c_string(deck::fresh_deck()); }

ZEPO_EXPORT char* shuffled_json(const char* cards) noexcept {
  const auto list = ffi::read_json_arg<CardList>(cards);
  return ffi::json_to_c_string(deck::shuffled(list));
}

// Any count is accepted; one whose list cannot be held in memory stops the
// process like every other engine failure.
ZEPO_EXPORT char* get_random_bots_json(uint32_t n) noexcept {
  // The names are built before json_to_c_string enters its own guard. Without this outer one, a
  // bad_alloc from a huge n would meet noexcept and end the process without a message naming the
  // list.
  return stop_if_out_of_memory("the list of names",
                               [&] { return ffi::json_to_c_string(bot_names::get_random_bots(n)); });
}

// ---- match ----

ZEPO_EXPORT char* create_match_json(const char* players) noexcept {
  const auto seats = ffi::read_json_arg<match_engine::Players>(players);
  // Written directly, without the ok/error envelope that the two match steps below use.
  return ffi::json_to_c_string(match_engine::create_match(seats));
}

ZEPO_EXPORT char* create_match_with_deck_json(const char* players, uint8_t dealer_seat,
                                              const char* deck) noexcept {
  const auto seats = ffi::read_json_arg<match_engine::Players>(players);
  // Not const, unlike the other arguments, so that the std::move below can really hand over the
  // list; moving from a const vector would copy it.
  auto cards = ffi::read_json_arg<CardList>(deck);
  const auto result = match_engine::create_match_with_deck(seats, dealer_seat, std::move(cards));
  // The step can be refused, so the result goes out as an envelope with "ok" and either "error" or
  // "events" and "match". Its keys are sorted, while json_to_c_string keeps them as written.
  return ffi::match_result_json(result);
}

ZEPO_EXPORT char* apply_round_result_json(const char* match) noexcept {
  const auto state = ffi::read_json_arg<types::MatchState>(match);
  const auto result = match_engine::apply_round_result(state);
  return ffi::match_result_json(result);
}

ZEPO_EXPORT char* collect_cards_for_next_deck_json(const char* round) noexcept {
  const auto state = ffi::read_json_arg<types::RoundState>(round);
  // Takes the round alone, not the match around it.
  return ffi::json_to_c_string(match_engine::collect_cards_for_next_deck(state));
}

// ---- views ----

ZEPO_EXPORT char* get_match_view_json(const char* match, uint8_t seat) noexcept {
  const auto state = ffi::read_json_arg<types::MatchState>(match);
  // The same view the built-in bots are given when they choose a card.
  return ffi::json_to_c_string(view::get_match_view(state, seat));
}

ZEPO_EXPORT char* get_player_view_json(const char* match, uint8_t seat) noexcept {
  const auto state = ffi::read_json_arg<types::MatchState>(match);
  return ffi::json_to_c_string(view::get_player_view(state, seat));
}
