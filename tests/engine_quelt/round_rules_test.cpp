// Quelt's round rules through the exports: refusals in check order, the deal,
// trump declared, deferred and revealed, legal cards, trick winners and play.
#include <gtest/gtest.h>

#include "engine_quelt/engine_api.hpp"

namespace {

using zepo_test::card;
using zepo_test::EngineApi;
using zepo_test::Json;

// Internal linkage lets this file have its own accessor next to the one of the same name in the
// match tests.
const EngineApi& E() { return EngineApi::get(); }

// The check is non-fatal: a refused action is reported with its full text, but the test goes on.
// Since j is not const, the missing "round" then reads as null, so later failures in the same
// chain may only be consequences of the first one.
Json ok_round(const std::string& result) {
  Json j = Json::parse(result);
  EXPECT_TRUE(j["ok"].get<bool>()) << result;
  return j["round"];
}

// States built from the fresh deck with dealer 0, so the hakem is seat 3 and
// the deal runs 3, 2, 1, 0.
struct States {
  Json r0;  // awaiting_cut
  Json r1;  // awaiting_trump, cut at 0: seat 3 S2-S6, seat 2 S7-S11, seat 1 S12-S14 H2 H3, seat 0 H4-H8
  Json r2;  // playing, clubs trump: seat 3 adds H9-H14 D2 D3, seat 2 D4-D11, seat 1 D12-D14 C2-C6, seat 0 C7-C14
  Json r3;  // awaiting_deferred_reveal at 11
  Json r4;  // r2 after the hakem led the two of spades; seat 2 to play
  Json r5;  // r2 after H9 led by 3 and D4 by 2; seat 1 (holding hearts) to play
};

// The lambda runs once, on the first call, and later tests share the result, so it is handed out
// as const and tests copy a state before editing it. The states are produced by the exports
// themselves, each from an earlier one, so a fault in cutting or declaring shows up in whichever
// test asks first.
const States& states() {
  static const States s = [] {
    States st;
    st.r0 = zepo_test::match_with_fresh_deck(0)["round"];
    st.r1 = ok_round(E().text(E().cut_deck_json(st.r0.dump().c_str(), 3, 0)));
    st.r2 = ok_round(E().text(E().declare_trump_json(st.r1.dump().c_str(), 3, "\"C\"")));
    st.r3 = ok_round(E().text(E().defer_trump_json(st.r1.dump().c_str(), 3, 11)));
    st.r4 = ok_round(E().text(E().play_card_json(st.r2.dump().c_str(), 3, card("S", 2).dump().c_str())));
    // Seat 2 holds only spades and diamonds, so its D4 on the heart lead is legal. That leaves
    // seat 1, who holds H2 and H3, bound to follow hearts.
    Json t = ok_round(E().text(E().play_card_json(st.r2.dump().c_str(), 3, card("H", 9).dump().c_str())));
    st.r5 = ok_round(E().text(E().play_card_json(t.dump().c_str(), 2, card("D", 4).dump().c_str())));
    return st;
  }();
  return s;
}

// Many cases break several rules at once, and the expected message shows which rule is tested
// first. Cut, declare and defer look at the phase, then the seat, then the argument: seat 2
// cutting at 53 hears about the hakem, not the cut point. A play is checked for phase, turn,
// possession and suit, in that order.
TEST(RoundRules, EveryRefusalInCheckOrder) {
  const States& s = states();
  enum Action { Cut, Declare, Defer, Reveal, Play };
  struct Case {
    const char* name;
    Action action;
    // The pointers refer to the static states, which outlive the table.
    const Json* state;
    int seat;
    int arg;           // cut index or deferred position
    Json played;       // card for a play
    const char* message;
  };
  // This null value fills the card column for actions that play no card.
  const Json none;
  const Case cases[] = {
      {"cut after the cut, by another seat", Cut, &s.r1, 2, 0, none, "The deck cannot be cut right now."},
      {"cut during play", Cut, &s.r2, 3, 99, none, "The deck cannot be cut right now."},
      {"cut by another seat", Cut, &s.r0, 2, 0, none, "Only the hakem may cut the deck."},
      {"cut by another seat past the deck", Cut, &s.r0, 2, 53, none, "Only the hakem may cut the deck."},
      {"cut past the deck", Cut, &s.r0, 3, 53, none, "Invalid cut point."},
      {"declare before the cut", Declare, &s.r0, 3, 0, none, "Trump cannot be declared right now."},
      {"declare during play by another seat", Declare, &s.r2, 1, 0, none, "Trump cannot be declared right now."},
      {"declare after a deferral", Declare, &s.r3, 3, 0, none, "Trump cannot be declared right now."},
      {"declare by another seat", Declare, &s.r1, 0, 0, none, "Only the hakem may declare trump."},
      {"defer before the cut", Defer, &s.r0, 3, 11, none, "Trump cannot be declared right now."},
      {"defer during play, wrong seat and position", Defer, &s.r2, 0, 12, none, "Trump cannot be declared right now."},
      {"defer by another seat at a bad position", Defer, &s.r1, 0, 12, none, "Only the hakem may declare trump."},
      {"defer at 12", Defer, &s.r1, 3, 12, none, "Deferred trump position must be the 11th or 13th card."},
      {"defer at 0", Defer, &s.r1, 3, 0, none, "Deferred trump position must be the 11th or 13th card."},
      {"reveal before the cut", Reveal, &s.r0, 0, 0, none, "There is no deferred trump to reveal right now."},
      {"reveal awaiting trump", Reveal, &s.r1, 0, 0, none, "There is no deferred trump to reveal right now."},
      {"reveal during play", Reveal, &s.r2, 0, 0, none, "There is no deferred trump to reveal right now."},
      {"play awaiting trump", Play, &s.r1, 3, 0, card("S", 2), "No card can be played right now."},
      {"play awaiting the reveal", Play, &s.r3, 3, 0, card("S", 2), "No card can be played right now."},
      {"play before the cut, wrong seat, no such card", Play, &s.r0, 1, 0, card("H", 1), "No card can be played right now."},
      {"play out of turn", Play, &s.r2, 2, 0, card("S", 7), "It is not your turn."},
      {"play another's card out of turn", Play, &s.r2, 2, 0, card("S", 2), "It is not your turn."},
      {"play another seat's card", Play, &s.r2, 3, 0, card("S", 7), "That card is not in your hand."},
      {"play a card not in the hand that would not follow", Play, &s.r4, 2, 0, card("H", 4), "That card is not in your hand."},
      {"not following spades", Play, &s.r4, 2, 0, card("D", 4), "You must follow suit (S)."},
      {"not following hearts with a trump", Play, &s.r5, 1, 0, card("C", 2), "You must follow suit (H)."},
  };
  for (const Case& c : cases) {
    // The text is kept in a named string so that the pointer passed in the switch stays valid for
    // whichever call is made.
    const std::string state = c.state->dump();
    const auto seat = static_cast<uint8_t>(c.seat);
    char* out = nullptr;
    switch (c.action) {
      case Cut: out = E().cut_deck_json(state.c_str(), seat, static_cast<uint32_t>(c.arg)); break;
      // The suit is always hearts, since the refusals tested here depend on the phase and the seat
      // alone.
      case Declare: out = E().declare_trump_json(state.c_str(), seat, "\"H\""); break;
      case Defer: out = E().defer_trump_json(state.c_str(), seat, static_cast<uint8_t>(c.arg)); break;
      case Reveal: out = E().reveal_deferred_trump_json(state.c_str()); break;
      case Play: out = E().play_card_json(state.c_str(), seat, c.played.dump().c_str()); break;
    }
    // The round actions write "ok" before "error", the reverse of the sorted keys from the match
    // functions. Comparing dumps makes that order part of the check.
    const Json expected = {{"ok", false}, {"error", c.message}};
    EXPECT_EQ(E().text(out), expected.dump()) << c.name;
  }
}

TEST(RoundRules, CutRotatesTheDeckAndDealsFiveFromTheSeatAfterTheDealer) {
  const Json& r0 = states().r0;
  const Json deck = r0["remainingDeck"];
  // Dealer and hakem are changed together, because the cut is accepted only from the hakem and the
  // deal starts at the seat after the dealer.
  for (uint8_t dealer = 0; dealer < 4; ++dealer) {
    Json r = r0;
    r["dealerSeat"] = dealer;
    r["hakemSeat"] = (dealer + 3) & 3;
    const Json res = Json::parse(E().text(E().cut_deck_json(r.dump().c_str(), (dealer + 3) & 3, 26)));
    ASSERT_TRUE(res["ok"].get<bool>());
    const Json& out = res["round"];
    EXPECT_EQ(out["phase"], "awaiting_trump");
    for (int k = 0; k < 4; ++k) {
      // The deal runs downwards from the hakem: for dealer 1 the seats are 0, 3, 2, 1. With k at
      // most 3 the sum never goes below zero, so the mask gives a seat from 0 to 3.
      const int seat = (dealer + 3 - k) & 3;
      Json expected = Json::array();
      // After a cut at 26 the deal starts at deck index 26, and each seat takes five cards in a
      // row: the second seat gets 31 to 35, the last 41 to 45.
      for (int i = 0; i < 5; ++i) expected.push_back(deck[26 + 5 * k + i]);
      EXPECT_EQ(zepo_test::plain(out["hands"][seat]), zepo_test::plain(expected)) << "dealer " << int(dealer) << " seat " << seat;
    }
    // Twenty cards are dealt, so the rest begins at index 46 and then wraps to the cards above the
    // cut. That leaves 6 + 26 = 32 cards, enough for eight more to each seat.
    Json rest = Json::array();
    for (int i = 46; i < 52; ++i) rest.push_back(deck[i]);
    for (int i = 0; i < 26; ++i) rest.push_back(deck[i]);
    EXPECT_EQ(zepo_test::plain(out["remainingDeck"]), zepo_test::plain(rest));
    ASSERT_EQ(res["events"].size(), 2u);
    EXPECT_EQ(res["events"][0].dump(), R"({"type":"deck_cut","seat":)" +
                                           std::to_string((dealer + 3) & 3) + R"(,"cutIndex":26})");
    EXPECT_EQ(res["events"][1]["type"], "hands_dealt");
    EXPECT_EQ(res["events"][1]["hands"], out["hands"]);
  }
  // Cutting at 0 and at the full length deal the same hands.
  const std::string text = r0.dump();
  // The full length, 52, is the highest cut point accepted, and rotating by it changes nothing.
  // Only the rounds are compared, because the deck_cut event carries the index itself.
  const Json at0 = Json::parse(E().text(E().cut_deck_json(text.c_str(), 3, 0)));
  const Json at52 = Json::parse(E().text(E().cut_deck_json(text.c_str(), 3, 52)));
  EXPECT_EQ(at0["round"], at52["round"]);
}

TEST(RoundRules, DeclarationDealsEightAndOpensPlay) {
  const Json& r2 = states().r2;
  EXPECT_EQ(r2["phase"], "playing");
  EXPECT_EQ(r2["trumpSuit"], "C");
  EXPECT_EQ(r2["turnSeat"], 3);
  EXPECT_EQ(r2["currentTrick"], (Json{{"leadSeat", 3}, {"plays", Json::array()}}));
  EXPECT_TRUE(r2["remainingDeck"].empty());
  // Five cards from the first deal and eight from the second make 13, which uses up the deck.
  for (int seat = 0; seat < 4; ++seat) EXPECT_EQ(r2["hands"][seat].size(), 13u);
  // With the cut at 0, twenty cards went out in the first deal, so the second starts at deck index
  // 20. Hearts begin at 13 with rank 2, which makes index 20 the nine of hearts. The last card of
  // the deck, C14, ends up with the dealer, seat 0.
  EXPECT_EQ(r2["hands"][3][5], card("H", 9));  // first card of the eight-card packet
  EXPECT_EQ(r2["hands"][0].back(), card("C", 14));
  EXPECT_FALSE(r2.contains("deferredTrumpPosition"));
}

TEST(RoundRules, DeferralAndRevealAt11And13) {
  const States& s = states();
  EXPECT_EQ(s.r3["phase"], "awaiting_deferred_reveal");
  EXPECT_EQ(s.r3["deferredTrumpPosition"], 11);
  EXPECT_TRUE(s.r3["trumpSuit"].is_null());
  struct Case {
    // The position counts from one within the hakem's hand of S2 to S6, H9 to H14, D2 and D3. The
    // 11th card is H14, since 5 + 6 = 11, and the 13th is D3.
    int position;
    Json revealed;
  } cases[] = {{11, card("H", 14)}, {13, card("D", 3)}};
  for (const auto& c : cases) {
    // Each case defers again from r1, because the position is fixed at that point and the reveal
    // takes no position of its own.
    const Json deferred = ok_round(E().text(
        E().defer_trump_json(s.r1.dump().c_str(), 3, static_cast<uint8_t>(c.position))));
    const Json res = Json::parse(E().text(E().reveal_deferred_trump_json(deferred.dump().c_str())));
    ASSERT_TRUE(res["ok"].get<bool>());
    const Json& r = res["round"];
    EXPECT_EQ(r["trumpSuit"], c.revealed["suit"]);
    EXPECT_FALSE(r.contains("deferredTrumpPosition"));
    EXPECT_EQ(r["phase"], "playing");
    EXPECT_EQ(r["turnSeat"], 3);
    EXPECT_EQ(r["currentTrick"], (Json{{"leadSeat", 3}, {"plays", Json::array()}}));
    EXPECT_EQ(r["hands"][3], deferred["hands"][3]);  // the revealed card stays in the hand
    ASSERT_EQ(res["events"].size(), 1u);
    // The keys stand in the order the export writes them, as the comparison below is on text.
    const Json expected = {{"type", "trump_revealed"}, {"hakemSeat", 3},
                           {"suit", c.revealed["suit"]}, {"revealedCard", c.revealed},
                           {"position", c.position}};
    EXPECT_EQ(res["events"][0].dump(), expected.dump());
  }
}

TEST(RoundRules, LegalMoves) {
  const Json hand = Json::array({card("S", 3), card("D", 9), card("S", 12), card("C", 2)});
  const std::string h = hand.dump();
  // A hand with no card of the led suit may play anything, and so may a hand that is leading,
  // which is given as a JSON null.
  EXPECT_EQ(E().text(E().legal_moves_json(h.c_str(), "\"H\"")), h);
  EXPECT_EQ(E().text(E().legal_moves_json(h.c_str(), "null")), h);
  // The suit is read as JSON, so blanks around it are accepted. The filtered cards keep their
  // order in the hand.
  EXPECT_EQ(E().text(E().legal_moves_json(h.c_str(), " \"S\" ")),
            Json::array({card("S", 3), card("S", 12)}).dump());
  EXPECT_EQ(E().text(E().legal_moves_json("[]", "\"S\"")), "[]");
}

TEST(RoundRules, CurrentTrickLeader) {
  auto play = [](int seat, const char* suit, int rank) {
    return Json{{"seat", seat}, {"card", card(suit, rank)}};
  };
  // The trump is passed as JSON text, either a quoted suit or null, and the answer is kept as text
  // so that an empty trick can be compared with "null".
  auto leader = [&](const Json& plays, const char* trump) {
    const Json trick = {{"leadSeat", 0}, {"plays", plays}};
    return E().text(E().current_trick_leader_json(trick.dump().c_str(), trump));
  };
  const Json three = Json::array({play(0, "H", 10), play(3, "S", 14), play(2, "H", 13)});
  EXPECT_EQ(leader(Json::array(), "\"C\""), "null");
  // Clubs are trump but none was played, so the led suit decides: S14 has the highest rank but
  // does not follow hearts, and H13 beats H10.
  EXPECT_EQ(leader(three, "\"C\""), play(2, "H", 13).dump());
  EXPECT_EQ(leader(three, "null"), play(2, "H", 13).dump());
  EXPECT_EQ(leader(three, "\"S\""), play(3, "S", 14).dump());
  Json four = three;
  // Among trumps the higher rank wins, so the later S2 does not displace S14.
  four.push_back(play(1, "S", 2));
  EXPECT_EQ(leader(four, "\"S\""), play(3, "S", 14).dump());
  // Equal ranks (a card given twice): the earlier play wins.
  EXPECT_EQ(leader(Json::array({play(1, "D", 5), play(0, "D", 5)}), "null"), play(1, "D", 5).dump());
}

TEST(RoundRules, PlayMovesTurnRecordsVoidsAndCompletesTricks) {
  const States& s = states();
  // The lead: seat 3 plays, seat 2 is next, nothing is marked void.
  EXPECT_EQ(s.r4["turnSeat"], 2);
  EXPECT_EQ(s.r4["hands"][3].size(), 12u);
  // Seats 3 and 2 differ here only in that one led and the other is next; a lead alone says
  // nothing about the suits a seat lacks.
  EXPECT_EQ(s.r4["voidSuits"], Json::parse("[[],[],[],[]]"));
  // r5: seat 2 had no heart and played a diamond: hearts void for seat 2.
  EXPECT_EQ(s.r5["voidSuits"], Json::parse(R"([[],[],["H"],[]])"));
  EXPECT_EQ(s.r5["turnSeat"], 1);
  // From r4 (spade lead by 3): seats 2 and 1 follow, seat 0 holds no spade and
  // ruffs with a club trump: void recorded, the trump wins, the winner is on
  // turn leading an empty trick.
  Json r = ok_round(E().text(E().play_card_json(s.r4.dump().c_str(), 2, card("S", 7).dump().c_str())));
  r = ok_round(E().text(E().play_card_json(r.dump().c_str(), 1, card("S", 14).dump().c_str())));
  EXPECT_EQ(r["voidSuits"], Json::parse(R"([[],[],[],[]])"));
  const Json res = Json::parse(E().text(E().play_card_json(r.dump().c_str(), 0, card("C", 7).dump().c_str())));
  ASSERT_TRUE(res["ok"].get<bool>());
  r = res["round"];
  // The text check fixes the order of events as well: the closing card is reported first and then
  // the trick it completed. The trick_won event names both the winner and the seat that led.
  EXPECT_EQ(res["events"].dump(),
            R"([{"type":"card_played","seat":0,"card":{"suit":"C","rank":7}},{"type":"trick_won","winnerSeat":0,"leadSeat":3}])");
  EXPECT_EQ(r["voidSuits"], Json::parse(R"([["S"],[],[],[]])"));
  EXPECT_EQ(r["turnSeat"], 0);
  EXPECT_EQ(r["currentTrick"], (Json{{"leadSeat", 0}, {"plays", Json::array()}}));
  // Seat 0 belongs to team 0, so the first entry goes up.
  EXPECT_EQ(r["tricksWon"], Json::parse("[1,0]"));
  ASSERT_EQ(r["trickHistory"].size(), 1u);
  EXPECT_EQ(r["trickHistory"][0]["leadSeat"], 3);
  EXPECT_EQ(r["trickHistory"][0]["winnerSeat"], 0);
  EXPECT_EQ(r["trickHistory"][0]["plays"].size(), 4u);
  for (int seat = 0; seat < 4; ++seat) EXPECT_EQ(r["hands"][seat].size(), 12u);
}

// A playing state in which the trick in progress is the last of the round:
// team 0 has six tricks, team 1 `other`; hakem 3 (team 1) or 2 (team 0).
Json last_trick_state(int hakem, int other) {
  Json r = states().r2;
  // Only the hakem's parity matters for the outcome: team 0 wins the round in every case, so hakem
  // 2 makes it the hakem's team and hakem 3 the opposing one.
  r["hakemSeat"] = hakem;
  r["trumpSuit"] = "S";
  r["tricksWon"] = Json::array({6, other});
  // Seat 0 has no diamond, so it may ruff the diamond lead with S14 and win the trick. Its H2 is
  // extra, to show what happens to cards left over when the round stops early.
  r["hands"] = Json::parse(R"([[{"suit":"S","rank":14},{"suit":"H","rank":2}],[{"suit":"D","rank":2}],[{"suit":"D","rank":3}],[{"suit":"D","rank":4}]])");
  r["turnSeat"] = 0;
  // Three plays are already on the table, so the next one completes the trick. The second play is
  // first written with seat 0 and is given seat 2 below, leaving seat 0 as the one still to play.
  r["currentTrick"] = Json::parse(
      R"({"leadSeat":1,"plays":[{"seat":1,"card":{"suit":"D","rank":5}},{"seat":0,"card":{"suit":"D","rank":6}},{"seat":3,"card":{"suit":"D","rank":7}}]})");
  // The state's own turn order is not checked against the plays; seat 0 closes.
  r["currentTrick"]["plays"][1]["seat"] = 2;
  return r;
}

TEST(RoundRules, SeventhTrickEndsTheRoundWithKotOrGKotOnSweeps) {
  struct Case {
    int hakem;
    int other;
    // The tail is compared with the last characters of the dump, which shows that these fields are
    // written last. It also shows that a flag that does not apply is left out rather than written
    // as false.
    const char* tail;  // the end of the written state
  } cases[] = {
      {2, 0, R"("winningTeam":0,"kot":true})"},
      {3, 0, R"("winningTeam":0,"gKot":true})"},
      {2, 3, R"("winningTeam":0})"},
  };
  for (const auto& c : cases) {
    const std::string state = last_trick_state(c.hakem, c.other).dump();
    const std::string out = E().text(E().play_card_json(state.c_str(), 0, card("S", 14).dump().c_str()));
    const Json res = Json::parse(out);
    ASSERT_TRUE(res["ok"].get<bool>()) << out;
    const Json& r = res["round"];
    EXPECT_EQ(r["phase"], "complete");
    // The winning play raises team 0 from 6 to 7, which ends the round at once, without waiting
    // for empty hands.
    EXPECT_EQ(r["tricksWon"][0], 7);
    EXPECT_EQ(r["hands"][0], Json::parse(R"([{"suit":"H","rank":2}])"));  // unplayed cards stay
    const std::string written = r.dump();
    EXPECT_EQ(written.substr(written.size() - std::strlen(c.tail)), c.tail) << written;
    // The end of the round adds no event of its own here; round_won is reported later, when the
    // result is applied to the match.
    EXPECT_EQ(res["events"].size(), 2u);
  }
}

// An absent flag and one given as false are different inputs: the explicit false must come back
// after a play, and the missing gKot must stay missing. The edit is made on a copy, so the shared
// state keeps its form for other tests.
TEST(RoundRules, GivenKotFalseIsKeptThroughActions) {
  Json r = states().r2;
  r["kot"] = false;
  const Json out = ok_round(E().text(E().play_card_json(r.dump().c_str(), 3, card("S", 2).dump().c_str())));
  EXPECT_EQ(out["kot"], false);
  EXPECT_FALSE(out.contains("gKot"));
}

}  // namespace
