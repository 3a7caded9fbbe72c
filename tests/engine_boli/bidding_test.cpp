// Cut, deal and the three bidding rounds, through the library's exports.
#include <gtest/gtest.h>

#include "engine_boli/boli_engine.hpp"

using namespace boli_test;

namespace {

// Drives the engine with rounds held as JSON: a call takes a round and a move, and answers either
// with ok, the next round and its events, or with an error text. The state is carried from call to
// call in that returned round, so a test can branch by reusing an earlier one, or edit a field to
// reach a state directly. The usual path is a fresh round, the cut, then bids and passes until the
// phase becomes playing or no_bid. The helpers cover that path, and the tables of cases compare
// messages, events and phases.
Engine& E() { return Engine::get(); }

// A hand with dealer `dealer`, cut at 0 by the seat to the dealer's right.
Json cut_round(int dealer) {
  // The modulo wraps the seat: dealer 5 is cut by seat 0, dealer 2 by seat 3.
  const Json res = E().cut(fresh_round(dealer, E().deck()), (dealer + 1) % 6, 0);
  EXPECT_TRUE(res.at("ok").get<bool>());
  return res.at("round");
}

// Runs moves ("P" a pass, "B<n>" a bid) by whoever is on turn to bid and
// returns the result of the last one.
Json run_script(Json round, const std::vector<std::string>& script) {
  // Stays null when the script is empty, so callers that read the round need at least one move.
  Json res;
  for (const auto& move : script) {
    // The seat is read from the round before each move, so scripts name no seats and stay valid
    // when bidding passes into another round.
    const int seat = round.at("bidTurnSeat").get<int>();
    // "B6" loses its first letter and becomes a bid of 6. Only the exact text "P" passes.
    res = move == "P" ? E().pass(round, seat) : E().bid(round, seat, std::stoi(move.substr(1)));
    EXPECT_TRUE(res.at("ok").get<bool>()) << move << ": " << res.dump();
    round = res.at("round");
  }
  // Holds the events of the last move alone; those of earlier moves are dropped.
  return res;
}

std::vector<std::string> repeat(const std::string& move, int n) { return std::vector<std::string>(n, move); }

// Joins the parts in order, so {"B6"} with ten passes gives a script of eleven moves.
std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace

// Most rows break more than one rule at once, and the expected message shows which is checked
// first: the phase, then the seat, then the cut index.
TEST(BoliCut, RefusalsInCheckOrder) {
  const Json deck = E().deck();
  Json bidding = fresh_round(2, deck);
  bidding["phase"] = "bidding";
  struct Case {
    const char* name;
    Json round;
    int seat;
    uint32_t index;
    const char* message;
  } cases[] = {
      {"wrong phase beats wrong seat and bad index", bidding, 2, 49, "The deck cannot be cut right now."},
      {"wrong seat beats bad index", fresh_round(2, deck), 2, 49,
       "Only the player to the dealer's right may cut the deck."},
      {"the dealer may not cut", fresh_round(2, deck), 2, 0, "Only the player to the dealer's right may cut the deck."},
      {"one past the deck", fresh_round(2, deck), 3, 49, "Invalid cut point."},
      {"largest index", fresh_round(2, deck), 3, UINT32_MAX, "Invalid cut point."},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(error_of(E().cut(k.round, k.seat, k.index)), k.message) << k.name;
  }
  // Seat 3 is the right seat for dealer 2, yet it is refused once bidOrder is empty: the right to
  // cut depends on that list and not on dealerSeat alone.
  Json no_order = fresh_round(2, deck);
  no_order["bidOrder"] = Json::array();
  EXPECT_EQ(error_of(E().cut(no_order, 3, 0)), "Only the player to the dealer's right may cut the deck.");
}

// Compares the raw text, which also fixes key order, spacing and the unescaped apostrophe.
// Comparing parsed JSON would let changes in spacing through.
TEST(BoliCut, RefusalTextIsWrittenExactly) {
  const std::string text = E().cut_text(fresh_round(2, E().deck()).dump(), 2, 0);
  EXPECT_EQ(text, R"({"ok":false,"error":"Only the player to the dealer's right may cut the deck."})");
  EXPECT_EQ(E().cut_text(fresh_round(2, E().deck()).dump(), 3, 49), R"({"ok":false,"error":"Invalid cut point."})");
}

TEST(BoliCut, CutsThenDealsFiveToEachSeatFromTheDealersRight) {
  const Json deck = E().deck();
  // 0 leaves the deck as it is, 10 is an ordinary cut, and 48, the full deck size, is the largest
  // index accepted.
  for (const uint32_t index : {0u, 10u, 48u}) {
    const Json res = E().cut(fresh_round(5, deck), 0, index);
    ASSERT_TRUE(res["ok"].get<bool>());
    Json cut_deck = Json::array();
    // Builds the expected deck by rotation. At index 48 the modulo brings card i back to place i,
    // so the result equals a cut at 0.
    for (int i = 0; i < 48; ++i) cut_deck.push_back(deck[(i + index) % 48]);
    const Json& r = res["round"];
    // Dealer 5: seat 0 first, seat 5 (the dealer) last.
    for (int k = 0; k < 6; ++k) {
      // Packet k goes to seat (5 + 1 + k) % 6, which is k itself for dealer 5.
      const int seat = k;
      Json expected = Json::array();
      for (int i = 0; i < 5; ++i) expected.push_back(cut_deck[k * 5 + i]);
      EXPECT_EQ(r["hands"][seat], expected) << "index " << index << " seat " << seat;
    }
    // Six packets of five use 30 of the 48 cards, so the rest starts at place 30 of the cut deck.
    ASSERT_EQ(r["remainingDeck"].size(), 18u);
    EXPECT_EQ(r["remainingDeck"][0], cut_deck[30]);
    EXPECT_EQ(r["phase"], "bidding");
    EXPECT_EQ(r["biddingRound"], 1);
    EXPECT_EQ(r["bidMinimum"], 6);
    EXPECT_EQ(r["bidTurnSeat"], 0);
    EXPECT_EQ(event_types(res), (std::vector<std::string>{"deck_cut", "hands_dealt"}));
    EXPECT_EQ(res["events"][0], (Json{{"type", "deck_cut"}, {"seat", 0}, {"cutIndex", index}}));
    EXPECT_EQ(res["events"][1]["hands"], r["hands"]);
  }
  // Index 10 puts the old eleventh card on top and the old first card 39th.
  const Json r = E().cut(fresh_round(5, deck), 0, 10)["round"];
  EXPECT_EQ(r["hands"][0][0], deck[10]);
  // The old first card lands at place 38 of the cut deck, and 30 cards were dealt before the rest
  // begins, which leaves it at place 8.
  EXPECT_EQ(r["remainingDeck"][38 - 30], deck[0]);
}

// A deck that runs out is not refused. With dealer 0, seat 1 takes five of the seven cards, seat 2
// the last two, and the later seats, the dealer included, get empty hands.
TEST(BoliCut, ShortDeckGivesTheLastSeatsShorterPackets) {
  const Json res = E().cut(fresh_round(0, cards({"S3", "S4", "S5", "S6", "S7", "S8", "S9"})), 1, 0);
  ASSERT_TRUE(res["ok"].get<bool>());
  EXPECT_EQ(res["round"]["hands"][1].size(), 5u);
  EXPECT_EQ(res["round"]["hands"][2].size(), 2u);
  EXPECT_EQ(res["round"]["hands"][3].size(), 0u);
  EXPECT_EQ(res["round"]["hands"][0].size(), 0u);
  EXPECT_TRUE(res["round"]["remainingDeck"].empty());
}

TEST(BoliBid, RefusalsInCheckOrder) {
  const Json bidding = cut_round(2);  // seat 3 to bid, minimum 6
  Json awaiting = fresh_round(2, E().deck());
  // The cap of 8 keeps real bidding from reaching a standing 9, so it is written in by hand. It is
  // needed to make one amount fail both tests: 9 is under the minimum of 10 and over the cap, and
  // the minimum must answer.
  Json standing_nine = bidding;
  standing_nine["highestBid"] = Json{{"seat", 1}, {"amount", 9}};
  Json standing_seven = bidding;
  standing_seven["highestBid"] = Json{{"seat", 1}, {"amount", 7}};
  struct Case {
    const char* name;
    Json round;
    int seat;
    uint32_t amount;
    const char* message;
  } cases[] = {
      {"wrong phase beats wrong seat", awaiting, 2, 5, "Bidding is not open right now."},
      {"wrong phase, right seat", awaiting, 3, 6, "Bidding is not open right now."},
      {"wrong seat beats a low bid", bidding, 4, 1, "It is not your turn to bid."},
      {"below the round's minimum", bidding, 3, 5, "Bid must be at least 6."},
      {"zero", bidding, 3, 0, "Bid must be at least 6."},
      {"equal to the standing bid", standing_seven, 3, 7, "Bid must be at least 8."},
      {"minimum beats the cap", standing_nine, 3, 9, "Bid must be at least 10."},
      {"above the cap", bidding, 3, 9, "A bid cannot exceed 8 tricks."},
      {"largest amount", bidding, 3, UINT32_MAX, "A bid cannot exceed 8 tricks."},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(error_of(E().bid(k.round, k.seat, k.amount)), k.message) << k.name;
  }
}

// Seat 3 is on turn in the edited playing round, so only the phase can refuse it there. Seat 4 in
// the uncut round is wrong on both counts, and the phase answers first.
TEST(BoliBid, PassRefusalsInCheckOrder) {
  const Json bidding = cut_round(2);
  Json playing = bidding;
  playing["phase"] = "playing";
  EXPECT_EQ(error_of(E().pass(fresh_round(2, E().deck()), 4)), "Bidding is not open right now.");
  EXPECT_EQ(error_of(E().pass(playing, 3)), "Bidding is not open right now.");
  EXPECT_EQ(error_of(E().pass(bidding, 2)), "It is not your turn to bid.");
}

// With dealer 2, rounds 1 and 2 have five speakers each and round 3 has the dealer alone, so moves
// 5, 10 and 11 close the rounds. Hands grow from 5 to 8 cards when the remaining 18 are dealt,
// three to a seat. That happens at the end of round 1, or at once on a bid of 8 in round 1, and
// later moves deal nothing more.
TEST(BoliBid, EventTable) {
  struct Case {
    const char* name;
    std::vector<std::string> script;
    std::vector<std::string> events;
    const char* phase;
    int bidding_round;
    size_t hand_size;
  } cases[] = {
      {"bid below 8, not last of its round", {"B6"}, {"bid_made"}, "bidding", 1, 5},
      {"bid below 8, last of round 1", concat({repeat("P", 4), {"B6"}}), {"bid_made", "hands_dealt"}, "bidding", 2, 8},
      {"bid below 8, last of round 2", concat({repeat("P", 9), {"B7"}}), {"bid_made"}, "bidding", 3, 8},
      {"bid below 8, last of round 3", concat({repeat("P", 10), {"B5"}}), {"bid_made", "bidding_won"}, "playing", 3, 8},
      {"bid of 8 in round 1", {"B8"}, {"bid_made", "hands_dealt", "bidding_won"}, "playing", 1, 8},
      {"bid of 8 in round 2", concat({repeat("P", 5), {"B8"}}), {"bid_made", "bidding_won"}, "playing", 2, 8},
      {"bid of 8 in round 3", concat({repeat("P", 10), {"B8"}}), {"bid_made", "bidding_won"}, "playing", 3, 8},
      {"pass, not last of its round", {"P"}, {"bid_passed"}, "bidding", 1, 5},
      {"pass, last of round 1", repeat("P", 5), {"bid_passed", "hands_dealt"}, "bidding", 2, 8},
      {"pass, last of round 2", repeat("P", 10), {"bid_passed"}, "bidding", 3, 8},
      {"pass, last of round 3, a bid standing", concat({{"B6"}, repeat("P", 10)}), {"bid_passed", "bidding_won"},
       "playing", 3, 8},
      {"pass, last of round 3, no bid", repeat("P", 11), {"bid_passed", "no_bid"}, "no_bid", 3, 8},
  };
  for (const auto& k : cases) {
    // Each row starts from a newly cut round, and its events are those of the script's final move
    // only.
    const Json res = run_script(cut_round(2), k.script);
    EXPECT_EQ(event_types(res), k.events) << k.name;
    const Json& r = res["round"];
    EXPECT_EQ(r["phase"], k.phase) << k.name;
    EXPECT_EQ(r["biddingRound"], k.bidding_round) << k.name;
    for (int s = 0; s < 6; ++s) EXPECT_EQ(r["hands"][s].size(), k.hand_size) << k.name << " seat " << s;
  }
}

TEST(BoliBid, RoundsMinimumsAndSpeakers) {
  Json r = cut_round(2);
  // The dealer, seat 2, is absent from this order and speaks only in round 3.
  EXPECT_EQ(r["bidOrder"], Json::array({3, 4, 5, 0, 1}));
  // A bid of 6 is accepted and the next seat must bid at least 7.
  Json res = E().bid(r, 3, 6);
  ASSERT_TRUE(res["ok"].get<bool>());
  EXPECT_EQ(res["events"][0], (Json{{"type", "bid_made"}, {"seat", 3}, {"amount", 6}, {"biddingRound", 1}}));
  r = res["round"];
  EXPECT_EQ(r["bidTurnSeat"], 4);
  EXPECT_EQ(r["bidStep"], 1);
  EXPECT_EQ(error_of(E().bid(r, 4, 6)), "Bid must be at least 7.");
  // The rest pass: round 2 opens with minimum 7, every seat speaks again and
  // the maker of the standing bid may raise it.
  r = run_script(r, repeat("P", 4))["round"];
  EXPECT_EQ(r["biddingRound"], 2);
  EXPECT_EQ(r["bidMinimum"], 7);
  EXPECT_EQ(r["bidTurnSeat"], 3);
  EXPECT_TRUE(r["remainingDeck"].empty());
  // Seat 3 outbids its own 6. The round's minimum of 7 and one more than the standing bid agree
  // here.
  res = E().bid(r, 3, 7);
  ASSERT_TRUE(res["ok"].get<bool>()) << res.dump();
  r = run_script(res["round"], repeat("P", 4))["round"];
  // Round 3: the dealer alone; with a bid of 7 standing the dealer may bid 8.
  EXPECT_EQ(r["biddingRound"], 3);
  // bidMinimum is the round's own floor and ignores the standing bid. The amount needed is the
  // larger of the two limits: with 7 standing, max(5, 7 + 1) = 8, as the refusal below says.
  EXPECT_EQ(r["bidMinimum"], 5);
  EXPECT_EQ(r["bidOrder"], Json::array({2}));
  EXPECT_EQ(r["bidTurnSeat"], 2);
  EXPECT_EQ(error_of(E().bid(r, 2, 7)), "Bid must be at least 8.");
  // Passing and bidding 8 are both tried from the same round r, since the outcome of the pass is
  // kept in res and r is left unchanged.
  res = E().pass(r, 2);
  EXPECT_EQ(res["events"][1], (Json{{"type", "bidding_won"}, {"seat", 3}, {"amount", 7}}));
  EXPECT_EQ(res["round"]["bidderSeat"], 3);
  EXPECT_EQ(res["round"]["turnSeat"], 3);
  // The winner of the bidding, and not the seat that moved last, leads the first trick.
  EXPECT_EQ(res["round"]["currentTrick"]["leadSeat"], 3);
  res = E().bid(r, 2, 8);
  EXPECT_EQ(event_types(res), (std::vector<std::string>{"bid_made", "bidding_won"}));
  EXPECT_EQ(res["round"]["bidderSeat"], 2);
}

TEST(BoliBid, DealerAloneInRoundThree) {
  // Ten passes use up the two rounds of five speakers and leave no standing bid, so the floor of 5
  // alone decides what the dealer may bid.
  const Json r = run_script(cut_round(2), repeat("P", 10))["round"];
  EXPECT_EQ(error_of(E().bid(r, 2, 4)), "Bid must be at least 5.");
  Json res = E().bid(r, 2, 5);
  EXPECT_EQ(res["events"][1], (Json{{"type", "bidding_won"}, {"seat", 2}, {"amount", 5}}));
  EXPECT_EQ(res["round"]["turnSeat"], 2);
  res = E().pass(r, 2);
  EXPECT_EQ(res["events"][1], (Json{{"type", "no_bid"}, {"dealerSeat", 2}}));
  EXPECT_EQ(res["round"]["phase"], "no_bid");
  // The whole object is compared, so bidderSucceeded must be present and null: with no bidder,
  // nobody has succeeded or failed.
  EXPECT_EQ(res["round"]["outcome"], (Json{{"awardedTeam", 0}, {"points", 1}, {"bidderSucceeded", nullptr}}));
  EXPECT_TRUE(res["round"]["bidderSeat"].is_null());
  EXPECT_TRUE(res["round"]["highestBid"].is_null());
  // Fixes the order of the round's fields as well as their names. The list is not alphabetical, so
  // Json has to keep keys in the order they were written.
  std::vector<std::string> keys;
  for (const auto& item : res["round"].items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"handNumber", "dealerSeat", "phase", "biddingRound", "bidMinimum",
                                            "highestBid", "bidOrder", "bidStep", "bidTurnSeat", "bidderSeat",
                                            "queltSuit", "pendingQueltSeat", "hands", "remainingDeck", "turnSeat",
                                            "currentTrick", "trickHistory", "tricksWon", "voidSuits", "outcome"}));
  // Dealer 3 hands the point to team 1.
  const Json r3 = run_script(cut_round(3), repeat("P", 11))["round"];
  EXPECT_EQ(r3["outcome"], (Json{{"awardedTeam", 1}, {"points", 1}, {"bidderSucceeded", nullptr}}));
}

