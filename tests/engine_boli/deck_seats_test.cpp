// Seats, card equality, the deck and the riffle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "engine/boli/deck.hpp"
#include "engine_boli/boli_engine.hpp"

using namespace boli_test;

namespace {

// Shorthand for the shared engine; the first call in the process loads the library.
Engine& E() { return Engine::get(); }

}  // namespace

TEST(BoliSeats, ArithmeticWrapsAtTwoHundredFiftySixBeforeModuloSix) {
  // The sum is kept to eight bits before the modulo: 5 + 251 = 256 becomes 0, where 256 % 6 would
  // be 4. Likewise 255 + 255 becomes 254, and 254 % 6 = 2.
  struct Case {
    int seat, n, after;
  } after_cases[] = {{4, 3, 1}, {0, 6, 0}, {5, 251, 0}, {2, 255, 1}, {255, 255, 2}, {0, 0, 0}, {5, 1, 0}};
  for (const auto& k : after_cases) {
    EXPECT_EQ(E().seat_after(k.seat, k.n), k.after) << k.seat << "+" << k.n;
  }
  struct RightCase {
    int seat, right;
  } right_cases[] = {{0, 1}, {4, 5}, {5, 0}, {6, 1}, {254, 3}, {255, 0}};
  for (const auto& k : right_cases) EXPECT_EQ(E().right_of(k.seat), k.right) << k.seat;
  // Covers each 8-bit input, so the team is shown to follow the lowest bit even for numbers that
  // are no seat at the table.
  for (int seat = 0; seat < 256; ++seat) {
    EXPECT_LT(E().right_of(seat), 6);
    EXPECT_EQ(E().team_of(seat), seat & 1);
  }
}

TEST(BoliSeats, SameCard) {
  // Key order and the unknown "log" key make no difference; only suit and rank are compared.
  EXPECT_TRUE(E().same_card(R"({"rank":14,"suit":"D","log":1})", R"({"suit":"D","rank":14})"));
  EXPECT_FALSE(E().same_card(R"({"suit":"D","rank":14})", R"({"suit":"H","rank":14})"));
  EXPECT_FALSE(E().same_card(R"({"suit":"D","rank":13})", R"({"suit":"D","rank":14})"));
  EXPECT_TRUE(E().same_card(R"({"suit":"S","rank":2})", " {\"suit\":\"S\",\"rank\":2}\n "));
}

TEST(BoliDeck, FreshDeck) {
  const std::string text = E().take(E().fresh_deck());
  // rfind with position 0 can match only at the start, so this is a prefix test. It works on the
  // raw text to pin the key order too.
  EXPECT_EQ(text.rfind(R"([{"suit":"S","rank":3},{"suit":"S","rank":4},)", 0), 0u);
  const Json deck = Json::parse(text);
  ASSERT_EQ(deck.size(), 48u);
  // Each suit holds twelve ranks, 3 to 14, so index 11 ends spades and index 12 starts hearts.
  EXPECT_EQ(deck[11], c("S14"));
  EXPECT_EQ(deck[12], c("H3"));
  EXPECT_EQ(deck[47], c("C14"));
  std::set<std::string> seen;
  for (const auto& card : deck) seen.insert(card.dump());
  EXPECT_EQ(seen.size(), 48u);
}

TEST(BoliDeck, ShuffleKeepsTheCards) {
  // With no card, one card or two equal cards there is just one possible order, so these checks
  // need no seed.
  EXPECT_EQ(E().shuffle(Json::array()), Json::array());
  EXPECT_EQ(E().shuffle(cards({"H9"})), cards({"H9"}));
  EXPECT_EQ(E().shuffle(cards({"H9", "H9"})), cards({"H9", "H9"}));
  const Json deck = E().deck();
  E().seed_engine_rng(5);
  const Json a = E().shuffle(deck);
  // Without this second seeding the next shuffle would continue the sequence and give another
  // order.
  E().seed_engine_rng(5);
  const Json b = E().shuffle(deck);
  E().clear_engine_rng_seed();
  EXPECT_EQ(a, b);
  EXPECT_NE(a, deck);
  // A multiset counts repeats, so a card lost in exchange for a duplicate would show.
  std::multiset<std::string> before, after;
  for (const auto& card : deck) before.insert(card.dump());
  for (const auto& card : a) after.insert(card.dump());
  EXPECT_EQ(before, after);
}

// ---- the riffle, with scripted draws ----

