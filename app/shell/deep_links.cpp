/*
 * Turns links handed to the application into one of two actions: a link carrying a join code goes
 * to the caller's callback in upper case, another http or https link is opened externally, and the
 * rest are dropped. Links are split while still percent-encoded, and each piece is decoded only
 * afterwards, so an escaped separator never splits a value.
 */
#include "app/shell/deep_links.hpp"

#include <glib.h>

#include "app/shell/env.hpp"

namespace zepo::shell {
namespace {

struct ParsedUri {
  GUri* uri = nullptr;
  explicit ParsedUri(std::string_view link) {
    uri = g_uri_parse(std::string(link).c_str(), G_URI_FLAGS_ENCODED, nullptr);
  }
  ~ParsedUri() {
    if (uri != nullptr) g_uri_unref(uri);
  }
  ParsedUri(const ParsedUri&) = delete;
  ParsedUri& operator=(const ParsedUri&) = delete;
};

// Plus signs are replaced before percent-decoding, so "a+b%2Bc" gives "a b+c". If GLib rejects an
// escape, the text comes back undecoded.
std::string unescape(std::string_view raw, bool plusIsSpace) {
  std::string text(raw);
  if (plusIsSpace) {
    for (char& c : text) {
      if (c == '+') c = ' ';
    }
  }
  char* decoded = g_uri_unescape_string(text.c_str(), nullptr);
  if (decoded == nullptr) return text;
  std::string out(decoded);
  g_free(decoded);
  return out;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Accepts "join" as the host in any ASCII case, or as one whole path segment in lower case:
// "/a/join" matches, "/joined" does not.
bool mentionsJoin(GUri* uri) {
  const char* host = g_uri_get_host(uri);
  if (host != nullptr && equalsIgnoringAsciiCase(host, "join")) return true;
  std::string_view path = g_uri_get_path(uri);
  while (!path.empty()) {
    std::size_t slash = path.find('/');
    if (unescape(path.substr(0, slash), false) == "join") return true;
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return false;
}

// The first "invite" parameter wins. One without "=" yields an empty string, not nullopt;
// parseJoinCode turns both away.
std::optional<std::string> inviteValue(GUri* uri) {
  const char* query = g_uri_get_query(uri);
  if (query == nullptr) return std::nullopt;
  std::string_view rest = query;
  while (true) {
    std::size_t amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    std::size_t eq = pair.find('=');
    if (unescape(pair.substr(0, eq), true) == "invite") {
      return eq == std::string_view::npos ? std::string() : unescape(pair.substr(eq + 1), true);
    }
    if (amp == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(amp + 1);
  }
}

}  // namespace

std::optional<std::string> parseJoinCode(std::string_view link) {
  ParsedUri parsed(link);
  if (parsed.uri == nullptr || !mentionsJoin(parsed.uri)) return std::nullopt;
  std::optional<std::string> invite = inviteValue(parsed.uri);
  if (!invite) return std::nullopt;
  std::string code = trimmed(*invite);
  // Percent-decoding can produce arbitrary bytes, and g_utf8_strup needs valid UTF-8. An accepted
  // "invite=ab%2Dc" ends as "AB-C".
  if (code.empty() || !g_utf8_validate(code.c_str(), static_cast<gssize>(code.size()), nullptr)) return std::nullopt;
  char* upper = g_utf8_strup(code.c_str(), static_cast<gssize>(code.size()));
  std::string result(upper);
  g_free(upper);
  return result;
}

bool isWebLink(std::string_view link) {
  ParsedUri parsed(link);
  if (parsed.uri == nullptr) return false;
  const char* scheme = g_uri_get_scheme(parsed.uri);
  return scheme != nullptr && (equalsIgnoringAsciiCase(scheme, "http") || equalsIgnoringAsciiCase(scheme, "https"));
}

void DeepLinkListener::start(JoinCodeAction onJoinCode, std::function<void()> done) {
  // The initial link is handled before subscribing, and done runs last. Both callbacks capture
  // this, so the listener must outlive them.
  links_.initialLink([this, onJoinCode, done](std::optional<std::string> initial) {
    if (initial) handle(*initial, onJoinCode);
    links_.subscribe([this, onJoinCode](const std::string& link) { handle(link, onJoinCode); });
    if (done) done();
  });
}

void DeepLinkListener::handle(std::string_view link, const JoinCodeAction& onJoinCode) {
  // The code is tried first, so a web link with an invite is not also opened externally.
  if (std::optional<std::string> code = parseJoinCode(link)) {
    onJoinCode(*code);
    return;
  }
  if (isWebLink(link)) launcher_.openExternal(std::string(link));
}

}  // namespace zepo::shell
