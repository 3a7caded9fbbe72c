/*
 * Answers configuration lookups from two layers, build-time defines and a loaded dotenv text, and
 * turns the game server's addresses into checked URLs. One EnvState holds both layers; loadEnv or
 * Env::loadDotenv fills the second, and a lookup made before that sees the defines alone.
 * Env::read consults that state on each call. The URL builders start from it and throw rather than
 * return an address that would carry a token unencrypted to another computer.
 */
#include "app/shell/env.hpp"

#include <string_view>
#include <utility>
#include <vector>

#include <glib.h>

#include "app/shell/app_info.hpp"
#include "app/shell/assets.hpp"
#include "app/shell/log.hpp"

// Build-time defines, each empty unless the build sets it (see CMakeLists.txt).
#ifndef ZEPO_ENV_SUPABASE_URL
#define ZEPO_ENV_SUPABASE_URL ""
#endif
#ifndef ZEPO_ENV_SUPABASE_ANON_KEY
#define ZEPO_ENV_SUPABASE_ANON_KEY ""
#endif
#ifndef ZEPO_ENV_GOOGLE_WEB_CLIENT_ID
#define ZEPO_ENV_GOOGLE_WEB_CLIENT_ID ""
#endif
#ifndef ZEPO_ENV_GOOGLE_IOS_CLIENT_ID
#define ZEPO_ENV_GOOGLE_IOS_CLIENT_ID ""
#endif
#ifndef ZEPO_ENV_GAME_WS_URL
#define ZEPO_ENV_GAME_WS_URL ""
#endif
#ifndef ZEPO_ENV_GAME_HTTP_URL
#define ZEPO_ENV_GAME_HTTP_URL ""
#endif

namespace zepo::shell {
namespace {

std::map<std::string, std::string> builtDefines() {
  return {
      {Env::kSupabaseUrl, ZEPO_ENV_SUPABASE_URL},
      {Env::kSupabaseAnonKey, ZEPO_ENV_SUPABASE_ANON_KEY},
      {Env::kGoogleWebClientId, ZEPO_ENV_GOOGLE_WEB_CLIENT_ID},
      {Env::kGoogleIosClientId, ZEPO_ENV_GOOGLE_IOS_CLIENT_ID},
      {Env::kGameWsUrl, ZEPO_ENV_GAME_WS_URL},
      {Env::kGameHttpUrl, ZEPO_ENV_GAME_HTTP_URL},
  };
}

// `dotenv` is none until an asset is loaded, which differs from a loaded asset without keys;
// dotenvLoaded reports that difference.
struct EnvState {
  std::map<std::string, std::string> defines = builtDefines();
  std::optional<std::map<std::string, std::string>> dotenv;
};

EnvState& state() {
  static EnvState s;
  return s;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Plus signs become spaces before the percent escapes are undone, so an escaped plus survives:
// "a+b%2Bc" gives "a b+c". A malformed escape makes GLib return null, and the text is then
// returned with its escapes left in.
std::string decodeQueryComponent(std::string_view raw) {
  std::string plus(raw);
  for (char& c : plus) {
    if (c == '+') c = ' ';
  }
  char* decoded = g_uri_unescape_string(plus.c_str(), nullptr);
  if (decoded == nullptr) return plus;
  std::string out(decoded);
  g_free(decoded);
  return out;
}

// No reserved character is exempted, so a plus is escaped too: "1.0+2" gives "1.0%2B2", where a
// bare plus would decode as a space.
std::string encodeQueryComponent(std::string_view value) {
  char* escaped = g_uri_escape_string(std::string(value).c_str(), nullptr, FALSE);
  std::string out(escaped);
  g_free(escaped);
  return out;
}

}  // namespace

namespace {
bool isWhiteSpace(gunichar c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000 || c == 0xFEFF;
}
}  // namespace

std::string trimmed(std::string_view text) {
  while (!text.empty()) {
    gunichar c = g_utf8_get_char_validated(text.data(), static_cast<gssize>(text.size()));
    // -1 and -2 are GLib's marks for invalid and incomplete UTF-8; trimming stops there, so
    // damaged bytes are kept.
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2) || !isWhiteSpace(c)) break;
    text.remove_prefix(static_cast<std::size_t>(g_utf8_skip[static_cast<unsigned char>(text.front())]));
  }
  while (!text.empty()) {
    // The last character starts at the last byte that is no continuation byte.
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    // Holds at most four bytes, the longest UTF-8 character. For a thin space, E2 80 89, `start`
    // moved back from 89 to E2.
    std::string_view last = text.substr(start);
    gunichar c = g_utf8_get_char_validated(last.data(), static_cast<gssize>(last.size()));
    // The length given by the lead byte must match the bytes taken, else stray continuation bytes
    // after a white-space character would be removed with it.
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2) || !isWhiteSpace(c) ||
        static_cast<std::size_t>(g_utf8_skip[static_cast<unsigned char>(last.front())]) != last.size()) {
      break;
    }
    text.remove_suffix(last.size());
  }
  return std::string(text);
}