namespace {

using boli::types::Card;

// Cards are distinct up to n = 48, which lets the tests tell positions apart by value: i = 13
// gives the second suit and rank 4. Beyond 48 they would repeat.
std::vector<Card> numbered(int n) {
  std::vector<Card> out;
  for (int i = 0; i < n; ++i) out.push_back(Card{boli::types::kSuits[i / 12 % 4], static_cast<uint8_t>(3 + i % 12)});
  return out;
}

// A 64-bit draw whose fraction falls in the middle of the cut offset's band.
uint64_t draw_for_offset(int offset) {
  // The unit interval is split into six bands for offsets -3 to 2. Offset 0 gives 3.5 / 6 = 0.583,
  // and floor((0.583 - 0.5) * 6) is 0 again.
  const double u = (offset + 3 + 0.5) / 6.0;
  // The fraction goes into the top 53 bits, which is where x >> 11 divided by 2^53 reads it back.
  return static_cast<uint64_t>(u * 0x1.0p53) << 11;
}

// A draw source that answers the cut first and then repeats one choice, counting calls. Pass it
// with std::ref, so that the count is read from this object and not from a copy.
struct Scripted {
  uint64_t cut_draw;
  uint64_t choice_draw;  // every later draw
  int count = 0;
  uint64_t operator()() { return count++ == 0 ? cut_draw : choice_draw; }
};

constexpr uint64_t kFirstPacket = 0;            // u = 0 < 0.5
constexpr uint64_t kSecondPacket = ~uint64_t{0};  // u close to 1

}  // namespace

TEST(BoliRiffle, CutPositionPacketOrderAndDraws) {
  for (const int n : {0, 1, 2, 5, 48}) {
    for (int offset = -3; offset <= 2; ++offset) {
      // Small decks reach the clamp: n = 5 with offset -3 gives 2 - 3 = -1, so 0, and n = 1 with
      // offset 2 gives 2, so 1. One packet is then empty.
      const int cut = std::clamp(n / 2 + offset, 0, n);
      const auto deck = numbered(n);
      const std::string name = "n " + std::to_string(n) + " offset " + std::to_string(offset);

      // Every choice takes the first packet: the order is unchanged, and a draw
      // is spent on each card of the first packet while the second has cards.
      Scripted first{draw_for_offset(offset), kFirstPacket};
      EXPECT_EQ(boli::deck::riffle_with(deck, std::ref(first)), deck) << name;
      // The 1 is the cut draw. For 48 cards and offset 0 the cut is 24, so 25 draws; with cut
      // equal to n the second packet is empty and no choice is drawn.
      EXPECT_EQ(first.count, 1 + (cut < n ? cut : 0)) << name;

      // Every choice takes the second packet: the result starts at the cut.
      Scripted second{draw_for_offset(offset), kSecondPacket};
      const auto out = boli::deck::riffle_with(deck, std::ref(second));
      std::vector<Card> expected(deck.begin() + cut, deck.end());
      expected.insert(expected.end(), deck.begin(), deck.begin() + cut);
      EXPECT_EQ(out, expected) << name;
      // Mirrors the count above: 48 cards with offset 2 cut at 26, so 1 + 22 = 23 draws, and a cut
      // of 0 leaves only the cut draw.
      EXPECT_EQ(second.count, 1 + (cut > 0 ? n - cut : 0)) << name;
    }
  }
}

TEST(BoliRiffle, TwoCardsAreOnlyCutApartByOffsetZero) {
  const auto deck = numbered(2);
  for (int offset = -3; offset <= 2; ++offset) {
    Scripted s{draw_for_offset(offset), kSecondPacket};
    const auto out = boli::deck::riffle_with(deck, std::ref(s));
    // Half of two is 1, so only offset 0 leaves a card in each packet. The other offsets clamp to
    // 0 or 2, which keeps the order and spends the cut draw alone.
    EXPECT_EQ(out == deck, offset != 0) << offset;
    EXPECT_EQ(s.count, offset == 0 ? 2 : 1) << offset;
  }
}

TEST(BoliRiffle, CutBandsAtTheirEdges) {
  // u just below 0.5 gives offset -1, u = 0.5 gives 0; u = 0 gives -3.
  const auto deck = numbered(48);
  struct Case {
    uint64_t draw;
    int cut;
  } cases[] = {{0, 21}, {(uint64_t{1} << 63) - 1, 23}, {uint64_t{1} << 63, 24}, {~uint64_t{0}, 26}};
  for (const auto& k : cases) {
    // Choosing the second packet puts the card at the cut on top, so the front card reveals the
    // cut position.
    Scripted s{k.draw, kSecondPacket};
    const auto out = boli::deck::riffle_with(deck, std::ref(s));
    EXPECT_EQ(out.front(), deck[k.cut]) << k.draw;
  }
}

