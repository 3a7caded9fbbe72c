// Malformed arguments of the handle exports stop the process with the shared
// texts, whether or not the handle is known: a levels array of the other
// game's length or with a number above 255, a player list of the wrong size,
// a match that is not a match.
#include <gtest/gtest.h>

#include <functional>

#include "engine_registry/registry_support.hpp"

namespace registry_test {
namespace {

// EXPECT_DEATH treats this as a regular expression and searches the child's stderr for it, so
// other output around the text does no harm.
constexpr const char* kBadShape = "FFI input must decode to the expected shape";
constexpr const char* kNotUtf8 = "FFI input must be valid UTF-8";

struct Malformed {
  // Becomes the suffix of the generated test name, so it must be unique and hold only letters and
  // digits.
  const char* name;
  // Deferred in a function so that building the table calls no export; the body first runs inside
  // the death-test child.
  std::function<void()> call;
  const char* message;
};

class MalformedArguments : public ::testing::TestWithParam<Malformed> {};

TEST_P(MalformedArguments, StopTheProcess) {
  // The child starts the test program again instead of continuing a fork, so each case loads the
  // engine in its own process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Both parts must hold: the call has to end the process, and the message has to match. A call
  // that returns an error envelope fails the case.
  EXPECT_DEATH(GetParam().call(), GetParam().message);
}

Engine& engine() { return Engine::get(); }

// Called from within a case's function, so the match lives in the child's registry and needs no
// destroy: the process ends with it.
uint64_t quelt_match() { return engine().json(kQuelt.create, players_json(4).c_str()).at("handle").get<uint64_t>(); }
uint64_t boli_match() { return engine().json(kBoli.create, players_json(6).c_str()).at("handle").get<uint64_t>(); }

// Handle 0 with bad levels must stop the process too, not answer "unknown match handle". 256 is
// the first number that does not fit a uint8_t level, and the byte 0xff cannot occur in UTF-8.
const Malformed kCases[] = {
    {"QueltStepSixLevels", [] { engine().text(kQuelt.step, quelt_match(), "[1,1,1,1,1,1]"); }, kBadShape},
    {"QueltStepLevelAbove255", [] { engine().text(kQuelt.step, quelt_match(), "[1,1,1,256]"); }, kBadShape},
    {"QueltDefaultThreeLevels", [] { engine().text(kQuelt.take_default, quelt_match(), uint8_t{0}, "[1,1,1]"); }, kBadShape},
    {"QueltStepUnknownHandleBadLevels", [] { engine().text(kQuelt.step, uint64_t{0}, "[1,1]"); }, kBadShape},
    {"QueltCreateFivePlayers", [] { engine().text(kQuelt.create, players_json(5).c_str()); }, kBadShape},
    {"QueltHydrateNotAMatch", [] { engine().value<uint64_t>(kQuelt.hydrate, "{\"round\":1}"); }, kBadShape},
    {"QueltSetNotUtf8", [] { engine().value<void>(kQuelt.set, uint64_t{1}, "\xff"); }, kNotUtf8},
    {"QueltDeclareBadSuit", [] { engine().text("quelt_declare_trump_json", quelt_match(), uint8_t{0}, "\"X\""); }, kBadShape},
    {"QueltPlayBadCard", [] { engine().text("quelt_play_card_json", quelt_match(), uint8_t{0}, "{\"suit\":\"S\"}"); }, kBadShape},
    {"BoliStepFourLevels", [] { engine().text(kBoli.step, boli_match(), "[1,1,1,1]"); }, kBadShape},
    {"BoliDefaultLevelAbove255", [] { engine().text(kBoli.take_default, boli_match(), uint8_t{0}, "[1,1,1,1,1,300]"); }, kBadShape},
    {"BoliCreateFourPlayers", [] { engine().text(kBoli.create, players_json(4).c_str()); }, kBadShape},
    {"BoliHydrateQueltMatch", [] {
       // A real Quelt match is well-formed JSON, so what Boli refuses here is its shape and not
       // its syntax.
       const std::string quelt = engine().json(kQuelt.create, players_json(4).c_str()).at("match").dump();
       engine().value<uint64_t>(kBoli.hydrate, quelt.c_str());
     }, kBadShape},
};

INSTANTIATE_TEST_SUITE_P(Registry, MalformedArguments, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace registry_test
