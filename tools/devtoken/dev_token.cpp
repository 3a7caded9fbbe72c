/*
 * Turns claims into a compact signed token and back again. Signing serialises the header and
 * payload, encodes both as base64url and appends an HMAC over that text; verifying recomputes the
 * HMAC over the text as received and parses the JSON only once it matches. The secret and the
 * current time are passed in, so neither direction keeps state, and the helpers for the
 * environment and the clock supply those values to callers.
 */
#include "tools/devtoken/dev_token.hpp"

#include <glib.h>

#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>

namespace zepo::devtoken {

namespace {

using Json = nlohmann::json;

std::string hmacSha256(const std::string& key, const std::string& data) {
  GHmac* hmac = g_hmac_new(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(key.data()), key.size());
  g_hmac_update(hmac, reinterpret_cast<const guchar*>(data.data()), static_cast<gssize>(data.size()));
  guint8 digest[32];
  gsize length = sizeof digest;
  // length is the buffer's capacity going in and the number of bytes written coming out. The
  // digest is raw bytes, not hex, and may contain NULs.
  g_hmac_get_digest(hmac, digest, &length);
  g_hmac_unref(hmac);
  return std::string(reinterpret_cast<const char*>(digest), length);
}

// Compares without stopping at the first difference.
bool sameBytes(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Differing bits accumulate in diff, which stays 0 only when every byte pair is equal.
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

std::string secretFromEnvironment() {
  const char* value = std::getenv(kSecretVariable);
  return value != nullptr && *value != '\0' ? std::string(value) : std::string(kDefaultSecret);
}

std::int64_t nowEpochSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The single byte 0xFF becomes "/w==" in plain base64 and "_w" here.
std::string base64UrlEncode(const std::string& bytes) {
  gchar* raw = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string text(raw);
  g_free(raw);
  for (char& c : text) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  while (!text.empty() && text.back() == '=') text.pop_back();
  return text;
}

// Accepts the URL alphabet alone, so '+', '/' and '=' are refused even though plain base64 uses
// them. Empty text yields an empty string, not none.
std::optional<std::string> base64UrlDecode(const std::string& text) {
  std::string standard;
  standard.reserve(text.size() + 3);
  for (char c : text) {
    if (c == '-') {
      standard += '+';
    } else if (c == '_') {
      standard += '/';
    } else if (g_ascii_isalnum(c)) {
      standard += c;
    } else {
      return std::nullopt;
    }
  }
  // A remainder of 1 leaves a lone character of 6 bits, too few for a byte. Remainders 2 and 3 are
  // padded with two and one '='.
  if (standard.size() % 4 == 1) return std::nullopt;
  while (standard.size() % 4 != 0) standard += '=';
  gsize length = 0;
  guchar* raw = g_base64_decode(standard.c_str(), &length);
  std::string bytes(reinterpret_cast<const char*>(raw), length);
  g_free(raw);
  return bytes;
}

// Empty email and tokenId are left out of the payload, and verify leaves the matching fields empty
// when they are absent, so both survive a round trip.
std::string sign(const TokenClaims& claims, const std::string& secret) {
  const Json header{{"alg", "HS256"}, {"typ", "JWT"}};
  Json payload{{"sub", claims.subject},         {"iat", claims.issuedAt},  {"exp", claims.expiresAt},
               {"aud", "authenticated"},        {"role", "authenticated"}, {"session_id", claims.sessionId}};
  if (!claims.email.empty()) payload["email"] = claims.email;
  if (!claims.tokenId.empty()) payload["jti"] = claims.tokenId;
  const std::string signingInput = base64UrlEncode(header.dump()) + "." + base64UrlEncode(payload.dump());
  return signingInput + "." + base64UrlEncode(hmacSha256(secret, signingInput));
}

std::optional<TokenClaims> verify(const std::string& token, const std::string& secret, std::int64_t now) {
  const auto firstDot = token.find('.');
  if (firstDot == std::string::npos) return std::nullopt;
  const auto secondDot = token.find('.', firstDot + 1);
  // Exactly two dots are required: "a.b" and "a.b.c.d" are both refused.
  if (secondDot == std::string::npos || token.find('.', secondDot + 1) != std::string::npos) return std::nullopt;
  const std::string signingInput = token.substr(0, secondDot);
  const auto signature = base64UrlDecode(token.substr(secondDot + 1));
  // The signature is checked over the encoded text before any JSON is parsed, so spacing and key
  // order in the payload do not matter.
  if (!signature || !sameBytes(*signature, hmacSha256(secret, signingInput))) return std::nullopt;
  const auto header = base64UrlDecode(token.substr(0, firstDot));
  const auto payload = base64UrlDecode(token.substr(firstDot + 1, secondDot - firstDot - 1));
  if (!header || !payload) return std::nullopt;
  // With exceptions turned off, bad JSON gives a discarded value, which the object check below
  // refuses.
  const Json h = Json::parse(*header, nullptr, false);
  const Json p = Json::parse(*payload, nullptr, false);
  // Every field is type-checked: a signed token may still carry a header or
  // claim of any type ("alg": 5).
  if (!h.is_object() || !p.is_object()) return std::nullopt;
  const auto alg = h.find("alg");
  // The header must name the one algorithm computed here, so a token that declares another is
  // refused even when its signature matches.
  if (alg == h.end() || !alg->is_string() || alg->get<std::string>() != "HS256") return std::nullopt;
  if (!p.contains("sub") || !p["sub"].is_string() || p["sub"].get<std::string>().empty()) return std::nullopt;
  if (!p.contains("exp") || !p["exp"].is_number_integer()) return std::nullopt;
  TokenClaims claims;
  claims.subject = p["sub"].get<std::string>();
  claims.expiresAt = p["exp"].get<std::int64_t>();
  // The expiry second itself is already too late: with exp 1000 a token passes at 999 and fails at
  // 1000.
  if (claims.expiresAt <= now) return std::nullopt;
  // Only sub and exp are mandatory. An optional claim that is missing or has the wrong type keeps
  // its default and does not refuse the token.
  if (p.contains("iat") && p["iat"].is_number_integer()) claims.issuedAt = p["iat"].get<std::int64_t>();
  if (p.contains("email") && p["email"].is_string()) claims.email = p["email"].get<std::string>();
  if (p.contains("jti") && p["jti"].is_string()) claims.tokenId = p["jti"].get<std::string>();
  if (p.contains("session_id") && p["session_id"].is_string()) claims.sessionId = p["session_id"].get<std::string>();
  return claims;
}

}  // namespace zepo::devtoken
