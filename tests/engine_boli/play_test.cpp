// Trick play, the quelt call and the end of a hand, through the exports.
#include <gtest/gtest.h>

#include "engine_boli/boli_engine.hpp"

using namespace boli_test;

namespace {

// Plays cards and declares quelt on hand-built rounds, passing each returned round into the next
// call. A lead that the next seat cannot follow raises an ask, which blocks play until the bidder
// names a suit; the sixth card then settles the trick and perhaps the hand. Refusal tables give
// calls that break several rules at once, so the message shows which check runs first. The last
// test starts one trick short of, or further from, each target to find exactly where a hand ends.
Engine& E() { return Engine::get(); }

// Six small hands for a bidder in seat 0: seat 1 holds no heart.
Json sample_hands() {
  // Seat 3's H10 is the highest heart, so it takes a heart trick in which no quelt card falls.
  return Json::array({cards({"H4", "S3", "D9"}), cards({"S5", "D3", "C4"}), cards({"H9", "H5", "C9"}),
                      cards({"H10", "S8", "D4"}), cards({"H6", "C3", "D5"}), cards({"H3", "S4", "D6"})});
}

// The check is non-fatal and prints the refusal. Without a round in the result, at() throws and
// the test stops there.
Json accepted_round(const Json& res) {
  EXPECT_TRUE(res.at("ok").get<bool>()) << res.dump();
  return res.at("round");
}

}  // namespace

TEST(BoliPlay, LegalMoves) {
  const Json hand = cards({"S3", "H5", "H9"});
  // Cards of the led suit are kept in hand order. With none of that suit, or with no suit led, the
  // whole hand is legal, and an empty hand gives an empty list.
  EXPECT_EQ(E().legal(hand, "H"), cards({"H5", "H9"}));
  EXPECT_EQ(E().legal(hand, "D"), hand);
  EXPECT_EQ(E().legal(hand, nullptr), hand);
  EXPECT_EQ(E().legal(Json::array(), "S"), Json::array());
}

TEST(BoliPlay, TrickLeader) {
  // Hearts are led, with two spades and a diamond thrown in, so each quelt suit below gives a
  // different reason for the winner.
  const Json plays = Json::array({Json{{"seat", 0}, {"card", c("H9")}}, Json{{"seat", 1}, {"card", c("S3")}},
                                  Json{{"seat", 2}, {"card", c("H14")}}, Json{{"seat", 3}, {"card", c("D4")}},
                                  Json{{"seat", 4}, {"card", c("H10")}}, Json{{"seat", 5}, {"card", c("S7")}}});
  const Json trick{{"leadSeat", 0}, {"plays", plays}};
  // Any quelt card beats the led suit, and the highest quelt wins: S7 over S3, and both over H14.
  // With no quelt, or with clubs that nobody played, H14 wins and the diamond counts for nothing.
  EXPECT_EQ(E().leader(trick, "S"), (Json{{"seat", 5}, {"card", c("S7")}}));
  EXPECT_EQ(E().leader(trick, nullptr), (Json{{"seat", 2}, {"card", c("H14")}}));
  EXPECT_EQ(E().leader(trick, "H"), (Json{{"seat", 2}, {"card", c("H14")}}));
  EXPECT_EQ(E().leader(trick, "C"), (Json{{"seat", 2}, {"card", c("H14")}}));
  // An empty trick has no leader. The export then returns the text null and no play object.
  const std::string none =
      E().take(E().current_trick_leader(R"({"leadSeat":3,"plays":[]})", "null"));
  EXPECT_EQ(none, "null");
  // Key order of a typed play.
  EXPECT_EQ(E().take(E().current_trick_leader(trick.dump().c_str(), "\"S\"")),
            R"({"seat":5,"card":{"suit":"S","rank":7}})");
}

