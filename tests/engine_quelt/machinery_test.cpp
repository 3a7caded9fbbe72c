// Unit tests of the shared machinery, built in directly: the strict JSON
// reader, both writers and the ChaCha core.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "engine/json.hpp"
#include "engine/rng.hpp"
#include "engine/types.hpp"

using namespace zepo;
using json::DecodeError;

namespace {

template <class T>
bool decodes(std::string_view text) {
  try {
    json::decode_text<T>(text);
    return true;
  } catch (const DecodeError&) {
    return false;
  }
}

TEST(Utf8, AcceptsWellFormedAndRejectsTheRest) {
  EXPECT_TRUE(json::is_valid_utf8("plain ascii"));
  EXPECT_TRUE(json::is_valid_utf8("\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x82\xA1"));
  const char* bad[] = {"\xFF", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                       "\xC3", "abc\x80", "\xE2\x82"};
  for (const char* b : bad) EXPECT_FALSE(json::is_valid_utf8(b)) << b;
}

TEST(Reader, IntegersTakeOnlyPlainDecimalsOfTheirWidth) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"0", true},    {"255", true},  {"256", false}, {"-0", false}, {"-1", false},
      {"1.0", false}, {"1e2", false}, {"1E2", false}, {"01", false}, {"\"1\"", false},
      {" 7 ", true},  {"true", false}, {"null", false},
  };
  for (const auto& c : cases) EXPECT_EQ(decodes<uint8_t>(c.text), c.ok) << c.text;
  EXPECT_TRUE(decodes<uint32_t>("4294967295"));
  EXPECT_FALSE(decodes<uint32_t>("4294967296"));
  EXPECT_TRUE(decodes<uint64_t>("18446744073709551615"));
  EXPECT_FALSE(decodes<uint64_t>("18446744073709551616"));
}

TEST(Reader, RecordKeysListedUnlistedRepeatedMissing) {
  using types::Card;
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {R"({"suit":"S","rank":14})", true},
      {R"({"rank":14,"suit":"S"})", true},
      {R"({"rank":14,"suit":"S","log":[1,2]})", true},
      {R"({"x":1,"x":{"a":[1.5e3,-0,null,true]},"suit":"S","rank":14})", true},
      {R"({"suit":"S","rank":14,"suit":"S"})", false},
      {R"({"suit":"S"})", false},
      {R"({"suit":"h","rank":12})", false},
      {R"({"suit":"H","rank":1})", true},
      {R"({"suit":"H","rank":300})", false},
      {R"({"suit":"S","rank":14} x)", false},
      {"{\"suit\":\"S\",\"rank\":14}\n   ", true},
      {R"({"su\u0069t":"S","rank":14})", true},
      {R"({"suit":"S","rank":14,})", false},
      {R"({"suit":"S","rank":14,"bad":01})", false},
      {R"({"suit":"S","rank":14,"bad":"\x"})", false},
      // An unlisted value is skipped whatever it holds, so long as it is JSON:
      // an unpaired surrogate escape is grammatical there; in a key it is not.
      {R"({"x":"\ud800","suit":"S","rank":14})", true},
      {R"({"x":{"\udc00":["\ud83d\u0041"]},"suit":"S","rank":14})", true},
      {R"({"\ud800":1,"suit":"S","rank":14})", false},
      {R"({"x":"\u12","suit":"S","rank":14})", false},
      {R"({"x":"\u12G4","suit":"S","rank":14})", false},
      {R"({"x":"a\qb","suit":"S","rank":14})", false},
      {"{\"x\":\"a\tb\",\"suit\":\"S\",\"rank\":14}", false},
      {R"({"x":"unterminated,"suit":"S","rank":14})", false},
      {R"(["S",14])", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(decodes<Card>(c.text), c.ok) << c.text;
}

TEST(Reader, FixedArraysAndSets) {
  EXPECT_TRUE((decodes<std::array<uint8_t, 2>>("[1,2]")));
  EXPECT_FALSE((decodes<std::array<uint8_t, 2>>("[1]")));
  EXPECT_FALSE((decodes<std::array<uint8_t, 2>>("[1,2,3]")));
  EXPECT_FALSE((decodes<std::array<uint8_t, 2>>("[1,2,]")));
  auto set = json::decode_text<types::SuitSet>(R"(["C","S","S"])");
  EXPECT_EQ(json::to_text(set), R"(["S","C"])");
}

