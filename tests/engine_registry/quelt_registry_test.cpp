// Quelt's handle family: envelope shapes and key order, the round actions on
// stored matches, default actions of seats with and without a role, and the
// next bot step around human seats.
#include <gtest/gtest.h>

#include "engine_registry/envelope_checks.hpp"
#include "engine_registry/registry_support.hpp"

namespace registry_test {
namespace {

// One level per seat, indexed by seat number: seat 0 gets 1 and seat 3 gets 4. The array must have
// four entries, because a Quelt call with another length stops the process.
const std::string kLevels = "[1,2,3,4]";

// With bots false every seat is human, so tests can act through the exports without the next bot
// step cutting or playing for a seat.
Stored create(bool bots) { return create_stored(kQuelt, bots); }

Json take_default(uint64_t h, uint8_t seat, const std::string& levels = kLevels) {
  return Engine::get().json("quelt_take_default_action_json", h, seat, levels.c_str());
}

TEST(QueltRegistry, CreationEnvelopeHasSortedKeysAndOneRoundStarted) {
  Engine& e = Engine::get();
  const std::string text = e.text(kQuelt.create, players_json(4).c_str());
  // Parsed as Ordered because plain Json sorts its keys itself and would hide a wrong order in the
  // text.
  const Ordered env = Ordered::parse(text);
  EXPECT_TRUE(keys_sorted(env)) << text;
  EXPECT_EQ(keys_of(env), (std::vector<std::string>{"events", "handle", "match"}));
  EXPECT_EQ(keys_of(env.at("match")),
            (std::vector<std::string>{"dealerSeat", "players", "round", "roundNumber", "roundWins", "status"}));
  // The exact list also shows that a fresh round prints no deferredTrumpPosition; that key is read
  // further down, after a trump has been deferred.
  EXPECT_EQ(keys_of(env.at("match").at("round")),
            (std::vector<std::string>{"currentTrick", "dealerSeat", "hakemSeat", "hands", "phase", "remainingDeck",
                                      "roundNumber", "trickHistory", "tricksWon", "trumpSuit", "turnSeat", "voidSuits"}));
  ASSERT_EQ(env.at("events").size(), 1u);
  EXPECT_EQ(keys_of(env.at("events")[0]), (std::vector<std::string>{"dealerSeat", "hakemSeat", "roundNumber", "type"}));
  EXPECT_EQ(env.at("events")[0].at("type"), "round_started");
  // The envelope is printed compactly, with no space after a colon or comma.
  EXPECT_EQ(text.find(' '), std::string::npos);
  e.value<void>(kQuelt.destroy, env.at("handle").get<uint64_t>());
}

TEST(QueltRegistry, EveryStepOfAMatchPrintsSortedKeys) {
  Engine& e = Engine::get();
  // Seeded before creation so that the deal and the bots' choices repeat from run to run; the seed
  // is cleared at the end so it does not carry over into later tests.
  e.seed(77);
  const Stored m = create(true);
  int steps = 0;
  bool saw_cut = false;
  // The closing answer with stepped false goes through the same key checks before the break. The
  // break skips the increment, so steps counts only the calls that moved the match.
  for (;; ++steps) {
    const std::string text = e.text(kQuelt.step, m.handle, kLevels.c_str());
    const Ordered env = Ordered::parse(text);
    ASSERT_TRUE(keys_sorted(env)) << text;
    // A card in sorted order opens with rank, so an object that opens with suit would be a card
    // printed in declaration order.
    EXPECT_EQ(text.find("{\"suit\""), std::string::npos);
    for (const auto& ev : env.at("events")) {
      if (ev.at("type") == "deck_cut") {
        saw_cut = true;
        EXPECT_EQ(keys_of(ev), (std::vector<std::string>{"cutIndex", "seat", "type"}));
      }
    }
    if (!env.at("stepped").get<bool>()) break;
  }
  // These two keep the loop from passing on too little: a match that stopped at once would satisfy
  // every check inside it.
  EXPECT_TRUE(saw_cut);
  EXPECT_GT(steps, 50);
  e.value<void>(kQuelt.destroy, m.handle);
  e.clear_seed();
}

TEST(QueltRegistry, CardsPrintSortedInEnvelopesAndDeclaredInStatelessResults) {
  Engine& e = Engine::get();
  const Stored m = create(false);
  const uint8_t hakem = m.match.at("round").at("hakemSeat").get<uint8_t>();
  // The stateless export works on the round text passed in and leaves the stored match uncut, so
  // the handle call below cuts the same round with the same seat and index.
  const std::string stateless = e.text("cut_deck_json", m.match.at("round").dump().c_str(), hakem, uint32_t{10});
  const std::string env = e.text("quelt_cut_deck_json", m.handle, hakem, uint32_t{10});
  EXPECT_NE(stateless.find("{\"suit\":"), std::string::npos);
  EXPECT_EQ(stateless.find("{\"rank\":"), std::string::npos);
  EXPECT_NE(env.find("{\"rank\":"), std::string::npos);
  EXPECT_EQ(env.find("{\"suit\":"), std::string::npos);
  // Same round, whatever the key order.
  EXPECT_EQ(Json::parse(env).at("match").at("round"), Json::parse(stateless).at("round"));
  e.value<void>(kQuelt.destroy, m.handle);
}

TEST(QueltRegistry, RefusedActionsKeepTheStoredMatch) {
  Engine& e = Engine::get();
  const Stored m = create(false);
  const uint8_t hakem = m.match.at("round").at("hakemSeat").get<uint8_t>();
  // The next seat round the table, wrapping at four: hakem 3 gives seat 0.
  const uint8_t other = static_cast<uint8_t>((hakem + 1) & 3);
  const std::string before = e.text(kQuelt.view, m.handle, hakem);
  // Three kinds of refusal on a round that still waits for its cut: the wrong seat, an action of a
  // later phase, and an advance before the round is complete.
  EXPECT_EQ(e.text("quelt_cut_deck_json", m.handle, other, uint32_t{5}),
            R"({"error":"Only the hakem may cut the deck.","ok":false})");
  EXPECT_EQ(e.text("quelt_declare_trump_json", m.handle, hakem, "\"H\""),
            R"({"error":"Trump cannot be declared right now.","ok":false})");
  EXPECT_EQ(e.text("quelt_advance_round_json", m.handle),
            R"({"error":"applyRoundResult called before the round finished.","ok":false})");
  // Compared as raw text, so a refused action that changed anything the hakem can see would show
  // up here.
  EXPECT_EQ(e.text(kQuelt.view, m.handle, hakem), before);
  e.value<void>(kQuelt.destroy, m.handle);
}

TEST(QueltRegistry, PlayerViewIsTheStatelessViewOfTheStoredMatch) {
  Engine& e = Engine::get();
  const Stored m = create(true);
  // The default action cuts the deck and the step then makes the trump decision, so the views are
  // compared on a match that has moved on from its creation envelope.
  take_default(m.handle, m.match.at("round").at("hakemSeat").get<uint8_t>());
  // The match in the step's envelope must equal the one now held under the handle; the view
  // comparison below relies on that.
  const Json stored = Engine::get().json(kQuelt.step, m.handle, kLevels.c_str()).at("match");
  for (uint8_t seat = 0; seat < 4; ++seat)
    EXPECT_EQ(e.text(kQuelt.view, m.handle, seat), e.text("get_player_view_json", stored.dump().c_str(), seat));
  // set replaces the stored match.
  const Stored other = create(true);
  e.value<void>(kQuelt.set, m.handle, other.match.dump().c_str());
  for (uint8_t seat = 0; seat < 4; ++seat) EXPECT_EQ(e.text(kQuelt.view, m.handle, seat), e.text(kQuelt.view, other.handle, seat));
  e.value<void>(kQuelt.destroy, m.handle);
  e.value<void>(kQuelt.destroy, other.handle);
}

TEST(QueltRegistry, SeatsWithoutARoleHaveNothingToDo) {
  Engine& e = Engine::get();
  const Stored m = create(false);
  const uint8_t hakem = m.match.at("round").at("hakemSeat").get<uint8_t>();
  // 4 and 200 are no seats at all, yet they are answered like a seat without a role: ok, no events
  // and an unchanged match, not an error.
  for (uint8_t seat : {uint8_t{0}, uint8_t{1}, uint8_t{2}, uint8_t{3}, uint8_t{4}, uint8_t{200}}) {
    if (seat == hakem) continue;
    const Json r = take_default(m.handle, seat);
    EXPECT_EQ(r.at("ok"), true);
    EXPECT_EQ(r.at("events"), Json::array());
    // Cast to int because a uint8_t would be streamed as a character.
    EXPECT_EQ(r.at("match"), m.match) << int(seat);
  }
  // A human hakem is not cut for by the step.
  const Json step = e.json(kQuelt.step, m.handle, kLevels.c_str());
  EXPECT_EQ(step.at("stepped"), false);
  EXPECT_EQ(step.at("events"), Json::array());
  EXPECT_EQ(step.at("match"), m.match);
  // The default action acts for a human hakem all the same.
  const Json cut = take_default(m.handle, hakem);
  ASSERT_EQ(cut.at("ok"), true);
  EXPECT_EQ(cut.at("events")[0].at("type"), "deck_cut");
  EXPECT_EQ(cut.at("match").at("round").at("phase"), "awaiting_trump");

  // A deferred trump: nobody has anything to do, yet the step reveals it
  // although the hakem is human.
  const Json deferred = e.json("quelt_defer_trump_json", m.handle, hakem, uint8_t{11});
  ASSERT_EQ(deferred.at("ok"), true) << deferred.dump();
  EXPECT_EQ(deferred.at("match").at("round").at("deferredTrumpPosition"), 11);
  // The hakem is included this time: once the trump is deferred, the default action no longer has
  // a role for that seat either.
  for (uint8_t seat = 0; seat < 4; ++seat) {
    const Json r = take_default(m.handle, seat);
    EXPECT_EQ(r.at("events"), Json::array());
    EXPECT_EQ(r.at("match"), deferred.at("match"));
  }
  const Json reveal = e.json(kQuelt.step, m.handle, kLevels.c_str());
  EXPECT_EQ(reveal.at("stepped"), true);
  EXPECT_EQ(reveal.at("events")[0].at("type"), "trump_revealed");
  EXPECT_EQ(reveal.at("match").at("round").at("phase"), "playing");
  e.value<void>(kQuelt.destroy, m.handle);
}

TEST(QueltRegistry, ARoundFinishedByPlayWaitsForAdvance) {
  Engine& e = Engine::get();
  e.seed(5);
  const Stored m = create(false);
  Json match = m.match;
  // The guard ends the loop if actions keep succeeding without finishing the round; the phase
  // assertion after the loop then fails instead of the test hanging.
  for (int guard = 0; match.at("round").at("phase") != "complete" && guard < 200; ++guard) {
    const Json& round = match.at("round");
    const std::string phase = round.at("phase");
    Json r;
    if (phase == "playing") {
      const auto seat = round.at("turnSeat").get<uint8_t>();
      const Json& plays = round.at("currentTrick").at("plays");
      // The lead suit is passed as JSON text: the quoted suit of the first card played, or null
      // when the seat leads the trick and is not bound to a suit.
      const std::string lead = plays.empty() ? "null" : plays[0].at("card").at("suit").dump();
      const Json legal = e.json("legal_moves_json", round.at("hands").at(seat).dump().c_str(), lead.c_str());
      // Any legal card will do, since the test needs a finished round and not a good one; the
      // first is simply at hand.
      r = e.json("quelt_play_card_json", m.handle, seat, legal[0].dump().c_str());
    } else if (phase == "awaiting_deferred_reveal") {
      r = e.json("quelt_reveal_deferred_trump_json", m.handle);
    } else {
      // Covers both the cut and the trump decision, which belong to the hakem. If the default
      // defers the trump, the branch above reveals it on a later pass.
      r = take_default(m.handle, round.at("hakemSeat").get<uint8_t>());
    }
    ASSERT_EQ(r.at("ok"), true) << r.dump();
    // Done last because round and plays refer into match and would dangle once it is replaced.
    match = r.at("match");
  }
  ASSERT_EQ(match.at("round").at("phase"), "complete");
  // The last card completes the round but does not settle it: no new round starts until the
  // advance below.
  EXPECT_EQ(match.at("status"), "in_progress");
  const Json advanced = e.json("quelt_advance_round_json", m.handle);
  ASSERT_EQ(advanced.at("ok"), true);
  ASSERT_EQ(advanced.at("events").size(), 2u);
  EXPECT_EQ(advanced.at("events")[0].at("type"), "round_won");
  EXPECT_EQ(advanced.at("events")[1].at("type"), "round_started");
  EXPECT_EQ(advanced.at("match").at("round").at("phase"), "awaiting_cut");
  // The first advance left a new round waiting for its cut, so a second call is refused and cannot
  // score the same round twice.
  EXPECT_EQ(e.text("quelt_advance_round_json", m.handle),
            R"({"error":"applyRoundResult called before the round finished.","ok":false})");
  e.value<void>(kQuelt.destroy, m.handle);
  e.clear_seed();
}

// A level above 4 or 0 plays level 3; 4 plays as 3; cuts and trump decisions
// are level 1 whatever the levels say.
TEST(QueltRegistry, LevelTable) {
  Engine& e = Engine::get();
  // Supplies real states from every phase of a whole match. The levels used to produce them do not
  // matter to the comparisons.
  const std::vector<Json> states = quelt_stateless_run({2, 2, 2, 2}, 9);
  for (const Json& s : states) {
    const Json& round = s.at("round");
    // Only these phases are compared; cuts, reveals and finished rounds are skipped.
    if (round.at("phase") != "playing" && round.at("phase") != "awaiting_trump") continue;
    // The acting seat must be the one with the role. For any other seat the default action changes
    // nothing, and the comparisons would hold without testing the levels.
    const uint8_t seat = round.at("phase") == "playing" ? round.at("turnSeat").get<uint8_t>()
                                                        : round.at("hakemSeat").get<uint8_t>();
    const uint64_t h = e.value<uint64_t>(kQuelt.hydrate, s.dump().c_str());
    // Each action starts from the same stored state and the same seed.
    const auto act = [&](const char* levels) {
      // Undoes the previous action, which advanced the stored match. With the seed reset as well,
      // two results can differ only through the levels.
      e.value<void>(kQuelt.set, h, s.dump().c_str());
      e.seed(31);
      return take_default(h, seat, levels).at("match");
    };
    EXPECT_EQ(act("[0,0,0,0]"), act("[3,3,3,3]"));
    EXPECT_EQ(act("[9,9,9,9]"), act("[3,3,3,3]"));
    EXPECT_EQ(act("[4,4,4,4]"), act("[3,3,3,3]"));
    if (round.at("phase") == "awaiting_trump") {
      // Checked for trump decisions only, because levels 1 and 3 may choose different cards during
      // play.
      EXPECT_EQ(act("[1,1,1,1]"), act("[3,3,3,3]"));
    }
    e.value<void>(kQuelt.destroy, h);
  }
  e.clear_seed();
}

}  // namespace
}  // namespace registry_test