TEST(BoliPlay, QueltAskedDeclaredAndVoidRecorded) {
  // Seat 0 is the bidder, with a bid of 6, and no quelt is named yet.
  const Json start = playing_round(5, 0, 6, sample_hands());
  Json res = E().play(start, 0, c("H4"));
  // The ask comes in the same result as the lead. Seat 1 holds no heart, so the engine asks as
  // soon as the turn reaches it, before that seat tries a card.
  EXPECT_EQ(event_types(res), (std::vector<std::string>{"card_played", "quelt_asked"}));
  EXPECT_EQ(res["events"][1], (Json{{"type", "quelt_asked"}, {"seat", 1}}));
  Json r = accepted_round(res);
  EXPECT_EQ(r["turnSeat"], 1);
  EXPECT_EQ(r["pendingQueltSeat"], 1);
  EXPECT_EQ(r["hands"][0], cards({"S3", "D9"}));

  // The pending ask is checked before the turn, so the seat on turn and the seat after it get the
  // same answer.
  EXPECT_EQ(error_of(E().play(r, 1, c("S5"))), "Waiting for quelt to be declared.");
  EXPECT_EQ(error_of(E().play(r, 2, c("H9"))), "Waiting for quelt to be declared.");
  EXPECT_EQ(error_of(E().declare(r, 2, "S")), "Only the bidder may declare quelt.");
  // Seat 1 is the one asking, yet it may not name the suit. That belongs to the bidder in seat 0.
  EXPECT_EQ(error_of(E().declare(r, 1, "S")), "Only the bidder may declare quelt.");
  res = E().declare(r, 0, "S");
  EXPECT_EQ(res["events"], Json::array({Json{{"type", "quelt_declared"}, {"bidderSeat", 0}, {"suit", "S"}}}));
  r = accepted_round(res);
  EXPECT_EQ(r["queltSuit"], "S");
  EXPECT_TRUE(r["pendingQueltSeat"].is_null());
  // Declaring does not use up the turn: seat 1 still has to play its card.
  EXPECT_EQ(r["turnSeat"], 1);
  // A declaration clears the ask, so a second one is refused even for the bidder and the suit
  // cannot be changed.
  EXPECT_EQ(error_of(E().declare(r, 0, "H")), "Nobody has asked for quelt yet.");

  // Seat 1 may play any card; its void in hearts is recorded.
  r = accepted_round(E().play(r, 1, c("C4")));
  EXPECT_EQ(r["voidSuits"][1], Json::array({"H"}));
  EXPECT_EQ(r["turnSeat"], 2);
  // The quelt is named: nobody is asked again, even a void seat.
  r = accepted_round(E().play(r, 2, c("H9")));
  r = accepted_round(E().play(r, 3, c("H10")));
  r = accepted_round(E().play(r, 4, c("H6")));
  res = E().play(r, 5, c("H3"));
  EXPECT_EQ(event_types(res), (std::vector<std::string>{"card_played", "trick_won"}));
  // Nobody played a spade, so the highest heart wins: seat 3 with H10 over H9. Seat 3 is odd, so
  // the trick counts for team 1.
  EXPECT_EQ(res["events"][1], (Json{{"type", "trick_won"}, {"winnerSeat", 3}, {"leadSeat", 0}}));
  r = accepted_round(res);
  EXPECT_EQ(r["tricksWon"], Json::array({0, 1}));
  EXPECT_EQ(r["turnSeat"], 3);
  // The winner leads the next trick, which begins with no plays. The finished one moves to the
  // history.
  EXPECT_EQ(r["currentTrick"], (Json{{"leadSeat", 3}, {"plays", Json::array()}}));
  ASSERT_EQ(r["trickHistory"].size(), 1u);
  EXPECT_EQ(r["trickHistory"][0]["leadSeat"], 0);
  EXPECT_EQ(r["trickHistory"][0]["winnerSeat"], 3);
  EXPECT_EQ(r["trickHistory"][0]["plays"].size(), 6u);
}

TEST(BoliPlay, NoAskOnceTheQueltIsNamed) {
  Json start = playing_round(5, 0, 6, sample_hands());
  // With a suit already named, the same lead as above raises no ask, but playing off suit still
  // records the void.
  start["queltSuit"] = "D";
  const Json res = E().play(start, 0, c("H4"));
  EXPECT_EQ(event_types(res), (std::vector<std::string>{"card_played"}));
  const Json r = accepted_round(res);
  EXPECT_TRUE(r["pendingQueltSeat"].is_null());
  EXPECT_EQ(accepted_round(E().play(r, 1, c("S5")))["voidSuits"][1], Json::array({"H"}));
}

TEST(BoliPlay, TheBidderMayBeTheSeatAsked) {
  // Seat 5 leads a club; seat 0, the bidder, holds none.
  Json hands = sample_hands();
  Json start = playing_round(4, 0, 6, hands);
  // Turn and lead seat are separate fields, so both must be moved to let seat 5 open the trick.
  start["turnSeat"] = 5;
  start["currentTrick"]["leadSeat"] = 5;
  // Seat 5 gets a club to lead. Seat 0 holds H4, S3 and D9, so the ask falls on the bidder itself.
  hands[5] = cards({"C14", "S4", "D6"});
  start["hands"] = hands;
  Json r = accepted_round(E().play(start, 5, c("C14")));
  EXPECT_EQ(r["pendingQueltSeat"], 0);
  r = accepted_round(E().declare(r, 0, "C"));
  EXPECT_EQ(r["queltSuit"], "C");
  // The bidder answers its own ask and then remains on turn to play.
  EXPECT_EQ(r["turnSeat"], 0);
}

