// Deployment configuration: the account service's address and key and the
// game server's addresses.
//
// A key reads, in this order: the build-time define of the same name when it
// is non-empty (taken exactly as defined), the key's value in the ".env"
// asset (trimmed) when that asset was loaded, else "". Nothing is cached, and
// no value is built into the application: every define is empty by default.
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/game/errors.hpp"

namespace zepo::shell {

// A failure whose message is meant for the caller to show as it is.
using StateError = game::StateError;

// The client kind sent to the game server as "client".
inline constexpr const char* kClientKind = "desktop";

// Whether `url` may carry a signed-in user's traffic (tokens, secrets): the
// `secure` scheme to any host, or the `plain` one to this computer only
// (127.0.0.1, localhost, ::1). Schemes compare without regard to case; an
// address that does not parse, has no host or holds a NUL is refused.
bool isSecureOrLoopbackUrl(std::string_view url, std::string_view secure = "https", std::string_view plain = "http");

class Env {
 public:
  // The only keys Env knows.
  static constexpr const char* kSupabaseUrl = "SUPABASE_URL";
  static constexpr const char* kSupabaseAnonKey = "SUPABASE_ANON_KEY";
  static constexpr const char* kGoogleWebClientId = "GOOGLE_WEB_CLIENT_ID";
  static constexpr const char* kGoogleIosClientId = "GOOGLE_IOS_CLIENT_ID";
  static constexpr const char* kGameWsUrl = "GAME_WS_URL";
  static constexpr const char* kGameHttpUrl = "GAME_HTTP_URL";

  // The value of `key` by the precedence above; never fails.
  static std::string read(std::string_view key);

  static std::string supabaseUrl() { return read(kSupabaseUrl); }
  static std::string supabaseAnonKey() { return read(kSupabaseAnonKey); }
  static std::string gameHttpUrl() { return read(kGameHttpUrl); }
  static std::string gameWsUrl() { return read(kGameWsUrl); }
  static bool hasSupabase() { return !supabaseUrl().empty() && !supabaseAnonKey().empty(); }

  // The game server's HTTP base: GAME_HTTP_URL, else GAME_WS_URL with its
  // scheme turned into http(s) (host, port, path and query unchanged); one
  // final "/" removed. Throws StateError, also when the result is not https
  // (plain http only to this computer: isSecureOrLoopbackUrl).
  static std::string gameHttpBase();

  // GAME_WS_URL with "client" and "clientVersion" set in its query; "" when
  // no WebSocket URL is configured. Throws std::invalid_argument when the URL
  // is not a ws:// or wss:// address, does not parse, or is a plain ws://
  // address of another computer (kGameWsUrlRule).
  static std::string gameWsUrlWithClient();

  // Whether GAME_WS_URL may be used: wss://, or ws:// to this computer.
  static bool isUsableGameWsUrl(std::string_view url) { return isSecureOrLoopbackUrl(url, "wss", "ws"); }
  static constexpr const char* kGameWsUrlRule = "GAME_WS_URL must use wss:// (ws:// only for this computer)";
  static constexpr const char* kGameHttpUrlRule = "GAME_HTTP_URL must use https:// (http:// only for this computer)";

  // Loads the text of a ".env" asset (replacing any earlier one).
  static void loadDotenv(std::string_view text);
  // Forgets the loaded asset: every key then reads "" unless defined.
  static void unloadDotenv();
  static bool dotenvLoaded();

  // Replaces the build-time defines (tests); std::nullopt restores the build's.
  static void overrideDefinesForTesting(std::optional<std::map<std::string, std::string>> defines);
};

// Parses dotenv text: KEY=VALUE lines, "#" comments, an optional "export "
// prefix, values optionally in single or double quotes. Keys and values are
// trimmed; a later line wins over an earlier one with the same key.
std::map<std::string, std::string> parseDotenv(std::string_view text);

// Loads the packaged ".env" asset into Env. A missing or unreadable asset is
// logged as "dotenv: no .env loaded (<error>)" and every key then reads "".
void loadEnv();

// White space of the UTF-8 text's ends removed: ASCII white space and the
// other Unicode white-space characters (no-break space, the typographic
// spaces, the ideographic space, the byte-order mark and the like).
std::string trimmed(std::string_view text);

}  // namespace zepo::shell
