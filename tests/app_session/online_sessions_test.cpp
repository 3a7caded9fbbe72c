/*
 * Runs the online Quelt and Boli sessions against an in-memory controller and a virtual scheduler,
 * and checks the display adapters and stream value types directly. In the session tests an action
 * goes from the session into the controller's list of sent texts, while stream messages, emotes
 * and kicks come back through the handler record installed on the controller. Sessions built
 * within one test share that controller, so request numbers and the installed record carry over
 * from one session to the next. The fixture is built anew for each test, so nothing carries over
 * between tests.
 */
#include <gtest/gtest.h>

#include "app/rt/virtual_scheduler.hpp"
#include "app/session/bot_avatars.hpp"
#include "app/session/display_adapters.hpp"
#include "app/session/online_sessions.hpp"

using namespace zepo;
using namespace zepo::session;

namespace {

// A controller that records what it is asked and behaves like the real one
// towards its handler record: it holds the newest snapshot and buffers
// events while no onMessage is installed, and hands them over on install.
class FakeController : public MatchSessionController {
 public:
  explicit FakeController(rt::Scheduler& s) : scheduler_(s) {}

  std::vector<LobbySeat> seatList;
  std::optional<std::string> invite;
  std::vector<std::string> sent;
  int retries = 0;
  int quits = 0;
  int installs = 0;
  // Public so that a test can look at what is installed. With an empty onMessage here, deliver()
  // stores messages instead of passing them on.
  StreamHandlers record;

  std::vector<LobbySeat> seats() const override { return seatList; }
  std::optional<std::string> inviteCode() const override { return invite; }
  bool kicked() const override { return false; }
  std::optional<std::string> kickReason() const override { return std::nullopt; }
  std::optional<MatchRejection> lastRejection() const override { return std::nullopt; }
  SocketConnectionStatus connectionStatus() const override { return SocketConnectionStatus::connected; }
  rt::Future<void> quit() override {
    ++quits;
    return rt::makeReadyFuture(scheduler_);
  }
  void retry() override { ++retries; }
  // The id is the length of the list after the push, so the first action gets "1". sendReady,
  // sendEmote and sendSticker push to the same list without returning an id, so each of them still
  // uses up a number.
  std::string next(const std::string& what) {
    sent.push_back(what);
    return std::to_string(sent.size());
  }
  std::string sendPlayCard(const game::Card& c) override { return next("play_card " + c.toJson().dump()); }
  std::string sendCutDeck(int i) override { return next("cut_deck " + std::to_string(i)); }
  std::string sendDeclareTrump(game::Suit s) override { return next("declare_trump " + game::suitToJson(s)); }
  std::string sendDeferTrump(int p) override { return next("defer_trump " + std::to_string(p)); }
  std::string sendPlaceBid(int a) override { return next("place_bid " + std::to_string(a)); }
  std::string sendPassBid() override { return next("pass_bid"); }
  std::string sendDeclareQuelt(game::Suit s) override { return next("declare_quelt " + game::suitToJson(s)); }
  void sendReady(std::int64_t t) override { sent.push_back("ready " + std::to_string(t)); }
  void sendEmote(const std::string& c) override { sent.push_back("emote " + c); }
  void sendSticker(const std::string& c) override { sent.push_back("sticker " + c); }

  // Replaces the whole record and, if it can take messages, replays what deliver() stored. The
  // returned detach holds a pointer to this controller and must not be called after the controller
  // is gone.
  Detach setStreamHandlers(StreamHandlers handlers) override {
    ++installs;
    record = std::move(handlers);
    std::uint64_t generation = ++generation_;
    if (record.onMessage) {
      // The snapshot goes first because the buffered events came after it: deliver() empties the
      // buffer whenever it stores a new snapshot.
      if (held_) record.onMessage(*held_);
      held_.reset();
      // The events are moved out before the replay, so a handler that causes new buffering can't
      // change the vector being walked.
      auto buffered = std::move(buffer_);
      buffer_.clear();
      for (const auto& m : buffered) record.onMessage(m);
    }
    return [this, generation] {
      // Only the newest install may be undone. After installs 1 and 2, the first detach compares 1
      // with 2 and does nothing; the second clears the record and moves the count to 3, so calling
      // it again has no effect either.
      if (generation_ == generation) {
        record = StreamHandlers{};
        ++generation_;
      }
    };
  }