// The checks run in this order: phase, pending ask, turn, card in hand, following suit, quelt
// named. A row named as one rule beating another breaks both, such as C14 from seat 1, which is
// neither on turn nor a holder of that card.
TEST(BoliPlay, PlayRefusalsInCheckOrder) {
  const Json playing = playing_round(5, 0, 6, sample_hands());
  Json bidding = playing;
  bidding["phase"] = "bidding";
  Json complete = playing;
  complete["phase"] = "complete";
  Json pending = playing;
  // The ask is on seat 0, the seat on turn, so the row for that seat shows that holding the turn
  // does not help.
  pending["pendingQueltSeat"] = 0;
  // Seat 3 is on turn in a trick led with a heart.
  Json following = playing;
  following["turnSeat"] = 3;
  following["currentTrick"] = Json{{"leadSeat", 2}, {"plays", Json::array({Json{{"seat", 2}, {"card", c("H9")}}})}};
  // Seat 1 on turn, void in hearts, no quelt named and nobody asked.
  Json void_unasked = following;
  // A state set by hand: seat 1 is void and on turn, but no ask was raised. Its S5 passes the
  // follow-suit check and is stopped by the quelt check.
  void_unasked["turnSeat"] = 1;
  struct Case {
    const char* name;
    Json round;
    int seat;
    const char* card;
    const char* message;
  } cases[] = {
      {"phase beats everything", bidding, 4, "C14", "No card can be played right now."},
      {"complete hand", complete, 0, "H4", "No card can be played right now."},
      {"pending ask beats the turn", pending, 4, "C14", "Waiting for quelt to be declared."},
      {"pending ask, seat on turn", pending, 0, "H4", "Waiting for quelt to be declared."},
      {"turn beats a card not held", playing, 1, "C14", "It is not your turn."},
      {"card not held beats follow suit", following, 3, "C14", "That card is not in your hand."},
      {"must follow the led suit", following, 3, "S8", "You must follow suit (H)."},
      {"a void play needs the quelt", void_unasked, 1, "S5", "You must ask for quelt before playing."},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(error_of(E().play(k.round, k.seat, c(k.card))), k.message) << k.name;
  }
  Json d_lead = following;
  // Holding one heart is enough to make a diamond illegal, whatever else is in the hand.
  d_lead["hands"][3] = cards({"H5", "D3"});
  EXPECT_EQ(error_of(E().play(d_lead, 3, c("D3"))), "You must follow suit (H).");
}

// Declaring checks the phase first, then whether somebody has asked, then whether the caller is
// the bidder.
TEST(BoliPlay, DeclareRefusalsInCheckOrder) {
  Json bidding = playing_round(5, 0, 6, sample_hands());
  bidding["phase"] = "bidding";
  bidding["pendingQueltSeat"] = 1;
  const Json no_ask = playing_round(5, 0, 6, sample_hands());
  Json asked = no_ask;
  asked["pendingQueltSeat"] = 1;
  asked["turnSeat"] = 1;
  Json no_bidder = asked;
  // A null bidder matches no seat. Seat 0 is tried because a null read as zero would wrongly
  // accept it.
  no_bidder["bidderSeat"] = nullptr;
  struct Case {
    const char* name;
    Json round;
    int seat;
    const char* message;
  } cases[] = {
      {"phase beats everything", bidding, 3, "Quelt cannot be declared right now."},
      {"nobody asked, even for the bidder", no_ask, 0, "Nobody has asked for quelt yet."},
      {"nobody asked beats not the bidder", no_ask, 3, "Nobody has asked for quelt yet."},
      {"not the bidder", asked, 3, "Only the bidder may declare quelt."},
      {"no bidder at all", no_bidder, 0, "Only the bidder may declare quelt."},
  };
  for (const auto& k : cases) EXPECT_EQ(error_of(E().declare(k.round, k.seat, "S")), k.message) << k.name;
}

TEST(BoliPlay, RemovesOnlyOneCopyOfThePlayedCard) {
  Json hands = sample_hands();
  // Two equal cards stand on either side of another one. The first H4 goes and the rest keep their
  // order, which leaves S3, H4.
  hands[0] = cards({"H4", "S3", "H4"});
  const Json r = accepted_round(E().play(playing_round(5, 0, 6, hands), 0, c("H4")));
  EXPECT_EQ(r["hands"][0], cards({"S3", "H4"}));
}

