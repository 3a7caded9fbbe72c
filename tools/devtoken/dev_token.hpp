// Development access tokens: compact JWTs signed with HMAC-SHA256 under a
// secret shared by the loopback account server (which issues them) and the
// loopback game server (which accepts them). For tests and local play only.
//
// The secret comes from the environment variable ZEPO_DEV_TOKEN_SECRET; when
// that is unset or empty, a fixed development default is used, so the two
// servers agree without any set-up on one machine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zepo::devtoken {

inline constexpr const char* kSecretVariable = "ZEPO_DEV_TOKEN_SECRET";
inline constexpr const char* kDefaultSecret = "zepo-local-development-secret";

// ZEPO_DEV_TOKEN_SECRET, else the development default.
std::string secretFromEnvironment();

struct TokenClaims {
  std::string subject;  // the user id ("sub")
  std::string email;    // may be empty
  std::int64_t issuedAt = 0;   // epoch seconds ("iat")
  std::int64_t expiresAt = 0;  // epoch seconds ("exp")
  std::string sessionId;       // "session_id"
  std::string tokenId;         // "jti": tells tokens of the same second apart
};

// The signed token "header.payload.signature" (base64url without padding).
std::string sign(const TokenClaims& claims, const std::string& secret);

// The claims of a token signed with `secret` (HS256 only) that has a subject
// and has not expired at `nowEpochSeconds`; none for anything else.
std::optional<TokenClaims> verify(const std::string& token, const std::string& secret, std::int64_t nowEpochSeconds);

// Seconds since the epoch, from the wall clock.
std::int64_t nowEpochSeconds();

// base64url without padding, and back (none when `text` is not base64url).
std::string base64UrlEncode(const std::string& bytes);
std::optional<std::string> base64UrlDecode(const std::string& text);

}  // namespace zepo::devtoken
