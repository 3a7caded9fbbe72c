// Writers of every client message (exact texts, key order) and readers of
// the server's seats and rejections, including malformed input.
#include <gtest/gtest.h>

#include "app/net/protocol.hpp"

using namespace zepo;
using namespace zepo::net;
using game::Card;
using game::Suit;

namespace {

// Pins down the JSON the client exchanges with the server, at the level of free functions and
// without a connection. Message writers are compared with exact text, while readers are fed parsed
// text and compared with whole values or expected to throw. The readers share one pattern: a
// missing or null optional field gets a default, and a field of the wrong type is refused. The
// last tests cover two checks on raw strings, bracket depth and the form of an invite code.
struct WriterCase {
  const char* name;
  Json message;
  const char* text;
};

TEST(ProtocolWriters, EveryClientMessageHasItsExactText) {
  // Several rows guard an edge. The absent optionals of a rejoin must leave their keys out, not
  // write null. The turn 9007199254740993 is 2^53 + 1, which a double would round to
  // 9007199254740992, so it must stay an integer all the way. Stamping appends its two keys after
  // those of the action.
  const WriterCase cases[] = {
      {"auth", authMessage("tok-1"), R"({"type":"auth","accessToken":"tok-1"})"},
      {"create quelt", createMessage(GameType::quelt, "male_1", std::nullopt),
       R"({"type":"create","gameType":"quelt","avatarId":"male_1"})"},
      {"create boli named", createMessage(GameType::boli, "female_2", std::string("Ana")),
       R"({"type":"create","gameType":"boli","avatarId":"female_2","displayName":"Ana"})"},
      {"join", joinMessage("AB12", std::string("male_1"), std::string("Bo")),
       R"({"type":"join","inviteCode":"AB12","avatarId":"male_1","displayName":"Bo"})"},
      {"rejoin without avatar or name", joinMessage("AB12", std::nullopt, std::nullopt),
       R"({"type":"join","inviteCode":"AB12"})"},
      {"start", startMessage(), R"({"type":"start"})"},
      {"switch seat", switchSeatMessage(3), R"({"type":"switch_seat","seat":3})"},
      {"quit", quitMessage(), R"({"type":"quit"})"},
      {"request state", requestStateMessage(), R"({"type":"request_state"})"},
      {"ready", readyForInputMessage(9007199254740993LL), R"({"type":"ready_for_input","turn":9007199254740993})"},
      {"play card", playCardMessage(Card{Suit::h, 14}), R"({"type":"play_card","card":{"suit":"H","rank":14}})"},
      {"cut", cutDeckMessage(17), R"({"type":"cut_deck","cutIndex":17})"},
      {"declare trump", declareTrumpMessage(Suit::c), R"({"type":"declare_trump","suit":"C"})"},
      {"defer trump", deferTrumpMessage(13), R"({"type":"defer_trump","position":13})"},
      {"bid", placeBidMessage(35), R"({"type":"place_bid","amount":35})"},
      {"pass", passBidMessage(), R"({"type":"pass_bid"})"},
      {"declare quelt", declareQueltMessage(Suit::d), R"({"type":"declare_quelt","suit":"D"})"},
      {"emote", emoteMessage("gg"), R"({"type":"emote","code":"gg"})"},
      {"sticker", stickerMessage("s1"), R"({"type":"sticker","code":"s1"})"},
      {"voice mute", voiceMuteMessage(true), R"({"type":"voice_mute","muted":true})"},
      {"ping", pingMessage(), R"({"type":"ping"})"},
      {"stamped action", stampAction(cutDeckMessage(2), "3", 41),
       R"({"type":"cut_deck","cutIndex":2,"requestId":"3","baseVersion":41})"},
  };
  // The comparison is on the dumped text, so key order counts: "type" comes before "accessToken",
  // which holds only while Json keeps insertion order instead of sorting its keys.
  for (const auto& c : cases) EXPECT_EQ(c.message.dump(), c.text) << c.name;
}

// A caller can keep the unstamped action and stamp it again with another request id or version,
// because the stamp goes on a separate value.
TEST(ProtocolWriters, StampingLeavesTheActionItselfUnchanged) {
  Json action = placeBidMessage(30);
  Json stamped = stampAction(action, "1", 0);
  EXPECT_EQ(action.dump(), R"({"type":"place_bid","amount":30})");
  EXPECT_EQ(stamped["requestId"], "1");
}

TEST(ProtocolWriters, InviteCodesAreTrimmedAndUpperCased) {
  EXPECT_EQ(normalizeInviteCode("  ab12cd\n"), "AB12CD");
  // Both blanks take several bytes in UTF-8, so trimming byte by byte with an ASCII test would
  // leave them in the code.
  EXPECT_EQ(normalizeInviteCode("\xC2\xA0xy9\xE3\x80\x80"), "XY9");  // no-break and ideographic spaces
  EXPECT_EQ(normalizeInviteCode("ALREADY"), "ALREADY");
  // Nothing but blanks gives an empty string, not an error; checkedInviteCode is the function that
  // refuses.
  EXPECT_EQ(normalizeInviteCode("   "), "");
}

// One JSON text goes through both seat readers. They must agree on everything but the bot flag, so
// the roster reader needs only one extra expected field.
struct SeatCase {
  const char* name;
  const char* json;
  LobbySeat lobby;   // read by the lobby reader
  bool rosterIsBot;  // what the roster reader makes of "isBot"
};

LobbySeat seatOf(int seat, std::string userId, std::string username, std::string displayName, bool isBot,
                 std::optional<std::string> avatar, bool muted) {
  LobbySeat s;
  s.seat = seat;
  s.userId = std::move(userId);
  s.username = std::move(username);
  s.displayName = std::move(displayName);
  s.isBot = isBot;
  s.avatarId = std::move(avatar);
  s.muted = muted;
  return s;
}

// The defaults are "Player" for the display name, empty ids, no avatar, not a bot, and muted.
// Muted defaults to true, so a seat that says nothing about its microphone counts as silent.
TEST(ProtocolReaders, SeatsReadWithTheirDefaults) {
  const SeatCase cases[] = {
      {"only the seat", R"({"seat":2})", seatOf(2, "", "", "Player", false, std::nullopt, true), false},
      {"nulls read as missing",
       R"({"seat":1,"userId":null,"username":null,"displayName":null,"isBot":null,"avatarId":null,"muted":null})",
       seatOf(1, "", "", "Player", false, std::nullopt, true), false},
      {"everything",
       R"({"seat":0,"userId":"u1","username":"ana","displayName":"Ana","isBot":false,"avatarId":"female_1","muted":false})",
       seatOf(0, "u1", "ana", "Ana", false, std::string("female_1"), false), false},
      {"a bot in a lobby is a human", R"({"seat":3,"isBot":true,"displayName":"Bot"})",
       seatOf(3, "", "", "Bot", false, std::nullopt, true), true},
      {"unknown keys ignored", R"({"seat":4,"colour":"red"})", seatOf(4, "", "", "Player", false, std::nullopt, true),
       false},
  };
  for (const auto& c : cases) {
    Json json = Json::parse(c.json);
    EXPECT_EQ(lobbySeatFromLobbyJson(json), c.lobby) << c.name;
    LobbySeat roster = lobbySeatFromRosterJson(json);
    EXPECT_EQ(roster.isBot, c.rosterIsBot) << c.name;
    // The flag was checked on its own just above. Every expected lobby seat has it false, so
    // clearing it here lets a whole-struct comparison cover all the other fields.
    roster.isBot = false;
    EXPECT_EQ(roster, c.lobby) << c.name;
  }
}

// Null stands for missing only in optional fields; the seat number has no default and fails on
// null. There is no conversion either: "2" and 1.5 are no seat numbers, and 1 is no boolean.
TEST(ProtocolReaders, MalformedSeatsFail) {
  const char* cases[] = {
      R"({})",
      R"({"seat":"2"})",
      R"({"seat":null})",
      R"({"seat":1.5})",
      R"({"seat":1,"displayName":7})",
      R"({"seat":1,"muted":"yes"})",
      R"({"seat":1,"isBot":1})",
      R"({"seat":1,"avatarId":[]})",
      R"([1])",
      R"("seat")",
  };
  for (const char* c : cases) {
    // Each text is valid JSON, so parsing succeeds and the exception has to come from the reader,
    // also where the top level is an array or a string.
    Json json = Json::parse(c);
    EXPECT_THROW(lobbySeatFromLobbyJson(json), game::TypeError) << c;
    EXPECT_THROW(lobbySeatFromRosterJson(json), game::TypeError) << c;
  }
}

TEST(ProtocolReaders, RejectionsReadWithTheirDefaults) {
  struct Case {
    const char* json;
    session::MatchRejection expected;
  };
  const Case cases[] = {
      {R"({"type":"rejected"})", {"", "illegal", std::nullopt}},
      {R"({"type":"rejected","requestId":null,"reason":null,"error":null})", {"", "illegal", std::nullopt}},
      {R"({"requestId":"7","reason":"stale","error":"Old state"})", {"7", "stale", std::string("Old state")}},
  };
  // The last case has no "type" at all: the reader looks at the fields only and leaves it to the
  // caller to know the kind of message.
  for (const auto& c : cases) EXPECT_EQ(readRejection(Json::parse(c.json)), c.expected) << c.json;
  EXPECT_THROW(readRejection(Json::parse(R"({"requestId":7})")), game::TypeError);
}

TEST(ProtocolReaders, MessageTypesAndOptionalIntegers) {
  EXPECT_EQ(messageType(Json::parse(R"({"type":"snapshot"})")), "snapshot");
  // Unlike the field readers, messageType does not throw; a missing type and one that is not a
  // string both give "", which a dispatcher can treat as unknown.
  EXPECT_EQ(messageType(Json::parse(R"({"type":3})")), "");
  EXPECT_EQ(messageType(Json::parse(R"({})")), "");

  EXPECT_EQ(optionalInt64(Json::parse(R"({"seq":12})"), "seq"), 12);
  EXPECT_EQ(optionalInt64(Json::parse(R"({"seq":null})"), "seq"), std::nullopt);
  EXPECT_EQ(optionalInt64(Json::parse(R"({})"), "seq"), std::nullopt);
  EXPECT_THROW(optionalInt64(Json::parse(R"({"seq":"12"})"), "seq"), game::TypeError);
  // The decimal point makes this a floating-point value in JSON, so it is refused although 1.0 is
  // a whole number.
  EXPECT_THROW(optionalInt64(Json::parse(R"({"seq":1.0})"), "seq"), game::TypeError);
}

// The match is exact, including case and trailing blanks, and everything else falls back to quelt
// without an error.
TEST(ProtocolReaders, GameTypesOnlyExactBoliIsBoli) {
  for (const char* text : {"quelt", "Boli", "", "BOLI", "boli "}) {
    EXPECT_EQ(session::gameTypeFromJson(text), GameType::quelt) << text;
  }
  EXPECT_EQ(session::gameTypeFromJson("boli"), GameType::boli);
}

}  // namespace