// The end of a hand for every bid: made exactly when the bidder's team reaches
// the bid, beaten exactly when the other team reaches 9 minus the bid.
TEST(BoliPlay, EndOfHandForBidsFiveToEight) {
  // Seat 0 leads; the winner is whoever holds the top heart. Each seat holds
  // one heart; the other cards do not matter.
  auto trick_state = [](int bid, int bidder, std::array<int, 2> won, int winner) {
    Json hands = Json::array();
    // The chosen winner holds H14 and the others H3 to H8 by seat. The second card keeps every
    // hand from being empty after the trick.
    for (int s = 0; s < 6; ++s) hands.push_back(Json::array({card("H", s == winner ? 14 : 3 + s), c("C3")}));
    Json r = playing_round(3, bidder, bid, hands);
    r["turnSeat"] = 0;
    r["currentTrick"]["leadSeat"] = 0;
    // A suit that no seat holds, so the top heart decides the trick.
    r["queltSuit"] = "S";
    r["tricksWon"] = Json::array({won[0], won[1]});
    return r;
  };
  auto play_trick = [](Json r) {
    Json res;
    // Seat 0 leads, so the loop index is also the seat on turn. Each seat's first card is its
    // heart, and the value returned is the result of the sixth card.
    for (int s = 0; s < 6; ++s) {
      const Json& hand = r["hands"][s];
      res = E().play(r, s, hand[0]);
      r = accepted_round(res);
    }
    return res;
  };
  struct Case {
    int bid;
    int bidder;
    // Tricks per team before the one that is played. The trick adds one to the winner's team.
    std::array<int, 2> before;
    int winner;
    bool ends;
    // Null in rows where the hand goes on. It is compared only when the hand ends.
    Json outcome;
  };
  std::vector<Case> cases;
  // For bid 5 the bidder's team needs 5 tricks and the other team 9 - 5 = 4. Starting from 4-0, a
  // win makes the bid for 5 points; from 0-3, a loss beats it and pays the other team 10.
  for (int bid = 5; bid <= 8; ++bid) {
    // Bidder seat 2 (team 0).
    cases.push_back({bid, 2, {bid - 1, 0}, 4, true, Json{{"awardedTeam", 0}, {"points", bid}, {"bidderSucceeded", true}}});
    // Two tricks short of the bid: winning this one still leaves one to go, so the hand continues.
    cases.push_back({bid, 2, {bid - 2, 0}, 4, false, nullptr});
    cases.push_back({bid, 2, {0, 8 - bid}, 1, true, Json{{"awardedTeam", 1}, {"points", 2 * bid}, {"bidderSucceeded", false}}});
    // Bid 8 has no such row. It is beaten by the first lost trick, and 7 - 8 would be a negative
    // count.
    if (bid < 8) cases.push_back({bid, 2, {0, 7 - bid}, 1, false, nullptr});
    // Bidder seat 3 (team 1).
    cases.push_back({bid, 3, {0, bid - 1}, 5, true, Json{{"awardedTeam", 1}, {"points", bid}, {"bidderSucceeded", true}}});
    cases.push_back({bid, 3, {8 - bid, 0}, 0, true, Json{{"awardedTeam", 0}, {"points", 2 * bid}, {"bidderSucceeded", false}}});
  }
  for (const auto& k : cases) {
    const Json res = play_trick(trick_state(k.bid, k.bidder, k.before, k.winner));
    const std::string name = "bid " + std::to_string(k.bid) + " bidder " + std::to_string(k.bidder) + " before " +
                             std::to_string(k.before[0]) + "-" + std::to_string(k.before[1]);
    // The end of the hand has no event of its own here. It shows only in the phase and the
    // outcome.
    EXPECT_EQ(event_types(res), (std::vector<std::string>{"card_played", "trick_won"})) << name;
    const Json& r = res["round"];
    EXPECT_EQ(r["turnSeat"], k.winner) << name;
    EXPECT_EQ(r["currentTrick"]["plays"], Json::array()) << name;
    if (k.ends) {
      EXPECT_EQ(r["phase"], "complete") << name;
      EXPECT_EQ(r["outcome"], k.outcome) << name;
      EXPECT_EQ(error_of(E().play(r, k.winner, r["hands"][k.winner][0])), "No card can be played right now.");
    } else {
      EXPECT_EQ(r["phase"], "playing") << name;
      // A running hand has no outcome key at all.
      EXPECT_FALSE(r.contains("outcome")) << name;
    }
  }
}
