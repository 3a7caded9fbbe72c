// Handles: numbering from 1 in a fresh process, separate counters per game,
// numbers never reused, and the "unknown match handle" answer of every export
// in its own shape. Also the size of the library's interface.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "engine_registry/registry_support.hpp"

namespace registry_test {
namespace {

constexpr const char* kUnknownInstance = R"({"error":"unknown match handle","ok":false})";
constexpr const char* kUnknownStep = R"({"error":"unknown match handle","stepped":false})";
constexpr const char* kUnknownView = R"({"error":"unknown match handle"})";

TEST(RegistryHandles, FirstHandlesOfAFreshProcessAreOne) {
  // The child is a fresh run of this test program, so nothing has touched
  // either registry before it: Quelt starts at 1, a hydrate takes 2, and Boli
  // starts at 1 of its own although Quelt matches exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Engine& e = Engine::get();
        const Json q = e.json(kQuelt.create, players_json(4).c_str());
        const auto h2 = e.value<uint64_t>(kQuelt.hydrate, q.at("match").dump().c_str());
        const Json b = e.json(kBoli.create, players_json(6).c_str());
        const auto b2 = e.value<uint64_t>(kBoli.hydrate, b.at("match").dump().c_str());
        const bool ok = q.at("handle") == 1 && h2 == 2 && b.at("handle") == 1 && b2 == 2;
        std::_Exit(ok ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

class Handles : public ::testing::TestWithParam<GameExports> {};

TEST_P(Handles, NumbersFollowOnAndAreNeverReused) {
  const GameExports& g = GetParam();
  Engine& e = Engine::get();
  const Json created = e.json(g.create, players_json(g.seats).c_str());
  const auto first = created.at("handle").get<uint64_t>();
  EXPECT_GE(first, 1u);
  const auto hydrated = e.value<uint64_t>(g.hydrate, created.at("match").dump().c_str());
  EXPECT_EQ(hydrated, first + 1);
  // The hydrated match is the created one, unchanged.
  for (uint8_t seat = 0; seat < g.seats; ++seat) EXPECT_EQ(e.text(g.view, first, seat), e.text(g.view, hydrated, seat));
  e.value<void>(g.destroy, hydrated);
  const Json next = e.json(g.create, players_json(g.seats).c_str());
  EXPECT_EQ(next.at("handle").get<uint64_t>(), hydrated + 1);
  e.value<void>(g.destroy, first);
  e.value<void>(g.destroy, next.at("handle").get<uint64_t>());
}

// Every handle export of a game, called on a handle with the raw answer.
struct Call {
  const char* name;
  std::function<std::string(uint64_t)> call;
  const char* expected;
};

std::vector<Call> quelt_calls() {
  Engine& e = Engine::get();
  const std::string levels = "[1,2,3,4]";
  return {
      {"view", [&e](uint64_t h) { return e.text("quelt_get_player_view_json", h, uint8_t{0}); }, kUnknownView},
      {"cut", [&e](uint64_t h) { return e.text("quelt_cut_deck_json", h, uint8_t{0}, uint32_t{5}); }, kUnknownInstance},
      {"declare", [&e](uint64_t h) { return e.text("quelt_declare_trump_json", h, uint8_t{0}, "\"S\""); }, kUnknownInstance},
      {"defer", [&e](uint64_t h) { return e.text("quelt_defer_trump_json", h, uint8_t{0}, uint8_t{11}); }, kUnknownInstance},
      {"reveal", [&e](uint64_t h) { return e.text("quelt_reveal_deferred_trump_json", h); }, kUnknownInstance},
      {"play", [&e](uint64_t h) { return e.text("quelt_play_card_json", h, uint8_t{0}, R"({"suit":"S","rank":14})"); },
       kUnknownInstance},
      {"advance", [&e](uint64_t h) { return e.text("quelt_advance_round_json", h); }, kUnknownInstance},
      {"default", [&e, levels](uint64_t h) { return e.text("quelt_take_default_action_json", h, uint8_t{0}, levels.c_str()); },
       kUnknownInstance},
      {"step", [&e, levels](uint64_t h) { return e.text("quelt_resolve_next_bot_step_json", h, levels.c_str()); }, kUnknownStep},
  };
}

std::vector<Call> boli_calls() {
  Engine& e = Engine::get();
  const std::string levels = "[1,2,3,0,1,2]";
  return {
      {"view", [&e](uint64_t h) { return e.text("boli_get_player_view_instance_json", h, uint8_t{0}); }, kUnknownView},
      {"cut", [&e](uint64_t h) { return e.text("boli_cut_deck_instance_json", h, uint8_t{0}, uint32_t{5}); }, kUnknownInstance},
      {"bid", [&e](uint64_t h) { return e.text("boli_place_bid_instance_json", h, uint8_t{0}, uint32_t{6}); }, kUnknownInstance},
      {"pass", [&e](uint64_t h) { return e.text("boli_pass_bid_instance_json", h, uint8_t{0}); }, kUnknownInstance},
      {"quelt", [&e](uint64_t h) { return e.text("boli_declare_quelt_instance_json", h, uint8_t{0}, "\"H\""); },
       kUnknownInstance},
      {"play", [&e](uint64_t h) { return e.text("boli_play_card_instance_json", h, uint8_t{0}, R"({"suit":"S","rank":14})"); },
       kUnknownInstance},
      {"advance", [&e](uint64_t h) { return e.text("boli_advance_hand_json", h); }, kUnknownInstance},
      {"default", [&e, levels](uint64_t h) { return e.text("boli_take_default_action_json", h, uint8_t{0}, levels.c_str()); },
       kUnknownInstance},
      {"step", [&e, levels](uint64_t h) { return e.text("boli_resolve_next_bot_step_json", h, levels.c_str()); }, kUnknownStep},
  };
}

TEST_P(Handles, DestroyedAndNeverIssuedHandlesAnswerUnknown) {
  const GameExports& g = GetParam();
  Engine& e = Engine::get();
  const Json created = e.json(g.create, players_json(g.seats).c_str());
  const auto handle = created.at("handle").get<uint64_t>();
  const std::string match_text = created.at("match").dump();
  const auto calls = g.seats == 4 ? quelt_calls() : boli_calls();

  // While the match lives, no export answers unknown.
  for (const Call& c : calls) EXPECT_EQ(c.call(handle).find("unknown match handle"), std::string::npos) << c.name;
  e.value<void>(g.destroy, handle);
  for (const Call& c : calls) EXPECT_EQ(c.call(handle), c.expected) << c.name;

  // Setting a destroyed handle stores nothing; destroying it again does nothing.
  e.value<void>(g.set, handle, match_text.c_str());
  e.value<void>(g.destroy, handle);
  for (const Call& c : calls) EXPECT_EQ(c.call(handle), c.expected) << c.name << " after set";

  for (uint64_t never : {uint64_t{0}, UINT64_MAX})
    for (const Call& c : calls) EXPECT_EQ(c.call(never), c.expected) << c.name << " on " << never;
}

INSTANTIATE_TEST_SUITE_P(Games, Handles, ::testing::Values(kQuelt, kBoli),
                         [](const auto& info) { return info.param.seats == 4 ? "Quelt" : "Boli"; });

TEST(RegistryHandles, TheTwoGamesKeepSeparateMatches) {
  Engine& e = Engine::get();
  const auto boli = e.json(kBoli.create, players_json(6).c_str()).at("handle").get<uint64_t>();
  // A Quelt handle with a number that no Boli match holds is unknown to Boli.
  uint64_t quelt = 0;
  std::vector<uint64_t> made;
  do {
    quelt = e.json(kQuelt.create, players_json(4).c_str()).at("handle").get<uint64_t>();
    made.push_back(quelt);
  } while (quelt <= boli);
  EXPECT_EQ(e.text(kBoli.view, quelt, uint8_t{0}), kUnknownView);
  EXPECT_NE(e.text(kQuelt.view, quelt, uint8_t{0}), kUnknownView);
  // Destroying a number in one game leaves the other game's match of that
  // number in place.
  e.value<void>(kQuelt.destroy, boli);
  EXPECT_NE(e.text(kBoli.view, boli, uint8_t{0}), kUnknownView);
  for (uint64_t h : made) e.value<void>(kQuelt.destroy, h);
  e.value<void>(kBoli.destroy, boli);
}

TEST(RegistryHandles, TheLibraryExportsEightySixNames) {
  std::ifstream in(std::string(ZEPO_SOURCE_DIR) + "/tests/engine_smoke/exports.txt");
  int names = 0;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') ++names;
  // The symbol table itself is checked against this list in engine_smoke.
  EXPECT_EQ(names, 86);
}

}  // namespace
}  // namespace registry_test
