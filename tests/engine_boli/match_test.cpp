// The match: creation, the running lead, the next hand's deck, and the views.
#include <gtest/gtest.h>

#include <set>

#include "engine_boli/boli_engine.hpp"

using namespace boli_test;

namespace {

// Builds match values through one shared engine and compares the JSON that comes back. A seed
// fixes the engine's draws, and a search over seeds yields a match with a chosen dealer. Most
// tests then write a phase and an outcome into the round, or play a hand to its end, apply the
// result and read back lead, dealer, status, events and the gathered deck. The random source
// belongs to the engine and not to a match, so a test that compares draws seeds it again right
// before each call. The last test reads two per-seat views before and after the cut.
Engine& E() { return Engine::get(); }

// Seeds, creates and then drops the seed, so that the same number gives the same match and later
// draws do not continue the seeded sequence.
Json created(uint64_t seed) {
  E().seed_engine_rng(seed);
  Json m = E().create(players());
  E().clear_engine_rng_seed();
  return m;
}

// A created match whose dealer is `dealer`.
Json match_with_dealer(int dealer) {
  // The dealer is drawn by the engine and not written in afterwards, so bid order, turn seat and
  // lead seat all agree with it. The failure is non-fatal: the caller goes on with a null value
  // when no seed fits.
  for (uint64_t seed = 1; seed < 1000; ++seed) {
    Json m = created(seed);
    if (m["match"]["dealerSeat"] == dealer) return m;
  }
  ADD_FAILURE() << "no seed gives dealer " << dealer;
  return {};
}

// Returns the keys in the order the object iterates them, so comparing with a vector checks key
// order as well as presence.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> out;
  for (const auto& item : object.items()) out.push_back(item.key());
  return out;
}

}  // namespace

TEST(BoliMatch, CreateWithDealerFour) {
  // Dealer 4 puts the first bidder at seat 5 and makes the bid order wrap: 5, then 0 to 3, with
  // the dealer last.
  const Json mwe = match_with_dealer(4);
  EXPECT_EQ(keys_of(mwe), (std::vector<std::string>{"match", "events"}));
  const Json& m = mwe["match"];
  EXPECT_EQ(keys_of(m), (std::vector<std::string>{"players", "dealerSeat", "leadingTeam", "lead", "handNumber",
                                                  "status", "round"}));
  // The side without the dealer starts as leader. Seats of equal parity are one team, so dealer 4
  // is in team 0 and team 1 leads, by 0.
  EXPECT_EQ(m["leadingTeam"], 1);
  EXPECT_EQ(m["lead"], 0);
  EXPECT_EQ(m["handNumber"], 1);
  EXPECT_EQ(m["status"], "in_progress");
  EXPECT_EQ(m["players"], players());
  const Json& r = m["round"];
  EXPECT_EQ(r["bidOrder"], Json::array({5, 0, 1, 2, 3}));
  EXPECT_EQ(r["bidTurnSeat"], 5);
  EXPECT_EQ(r["turnSeat"], 5);
  EXPECT_EQ(r["currentTrick"]["leadSeat"], 5);
  EXPECT_EQ(r["phase"], "awaiting_cut");
  // No card is dealt at creation. All 48 stay in the deck until the cut.
  EXPECT_EQ(r["remainingDeck"].size(), 48u);
  EXPECT_EQ(mwe["events"], Json::array({Json{{"type", "hand_started"}, {"handNumber", 1}, {"dealerSeat", 4}}}));
  // The deck is the 48 cards, shuffled.
  std::set<std::string> seen;
  // Each card's text goes into a set, so a card present twice would leave fewer than 48 entries.
  for (const auto& card : r["remainingDeck"]) seen.insert(card.dump());
  EXPECT_EQ(seen.size(), 48u);
  EXPECT_NE(r["remainingDeck"], E().deck());
}

TEST(BoliMatch, EveryDealerOccursAndOneSeedRepeats) {
  // A set drops repeats, so a size of 6 means that each seat was dealer at least once in the 200
  // seeds.
  std::set<int> dealers;
  for (uint64_t seed = 1; seed <= 200; ++seed) dealers.insert(created(seed)["match"]["dealerSeat"].get<int>());
  EXPECT_EQ(dealers.size(), 6u);
  EXPECT_EQ(created(42), created(42));
  // Players' extra keys are skipped and not echoed.
  Json named = players();
  named[4]["displayName"] = "Rosa";
  named[4]["avatarId"] = "female_2";
  E().seed_engine_rng(7);
  const Json m = E().create(named);
  // Only the seat and the bot flag come back for player 4. The comparison is with the whole
  // object, so an echoed extra key would fail it.
  EXPECT_EQ(m["match"]["players"][4], (Json{{"seat", 4}, {"isBot", true}}));
}