bool isSecureOrLoopbackUrl(std::string_view url, std::string_view secure, std::string_view plain) {
  // A NUL would cut the address where libsoup reads it.
  if (url.find('\0') != std::string_view::npos) return false;
  GUri* uri = g_uri_parse(std::string(url).c_str(), G_URI_FLAGS_NONE, nullptr);
  if (uri == nullptr) return false;
  const std::string scheme = g_uri_get_scheme(uri) != nullptr ? g_uri_get_scheme(uri) : "";
  const std::string host = g_uri_get_host(uri) != nullptr ? g_uri_get_host(uri) : "";
  g_uri_unref(uri);
  if (host.empty()) return false;
  if (g_ascii_strcasecmp(scheme.c_str(), std::string(secure).c_str()) == 0) return true;
  // The whole host is compared, not a prefix: localhost passes, localhost.test does not. The IPv6
  // address is accepted with or without brackets.
  const bool loopback = host == "127.0.0.1" || host == "localhost" || host == "::1" || host == "[::1]";
  return loopback && g_ascii_strcasecmp(scheme.c_str(), std::string(plain).c_str()) == 0;
}

// The line `export A="x\ny" # z` loses its prefix, splits at the first "=", and ends as key A with
// x, a line feed and y. Lines without "=" or with an empty key are skipped.
std::map<std::string, std::string> parseDotenv(std::string_view text) {
  std::map<std::string, std::string> values;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

    std::string current = trimmed(line);
    if (current.empty() || current.front() == '#') continue;
    if (startsWith(current, "export ")) current = trimmed(std::string_view(current).substr(7));
    std::size_t eq = current.find('=');
    if (eq == std::string::npos) continue;
    std::string key = trimmed(std::string_view(current).substr(0, eq));
    std::string value = trimmed(std::string_view(current).substr(eq + 1));
    if (key.empty()) continue;
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')) {
      std::size_t close = value.find(value.front(), 1);
      // Text after the closing quote is dropped. Without a closing quote the value stays as
      // written, opening quote included.
      if (close != std::string::npos) {
        bool doubleQuoted = value.front() == '"';
        value = value.substr(1, close - 1);
        if (doubleQuoted) {
          std::string unescaped;
          for (std::size_t i = 0; i < value.size(); ++i) {
            // Just \n is turned into a character, and in double quotes only; other backslashes
            // stay.
            if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == 'n') {
              unescaped += '\n';
              ++i;
            } else {
              unescaped += value[i];
            }
          }
          value = unescaped;
        }
      }
    } else {
      // An unquoted value ends at a " #" comment.
      for (std::size_t i = 1; i < value.size(); ++i) {
        // The "#" needs white space before it: "a#b" stays whole, while "a #b" is cut at index 2
        // and trimmed to "a".
        if (value[i] == '#' && isSpace(value[i - 1])) {
          value = trimmed(std::string_view(value).substr(0, i));
          break;
        }
      }
    }
    values[key] = value;
  }
  return values;
}

std::string Env::read(std::string_view key) {
  const EnvState& s = state();
  auto defined = s.defines.find(std::string(key));
  if (defined != s.defines.end() && !defined->second.empty()) return defined->second;
  if (!s.dotenv) return "";
  auto fromAsset = s.dotenv->find(std::string(key));
  if (fromAsset == s.dotenv->end()) return "";
  // parseDotenv keeps the spaces inside quotes, so this trim is what removes them: " x " reads as
  // x.
  return trimmed(fromAsset->second);
}

