// Plays one all-random Quelt match through the engine library's C interface
// and prints every event, one JSON object a line.
//
//   zepo_demo [seed]
//
// The seed (default 1) seeds the engine's random source and the demo's own
// choices, so the same seed prints the same match.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

using Json = nlohmann::ordered_json;

namespace {

// The fields carry the exact names of the library's exports, because ZEPO_BIND turns a field name
// into the symbol it looks up. JSON goes in as text and comes back as a char* that belongs to the
// library and must go back through free_string.
struct Engine {
  void (*free_string)(char*);
  void (*seed_engine_rng)(uint64_t);
  char* (*create_match_json)(const char*);
  char* (*cut_deck_json)(const char*, uint8_t, uint32_t);
  char* (*declare_trump_json)(const char*, uint8_t, const char*);
  char* (*defer_trump_json)(const char*, uint8_t, uint8_t);
  char* (*reveal_deferred_trump_json)(const char*);
  char* (*play_card_json)(const char*, uint8_t, const char*);
  char* (*legal_moves_json)(const char*, const char*);
  char* (*apply_round_result_json)(const char*);
  char* (*get_random_bots_json)(uint32_t);

  // Wraps each call that returns text. The parsed Json holds its own copy, so the buffer can be
  // released before the value is returned, and text must not be used afterwards.
  Json take(char* text) const {
    Json value = Json::parse(text);
    free_string(text);
    return value;
  }
};

std::string executable_dir() {
  char buf[PATH_MAX];
  // readlink writes no terminating NUL, so the string below is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string path(buf, static_cast<size_t>(n));
  return path.substr(0, path.find_last_of('/'));
}

void* open_engine() {
  // The first candidate that opens wins: a path relative to the executable, then ZEPO_ENGINE_PATH,
  // then a bare name that dlopen looks for in the system's library search path.
  const std::string candidates[] = {executable_dir() + "/../engine/libzepo_engine.so",
                                    ZEPO_ENGINE_PATH, "libzepo_engine.so"};
  for (const auto& path : candidates) {
    // RTLD_NOW resolves undefined symbols at load, so a library with unmet dependencies fails here
    // and the next candidate is tried, instead of failing in the middle of a match.
    if (void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return lib;
  }
  std::fprintf(stderr, "zepo_demo: cannot open the engine library: %s\n", dlerror());
  std::exit(1);
}

template <class F>
void bind(void* lib, F& fn, const char* name) {
  // F is deduced from the field, so the pointer takes the signature declared in Engine. dlsym
  // matches by name alone, so that declaration has to agree with the library.
  fn = reinterpret_cast<F>(dlsym(lib, name));
  if (fn == nullptr) {
    std::fprintf(stderr, "zepo_demo: the engine library lacks %s\n", name);
    std::exit(1);
  }
}

void print_events(const Json& events) {
  for (const auto& e : events) std::printf("%s\n", e.dump().c_str());
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t seed = 1;
  if (argc > 1) {
    char* end = nullptr;
    seed = std::strtoull(argv[1], &end, 10);
    // Rejects text without digits (end has not moved) and trailing characters, so "12x" prints the
    // usage line.
    if (end == argv[1] || *end != '\0') {
      std::fprintf(stderr, "usage: zepo_demo [seed]\n");
      return 2;
    }
  }

  void* lib = open_engine();
  Engine e{};
#define ZEPO_BIND(name) bind(lib, e.name, #name)
  ZEPO_BIND(free_string);
  ZEPO_BIND(seed_engine_rng);
  ZEPO_BIND(create_match_json);
  ZEPO_BIND(cut_deck_json);
  ZEPO_BIND(declare_trump_json);
  ZEPO_BIND(defer_trump_json);
  ZEPO_BIND(reveal_deferred_trump_json);
  ZEPO_BIND(play_card_json);
  ZEPO_BIND(legal_moves_json);
  ZEPO_BIND(apply_round_result_json);
  ZEPO_BIND(get_random_bots_json);
#undef ZEPO_BIND

  e.seed_engine_rng(seed);
  std::mt19937_64 choices(seed);
  // Gives 0 to n - 1, so n must not be 0. Each call consumes one number, so adding or moving a
  // pick changes the rest of the match for a given seed.
  auto pick = [&](uint64_t n) { return static_cast<uint32_t>(choices() % n); };

  const Json names = e.take(e.get_random_bots_json(4));
  std::printf("Quelt, seed %llu: %s and %s (team 0) against %s and %s (team 1)\n",
              static_cast<unsigned long long>(seed), names[0].get<std::string>().c_str(),
              names[2].get<std::string>().c_str(), names[1].get<std::string>().c_str(),
              names[3].get<std::string>().c_str());

  Json players = Json::array();
  for (int seat = 0; seat < 4; ++seat) players.push_back({{"seat", seat}, {"isBot", true}});
  Json created = e.take(e.create_match_json(players.dump().c_str()));
  print_events(created["events"]);
  Json match = created["match"];

  // The quotes are part of the values, since the export takes the suit as JSON text.
  static const char* kSuits[] = {"\"S\"", "\"H\"", "\"D\"", "\"C\""};
  while (match["status"] == "in_progress") {
    // A reference into match, so assigning to round at the end of the loop updates the match
    // itself.
    Json& round = match["round"];
    const std::string phase = round["phase"];
    const std::string text = round.dump();
    const auto hakem = round["hakemSeat"].get<uint8_t>();
    Json result;
    if (phase == "awaiting_cut") {
      // pick(53) gives a cut position from 0 to 52.
      result = e.take(e.cut_deck_json(text.c_str(), hakem, pick(53)));
    } else if (phase == "awaiting_trump") {
      if (pick(2) == 0) {
        result = e.take(e.declare_trump_json(text.c_str(), hakem, kSuits[pick(4)]));
      } else {
        result = e.take(e.defer_trump_json(text.c_str(), hakem, pick(2) == 0 ? 11 : 13));
      }
    } else if (phase == "awaiting_deferred_reveal") {
      result = e.take(e.reveal_deferred_trump_json(text.c_str()));
    } else if (phase == "playing") {
      const auto seat = round["turnSeat"].get<uint8_t>();
      const Json& plays = round["currentTrick"]["plays"];
      // An empty trick passes JSON null; otherwise the first card's suit goes in as quoted JSON.
      const std::string lead = plays.empty() ? "null" : plays[0]["card"]["suit"].dump();
      const Json legal =
          e.take(e.legal_moves_json(round["hands"][seat].dump().c_str(), lead.c_str()));
      const std::string card = legal[pick(legal.size())].dump();
      result = e.take(e.play_card_json(text.c_str(), seat, card.c_str()));
    } else {
      // Any other phase is scored here. This export takes and returns the whole match, so the loop
      // continues past the code that handles a round result.
      Json scored = e.take(e.apply_round_result_json(match.dump().c_str()));
      print_events(scored["events"]);
      match = scored["match"];
      continue;
    }
    if (!result["ok"].get<bool>()) {
      std::fprintf(stderr, "zepo_demo: refused: %s\n", result["error"].dump().c_str());
      return 1;
    }
    print_events(result["events"]);
    round = result["round"];
  }
  std::printf("Team %d wins the match %d to %d after %u rounds.\n", match["winner"].get<int>(),
              match["roundWins"][match["winner"].get<int>()].get<int>(),
              match["roundWins"][1 - match["winner"].get<int>()].get<int>(),
              match["roundNumber"].get<unsigned>());
  dlclose(lib);
  return 0;
}
