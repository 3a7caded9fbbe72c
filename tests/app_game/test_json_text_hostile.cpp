// The pull reader against hostile texts: every text of the table reads as
// nlohmann reads it (the same value, the same kinds of numbers, a refusal
// where it refuses), and nesting deeper than the reader's limit is refused
// with a clear message instead of running the stack out.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/game/json_text.hpp"

namespace zepo::game {
namespace {

// What a reader made of a text: the compact dump of the value with its
// number kinds spelled out, or "refused".
std::string described(const Json& value) {
  std::string out;
  if (value.is_object()) {
    out = "{";
    for (auto it = value.begin(); it != value.end(); ++it) out += Json(it.key()).dump() + ":" + described(*it) + ",";
    return out + "}";
  }
  if (value.is_array()) {
    out = "[";
    for (const Json& v : value) out += described(v) + ",";
    return out + "]";
  }
  if (value.is_number_unsigned()) return "u" + value.dump();
  if (value.is_number_integer()) return "i" + value.dump();
  if (value.is_number_float()) {
    const double d = value.get<double>();
    return std::string("f") + (std::signbit(d) ? "-" : "+") + Json(std::fabs(d)).dump();
  }
  return value.dump();
}

std::string nlohmannReads(const std::string& text) {
  try {
    return described(Json::parse(text));
  } catch (const nlohmann::json::exception&) {
    return "refused";
  }
}

std::string oursReads(const std::string& text) {
  try {
    return described(readWholeText(text, [](TextReader& r) { return readJsonValue(r); }));
  } catch (const TypeError&) {
    return "refused";
  }
}

std::string repeat(const std::string& piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

std::vector<std::string> hostileTexts() {
  std::vector<std::string> texts = {
      // Escaped keys whose values hold escaped keys.
      R"({"a\u0062":{"c\u0064":1}})",
      R"({"a\u0062":{"c\u0064":{"e\u0066":[{"g\u0068":"i\u006a"}]}},"k\u006c":2})",
      R"({"a":{"b\u0063":1},"a":{"x\u0079":2}})",
      R"([{"\u00e9":{"\ud83d\ude00":null}},{"\/":{"\"":true}}])",
      // Numbers at and past the edges of double and the integer types.
      "1e400", "-1e400", "[1e400]", "{\"x\":-1E+400}", "1e999999999999999999999", "1e-400", "-1e-400",
      "-0.0", "[-0.0,0.0,-0e0,-0E-0]", "-0", "0", "4.9e-324", "2.5e-324", "2.4e-324", "1e-320",
      "1.7976931348623157e308", "1.7976931348623158e308", "1.7976931348623159e308", "-1.8e308",
      "18446744073709551615", "18446744073709551616", "-9223372036854775808", "-9223372036854775809",
      "1" + std::string(400, '0'), "-1" + std::string(400, '0'), "0." + std::string(400, '0') + "1",
      "1" + std::string(300, '0') + ".5", "123456789012345678901234567890e-30",
      // Malformed numbers.
      "01", "-01", "1.", ".5", "-", "+1", "1e", "1e+", "0x10", "1.5.5", "--1", "NaN", "Infinity", "-Infinity",
      // Strings.
      R"("\ud800")", R"("\udc00")", R"("\ud800\u0041")", R"("\ud800\udbff")", R"("\u00")", R"("\u00zz")",
      R"("\x41")", R"("\a")", std::string("\"a\x01\""), "\"\xff\"", "\"\xc0\xaf\"", "\"\xed\xa0\x80\"",
      "\"\xf4\x90\x80\x80\"", "\"\xe2\x9c\"", "\"tab\there\"", "\"unterminated", "\"\\", R"("\/\b\f\n\r\t")",
      // Structure.
      "", " ", "[", "]", "{", "}", "[1,]", "[,1]", "{\"a\":1,}", "{\"a\" 1}", "{1:2}", "{\"a\":}", "[1 2]",
      "nul", "truex", "true false", "{\"a\":1}{", "[]]", "{}}", "[[]", " \t\r\n[ 1 , 2 ]\n", "\f1",
      std::string("[1,\0]", 5),
  };
  // Keys long enough that a view into decoded scratch space would dangle.
  const std::string longKey = repeat("k\\u0061", 40);
  const std::string longerKey = repeat("x\\u0062", 120);
  texts.push_back("{\"" + longKey + "\":{\"" + longerKey + "\":[1,{\"" + longKey + "\":2}]},\"" + longerKey +
                  "\":3}");
  texts.push_back(repeat("[", 64) + repeat("]", 64));
  // Many empty containers in a row, at the top, deep down and past the limit.
  texts.push_back("[" + repeat("[],{},", 50000) + "[]]");
  texts.push_back("{" + repeat("\"a\":{},\"b\":[],", 20000) + "\"c\":0}");
  texts.push_back(repeat("[", 63) + repeat("[],{},", 1000) + "{}" + repeat("]", 63));
  texts.push_back(repeat("[", 62) + repeat("[[]],", 100) + "[]" + repeat("]", 62));
  texts.push_back(repeat("[", 63) + repeat("{},", 1000) + "[" + repeat("]", 63));
  texts.push_back(repeat("[]", 2));
  texts.push_back("[" + repeat("[],", 1000) + "]");
  texts.push_back("[" + repeat("{}", 2) + "]");
  // Numbers just past the largest double, spelled every way.
  const std::string maxDigits = "17976931348623157" + std::string(292, '0');  // the largest double, 309 digits
  for (const std::string& n : std::vector<std::string>{
           "1.8e308", "-1.8e308", "1.79769313486231581e308", "1.7976931348623159e308", "179.76931348623159e306",
           "0.00017976931348623159e312", "2" + std::string(308, '0'), "-2" + std::string(308, '0'),
           "1" + std::string(309, '0'), "17976931348623159" + std::string(292, '0'),
           "17976931348623159" + std::string(292, '0') + ".0", "17976931348623158" + std::string(292, '0'),
           "17976931348623158" + std::string(291, '0') + "1", maxDigits, maxDigits + ".9", "-" + maxDigits,
           "0." + std::string(300, '0') + "1e310", "9" + std::string(308, '9'), "1" + std::string(299, '0') + "e9",
           "10e307", "100e306", "0.1e309", "0.18e310", "1e+308", "1E308", "[1e308,1e309]", "{\"n\":1.8e308}"}) {
    texts.push_back(n);
  }
  texts.push_back(repeat("{\"a\\u0062\":", 63) + "1" + repeat("}", 63));
  return texts;
}