std::string Env::gameHttpBase() {
  std::string candidate = gameHttpUrl();
  const bool configured = !candidate.empty();
  if (!configured) {
    std::string ws = gameWsUrl();
    if (ws.empty()) throw StateError("Missing GAME_WS_URL (or GAME_HTTP_URL) in .env");
    if (startsWith(ws, "wss://")) {
      candidate = "https://" + ws.substr(6);
    } else if (startsWith(ws, "ws://")) {
      candidate = "http://" + ws.substr(5);
    } else {
      throw StateError("GAME_WS_URL must start with ws:// or wss://");
    }
  }
  if (!candidate.empty() && candidate.back() == '/') candidate.pop_back();
  // The requests carry the user's token: never in the clear to another computer.
  if (!isSecureOrLoopbackUrl(candidate)) throw StateError(configured ? kGameHttpUrlRule : kGameWsUrlRule);
  return candidate;
}

// With version 1.0, the ending ?a=1&client=x#f becomes ?a=1&client=desktop&clientVersion=1.0#f.
std::string Env::gameWsUrlWithClient() {
  std::string url = gameWsUrl();
  if (url.empty()) return "";
  // Only a WebSocket address, never another scheme the socket would hand on.
  if (!startsWith(url, "ws://") && !startsWith(url, "wss://")) {
    throw std::invalid_argument("GAME_WS_URL must start with ws:// or wss://");
  }
  GError* error = nullptr;
  if (!g_uri_is_valid(url.c_str(), G_URI_FLAGS_ENCODED, &error)) {
    std::string message = error != nullptr ? error->message : "invalid URL";
    g_clear_error(&error);
    throw std::invalid_argument(message);
  }
  // The socket carries the user's token: never in the clear to another computer.
  if (!isUsableGameWsUrl(url)) throw std::invalid_argument(kGameWsUrlRule);

  // The query is rebuilt from its raw pairs so that every other parameter
  // keeps its place and its exact spelling.
  std::string fragment;
  // Cut off first, because a "?" after the "#" belongs to the fragment and not to the query.
  if (std::size_t hash = url.find('#'); hash != std::string::npos) {
    fragment = url.substr(hash);
    url.erase(hash);
  }
  std::string query;
  if (std::size_t question = url.find('?'); question != std::string::npos) {
    query = url.substr(question + 1);
    url.erase(question);
  }

  const std::string version = installedAppVersion();
  std::vector<std::string> pairs;
  bool clientSet = false;
  bool versionSet = false;
  std::string_view rest = query;
  // The condition only skips an empty query; the loop ends at the break once no "&" is left.
  // `rest` views `query`, which must not change meanwhile.
  while (!query.empty()) {
    std::size_t amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    // Compared after decoding, so a percent-escaped spelling of the key is replaced too; a pair
    // without "=" is all key.
    std::string key = decodeQueryComponent(pair.substr(0, pair.find('=')));
    if (key == "client" || key == "clientVersion") {
      // The first occurrence takes the new value in its place, and later duplicates are dropped.
      bool& done = key == "client" ? clientSet : versionSet;
      if (!done) {
        pairs.push_back(key + "=" + encodeQueryComponent(key == "client" ? kClientKind : version));
        done = true;
      }
    } else if (!pair.empty()) {
      pairs.emplace_back(pair);
    }
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  if (!clientSet) pairs.push_back(std::string("client=") + encodeQueryComponent(kClientKind));
  if (!versionSet) pairs.push_back("clientVersion=" + encodeQueryComponent(version));

  std::string joined;
  for (const std::string& pair : pairs) {
    if (!joined.empty()) joined += '&';
    joined += pair;
  }
  return url + "?" + joined + fragment;
}

void Env::loadDotenv(std::string_view text) { state().dotenv = parseDotenv(text); }

void Env::unloadDotenv() { state().dotenv.reset(); }

bool Env::dotenvLoaded() { return state().dotenv.has_value(); }

void Env::overrideDefinesForTesting(std::optional<std::map<std::string, std::string>> defines) {
  state().defines = defines ? std::move(*defines) : builtDefines();
}

void loadEnv() {
  try {
    Env::loadDotenv(readTextFile(assetFile(".env")));
  } catch (const std::exception& error) {
    // Drops an asset loaded earlier, so a failed reload does not leave old values in force.
    Env::unloadDotenv();
    logDebug(std::string("dotenv: no .env loaded (") + error.what() + ")");
  }
}

}  // namespace zepo::shell
