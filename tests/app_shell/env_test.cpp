/*
 * Checks where the app's settings come from and how the game server addresses are derived from
 * them. A non-empty define comes first, then the loaded .env text, and the addresses follow
 * whatever was loaded last, so each case loads a new text and asks again. Env keeps this state
 * outside of any object, which is why the fixture resets it around each test. A test that loads
 * settings without the fixture would leave them behind for the next one.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "app/rt/log.hpp"
#include "app/shell/assets.hpp"
#include "app/shell/env.hpp"
#include "shell_test_support.hpp"

namespace zepo::shell {
namespace {

class EnvTest : public ::testing::Test {
 protected:
  // An empty map means that there are no defines at all, so only the text a test loads counts. The
  // nullopt in TearDown ends the override instead.
  void SetUp() override { Env::overrideDefinesForTesting(std::map<std::string, std::string>{}); }
  void TearDown() override {
    Env::overrideDefinesForTesting(std::nullopt);
    Env::unloadDotenv();
    overrideAssetsDirForTesting(std::nullopt);
  }
};

TEST_F(EnvTest, HttpBaseCases) {
  struct Case {
    const char* name;
    std::string dotenv;
    std::optional<std::string> base;   // expected result
    std::optional<std::string> error;  // or expected StateError message
  };
  // The scheme is swapped (ws to http, wss to https), query and fragment-free paths stay, and one
  // slash at the end goes: /api// becomes /api/. GAME_HTTP_URL wins whenever it is not blank, and
  // GAME_WS_URL is then not even checked. A refused GAME_HTTP_URL is an error, with no fallback to
  // a valid GAME_WS_URL.
  const Case cases[] = {
      {"wss with path and trailing slash", "GAME_WS_URL=wss://play.example.org/game/\n",
       "https://play.example.org/game", {}},
      {"path and query kept, port kept", "GAME_WS_URL=ws://127.0.0.1:8080/ws?x=1\n",
       "http://127.0.0.1:8080/ws?x=1", {}},
      {"socket endpoint under a path kept", "GAME_WS_URL=wss://play.example.org/game/ws/\n",
       "https://play.example.org/game/ws", {}},
      {"a segment only ending in ws stays", "GAME_WS_URL=ws://127.0.0.1/news\n", "http://127.0.0.1/news", {}},
      {"bare host", "GAME_WS_URL=ws://127.0.0.1:9\n", "http://127.0.0.1:9", {}},
      {"http url wins and loses one slash", "GAME_WS_URL=wss://a.example/\nGAME_HTTP_URL=https://b.example/api//\n",
       "https://b.example/api/", {}},
      {"http url wins over an invalid ws scheme", "GAME_WS_URL=ftp://nope\nGAME_HTTP_URL=https://b.example\n",
       "https://b.example", {}},
      {"capital scheme", "GAME_WS_URL=WSS://play.example.org\n", {}, "GAME_WS_URL must start with ws:// or wss://"},
      {"other scheme", "GAME_WS_URL=https://play.example.org\n", {}, "GAME_WS_URL must start with ws:// or wss://"},
      {"neither", "SUPABASE_URL=x\n", {}, "Missing GAME_WS_URL (or GAME_HTTP_URL) in .env"},
      {"blank values count as missing", "GAME_WS_URL=   \nGAME_HTTP_URL=\n", {},
       "Missing GAME_WS_URL (or GAME_HTTP_URL) in .env"},
      // The requests carry the user's token: in the clear only to this computer.
      {"plain ws to another computer", "GAME_WS_URL=ws://play.example.org/ws\n", {},
       "GAME_WS_URL must use wss:// (ws:// only for this computer)"},
      {"plain http to another computer", "GAME_WS_URL=wss://a.example\nGAME_HTTP_URL=http://10.0.0.5:8080\n", {},
       "GAME_HTTP_URL must use https:// (http:// only for this computer)"},
      {"another loopback address is another computer", "GAME_HTTP_URL=http://127.0.0.2\n", {},
       "GAME_HTTP_URL must use https:// (http:// only for this computer)"},
      {"plain http to localhost", "GAME_HTTP_URL=http://localhost:9/\n", "http://localhost:9", {}},
      {"plain http to ::1", "GAME_HTTP_URL=http://[::1]:9\n", "http://[::1]:9", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each load replaces the one before. Otherwise the case "neither" would still see the address
    // of the case above it.
    Env::loadDotenv(c.dotenv);
    // Exactly one of base and error is set in each case, as the other branch reads error without
    // checking it.
    if (c.base) {
      EXPECT_EQ(Env::gameHttpBase(), *c.base);
    } else {
      try {
        Env::gameHttpBase();
        ADD_FAILURE() << "no error";
      } catch (const StateError& error) {
        EXPECT_EQ(std::string(error.what()), *c.error);
      }
    }
  }
}

TEST_F(EnvTest, WsUrlWithClientCases) {
  // Has to match the version the app reports, so this line changes along with it.
  const std::string v = std::string("clientVersion=") + "0.1.0";
  struct Case {
    const char* name;
    std::string ws;
    std::string expected;
  };
  // A parameter that exists keeps its place and gets the new value; a missing one is added at the
  // end, client before version. So ?clientVersion=0.0.1&x=1 keeps the version first and gains
  // client=desktop last. Other parameters are not encoded anew: a%20b stays as it is. With nothing
  // configured the result is empty, where gameHttpBase throws.
  const Case cases[] = {
      {"none configured", "", ""},
      {"plain", "wss://play.example.org/ws", "wss://play.example.org/ws?client=desktop&" + v},
      {"existing client replaced in place, other kept", "wss://h.example/ws?client=web&room=a%20b",
       "wss://h.example/ws?client=desktop&room=a%20b&" + v},
      {"existing version replaced", "wss://h.example/?clientVersion=0.0.1&x=1",
       "wss://h.example/?" + v + "&x=1&client=desktop"},
      {"fragment stays last", "wss://h.example/ws#frag", "wss://h.example/ws?client=desktop&" + v + "#frag"},
      {"plain ws to this computer", "ws://127.0.0.1:9/ws", "ws://127.0.0.1:9/ws?client=desktop&" + v},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Env::loadDotenv("GAME_WS_URL=" + c.ws + "\n");
    EXPECT_EQ(Env::gameWsUrlWithClient(), c.expected);
  }
  // A port that is not a number is refused as well.
  Env::loadDotenv("GAME_WS_URL=wss://h.example:port/\n");
  EXPECT_THROW(Env::gameWsUrlWithClient(), std::invalid_argument);
  // Only WebSocket addresses, and plain ones only to this computer: anything
  // else is refused, never handed on.
  for (const char* other : {"javascript:alert(1)", "https://h.example/ws", "file:///etc/passwd", "WSS://h.example/",
                            "ws://h.example/ws", "ws://127.0.0.2/ws?client=web"}) {
    SCOPED_TRACE(other);
    Env::loadDotenv(std::string("GAME_WS_URL=") + other + "\n");
    EXPECT_THROW(Env::gameWsUrlWithClient(), std::invalid_argument);
  }
}

TEST_F(EnvTest, PrecedenceAndTrimming) {
  // Covers the line format: spaces around the equals sign, a leading export, quotes, a comment
  // after the value, a key given twice where the last one wins, and a line without an equals sign,
  // which is skipped.
  Env::loadDotenv(
      "# deployment\n"
      "SUPABASE_URL =   https://x.example.co   \n"
      "export SUPABASE_ANON_KEY=\"anon key\"\n"
      "GAME_WS_URL=wss://a.example # the game server\n"
      "GOOGLE_WEB_CLIENT_ID=first\n"
      "GOOGLE_WEB_CLIENT_ID=second\n"
      "not a line\n");
  EXPECT_EQ(Env::supabaseUrl(), "https://x.example.co");
  EXPECT_EQ(Env::supabaseAnonKey(), "anon key");
  EXPECT_EQ(Env::gameWsUrl(), "wss://a.example");
  EXPECT_EQ(Env::read(Env::kGoogleWebClientId), "second");
  EXPECT_EQ(Env::read("GAME_HTTP_URL"), "");
  EXPECT_TRUE(Env::hasSupabase());

  // A non-empty define wins, exactly as defined; an empty one does not count.
  Env::overrideDefinesForTesting(std::map<std::string, std::string>{
      {"SUPABASE_URL", "  https://defined.example  "}, {"SUPABASE_ANON_KEY", ""}});
  // The spaces stay, as only values from the .env text are trimmed. The empty define for the other
  // key lets the .env value through.
  EXPECT_EQ(Env::supabaseUrl(), "  https://defined.example  ");
  EXPECT_EQ(Env::supabaseAnonKey(), "anon key");

  Env::unloadDotenv();
  EXPECT_EQ(Env::supabaseAnonKey(), "");
  // The URL is still defined at this point, but the key is gone with the .env text: both are
  // needed.
  EXPECT_FALSE(Env::hasSupabase());
}

TEST(Trimmed, UnicodeWhiteSpaceAtBothEnds) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // A hex escape in a C++ literal takes in all hex digits that follow, so text right after one
  // must not begin with 0-9 or a-f.
  const Case cases[] = {
      {" \t a b \r\n", "a b"},
      {"\xC2\xA0wss://x\xE2\x80\x83", "wss://x"},       // no-break space, em space
      {"\xEF\xBB\xBFkey\xE3\x80\x80", "key"},           // byte-order mark, ideographic space
      {"\xC2\x85\xE2\x80\xA8x\xE2\x80\xAF", "x"},      // next line, line separator, narrow no-break
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},     // letters stay
      {"x\xE2\x80\x8B", "x\xE2\x80\x8B"},               // zero-width space is no white space
      {"\xFF x \xC2", "\xFF x \xC2"},                     // broken bytes stop the trim
      {"\xE2\x80\x80", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(trimmed(c.text), c.expected);
  }
}

TEST_F(EnvTest, AssetValuesLoseUnicodeWhiteSpace) {
  // The byte-order mark stands before the key, not the value, and must not become part of its
  // name.
  Env::loadDotenv("\xEF\xBB\xBFGAME_WS_URL=\xC2\xA0wss://a.example/\xE2\x80\x83\n");
  EXPECT_EQ(Env::gameWsUrl(), "wss://a.example/");
  EXPECT_EQ(Env::gameHttpBase(), "https://a.example");
}

TEST_F(EnvTest, LoadEnvFromTheAssetAndWithoutIt) {
  testing::TempDir dir;
  overrideAssetsDirForTesting(dir.path());
  {
    // The missing file comes first, while nothing is loaded yet. It is logged and does not throw,
    // and the settings read as empty.
    rt::LogCapture log;
    loadEnv();
    EXPECT_FALSE(Env::dotenvLoaded());
    EXPECT_TRUE(log.contains("dotenv: no .env loaded ("));
    EXPECT_EQ(Env::gameWsUrl(), "");
  }
  testing::writeFile(dir / ".env", "GAME_WS_URL= ws://127.0.0.1:9/ \n");
  loadEnv();
  EXPECT_TRUE(Env::dotenvLoaded());
  EXPECT_EQ(Env::gameHttpBase(), "http://127.0.0.1:9");
}

TEST(EnvAsset, CommittedAssetHoldsNoValue) {
  // The packaged asset names the keys but configures nothing.
  auto parsed = parseDotenv(readTextFile(std::string(ZEPO_SOURCE_DIR) + "/assets/.env"));
  for (const char* key : {"SUPABASE_URL", "SUPABASE_ANON_KEY", "GOOGLE_WEB_CLIENT_ID", "GOOGLE_IOS_CLIENT_ID",
                          "GAME_WS_URL", "GAME_HTTP_URL"}) {
    // Must come before the lookup below: operator[] adds a missing key with an empty value, so
    // that check alone would pass for a key the asset does not name.
    ASSERT_TRUE(parsed.count(key)) << key;
    EXPECT_EQ(parsed[key], "") << key;
  }
}

}  // namespace
}  // namespace zepo::shell
