// What the fake game server keeps is bounded by what running tables need: a
// table's move log goes with the table, a finished match's table and a lobby
// nobody is connected to go some time after (their players may have left
// without a word), and messages to a seat reach that seat's connections only.
#include <gtest/gtest.h>

#include <functional>

#include "client_rig.hpp"

using namespace fakeserver_test;

namespace {

TEST(FakeServerBounds, ATablesMovesGoWithIt) {
  auto options = fastOptions(/*turnMs=*/20);
  options.kickAfterTimeouts = 0;
  Rig rig(options);
  Client& ana = rig.client("user-ana");
  Client& ben = rig.client("user-ben");
  ana.await(ana.controller.create(session::GameType::boli, "male_1", std::string("Ana")));
  ben.await(ben.controller.create(session::GameType::quelt, "female_2", std::string("Ben")));
  ana.await(ana.controller.startMatch());
  ben.await(ben.controller.startMatch());
  auto movesOf = [&](const std::string& table) {
    const auto& moves = rig.server.acceptedMoves();
    return std::count_if(moves.begin(), moves.end(), [&](const fakeserver::AcceptedMove& m) { return m.tableId == table; });
  };
  const std::string anasTable = ana.controller.matchId().value_or("");
  const std::string bensTable = ben.controller.matchId().value_or("");
  ASSERT_TRUE(pumpUntil([&] { return movesOf(anasTable) >= 6 && movesOf(bensTable) >= 6; }, 20));

  // Ana leaves: her table and its moves are gone, Ben's stay.
  ASSERT_TRUE(pumpUntil([&] { return ana.controller.quit().ready(); }));
  ASSERT_TRUE(pumpUntil([&] { return rig.server.tableCount() == 1; }));
  EXPECT_EQ(movesOf(anasTable), 0);
  EXPECT_GE(movesOf(bensTable), 6);
  // Moves still follow each other without gap on the table that runs.
  const auto& moves = rig.server.acceptedMoves();
  for (std::size_t i = 1; i < moves.size(); ++i) EXPECT_EQ(moves[i].firstSeq, moves[i - 1].lastSeq + 1) << i;
}

// A table nobody can come back to goes after the server's finished-table
// expiry time, with its move log: a finished match's table although its
// player never left, and a lobby whose players' connections all closed or
// went to other tables. A lobby someone is connected to stays.
TEST(FakeServerBounds, TablesNobodyIsAtGoAfterTheirTime) {
  struct Case {
    const char* name;
    // Leaves Ana's table `code` as the case says; her client may be gone after.
    std::function<void(Rig&, Client& ana)> leave;
    // Tables left in the end: Ben's lobby, and any Ana is still at.
    std::size_t tablesLeft;
  };
  const Case cases[] = {
      {"the loopback server's finished-table expiry time: the clock plays for Ana until her match ends",
       [](Rig&, Client& ana) { ana.await(ana.controller.startMatch()); }, 1},
      {"the only player's connection closed and stays closed",
       [](Rig& rig, Client&) {
         rig.server.setRefusing(true);
         rig.server.dropConnection("user-ana");
       },
       1},
      {"the only player went to a table of her own",
       [](Rig&, Client& ana) { ana.await(ana.controller.create(session::GameType::boli, "male_1", std::string("Ana"))); },
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto options = fastOptions(/*turnMs=*/1);
    options.kickAfterTimeouts = 0;
    options.finishedTableMs = 50;
    Rig rig(options);
    Client& ben = rig.client("user-ben");
    ben.await(ben.controller.create(session::GameType::quelt, "female_2", std::string("Ben")));
    Client& ana = rig.client("user-ana");
    ana.await(ana.controller.create(session::GameType::quelt, "male_1", std::string("Ana")));
    const std::string code = ana.controller.inviteCode().value_or("");
    ASSERT_EQ(rig.server.tableCount(), 2u);
    c.leave(rig, ana);
    ASSERT_TRUE(pumpUntil([&] { return rig.server.tableCount() == c.tablesLeft; }, 120));
    EXPECT_TRUE(rig.server.acceptedMoves().empty());
    ana.controller.dispose();
    rig.server.setRefusing(false);
    Client& again = rig.client("user-ana");
    EXPECT_EQ(again.awaitFailure(again.controller.join(code, "male_1", std::string("Ana"))),
              "No match has that invite code");
    // Ben's lobby is still there: he starts its match.
    ben.await(ben.controller.startMatch());
  }
}

// Two tables, and a user with a second connection at no table: a message
// to the seats of one table reaches exactly the connections seated there.
TEST(FakeServerBounds, MessagesToASeatReachOnlyItsConnections) {
  Rig rig;
  Client& ana = rig.client("user-ana");
  Client& ben = rig.client("user-ben");
  Client& cleo = rig.client("user-cleo");
  Client& benElsewhere = rig.client("user-ben");
  std::map<const Client*, std::vector<std::string>> heard;
  for (Client* c : {&ana, &ben, &cleo, &benElsewhere}) {
    c->detach();
    c->detach = c->controller.setStreamHandlers(
        {[&heard, c](int, const std::string& code) { heard[c].push_back(code); }, nullptr, nullptr, nullptr});
  }
  ana.await(ana.controller.create(session::GameType::quelt, "male_1", std::string("Ana")));
  ben.await(ben.controller.join(ana.controller.inviteCode().value_or(""), "female_2", std::string("Ben")));
  cleo.await(cleo.controller.create(session::GameType::quelt, "female_1", std::string("Cleo")));
  ana.controller.sendEmote("nice");
  ASSERT_TRUE(pumpUntil([&] { return !heard[&ben].empty(); }));
  // Anything sent to the others before comes before the answer to their
  // next request on the same socket.
  EXPECT_EQ(cleo.awaitFailure(cleo.controller.switchSeat(9)), "That seat is not free");
  EXPECT_NE(benElsewhere.awaitFailure(benElsewhere.controller.join("NOCODE", "male_1", std::string("B"))), "");
  EXPECT_EQ(heard[&ben], std::vector<std::string>{"nice"});
  EXPECT_TRUE(heard[&ana].empty());
  EXPECT_TRUE(heard[&cleo].empty());
  EXPECT_TRUE(heard[&benElsewhere].empty());
}

}  // namespace
