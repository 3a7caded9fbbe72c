// Whole matches of random legal cuts, bids, quelt calls and cards, played
// through the exports, with the game's invariants checked after every step.
#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <set>

#include "engine_boli/boli_engine.hpp"
#include "support/engine_seed.hpp"

using namespace boli_test;

namespace {

using Plain = nlohmann::json;

// Plays full matches from a seed and checks the state after each accepted action. The match loop
// picks a random legal call for the current phase, adds the result text to a transcript, and hands
// the new round to the checks on cards, trick counts, phases and scoring. Choices and engine draws
// come from separate generators with the same seed, so a failing match can be repeated from its
// number. The tests then total the statistics over many matches, or compare transcripts between
// runs and threads.
Engine& E() { return Engine::get(); }

// A running hash over every byte, so a change in any result or in their order is expected to show.
// The texts are joined with no mark between them, and the step count is kept beside the hash.
struct Transcript {
  uint64_t hash = 1469598103934665603ull;
  uint64_t steps = 0;
  void add(const std::string& text) {
    for (unsigned char ch : text) {
      hash ^= ch;
      hash *= 1099511628211ull;
    }
    ++steps;
  }
};

struct MatchStats {
  int hands = 0;
  int no_bid_hands = 0;
  int quelt_calls = 0;
};

std::string card_key(const Plain& card) { return card["suit"].get<std::string>() + std::to_string(card["rank"].get<int>()); }

// Every card of the hand is in exactly one place, and there are 48 of them.
void check_cards(const Plain& r) {
  // A multiset keeps repeats, so the total first catches a lost or extra card. The plain set then
  // catches one card standing in for another.
  std::multiset<std::string> all;
  for (const auto& hand : r["hands"])
    for (const auto& card : hand) all.insert(card_key(card));
  for (const auto& card : r["remainingDeck"]) all.insert(card_key(card));
  for (const auto& play : r["currentTrick"]["plays"]) all.insert(card_key(play["card"]));
  for (const auto& trick : r["trickHistory"])
    for (const auto& play : trick["plays"]) all.insert(card_key(play["card"]));
  ASSERT_EQ(all.size(), 48u);
  ASSERT_EQ(std::set<std::string>(all.begin(), all.end()).size(), 48u) << "a card is twice in the hand";
}

void check_round(const Plain& r) {
  // A fatal assertion leaves only the function it is in. This wrapper makes a failure in the card
  // check end this function too.
  ASSERT_NO_FATAL_FAILURE(check_cards(r));
  const auto& won = r["tricksWon"];
  // Each finished trick is counted for exactly one team.
  ASSERT_EQ(won[0].get<uint64_t>() + won[1].get<uint64_t>(), r["trickHistory"].size());
  const std::string phase = r["phase"];
  // The outcome key exists in the two finished phases and in no other.
  ASSERT_EQ(r.contains("outcome"), phase == "complete" || phase == "no_bid");
  if (phase == "bidding") { ASSERT_EQ(r["bidTurnSeat"], r["bidOrder"][r["bidStep"].get<size_t>()]); }
  if (phase == "playing" || phase == "complete") {
    ASSERT_FALSE(r["bidderSeat"].is_null());
    ASSERT_EQ(r["bidderSeat"], r["highestBid"]["seat"]);
  }
  // An ask can be open only during play, before a suit is named, and it belongs to the seat on
  // turn.
  if (!r["pendingQueltSeat"].is_null()) {
    ASSERT_EQ(phase, "playing");
    ASSERT_TRUE(r["queltSuit"].is_null());
    ASSERT_EQ(r["pendingQueltSeat"], r["turnSeat"]);
  }
  // Every finished trick went to the card the rules say wins it.
  for (const auto& trick : r["trickHistory"]) {
    ASSERT_EQ(trick["plays"].size(), 6u);
    // The winner is worked out again with the suit as it stands now, even for tricks finished
    // before it was named. That holds because a void seat cannot play until quelt is named, so
    // those earlier tricks contain only the led suit.
    const Plain leader =
        Plain::parse(E().take(E().current_trick_leader(Plain{{"leadSeat", trick["leadSeat"]}, {"plays", trick["plays"]}}
                                                           .dump()
                                                           .c_str(),
                                                       r["queltSuit"].dump().c_str())));
    ASSERT_EQ(leader["seat"], trick["winnerSeat"]);
  }
  // Play stops at the deciding trick, so the winning side has exactly its target and the other
  // side is below its own. For bid 6 that is 6 tricks against fewer than 3, or 3 against fewer
  // than 6.
  if (phase == "complete") {
    const int bid = r["highestBid"]["amount"];
    const int bidder_team = r["bidderSeat"].get<int>() & 1;
    const auto& outcome = r["outcome"];
    if (outcome["bidderSucceeded"].get<bool>()) {
      ASSERT_EQ(outcome["awardedTeam"], bidder_team);
      ASSERT_EQ(outcome["points"], bid);
      ASSERT_EQ(won[bidder_team], bid);
      ASSERT_LT(won[1 - bidder_team].get<int>(), 9 - bid);
    } else {
      ASSERT_EQ(outcome["awardedTeam"], 1 - bidder_team);
      ASSERT_EQ(outcome["points"], 2 * bid);
      ASSERT_EQ(won[1 - bidder_team], 9 - bid);
      ASSERT_LT(won[bidder_team].get<int>(), bid);
    }
  } else if (phase == "playing") {
    const int bid = r["highestBid"]["amount"];
    const int bidder_team = r["bidderSeat"].get<int>() & 1;
    ASSERT_LT(won[bidder_team].get<int>(), bid);
    ASSERT_LT(won[1 - bidder_team].get<int>(), 9 - bid);
  }
  // A hand that nobody bid on gives one point to the dealer's team.
  if (phase == "no_bid") {
    ASSERT_TRUE(r["outcome"]["bidderSucceeded"].is_null());
    ASSERT_EQ(r["outcome"]["points"], 1);
    ASSERT_EQ(r["outcome"]["awardedTeam"], r["dealerSeat"].get<int>() & 1);
  }
}

// Plays one whole match; returns its statistics. The transcript collects every
// result text in order.
MatchStats play_match(uint64_t seed, Transcript& transcript) {
  MatchStats stats;
  // A generator apart from the engine's, so the choices made here take nothing from the engine's
  // sequence.
  std::mt19937_64 rnd(seed);
  auto pick = [&](uint64_t n) { return static_cast<uint64_t>(rnd() % n); };
  E().seed_engine_rng(seed);

  std::string text = E().take(E().create_match(players().dump().c_str()));
  transcript.add(text);
  Plain m = Plain::parse(text)["match"];
  int asks_this_hand = 0;

  // A bound on the number of steps, so a match that stops making progress fails and does not hang.
  for (int step = 0; step < 200000; ++step) {
    Plain& r = m["round"];
    const std::string phase = r["phase"];
    const std::string round_text = r.dump();

    if (phase == "complete" || phase == "no_bid") {
      if (phase == "no_bid") ++stats.no_bid_hands;
      ++stats.hands;
      text = E().take(E().apply_hand_result(m.dump().c_str()));
      transcript.add(text);
      const Plain res = Plain::parse(text);
      EXPECT_TRUE(res["ok"].get<bool>());
      const Plain& next = res["match"];
      // Compared with the match before the result, which is replaced only further down.
      const bool changed = next["leadingTeam"] != m["leadingTeam"];
      const int dealer = m["dealerSeat"];
      const uint32_t lead = next["lead"];
      if (lead >= 50) {
        EXPECT_EQ(next["status"], "complete");
        EXPECT_EQ(next["winner"], next["leadingTeam"]);
        EXPECT_EQ(res["events"].back()["type"], "match_won");
        EXPECT_EQ(next["dealerSeat"], dealer);
        // Only this normal end drops the seed here. The early returns leave it installed.
        E().clear_engine_rng_seed();
        return stats;
      }
      EXPECT_EQ(next["status"], "in_progress");
      EXPECT_FALSE(next.contains("winner"));
      EXPECT_EQ(next["dealerSeat"], changed ? (dealer + 1) % 6 : dealer) << "the dealer moves only with the lead";
      EXPECT_EQ(next["handNumber"], m["handNumber"].get<int>() + 1);
      m = next;
      // Quelt is named afresh in each hand, so the count of asks starts again.
      asks_this_hand = 0;
      if (::testing::Test::HasFatalFailure()) return stats;
      continue;
    }

    if (phase == "awaiting_cut") {
      // One more than the deck size, so a cut at either end can occur.
      const uint32_t index = static_cast<uint32_t>(pick(r["remainingDeck"].size() + 1));
      text = E().take(E().cut_deck(round_text.c_str(), r["bidOrder"][0], index));
    } else if (phase == "bidding") {
      const int seat = r["bidTurnSeat"];
      const int minimum = r["highestBid"].is_null() ? r["bidMinimum"].get<int>() : r["highestBid"]["amount"].get<int>() + 1;
      // The first test has to come first: a minimum of 9 would make the range below zero and the
      // remainder undefined.
      if (minimum > 8 || pick(3) != 0) {
        text = E().take(E().pass_bid(round_text.c_str(), seat));
      } else {
        text = E().take(E().place_bid(round_text.c_str(), seat, minimum + static_cast<int>(pick(9 - minimum))));
      }
    } else if (!r["pendingQueltSeat"].is_null()) {
      static const char* suits[] = {"\"S\"", "\"H\"", "\"D\"", "\"C\""};
      text = E().take(E().declare_quelt(round_text.c_str(), r["bidderSeat"], suits[pick(4)]));
    } else {
      const int seat = r["turnSeat"];
      const auto& plays = r["currentTrick"]["plays"];
      const Plain lead = plays.empty() ? Plain(nullptr) : plays[0]["card"]["suit"];
      const Plain legal = Plain::parse(
          E().take(E().legal_moves(r["hands"][seat].dump().c_str(), lead.dump().c_str())));
      // A seat on turn must have at least one card it may play.
      EXPECT_FALSE(legal.empty());
      const std::string card = legal[pick(legal.size())].dump();
      // The seat after the one on turn is refused.
      const Plain refused = Plain::parse(E().take(E().play_card(round_text.c_str(), (seat + 1) % 6, card.c_str())));
      EXPECT_EQ(refused["error"], "It is not your turn.");
      text = E().take(E().play_card(round_text.c_str(), seat, card.c_str()));
    }
    transcript.add(text);
    const Plain res = Plain::parse(text);
    EXPECT_TRUE(res["ok"].get<bool>()) << text;
    if (!res["ok"].get<bool>()) return stats;
    for (const auto& e : res["events"]) {
      if (e["type"] != "quelt_asked") continue;
      ++asks_this_hand;
      ++stats.quelt_calls;
      // Once named, the suit holds for the rest of the hand, so a second ask would be an error.
      EXPECT_EQ(asks_this_hand, 1) << "quelt asked twice in one hand";
      const Plain& nr = res["round"];
      EXPECT_TRUE(nr["queltSuit"].is_null());
      const std::string led = nr["currentTrick"]["plays"][0]["card"]["suit"];
      // Looks at the round after the lead: the asked seat must hold no card of the suit of the
      // trick's first play.
      for (const auto& card : nr["hands"][e["seat"].get<int>()]) EXPECT_NE(card["suit"], led) << "asked seat can follow";
    }
    m["round"] = res["round"];
    check_round(m["round"]);
    // This function returns a value, so it cannot use fatal assertions itself. It looks for one
    // raised in the check and leaves early.
    if (::testing::Test::HasFatalFailure()) return stats;
  }
  ADD_FAILURE() << "match did not end";
  return stats;
}

}  // namespace

