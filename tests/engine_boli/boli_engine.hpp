// Opens the engine library as the application does (dlopen, symbols bound by
// name) and wraps the six-seat game's exports for the tests.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "support/engine_lib.hpp"

namespace boli_test {

using Json = nlohmann::ordered_json;

// The wrappers come in layers: a parsed one dumps its Json and calls a text one or the raw
// pointer, and take() turns the returned C string into a std::string before it is parsed. Tests
// use the parsed layer for game states, the text layer where exact bytes matter, and the raw
// pointers for input that must be refused. Construction binds the exports, so no pointer may be
// called except through get().
class Engine {
 public:
  // The function-local static opens and binds the library once, on the first call, and C++ makes
  // that initialisation thread-safe. Later calls share the same pointers, and with them the
  // engine's random state.
  static Engine& get() {
    static Engine engine;
    return engine;
  }

  // ---- raw exports ----
  void (*free_string)(char*) = nullptr;
  // Reseeding with the same number makes the following shuffles repeat. A test that seeds should
  // finish with clear_engine_rng_seed, or later tests would go on drawing from its sequence.
  void (*seed_engine_rng)(uint64_t) = nullptr;
  void (*clear_engine_rng_seed)() = nullptr;
  uint8_t (*team_of)(uint8_t) = nullptr;
  // Like seat_after, this adds in eight bits before taking modulo six: 254 gives 255 % 6 = 3,
  // while 255 wraps to 0 and gives 0.
  uint8_t (*right_of)(uint8_t) = nullptr;
  uint8_t (*seat_after)(uint8_t, uint8_t) = nullptr;
  // Takes two cards as JSON text and returns a plain bool, so there is no string to release.
  bool (*same_card)(const char*, const char*) = nullptr;
  // From here on each export returns a char* that the caller owns and must hand back through
  // free_string exactly once; passing the result to take() does that.
  char* (*cut_deck)(const char*, uint8_t, uint32_t) = nullptr;
  char* (*place_bid)(const char*, uint8_t, uint32_t) = nullptr;
  char* (*pass_bid)(const char*, uint8_t) = nullptr;
  char* (*play_card)(const char*, uint8_t, const char*) = nullptr;
  char* (*declare_quelt)(const char*, uint8_t, const char*) = nullptr;
  char* (*legal_moves)(const char*, const char*) = nullptr;
  char* (*current_trick_leader)(const char*, const char*) = nullptr;
  char* (*fresh_deck)() = nullptr;
  char* (*shuffled)(const char*) = nullptr;
  char* (*light_shuffle)(const char*) = nullptr;
  char* (*create_match)(const char*) = nullptr;
  char* (*apply_hand_result)(const char*) = nullptr;
  char* (*collect_cards)(const char*) = nullptr;
  char* (*match_view)(const char*, uint8_t) = nullptr;
  char* (*player_view)(const char*, uint8_t) = nullptr;

  // Copies a result string out and releases it.
  std::string take(char* text) const {
    // Checked first because building a std::string from a null pointer is undefined. The exception
    // fails the calling test with a readable reason.
    if (text == nullptr) throw std::runtime_error("engine returned null");
    std::string out(text);
    // The engine's own function releases the text, since the allocator behind it belongs to the
    // library. It must come after the copy above, and the caller's pointer is dead from here on.
    free_string(text);
    return out;
  }

  // ---- text in, text out ----
  std::string cut_text(const std::string& round, uint8_t seat, uint32_t index) const {
    return take(cut_deck(round.c_str(), seat, index));
  }
  std::string bid_text(const std::string& round, uint8_t seat, uint32_t amount) const {
    return take(place_bid(round.c_str(), seat, amount));
  }
  std::string pass_text(const std::string& round, uint8_t seat) const {
    return take(pass_bid(round.c_str(), seat));
  }
  std::string play_text(const std::string& round, uint8_t seat, const std::string& card) const {
    return take(play_card(round.c_str(), seat, card.c_str()));
  }
  // The suit is passed on untouched, so it must already be JSON text with its quotes: "\"H\"", not
  // "H". declare() adds them for its callers.
  std::string declare_text(const std::string& round, uint8_t seat, const std::string& suit) const {
    return take(declare_quelt(round.c_str(), seat, suit.c_str()));
  }