TEST(Reader, DeeplyNestedUnlistedValueIsSkipped) {
  std::string deep(100000, '[');
  deep += std::string(100000, ']');
  EXPECT_TRUE(decodes<types::Card>(R"({"junk":)" + deep + R"(,"suit":"D","rank":3})"));
  // Objects and lists mixed, past any fixed stack of levels.
  std::string mixed;
  for (int i = 0; i < 50000; ++i) mixed += i % 2 ? R"({"k":[)" : "[";
  mixed += "0";
  for (int i = 50000; i-- > 0;) mixed += i % 2 ? "]}" : "]";
  EXPECT_TRUE(decodes<types::Card>(R"({"suit":"D","junk":)" + mixed + R"(,"rank":3})"));
  EXPECT_FALSE(decodes<types::Card>(R"({"suit":"D","junk":)" + mixed + R"(],"rank":3})"));
  // Many empty lists and objects in a row, deep down: each level keeps its
  // own kind of bracket.
  std::string empties;
  for (int i = 0; i < 201; ++i) empties += i % 2 ? R"({"k":)" : "[";
  for (int i = 0; i < 1000; ++i) empties += "[],{},";
  empties += "{}";
  for (int i = 201; i-- > 0;) empties += i % 2 ? "}" : "]";
  EXPECT_TRUE(decodes<types::Card>(R"({"junk":)" + empties + R"(,"suit":"D","rank":3})"));
  EXPECT_FALSE(decodes<types::Card>(R"({"junk":)" + empties + R"(],"suit":"D","rank":3})"));
  const std::string crossed = std::string(100, '[') + "[],{}," + "{]" + std::string(99, ']');
  EXPECT_FALSE(decodes<types::Card>(R"({"junk":)" + crossed + R"(,"suit":"D","rank":3})"));
}

// A skipped value is grammatical JSON of any size: numbers past a double are
// no fault there (the engine reads only small integers).
TEST(Reader, SkippedNumbersMayExceedADouble) {
  EXPECT_TRUE(decodes<types::Card>(R"({"x":[1e400,-1E+999,123e-4000],"suit":"S","rank":14})"));
  EXPECT_FALSE(decodes<types::Card>(R"({"x":1e,"suit":"S","rank":14})"));
}

TEST(Writer, EscapesOnlyQuoteBackslashAndControls) {
  json::Writer w;
  w.string("dealer's \"right\" \\ \n\t\x01 \xC3\xA9");
  EXPECT_EQ(w.text(), R"("dealer's \"right\" \\ \n\t\u0001 )" "\xC3\xA9\"");
}

TEST(Writer, GenericValueSortsKeysAtEveryDepth) {
  types::PlayerInfo p{2, false};
  json::Value v = json::Value::object();
  v["ok"] = true;
  v["match"] = json::to_generic(types::Card{types::Suit::H, 12});
  v["events"] = json::Value::array({json::to_generic(p)});
  EXPECT_EQ(json::dump_generic(v),
            R"({"events":[{"isBot":false,"seat":2}],"match":{"rank":12,"suit":"H"},"ok":true})");
}

TEST(Writer, SortedKeysMatchTheGenericValue) {
  types::PlayerInfo p{2, false};
  json::Writer w(json::KeyOrder::sorted);
  w.begin_object();
  w.field("ok", true);
  w.field("match", types::Card{types::Suit::H, 12});
  w.field("events", std::vector<types::PlayerInfo>{p, p});
  w.key("empty");
  w.begin_object();
  w.end_object();
  w.end_object();
  EXPECT_EQ(w.text(),
            R"({"empty":{},"events":[{"isBot":false,"seat":2},{"isBot":false,"seat":2}],)"
            R"("match":{"rank":12,"suit":"H"},"ok":true})");
}

// Whole match and round states (with their nested rounds, tricks and optional
// members) from the golden texts: the sorted writer and the generic value give
// the same bytes.
TEST(Writer, SortedWriterEqualsGenericDumpOnWholeStates) {
  auto golden = [](const char* name) {
    std::ifstream in(std::string(ZEPO_SOURCE_DIR) + "/tests/engine_quelt/golden/" + name);
    std::stringstream ss;
    ss << in.rdbuf();
    return nlohmann::json::parse(ss.str());
  };
  const auto match = json::decode_text<types::MatchState>(golden("match_typed.json")["match"].dump());
  EXPECT_EQ(json::to_sorted_text(match), json::dump_generic(json::to_generic(match)));
  const auto round = json::decode_text<types::RoundState>(golden("round_typed.json")["round"].dump());
  EXPECT_EQ(json::to_sorted_text(round), json::dump_generic(json::to_generic(round)));
}

// Published ChaCha20 block function test vector (key 00..1f, block counter 1,
// nonce 00:00:00:09:00:00:00:4a:00:00:00:00).
TEST(ChaCha, MatchesPublishedChaCha20BlockVector) {
  uint32_t in[16] = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574, 0x03020100, 0x07060504,
                     0x0b0a0908, 0x0f0e0d0c, 0x13121110, 0x17161514, 0x1b1a1918, 0x1f1e1d1c,
                     0x00000001, 0x09000000, 0x4a000000, 0x00000000};
  const uint32_t expected[16] = {0xe4e7f110, 0x15593bd1, 0x1fdd0f50, 0xc47120a3,
                                 0xc7f4d1c7, 0x0368c033, 0x9aaa2204, 0x4e6cd4c3,
                                 0x466482d2, 0x09aa9f07, 0x05d7c214, 0xa2028bd9,
                                 0xd19c12b5, 0xb94e16de, 0xe883d0cb, 0x4e3c50a2};
  uint32_t out[16];
  rng::chacha_block(in, out, 20);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], expected[i]) << i;
}

