// Quelt's match engine, views, deck, names and seat functions through the exports.
#include <gtest/gtest.h>

#include <set>

#include "engine_quelt/engine_api.hpp"

namespace {

using zepo_test::card;
using zepo_test::EngineApi;
using zepo_test::Json;

// Being in the unnamed namespace, this accessor has internal linkage, so another test file can
// define its own E() without a clash at link time. The calls below pair it with text() when the
// exact bytes matter and with json() when only the parsed value does.
const EngineApi& E() { return EngineApi::get(); }

// Stepping counter-clockwise lowers the seat by one modulo 4, so 0 goes to 3, while left_of raises
// it, so 3 goes to 0. Teams are the parity of the seat. Inputs outside 0 to 3 are reduced rather
// than refused: 6 acts as seat 2, whose partner is 0.
TEST(Seats, Arithmetic) {
  EXPECT_EQ(E().counter_clockwise_of_ffi(0), 3);
  EXPECT_EQ(E().counter_clockwise_of_ffi(3), 2);
  EXPECT_EQ(E().left_of_ffi(3), 0);
  EXPECT_EQ(E().partner_of_ffi(6), 0);
  EXPECT_EQ(E().partner_of_ffi(1), 3);
  // The largest 8-bit step count checks wrapping: 3 + 255 = 258, which is 2 modulo 4. Wrapping at
  // 256 gives the same seat because 256 is a multiple of 4.
  EXPECT_EQ(E().seat_after_ffi(3, 255), 2);
  EXPECT_EQ(E().team_of_ffi(5), 1);
  EXPECT_EQ(E().team_of_ffi(4), 0);
  EXPECT_EQ(E().boli_team_of_ffi(5), 1);
  EXPECT_EQ(E().boli_team_of_ffi(4), 0);
  // Only suit and rank decide equality, so the extra "log" field and the different key order must
  // not matter.
  EXPECT_TRUE(E().same_card_ffi(R"({"rank":14,"suit":"S","log":[1,2]})", R"({"suit":"S","rank":14})"));
  EXPECT_FALSE(E().same_card_ffi(R"({"rank":14,"suit":"S"})", R"({"suit":"H","rank":14})"));
  EXPECT_TRUE(E().same_card_ffi(R"({"suit":"H","rank":1})", R"({"suit":"H","rank":1})"));
}

TEST(Deck, FreshShuffledAndNames) {
  const Json deck = E().json(E().fresh_deck_json());
  ASSERT_EQ(deck.size(), 52u);
  // The fresh deck is ordered by suit and then by rank from 2 to 14, so a suit starts at each
  // multiple of 13. Index 13 is the first heart, and index 51 = 3 * 13 + 12 is the club of rank
  // 14. The fixed deals in the tests depend on this order.
  EXPECT_EQ(deck[0], card("S", 2));
  EXPECT_EQ(deck[13], card("H", 2));
  EXPECT_EQ(deck[51], card("C", 14));
  std::set<std::string> distinct;
  for (const auto& c : deck) distinct.insert(c.dump());
  EXPECT_EQ(distinct.size(), 52u);

  // With no card or one card there is a single possible order, so the text can be compared exactly
  // even though the shuffle is random.
  EXPECT_EQ(E().text(E().shuffled_json("[]")), "[]");
  EXPECT_EQ(E().text(E().shuffled_json(R"([{"suit":"D","rank":9}])")), R"([{"suit":"D","rank":9}])");
  // Repeated cards must survive: the shuffle moves entries and does not treat the deck as a set.
  const Json twice = E().json(E().shuffled_json(R"([{"suit":"D","rank":9},{"suit":"D","rank":9},{"suit":"S","rank":2}])"));
  EXPECT_EQ(std::count(twice.begin(), twice.end(), card("D", 9)), 2);
  const Json mixed = E().json(E().shuffled_json(deck.dump().c_str()));
  // Multisets ignore order but count copies, so a lost, added or changed card shows up while any
  // permutation passes.
  std::multiset<std::string> a, b;
  for (const auto& c : deck) a.insert(c.dump());
  for (const auto& c : mixed) b.insert(c.dump());
  EXPECT_EQ(a, b);

  EXPECT_EQ(E().text(E().get_random_bots_json(0)), "[]");
  const Json all = E().json(E().get_random_bots_json(193));
  std::set<std::string> names;
  for (const auto& n : all) {
    const std::string s = n.get<std::string>();
    EXPECT_GE(s.size(), 3u);
    EXPECT_LE(s.size(), 12u);
    // Calling rfind with position 0 tests for a prefix only. None of the first 193 names may be of
    // the numbered "Bot " kind.
    EXPECT_NE(s.rfind("Bot ", 0), 0u) << s;
    names.insert(s);
  }
  EXPECT_EQ(names.size(), 193u);
  // Past the 193 distinct names the list is filled with numbered ones, and the number is the
  // one-based position: index 193 gives "Bot 194".
  const Json more = E().json(E().get_random_bots_json(195));
  ASSERT_EQ(more.size(), 195u);
  EXPECT_EQ(more[193], "Bot 194");
  EXPECT_EQ(more[194], "Bot 195");
  // The two calls may return the names in different orders, so the first 193 are compared as a
  // set.
  std::set<std::string> first(more.begin(), more.begin() + 193);
  EXPECT_EQ(first, names);
}

TEST(Rng, SeededCallsRepeatAndSeedsArePerThread) {
  E().seed_engine_rng(99);
  // The two draws come from one running sequence, so after reseeding they must be repeated in the
  // same order to give the same results. The string from four_players() is a temporary that lives
  // until the end of the full expression, long enough for the call to read it.
  const std::string a1 = E().text(E().create_match_json(zepo_test::four_players().c_str()));
  const std::string a2 = E().text(E().get_random_bots_json(5));
  E().seed_engine_rng(99);
  EXPECT_EQ(E().text(E().create_match_json(zepo_test::four_players().c_str())), a1);
  EXPECT_EQ(E().text(E().get_random_bots_json(5)), a2);
  // Another thread, never seeded, draws from its own generator: the seeded
  // sequence here is not disturbed by it.
  E().seed_engine_rng(99);
  // The new thread writes this string and the test reads it only after join(), which orders the
  // two accesses, so no lock is needed.
  std::string other;
  std::thread t([&] { other = E().text(E().create_match_json(zepo_test::four_players().c_str())); });
  t.join();
  EXPECT_NE(other, a1);
  EXPECT_EQ(E().text(E().create_match_json(zepo_test::four_players().c_str())), a1);
  // Cleared: back to the operating-system generator, so shuffles differ.
  E().clear_engine_rng_seed();
  // Clearing the seed also keeps the fixed sequence from leaking into tests that run later on this
  // thread. Two random shuffles of 52 cards agree with a chance of 1 in 52!, so the inequality is
  // a practical check.
  const std::string deck = E().text(E().fresh_deck_json());
  EXPECT_NE(E().text(E().shuffled_json(deck.c_str())), E().text(E().shuffled_json(deck.c_str())));
}

// The dealer is not chosen by the caller here, so every expected seat is derived from the dealer
// found in the result, and the loop repeats the check over several matches. With dealer 0 the
// hakem is (0 + 3) & 3 = 3, who also has the turn and the lead.
TEST(Match, CreateMatchOpensRoundOne) {
  for (int i = 0; i < 8; ++i) {
    const Json res = E().json(E().create_match_json(zepo_test::four_players(i % 2 == 0).c_str()));
    const Json& m = res["match"];
    const int d = m["dealerSeat"].get<int>();
    const int h = (d + 3) & 3;
    EXPECT_EQ(m["round"]["dealerSeat"], d);
    EXPECT_EQ(m["round"]["hakemSeat"], h);
    EXPECT_EQ(m["round"]["turnSeat"], h);
    EXPECT_EQ(m["round"]["currentTrick"]["leadSeat"], h);
    EXPECT_EQ(m["round"]["remainingDeck"].size(), 52u);
    EXPECT_EQ(m["round"]["phase"], "awaiting_cut");
    EXPECT_EQ(m["status"], "in_progress");
    EXPECT_FALSE(m.contains("winner"));
    // Comparing dumped text checks the order of the event's keys as well as their values, since
    // this Json type keeps keys in the order they were added.
    EXPECT_EQ(res["events"].dump(), Json::array({{{"type", "round_started"}, {"roundNumber", 1},
                                                  {"dealerSeat", d}, {"hakemSeat", h}}}).dump());
  }
}

TEST(Match, CreateMatchWithDeck) {
  const std::string players = zepo_test::four_players();
  Json deck = E().json(E().fresh_deck_json());
  // The copy leaves the full deck intact for the 53-card case further down.
  Json short_deck = deck;
  short_deck.erase(short_deck.begin());
  EXPECT_EQ(E().text(E().create_match_with_deck_json(players.c_str(), 0, short_deck.dump().c_str())),
            R"({"error":"createMatchWithDeck expects 52 cards, got 51","ok":false})");
  EXPECT_EQ(E().text(E().create_match_with_deck_json(players.c_str(), 0, "[]")),
            R"({"error":"createMatchWithDeck expects 52 cards, got 0","ok":false})");
  Json long_deck = deck;
  long_deck.push_back(card("S", 2));
  EXPECT_EQ(E().text(E().create_match_with_deck_json(players.c_str(), 0, long_deck.dump().c_str())),
            R"({"error":"createMatchWithDeck expects 52 cards, got 53","ok":false})");
  // Only the number of cards is checked, not that they differ: 52 copies of one card are accepted.
  // With dealer 2 the hakem is (2 + 3) & 3 = 1.
  Json same = Json::array();
  for (int i = 0; i < 52; ++i) same.push_back(card("H", 5));
  const Json res = E().json(E().create_match_with_deck_json(players.c_str(), 2, same.dump().c_str()));
  EXPECT_TRUE(res["ok"].get<bool>());
  EXPECT_EQ(res["match"]["round"]["hakemSeat"], 1);
  EXPECT_EQ(zepo_test::plain(res["match"]["round"]["remainingDeck"]), zepo_test::plain(same));
}

// A match whose round has just ended with team t winning `tricks`, dealer D
// and hakem (D + 3) & 3; the hands hold the cards not yet played.
Json finished_match(int dealer, int team, bool sweep, std::array<int, 2> round_wins) {
  Json m = zepo_test::match_with_fresh_deck(static_cast<uint8_t>(dealer));
  Json& r = m["round"];
  const int hakem = (dealer + 3) & 3;
  r["phase"] = "complete";
  r["trumpSuit"] = "S";
  r["winningTeam"] = team;
  // The winners get 7 tricks and the losers 3, or 0 in a sweep: team 1 without a sweep gives
  // [3,7], with one [0,7].
  r["tricksWon"] = Json::array({team == 0 ? 7 : (sweep ? 0 : 3), team == 1 ? 7 : (sweep ? 0 : 3)});
  // A sweep by the hakem's own team is a kot and one by the other team a gKot. Dealer 1 makes seat
  // 0 hakem, so team 0 sets "kot" and team 1 "gKot". Without a sweep neither key is added.
  if (sweep) r[team == (hakem & 1) ? "kot" : "gKot"] = true;
  // Three tricks in the history, the rest in the hands (the deck is spent).
  const Json deck = r["remainingDeck"];
  r["remainingDeck"] = Json::array();
  // This index runs on through both loops: 3 tricks of 4 cards take 12, and 4 hands of 10 take the
  // other 40. Each of the 52 cards is therefore placed exactly once, which the collection tests
  // rely on.
  size_t next = 0;
  for (int t = 0; t < 3; ++t) {
    Json plays = Json::array();
    for (int k = 0; k < 4; ++k) plays.push_back({{"seat", k}, {"card", deck[next++]}});
    r["trickHistory"].push_back({{"leadSeat", 0}, {"winnerSeat", 0}, {"plays", plays}});
  }
  for (int seat = 0; seat < 4; ++seat) {
    for (int i = 0; i < 10; ++i) r["hands"][seat].push_back(deck[next++]);
  }
  m["roundWins"] = round_wins;
  return m;
}

TEST(Match, ApplyRoundResultScoresAndRotates) {
  struct Case {
    const char* name;
    int dealer;
    int team;
    bool sweep;
    int points;
    int next_dealer;
  } cases[] = {
      // dealer 1, hakem 0 (team 0)
      {"hakem's team wins", 1, 0, false, 1, 1},
      {"kot", 1, 0, true, 2, 3},  // next hakem is the hakem's partner, seat 2
      {"other team wins", 1, 1, false, 1, 0},
      {"g-kot", 1, 1, true, 3, 0},
  };
  // Starting from 2 wins each, even the three points of a g-kot give only 5, so the match goes on
  // and a new round must open in every case.
  for (const auto& c : cases) {
    const Json m = finished_match(c.dealer, c.team, c.sweep, {2, 2});
    const std::string out = E().text(E().apply_round_result_json(m.dump().c_str()));
    const Json res = Json::parse(out);
    ASSERT_TRUE(res["ok"].get<bool>()) << c.name;
    const Json& n = res["match"];
    EXPECT_EQ(n["roundWins"][c.team], 2 + c.points) << c.name;
    EXPECT_EQ(n["roundWins"][1 - c.team], 2) << c.name;
    EXPECT_EQ(n["dealerSeat"], c.next_dealer) << c.name;
    EXPECT_EQ(n["round"]["dealerSeat"], c.next_dealer) << c.name;
    EXPECT_EQ(n["round"]["hakemSeat"], (c.next_dealer + 3) & 3) << c.name;
    EXPECT_EQ(n["roundNumber"], 2) << c.name;
    EXPECT_EQ(n["round"]["roundNumber"], 2) << c.name;
    EXPECT_EQ(n["round"]["phase"], "awaiting_cut") << c.name;
    // The cards are gathered from the finished round in the input, because the returned match
    // already holds the new round.
    const Json gathered = E().json(E().collect_cards_for_next_deck_json(m["round"].dump().c_str()));
    ASSERT_EQ(gathered.size(), 52u);
    // After a sweep the gathered cards must come back in another order, while after an ordinary
    // win they form the next deck exactly as collected.
    if (c.sweep) {
      EXPECT_NE(zepo_test::plain(n["round"]["remainingDeck"]), zepo_test::plain(gathered)) << c.name;
    } else {
      EXPECT_EQ(zepo_test::plain(n["round"]["remainingDeck"]), zepo_test::plain(gathered)) << c.name;
    }
    // The keys are listed alphabetically because the comparison is on dumped text and the export
    // writes them sorted.
    const Json won = {{"gKot", c.sweep && c.points == 3}, {"kot", c.sweep && c.points == 2},
                      {"team", c.team}, {"tricks", m["round"]["tricksWon"]}, {"type", "round_won"}};
    ASSERT_EQ(res["events"].size(), 2u);
    EXPECT_EQ(res["events"][0].dump(), won.dump()) << c.name;
    EXPECT_EQ(res["events"][1]["type"], "round_started");
    // Generic encoder: keys sorted at every depth.
    EXPECT_EQ(out.rfind(R"({"events":[{"gKot":)", 0), 0u) << out.substr(0, 80);
    EXPECT_NE(out.find(R"("match":{"dealerSeat":)"), std::string::npos);
  }
}

// Dealer 1 makes seat 0 hakem, so team 0's sweep is a kot worth 2 and takes it from 6 to 8. The
// finished round, its number and the dealer stay as they were, and the second event is match_won
// in place of round_started.
TEST(Match, KotFromSixEndsTheMatch) {
  const Json m = finished_match(1, 0, true, {6, 4});
  const Json res = E().json(E().apply_round_result_json(m.dump().c_str()));
  const Json& n = res["match"];
  EXPECT_EQ(n["roundWins"], Json::parse("[8,4]"));
  EXPECT_EQ(n["status"], "complete");
  EXPECT_EQ(n["winner"], 0);
  EXPECT_EQ(n["roundNumber"], m["roundNumber"]);
  EXPECT_EQ(n["dealerSeat"], m["dealerSeat"]);
  EXPECT_EQ(n["round"]["phase"], "complete");
  EXPECT_EQ(zepo_test::plain(n["round"]["trickHistory"]), zepo_test::plain(m["round"]["trickHistory"]));
  ASSERT_EQ(res["events"].size(), 2u);
  EXPECT_EQ(res["events"][1].dump(), R"({"team":0,"type":"match_won"})");
}

// Both a complete phase and a winning team are required, and lacking either gives the same
// message.
TEST(Match, ApplyBeforeTheRoundEndsIsRefused) {
  Json m = zepo_test::match_with_fresh_deck(0);
  EXPECT_EQ(E().text(E().apply_round_result_json(m.dump().c_str())),
            R"({"error":"applyRoundResult called before the round finished.","ok":false})");
  m["round"]["phase"] = "complete";  // but no winning team
  EXPECT_EQ(E().text(E().apply_round_result_json(m.dump().c_str())),
            R"({"error":"applyRoundResult called before the round finished.","ok":false})");
}

TEST(Match, CollectCardsTricksThenHandsFromTheSeatAfterTheDealer) {
  const Json m = finished_match(0, 0, false, {0, 0});
  const Json& r = m["round"];
  const Json got = E().json(E().collect_cards_for_next_deck_json(r.dump().c_str()));
  Json expected = Json::array();
  for (const auto& t : r["trickHistory"])
    for (const auto& p : t["plays"]) expected.push_back(p["card"]);
  // With dealer 0 the hands are gathered from seat (0 + 3) & 3 = 3 downwards, following the 12
  // cards of the history in the order they were played.
  for (int seat : {3, 2, 1, 0})
    for (const auto& c : r["hands"][seat]) expected.push_back(c);
  EXPECT_EQ(zepo_test::plain(got), zepo_test::plain(expected));
}

TEST(Views, MatchAndPlayerViews) {
  Json m = zepo_test::match_with_fresh_deck(0);
  const std::string r0 = m["round"].dump();
  // Awaiting the cut: empty hands.
  Json v = E().json(E().get_match_view_json(m.dump().c_str(), 1));
  EXPECT_EQ(v["teammateSeat"], 3);
  EXPECT_EQ(v["ownHand"], Json::array());
  EXPECT_EQ(v["handSizes"], Json::parse("[0,0,0,0]"));
  // The trump key is present with a null value before trump is known, while the deferred position
  // is left out altogether. The undealt cards are not shown to the viewer.
  EXPECT_TRUE(v["trumpSuit"].is_null());
  EXPECT_FALSE(v.contains("deferredTrumpPosition"));
  EXPECT_FALSE(v.contains("remainingDeck"));
  EXPECT_EQ(E().json(E().get_match_view_json(m.dump().c_str(), 2))["teammateSeat"], 0);

  Json cut = E().json(E().cut_deck_json(r0.c_str(), 3, 0))["round"];
  // Deferring also deals the remaining eight cards, which is why every hand size below is 13
  // although trump is still open.
  Json deferred = E().json(E().defer_trump_json(cut.dump().c_str(), 3, 13))["round"];
  m["round"] = deferred;
  m["roundNumber"] = 4;  // the match's number wins over the round's
  m["roundWins"] = Json::array({3, 1});
  v = E().json(E().get_match_view_json(m.dump().c_str(), 2));
  // The loop below joins the keys in their stored order, each followed by a space, so this string
  // pins both the set of keys and their sequence. The trailing space is part of the match.
  const std::string keys16 =
      "seat teammateSeat dealerSeat hakemSeat trumpSuit deferredTrumpPosition ownHand handSizes "
      "phase turnSeat currentTrick trickHistory tricksWon roundWins roundNumber voidSuits ";
  std::string got;
  for (auto it = v.begin(); it != v.end(); ++it) got += it.key() + " ";
  EXPECT_EQ(got, keys16);
  EXPECT_EQ(v["deferredTrumpPosition"], 13);
  EXPECT_EQ(v["roundNumber"], 4);
  EXPECT_EQ(v["roundWins"], Json::parse("[3,1]"));
  EXPECT_EQ(v["ownHand"], deferred["hands"][2]);
  EXPECT_EQ(v["handSizes"], Json::parse("[13,13,13,13]"));

  const Json p = E().json(E().get_player_view_json(m.dump().c_str(), 2));
  // The player view drops four keys of the match view: teammateSeat, handSizes, trickHistory and
  // voidSuits.
  const std::string keys12 =
      "seat dealerSeat hakemSeat trumpSuit deferredTrumpPosition ownHand phase turnSeat "
      "currentTrick tricksWon roundWins roundNumber ";
  got.clear();
  for (auto it = p.begin(); it != p.end(); ++it) got += it.key() + " ";
  EXPECT_EQ(got, keys12);
  EXPECT_EQ(p["roundNumber"], 4);
}

TEST(Views, AfterTheFirstTrickBeforeTheNextLead) {
  Json m = zepo_test::match_with_fresh_deck(0);
  Json r = E().json(E().cut_deck_json(m["round"].dump().c_str(), 3, 0))["round"];
  r = E().json(E().declare_trump_json(r.dump().c_str(), 3, "\"C\""))["round"];
  // Seats 3, 2, 1, 0 each play the first card of their hand (3 leads a spade;
  // 2 and 1 follow; 0 has none and discards).
  for (int seat : {3, 2, 1, 0}) {
    // The round is replaced after each play, so every call sees the turn and hands left by the one
    // before. The cards are S2, S7, S12 and H4, and with clubs as trump S12 wins for seat 1, who
    // leads next.
    const Json res = E().json(E().play_card_json(r.dump().c_str(), static_cast<uint8_t>(seat),
                                                 r["hands"][seat][0].dump().c_str()));
    ASSERT_TRUE(res["ok"].get<bool>()) << res.dump();
    r = res["round"];
  }
  m["round"] = r;
  for (uint8_t seat = 0; seat < 4; ++seat) {
    const Json v = E().json(E().get_match_view_json(m.dump().c_str(), seat));
    EXPECT_EQ(v["handSizes"], Json::parse("[12,12,12,12]"));
    EXPECT_EQ(v["trickHistory"], r["trickHistory"]);
    ASSERT_EQ(v["trickHistory"].size(), 1u);
    EXPECT_EQ(v["currentTrick"]["plays"], Json::array());
    EXPECT_EQ(v["currentTrick"]["leadSeat"], r["trickHistory"][0]["winnerSeat"]);
    EXPECT_EQ(v["voidSuits"], r["voidSuits"]);
    EXPECT_EQ(v["ownHand"], r["hands"][seat]);
    const Json p = E().json(E().get_player_view_json(m.dump().c_str(), seat));
    EXPECT_EQ(p["ownHand"], r["hands"][seat]);
    EXPECT_EQ(p["currentTrick"], v["currentTrick"]);
    EXPECT_EQ(p["tricksWon"], r["tricksWon"]);
  }
  EXPECT_EQ(r["voidSuits"][0], Json::parse(R"(["S"])"));
}

}  // namespace