TEST(BoliSoak, RandomLegalMatchesKeepTheInvariants) {
  const engine_seed::ClearedOnExit seedCleared;
  // The build setting chooses between a long run of 400 matches and a short one of 6.
  const int matches = ZEPO_LONG_SOAK ? 400 : 6;
  MatchStats total;
  for (int i = 0; i < matches; ++i) {
    Transcript t;
    const MatchStats s = play_match(1000 + i, t);
    // Stops at the first match with any failure, non-fatal ones included, and prints the seed that
    // repeats it.
    if (HasFailure()) FAIL() << "seed " << 1000 + i;
    total.hands += s.hands;
    total.no_bid_hands += s.no_bid_hands;
    total.quelt_calls += s.quelt_calls;
  }
  RecordProperty("hands", total.hands);
  RecordProperty("no_bid_hands", total.no_bid_hands);
  RecordProperty("quelt_calls", total.quelt_calls);
  // The random players reach every kind of hand.
  EXPECT_GT(total.hands, matches);
  EXPECT_GT(total.no_bid_hands, 0);
  EXPECT_GT(total.quelt_calls, 0);
}

TEST(BoliSoak, OneSeedGivesByteIdenticalTranscripts) {
  const engine_seed::ClearedOnExit seedCleared;
  Transcript a, b;
  play_match(77, a);
  play_match(77, b);
  EXPECT_EQ(a.steps, b.steps);
  EXPECT_EQ(a.hash, b.hash);
  // The random source is per thread: a seed installed on another thread
  // gives the same match there.
  Transcript on_thread;
  // The thread is joined in the same statement, so its transcript is complete before it is read.
  std::thread([&] { play_match(77, on_thread); }).join();
  EXPECT_EQ(on_thread.hash, a.hash);
  Transcript c;
  play_match(78, c);
  // Another seed must give another transcript. Without this, a hash that ignored its input would
  // pass the checks above.
  EXPECT_NE(a.hash, c.hash);
}