TEST(BoliMatch, RunningLeadArithmetic) {
  // The first five fields are the input, the rest what must follow. Points for the leader are
  // added. Points for the other team are subtracted, and only a result below zero changes the
  // leader: 12 points against a lead of 3 leave the other team 9 ahead, while 5 against 5 leave
  // the old leader at 0. The dealer moves one seat only when the leader changes. A lead of 50 or
  // more wins, so 48 + 1 plays on and 49 + 1 ends the match.
  struct Case {
    int dealer, leader, lead, team, points;
    int new_leader, new_lead, new_dealer;
    bool won;
  } cases[] = {
      {4, 1, 0, 0, 6, 0, 6, 5, false},     // lead passes: dealer moves
      {4, 1, 0, 1, 6, 1, 6, 4, false},     // the leader adds: same dealer
      {4, 1, 5, 0, 5, 1, 0, 4, false},     // falls to exactly 0: the leader keeps it
      {2, 0, 3, 1, 12, 1, 9, 3, false},    // 12 > 3: team 1 leads by 9
      {5, 0, 10, 1, 16, 1, 6, 0, false},   // the dealer wraps round to seat 0
      {1, 1, 40, 0, 16, 1, 24, 1, false},  // 16 <= 40: the leader keeps the lead
      {0, 0, 0, 0, 1, 0, 1, 0, false},     // a no-bid point
      {3, 0, 48, 0, 1, 0, 49, 3, false},
      {3, 0, 44, 0, 6, 0, 50, 3, true},    // lead 50 ends the match
      {3, 1, 49, 1, 1, 1, 50, 3, true},
      {3, 1, 45, 1, 16, 1, 61, 3, true},
  };
  for (const auto& k : cases) {
    Json m = match_with_dealer(k.dealer)["match"];
    m["leadingTeam"] = k.leader;
    m["lead"] = k.lead;
    // Applying a result needs a finished phase and an outcome. Both are written in directly, so no
    // hand has to be played for each row.
    m["round"]["phase"] = "complete";
    m["round"]["outcome"] = Json{{"awardedTeam", k.team}, {"points", k.points}, {"bidderSucceeded", true}};
    const Json res = E().apply(m);
    const std::string name = std::to_string(k.leader) + " by " + std::to_string(k.lead) + ", " +
                             std::to_string(k.points) + " to " + std::to_string(k.team);
    ASSERT_TRUE(res["ok"].get<bool>()) << name;
    const Json& next = res["match"];
    EXPECT_EQ(next["leadingTeam"], k.new_leader) << name;
    EXPECT_EQ(next["lead"], k.new_lead) << name;
    EXPECT_EQ(next["dealerSeat"], k.new_dealer) << name;
    // The keys stand in alphabetical order here because the applied result comes back sorted,
    // unlike the events of a new match.
    EXPECT_EQ(res["events"][0], (Json{{"bidderSucceeded", true}, {"points", k.points}, {"team", k.team}, {"type", "hand_won"}}))
        << name;
    // A won match keeps its hand number and its finished round, and no new hand is dealt. The
    // second event is then match_won in place of hand_started.
    if (k.won) {
      EXPECT_EQ(next["status"], "complete") << name;
      EXPECT_EQ(next["winner"], k.new_leader) << name;
      EXPECT_EQ(next["handNumber"], 1) << name;
      EXPECT_TRUE(same(next["round"], m["round"])) << name;
      EXPECT_EQ(res["events"][1], (Json{{"team", k.new_leader}, {"type", "match_won"}})) << name;
    } else {
      EXPECT_EQ(next["status"], "in_progress") << name;
      // The winner key is absent while the match runs. It is not there with a null value.
      EXPECT_FALSE(next.contains("winner")) << name;
      EXPECT_EQ(next["handNumber"], 2) << name;
      EXPECT_EQ(next["round"]["handNumber"], 2) << name;
      EXPECT_EQ(next["round"]["dealerSeat"], k.new_dealer) << name;
      EXPECT_EQ(next["round"]["phase"], "awaiting_cut") << name;
      // Bidding starts at the seat after the new dealer: dealer 5 gives (5 + 1) % 6 = 0.
      EXPECT_EQ(next["round"]["bidTurnSeat"], (k.new_dealer + 1) % 6) << name;
      EXPECT_EQ(res["events"][1], (Json{{"dealerSeat", k.new_dealer}, {"handNumber", 2}, {"type", "hand_started"}}))
          << name;
    }
    EXPECT_EQ(res["events"].size(), 2u) << name;
  }
}

