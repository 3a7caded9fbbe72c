// Two real clients at one table of the fake game server: joining by invite
// code, lobby updates, moving seats, the host's start, leaving a running
// match; a rejoin after the connection drops; and the turn clock playing for
// a user who lets it run out.
#include <gtest/gtest.h>

#include "client_rig.hpp"

using namespace fakeserver_test;

namespace {

std::size_t humans(const std::vector<session::LobbySeat>& seats) {
  std::size_t n = 0;
  for (const auto& s : seats) n += s.isBot ? 0 : 1;
  return n;
}

TEST(FakeServerLobby, JoinMoveStartAndLeave) {
  Rig rig;
  Client& ana = rig.client("user-ana");
  Client& ben = rig.client("user-ben");
  ana.await(ana.controller.create(session::GameType::boli, "male_1", std::string("Ana")));
  const std::string code = ana.controller.inviteCode().value_or("");

  // The code is trimmed and upper-cased by the client; an unknown one fails.
  EXPECT_NE(ben.awaitFailure(ben.controller.join("zzzzzz", "female_2", std::string("Ben"))).find("invite code"),
            std::string::npos);
  EXPECT_EQ(ben.controller.message(), std::string("No match has that invite code"));

  std::string lower = code;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const Json joined = ben.await(ben.controller.join(" " + lower + " ", "female_2", std::string("Ben")));
  EXPECT_EQ(joined.value("status", ""), "lobby");
  EXPECT_EQ(ben.controller.phase(), MatchPhase::lobby);
  EXPECT_EQ(ben.controller.seat(), 1);
  ASSERT_TRUE(pumpUntil([&] { return ana.controller.seats().size() == 2; }));
  EXPECT_EQ(ana.controller.seats()[1].displayName, "Ben");
  EXPECT_EQ(ana.controller.seats()[1].avatarId, std::string("female_2"));

  // Only the host starts; a taken seat cannot be switched to.
  ben.awaitFailure(ben.controller.startMatch());
  EXPECT_EQ(ben.controller.message(), std::string("Only the host can start the match"));
  ben.awaitFailure(ben.controller.switchSeat(0));
  EXPECT_EQ(ben.controller.seat(), 1);
  ben.await(ben.controller.switchSeat(4));
  EXPECT_EQ(ben.controller.seat(), 4);
  ASSERT_TRUE(pumpUntil([&] {
    const auto seats = ana.controller.seats();
    return seats.size() == 2 && seats[1].seat == 4;
  }));

  ana.await(ana.controller.startMatch());
  ASSERT_TRUE(pumpUntil([&] {
    return !ana.stream.empty() && !ben.stream.empty() && ben.controller.phase() == MatchPhase::playing;
  }));
  EXPECT_EQ(ben.controller.seat(), 4);
  ASSERT_EQ(ben.controller.seats().size(), 6u);
  EXPECT_EQ(humans(ben.controller.seats()), 2u);
  EXPECT_FALSE(ben.controller.seats()[4].isBot);
  EXPECT_EQ(payloadOf(ben.stream.front()).view.value("seat", -1), 4);
  EXPECT_EQ(payloadOf(ana.stream.front()).view.value("seat", -1), 0);

  // Ben leaves: his seat is a computer player from then on.
  rt::Future<void> left = ben.controller.quit();
  ASSERT_TRUE(pumpUntil([&] { return left.ready(); }));
  EXPECT_EQ(ben.controller.phase(), MatchPhase::idle);
  ASSERT_TRUE(pumpUntil([&] { return humans(ana.controller.seats()) == 1; }));
  EXPECT_TRUE(ana.controller.seats()[4].isBot);
  EXPECT_EQ(rig.server.tableCount(), 1u);
}

TEST(FakeServerLobby, TheHostLeavingPassesTheTableOn) {
  Rig rig;
  Client& ana = rig.client("user-ana");
  Client& ben = rig.client("user-ben");
  ana.await(ana.controller.create(session::GameType::quelt, "male_1", std::string("Ana")));
  ben.await(ben.controller.join(ana.controller.inviteCode().value_or(""), "female_2", std::string("Ben")));

  rt::Future<void> left = ana.controller.quit();
  ASSERT_TRUE(pumpUntil([&] { return left.ready() && ben.controller.seats().size() == 1; }));
  EXPECT_EQ(ben.controller.seats()[0].userId, "user-ben");
  ben.await(ben.controller.startMatch());
  ASSERT_TRUE(pumpUntil([&] { return !ben.stream.empty(); }));
  EXPECT_EQ(humans(ben.controller.seats()), 1u);
  EXPECT_TRUE(ben.controller.seats()[0].isBot);

  // The last human leaving ends the table.
  rt::Future<void> last = ben.controller.quit();
  ASSERT_TRUE(pumpUntil([&] { return last.ready(); }));
  EXPECT_EQ(rig.server.tableCount(), 0u);
}

TEST(FakeServerLobby, RejoinAfterTheConnectionDrops) {
  Rig rig;
  Client& ana = rig.client("user-ana");
  ana.await(ana.controller.create(session::GameType::quelt, "male_1", std::string("Ana")));
  ana.await(ana.controller.startMatch());
  ASSERT_TRUE(pumpUntil([&] { return !ana.stream.empty(); }));
  const int wakeUps = rig.server.wakeUps();
  const std::size_t before = ana.stream.size();

  rig.server.dropConnections();
  // Reconnect after 500 ms, authenticate, rejoin: "joined" and a snapshot.
  ASSERT_TRUE(pumpUntil([&] {
    return ana.stream.size() > before && std::holds_alternative<StreamSnapshot>(ana.stream.back()) &&
           ana.controller.isAuthed();
  }));
  EXPECT_EQ(rig.server.wakeUps(), wakeUps + 1);
  EXPECT_EQ(ana.controller.phase(), MatchPhase::playing);
  EXPECT_FALSE(ana.controller.rejoinPending());
  EXPECT_EQ(ana.controller.baseVersion(), payloadOf(ana.stream.back()).stateVersion);
}

TEST(FakeServerLobby, AnExpiredTurnIsPlayedForTheUser) {
  Rig rig(fastOptions(/*turnMs=*/150));
  Client& ana = rig.client("user-ana");
  ana.await(ana.controller.create(session::GameType::quelt, "male_1", std::string("Ana")));
  // The turn opens after this and before the client reads it, so its end
  // lies between these two readings plus its length, however long the
  // steps in between take.
  const std::int64_t beforeStart = g_get_real_time() / 1000;
  ana.await(ana.controller.startMatch());

  auto autoPlayed = [&]() -> const StreamEvent* {
    for (const auto& m : ana.stream) {
      if (const auto* e = std::get_if<StreamEvent>(&m); e && e->autoPlayed) return e;
    }
    return nullptr;
  };
  ASSERT_TRUE(pumpUntil([&] { return ana.myTurn().has_value(); }));
  const session::TurnInfo turn = *ana.myTurn();
  EXPECT_EQ(turn.durationMs, 150);
  const std::int64_t afterRead = g_get_real_time() / 1000;
  EXPECT_GE(turn.expiresAt, beforeStart + 150);
  EXPECT_LE(turn.expiresAt, afterRead + 150);

  ASSERT_TRUE(pumpUntil([&] { return autoPlayed() != nullptr; }, 5));
  EXPECT_FALSE(autoPlayed()->event.value("type", "").empty());
  EXPECT_FALSE(ana.controller.resyncing());
}

}  // namespace
