// Game actions the client's own writers would never produce, sent straight
// through the game socket: the server refuses each with a fresh payload and
// keeps running (bad arguments never reach the engine, which would stop the
// process), and an action based on an old state is refused as "stale".
#include <gtest/gtest.h>

#include "client_rig.hpp"

using namespace fakeserver_test;

namespace {

TEST(FakeServerActions, MalformedAndStaleActionsAreRefused) {
  Rig rig;
  Client& ana = rig.client("user-ana");
  ana.await(ana.controller.create(session::GameType::quelt, "male_1", std::string("Ana")));
  ana.await(ana.controller.startMatch());
  ASSERT_TRUE(pumpUntil([&] { return !ana.stream.empty(); }));
  // The computer players move until it is the user's turn; the table then waits.
  ASSERT_TRUE(pumpUntil([&] { return ana.myTurn().has_value(); }));

  struct Case {
    const char* name;
    Json message;
    const char* reason;
  };
  const Case cases[] = {
      {"suit not a suit", {{"type", "play_card"}, {"card", {{"suit", "X"}, {"rank", 14}}}}, "illegal"},
      {"rank out of range", {{"type", "play_card"}, {"card", {{"suit", "S"}, {"rank", 99}}}}, "illegal"},
      {"card missing", {{"type", "play_card"}}, "illegal"},
      {"card as text", {{"type", "play_card"}, {"card", "AS"}}, "illegal"},
      {"negative cut", {{"type", "cut_deck"}, {"cutIndex", -1}}, "illegal"},
      {"cut as text", {{"type", "cut_deck"}, {"cutIndex", "10"}}, "illegal"},
      {"defer past a byte", {{"type", "defer_trump"}, {"position", 300}}, "illegal"},
      {"trump of two letters", {{"type", "declare_trump"}, {"suit", "SH"}}, "illegal"},
      {"the other game's action", {{"type", "place_bid"}, {"amount", 5}}, "illegal"},
  };
  auto refused = [&](const std::string& id) {
    return ana.controller.lastRejection() && ana.controller.lastRejection()->requestId == id;
  };
  int n = 0;
  for (const Case& c : cases) {
    Json message = c.message;
    const std::string id = "raw-" + std::to_string(++n);
    message["requestId"] = id;
    message["baseVersion"] = ana.controller.baseVersion();
    ana.controller.socket().send(message);
    ASSERT_TRUE(pumpUntil([&] { return refused(id); })) << c.name;
    EXPECT_EQ(ana.controller.lastRejection()->reason, c.reason) << c.name;
  }

  // A move chosen on an old state.
  ana.controller.socket().send({{"type", "cut_deck"},
                                {"cutIndex", 3},
                                {"requestId", "old"},
                                {"baseVersion", ana.controller.baseVersion() - 1}});
  ASSERT_TRUE(pumpUntil([&] { return refused("old"); }));
  EXPECT_EQ(ana.controller.lastRejection()->reason, "stale");

  // The server still answers, and a full state comes on request.
  const std::size_t before = ana.stream.size();
  ana.controller.socket().send({{"type", "request_state"}});
  ASSERT_TRUE(pumpUntil([&] { return ana.stream.size() > before; }));
  EXPECT_TRUE(std::holds_alternative<StreamSnapshot>(ana.stream.back()));
  EXPECT_EQ(payloadOf(ana.stream.back()).stateVersion, ana.controller.baseVersion());
}

}  // namespace
