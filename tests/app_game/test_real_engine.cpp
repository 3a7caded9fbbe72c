// Whole all-bot matches of both games played through the application's own
// operations against the real engine library, checking every step: each
// action accepted, names and avatars kept, every state and view written back
// exactly as the engine wrote it and read again unchanged.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "app/game/boli_rules.hpp"
#include "app/game/boli_text.hpp"
#include "app/game/engine_library.hpp"
#include "app/game/quelt_bots.hpp"
#include "app/game/quelt_rules.hpp"
#include "app/game/quelt_text.hpp"
#include "recording_engine.hpp"
#include "support/engine_seed.hpp"

namespace zepo::game {
namespace {

using nlohmann::json;  // key order ignored when comparing

// Returns the names the library does not export. A library that cannot be opened yields a single
// entry with the loader's message, so callers see a non-empty list in that case too and need no
// separate error path.
std::vector<std::string> missingExports(const std::vector<std::string>& names) {
  std::vector<std::string> missing;
  void* lib = dlopen(ZEPO_ENGINE_PATH, RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) return {std::string("library: ") + dlerror()};
  for (const auto& name : names) {
    if (dlsym(lib, name.c_str()) == nullptr) missing.push_back(name);
  }
  return missing;
}

// This has to be a macro: FAIL() returns from the function it stands in, so the test itself stops
// before it calls an export that is absent. Inside a helper function it would only leave the
// helper. The do-while makes the whole a single statement that takes a semicolon.
#define REQUIRE_EXPORTS(...)                                                        \
  do {                                                                             \
    auto missing = missingExports({__VA_ARGS__});                                  \
    if (!missing.empty())                                                          \
      FAIL() << "engine lacks " << missing.size() << " exports, e.g. " << missing.front(); \
  } while (0)

// The engine writes void-suit sets in no fixed order; compare them as sets.
json normalized(const Json& value) {
  // Going through text turns the application's Json into the nlohmann type whose comparison
  // ignores key order.
  json out = json::parse(value.dump());
  // A std::function, because the lambda has to call itself by name to descend into nested objects
  // and arrays.
  std::function<void(json&)> walk = [&](json& node) {
    if (node.is_object()) {
      for (auto& [key, child] : node.items()) {
        if (key == "voidSuits" && child.is_array()) {
          // Only the inner lists are sorted: [["S","H"],[]] becomes [["H","S"],[]]. The outer
          // order stays because it stands for the seats, and lists under other keys, such as the
          // plays of a trick, keep the order in which they must match.
          for (auto& set : child) std::sort(set.begin(), set.end());
        } else {
          walk(child);
        }
      }
    } else if (node.is_array()) {
      for (auto& child : node) walk(child);
    }
  };
  walk(out);
  return out;
}

// Puts a recorder between the bridge and the real engine, so that a test can call the
// application's operations and then compare the resulting record with the raw reply the engine
// gave for it.
class RealEngine : public ::testing::Test {
 protected:
  RealEngine() {
    DynamicEngine::Options options;
    options.libraryPath = std::filesystem::path(ZEPO_ENGINE_PATH);
    engine_ = std::make_unique<DynamicEngine>(options);
    recorder_ = std::make_unique<testing::RecordingEngine>(*engine_);
    bridge_ = std::make_unique<EngineBridge>(*recorder_);
  }

  EngineBridge& bridge() { return *bridge_; }
  // Describes the latest engine call only, so it has to be read before another operation is run
  // through the bridge.
  Json lastReply() const { return Json::parse(recorder_->lastResult); }

  // The text the rule calls send for a record, when they send it.
  template <class Record>
  static std::optional<std::string> sentText(const Record& record) {
    using namespace quelt;
    using namespace boli;
    // The choice is made at compile time by which of the three functions accepts the record. A
    // type that none of them accepts yields nothing, and expectFaithful then skips the byte
    // comparison for it.
    if constexpr (requires { roundText(record); }) return roundText(record);
    else if constexpr (requires { matchText(record); }) return matchText(record);
    else if constexpr (requires { matchViewText(record); }) return matchViewText(record);
    else return std::nullopt;
  }