  // ---- parsed ----
  Json cut(const Json& round, uint8_t seat, uint32_t index) const {
    // Json is the ordered variant, so the parsed result keeps the key order the engine wrote.
    return Json::parse(cut_text(round.dump(), seat, index));
  }
  Json bid(const Json& round, uint8_t seat, uint32_t amount) const {
    return Json::parse(bid_text(round.dump(), seat, amount));
  }
  Json pass(const Json& round, uint8_t seat) const { return Json::parse(pass_text(round.dump(), seat)); }
  Json play(const Json& round, uint8_t seat, const Json& card) const {
    return Json::parse(play_text(round.dump(), seat, card.dump()));
  }
  Json declare(const Json& round, uint8_t seat, const std::string& suit) const {
    // Json(suit).dump() turns H into the quoted JSON string the export reads.
    return Json::parse(declare_text(round.dump(), seat, Json(suit).dump()));
  }
  Json legal(const Json& hand, const Json& lead) const {
    // The strings made by dump() live until the end of the full expression, so the c_str()
    // pointers stay valid during the call. Storing such a pointer in a variable first would leave
    // it dangling.
    return Json::parse(take(legal_moves(hand.dump().c_str(), lead.dump().c_str())));
  }
  Json leader(const Json& trick, const Json& quelt) const {
    return Json::parse(take(current_trick_leader(trick.dump().c_str(), quelt.dump().c_str())));
  }
  Json deck() const { return Json::parse(take(fresh_deck())); }
  Json shuffle(const Json& cards) const { return Json::parse(take(shuffled(cards.dump().c_str()))); }
  Json light(const Json& cards) const { return Json::parse(take(light_shuffle(cards.dump().c_str()))); }
  Json create(const Json& players) const { return Json::parse(take(create_match(players.dump().c_str()))); }
  Json apply(const Json& match) const { return Json::parse(take(apply_hand_result(match.dump().c_str()))); }
  Json collect(const Json& round) const { return Json::parse(take(collect_cards(round.dump().c_str()))); }
  // The seat must be 0 to 5: the decode tests expect the process to stop for seat 6 here and for
  // seat 255 in player_view, which no test can catch as an exception.
  Json mview(const Json& match, uint8_t seat) const {
    return Json::parse(take(match_view(match.dump().c_str(), seat)));
  }
  Json pview(const Json& match, uint8_t seat) const {
    return Json::parse(take(player_view(match.dump().c_str(), seat)));
  }

 private:
  Engine() {
    // getenv yields null when the variable is unset, and that null goes to open() as it is. The
    // handle must be set before the first bind, which reads lib_.
    lib_ = engine_lib::open(std::getenv("ZEPO_ENGINE_LIB"));
    bind(free_string, "free_string");
    bind(seed_engine_rng, "seed_engine_rng");
    bind(clear_engine_rng_seed, "clear_engine_rng_seed");
    bind(team_of, "boli_team_of_ffi");
    bind(right_of, "boli_right_of_ffi");
    bind(seat_after, "boli_seat_after_ffi");
    bind(same_card, "boli_same_card_ffi");
    bind(cut_deck, "boli_cut_deck_json");
    bind(place_bid, "boli_place_bid_json");
    bind(pass_bid, "boli_pass_bid_json");
    bind(play_card, "boli_play_card_json");
    bind(declare_quelt, "boli_declare_quelt_json");
    bind(legal_moves, "boli_legal_moves_json");
    bind(current_trick_leader, "boli_current_trick_leader_json");
    bind(fresh_deck, "boli_fresh_deck_json");
    bind(shuffled, "boli_shuffled_json");
    bind(light_shuffle, "boli_light_shuffle_json");
    bind(create_match, "boli_create_match_json");
    bind(apply_hand_result, "boli_apply_hand_result_json");
    bind(collect_cards, "boli_collect_cards_for_next_deck_json");
    bind(match_view, "boli_get_match_view_json");
    bind(player_view, "boli_get_player_view_json");
  }

  // Fn is deduced from the member, so the member's declared type alone decides how arguments are
  // passed. When an export's signature changes, the declaration above has to change with it.
  template <class Fn>
  void bind(Fn& fn, const char* name) {
    engine_lib::bind(lib_, fn, name);
  }

