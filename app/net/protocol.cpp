/*
 * Turns the client's requests and game moves into JSON messages and reads the fields of those the
 * server sends back. Each writer starts from typed(), which sets "type", and then adds its own
 * fields; stampAction() works on a finished action. The field readers take a parsed message and
 * let the exception for a wrongly typed value pass to the caller, while nestedDeeperThan() scans
 * raw text and so can run before parsing. The functions share no changing state, so they may be
 * called in any order.
 */
#include "app/net/protocol.hpp"

#include <regex>

#include "app/shell/env.hpp"

namespace zepo::net {

bool nestedDeeperThan(std::string_view text, int maxDepth) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (char c : text) {
    if (inString) {
      // The character after a backslash is passed over whatever it is. An escaped quote therefore
      // does not end the string, while after two backslashes the flag is clear again and a quote
      // does end it.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // Stops at the first bracket past the limit and leaves the rest unscanned. With maxDepth 2,
      // [[1]] reaches 2 and passes, while [[[ reaches 3 and returns true. Both kinds of bracket
      // share one count.
      if (++depth > maxDepth) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

namespace {

Json typed(const char* type) {
  Json out = Json::object();
  out["type"] = type;
  return out;
}

}  // namespace

Json authMessage(const std::string& accessToken) {
  Json out = typed("auth");
  out["accessToken"] = accessToken;
  return out;
}

Json createMessage(GameType gameType, const std::string& avatarId, const std::optional<std::string>& displayName) {
  Json out = typed("create");
  out["gameType"] = session::gameTypeToJson(gameType);
  out["avatarId"] = avatarId;
  if (displayName) out["displayName"] = *displayName;
  return out;
}

Json joinMessage(const std::string& inviteCode, const std::optional<std::string>& avatarId,
                 const std::optional<std::string>& displayName) {
  Json out = typed("join");
  out["inviteCode"] = inviteCode;
  if (avatarId) out["avatarId"] = *avatarId;
  if (displayName) out["displayName"] = *displayName;
  return out;
}

Json startMessage() { return typed("start"); }

Json switchSeatMessage(int seat) {
  Json out = typed("switch_seat");
  out["seat"] = seat;
  return out;
}

Json quitMessage() { return typed("quit"); }
Json requestStateMessage() { return typed("request_state"); }

Json readyForInputMessage(std::int64_t turnId) {
  Json out = typed("ready_for_input");
  out["turn"] = turnId;
  return out;
}

Json playCardMessage(const game::Card& card) {
  Json out = typed("play_card");
  out["card"] = card.toJson();
  return out;
}

Json cutDeckMessage(int cutIndex) {
  Json out = typed("cut_deck");
  out["cutIndex"] = cutIndex;
  return out;
}

Json declareTrumpMessage(game::Suit suit) {
  Json out = typed("declare_trump");
  out["suit"] = game::suitToJson(suit);
  return out;
}

Json deferTrumpMessage(int position) {
  Json out = typed("defer_trump");
  out["position"] = position;
  return out;
}

Json placeBidMessage(int amount) {
  Json out = typed("place_bid");
  out["amount"] = amount;
  return out;
}

Json passBidMessage() { return typed("pass_bid"); }

Json declareQueltMessage(game::Suit suit) {
  Json out = typed("declare_quelt");
  out["suit"] = game::suitToJson(suit);
  return out;
}

Json emoteMessage(const std::string& code) {
  Json out = typed("emote");
  out["code"] = code;
  return out;
}

Json stickerMessage(const std::string& code) {
  Json out = typed("sticker");
  out["code"] = code;
  return out;
}

Json voiceMuteMessage(bool muted) {
  Json out = typed("voice_mute");
  out["muted"] = muted;
  return out;
}

Json pingMessage() { return typed("ping"); }

Json stampAction(const Json& action, const std::string& requestId, std::int64_t baseVersion) {
  // Works on a copy, so the caller's action stays unstamped. A key of the same name already in the
  // action would have its value replaced.
  Json out = action;
  out["requestId"] = requestId;
  out["baseVersion"] = baseVersion;
  return out;
}

std::optional<std::string> checkedInviteCode(const std::string& code) {
  std::string normal = normalizeInviteCode(code);
  // The length is taken after trimming: " ab12 " has six characters but becomes "AB12" and passes,
  // while "ab1 " shrinks to three and gives none.
  if (normal.size() < kMinInviteCodeLength || normal.size() > kMaxInviteCodeLength) return std::nullopt;
  // Lower case has already been raised, so testing A to Z is enough. A space or hyphen inside the
  // code, or a byte of a non-ASCII letter, refuses the whole code.
  for (char c : normal)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return std::nullopt;
  return normal;
}

std::string normalizeInviteCode(const std::string& code) {
  std::string out = shell::trimmed(code);
  for (char& c : out) {
    // Plain ASCII arithmetic, independent of the locale: 'c' is 99, and 99 - 97 + 65 gives 67,
    // 'C'. Other bytes, such as those of UTF-8 letters, stay as they are.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

namespace {

LobbySeat readSeat(const Json& json, bool readBot) {
  game::expectObject(json, "seat");
  LobbySeat seat;
  // The seat number is the one field without a fallback; a seat that lacks the others still reads,
  // with the defaults below.
  seat.seat = game::requireInt(json, "seat");
  seat.userId = textOr(json, "userId", "");
  seat.username = textOr(json, "username", "");
  seat.displayName = textOr(json, "displayName", "Player");
  // The key is read for both kinds of seat, so a wrongly typed value fails a lobby seat too;
  // readBot only decides whether a true value is kept.
  bool isBot = game::optionalBool(json, "isBot", false);
  seat.isBot = readBot && isBot;
  seat.avatarId = game::optionalString(json, "avatarId");
  // A seat that does not say counts as muted.
  seat.muted = game::optionalBool(json, "muted", true);
  return seat;
}

}  // namespace

LobbySeat lobbySeatFromLobbyJson(const Json& json) { return readSeat(json, false); }
LobbySeat lobbySeatFromRosterJson(const Json& json) { return readSeat(json, true); }

std::string messageType(const Json& message) {
  auto type = message.find("type");
  return type != message.end() && type->is_string() ? type->get<std::string>() : "";
}

std::optional<std::int64_t> optionalInt64(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  // The number must be stored as an integer: 3 is accepted, but 3.0 parses as a floating-point
  // value and throws.
  if (!it->is_number_integer()) throw game::TypeError(std::string("key \"") + key + "\": expected integer");
  return it->get<std::int64_t>();
}

std::string textOr(const Json& object, const char* key, const std::string& fallback) {
  auto value = game::optionalString(object, key);
  return value ? *value : fallback;
}

session::MatchRejection readRejection(const Json& message) {
  session::MatchRejection rejection;
  rejection.requestId = textOr(message, "requestId", "");
  // A rejection without a reason reads as "illegal", and one without an id has an empty requestId;
  // a missing error text stays none, so it can be told from an empty one.
  rejection.reason = textOr(message, "reason", "illegal");
  rejection.error = game::optionalString(message, "error");
  return rejection;
}

bool resumeRefusalMeansGone(const std::string& errorText) {
  // Built once, on the first call, since compiling a regex is costly. The search accepts a match
  // anywhere in the text: "The match has ended" is true, "Server busy" is false.
  static const std::regex gone("ended|No match|not seated|complete", std::regex::icase);
  return std::regex_search(errorText, gone);
}

bool isUpgradeRequired(const Json& message) {
  // The type is tested first, so "code" is read only on an "error" and a value of another kind
  // there cannot make other messages throw.
  return messageType(message) == "error" && textOr(message, "code", "") == kUpgradeRequiredCode;
}

bool payloadSaysComplete(const Json& message) {
  auto payload = message.find("payload");
  // Each level is checked for its kind before it is entered, so an odd payload gives false instead
  // of an exception.
  if (payload == message.end() || !payload->is_object()) return false;
  auto status = payload->find("status");
  return status != payload->end() && status->is_string() && status->get_ref<const std::string&>() == "complete";
}

}  // namespace zepo::net
