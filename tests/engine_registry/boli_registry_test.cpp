// Boli's handle family: envelope shapes, refusals, the quelt ask, a hand ended
// by a play and scored by the step, a hand nobody bid, and the level table that
// differs from Quelt's (level 3 also bids and names the quelt).
#include <gtest/gtest.h>

#include <algorithm>

#include "engine_registry/envelope_checks.hpp"
#include "engine_registry/registry_support.hpp"

namespace registry_test {
namespace {

// One level for each of the six seats, in seat order.
const std::string kLevels = "[1,2,3,0,1,2]";

Stored create(bool bots) { return create_stored(kBoli, bots); }

// Stores the given match and returns its handle, which the calling test has to destroy.
uint64_t hydrate(const Json& match) { return Engine::get().value<uint64_t>(kBoli.hydrate, match.dump().c_str()); }

Json take_default(uint64_t h, uint8_t seat, const std::string& levels = kLevels) {
  return Engine::get().json("boli_take_default_action_json", h, seat, levels.c_str());
}

// A deterministic match (level 2 everywhere: no random card picks).
const std::vector<Json>& level2_states() {
  // The run is played once and shared by the tests below. Neighbours matter: states[i + 1] is what
  // one action at level 2 makes of states[i], so the list serves as the expected results.
  static const std::vector<Json> states = [] {
    auto s = boli_stateless_run({2, 2, 2, 2, 2, 2}, 21);
    // The run leaves a seed behind, which must not carry over into whichever test happened to ask
    // for the states first.
    Engine::get().clear_seed();
    return s;
  }();
  return states;
}

TEST(BoliRegistry, CreationEnvelopeHasSortedKeysAndOneHandStarted) {
  Engine& e = Engine::get();
  const std::string text = e.text(kBoli.create, players_json(6).c_str());
  const Ordered env = Ordered::parse(text);
  EXPECT_TRUE(keys_sorted(env)) << text;
  EXPECT_EQ(keys_of(env), (std::vector<std::string>{"events", "handle", "match"}));
  EXPECT_EQ(keys_of(env.at("match")), (std::vector<std::string>{"dealerSeat", "handNumber", "lead", "leadingTeam",
                                                                 "players", "round", "status"}));
  ASSERT_EQ(env.at("events").size(), 1u);
  EXPECT_EQ(env.at("events")[0].at("type"), "hand_started");
  // Before a hand is finished the key is absent, not null.
  EXPECT_FALSE(env.at("match").at("round").contains("outcome"));
  e.value<void>(kBoli.destroy, env.at("handle").get<uint64_t>());
}

TEST(BoliRegistry, EveryStepOfAMatchPrintsSortedKeys) {
  Engine& e = Engine::get();
  e.seed(78);
  const Stored m = create(true);
  bool saw_outcome = false;
  // The loop ends at the first step that reports nothing done, and that last envelope is checked
  // as well.
  for (;;) {
    const std::string text = e.text(kBoli.step, m.handle, kLevels.c_str());
    const Ordered env = Ordered::parse(text);
    ASSERT_TRUE(keys_sorted(env)) << text;
    // In sorted order a card begins with its rank, so an object that opens with the suit would be
    // a card printed in the wrong key order.
    EXPECT_EQ(text.find("{\"suit\""), std::string::npos);
    saw_outcome = saw_outcome || env.at("match").at("round").contains("outcome");
    if (!env.at("stepped").get<bool>()) break;
  }
  // Makes sure the loop also met the envelopes of finished hands, whose extra key has to be sorted
  // in as well.
  EXPECT_TRUE(saw_outcome);
  e.value<void>(kBoli.destroy, m.handle);
  e.clear_seed();
}

TEST(BoliRegistry, RefusalsCarryTheRulesMessages) {
  Engine& e = Engine::get();
  const Stored m = create(false);
  const Json& round = m.match.at("round");
  const uint8_t cutter = round.at("bidOrder")[0].get<uint8_t>();
  // The remainder wraps the seat after 5 back to 0.
  const uint8_t other = static_cast<uint8_t>((cutter + 1) % 6);
  // Kept to show after the three refusals that none of them changed the stored match.
  const std::string before = e.text(kBoli.view, m.handle, cutter);
  EXPECT_EQ(e.text("boli_cut_deck_instance_json", m.handle, other, uint32_t{5}),
            R"({"error":"Only the player to the dealer's right may cut the deck.","ok":false})");
  EXPECT_EQ(e.text("boli_place_bid_instance_json", m.handle, cutter, uint32_t{6}),
            R"({"error":"Bidding is not open right now.","ok":false})");
  EXPECT_EQ(e.text("boli_advance_hand_json", m.handle),
            R"({"error":"applyHandResult called before the hand finished.","ok":false})");
  EXPECT_EQ(e.text(kBoli.view, m.handle, cutter), before);
  // The hand actions run on the stored hand only.
  const Json cut = e.json("boli_cut_deck_instance_json", m.handle, cutter, uint32_t{7});
  ASSERT_EQ(cut.at("ok"), true);
  // The same cut through the export that takes the round as text must give the same round as the
  // one on the handle.
  EXPECT_EQ(cut.at("match").at("round"),
            Json::parse(e.text("boli_cut_deck_json", round.dump().c_str(), cutter, uint32_t{7})).at("round"));
  const uint8_t bidder = cut.at("match").at("round").at("bidTurnSeat").get<uint8_t>();
  EXPECT_EQ(e.text("boli_pass_bid_instance_json", m.handle, static_cast<uint8_t>((bidder + 1) % 6)),
            R"({"error":"It is not your turn to bid.","ok":false})");
  // What each seat sees through the handle must match the view built from the match that the cut
  // returned.
  for (uint8_t seat = 0; seat < 6; ++seat)
    EXPECT_EQ(e.text(kBoli.view, m.handle, seat),
              e.text("boli_get_player_view_json", cut.at("match").dump().c_str(), seat));
  e.value<void>(kBoli.destroy, m.handle);
}

TEST(BoliRegistry, WhileTheQueltIsAskedOnlyTheBidderActs) {
  Engine& e = Engine::get();
  const auto& states = level2_states();
  const auto asked = std::find_if(states.begin(), states.end(), [](const Json& s) {
    return !s.at("round").at("pendingQueltSeat").is_null();
  });
  // The iterator is dereferenced right below, so the test must stop here if the run never asked
  // for a quelt.
  ASSERT_NE(asked, states.end());
  const uint64_t h = hydrate(*asked);
  const uint8_t bidder = asked->at("round").at("bidderSeat").get<uint8_t>();
  // Seats 6 and 7 do not exist at a table of six. They get the same answer as a seat that has
  // nothing to decide: ok, no events and an unchanged match.
  for (uint8_t seat = 0; seat < 8; ++seat) {
    if (seat == bidder) continue;
    const Json r = take_default(h, seat, "[2,2,2,2,2,2]");
    EXPECT_EQ(r.at("ok"), true);
    EXPECT_EQ(r.at("events"), Json::array()) << int(seat);
    EXPECT_EQ(r.at("match"), *asked);
  }
  // The seat on turn offers a card from its own hand, so the pending quelt is the only reason left
  // to refuse it.
  EXPECT_EQ(e.text("boli_play_card_instance_json", h, asked->at("round").at("turnSeat").get<uint8_t>(),
                   asked->at("round").at("hands").at(asked->at("round").at("turnSeat").get<int>())[0].dump().c_str()),
            R"({"error":"Waiting for quelt to be declared.","ok":false})");
  const Json declared = take_default(h, bidder, "[2,2,2,2,2,2]");
  ASSERT_EQ(declared.at("ok"), true);
  EXPECT_EQ(declared.at("events")[0].at("type"), "quelt_declared");
  // The run was played at level 2 as well, so the default action must lead to the state that
  // follows in the list.
  EXPECT_EQ(declared.at("match"), *(asked + 1));
  e.value<void>(kBoli.destroy, h);
}

TEST(BoliRegistry, AHandEndedByPlayIsScoredByTheStep) {
  Engine& e = Engine::get();
  const auto& states = level2_states();
  size_t i = 0;
  // Looks for the last card of a hand: a playing state followed by a complete one. The bound keeps
  // states[i + 1] valid, and the assertion below fails if no such pair exists.
  while (i + 1 < states.size() &&
         !(states[i].at("round").at("phase") == "playing" && states[i + 1].at("round").at("phase") == "complete"))
    ++i;
  ASSERT_LT(i + 1, states.size());
  const uint64_t h = hydrate(states[i]);
  const uint8_t seat = states[i].at("round").at("turnSeat").get<uint8_t>();
  const std::string view = e.text("boli_get_match_view_json", states[i].dump().c_str(), seat);
  // The level 2 chooser picks the card, as it did in the recorded run, so the result can be
  // compared with the next recorded state.
  const std::string card = e.text("boli_choose_card_level2_json", view.c_str());
  const Json played = e.json("boli_play_card_instance_json", h, seat, card.c_str());
  ASSERT_EQ(played.at("ok"), true);
  EXPECT_EQ(played.at("match").at("round").at("phase"), "complete");
  // The play ends the hand but does not score it. The points, the next hand or the end of the
  // match come only with the step below.
  EXPECT_EQ(played.at("match").at("status"), "in_progress");
  EXPECT_EQ(played.at("match"), states[i + 1]);
  const Json scored = e.json(kBoli.step, h, "[2,2,2,2,2,2]");
  EXPECT_EQ(scored.at("stepped"), true);
  ASSERT_EQ(scored.at("events").size(), 2u);
  EXPECT_EQ(scored.at("events")[0].at("type"), "hand_won");
  // The second event depends on the score: either another hand begins or this one decided the
  // match.
  const std::string second = scored.at("events")[1].at("type");
  EXPECT_TRUE(second == "hand_started" || second == "match_won") << second;
  EXPECT_EQ(scored.at("match"), states[i + 2]);
  e.value<void>(kBoli.destroy, h);
}

TEST(BoliRegistry, AHandNobodyBidIsScoredByTheStepAmongHumans) {
  Engine& e = Engine::get();
  const Stored m = create(false);
  EXPECT_EQ(e.json(kBoli.step, m.handle, kLevels.c_str()).at("stepped"), false);  // a human cuts
  Json r = e.json("boli_cut_deck_instance_json", m.handle, m.match.at("round").at("bidOrder")[0].get<uint8_t>(),
                  uint32_t{0});
  int passes = 0;
  // The limit keeps the test from hanging if the bidding never closed. The phase assertion after
  // the loop would then fail.
  while (r.at("match").at("round").at("phase") == "bidding" && passes < 100) {
    EXPECT_EQ(e.json(kBoli.step, m.handle, kLevels.c_str()).at("stepped"), false);  // a human bids
    const uint8_t seat = r.at("match").at("round").at("bidTurnSeat").get<uint8_t>();
    r = e.json("boli_pass_bid_instance_json", m.handle, seat);
    ASSERT_EQ(r.at("ok"), true) << r.dump();
    ++passes;
  }
  ASSERT_EQ(r.at("match").at("round").at("phase"), "no_bid");
  EXPECT_EQ(r.at("match").at("status"), "in_progress");
  // Scoring needs no player's decision, so the step goes ahead even though every seat is human.
  const Json scored = e.json(kBoli.step, m.handle, kLevels.c_str());
  EXPECT_EQ(scored.at("stepped"), true);
  ASSERT_EQ(scored.at("events").size(), 2u);
  EXPECT_EQ(scored.at("events")[0].at("type"), "hand_won");
  EXPECT_EQ(scored.at("events")[1].at("type"), "hand_started");
  EXPECT_EQ(scored.at("match").at("round").at("phase"), "awaiting_cut");
  // The new hand waits for its cut, which is again up to a human, so the step has nothing to do.
  EXPECT_EQ(e.json(kBoli.step, m.handle, kLevels.c_str()).at("stepped"), false);
  e.value<void>(kBoli.destroy, m.handle);
}

// Level 3 bids and names the quelt with its own choosers, every other level
// with level 1's; cards: 1 and 2 their own, anything else level 3.
TEST(BoliRegistry, LevelTable) {
  Engine& e = Engine::get();
  const auto& states = level2_states();
  int bids = 0, quelts = 0, cards = 0;
  // The first few hands are enough to meet every kind of decision.
  const size_t n = std::min<size_t>(states.size() - 1, 400);
  for (size_t k = 0; k < n; ++k) {
    const Json& s = states[k];
    const Json& next = states[k + 1];
    const Json& round = s.at("round");
    const std::string phase = round.at("phase");
    uint8_t seat = 0;
    if (phase == "bidding") {
      seat = round.at("bidTurnSeat").get<uint8_t>();
      // The pending quelt has to be tested before plain play, because the phase is "playing" in
      // both. In the other order these states would be counted as card plays.
      ++bids;
    } else if (phase == "playing" && !round.at("pendingQueltSeat").is_null()) {
      seat = round.at("bidderSeat").get<uint8_t>();
      ++quelts;
    } else if (phase == "playing") {
      seat = round.at("turnSeat").get<uint8_t>();
      ++cards;
    } else {
      // In the remaining phases no bid, quelt or card is chosen, so the level table has nothing to
      // show.
      continue;
    }
    const uint64_t h = hydrate(s);
    const auto act = [&](const char* levels) {
      // Every call first puts the original state back, so the levels are compared from the same
      // position although they share one handle.
      e.value<void>(kBoli.set, h, s.dump().c_str());
      return take_default(h, seat, levels).at("match");
    };
    // Under level 3 the bid and the quelt come from the level-3 choosers.
    const std::string view = e.text("boli_get_match_view_json", s.dump().c_str(), seat);
    const Json by3 = act("[3,3,3,3,3,3]");
    if (phase == "bidding") {
      // An empty result means a pass, so the expected round comes from the export for passing
      // instead of the one for bidding.
      const auto bid = boli::bots::level3::choose_bid(decode_boli_view(view));
      const std::string expected = bid ? e.text("boli_place_bid_json", round.dump().c_str(), seat, *bid)
                                       : e.text("boli_pass_bid_json", round.dump().c_str(), seat);
      EXPECT_EQ(by3.at("round"), Json::parse(expected).at("round"));
      // The run was recorded at level 2, which bids like level 1. Level 0 has to make the same bid
      // and so reach the same next state.
      EXPECT_EQ(act("[0,0,0,0,0,0]"), next);
      EXPECT_EQ(act("[2,2,2,2,2,2]"), next);
    } else if (!round.at("pendingQueltSeat").is_null()) {
      const std::string suit = zepo::json::to_text(boli::bots::level3::choose_quelt(decode_boli_view(view)));
      EXPECT_EQ(by3.at("round"),
                e.json("boli_declare_quelt_json", round.dump().c_str(), seat, suit.c_str()).at("round"));
      EXPECT_EQ(act("[9,9,9,9,9,9]"), next);
      EXPECT_EQ(act("[1,1,1,1,1,1]"), next);
    } else {
      // Levels 0 and 4 are neither 1 nor 2, so they must play the level 3 card. Level 2 has to
      // repeat the recorded play.
      EXPECT_EQ(act("[0,0,0,0,0,0]"), by3);
      EXPECT_EQ(act("[4,4,4,4,4,4]"), by3);
      EXPECT_EQ(act("[2,2,2,2,2,2]"), next);
    }
    e.value<void>(kBoli.destroy, h);
  }
  // The checks sit in branches, so a run that never reached one of them would pass without testing
  // it.
  EXPECT_GT(bids, 0);
  EXPECT_GT(quelts, 0);
  EXPECT_GT(cards, 0);
}

}  // namespace
}  // namespace registry_test
