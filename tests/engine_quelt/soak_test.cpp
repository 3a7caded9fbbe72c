// Whole matches of random legal moves through the exports, with the rules'
// invariants checked after every step, illegal moves probed before every step,
// and seeded runs repeated byte for byte, also on two threads at once.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

#include "engine_quelt/engine_api.hpp"
#include "support/engine_seed.hpp"

namespace {

using zepo_test::card;
using zepo_test::EngineApi;
using zepo_test::Json;

const EngineApi& E() { return EngineApi::get(); }

#if ZEPO_LONG_SOAK
// The short run plays seeds 1000 to 1024, the long one seeds 1000 to 3999, so a seed that fails in
// the short run is also part of the long one.
constexpr int kMatches = 3000;
#else
constexpr int kMatches = 25;
#endif

// Suit text followed by the rank, such as "H12". The set in check_round relies on two different
// cards never sharing a key.
std::string key(const Json& c) { return c["suit"].get<std::string>() + std::to_string(c["rank"].get<int>()); }

// Our own reading of who wins a trick.
int trick_winner(const Json& plays, const Json& trump) {
  // The suit that counts starts as the led one and switches to trump as soon as one play is a
  // trump. With H12 led, S2 played and S as trump, only spades are compared and S2 wins. The plays
  // must not be empty, as the first one is read unconditionally.
  std::string suit = plays[0]["card"]["suit"];
  if (!trump.is_null()) {
    for (const auto& p : plays)
      if (p["card"]["suit"] == trump) suit = trump.get<std::string>();
  }
  // Starting below every rank lets the first card of the deciding suit take the lead. At least one
  // play has that suit, so a seat is always found.
  int best = -1, best_rank = -1;
  for (const auto& p : plays) {
    if (p["card"]["suit"] == suit && p["card"]["rank"].get<int>() > best_rank) {
      best_rank = p["card"]["rank"];
      best = p["seat"];
    }
  }
  return best;
}

// The ASSERT macros only leave this function, so a caller has to wrap it in
// ASSERT_NO_FATAL_FAILURE to stop as well.
void check_round(const Json& r) {
  // 52 distinct cards, all of the deck, wherever they are.
  std::set<std::string> seen;
  // The count and the set are both needed: if one card sat in two places and another was lost, the
  // count would still be 52 but the set would hold 51.
  size_t count = 0;
  auto add = [&](const Json& c) {
    seen.insert(key(c));
    ++count;
  };
  for (const auto& h : r["hands"]) for (const auto& c : h) add(c);
  for (const auto& c : r["remainingDeck"]) add(c);
  for (const auto& t : r["trickHistory"]) for (const auto& p : t["plays"]) add(p["card"]);
  for (const auto& p : r["currentTrick"]["plays"]) add(p["card"]);
  ASSERT_EQ(count, 52u);
  ASSERT_EQ(seen.size(), 52u);

  // Tricks: four plays each, the right winner, counted for the right team.
  int won[2] = {0, 0};
  // Pairs of seat and suit, worked out from the plays alone and later compared with what the
  // engine wrote down.
  std::set<std::pair<int, std::string>> voids;
  auto note_voids = [&](const Json& plays) {
    if (plays.empty()) return;
    const std::string led = plays[0]["card"]["suit"];
    for (const auto& p : plays)
      if (p["card"]["suit"] != led) voids.insert({p["seat"].get<int>(), led});
  };
  // The hakem leads the first trick, and after that the winner of each trick leads the next.
  int lead = r["hakemSeat"];
  for (const auto& t : r["trickHistory"]) {
    ASSERT_EQ(t["plays"].size(), 4u);
    ASSERT_EQ(t["leadSeat"], lead);
    // Play moves down one seat at a time, as adding 3 modulo 4 is subtracting 1. A lead of 1 gives
    // the seats 1, 0, 3, 2.
    for (int k = 0; k < 4; ++k) ASSERT_EQ(t["plays"][k]["seat"], (lead + 3 * k) & 3);
    const int w = trick_winner(t["plays"], r["trumpSuit"]);
    ASSERT_EQ(t["winnerSeat"], w);
    // The low bit of a seat is its team: seats 0 and 2 are team 0, seats 1 and 3 team 1.
    ++won[w & 1];
    lead = w;
    note_voids(t["plays"]);
  }
  // The unfinished trick counts too, so a void has to be recorded with the very card that shows
  // it, not when the trick closes.
  note_voids(r["currentTrick"]["plays"]);
  ASSERT_EQ(r["tricksWon"][0], won[0]);
  ASSERT_EQ(r["tricksWon"][1], won[1]);
  // Voids exactly where a seat failed to follow.
  std::set<std::pair<int, std::string>> written;
  for (int seat = 0; seat < 4; ++seat)
    for (const auto& s : r["voidSuits"][seat]) written.insert({seat, s.get<std::string>()});
  ASSERT_EQ(written, voids);

  // The round must stop at the seventh trick of either team, which is why neither count may ever
  // go past 7.
  const bool over = won[0] >= 7 || won[1] >= 7;
  ASSERT_LE(std::max(won[0], won[1]), 7);
  ASSERT_EQ(r["phase"] == "complete", over);
  if (over) {
    const int t = won[0] == 7 ? 0 : 1;
    ASSERT_EQ(r["winningTeam"], t);
    const bool sweep = won[1 - t] == 0;
    const bool hakem_team = t == (r["hakemSeat"].get<int>() & 1);
    // A sweep by the hakem's team is a kot, a sweep against it a gKot. Otherwise the key must be
    // missing altogether, not present as false.
    ASSERT_EQ(r.contains("kot"), sweep && hakem_team);
    ASSERT_EQ(r.contains("gKot"), sweep && !hakem_team);
    if (r.contains("kot")) { ASSERT_EQ(r["kot"], true); }
    if (r.contains("gKot")) { ASSERT_EQ(r["gKot"], true); }
  } else {
    ASSERT_FALSE(r.contains("winningTeam"));
    ASSERT_FALSE(r.contains("kot") || r.contains("gKot"));
  }
  if (r["phase"] == "playing") {
    ASSERT_FALSE(r["trumpSuit"].is_null());
    ASSERT_FALSE(r.contains("deferredTrumpPosition"));
    // After the loop above, lead is the winner of the last finished trick, or the hakem if there
    // is none yet. With lead 3 and two cards down, the turn is (3 + 6) & 3 = 1.
    ASSERT_EQ(r["currentTrick"]["leadSeat"], lead);
    const int n = static_cast<int>(r["currentTrick"]["plays"].size());
    ASSERT_EQ(r["turnSeat"], (lead + 3 * n) & 3);
  }
}

std::string refusal(const std::string& state, int seat, const Json& c) {
  const Json res = E().json(E().play_card_json(state.c_str(), static_cast<uint8_t>(seat), c.dump().c_str()));
  // An accepted move comes back as a word that matches none of the expected messages, so the
  // comparison in the caller fails and shows what happened.
  if (res["ok"].get<bool>()) return "accepted";
  return res["error"];
}

// Before each step: every illegal move is refused with its message.
void probe_illegal_moves(const Json& r) {
  const int hakem = r["hakemSeat"];
  const std::string state = r.dump();
  const std::string phase = r["phase"];
  if (phase != "playing") {
    ASSERT_EQ(refusal(state, r["turnSeat"], card("S", 2)), "No card can be played right now.");
  }
  if (phase != "awaiting_cut") {
    ASSERT_EQ(E().json(E().cut_deck_json(state.c_str(), hakem, 0))["error"], "The deck cannot be cut right now.");
  } else {
    // The cut point 0 is valid here, so the seat is the only thing to refuse. In the next probe
    // the seat is right and 53 is one more than the deck holds.
    ASSERT_EQ(E().json(E().cut_deck_json(state.c_str(), (hakem + 1) & 3, 0))["error"], "Only the hakem may cut the deck.");
    ASSERT_EQ(E().json(E().cut_deck_json(state.c_str(), hakem, 53))["error"], "Invalid cut point.");
  }
  if (phase == "awaiting_trump") {
    ASSERT_EQ(E().json(E().declare_trump_json(state.c_str(), (hakem + 2) & 3, "\"S\""))["error"], "Only the hakem may declare trump.");
    // Position 12 lies between the two allowed ones, so a plain range check from 11 to 13 would be
    // caught here.
    ASSERT_EQ(E().json(E().defer_trump_json(state.c_str(), hakem, 12))["error"], "Deferred trump position must be the 11th or 13th card.");
  } else {
    ASSERT_EQ(E().json(E().defer_trump_json(state.c_str(), hakem, 11))["error"], "Trump cannot be declared right now.");
  }
  if (phase != "awaiting_deferred_reveal") {
    ASSERT_EQ(E().json(E().reveal_deferred_trump_json(state.c_str()))["error"], "There is no deferred trump to reveal right now.");
  }
  if (phase != "playing") return;
  const int seat = r["turnSeat"];
  const Json& hand = r["hands"][seat];
  const int other = (seat + 1) & 3;
  // The turn moves down, so seat + 1 is the player before this one. In the last trick that player
  // may already have an empty hand.
  if (!r["hands"][other].empty()) {
    ASSERT_EQ(refusal(state, other, r["hands"][other][0]), "It is not your turn.");
    ASSERT_EQ(refusal(state, seat, r["hands"][other][0]), "That card is not in your hand.");
  }
  const Json& plays = r["currentTrick"]["plays"];
  if (plays.empty()) return;
  const std::string led = plays[0]["card"]["suit"];
  bool holds_led = false;
  for (const auto& c : hand) holds_led |= c["suit"] == led;
  // A seat without the led suit may play any card, so there is no illegal card of its own to try.
  if (!holds_led) return;
  for (const auto& c : hand) {
    if (c["suit"] != led) {
      ASSERT_EQ(refusal(state, seat, c), "You must follow suit (" + led + ").");
      break;
    }
  }
}

struct SoakStats {
  int matches = 0, rounds = 0, kots = 0, gkots = 0, defers = 0;
};

void check_step(const std::string& kind, const Json& before, const std::string& result, SoakStats& stats) {
  const Json res = Json::parse(result);
  ASSERT_TRUE(res["ok"].get<bool>()) << result;
  // The step has already been made, but the probes work on the round as it was before it, handed
  // over as text.
  ASSERT_NO_FATAL_FAILURE(probe_illegal_moves(before["round"]));
  if (kind != "score") {
    // Every kind but "score" returns a round, which is checked in full. Scoring returns a match
    // and is checked below.
    ASSERT_FALSE(res["events"].empty());
    ASSERT_NO_FATAL_FAILURE(check_round(res["round"]));
    if (kind == "defer") ++stats.defers;
    return;
  }
  // Scoring: points, rotation, the next round, the end of the match.
  ++stats.rounds;
  const Json& r = before["round"];
  const Json& m = res["match"];
  const int t = r["winningTeam"];
  const bool kot = r.value("kot", false), gkot = r.value("gKot", false);
  stats.kots += kot;
  stats.gkots += gkot;
  const int points = gkot ? 3 : kot ? 2 : 1;
  ASSERT_EQ(m["roundWins"][t], before["roundWins"][t].get<int>() + points);
  ASSERT_EQ(m["roundWins"][1 - t], before["roundWins"][1 - t]);
  ASSERT_EQ(res["events"][0]["type"], "round_won");
  // Seven points end the match, so no rotation or next round is looked for. Points can pass 7: a
  // team at 6 that scores a gKot ends at 9.
  if (m["roundWins"][t].get<int>() >= 7) {
    ++stats.matches;
    ASSERT_EQ(m["status"], "complete");
    ASSERT_EQ(m["winner"], t);
    ASSERT_EQ(res["events"].size(), 2u);
    ASSERT_EQ(res["events"][1]["type"], "match_won");
    return;
  }
  ASSERT_EQ(m["status"], "in_progress");
  const int D = before["dealerSeat"], H = r["hakemSeat"];
  ASSERT_EQ(H, (D + 3) & 3);
  // With dealer 2 and hakem 1, a kot moves the deal to seat 0 and makes seat 3, the hakem's
  // partner, the next hakem. A plain win for the hakem's team changes nothing. A loss moves the
  // deal to seat 1 and makes seat 0 hakem.
  const int expected = kot ? (H + 3) & 3 : t == (H & 1) ? D : (D + 3) & 3;
  ASSERT_EQ(m["dealerSeat"], expected);
  ASSERT_EQ(m["round"]["hakemSeat"], (expected + 3) & 3);
  if (kot) { ASSERT_EQ(m["round"]["hakemSeat"], H ^ 2); }
  if (!kot && t == (H & 1)) { ASSERT_EQ(m["round"]["hakemSeat"], H); }
  ASSERT_EQ(m["roundNumber"], before["roundNumber"].get<int>() + 1);
  ASSERT_EQ(m["round"]["remainingDeck"].size(), 52u);
  // Without a sweep the next deck is the gathered cards, in order.
  const Json gathered = E().json(E().collect_cards_for_next_deck_json(r.dump().c_str()));
  if (!kot && !gkot) { ASSERT_EQ(zepo_test::plain(m["round"]["remainingDeck"]), zepo_test::plain(gathered)); }
}

TEST(Soak, RandomLegalMatchesKeepTheRules) {
  const engine_seed::ClearedOnExit seedCleared;
  SoakStats stats;
  for (int i = 0; i < kMatches; ++i) {
    const uint64_t seed = 1000 + static_cast<uint64_t>(i);
    bool failed = false;
    zepo_test::play_random_match(seed, [&](const std::string& kind, const Json& before, const std::string& result) {
      // A fatal failure in check_step only leaves that function, so this flag silences the
      // remaining steps of the match. The assertion after the match then names the seed.
      if (failed) return;
      check_step(kind, before, result, stats);
      failed = ::testing::Test::HasFatalFailure();
    });
    ASSERT_FALSE(failed) << "seed " << seed;
  }
  // A match is counted only when its scoring step reaches the target, so equality means that every
  // game was played to its end.
  EXPECT_EQ(stats.matches, kMatches);
  // The random games reach every kind of ending now and then.
  EXPECT_GT(stats.defers, 0);
  EXPECT_GT(stats.kots + stats.gkots, 0);
  std::printf("soak: %d matches, %d rounds, %d kot, %d g-kot, %d deferrals\n", stats.matches,
              stats.rounds, stats.kots, stats.gkots, stats.defers);
}

TEST(Soak, SameSeedSameTranscriptAlsoOnTwoThreads) {
  const engine_seed::ClearedOnExit seedCleared;
  constexpr int kSeeds = 6;
  std::vector<std::string> once;
  for (int i = 0; i < kSeeds; ++i) once.push_back(zepo_test::play_random_match(77 + i));
  for (int i = 0; i < kSeeds; ++i) EXPECT_EQ(zepo_test::play_random_match(77 + i), once[i]) << i;
  // Two threads, each with its own seed, interleaving their calls.
  std::vector<std::string> a, b;
  // One thread takes the even offsets and the other the odd ones. Each fills only its own vector,
  // and both are joined before the vectors are read, so no lock is needed.
  std::thread ta([&] {
    for (int i = 0; i < kSeeds; i += 2) a.push_back(zepo_test::play_random_match(77 + i));
  });
  std::thread tb([&] {
    for (int i = 1; i < kSeeds; i += 2) b.push_back(zepo_test::play_random_match(77 + i));
  });
  ta.join();
  tb.join();
  // Offset 5 is the third odd one, so it is found in b[2].
  for (int i = 0; i < kSeeds; ++i) EXPECT_EQ((i % 2 == 0 ? a : b)[i / 2], once[i]) << i;
  // Without this, an engine that ignored the seed and always played the same game would pass the
  // comparisons above.
  EXPECT_NE(once[0], once[1]);
}

}  // namespace
