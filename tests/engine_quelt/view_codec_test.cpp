// The computer players' MatchView read back from its own text: it decodes by
// the strict rules and prints the same bytes again.
#include <gtest/gtest.h>

#include "engine/view.hpp"
#include "engine_quelt/engine_api.hpp"

namespace {

using zepo_test::EngineApi;
using zepo_test::Json;
using zepo::view::MatchView;

const EngineApi& E() { return EngineApi::get(); }

// Only a DecodeError counts as a refusal. Any other exception passes through and fails the test.
bool decodes(const std::string& text) {
  try {
    zepo::json::decode_text<MatchView>(text);
    return true;
  } catch (const zepo::json::DecodeError&) {
    return false;
  }
}

// A view of a deferred round: every key present, the deferred position too.
Json deferred_view() {
  Json m = zepo_test::match_with_fresh_deck(2);
  // Seat 1 is the hakem here, so it may both cut and defer. These calls return a round, which must
  // go back into the match before the view is taken.
  Json r = E().json(E().cut_deck_json(m["round"].dump().c_str(), 1, 17))["round"];
  r = E().json(E().defer_trump_json(r.dump().c_str(), 1, 11))["round"];
  m["round"] = r;
  return E().json(E().get_match_view_json(m.dump().c_str(), 1));
}

TEST(MatchViewCodec, ReadsAndWritesItsOwnText) {
  const std::string texts[] = {
      E().text(E().get_match_view_json(zepo_test::match_with_fresh_deck(0).dump().c_str(), 3)),
      deferred_view().dump(),
  };
  // The comparison is on the text itself, so key order and spacing must survive the round trip
  // too.
  for (const auto& t : texts) EXPECT_EQ(zepo::json::to_text(zepo::json::decode_text<MatchView>(t)), t);
}

TEST(MatchViewCodec, OptionalAndRequiredKeys) {
  const Json v = deferred_view();
  ASSERT_TRUE(v.contains("deferredTrumpPosition"));
  auto without = [&](const char* key) {
    Json w = v;
    w.erase(key);
    return w.dump();
  };
  // These two keys may be left out, while each key in the list below is required.
  EXPECT_TRUE(decodes(without("trumpSuit")));
  EXPECT_TRUE(decodes(without("deferredTrumpPosition")));
  for (const char* key : {"seat", "teammateSeat", "dealerSeat", "hakemSeat", "ownHand", "handSizes", "phase",
                          "turnSeat", "currentTrick", "trickHistory", "tricksWon", "roundWins", "roundNumber",
                          "voidSuits"}) {
    EXPECT_FALSE(decodes(without(key))) << key;
  }
  Json nulls = v;
  nulls["trumpSuit"] = nullptr;
  nulls["deferredTrumpPosition"] = nullptr;
  // An additional key, whatever its value, does not stop the decoding.
  nulls["log"] = Json::array({1, 2});
  const MatchView read = zepo::json::decode_text<MatchView>(nulls.dump());
  EXPECT_FALSE(read.trump_suit.has_value());
  EXPECT_FALSE(read.deferred_trump_position.has_value());
  const std::string written = zepo::json::to_text(read);
  // A missing trump is written as null, not dropped.
  EXPECT_NE(written.find(R"("trumpSuit":null,"ownHand")"), std::string::npos) << written;

  Json voids = v;
  voids["voidSuits"] = Json::parse(R"([["H","H"],[],[],[]])");
  const MatchView twice = zepo::json::decode_text<MatchView>(voids.dump());
  // A suit given twice is accepted and kept once.
  EXPECT_EQ(zepo::json::to_text(twice.void_suits[0]), R"(["H"])");

  // Wrong lengths, a phase in the wrong case, and numbers one past what 8 bits (255) and 32 bits
  // (4294967295) can hold.
  struct Case {
    const char* key;
    Json value;
  } bad[] = {
      {"handSizes", Json::array({13, 13, 13})},
      {"handSizes", Json::array({13, 13, 13, 13, 13})},
      {"tricksWon", Json::array({0})},
      {"roundWins", Json::array({0, 0, 0})},
      {"voidSuits", Json::parse("[[],[],[]]")},
      {"seat", 256},
      {"roundNumber", 4294967296},
      {"phase", "Playing"},
  };
  for (const auto& c : bad) {
    // Each case changes one key of a view that decodes, so the refusal can only come from that
    // key.
    Json w = v;
    w[c.key] = c.value;
    EXPECT_FALSE(decodes(w.dump())) << c.key << " " << c.value.dump();
  }
}

}  // namespace