namespace {

TEST(ProtocolReaders, PayloadsReadWithTheirDefaultsAndRefuseBadTurns) {
  // Only "view" is given, which makes it the one required key; everything checked below is a
  // default.
  auto payload = session::MatchViewPayload::fromJson(Json::parse(R"({"view":{"a":1}})"));
  EXPECT_EQ(payload.status, game::MatchStatus::inProgress);
  EXPECT_TRUE(payload.log.empty());
  EXPECT_EQ(payload.stateVersion, 0);
  EXPECT_FALSE(payload.turn.has_value());
  EXPECT_FALSE(payload.winner.has_value());

  // An unknown status falls back to in progress, so only the exact word "complete" marks the match
  // as over here.
  EXPECT_EQ(session::MatchViewPayload::fromJson(Json::parse(R"({"view":{},"status":"finished"})")).status,
            game::MatchStatus::inProgress);
  EXPECT_EQ(session::MatchViewPayload::fromJson(Json::parse(R"({"view":{},"status":"complete","winner":1})")).status,
            game::MatchStatus::complete);

  // In order: no view, a view that is no object, a version given as text, an unknown turn phase,
  // and a turn without its duration. An unknown phase fails, where an unknown status is tolerated.
  const char* bad[] = {
      R"({})",
      R"({"view":[]})",
      R"({"view":{},"stateVersion":"3"})",
      R"({"view":{},"turn":{"turnId":1,"seat":0,"phase":"waiting","expiresAt":0,"durationMs":0}})",
      R"({"view":{},"turn":{"turnId":1,"seat":0,"phase":"awaiting_move","expiresAt":0}})",
  };
  // Any exception will do here, so this does not fix which type is thrown.
  for (const char* c : bad) EXPECT_ANY_THROW(session::MatchViewPayload::fromJson(Json::parse(c))) << c;
}

}  // namespace