  // What we write for a record equals what the engine wrote, and reading our
  // writing gives the record back. The record came through the text road;
  // the tree reader reads the engine's reply into the same record, and the
  // text the calls send is byte for byte the tree writer's.
  template <class Record>
  void expectFaithful(const Record& record, const Json& engineJson, const char* what) {
    Json ours = record.toJson();
    Json theirs = engineJson;
    if (auto text = sentText(record)) { EXPECT_EQ(*text, dumpJson(ours)) << what; }
    // Records with players are compared by round and status only, since the engine's reply has no
    // names or avatars and whole records would differ there.
    if constexpr (requires { record.players; }) {
      EXPECT_EQ(Record::fromJson(theirs).round, record.round) << what;
      EXPECT_EQ(Record::fromJson(theirs).status, record.status) << what;
    } else {
      EXPECT_EQ(Record::fromJson(theirs), record) << what;
    }
    if constexpr (std::is_same_v<Record, quelt::MatchState>) {
      // Names and avatars are never written; they come back by seat.
      EXPECT_EQ(quelt::withIdentity(Record::fromJson(ours), record.players), record) << what;
      ours.erase("log");  // the application's own key
    } else if constexpr (std::is_same_v<Record, boli::MatchState>) {
      EXPECT_EQ(boli::withIdentity(Record::fromJson(ours), record.players), record) << what;
      ours.erase("log");
    } else {
      EXPECT_EQ(Record::fromJson(ours), record) << what;
    }
    // Comes last because the log must be gone from our side first; the normalizing then removes
    // the differences in key order and void-suit order that carry no meaning.
    EXPECT_EQ(normalized(ours), normalized(theirs)) << what;
  }

  // The order of declaration matters: members are destroyed in reverse, so the bridge goes before
  // the recorder it was built on, and the recorder before the engine.
  std::unique_ptr<DynamicEngine> engine_;
  std::unique_ptr<testing::RecordingEngine> recorder_;
  std::unique_ptr<EngineBridge> bridge_;
};

// Seat 0 is the one human; seat s takes names[s - 1]. At least seats - 1 names are needed, as at()
// throws on a shorter list, and extra names are ignored: five names for four seats use the first
// three.
std::vector<PlayerInfo> roster(int seats, const std::vector<std::string>& names) {
  std::vector<PlayerInfo> players;
  players.push_back({0, "Player", false, "male_1"});
  for (int s = 1; s < seats; ++s) {
    players.push_back({s, names.at(s - 1), true, "bot_avatar_" + std::to_string(s)});
  }
  return players;
}

TEST(RealEngineLibrary, EveryBoundSymbolResolves) {
  static_assert(kEngineSymbolCount == 35, "34 exports and free_string");
  std::vector<std::string> names;
  for (int i = 0; i < kEngineSymbolCount; ++i) names.push_back(engineSymbolName(static_cast<EngineSymbol>(i)));
  // A name listed twice would resolve both times and pass the check below, so distinctness is
  // tested separately.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 35u);
  // Comparing with an empty list, not just testing for emptiness, makes a failure print the names
  // that did not resolve.
  EXPECT_EQ(missingExports(names), std::vector<std::string>{});
}

TEST_F(RealEngine, BotNamesAndRejections) {
  REQUIRE_EXPORTS("get_random_bots_json", "create_match_json", "play_card_json", "apply_round_result_json",
               "defer_trump_json");
  auto names = bridge().getRandomBots(5);
  EXPECT_EQ(names.size(), 5u);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 5u);