TEST(BoliMatch, HandResultEnvelopeIsSortedAtEveryDepth) {
  Json m = match_with_dealer(2)["match"];
  // A key the match does not define, added to show that the result leaves it out.
  m["log"] = Json::array({1, 2});
  m["round"]["phase"] = "no_bid";
  m["round"]["outcome"] = Json{{"awardedTeam", 0}, {"points", 1}, {"bidderSucceeded", nullptr}};
  // The raw text is kept because the test is about key order in the output itself.
  const std::string text = E().take(E().apply_hand_result(m.dump().c_str()));
  // A reverse search limited to position 0 returns 0 only when the text begins with this prefix.
  // It also pins bidderSucceeded as null for a hand without a bid.
  EXPECT_EQ(text.rfind(R"({"events":[{"bidderSucceeded":null,"points":1,"team":0,"type":"hand_won"},)", 0), 0u)
      << text;
  EXPECT_EQ(text.find("\"log\""), std::string::npos);
  const Json res = Json::parse(text);
  EXPECT_EQ(keys_of(res), (std::vector<std::string>{"events", "match", "ok"}));
  EXPECT_EQ(keys_of(res["match"]), (std::vector<std::string>{"dealerSeat", "handNumber", "lead", "leadingTeam",
                                                             "players", "round", "status"}));
  EXPECT_EQ(keys_of(res["match"]["players"][0]), (std::vector<std::string>{"isBot", "seat"}));
  const auto round_keys = keys_of(res["match"]["round"]);
  EXPECT_TRUE(std::is_sorted(round_keys.begin(), round_keys.end()));
  EXPECT_EQ(round_keys.size(), 19u);  // no outcome in a new hand
}

TEST(BoliMatch, ApplyBeforeTheHandFinished) {
  // A new match waits for the cut, so it has no result to apply. The refusal is compared as exact
  // text, and the bidding phase below must give the same message.
  const Json m = match_with_dealer(0)["match"];
  EXPECT_EQ(E().take(E().apply_hand_result(m.dump().c_str())),
            R"({"error":"applyHandResult called before the hand finished.","ok":false})");
  Json bidding = m;
  bidding["round"]["phase"] = "bidding";
  EXPECT_EQ(E().apply(bidding)["error"], "applyHandResult called before the hand finished.");
}

TEST(BoliMatch, NextDeckAfterAPlayedHandIsGatheredUnshuffled) {
  Json m = match_with_dealer(1)["match"];
  // A reference into the match, so the edits below are part of what is applied later.
  Json& r = m["round"];
  // Two finished tricks and the rest in the hands.
  const Json deck = E().deck();
  Json history = Json::array();
  for (int t = 0; t < 2; ++t) {
    Json plays = Json::array();
    // Seat 2 leads both tricks and the seats wrap: 2, 3, 4, 5, 0, 1. The tricks use deck cards 0
    // to 11.
    for (int i = 0; i < 6; ++i) plays.push_back(Json{{"seat", (2 + i) % 6}, {"card", deck[t * 6 + i]}});
    history.push_back(Json{{"leadSeat", 2}, {"winnerSeat", 2}, {"plays", plays}});
  }
  r["trickHistory"] = history;
  Json hands = Json::array();
  for (int s = 0; s < 6; ++s) {
    Json h = Json::array();
    // The other 36 cards go out six to a seat, so tricks and hands together hold the whole deck.
    for (int i = 0; i < 6; ++i) h.push_back(deck[12 + s * 6 + i]);
    hands.push_back(h);
  }
  r["hands"] = hands;
  r["remainingDeck"] = Json::array();
  r["phase"] = "complete";
  r["tricksWon"] = Json::array({2, 0});
  r["outcome"] = Json{{"awardedTeam", 0}, {"points", 6}, {"bidderSucceeded", true}};

  // The finished tricks come first, in the order played. The hands follow from the seat after the
  // dealer round to the dealer: for dealer 1 that is 2, 3, 4, 5, 0, 1. The finished hand's dealer
  // counts, although this result moves the deal to seat 2.
  Json expected = Json::array();
  for (int i = 0; i < 12; ++i) expected.push_back(deck[i]);
  for (int k = 1; k <= 6; ++k) {
    for (const auto& card : hands[(1 + k) % 6]) expected.push_back(card);
  }
  EXPECT_EQ(E().collect(r), expected);
  const Json res = E().apply(m);
  EXPECT_TRUE(same(res["match"]["round"]["remainingDeck"], expected));
}

