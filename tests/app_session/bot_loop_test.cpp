// The computer players' run inside the offline sessions: which engine calls
// each phase makes, the card chooser of each level, and the step limits.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "app/rt/error_sink.hpp"
#include "app/rt/virtual_scheduler.hpp"
#include "app/session/offline_boli_session.hpp"
#include "app/session/offline_quelt_session.hpp"
#include "session_support.hpp"

using namespace zepo;
using session::OfflineBoliSession;
using session::OfflineQueltSession;
using session::StreamEvent;
using session::StreamSnapshot;

namespace {

// Counts the rule and decision calls the sessions make.
class CountingQueltEngine : public test::FaultyEngine {
 public:
  using FaultyEngine::FaultyEngine;
  // Keyed by engine function name. Reading a missing key through operator[] yields 0, so the tests
  // can compare a call that was never made without checking for it first.
  std::map<std::string, int> calls;

// Generates the override for an engine function that takes one string. The stringised name is the
// map key, so choose_card_level1_json counts under "choose_card_level1_json". Forwarding to
// FaultyEngine keeps replaced replies working, and such calls are counted too.
#define ZEPO_COUNT_T(name)                    \
  char* name(const char* a) override {        \
    ++calls[#name];                           \
    return FaultyEngine::name(a);             \
  }
  ZEPO_COUNT_T(choose_card_level1_json)
  ZEPO_COUNT_T(choose_card_level2_json)
  ZEPO_COUNT_T(choose_card_level3_json)
  ZEPO_COUNT_T(choose_trump_decision_json)
  ZEPO_COUNT_T(reveal_deferred_trump_json)
  ZEPO_COUNT_T(apply_round_result_json)
#undef ZEPO_COUNT_T
  char* cut_deck_json(const char* a, std::uint8_t b, std::uint32_t c) override {
    // Counted before forwarding, as in the other overrides, so the figure is of attempts and
    // includes a call the engine turns down.
    ++calls["cut_deck_json"];
    return FaultyEngine::cut_deck_json(a, b, c);
  }
  char* play_card_json(const char* a, std::uint8_t b, const char* c) override {
    ++calls["play_card_json"];
    return FaultyEngine::play_card_json(a, b, c);
  }
  char* declare_trump_json(const char* a, std::uint8_t b, const char* c) override {
    ++calls["declare_trump_json"];
    return FaultyEngine::declare_trump_json(a, b, c);
  }
  char* defer_trump_json(const char* a, std::uint8_t b, std::uint8_t c) override {
    ++calls["defer_trump_json"];
    return FaultyEngine::defer_trump_json(a, b, c);
  }
  char* get_match_view_json(const char* a, std::uint8_t b) override {
    ++calls["get_match_view_json"];
    return FaultyEngine::get_match_view_json(a, b);
  }
  // Takes and returns a plain number instead of JSON text, so the macro cannot produce it.
  std::uint32_t choose_cut_point_ffi(std::uint32_t n) override {
    ++calls["choose_cut_point_ffi"];
    return FaultyEngine::choose_cut_point_ffi(n);
  }
};

// The simple Boli policy of the session tests, counted.
class CountingBoliEngine : public test::SimpleBoliBots {
 public:
  using SimpleBoliBots::SimpleBoliBots;
  // Works like the map of the Quelt counter: the tests clear it once the session is built and read
  // it after the run.
  std::map<std::string, int> calls;
  // Bids left to make: the first computer bidders bid these amounts.
  std::vector<int> bids;

// Defined anew because the forwarding call has to name this class's own base, SimpleBoliBots.
#define ZEPO_COUNT_T(name)                    \
  char* name(const char* a) override {        \
    ++calls[#name];                           \
    return SimpleBoliBots::name(a);           \
  }
  ZEPO_COUNT_T(boli_choose_card_level1_json)
  ZEPO_COUNT_T(boli_choose_card_level2_json)
  ZEPO_COUNT_T(boli_choose_card_level3_json)
  ZEPO_COUNT_T(boli_choose_quelt_json)
  ZEPO_COUNT_T(boli_apply_hand_result_json)
#undef ZEPO_COUNT_T
  char* boli_choose_bid_json(const char* a) override {
    // Counted on both paths below, so the total covers scripted bids as well as the policy's own
    // answers and can be matched against bids plus passes.
    ++calls["boli_choose_bid_json"];
    // Once the scripted amounts are used up, the decision goes back to the base policy.
    if (bids.empty()) return SimpleBoliBots::boli_choose_bid_json(a);
    int amount = bids.front();
    bids.erase(bids.begin());
    // The answer is JSON text, so an amount of 7 is returned as the bare number "7".
    return own(std::to_string(amount));
  }
  char* boli_place_bid_json(const char* a, std::uint8_t b, std::uint32_t c) override {
    ++calls["boli_place_bid_json"];
    return SimpleBoliBots::boli_place_bid_json(a, b, c);
  }
  char* boli_pass_bid_json(const char* a, std::uint8_t b) override {
    ++calls["boli_pass_bid_json"];
    return SimpleBoliBots::boli_pass_bid_json(a, b);
  }
  char* boli_cut_deck_json(const char* a, std::uint8_t b, std::uint32_t c) override {
    ++calls["boli_cut_deck_json"];
    return SimpleBoliBots::boli_cut_deck_json(a, b, c);
  }
  char* boli_play_card_json(const char* a, std::uint8_t b, const char* c) override {
    ++calls["boli_play_card_json"];
    return SimpleBoliBots::boli_play_card_json(a, b, c);
  }
  char* boli_declare_quelt_json(const char* a, std::uint8_t b, const char* c) override {
    ++calls["boli_declare_quelt_json"];
    return SimpleBoliBots::boli_declare_quelt_json(a, b, c);
  }
  char* boli_get_match_view_json(const char* a, std::uint8_t b) override {
    ++calls["boli_get_match_view_json"];
    return SimpleBoliBots::boli_get_match_view_json(a, b);
  }
  std::uint32_t boli_choose_cut_ffi(std::uint32_t n) override {
    ++calls["boli_choose_cut_ffi"];
    return SimpleBoliBots::boli_choose_cut_ffi(n);
  }
};

// Every seat of the roster and of the match played by the computer.
template <class Session, class Match>
std::unique_ptr<Session> allBots(rt::Scheduler& scheduler, int level, Match match,
                                 std::vector<game::PlayerInfo> roster, game::EngineBridge& bridge) {
  // The roster and the match carry separate isBot flags, and both must be set or the two would
  // disagree about who plays a seat. Both arguments are copies, so the session they came from
  // keeps its human player.
  for (auto& p : roster) p.isBot = true;
  for (auto& p : match.players) p.isBot = true;
  return Session::fromSaved(scheduler, level, std::move(match), 0, std::move(roster), bridge);
}

// Engine steps in a stretch of the stream (one stepEnd per applied step).
int stepsSince(const test::StreamRecorder& rec, std::size_t from) {
  // Pass the recorder's size from before a handler is installed to count one run alone. Snapshots
  // are skipped, and turn_started is left out because it announces a turn and applies no engine
  // step. The boolean adds 0 or 1.
  int steps = 0;
  for (std::size_t i = from; i < rec.size(); ++i) {
    if (const auto* e = std::get_if<StreamEvent>(&rec.messages()[i])) {
      steps += e->stepEnd && e->event.value("type", "") != "turn_started";
    }
  }
  return steps;
}

// Members are built in this order and destroyed in reverse, so the scope that installs the
// recording sink is gone before the sink itself.
class BotLoopTest : public ::testing::Test {
 protected:
  rt::VirtualScheduler scheduler;
  rt::RecordingErrorSink errors;
  rt::ScopedErrorSink scope{errors};
};

// Proves the run from call counts: which chooser a level uses, which calls belong together, and
// that the steps in the stream add up to the calls that change the match. Levels 0 and 7 lie
// outside 1 to 3 and must use the level 3 chooser.
TEST_F(BotLoopTest, QueltStepsPerPhaseLevelsAndTheLimitOf200) {
  struct Case {
    int level;
    const char* chooser;
  };
  int limitHit = 0;
  for (const Case& c : {Case{1, "choose_card_level1_json"}, Case{2, "choose_card_level2_json"},
                        Case{3, "choose_card_level3_json"}, Case{0, "choose_card_level3_json"},
                        Case{7, "choose_card_level3_json"}}) {
    SCOPED_TRACE("level " + std::to_string(c.level));
    // A separate fixed seed per level, 41, 42, 43, 40 and 47 in the order of the cases, keeps the
    // deals repeatable.
    test::seedEngine(40 + c.level);
    CountingQueltEngine engine(test::realEngine());
    game::EngineBridge bridge(engine);
    // This session supplies a new match and roster to copy and never gets a stream handler.
    OfflineQueltSession fresh(scheduler, c.level, std::nullopt, std::nullopt, bridge);
    auto s = allBots<OfflineQueltSession>(scheduler, c.level, fresh.match(), fresh.players(), bridge);
    // Drops the calls made while the sessions were built, so the sums below cover the run alone.
    engine.calls.clear();

    test::StreamRecorder rec;
    s->setStreamHandler(rec.handler());
    // The count can be taken at once because installing the handler carries out the whole run
    // before it returns.
    const int steps = stepsSince(rec, 0);
    auto& n = engine.calls;
    EXPECT_GT(n[c.chooser], 0);
    for (const char* other : {"choose_card_level1_json", "choose_card_level2_json", "choose_card_level3_json"}) {
      if (std::string(other) != c.chooser) {
        EXPECT_EQ(n[other], 0) << other;
      }
    }
    // A card: the seat's match view, the level's choice, the move.
    EXPECT_EQ(n["get_match_view_json"], n[c.chooser]);
    // View, choice and move must match one to one. A chooser called twice for one card, or a card
    // played without asking it, breaks the equality.
    EXPECT_EQ(n["play_card_json"], n[c.chooser]);
    // A cut: the cut point, then the cut; a trump decision, then the declaration or deferral.
    EXPECT_EQ(n["cut_deck_json"], n["choose_cut_point_ffi"]);
    EXPECT_GT(n["cut_deck_json"], 0);
    // A decision ends in exactly one of two calls, so the two outcomes must add up to the
    // decisions.
    EXPECT_EQ(n["choose_trump_decision_json"], n["declare_trump_json"] + n["defer_trump_json"]);
    // An inequality, because a deferred trump may still be unrevealed when the run stops.
    EXPECT_LE(n["reveal_deferred_trump_json"], n["defer_trump_json"]);
    EXPECT_GT(n["apply_round_result_json"], 0) << "rounds are scored in the same run";
    // Views, card choices and cut points are questions and add no step. A cut, for example, takes
    // two engine calls but counts once.
    EXPECT_EQ(steps, n["cut_deck_json"] + n["choose_trump_decision_json"] + n["reveal_deferred_trump_json"] +
                         n["play_card_json"] + n["apply_round_result_json"]);
    // An open turn here would leave the session waiting for input that no person can give.
    EXPECT_FALSE(rec.lastPayload().turn.has_value()) << "no turn opens for computer players";
    EXPECT_TRUE(errors.entries().empty());

    // A match that finishes within the limit has no stopped run to check, so the rest of the loop
    // body is skipped for it.
    if (s->match().status == game::MatchStatus::complete) {
      EXPECT_LE(steps, OfflineQueltSession::kMaxBotSteps);
      continue;
    }
    // Counted so that the last check of the test can prove the limit branch was exercised.
    ++limitHit;
    EXPECT_EQ(steps, OfflineQueltSession::kMaxBotSteps) << "the run stops quietly at the limit";
    // Nothing more happens until the handler is installed again.
    auto size = rec.size();
    // Draining the scheduler shows that the stopped run left no continuation queued.
    scheduler.runAll();
    EXPECT_EQ(rec.size(), size);
    s->setStreamHandler(rec.handler());
    // Needs at least two new messages, the snapshot and something after it, and guards the index
    // used next.
    ASSERT_GT(rec.size(), size + 1);
    EXPECT_TRUE(std::holds_alternative<StreamSnapshot>(rec.messages()[size]));
    EXPECT_GT(stepsSince(rec, size), 0);
    // The second run has its own allowance: steps are counted from the reinstall, not from the
    // start of the match.
    EXPECT_LE(stepsSince(rec, size), OfflineQueltSession::kMaxBotSteps);
  }
  // Without this the limit checks could be skipped at all five levels and the test would still
  // pass.
  EXPECT_GT(limitHit, 0) << "at least one match outlasts one run";
}

// The session checks the position itself. The 12th card is neither the 11th nor the 13th, so the
// decision is turned down before either trump call is made, and the error goes to the sink because
// no user is there to be told.
TEST_F(BotLoopTest, QueltComputerDeferralToAnotherPositionIsRefusedWithoutAnEngineCall) {
  test::seedEngine(44);
  CountingQueltEngine engine(test::realEngine());
  game::EngineBridge bridge(engine);
  OfflineQueltSession fresh(scheduler, 3, std::nullopt, std::nullopt, bridge);
  auto s = allBots<OfflineQueltSession>(scheduler, 3, fresh.match(), fresh.players(), bridge);
  engine.calls.clear();
  // Replaces the first trump decision with well-formed JSON, so what is tested is the rule on
  // positions and not the reading of the reply.
  engine.replaceCall("choose_trump_decision_json", 1, R"({"kind":"defer","position":12})");
  test::StreamRecorder rec;
  s->setStreamHandler(rec.handler());
  EXPECT_EQ(engine.calls["defer_trump_json"], 0);
  EXPECT_EQ(engine.calls["declare_trump_json"], 0);
  // A single entry shows that the run ends at the refusal and does not ask again.
  ASSERT_EQ(errors.entries().size(), 1u);
  EXPECT_EQ(errors.entries()[0].message, "Deferred trump position must be the 11th or 13th card.");
  EXPECT_EQ(s->match().round.phase, game::quelt::RoundPhase::awaitingTrump) << "the cut before stays applied";
  // The one step is the cut. The refused decision must not appear in the stream as a step.
  EXPECT_EQ(stepsSince(rec, 0), 1);
}

// Unlike the Quelt test there is no branch for a finished match: all four runs must reach the
// limit with the match still in progress. Level 9 stands for values above 3.
TEST_F(BotLoopTest, BoliStepsPerPhaseLevelsAndTheLimitOf400) {
  struct Case {
    int level;
    const char* chooser;
  };
  for (const Case& c : {Case{1, "boli_choose_card_level1_json"}, Case{2, "boli_choose_card_level2_json"},
                        Case{3, "boli_choose_card_level3_json"}, Case{9, "boli_choose_card_level3_json"}}) {
    SCOPED_TRACE("level " + std::to_string(c.level));
    test::seedEngine(60 + c.level);
    CountingBoliEngine engine(test::realEngine());
    game::EngineBridge bridge(engine);
    OfflineBoliSession fresh(scheduler, c.level, std::nullopt, std::nullopt, bridge);
    auto s = allBots<OfflineBoliSession>(scheduler, c.level, fresh.match(), fresh.players(), bridge);
    engine.calls.clear();
    // Set after the sessions exist and before the handler, since installing it starts the bidding.
    // The single 7 gives one hand with a bidder, and the hands after it have none.
    engine.bids = {7};  // the first computer bidder bids 7, every other one passes

    test::StreamRecorder rec;
    s->setStreamHandler(rec.handler());
    const int steps = stepsSince(rec, 0);
    auto& n = engine.calls;
    EXPECT_EQ(steps, OfflineBoliSession::kMaxBotSteps) << "the run stops quietly at the limit";
    // The exact step count holds only for an unfinished match, since a finished one could stop
    // earlier.
    ASSERT_EQ(s->match().status, game::MatchStatus::inProgress);
    EXPECT_FALSE(rec.lastPayload().turn.has_value());
    EXPECT_GT(n[c.chooser], 0);
    for (const char* other :
         {"boli_choose_card_level1_json", "boli_choose_card_level2_json", "boli_choose_card_level3_json"}) {
      if (std::string(other) != c.chooser) {
        EXPECT_EQ(n[other], 0) << other;
      }
    }
    // A bid or pass needs the bidder's match view and its choice; a card the
    // player's view and the level's choice.
    EXPECT_EQ(n["boli_choose_bid_json"], n["boli_place_bid_json"] + n["boli_pass_bid_json"]);
    // The list held one amount, so one bid must reach the engine and the other answers must become
    // passes.
    EXPECT_EQ(n["boli_place_bid_json"], 1) << "a number is a bid";
    EXPECT_GT(n["boli_pass_bid_json"], 0) << "null is a pass";
    // Cuts and the naming of the trump suit are decided without a match view, so they are missing
    // from this sum.
    EXPECT_EQ(n["boli_get_match_view_json"], n["boli_choose_bid_json"] + n[c.chooser]);
    EXPECT_EQ(n["boli_play_card_json"], n[c.chooser]);
    EXPECT_EQ(n["boli_cut_deck_json"], n["boli_choose_cut_ffi"]);
    EXPECT_EQ(n["boli_declare_quelt_json"], n["boli_choose_quelt_json"]);
    EXPECT_GT(n["boli_declare_quelt_json"], 0) << "the computer bidder names the trump suit when asked";
    // More than one, so that scoring is seen both for the hand with the bid and for a hand in
    // which everyone passed.
    EXPECT_GT(n["boli_apply_hand_result_json"], 1) << "hands and no-bid hands are scored in the same run";
    // Bids and passes enter through boli_choose_bid_json, which was shown above to equal their
    // sum.
    EXPECT_EQ(steps, n["boli_cut_deck_json"] + n["boli_choose_bid_json"] + n["boli_declare_quelt_json"] +
                         n["boli_play_card_json"] + n["boli_apply_hand_result_json"]);
    EXPECT_TRUE(errors.entries().empty());

    // Taken before the reinstall, so it is the index of the first message of the new run.
    auto size = rec.size();
    s->setStreamHandler(rec.handler());
    EXPECT_TRUE(std::holds_alternative<StreamSnapshot>(rec.messages()[size]));
    // The second run uses its full 400 steps, so steps of the first run do not count against it.
    EXPECT_EQ(stepsSince(rec, size), OfflineBoliSession::kMaxBotSteps) << "a new handler starts a new run";
  }
}

}  // namespace
