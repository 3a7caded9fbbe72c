// The JSON string writer the engine and the application share writes text
// as the tree writer always did (the application's engine arguments were
// once dumped from trees): the same bytes for quotes, backslashes, every
// control character, DEL and multi-byte UTF-8; text that is not UTF-8 is
// refused before anything is written.
#include <gtest/gtest.h>

#include "app/game/json_text.hpp"
#include "common/json_string.hpp"

namespace zepo::game {
namespace {

TEST(JsonString, EscapesAsTheTreeWriter) {
  std::vector<std::string> texts = {"", "plain", "say \"hi\"", "back\\slash", "tab\tnew\nline\r",
                                    "\b\f", std::string("nul\0end", 7), "\x1f\x7f", "é ✓ 😀", "/"};
  for (int c = 0; c < 0x20; ++c) texts.push_back(std::string(1, static_cast<char>(c)));
  for (const std::string& text : texts) {
    std::string shared;
    json_string::append_escaped(shared, text);
    EXPECT_EQ(shared, Json(text).dump()) << text;
    TextWriter w;
    w.string(text);
    EXPECT_EQ(w.text(), shared) << text;
  }
}

TEST(JsonString, Utf8Checks) {
  struct Case {
    const char* name;
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"ascii longer than a chunk", "abcdefghijklmnopqrstuvwxyz", true},
      {"two, three and four bytes", "é✓😀", true},
      {"lone continuation byte", "a\x80", false},
      {"overlong slash", "\xc0\xaf", false},
      {"surrogate", "\xed\xa0\x80", false},
      {"above U+10FFFF", "\xf4\x90\x80\x80", false},
      {"cut short", "\xe2\x9c", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json_string::valid_utf8(c.bytes), c.valid) << c.name;
    TextWriter w;
    if (c.valid) {
      EXPECT_NO_THROW(w.string(c.bytes)) << c.name;
    } else {
      EXPECT_THROW(w.string(c.bytes), TypeError) << c.name;
      EXPECT_EQ(w.text(), "") << c.name;
    }
  }
}

}  // namespace
}  // namespace zepo::game