TEST(BoliMatch, NextDeckAfterANoBidHandIsRiffledTwice) {
  // Play a real no-bid hand to its end.
  Json m = match_with_dealer(3)["match"];
  // The cutter is the seat after dealer 3. This round is a copy, so it has to be put back into the
  // match before the result is applied.
  Json r = E().cut(m["round"], 4, 17)["round"];
  // The seat is read from the newest round before each pass, since every pass moves the turn. The
  // eleventh one ends the hand.
  for (int i = 0; i < 11; ++i) r = E().pass(r, r["bidTurnSeat"].get<int>())["round"];
  ASSERT_EQ(r["phase"], "no_bid");
  m["round"] = r;
  const Json gathered = E().collect(r);
  ASSERT_EQ(gathered.size(), 48u);
  // With no trick played, the gathered deck is just the hands, from seat 4 round to dealer 3. Each
  // seat holds eight cards, so the last one is index 7 of seat 3.
  EXPECT_EQ(gathered[0], r["hands"][4][0]);
  EXPECT_EQ(gathered[47], r["hands"][3][7]);

  // The same seed goes in before each of the two calls, so both start from the same draws. The
  // decks match only if applying the result draws nothing before its light shuffle.
  E().seed_engine_rng(99);
  const Json res = E().apply(m);
  E().seed_engine_rng(99);
  const Json riffled = E().light(gathered);
  E().clear_engine_rng_seed();
  EXPECT_TRUE(same(res["match"]["round"]["remainingDeck"], riffled));
  EXPECT_NE(riffled, gathered);
  // Dealer 3's team takes the point from a lead of 0 held by team 0: the lead
  // changes hands and the dealer moves on.
  EXPECT_EQ(res["match"]["leadingTeam"], 1);
  EXPECT_EQ(res["match"]["dealerSeat"], 4);
}

TEST(BoliView, FreshMatchAndAfterTheCut) {
  Json m = match_with_dealer(0)["match"];
  const Json v = E().mview(m, 2);
  EXPECT_EQ(keys_of(v), (std::vector<std::string>{"seat", "teammateSeats", "dealerSeat", "phase", "biddingRound",
                                                  "bidMinimum", "highestBid", "bidTurnSeat", "bidderSeat", "queltSuit",
                                                  "pendingQueltSeat", "ownHand", "handSizes", "turnSeat",
                                                  "currentTrick", "trickHistory", "tricksWon", "voidSuits",
                                                  "leadingTeam", "lead", "handNumber"}));
  // Teammates are the other two seats of equal parity, in rising order, without the seat itself.
  EXPECT_EQ(v["teammateSeats"], Json::array({0, 4}));
  // Before the cut the hands are empty lists, so the view shows an empty hand and six zero sizes,
  // not nulls.
  EXPECT_EQ(v["ownHand"], Json::array());
  EXPECT_EQ(v["handSizes"], Json::array({0, 0, 0, 0, 0, 0}));
  for (const char* k : {"highestBid", "bidderSeat", "queltSuit", "pendingQueltSeat"}) EXPECT_TRUE(v[k].is_null()) << k;
  EXPECT_EQ(v["voidSuits"], Json::array({Json::array(), Json::array(), Json::array(), Json::array(), Json::array(),
                                         Json::array()}));
  EXPECT_EQ(v["tricksWon"], Json::array({0, 0}));
  EXPECT_EQ(v["lead"], 0);
  EXPECT_EQ(v["handNumber"], 1);
  EXPECT_EQ(v["leadingTeam"], 1);

  const Json pv = E().pview(m, 2);
  // The second view leaves out teammateSeats, handSizes, trickHistory and voidSuits. The other
  // keys keep their order.
  EXPECT_EQ(keys_of(pv), (std::vector<std::string>{"seat", "dealerSeat", "phase", "biddingRound", "bidMinimum",
                                                   "highestBid", "bidTurnSeat", "bidderSeat", "queltSuit",
                                                   "pendingQueltSeat", "ownHand", "turnSeat", "currentTrick",
                                                   "tricksWon", "leadingTeam", "lead", "handNumber"}));

  // Seat 1 cuts for dealer 0, and index 0 is accepted. The cut deals five cards to each seat, 30
  // of the 48.
  m["round"] = E().cut(m["round"], 1, 0)["round"];
  const std::vector<std::array<int, 2>> mates = {{2, 4}, {3, 5}, {0, 4}, {1, 5}, {0, 2}, {1, 3}};
  for (int seat = 0; seat < 6; ++seat) {
    const Json sv = E().mview(m, seat);
    EXPECT_EQ(sv["handSizes"], Json::array({5, 5, 5, 5, 5, 5}));
    EXPECT_EQ(sv["ownHand"], m["round"]["hands"][seat]);
    EXPECT_EQ(sv["teammateSeats"], Json::array({mates[seat][0], mates[seat][1]}));
    EXPECT_EQ(E().pview(m, seat)["ownHand"], m["round"]["hands"][seat]);
  }
}