  auto created = quelt::createMatch(roster(4, names), bridge());
  const quelt::RoundState& round = created.match.round;
  EXPECT_EQ(round.phase, quelt::RoundPhase::awaitingCut);
  // The new round is still waiting for the cut, so a card is refused whatever it is. A refusal is
  // an ordinary result that carries an error text and no round; it does not throw.
  auto rejected = quelt::playCard(round, 0, Card{Suit::s, 2}, bridge());
  EXPECT_FALSE(rejected.accepted());
  EXPECT_EQ(rejected.error(), "No card can be played right now.");
  EXPECT_FALSE(rejected.round());
  // The mask wraps the seat around the table of four: for a hakem in seat 3 it gives (3 + 1) & 3 =
  // 0, another valid seat that is not the hakem's.
  auto wrongCutter = quelt::cutDeck(round, (round.hakemSeat + 1) & 3, 10, bridge());
  EXPECT_EQ(wrongCutter.error(), "Only the hakem may cut the deck.");
  // The unchanged call count proves that position 12 is turned down before the engine is asked.
  // Position 11 passes that check, and the refusal then concerns the phase of the round.
  int callsBefore = recorder_->calls;
  EXPECT_EQ(quelt::deferTrump(round, round.hakemSeat, 12, bridge()).error(),
            "Deferred trump position must be the 11th or 13th card.");
  EXPECT_EQ(recorder_->calls, callsBefore);
  EXPECT_EQ(quelt::deferTrump(round, round.hakemSeat, 11, bridge()).error(),
            "Trump cannot be declared right now.");
  try {
    quelt::applyRoundResult(created.match, bridge());
    ADD_FAILURE();
  } catch (const StateError& error) {
    EXPECT_STREQ(error.what(), "applyRoundResult called before the round finished.");
  }
  // A trick without plays has no leader, and that is reported as an empty result, not as an error.
  EXPECT_FALSE(quelt::currentTrickLeader(CurrentTrick{0, {}}, Suit::h, bridge()));
  // With hearts led and hearts in hand only the hearts may be played, in hand order; with no suit
  // led, as in the last check, the whole hand is legal.
  auto moves = quelt::legalMoves({{Suit::h, 9}, {Suit::s, 2}, {Suit::h, 14}}, Suit::h, bridge());
  EXPECT_EQ(moves, (std::vector<Card>{{Suit::h, 9}, {Suit::h, 14}}));
  EXPECT_EQ(quelt::legalMoves({{Suit::h, 9}, {Suit::s, 2}}, std::nullopt, bridge()).size(), 2u);
}

// Plays one match to its end, one action per pass of the loop. The fixture's reply and comparison
// helpers are protected, so they arrive as callbacks. A failed ASSERT here returns from this
// function only, and the calling test has to look for it.
void playQueltMatch(RealEngine* test, EngineBridge& bridge, std::vector<int> levels,
                    const std::function<Json()>& lastReply,
                    const std::function<void(const quelt::MatchState&, const Json&)>& faithfulMatch,
                    const std::function<void(const quelt::RoundState&, const Json&)>& faithfulRound,
                    const std::function<void(const quelt::MatchView&, const Json&)>& faithfulView,
                    const std::function<void(const quelt::PlayerView&, const Json&)>& faithfulPlayerView) {
  (void)test;
  const auto players = roster(4, bridge.getRandomBots(3));
  auto created = quelt::createMatch(players, bridge);
  ASSERT_EQ(created.match.players, players);
  ASSERT_FALSE(created.events.empty());
  EXPECT_EQ(created.events[0]["type"], "round_started");
  faithfulMatch(created.match, lastReply()["match"]);
  quelt::MatchState match = created.match;

  int steps = 0;
  int rounds = 0;
  while (match.status == MatchStatus::inProgress) {
    // Bounds the loop, so a match that stops making progress fails instead of hanging the test
    // run.
    ASSERT_LT(++steps, 5000) << "match does not end";
    // A reference into match, not a copy: once match.round is assigned at the end of the pass, it
    // shows the new round.
    const quelt::RoundState& round = match.round;
    // A finished round takes no further action. It is scored, the match is replaced by the scored
    // one, and the loop starts over, since the status may have changed.
    if (round.phase == quelt::RoundPhase::complete) {
      auto scored = quelt::applyRoundResult(match, bridge);
      faithfulMatch(scored.match, lastReply()["match"]);
      ASSERT_EQ(scored.match.players, players) << "identity lost after a round";
      ASSERT_FALSE(scored.events.empty());
      EXPECT_EQ(scored.events[0]["type"], "round_won");
      match = scored.match;
      ++rounds;
      continue;
    }
    // Starts as a refusal, so a phase in which no action is taken fails the acceptance check after
    // the switch.
    quelt::RoundActionResult result = quelt::RoundActionResult::rejected("no step");
    switch (round.phase) {
      case quelt::RoundPhase::awaitingCut: {
        auto cut = quelt::chooseCutPoint(static_cast<std::int64_t>(round.remainingDeck.size()), bridge);
        ASSERT_GE(cut, 0);
        // Both ends are allowed: a cut of 0 and one of the whole remaining deck.
        ASSERT_LE(cut, static_cast<std::int64_t>(round.remainingDeck.size()));
        result = quelt::cutDeck(round, round.hakemSeat, cut, bridge);
        break;
      }
      case quelt::RoundPhase::awaitingTrump: {
        TrumpDecision decision = quelt::chooseTrumpDecision(round.hands.at(round.hakemSeat), bridge);
        if (auto* defer = std::get_if<TrumpDefer>(&decision)) {
          result = quelt::deferTrump(round, round.hakemSeat, defer->position, bridge);
        } else {
          result = quelt::declareTrump(round, round.hakemSeat, std::get<TrumpDeclare>(decision).suit, bridge);
        }
        break;
      }
      case quelt::RoundPhase::awaitingDeferredReveal:
        result = quelt::revealDeferredTrump(round, bridge);
        break;
      case quelt::RoundPhase::playing: {
        int seat = round.turnSeat;
        quelt::MatchView view = quelt::getMatchView(match, seat, bridge);
        faithfulView(view, lastReply());
        ASSERT_EQ(view.ownHand, round.hands.at(seat));
        Card card = quelt::chooseCardForLevel(levels.at(seat), view, bridge);
        {
          // The engine's own view text sent straight back picks the same card.
          engine_seed::ClearedOnExit seeded;
          // Any number known to both choices would do; this one varies with the play. With two
          // tricks won by the first team and seat 3 to move it is 2 * 31 + 3 = 65.
          const auto at = static_cast<std::uint64_t>(round.tricksWon.at(0) * 31 + seat);
          ASSERT_TRUE(seeded.seed(at));
          const Card fromView = quelt::chooseCardForLevel(levels.at(seat), view, bridge);
          // Seeded again with the same number because the choice before may have used up random
          // draws; without this the two cards could differ by chance.
          seeded.seed(at);
          EXPECT_EQ(quelt::chooseCardForSeat(levels.at(seat), match, seat, bridge), fromView);
        }
        // Stays empty when this seat leads the trick, which makes every card in the hand legal.
        std::optional<Suit> led;
        if (!round.currentTrick.plays.empty()) led = round.currentTrick.plays.front().card.suit;
        auto legal = quelt::legalMoves(round.hands.at(seat), led, bridge);
        ASSERT_NE(std::find(legal.begin(), legal.end(), card), legal.end()) << "bot chose an illegal card";
        if (!round.currentTrick.plays.empty()) {
          auto leader = quelt::currentTrickLeader(round.currentTrick, round.trumpSuit, bridge);
          ASSERT_TRUE(leader);
        }
        result = quelt::playCard(round, seat, card, bridge);
        break;
      }
      // Already dealt with before the switch; the case is listed so that the switch names the
      // phase.
      case quelt::RoundPhase::complete:
        break;
    }
    ASSERT_TRUE(result.accepted()) << result.error().value_or("") << " in phase "
                                   << quelt::roundPhaseToJson(round.phase);
    ASSERT_FALSE(result.events().empty());
    faithfulRound(*result.round(), lastReply()["round"]);
    // The new round is adopted only after it was accepted and compared, and the player view
    // fetched next must come from the updated match.
    match.round = *result.round();
    quelt::PlayerView own = quelt::getPlayerView(match, 0, bridge);
    faithfulPlayerView(own, lastReply());
  }
  EXPECT_GE(rounds, 1);
  ASSERT_TRUE(match.winner);
  EXPECT_GE(match.roundWins.at(*match.winner), 7);
  EXPECT_EQ(match.players, players);
}

TEST_F(RealEngine, WholeQueltMatchesOfBotsAtMixedLevels) {
  REQUIRE_EXPORTS("create_match_json", "apply_round_result_json", "reveal_deferred_trump_json",
               "choose_trump_decision_json", "choose_card_level1_json", "choose_card_level2_json",
               "choose_card_level3_json", "legal_moves_json", "current_trick_leader_json",
               "get_match_view_json", "get_player_view_json", "play_card_json", "declare_trump_json",
               "defer_trump_json", "cut_deck_json", "get_random_bots_json", "choose_cut_point_ffi");
  auto reply = [this] { return lastReply(); };
  // One level for each seat, so bots of different levels meet in the same match.
  for (const auto& levels : {std::vector<int>{1, 2, 3, 1}, std::vector<int>{3, 3, 2, 1}}) {
    playQueltMatch(
        this, bridge(), levels, reply,
        [this](const quelt::MatchState& m, const Json& j) { expectFaithful(m, j, "quelt match"); },
        [this](const quelt::RoundState& r, const Json& j) { expectFaithful(r, j, "quelt round"); },
        [this](const quelt::MatchView& v, const Json& j) { expectFaithful(v, j, "quelt match view"); },
        [this](const quelt::PlayerView& v, const Json& j) { expectFaithful(v, j, "quelt player view"); });
    // The helper cannot end this test by itself, so a fatal failure in the first match is caught
    // here before the second begins.
    if (HasFatalFailure()) return;
  }
}

TEST_F(RealEngine, WholeBoliMatchesOfBotsAtMixedLevels) {
  REQUIRE_EXPORTS("boli_create_match_json", "boli_apply_hand_result_json", "boli_choose_card_level1_json",
               "boli_choose_card_level2_json", "boli_choose_card_level3_json", "boli_choose_quelt_json",
               "boli_choose_bid_json", "boli_legal_moves_json", "boli_current_trick_leader_json",
               "boli_get_match_view_json", "boli_get_player_view_json", "boli_pass_bid_json",
               "boli_play_card_json", "boli_declare_quelt_json", "boli_cut_deck_json",
               "boli_place_bid_json", "boli_choose_cut_ffi", "get_random_bots_json");
  for (const auto& levels : {std::vector<int>{1, 2, 3, 1, 2, 3}, std::vector<int>{3, 1, 3, 2, 3, 1}}) {
    const auto players = roster(6, bridge().getRandomBots(5));
    boli::MatchState match = boli::createMatch(players, bridge());
    ASSERT_EQ(match.players, players);
    expectFaithful(match, lastReply()["match"], "boli match");

    int steps = 0;
    int hands = 0;
    bool sawQueltAsked = false;
    while (match.status == MatchStatus::inProgress) {
      ASSERT_LT(++steps, 40000) << "match does not end";
      const boli::RoundState& round = match.round;
      // A hand that nobody bid on is settled by the same call as one played to the end, and its
      // first event is expected to be hand_won as well.
      if (round.phase == boli::RoundPhase::complete || round.phase == boli::RoundPhase::noBid) {
        auto scored = boli::applyHandResult(match, bridge());
        expectFaithful(scored.match, lastReply()["match"], "boli scored match");
        ASSERT_EQ(scored.match.players, players) << "identity lost after a hand";
        ASSERT_FALSE(scored.events.empty());
        EXPECT_EQ(scored.events[0]["type"], "hand_won");
        match = scored.match;
        ++hands;
        continue;
      }
      boli::RoundActionResult result = boli::RoundActionResult::rejected("no step");
      switch (round.phase) {
        case boli::RoundPhase::awaitingCut: {
          auto cut = boli::chooseCut(static_cast<std::int64_t>(round.remainingDeck.size()), bridge());
          // Here the cut belongs to the seat on the dealer's right, unlike quelt, where the hakem
          // cuts.
          result = boli::cutDeck(round, boli::rightOf(round.dealerSeat), cut, bridge());
          break;
        }
        case boli::RoundPhase::bidding: {
          int seat = round.bidTurnSeat;
          boli::MatchView view = boli::getMatchView(match, seat, bridge());
          expectFaithful(view, lastReply(), "boli bidding view");
          std::optional<int> bid = boli::chooseBid(view, bridge());
          // An empty bid means the bot passes. Either way the action is taken for the seat whose
          // turn it is to bid.
          result = bid ? boli::placeBid(round, seat, *bid, bridge()) : boli::passBid(round, seat, bridge());
          break;
        }
        case boli::RoundPhase::playing: {
          // The playing phase can begin with the suit still undeclared. The bidder then has to
          // name it before a card is played, so this pass ends with the declaration and the next
          // one goes on to the cards.
          if (round.pendingQueltSeat && !round.queltSuit) {
            sawQueltAsked = true;
            int bidder = round.bidderSeat.value();
            Suit suit = boli::chooseQuelt(round.hands.at(bidder), bridge());
            result = boli::declareQuelt(round, bidder, suit, bridge());
            break;
          }
          int seat = round.turnSeat;
          boli::MatchView view = boli::getMatchView(match, seat, bridge());
          expectFaithful(view, lastReply(), "boli play view");
          Card card = boli::chooseCardForLevel(levels.at(seat), view, bridge());
          {
            engine_seed::ClearedOnExit seeded;
            const auto at = static_cast<std::uint64_t>(round.tricksWon.at(0) * 31 + seat);
            ASSERT_TRUE(seeded.seed(at));
            const Card fromView = boli::chooseCardForLevel(levels.at(seat), view, bridge());
            seeded.seed(at);
            EXPECT_EQ(boli::chooseCardForSeat(levels.at(seat), match, seat, bridge()), fromView);
          }
          std::optional<Suit> led;
          if (!round.currentTrick.plays.empty()) led = round.currentTrick.plays.front().card.suit;
          auto legal = boli::legalMoves(round.hands.at(seat), led, bridge());
          ASSERT_NE(std::find(legal.begin(), legal.end(), card), legal.end()) << "bot chose an illegal card";
          if (!round.currentTrick.plays.empty()) {
            ASSERT_TRUE(boli::currentTrickLeader(round.currentTrick, round.queltSuit, bridge()));
          }
          result = boli::playCard(round, seat, card, bridge());
          break;
        }
        // The settled phases were handled above; anything else that lands here leaves the initial
        // refusal in place and fails below.
        default:
          break;
      }
      ASSERT_TRUE(result.accepted()) << result.error().value_or("") << " in phase "
                                     << boli::roundPhaseToJson(round.phase);
      ASSERT_FALSE(result.events().empty());
      expectFaithful(*result.round(), lastReply()["round"], "boli round");
      match.round = *result.round();
      boli::PlayerView own = boli::getPlayerView(match, 0, bridge());
      expectFaithful(own, lastReply(), "boli player view");
      // Comparisons use EXPECT, which does not stop the test, so any failure ends it here;
      // otherwise one mismatch could be repeated over thousands of steps.
      if (HasFailure()) return;
    }
    EXPECT_GE(hands, 1);
    // Guards against a match that ends without ever taking the declaration branch, which would
    // leave it untested.
    EXPECT_TRUE(sawQueltAsked);
    ASSERT_TRUE(match.winner);
    EXPECT_GE(match.lead, 50);
    EXPECT_EQ(match.players, players);
  }
}

}  // namespace
}  // namespace zepo::game
