// A tiny stand-in for the engine library, for the bridge's tests. Every text
// export answers with the reply set through stub_set_reply and counts the
// strings it hands out and gets back. get_random_bots_json answers with the
// path of the file it was loaded from, so a test can tell which copy was
// opened. boli_choose_quelt_json is missing on purpose.
#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

// C linkage keeps the names unmangled so they can be looked up as plain text, and default
// visibility keeps them exported even if the library is built with hidden symbols.
#define STUB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Guards the reply and the set of live strings, along with updates to the counters. It is not
// recursive, so a function holding it must not call another that locks it.
std::mutex lock;
std::string reply = "{}";
std::set<char*> live;
int given = 0;
int freed = 0;
int badFrees = 0;

char* hand_out(const std::string& text) {
  std::lock_guard<std::mutex> guard(lock);
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  std::memcpy(out, text.c_str(), text.size() + 1);
  live.insert(out);
  ++given;
  return out;
}

// The reply is copied in an inner scope so that the lock is released before hand_out() takes it
// again; holding it across the call would deadlock.
char* answer() {
  std::string text;
  {
    std::lock_guard<std::mutex> guard(lock);
    text = reply;
  }
  return hand_out(text);
}

// Asks the loader which file contains this function's own address. The answer therefore differs
// between two copies of the library loaded from different paths; a failed lookup gives "?".
std::string own_path() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&own_path), &info) == 0 || info.dli_fname == nullptr) return "?";
  return info.dli_fname;
}

}  // namespace

// The reply stays in force for later calls until it is set again. The text must not be null.
STUB_EXPORT void stub_set_reply(const char* text) {
  std::lock_guard<std::mutex> guard(lock);
  reply = text;
}
// The totals run from the loading of the library and no export resets them, so a test should
// compare differences if the library stays loaded.
STUB_EXPORT int stub_results_given() { return given; }
STUB_EXPORT int stub_results_freed() { return freed; }
STUB_EXPORT int stub_bad_frees() { return badFrees; }

STUB_EXPORT void free_string(char* text) {
  // Null is ignored and does not count as a bad free.
  if (text == nullptr) return;
  std::lock_guard<std::mutex> guard(lock);
  if (live.erase(text) == 0) {
    ++badFrees;
    return;
  }
  ++freed;
  std::free(text);
}

// Builds a JSON list with the path repeated n times: 2 gives two equal entries and 0 gives an
// empty list.
STUB_EXPORT char* get_random_bots_json(std::uint32_t n) {
  std::string out = "[";
  for (std::uint32_t i = 0; i < n; ++i) out += (i ? ",\"" : "\"") + own_path() + "\"";
  return hand_out(out + "]");
}

// The two choosers answer differently so that a mixed-up binding shows: for 48 this one gives 24
// and the next gives 48.
STUB_EXPORT std::uint32_t choose_cut_point_ffi(std::uint32_t n) { return n / 2; }
STUB_EXPORT std::uint32_t boli_choose_cut_ffi(std::uint32_t n) { return n; }

// The arguments are ignored; the macros exist to give each export the right C signature.
#define STUB_T(name) STUB_EXPORT char* name(const char*) { return answer(); }
#define STUB_TT(name) STUB_EXPORT char* name(const char*, const char*) { return answer(); }
#define STUB_TS(name) STUB_EXPORT char* name(const char*, std::uint8_t) { return answer(); }
#define STUB_TST(name) \
  STUB_EXPORT char* name(const char*, std::uint8_t, const char*) { return answer(); }
#define STUB_TSS(name) \
  STUB_EXPORT char* name(const char*, std::uint8_t, std::uint8_t) { return answer(); }
#define STUB_TSN(name) \
  STUB_EXPORT char* name(const char*, std::uint8_t, std::uint32_t) { return answer(); }

// With C linkage a wrong parameter list is not caught when the symbol is looked up, so the kind
// chosen for each name must match the signature the caller uses.
STUB_T(create_match_json)
STUB_T(boli_create_match_json)
STUB_T(apply_round_result_json)
STUB_T(boli_apply_hand_result_json)
STUB_T(reveal_deferred_trump_json)
STUB_T(choose_trump_decision_json)
STUB_T(choose_card_level1_json)
STUB_T(choose_card_level2_json)
STUB_T(choose_card_level3_json)
STUB_T(boli_choose_card_level1_json)
STUB_T(boli_choose_card_level2_json)
STUB_T(boli_choose_card_level3_json)
STUB_T(boli_choose_bid_json)
STUB_TT(legal_moves_json)
STUB_TT(boli_legal_moves_json)
STUB_TT(current_trick_leader_json)
STUB_TT(boli_current_trick_leader_json)
STUB_TS(get_match_view_json)
STUB_TS(boli_get_match_view_json)
STUB_TS(get_player_view_json)
STUB_TS(boli_get_player_view_json)
STUB_TS(boli_pass_bid_json)
STUB_TST(play_card_json)
STUB_TST(boli_play_card_json)
STUB_TST(declare_trump_json)
STUB_TST(boli_declare_quelt_json)
STUB_TSS(defer_trump_json)
STUB_TSN(cut_deck_json)
STUB_TSN(boli_cut_deck_json)
STUB_TSN(boli_place_bid_json)
