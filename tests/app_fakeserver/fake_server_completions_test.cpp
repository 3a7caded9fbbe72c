// What the fake game server adds for whole runs of the client: each seat
// sees only its own hand, inactive players are kicked, every accepted move is
// logged in event order, faults can be injected, and the "/v1/" requests of
// the social features are answered.
#include <gtest/gtest.h>

#include "app/shell/env.hpp"
#include "app/social/game_server_requests.hpp"
#include "client_rig.hpp"

using namespace fakeserver_test;

namespace {

// Runs the fake server and real clients in one process, on one main context, and checks what
// players see of hands, kicks, moves, connection faults and social requests. Each test builds a
// Rig, seats its clients, then pumps the context until a condition holds, since nothing arrives
// without pumping. Tests that need play to advance shorten the turn time so the clock moves for
// idle users. The lookup below returns a pointer into the client's recorded stream, which is valid
// only until another message is appended, or null when no such event came.
const StreamEvent* firstEvent(const Client& c, const std::string& type) {
  for (const auto& m : c.stream)
    if (const auto* e = std::get_if<StreamEvent>(&m); e && e->event.value("type", "") == type) return e;
  return nullptr;
}

TEST(FakeServerCompletions, EachSeatIsDealtOnlyItsOwnHand) {
  auto options = fastOptions(/*turnMs=*/30);
  // Ana and Ben never act here, so zero keeps them seated while the clock plays their turns.
  options.kickAfterTimeouts = 0;
  Rig rig(options);
  Client& ana = rig.client("user-ana");
  Client& ben = rig.client("user-ben");
  ana.await(ana.controller.create(session::GameType::quelt, "male_1", std::string("Ana")));
  // Joining needs the invite code, which exists only once the create request has been answered.
  ben.await(ben.controller.join(ana.controller.inviteCode().value_or(""), "female_2", std::string("Ben")));
  ana.await(ana.controller.startMatch());
  // The clock and the computer players play on until a deal reaches both.
  ASSERT_TRUE(pumpUntil([&] { return firstEvent(ana, "hands_dealt") && firstEvent(ben, "hands_dealt"); }, 20));
  // Nothing pumps the context inside this loop, so the streams cannot grow and the event
  // references stay valid.
  for (const Client* c : {&ana, &ben}) {
    const Json& hands = firstEvent(*c, "hands_dealt")->event.at("hands");
    const int mine = *c->controller.seat();
    for (std::size_t s = 0; s < hands.size(); ++s) {
      SCOPED_TRACE("seat " + std::to_string(s));
      // The equality checks both directions: for a player in seat 0, hands[0] must hold cards and
      // every other hand must be empty.
      EXPECT_EQ(hands[s].empty(), static_cast<int>(s) != mine);
    }
  }
}

TEST(FakeServerCompletions, TurnsLeftToTheClockEndInAKick) {
  auto options = fastOptions(/*turnMs=*/40);
  // Two turns of 40 ms left to the clock are enough for the kick; the 20 second wait leaves room
  // for the other players' moves.
  options.kickAfterTimeouts = 2;
  Rig rig(options);
  Client& ana = rig.client("user-ana");
  ana.await(ana.controller.create(session::GameType::quelt, "male_1", std::string("Ana")));
  ana.await(ana.controller.startMatch());
  ASSERT_TRUE(pumpUntil([&] { return ana.controller.isKicked(); }, 20));
  EXPECT_EQ(ana.controller.kickReason(), std::string("inactivity"));
  // Nobody is left: the table is gone.
  ASSERT_TRUE(pumpUntil([&] { return rig.server.tableCount() == 0; }));
}

TEST(FakeServerCompletions, TheOthersHearOfAKickAndTheSeatTurnsIntoAComputerPlayer) {
  // The default turn time of 60 seconds outlasts the waits below, so the kick comes from the
  // explicit call and not from the clock.
  Rig rig;
  Client& ana = rig.client("user-ana");
  Client& ben = rig.client("user-ben");
  std::vector<std::pair<int, std::string>> seen;
  // The client's constructor already installed handlers, so they are detached before being
  // replaced. The new set must keep filling ben.stream, because a wait below depends on it, and
  // the new detach is stored for the destructor to call.
  ben.detach();
  ben.detach = ben.controller.setStreamHandlers(
      {nullptr, [&](const StreamMessage& m) { ben.stream.push_back(m); },
       [&](int seat, const std::string& reason) { seen.emplace_back(seat, reason); }, nullptr});
  ana.await(ana.controller.create(session::GameType::quelt, "male_1", std::string("Ana")));
  ben.await(ben.controller.join(ana.controller.inviteCode().value_or(""), "female_2", std::string("Ben")));
  ana.await(ana.controller.startMatch());
  ASSERT_TRUE(pumpUntil([&] { return !ben.stream.empty(); }));
  EXPECT_TRUE(rig.server.kick("user-ana", "idle"));
  ASSERT_TRUE(pumpUntil([&] { return ana.controller.isKicked() && !seen.empty(); }));
  EXPECT_EQ(ana.controller.kickReason(), std::string("idle"));
  // Ana created the table and therefore sits in seat 0.
  EXPECT_EQ(seen[0], std::make_pair(0, std::string("idle")));
  // The size is tested first so that seats()[0] is never read from an empty list.
  ASSERT_TRUE(pumpUntil([&] { return ben.controller.seats().size() == 4 && ben.controller.seats()[0].isBot; }));
  EXPECT_FALSE(rig.server.kick("nobody", "idle"));
}

TEST(FakeServerCompletions, AcceptedMovesFollowTheEventNumbersWithoutGapOrRepeat) {
  auto options = fastOptions(/*turnMs=*/40);
  options.kickAfterTimeouts = 0;  // the clock plays for Ana as long as it takes
  Rig rig(options);
  Client& ana = rig.client("user-ana");
  ana.await(ana.controller.create(session::GameType::boli, "male_1", std::string("Ana")));
  ana.await(ana.controller.startMatch());
  ASSERT_TRUE(pumpUntil([&] { return rig.server.acceptedMoves().size() >= 12; }, 20));
  const auto& moves = rig.server.acceptedMoves();
  // One move may cover several events: if a move ends at event 6, the next must start at 7. A
  // start of 8 would be a gap and 6 a repeat.
  for (std::size_t i = 1; i < moves.size(); ++i) EXPECT_EQ(moves[i].firstSeq, moves[i - 1].lastSeq + 1) << i;
  // Ana sends no action herself, so her turns appear as "clock" and those of the computer players
  // as "bot".
  EXPECT_TRUE(std::any_of(moves.begin(), moves.end(), [](const auto& m) { return m.by == "clock"; }));
  EXPECT_TRUE(std::any_of(moves.begin(), moves.end(), [](const auto& m) { return m.by == "bot"; }));
}

TEST(FakeServerCompletions, FaultsDropOneUserOrRefuseEveryone) {
  Rig rig;
  Client& ana = rig.client("user-ana");
  Client& ben = rig.client("user-ben");
  ana.await(ana.controller.create(session::GameType::quelt, "male_1", std::string("Ana")));
  ben.await(ben.controller.join(ana.controller.inviteCode().value_or(""), "female_2", std::string("Ben")));
  ASSERT_TRUE(pumpUntil([&] { return ben.controller.connectionStatus() == SocketConnectionStatus::connected; }));

  // Refusal is switched on before the drop; in the other order Ben's client could reconnect before
  // it took effect.
  rig.server.setRefusing(true);
  rig.server.dropConnection("user-ben");
  ASSERT_TRUE(pumpUntil([&] { return ben.controller.connectionStatus() == SocketConnectionStatus::reconnecting; }));
  // Refusing applies to new connections, so Ana's open one survives.
  EXPECT_EQ(ana.controller.connectionStatus(), SocketConnectionStatus::connected);
  // While refused, the reconnects keep failing; once accepted again, Ben is back.
  const int wakeUps = rig.server.wakeUps();
  // Waiting for the counter to rise by two, say from 3 to 5, proves repeated attempts without
  // relying on a fixed delay.
  ASSERT_TRUE(pumpUntil([&] { return rig.server.wakeUps() >= wakeUps + 2; }));
  EXPECT_NE(ben.controller.connectionStatus(), SocketConnectionStatus::connected);
  rig.server.setRefusing(false);
  ASSERT_TRUE(pumpUntil([&] { return ben.controller.connectionStatus() == SocketConnectionStatus::connected; }, 15));
  // The connection can be up before the lobby state arrives, so the phase is awaited separately.
  // Seat 1 then shows that Ben got his old place back.
  ASSERT_TRUE(pumpUntil([&] { return ben.controller.phase() == MatchPhase::lobby; }));
  EXPECT_EQ(ben.controller.seat(), 1);
}

TEST(FakeServerCompletions, FriendsAndMatchInvitesGoThroughTheV1Requests) {
  Rig rig;
  // The server's port is random, so the social client's base URL has to be overridden before any
  // request is made. The override is global and is cleared at the end of the test.
  shell::Env::overrideDefinesForTesting(std::map<std::string, std::string>{{"GAME_HTTP_URL", rig.server.httpBase()}});
  auto http = social::makeSoupHttpPoster(rig.scheduler);
  // The token is copied into the callback, which outlives this call, while the poster is shared by
  // reference and must outlive every client made here.
  auto as = [&](const std::string& userId) {
    const std::string token = accessTokenFor(userId);
    return std::make_unique<social::GameServerClient>(rig.scheduler, *http,
                                                      [token] { return std::optional<std::string>(token); });
  };
  auto ana = as("user-ana");
  auto ben = as("user-ben");
  // A failed request becomes an object with a "failed" key, so refusals can be checked like
  // ordinary replies. Calling at() on such an object for an expected key throws, which also fails
  // the test.
  auto call = [&](social::GameServerClient& who, const std::string& path, const Json& body) {
    rt::Future<Json> f = who.post(path, body);
    EXPECT_TRUE(pumpUntil([&] { return f.ready(); }));
    if (f.failed()) return Json{{"failed", rt::describeError(f.error())}};
    return f.value();
  };

  // This game client carries the same user id as the HTTP client ana, which is what links her
  // requests to the table.
  Client& table = rig.client("user-ana");
  table.await(table.controller.create(session::GameType::boli, "male_1", std::string("Ana")));
  const std::string matchId = table.controller.matchId().value_or("");

  EXPECT_EQ(call(*ana, "/v1/friend-request", {{"userId", "user-ben"}}), Json::object());
  const Json incoming = call(*ben, "/v1/friends-list", Json::object()).at("incoming");
  ASSERT_EQ(incoming.size(), 1u);
  EXPECT_EQ(incoming[0]["displayName"], "Ana");
  call(*ben, "/v1/friend-accept", {{"friendshipId", incoming[0]["friendshipId"]}});
  // Ben accepted, yet Ana's list is read, so the friendship must show on the other side too.
  EXPECT_EQ(call(*ana, "/v1/friends-list", Json::object()).at("friends").size(), 1u);
  EXPECT_EQ(call(*ben, "/v1/friend-search", {{"query", "an"}}).at("results").size(), 1u);

  const Json sent = call(*ana, "/v1/match-invite", {{"matchId", matchId}, {"userId", "user-ben"}});
  ASSERT_TRUE(sent.contains("inviteId"));
  // Ben is not seated at this match, so he may not invite others to it.
  EXPECT_TRUE(call(*ben, "/v1/match-invite", {{"matchId", matchId}, {"userId", "user-ana"}}).contains("failed"));
  const Json invites = call(*ben, "/v1/match-invites-list", Json::object()).at("invites");
  ASSERT_EQ(invites.size(), 1u);
  EXPECT_EQ(invites[0]["gameType"], "boli");
  // Resolving trades the invite id for the same code that Ana's controller holds, with which Ben
  // could join.
  EXPECT_EQ(call(*ben, "/v1/match-invite-resolve", {{"inviteId", sent["inviteId"]}})["inviteCode"],
            table.controller.inviteCode().value_or(""));
  EXPECT_TRUE(call(*ana, "/v1/livekit-token", {{"matchId", matchId}}).contains("token"));

  // Deletion comes after all other calls by Ben because it removes the account and the friendship
  // they rely on.
  rt::Future<Json> deleted = ben->postText("/v1/account-delete", "{}", "Delete failed");
  ASSERT_TRUE(pumpUntil([&] { return deleted.ready(); }));
  EXPECT_TRUE(deleted.succeeded());
  EXPECT_TRUE(call(*ana, "/v1/friends-list", Json::object()).at("friends").empty());

  // Without a token, or with one the account server did not sign, nothing
  // is answered.
  auto nobody = std::make_unique<social::GameServerClient>(rig.scheduler, *http,
                                                           [] { return std::optional<std::string>(); });
  EXPECT_TRUE(call(*nobody, "/v1/friends-list", Json::object()).contains("failed"));
  // The bare user id is sent as the token; a server that read it as an identity would answer as if
  // Ana had asked.
  auto forged = std::make_unique<social::GameServerClient>(rig.scheduler, *http,
                                                           [] { return std::optional<std::string>("user-ana"); });
  EXPECT_TRUE(call(*forged, "/v1/friends-list", Json::object()).contains("failed"));
  shell::Env::overrideDefinesForTesting(std::nullopt);
}

}  // namespace
