// The game server's WebSocket protocol as the client speaks it: writers of
// every client message ("type" first, then the fields in their fixed order,
// optional fields left out when unknown) and readers of the server's lobby
// envelopes, seats, stream messages and rejections.
//
// Readers: an optional key reads the same missing or null; a value of the
// wrong type fails with game::TypeError, which ends the handling of the
// message that carried it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/game/cards.hpp"
#include "app/game/json_io.hpp"
#include "app/session/stream.hpp"

namespace zepo::net {

using game::Json;
using session::GameType;
using session::LobbySeat;

// ---- frames from the server ----

// The deepest nesting of arrays and objects any server message needs (a
// snapshot's view holds hands of card objects a few levels down); frames
// nested deeper are refused before they are decoded.
inline constexpr int kMaxFrameNesting = 64;

// Whether the JSON text nests arrays and objects deeper than `maxDepth`
// (brackets inside strings do not count). Linear, with no recursion.
bool nestedDeeperThan(std::string_view text, int maxDepth);

// ---- client -> server ----

Json authMessage(const std::string& accessToken);
Json createMessage(GameType gameType, const std::string& avatarId, const std::optional<std::string>& displayName);
// The code is written as given (callers normalise it first).
Json joinMessage(const std::string& inviteCode, const std::optional<std::string>& avatarId,
                 const std::optional<std::string>& displayName);
Json startMessage();
Json switchSeatMessage(int seat);
Json quitMessage();
Json requestStateMessage();
Json readyForInputMessage(std::int64_t turnId);
Json playCardMessage(const game::Card& card);
Json cutDeckMessage(int cutIndex);
Json declareTrumpMessage(game::Suit suit);
Json deferTrumpMessage(int position);
Json placeBidMessage(int amount);
Json passBidMessage();
Json declareQueltMessage(game::Suit suit);
Json emoteMessage(const std::string& code);
Json stickerMessage(const std::string& code);
Json voiceMuteMessage(bool muted);
Json pingMessage();
// A copy of a game action with "requestId" and "baseVersion" added at its end.
Json stampAction(const Json& action, const std::string& requestId, std::int64_t baseVersion);

// An invite code as the server knows it: white space trimmed, upper case.
std::string normalizeInviteCode(const std::string& code);

// Invite codes are letters and digits (ASCII), 4 to 12 of them.
inline constexpr std::size_t kMinInviteCodeLength = 4;
inline constexpr std::size_t kMaxInviteCodeLength = 12;
// The normalised code when it has that form; none otherwise (a code from a
// link or a typed one is checked before anything is sent).
std::optional<std::string> checkedInviteCode(const std::string& code);

// ---- server -> client ----

// The seats of lobby envelopes: always humans ("isBot" is not read).
LobbySeat lobbySeatFromLobbyJson(const Json& json);
// The seats of "started" and "roster": "isBot" is read.
LobbySeat lobbySeatFromRosterJson(const Json& json);


// "type" as text; "" when missing or not text.
std::string messageType(const Json& message);

// An optional integer key ("seq"): missing or null gives none.
std::optional<std::int64_t> optionalInt64(const Json& object, const char* key);
// An optional text key with a default for missing or null.
std::string textOr(const Json& object, const char* key, const std::string& fallback);

// The "code" of the "error" by which the server refuses this client version.
inline constexpr const char* kUpgradeRequiredCode = "upgrade_required";
bool isUpgradeRequired(const Json& message);

// Whether the refusal of a table's join (a saved match resumed, or the
// rejoin after a reconnect) says the match can never be taken up again:
// its text holds "ended", "No match", "not seated" or "complete", in any
// case. Any other refusal may pass (a busy server, a time-out, a lost
// connection) and keeps the match.
bool resumeRefusalMeansGone(const std::string& errorText);

// Whether a "snapshot", "event" or "rejected" carries a payload whose
// status is exactly "complete" (the match is over).
bool payloadSaysComplete(const Json& message);

// "rejected": the refused action (the payload is read separately).
session::MatchRejection readRejection(const Json& message);

}  // namespace zepo::net
