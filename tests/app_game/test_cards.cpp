/*
 * Pins the JSON text, the error types and the small rules of the card game's value types. The JSON
 * tests parse literal text into a value and compare what it writes back with a literal, so key
 * order and left-out keys count as part of the contract. A wrong shape is expected to throw
 * TypeError, while an unknown suit letter throws StateError. The later tests cover plain rules:
 * merging player identity, deal order, rank labels and the suit order of a sorted hand. Hand
 * sorting carries state, since a HandSuitOrder remembers the suits of its last sort and the next
 * result depends on them.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "app/game/card_labels.hpp"
#include "app/game/cards.hpp"

namespace zepo::game {
namespace {

Card c(Suit s, int r) { return Card{s, r}; }

TEST(SuitLetters, ExactUpperCaseLettersOnly) {
  EXPECT_EQ(suitFromJson("S"), Suit::s);
  EXPECT_EQ(suitFromJson("H"), Suit::h);
  EXPECT_EQ(suitFromJson("D"), Suit::d);
  EXPECT_EQ(suitFromJson("C"), Suit::c);
  // The whole string has to match: lower case, a doubled letter, a leading space and the empty
  // string are refused just like an unknown letter.
  for (const char* bad : {"h", "X", "", "HH", " H"}) {
    EXPECT_THROW(suitFromJson(bad), StateError) << bad;
  }
  for (Suit s : kAllSuits) EXPECT_EQ(suitFromJson(suitToJson(s)), s);
}

TEST(CardJson, ReadsWritesComparesAndHashes) {
  Card ace = Card::fromJson(Json::parse(R"({"suit":"S","rank":14})"));
  EXPECT_EQ(ace, c(Suit::s, 14));
  EXPECT_EQ(ace.toJson().dump(), R"({"suit":"S","rank":14})");

  // Reading goes by key, so the reversed order and the unknown "extra" key make no difference to
  // the card.
  Card again = Card::fromJson(Json::parse(R"({"rank":14,"suit":"S","extra":1})"));
  EXPECT_EQ(again, ace);
  // Equal cards must hash alike, or the set below would keep both ace and again and its size would
  // be 3 instead of 2.
  EXPECT_EQ(std::hash<Card>()(again), std::hash<Card>()(ace));
  EXPECT_NE(ace, c(Suit::h, 14));
  std::unordered_set<Card> set{ace, again, c(Suit::h, 14)};
  EXPECT_EQ(set.size(), 2u);
}

TEST(CardJson, FailuresAreTypeErrorsExceptUnknownLetters) {
  struct Case {
    const char* json;
    bool stateError;
  };
  const Case cases[] = {
      {R"({"suit":"S"})", false},
      {R"({"rank":3})", false},
      {R"({"suit":null,"rank":3})", false},
      {R"({"suit":"S","rank":"3"})", false},
      {R"({"suit":"S","rank":3.5})", false},
      {R"({"suit":1,"rank":3})", false},
      {R"([1,2])", false},
      {R"({"suit":"s","rank":3})", true},
  };
  // The lower-case "s" has the right JSON type and fails later, in the letter lookup, which is why
  // it alone expects StateError. A missing key, a null, a fractional rank or an array in place of
  // the object is a TypeError.
  for (const Case& k : cases) {
    if (k.stateError) {
      EXPECT_THROW(Card::fromJson(Json::parse(k.json)), StateError) << k.json;
    } else {
      EXPECT_THROW(Card::fromJson(Json::parse(k.json)), TypeError) << k.json;
    }
  }
}

TEST(TrickJson, RoundTripsInOrder) {
  // Written without spaces and in the writer's key order, because the dump is compared with this
  // same text. Seat 1 plays before seat 0, so sorting the plays by seat would show up as a
  // failure.
  const char* text =
      R"({"leadSeat":1,"winnerSeat":2,"plays":[{"seat":1,"card":{"suit":"H","rank":2}},{"seat":0,"card":{"suit":"C","rank":11}}]})";
  CompletedTrick trick = CompletedTrick::fromJson(Json::parse(text));
  ASSERT_EQ(trick.plays.size(), 2u);
  EXPECT_EQ(trick.plays[1].card, c(Suit::c, 11));
  EXPECT_EQ(trick.toJson().dump(), text);
  EXPECT_THROW(CurrentTrick::fromJson(Json::parse(R"({"leadSeat":1})")), TypeError);
  EXPECT_THROW(CurrentTrick::fromJson(Json::parse(R"({"leadSeat":1,"plays":[3]})")), TypeError);
}

TEST(PlayerInfoJson, NameOptionalAvatarNeverReadOrWritten) {
  PlayerInfo bot = PlayerInfo::fromJson(Json::parse(R"({"seat":2,"isBot":true})"));
  EXPECT_EQ(bot.seat, 2);
  EXPECT_EQ(bot.name, "");
  EXPECT_TRUE(bot.isBot);
  EXPECT_FALSE(bot.avatarId);
  // The name is left out, not written as an empty string. The named player further down shows that
  // a filled name and avatar are left out as well.
  EXPECT_EQ(bot.toJson().dump(), R"({"seat":2,"isBot":true})");

  PlayerInfo nulled = PlayerInfo::fromJson(Json::parse(R"({"seat":2,"name":null,"isBot":false})"));
  EXPECT_EQ(nulled.name, "");
  PlayerInfo withAvatar =
      PlayerInfo::fromJson(Json::parse(R"({"seat":1,"name":"Ana","isBot":false,"avatarId":"male_1"})"));
  EXPECT_EQ(withAvatar.name, "Ana");
  EXPECT_FALSE(withAvatar.avatarId);

  PlayerInfo named{3, "Mira", false, "female_2"};
  EXPECT_EQ(named.toJson().dump(), R"({"seat":3,"isBot":false})");

  EXPECT_THROW(PlayerInfo::fromJson(Json::parse(R"({"seat":2})")), TypeError);
  // A number does not stand in for a boolean, so 1 is refused and not read as true.
  EXPECT_THROW(PlayerInfo::fromJson(Json::parse(R"({"seat":2,"isBot":1})")), TypeError);
  EXPECT_THROW(PlayerInfo::fromJson(Json::parse(R"({"seat":2,"isBot":true,"name":5})")), TypeError);
}

TEST(MergeRosterIdentity, EngineDecidesSeatsAndBotsRosterSuppliesIdentity) {
  std::vector<PlayerInfo> engine = {{0, "", false, {}}, {1, "", true, {}}, {2, "", true, {}},
                                    {3, "", true, {}}};
  // The roster is shuffled and marks everyone as human. The merged list must still follow the
  // engine's seat order and keep the engine's bot flags, taking just name and avatar from here.
  std::vector<PlayerInfo> roster = {{2, "Bea", false, "bot_b"}, {0, "Me", false, "male_1"},
                                    {3, "Cy", false, "bot_c"}, {1, "Al", false, "bot_a"}};
  auto merged = mergeRosterIdentity(engine, roster);
  ASSERT_EQ(merged.size(), 4u);
  std::vector<PlayerInfo> expected = {{0, "Me", false, "male_1"}, {1, "Al", true, "bot_a"},
                                      {2, "Bea", true, "bot_b"}, {3, "Cy", true, "bot_c"}};
  EXPECT_EQ(merged, expected);

  roster.erase(roster.begin() + 2);  // no seat 3
  engine[3].name = "from engine";
  merged = mergeRosterIdentity(engine, roster);
  // With no roster entry for seat 3, the engine's own name is kept and the avatar stays unset.
  EXPECT_EQ(merged[3], (PlayerInfo{3, "from engine", true, std::nullopt}));

  // Roster seats the engine did not return are dropped; the first roster
  // entry of a seat wins.
  roster.push_back({0, "Second", false, "x"});
  roster.push_back({9, "Ghost", false, "y"});
  merged = mergeRosterIdentity({{0, "", false, {}}}, roster);
  EXPECT_EQ(merged, (std::vector<PlayerInfo>{{0, "Me", false, "male_1"}}));
}

TEST(TrumpDecisionJson, DeferOrDeclare) {
  EXPECT_EQ(trumpDecisionFromJson(Json::parse(R"({"kind":"defer","position":13})")),
            TrumpDecision(TrumpDefer{13}));
  EXPECT_EQ(trumpDecisionFromJson(Json::parse(R"({"kind":"declare","suit":"D"})")),
            TrumpDecision(TrumpDeclare{Suit::d}));
  // A kind other than "defer" is read as a declaration, so this one succeeds because a suit is
  // present.
  EXPECT_EQ(trumpDecisionFromJson(Json::parse(R"({"kind":"other","suit":"C"})")),
            TrumpDecision(TrumpDeclare{Suit::c}));
  EXPECT_THROW(trumpDecisionFromJson(Json::parse(R"({"kind":"declare"})")), TypeError);
  EXPECT_THROW(trumpDecisionFromJson(Json::parse(R"({"kind":"defer"})")), TypeError);
  EXPECT_THROW(trumpDecisionFromJson(Json::parse(R"({"position":11})")), TypeError);
}

// Seats count down from the dealer and wrap from 0 to 3. Dealer 2 gives 1, 0, 3 and then 2.
TEST(DealOrder, DealerLast) {
  EXPECT_EQ(dealOrderFrom(0), (std::vector<int>{3, 2, 1, 0}));
  EXPECT_EQ(dealOrderFrom(2), (std::vector<int>{1, 0, 3, 2}));
  EXPECT_EQ(dealOrderFrom(3), (std::vector<int>{2, 1, 0, 3}));
}

TEST(MatchStatusJson, OnlyInProgressIsInProgress) {
  EXPECT_EQ(matchStatusFromJson("in_progress"), MatchStatus::inProgress);
  EXPECT_EQ(matchStatusFromJson("complete"), MatchStatus::complete);
  // An unfamiliar status reads as complete and does not throw.
  EXPECT_EQ(matchStatusFromJson("finished"), MatchStatus::complete);
  EXPECT_EQ(matchStatusToJson(MatchStatus::inProgress), "in_progress");
}

TEST(RankLabel, FacesAndDigits) {
  // Ranks outside 2 to 14 fall back to their digits: 1 is not treated as an ace, and 15 prints as
  // "15".
  const std::pair<int, const char*> cases[] = {{2, "2"}, {10, "10"}, {11, "J"}, {12, "Q"},
                                               {13, "K"}, {14, "A"}, {1, "1"},  {15, "15"}};
  for (auto [rank, label] : cases) EXPECT_EQ(rankLabel(rank), label) << rank;
}

// Collapses neighbouring cards of one suit into one entry. A suit split into two groups appears
// twice, as in S, H, S, so comparing with an expected order also proves that the suits are
// grouped.
std::vector<Suit> suitsOf(const std::vector<Card>& cards) {
  std::vector<Suit> out;
  for (const Card& card : cards) {
    if (out.empty() || out.back() != card.suit) out.push_back(card.suit);
  }
  return out;
}

TEST(HandSuitOrder, CaseTable) {
  using S = Suit;
  struct Case {
    const char* name;
    std::vector<S> remembered;  // set up by sorting a hand of these suits first
    std::vector<S> handSuits;
    std::vector<S> expected;
  };
  // Colours alternate where the suits allow it, with the odd colour in the middle of three. A
  // remembered order is kept when suits leave, so H, C stays although a fresh hand gives C, H. It
  // is rearranged if two of one colour would meet: S, D, C, H without diamonds becomes S, H, C. A
  // suit that was not remembered starts again from the default.
  const Case cases[] = {
      {"all four fresh", {}, {S::h, S::c, S::d, S::s}, {S::s, S::d, S::c, S::h}},
      {"two black one red", {}, {S::s, S::c, S::h}, {S::s, S::h, S::c}},
      {"two red one black", {}, {S::s, S::d, S::h}, {S::d, S::s, S::h}},
      {"last diamond played", {S::s, S::d, S::c, S::h}, {S::s, S::c, S::h}, {S::s, S::h, S::c}},
      {"kept order after a suit leaves", {S::s, S::h, S::c}, {S::h, S::c}, {S::h, S::c}},
      {"fresh hearts and clubs", {}, {S::h, S::c}, {S::c, S::h}},
      {"new suit restarts from default", {S::s, S::h}, {S::s, S::h, S::c}, {S::s, S::h, S::c}},
      {"one colour only", {}, {S::c, S::s}, {S::s, S::c}},
      {"remembered keeps spades before hearts", {S::s, S::d, S::c, S::h}, {S::h, S::s}, {S::s, S::h}},
      {"new diamonds with spades hearts", {S::s, S::h}, {S::s, S::h, S::d}, {S::d, S::s, S::h}},
      {"single red pair", {}, {S::h, S::d}, {S::d, S::h}},
  };
  for (const Case& k : cases) {
    HandSuitOrder order;
    if (!k.remembered.empty()) {
      std::vector<Card> setup;
      for (S s : k.remembered) setup.push_back(c(s, 5));
      order.sort(setup);
      // The setup order must be one that a fresh sort really produces, otherwise the case would
      // start from a different memory than its table row states.
      ASSERT_EQ(order.remembered(), k.remembered) << k.name << " (setup)";
    }
    std::vector<Card> hand;
    int rank = 2;
    for (S s : k.handSuits) hand.push_back(c(s, rank++));
    auto sorted = order.sort(hand);
    EXPECT_EQ(suitsOf(sorted), k.expected) << k.name;
    EXPECT_EQ(order.remembered(), k.expected) << k.name;
  }
}

TEST(HandSuitOrder, RanksDescendWithinSuitAndEmptyClears) {
  HandSuitOrder order;
  std::vector<Card> hand = {c(Suit::h, 2), c(Suit::h, 14), c(Suit::s, 13)};
  auto sorted = order.sort(hand);
  EXPECT_EQ(sorted, (std::vector<Card>{c(Suit::s, 13), c(Suit::h, 14), c(Suit::h, 2)}));
  EXPECT_EQ(order.remembered(), (std::vector<Suit>{Suit::s, Suit::h}));
  EXPECT_EQ(hand[0], c(Suit::h, 2));  // the given list is untouched

  // Sorting an empty hand also forgets the remembered suits, so the single club that follows
  // starts from a clean memory.
  EXPECT_TRUE(order.sort({}).empty());
  EXPECT_TRUE(order.remembered().empty());

  auto single = order.sort({c(Suit::c, 9)});
  EXPECT_EQ(single, (std::vector<Card>{c(Suit::c, 9)}));
  EXPECT_EQ(order.remembered(), (std::vector<Suit>{Suit::c}));
}

}  // namespace
}  // namespace zepo::game