  // The class never closes this handle, so the bound pointers stay usable as long as the tests
  // run.
  void* lib_ = nullptr;
};

// ---- JSON builders ----

inline Json card(const std::string& suit, int rank) { return Json{{"suit", suit}, {"rank", rank}}; }

// "H9" -> {"suit":"H","rank":9}; "SA" etc. are not used: ranks are numbers.
inline Json c(const std::string& text) { return card(text.substr(0, 1), std::stoi(text.substr(1))); }

// Keeps order and duplicates. Starting from Json::array() makes an empty list "[]" where a default
// Json would be null.
inline Json cards(std::initializer_list<const char*> list) {
  Json out = Json::array();
  for (const char* t : list) out.push_back(c(t));
  return out;
}

// Seat 0 is the only one with isBot false; seats 1 to 5 are bots.
inline Json players() {
  Json out = Json::array();
  for (int s = 0; s < 6; ++s) out.push_back(Json{{"seat", s}, {"isBot", s != 0}});
  return out;
}

// A hand laid out for the cut: the state a new hand starts in.
inline Json fresh_round(int dealer, const Json& deck) {
  // The five seats after the dealer, who is left out: dealer 4 gives 5, 0, 1, 2, 3.
  Json order = Json::array();
  for (int k = 1; k <= 5; ++k) order.push_back((dealer + k) % 6);
  const int first = (dealer + 1) % 6;
  // One list per seat. It is copied into both "hands" and "voidSuits", so changing one later
  // leaves the other alone.
  Json empty6 = Json::array();
  for (int s = 0; s < 6; ++s) empty6.push_back(Json::array());
  return Json{{"handNumber", 1},
              {"dealerSeat", dealer},
              {"phase", "awaiting_cut"},
              {"biddingRound", 1},
              {"bidMinimum", 6},
              {"highestBid", nullptr},
              {"bidOrder", order},
              {"bidStep", 0},
              {"bidTurnSeat", first},
              {"bidderSeat", nullptr},
              {"queltSuit", nullptr},
              {"pendingQueltSeat", nullptr},
              {"hands", empty6},
              {"remainingDeck", deck},
              {"turnSeat", first},
              {"currentTrick", Json{{"leadSeat", first}, {"plays", Json::array()}}},
              {"trickHistory", Json::array()},
              {"tricksWon", Json::array({0, 0})},
              {"voidSuits", empty6}};
}

// A hand in play: the bidder on turn leading an empty trick, no quelt named.
inline Json playing_round(int dealer, int bidder, int amount, const Json& hands) {
  // Starts from the cut state with an empty deck and overwrites only what differs. The bidding
  // fields bidOrder, bidStep and bidTurnSeat therefore keep their opening values.
  Json r = fresh_round(dealer, Json::array());
  r["phase"] = "playing";
  r["highestBid"] = Json{{"seat", bidder}, {"amount", amount}};
  r["bidderSeat"] = bidder;
  r["hands"] = hands;
  r["turnSeat"] = bidder;
  // The lead has to move along with turnSeat, because fresh_round set it to the seat after the
  // dealer.
  r["currentTrick"] = Json{{"leadSeat", bidder}, {"plays", Json::array()}};
  return r;
}

// Equality that ignores the order of object keys.
inline bool same(const Json& a, const Json& b) {
  // ordered_json compares objects key by key in stored order, while plain nlohmann::json sorts its
  // keys, so {"a":1,"b":2} equals {"b":2,"a":1} after the round trip. Array order still counts.
  return nlohmann::json::parse(a.dump()) == nlohmann::json::parse(b.dump());
}

// An accepted result gives a marker string, so comparing with an expected error fails with a clear
// message and not with an exception about a missing "error".
inline std::string error_of(const Json& result) {
  if (result.at("ok").get<bool>()) return "(accepted)";
  return result.at("error").get<std::string>();
}

// Types come out in the order of the events, repeats included, so a test can compare the whole
// sequence.
inline std::vector<std::string> event_types(const Json& result) {
  std::vector<std::string> out;
  for (const auto& e : result.at("events")) out.push_back(e.at("type").get<std::string>());
  return out;
}

}  // namespace boli_test