// Random riffles keep each packet's order, cut within 21..26 for 48 cards and
// spend one draw per card placed while both packets still had cards.
TEST(BoliRiffle, RandomRifflesKeepPacketOrder) {
  // A fixed start value makes all 2000 trials the same on every run, so the check for all six cuts
  // below cannot fail by chance.
  uint64_t state = 0x9e3779b97f4a7c15ull;
  auto splitmix = [&] {
    uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  };
  const auto deck = numbered(48);
  std::set<int> cuts;
  for (int trial = 0; trial < 2000; ++trial) {
    int draws = 0;
    uint64_t first_draw = 0;
    const auto out = boli::deck::riffle_with(deck, [&] {
      const uint64_t x = splitmix();
      // Keeps the first draw so the expected cut can be worked out below independently of the
      // riffle.
      if (draws++ == 0) first_draw = x;
      return x;
    });
    ASSERT_EQ(out.size(), 48u);
    const double u = static_cast<double>(first_draw >> 11) / 9007199254740992.0;
    const int cut = 24 + static_cast<int>(std::floor((u - 0.5) * 6));
    cuts.insert(cut);
    ASSERT_GE(cut, 21);
    ASSERT_LE(cut, 26);
    // a and b point at the next unplaced card of each packet; the first ends at cut, the second at
    // the deck's end.
    std::size_t a = 0, b = static_cast<std::size_t>(cut);
    int placed_with_both = 0;
    for (const auto& card : out) {
      // Must be read before a or b moves, since a draw is spent only if both packets had cards
      // when this one was placed.
      const bool both = a < static_cast<std::size_t>(cut) && b < deck.size();
      placed_with_both += both;
      // All 48 cards differ, so a card matches at most one packet's next card and trying the first
      // packet first cannot mislead.
      if (a < static_cast<std::size_t>(cut) && card == deck[a]) {
        ++a;
      } else {
        ASSERT_LT(b, deck.size()) << "packet order broken";
        ASSERT_EQ(card, deck[b]) << "packet order broken";
        ++b;
      }
    }
    EXPECT_EQ(draws, 1 + placed_with_both);
  }
  EXPECT_EQ(cuts.size(), 6u);
}

// ---- the light shuffle through the exports ----

TEST(BoliLightShuffle, SameCardsFewRisingSequencesAndRepeatable) {
  const Json deck = E().deck();
  auto index_of = [&](const Json& card) {
    for (std::size_t i = 0; i < deck.size(); ++i)
      if (deck[i] == card) return static_cast<int>(i);
    return -1;
  };
  for (uint64_t seed = 1; seed <= 50; ++seed) {
    E().seed_engine_rng(seed);
    const Json out = E().light(deck);
    E().seed_engine_rng(seed);
    EXPECT_EQ(E().light(deck), out);
    ASSERT_EQ(out.size(), 48u);
    std::vector<int> position(48, -1);
    for (std::size_t p = 0; p < out.size(); ++p) {
      const int i = index_of(out[p]);
      ASSERT_GE(i, 0);
      // With 48 cards, all found in the deck and none placed twice, the result is a full
      // permutation.
      ASSERT_EQ(position[i], -1) << "card twice";
      position[i] = static_cast<int>(p);
    }
    // Two riffles leave at most four rising sequences.
    int rising = 1;
    // A new sequence starts wherever card i + 1 lies before card i. An untouched deck counts 1,
    // and each riffle can at most double that: 1, 2, 4.
    for (int i = 0; i + 1 < 48; ++i) rising += position[i + 1] < position[i];
    EXPECT_LE(rising, 4) << seed;
  }
  E().clear_engine_rng_seed();
}

TEST(BoliLightShuffle, EmptyAndSingleListsSpendOneDrawPerRiffle) {
  const Json probe = E().deck();
  // Measures how far the light shuffles moved the generator: after the same seed, the order of the
  // probe deck depends on the draws already spent.
  auto probe_after = [&](const Json& list, int times) {
    E().seed_engine_rng(11);
    for (int i = 0; i < times; ++i) E().light(list);
    return E().shuffle(probe);
  };
  EXPECT_EQ(E().light(Json::array()), Json::array());
  EXPECT_EQ(E().light(cards({"D7"})), cards({"D7"}));
  const Json after_empty = probe_after(Json::array(), 1);
  EXPECT_EQ(probe_after(cards({"D7"}), 1), after_empty);
  // Differing from zero and from two calls shows that even an empty list uses up draws; equality
  // with the one-card list alone would also hold if neither did.
  EXPECT_NE(probe_after(Json::array(), 0), after_empty);
  EXPECT_NE(probe_after(Json::array(), 2), after_empty);
  E().clear_engine_rng_seed();
}