// Keystream of the all-zero key and nonce, block 0 (published ChaCha20 vector).
TEST(ChaCha, MatchesZeroKeyKeystream) {
  uint32_t in[16] = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};
  uint32_t out[16];
  rng::chacha_block(in, out, 20);
  const unsigned char expected[16] = {0x76, 0xb8, 0xe0, 0xad, 0xa0, 0xf1, 0x3d, 0x90,
                                      0x40, 0x5d, 0x6a, 0xe5, 0x53, 0x86, 0xbd, 0x28};
  EXPECT_EQ(std::memcmp(out, expected, 16), 0);
}

TEST(Rng, SameSeedSameStreamAndDrawsStayInRange) {
  auto a = rng::ChaCha12::from_seed(42), b = rng::ChaCha12::from_seed(42);
  auto c = rng::ChaCha12::from_seed(43);
  bool differs = false;
  for (int i = 0; i < 100; ++i) {
    const uint64_t x = a.next_u64();
    EXPECT_EQ(x, b.next_u64());
    differs |= x != c.next_u64();
  }
  EXPECT_TRUE(differs);
  std::set<uint32_t> seen;
  for (int i = 0; i < 2000; ++i) {
    const uint32_t v = rng::uniform_below(a, 4);
    ASSERT_LT(v, 4u);
    seen.insert(v);
    ASSERT_LE(rng::uniform_to(a, 2), 2u);
    const double d = rng::uniform_real(a);
    ASSERT_GE(d, 0.0);
    ASSERT_LT(d, 1.0);
    ASSERT_LT(rng::uniform_index(a, 7), 7u);
  }
  EXPECT_EQ(seen.size(), 4u);
  EXPECT_EQ(rng::uniform_below(a, 1), 0u);
}

// Each kind of draw against the raw outputs of a twin generator: how many
// outputs it takes, of which width, and how it turns them into its value.
TEST(Rng, EachKindOfDrawFromItsOutputs) {
  auto a = rng::ChaCha12::from_seed(2024), b = rng::ChaCha12::from_seed(2024);
  for (int i = 0; i < 200; ++i) {
    // A 64-bit output is two 32-bit outputs, the first one low.
    const uint64_t lo = b.next_u32(), hi = b.next_u32();
    ASSERT_EQ(a.next_u64(), lo | (hi << 32));

    ASSERT_EQ(rng::uniform_real(a), static_cast<double>(b.next_u64() >> 11) * 0x1.0p-53);
    ASSERT_EQ(rng::fair_bool(a), b.next_u64() < (uint64_t{1} << 63));
    ASSERT_EQ(rng::uniform_to(a, UINT32_MAX), b.next_u32());

    // Integers below n (and 0..n inclusive as below n + 1): multiply one
    // 32-bit output by n, keep the high half, reject the low half's bias zone.
    for (uint32_t n : {1u, 4u, 13u, 52u, 193u, 3000000000u}) {
      uint64_t m;
      do m = static_cast<uint64_t>(b.next_u32()) * n;
      while (static_cast<uint32_t>(m) < static_cast<uint32_t>(-n) % n);
      ASSERT_EQ(rng::uniform_below(a, n), m >> 32) << n;
    }
    uint64_t m;
    do m = static_cast<uint64_t>(b.next_u32()) * 53;
    while (static_cast<uint32_t>(m) < static_cast<uint32_t>(-53u) % 53u);
    ASSERT_EQ(rng::uniform_to(a, 52), m >> 32);

    // A list index takes 64-bit outputs.
    unsigned __int128 wide;
    do wide = static_cast<unsigned __int128>(b.next_u64()) * 7;
    while (static_cast<uint64_t>(wide) < (0 - uint64_t{7}) % 7);
    ASSERT_EQ(rng::uniform_index(a, 7), static_cast<uint64_t>(wide >> 64));
  }
  // A shuffle: from the last position down to 1, j in 0..i inclusive, swap.
  std::vector<int> list(10), twin(10);
  for (int i = 0; i < 10; ++i) list[i] = twin[i] = i;
  rng::shuffle(a, list);
  for (size_t i = twin.size() - 1; i >= 1; --i) std::swap(twin[i], twin[rng::uniform_to(b, static_cast<uint32_t>(i))]);
  EXPECT_EQ(list, twin);
  EXPECT_EQ(a.next_u64(), b.next_u64());
}

TEST(Rng, ShuffleOfZeroOrOneDrawsNothing) {
  auto a = rng::ChaCha12::from_seed(7), b = rng::ChaCha12::from_seed(7);
  std::vector<int> empty, one{5};
  rng::shuffle(a, empty);
  rng::shuffle(a, one);
  EXPECT_EQ(one, std::vector<int>{5});
  EXPECT_EQ(a.next_u64(), b.next_u64());
}

}  // namespace