// The limit is the deepest level still accepted: depth 1 passes a limit of 1, depth 2 does not.
// What counts is the greatest depth reached, so [[1],[2],[3]] is 2 deep and not 4.
TEST(FrameNesting, CountsBracketsOutsideStringsOnly) {
  struct Case {
    const char* name;
    std::string text;
    int limit;
    bool deeper;
  };
  // In the escaped-quote row, taking \" for the end of the string would count the three brackets
  // after it and reach depth 4.
  const Case cases[] = {
      {"flat object", R"({"a":1})", 1, false},
      {"two levels at a limit of one", R"({"a":[1]})", 1, true},
      {"brackets inside a string", R"({"a":"[[[[{{{{"})", 1, false},
      {"escaped quote keeps the string open", R"({"a":"\"[[["})", 1, false},
      {"siblings do not add up", R"([[1],[2],[3]])", 2, false},
      {"deep array", std::string(100, '[') + std::string(100, ']'), 64, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(zepo::net::nestedDeeperThan(c.text, c.limit), c.deeper);
  }
}

// Codes are trimmed and upper-cased before the check, and 4 to 12 characters are accepted: the
// rows sit on both sides of each bound, at 3 and 4 and at 12 and 13.
TEST(InviteCodes, OnlyLettersAndDigitsOfAPlausibleLength) {
  struct Case {
    const char* name;
    std::string code;
    std::optional<std::string> checked;
  };
  // The non-ASCII literal is split because a hex escape takes in all hex digits that follow, so
  // "\x8912" would be read as one escape. Its 6 bytes are within the length bounds, so the letter
  // itself is what gets it refused.
  const Case cases[] = {
      {"typed in lower case with blanks", "  ab12cd ", "AB12CD"},
      {"shortest", "ab12", "AB12"},
      {"longest", "ABCDEFGH1234", "ABCDEFGH1234"},
      {"too short", "AB1", std::nullopt},
      {"too long", "ABCDEFGH12345", std::nullopt},
      {"punctuation", "AB-12", std::nullopt},
      {"inner blank", "AB 12", std::nullopt},
      {"non-ASCII letter", "AB\xC3\x89" "12", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(zepo::net::checkedInviteCode(c.code), c.checked);
  }
}