  // The server's side.
  void deliver(const StreamMessage& m) {
    if (record.onMessage) {
      record.onMessage(m);
    } else if (std::holds_alternative<StreamSnapshot>(m)) {
      // A snapshot makes the earlier events obsolete. After event, snapshot, event, what is left
      // is the snapshot and the last event.
      held_ = m;
      buffer_.clear();
    } else {
      buffer_.push_back(m);
    }
  }
  void emote(int seat, const std::string& code) {
    // Unlike stream messages, an emote or kick with no handler installed is lost, not stored.
    if (record.onEmote) record.onEmote(seat, code);
  }
  void kick(int seat, const std::string& reason) {
    if (record.onSeatKicked) record.onSeatKicked(seat, reason);
  }

 private:
  rt::Scheduler& scheduler_;
  std::uint64_t generation_ = 0;
  std::optional<StreamMessage> held_;
  std::vector<StreamMessage> buffer_;
};

// User id and username are derived from the seat, so seat 2 gives "user-2" and "u2". Seat 2 is
// also the one with the last flag set, which the roster test expects to find as muted.
LobbySeat human(int seat, std::string name, std::optional<std::string> avatar = std::nullopt) {
  return LobbySeat{seat, "user-" + std::to_string(seat), "u" + std::to_string(seat), std::move(name), false,
                   std::move(avatar), seat == 2};
}
// The user id and username are empty; the roster test expects such seats to be missing from the
// id, username and muted maps.
LobbySeat bot(int seat, std::string name) { return LobbySeat{seat, "", "", std::move(name), true, std::nullopt, false}; }

StreamMessage snapshot(std::int64_t version) {
  MatchViewPayload p;
  p.stateVersion = version;
  return StreamSnapshot{p};
}
StreamMessage event(const char* type) {
  return StreamEvent{Json{{"type", type}}, true, MatchViewPayload{}, false};
}

class OnlineSessionTest : public ::testing::Test {
 protected:
  // Declared before the controller, which keeps a reference to it: members are built in this order
  // and destroyed in reverse.
  rt::VirtualScheduler scheduler;
  FakeController controller{scheduler};
};

TEST_F(OnlineSessionTest, ActionsGoToTheControllerAndReturnItsRequestIds) {
  OnlineQueltSession q(scheduler, controller, std::string("ABCD"), "m1", 0);
  EXPECT_EQ(q.playCard(game::Card{game::Suit::h, 12}), "1");
  EXPECT_EQ(q.cutDeck(17), "2");
  EXPECT_EQ(q.declareTrump(game::Suit::c), "3");
  EXPECT_EQ(q.deferTrump(12), "4") << "no check of the position on this side";
  OnlineBoliSession b(scheduler, controller, std::string("ABCD"), "m1", 0);
  // The number goes on from 4 because the count lives in the shared controller, not in the
  // session.
  EXPECT_EQ(b.placeBid(7), "5");
  EXPECT_EQ(b.passBid(), "6");
  EXPECT_EQ(b.declareQuelt(game::Suit::d), "7");
  // The comparison is on exact text, so the order of the card's keys matters too: suit, then rank.
  EXPECT_EQ(controller.sent, (std::vector<std::string>{R"(play_card {"suit":"H","rank":12})", "cut_deck 17",
                                                        "declare_trump C", "defer_trump 12", "place_bid 7",
                                                        "pass_bid", "declare_quelt D"}));
  q.retryConnection();
  EXPECT_EQ(controller.retries, 1);
  auto left = q.leaveMatch();
  EXPECT_EQ(controller.quits, 1);
  // Queued work runs before the result is read, so the check holds whether leaveMatch finishes at
  // once or through the scheduler.
  scheduler.runUntilIdle();
  EXPECT_TRUE(left.succeeded());
  q.restart();  // nothing happens online
  // Four Quelt actions and three Boli actions make seven. Retries and quits have their own
  // counters, so any text sent by restart() would make this eight.
  EXPECT_EQ(controller.sent.size(), 7u);
}

TEST_F(OnlineSessionTest, RosterSeatMapsAndTheOwnSeatMarkedAsBot) {
  controller.seatList = {human(0, "Me", std::string("male_3")), bot(1, "Farid"), human(2, "Ann"), bot(3, "Esme")};
  OnlineQueltSession s(scheduler, controller, std::string("JOIN1"), "match-9", 0);
  auto players = s.players();
  ASSERT_EQ(players.size(), 4u);
  EXPECT_EQ(players[0], (game::PlayerInfo{0, "Me", false, std::string("male_3")}));
  EXPECT_EQ(players[2], (game::PlayerInfo{2, "Ann", false, std::nullopt}));
  // The expected avatars come from the same function, given the bots with their seats, the avatar
  // a person already uses and the invite code as seed. The test therefore doesn't depend on which
  // avatars are picked, only on the inputs the session passes.
  auto expected = assignBotAvatarsForMatch({{"Farid", 1}, {"Esme", 3}}, {"male_3"}, "JOIN1");
  EXPECT_EQ(players[1], (game::PlayerInfo{1, "Farid", true, expected[1]}));
  EXPECT_EQ(players[3], (game::PlayerInfo{3, "Esme", true, expected[3]}));
  EXPECT_EQ(s.seatUserIds(), (std::map<int, std::string>{{0, "user-0"}, {2, "user-2"}}));
  EXPECT_EQ(s.seatUsernames(), (std::map<int, std::string>{{0, "u0"}, {2, "u2"}}));
  EXPECT_EQ(s.seatMuted(), (std::map<int, bool>{{0, false}, {2, true}}));

  // Two clients at the same table agree; without an invite code the match id seeds.
  OnlineQueltSession other(scheduler, controller, std::string("JOIN1"), "other-id", 2);
  // The match id and the own seat differ here, but the invite code is the same, and that alone
  // must decide the bots' avatars.
  EXPECT_EQ(other.players()[1].avatarId, players[1].avatarId);
  EXPECT_EQ(other.players()[3].avatarId, players[3].avatarId);
  OnlineQueltSession noCode(scheduler, controller, std::nullopt, "match-9", 0);
  auto byMatch = assignBotAvatarsForMatch({{"Farid", 1}, {"Esme", 3}}, {"male_3"}, "match-9");
  EXPECT_EQ(noCode.players()[1].avatarId, byMatch[1]);

  // The user's own seat marked as a computer player shows as the human.
  controller.seatList[0].isBot = true;
  OnlineBoliSession mine(scheduler, controller, std::string("JOIN1"), "m", 0);
  EXPECT_FALSE(mine.players()[0].isBot);
  EXPECT_EQ(mine.players()[0].avatarId, std::string("male_3"));
}

TEST_F(OnlineSessionTest, StreamHandoverAndDetachesUndoOnlyTheirOwn) {
  OnlineQueltSession s(scheduler, controller, std::string("X"), "m", 1);
  // No stream handler is set yet, so this snapshot and the event after it must wait and then
  // arrive in the same order.
  controller.deliver(snapshot(5));
  controller.deliver(event("card_played"));
  std::vector<std::string> first, second;
  auto detachFirst = s.setStreamHandler([&](const StreamMessage& m) {
    first.push_back(std::holds_alternative<StreamSnapshot>(m) ? "snapshot" : "event");
  });
  EXPECT_EQ(first, (std::vector<std::string>{"snapshot", "event"})) << "held messages handed over on wiring";
  s.setStreamHandler([&](const StreamMessage&) { second.push_back("m"); });
  // This detach belongs to the replaced handler. If it cleared whatever is current, the next event
  // would reach nobody and second would stay empty.
  detachFirst();
  controller.deliver(event("trick_won"));
  EXPECT_EQ(first.size(), 2u);
  EXPECT_EQ(second.size(), 1u) << "the newer handler stays";

  // Reactions: an older detach leaves newer handlers.
  std::vector<std::string> emotes;
  auto oldDetach = s.setReactionHandler([&](int, const std::string& c) { emotes.push_back("old " + c); }, nullptr,
                                        nullptr);
  s.setReactionHandler([&](int, const std::string& c) { emotes.push_back("new " + c); },
                       [&](int seat, const std::string& r) { emotes.push_back("kick " + std::to_string(seat) + r); },
                       nullptr);
  oldDetach();
  controller.emote(2, "wave");
  controller.kick(3, "inactivity");
  // The list has no "old wave", so the second call replaced the first handler and did not add to
  // it. Seat and reason are joined without a space.
  EXPECT_EQ(emotes, (std::vector<std::string>{"new wave", "kick 3inactivity"}));
}

TEST_F(OnlineSessionTest, AfterTheEventPlayerDetachesMessagesAreDroppedNotBuffered) {
  OnlineBoliSession s(scheduler, controller, std::string("X"), "m", 1);
  std::vector<int> got;
  auto detach = s.setStreamHandler([&](const StreamMessage&) { got.push_back(1); });
  detach();
  // Because onMessage is still set, the controller's deliver() calls it instead of buffering, and
  // the session has no handler to pass the event to.
  EXPECT_TRUE(static_cast<bool>(controller.record.onMessage)) << "a forwarding record stays installed";
  controller.deliver(event("bid_made"));
  s.setStreamHandler([&](const StreamMessage&) { got.push_back(2); });
  EXPECT_TRUE(got.empty()) << "the message was dropped, not kept for later";
}

TEST_F(OnlineSessionTest, ControllerChangesReachListenersUntilDisposed) {
  // Held by pointer so that the session can be destroyed while the controller lives on.
  auto s = std::make_unique<OnlineQueltSession>(scheduler, controller, std::string("X"), "m", 1);
  int notified = 0;
  s->addListener([&] { ++notified; });
  controller.notifyListeners();
  EXPECT_EQ(notified, 1);
  std::vector<int> got;
  s->setStreamHandler([&](const StreamMessage&) { got.push_back(1); });
  s->dispose();
  EXPECT_FALSE(static_cast<bool>(controller.record.onMessage)) << "detached from the controller";
  controller.notifyListeners();
  // The record is empty by now, so this event ends up in the controller's buffer and must not
  // reach the old handler.
  controller.deliver(event("card_played"));
  EXPECT_EQ(notified, 1);
  EXPECT_TRUE(got.empty());
  s.reset();
  // Nothing is compared afterwards: a listener left on the controller would here call into a
  // destroyed session.
  controller.notifyListeners();
}

TEST(DisplayAdapters, QueltCompletedRoundsAndSweeps) {
  // Builds the payload as seen from seat 1 in a finished round. Only the tricks per team and the
  // hakem's seat vary, as these decide the winner and the kind of sweep.
  auto view = [](std::vector<int> tricks, int hakem) {
    game::quelt::PlayerView v;
    v.seat = 1;
    v.hakemSeat = hakem;
    v.dealerSeat = 3;
    v.phase = game::quelt::RoundPhase::complete;
    v.tricksWon = std::move(tricks);
    v.roundWins = {2, 5};
    v.roundNumber = 8;
    v.ownHand = {game::Card{game::Suit::d, 9}};
    MatchViewPayload p;
    p.view = v.toJson();
    p.status = game::MatchStatus::inProgress;
    p.log = {"a"};
    return p;
  };
  std::vector<game::PlayerInfo> players = {{0, "A", false, std::nullopt}, {1, "B", true, std::nullopt},
                                           {2, "C", false, std::nullopt}, {3, "D", true, std::nullopt}};
  // Seat 2 belongs to team 0, so the hakem's own team took all seven tricks: a kot. With the hakem
  // at seat 1 the same 7 to 0 is a sweep against the hakem's team, which sets gKot instead.
  auto kot = queltToDisplayMatch(players, view({7, 0}, 2));
  EXPECT_EQ(kot.round.winningTeam, 0);
  EXPECT_TRUE(kot.round.kot);
  EXPECT_FALSE(kot.round.gKot);
  auto gkot = queltToDisplayMatch(players, view({7, 0}, 1));
  EXPECT_FALSE(gkot.round.kot);
  EXPECT_TRUE(gkot.round.gKot);
  // Team 1 wins 7 to 6, and since both teams took tricks neither sweep flag is set.
  auto plain = queltToDisplayMatch(players, view({6, 7}, 0));
  EXPECT_EQ(plain.round.winningTeam, 1);
  EXPECT_FALSE(plain.round.kot || plain.round.gKot);
  EXPECT_EQ(plain.players, players);
  // A view holds only its own seat's cards, so they land at index 1 and the other hands stay
  // empty.
  EXPECT_EQ(plain.round.hands[1], (std::vector<game::Card>{game::Card{game::Suit::d, 9}}));
  EXPECT_TRUE(plain.round.hands[0].empty());
  EXPECT_EQ(plain.roundWins, (std::vector<int>{2, 5}));
  EXPECT_EQ(plain.log, (std::vector<std::string>{"a"}));
  EXPECT_EQ(plain.round.voidSuits.size(), 4u);

  auto playing = view({3, 2}, 0);
  // Team 0 leads 3 to 2, but a winner is derived only once the phase is complete.
  playing.view["phase"] = "playing";
  auto m = queltToDisplayMatch(players, playing);
  EXPECT_FALSE(m.round.winningTeam.has_value());
}

TEST(DisplayAdapters, BoliOutcomes) {
  game::boli::PlayerView v;
  v.dealerSeat = 3;
  v.phase = game::boli::RoundPhase::complete;
  v.bidderSeat = 2;
  v.highestBid = game::boli::Bid{2, 8};
  // Seat 2's team bid 8 and took 7, one short, so team 1 gets twice the bid, 16. With all 8 tricks
  // the bid is made and team 0 gets 8.
  v.tricksWon = {7, 1};
  EXPECT_EQ(boliComputeOutcome(v), (game::boli::HandOutcome{1, 16, false}));
  v.tricksWon = {8, 0};
  EXPECT_EQ(boliComputeOutcome(v), (game::boli::HandOutcome{0, 8, true}));
  // The bid and tricks from before are still set but must not count: the result is one point, with
  // no value for whether a bid was made.
  v.phase = game::boli::RoundPhase::noBid;
  EXPECT_EQ(boliComputeOutcome(v), (game::boli::HandOutcome{1, 1, std::nullopt}));
  v.phase = game::boli::RoundPhase::playing;
  EXPECT_FALSE(boliComputeOutcome(v).has_value());

  // The tricks are still 8 to 0, so the outcome checked below is again 8 points for team 0.
  v.phase = game::boli::RoundPhase::complete;
  v.seat = 4;
  v.ownHand = {game::Card{game::Suit::s, 10}};
  MatchViewPayload p;
  p.view = v.toJson();
  p.status = game::MatchStatus::complete;
  p.winner = 0;
  std::vector<game::PlayerInfo> players(6);
  for (int i = 0; i < 6; ++i) players[i].seat = i;
  auto m = boliToDisplayMatch(players, p);
  EXPECT_EQ(m.round.hands.size(), 6u);
  EXPECT_EQ(m.round.hands[4].size(), 1u);
  EXPECT_EQ(m.round.bidOrder, game::boli::dealOrderFor(3));
  EXPECT_EQ(m.round.outcome, (game::boli::HandOutcome{0, 8, true}));
  EXPECT_EQ(m.status, game::MatchStatus::complete);
  EXPECT_EQ(m.winner, 0);
}

TEST(StreamValues, PayloadWireFormAndRejectionStream) {
  // An unknown status falls back to in progress and absent fields get defaults, whereas a turn is
  // read strictly: a missing duration or an unknown phase throws.
  auto p = MatchViewPayload::fromJson(Json::parse(R"({"view":{"seat":1},"status":"whatever"})"));
  EXPECT_EQ(p.status, game::MatchStatus::inProgress);
  EXPECT_EQ(p.stateVersion, 0);
  EXPECT_TRUE(p.log.empty());
  EXPECT_FALSE(p.turn.has_value());
  auto q = MatchViewPayload::fromJson(Json::parse(
      R"({"view":{},"status":"complete","winner":1,"log":["x"],"stateVersion":9,
          "turn":{"turnId":3,"seat":2,"phase":"awaiting_ready","expiresAt":10,"durationMs":5}})"));
  EXPECT_EQ(q.status, game::MatchStatus::complete);
  EXPECT_EQ(q.turn, (TurnInfo{3, 2, TurnPhase::awaitingReady, 10, 5}));
  EXPECT_THROW(TurnInfo::fromJson(Json::parse(R"({"turnId":3,"seat":2,"phase":"awaiting_move","expiresAt":10})")),
               game::TypeError);
  // Written out because EXPECT_THROW checks only the type, and here the message matters as well.
  try {
    TurnInfo::fromJson(Json::parse(R"({"turnId":3,"seat":2,"phase":"waiting","expiresAt":10,"durationMs":5})"));
    ADD_FAILURE() << "an unknown turn phase must not read";
  } catch (const game::ArgumentError& e) {
    EXPECT_STREQ(e.what(), "unknown TurnPhase: waiting");
  }
  // The winner, 1 in the original, is gone from the copy, while the version, which isn't passed,
  // stays 9.
  auto copy = q.copyWith(Json::object(), std::nullopt, std::nullopt, true);
  EXPECT_FALSE(copy.winner.has_value());
  EXPECT_EQ(copy.stateVersion, 9);
  EXPECT_EQ(gameTypeFromJson("boli"), GameType::boli);
  // Matching is case-sensitive, and text that isn't recognised reads as Quelt.
  EXPECT_EQ(gameTypeFromJson("Boli"), GameType::quelt);

  std::vector<StreamMessage> out;
  // The snapshot comes first, then the repeated event carrying the same payload. Without an event
  // to repeat, only the snapshot is sent.
  emitRejectionStream([&](const StreamMessage& m) { out.push_back(m); }, q, Json{{"type", "turn_started"}});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<StreamSnapshot>(out[0]));
  EXPECT_EQ(std::get<StreamEvent>(out[1]), (StreamEvent{Json{{"type", "turn_started"}}, true, q, false}));
  out.clear();
  emitRejectionStream([&](const StreamMessage& m) { out.push_back(m); }, q, std::nullopt);
  EXPECT_EQ(out.size(), 1u);
}

}  // namespace