TEST(BoliBid, EightByTheFirstSeatEndsTheBiddingAtOnce) {
  const Json res = E().bid(cut_round(2), 3, 8);
  ASSERT_TRUE(res["ok"].get<bool>());
  const Json& r = res["round"];
  EXPECT_EQ(r["phase"], "playing");
  EXPECT_TRUE(r["remainingDeck"].empty());
  EXPECT_EQ(r["turnSeat"], 3);
  EXPECT_EQ(r["currentTrick"]["leadSeat"], 3);
  // The bidding fields stay where the winning bid found them: round 1, step 0, seat 3 on turn. The
  // later rounds are skipped and not counted through.
  EXPECT_EQ(r["biddingRound"], 1);
  EXPECT_EQ(r["bidTurnSeat"], 3);
  EXPECT_EQ(r["bidStep"], 0);
  EXPECT_EQ(res["events"][1]["hands"], r["hands"]);
  // The second packet goes behind the first, from the front of the rest.
  const Json before = cut_round(2);
  // Cutting the same deck at the same place gives the same round, so this second copy shows the
  // rest before it was dealt. Seat 3 is served first and takes card 0 as its sixth. The dealer is
  // served last, so its eighth card is number 5 * 3 + 2 = 17, the last of the 18.
  EXPECT_EQ(r["hands"][3][5], before["remainingDeck"][0]);
  EXPECT_EQ(r["hands"][2][7], before["remainingDeck"][17]);
}

// Each call uses a seat that would suit the move: the dealer who spoke last, the seat to the
// dealer's right, and a card from the player's own hand. The messages show that the phase is what
// refuses them.
TEST(BoliBid, MovesInFinalPhasesAreRefused) {
  const Json no_bid = run_script(cut_round(0), repeat("P", 11))["round"];
  EXPECT_EQ(error_of(E().pass(no_bid, 0)), "Bidding is not open right now.");
  EXPECT_EQ(error_of(E().cut(no_bid, 1, 0)), "The deck cannot be cut right now.");
  EXPECT_EQ(error_of(E().play(no_bid, 0, no_bid["hands"][0][0])), "No card can be played right now.");
}