TEST(JsonTextHostile, ReadsAsNlohmannReads) {
  for (const std::string& text : hostileTexts()) {
    const std::string expected = nlohmannReads(text);
    EXPECT_EQ(oursReads(text), expected) << text.substr(0, 200);
    // Validation agrees with reading.
    EXPECT_EQ(TextReader::isValid(text), expected != "refused") << text.substr(0, 200);
  }
}

// Where nlohmann is lenient the reader keeps to the JSON grammar: nlohmann
// stops reading at a NUL byte and skips a byte order mark. Engine replies
// are C strings without either.
TEST(JsonTextHostile, StricterThanNlohmannOnlyAtANulOrAByteOrderMark) {
  const std::string texts[] = {std::string("1\0", 2), std::string("{}\0garbage", 10), "\xef\xbb\xbf{}"};
  for (const std::string& text : texts) {
    EXPECT_NE(nlohmannReads(text), "refused");
    EXPECT_EQ(oursReads(text), "refused");
    EXPECT_FALSE(TextReader::isValid(text));
  }
}

TEST(JsonTextHostile, EscapedKeysAreOwnedBeforeTheirValues) {
  TextReader r(R"({"a\u0062":{"c\u0064":1}})");
  const Json value = readJsonValue(r);
  r.finish();
  EXPECT_EQ(value.dump(), R"({"ab":{"cd":1}})");
}

TEST(JsonTextHostile, NumbersPastDoubleAreRefusedAndNegativeZeroKeepsItsSign) {
  for (const char* text : {"1e400", "-1e400", "[0,1e309]", "{\"a\":-2E+999}"}) {
    TextReader r(text);
    EXPECT_THROW(readJsonValue(r), TypeError) << text;
  }
  TextReader r("-0.0");
  const Json zero = readJsonValue(r);
  ASSERT_TRUE(zero.is_number_float());
  EXPECT_TRUE(std::signbit(zero.get<double>()));
}

// The limit is the one every JSON text of the application has: no reply
// needs more than a few levels.
TEST(JsonTextHostile, NestingPastTheLimitIsRefusedClearly) {
  struct Case {
    std::string name;
    std::string text;
  };
  const Case cases[] = {
      {"lists at the limit plus one", repeat("[", 65) + repeat("]", 65)},
      {"objects at the limit plus one", repeat("{\"a\":", 65) + "1" + repeat("}", 65)},
      {"100,000 open lists", repeat("[", 100000)},
      {"100,000 closed lists", repeat("[", 100000) + repeat("]", 100000)},
      {"1,000,000 objects", repeat("{\"a\":", 1000000)},
      {"empty lists in a row, then one past the limit",
       repeat("[", 63) + repeat("[],", 1000) + "[[]]" + repeat("]", 63)},
      {"empty objects in a row, then one past the limit",
       repeat("{\"a\":", 63) + "[" + repeat("{},", 1000) + "{\"b\":{}}]" + repeat("}", 63)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextReader r(c.text);
    try {
      readJsonValue(r);
      ADD_FAILURE() << "read";
    } catch (const TypeError& e) {
      EXPECT_NE(std::string(e.what()).find("nested deeper than 64 levels"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(TextReader::isValid(c.text));
    TextReader skipping(c.text);
    EXPECT_THROW(skipping.skip(), TypeError);
  }
  // At the limit everything reads.
  const std::string deepest = repeat("[", 64) + "7" + repeat("]", 64);
  EXPECT_TRUE(TextReader::isValid(deepest));
  TextReader r(deepest);
  EXPECT_EQ(readJsonValue(r).dump(), deepest);
}

}  // namespace
}  // namespace zepo::game
