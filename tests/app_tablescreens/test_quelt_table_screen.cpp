// The Quelt table: its conditions and seat rules, and a whole offline match
// played through the host by an automatic user tapping at keyed rectangles.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <set>

#include "app/game/quelt_rules.hpp"
#include "app/player/quelt_play.hpp"
#include "app/rt/error_sink.hpp"
#include "app/table/options_menu.hpp"
#include "app/table/table_texts.hpp"
#include "app/table/cut_deck.hpp"
#include "app/table/sweep_celebration.hpp"
#include "app_table/partial_frames.hpp"
#include "app/ui/widgets.hpp"
#include "test_quelt_support.hpp"

namespace zepo::tablescreens {
namespace {

using game::quelt::PlayerView;
using game::quelt::RoundPhase;
using player::ActiveTween;
using player::PlayKind;
using player::QueltPlay;
using testing::AutoUserLog;
using testing::TableHarness;

player::MatchViewPayload payloadWithTurn(std::optional<int> seat) {
  player::MatchViewPayload p;
  if (seat) p.turn = session::TurnInfo{1, *seat, session::TurnPhase::awaitingMove, 0, 0};
  return p;
}

ActiveTween tweenOf(PlayKind kind, int beat, std::optional<int> seat = std::nullopt, bool autoPlayed = false) {
  auto play = std::make_shared<QueltPlay>();
  play->kind = kind;
  play->seat = seat;
  play->autoPlayed = autoPlayed;
  if (kind == PlayKind::trickWon) play->winnerSeat = 1;
  ActiveTween t;
  t.beat = beat;
  t.play = play;
  return t;
}

struct QueltRulesWithEngine : ::testing::Test {
  game::ScopedEngineOverride engine{TableHarness::engineBridgeApi()};
};

TEST(QueltTableRules, SeatsArePlacedAroundTheUser) {
  struct Case {
    int me, top, left, right, bottom;
  };
  for (Case c : {Case{0, 2, 1, 3, 0}, Case{2, 0, 3, 1, 2}, Case{1, 3, 2, 0, 1}, Case{3, 1, 0, 2, 3}}) {
    SeatPlacement p = queltSeatPlacement(c.me);
    EXPECT_EQ(p.top, c.top) << c.me;
    EXPECT_EQ(p.left, c.left) << c.me;
    EXPECT_EQ(p.right, c.right) << c.me;
    EXPECT_EQ(p.bottom, c.bottom) << c.me;
  }
}

TEST(QueltTableRules, HighlightedSeatFollowsThePhaseAndNeverDuringABeat) {
  PlayerView v;
  v.hakemSeat = 3;
  v.turnSeat = 1;
  struct Case {
    RoundPhase phase;
    bool beat;
    std::optional<int> seat;
  };
  for (Case c : {Case{RoundPhase::awaitingCut, false, 3}, Case{RoundPhase::awaitingTrump, false, 3},
                 Case{RoundPhase::playing, false, 1}, Case{RoundPhase::complete, false, std::nullopt},
                 Case{RoundPhase::playing, true, std::nullopt}}) {
    v.phase = c.phase;
    EXPECT_EQ(queltHighlightedSeat(v, c.beat), c.seat);
  }
}

TEST(QueltTableRules, ConditionsOfThePresentedState) {
  PlayerView v;
  v.hakemSeat = 0;
  v.phase = RoundPhase::awaitingCut;
  auto p = payloadWithTurn(0);
  // My cut: the interactive overlay, no enabled hand.
  auto c = queltTableConditions(p, v, std::nullopt, 0, true, std::nullopt);
  EXPECT_TRUE(c.cutTurn);
  EXPECT_FALSE(c.canPlay);
  EXPECT_FALSE(c.cutWaiting);
  // Someone else cuts and no beat runs: the waiting overlay.
  v.hakemSeat = 1;
  c = queltTableConditions(payloadWithTurn(1), v, std::nullopt, 0, false, std::nullopt);
  EXPECT_TRUE(c.cutWaiting);
  EXPECT_FALSE(c.cutTurn);
  // Another seat's cut is replayed once per beat; my own hand cut never,
  // my automatic cut is.
  EXPECT_TRUE(queltTableConditions(p, v, tweenOf(PlayKind::deckCut, 5, 1), 0, false, std::nullopt).cutReplay);
  EXPECT_FALSE(queltTableConditions(p, v, tweenOf(PlayKind::deckCut, 5, 1), 0, false, 5).cutReplay);
  EXPECT_TRUE(queltTableConditions(p, v, tweenOf(PlayKind::deckCut, 6, 1), 0, false, 5).cutReplay);
  EXPECT_FALSE(queltTableConditions(p, v, tweenOf(PlayKind::deckCut, 5, 0), 0, false, std::nullopt).cutReplay);
  EXPECT_TRUE(queltTableConditions(p, v, tweenOf(PlayKind::deckCut, 5, 0, true), 0, false, std::nullopt).cutReplay);
  // Trump and play.
  v.phase = RoundPhase::awaitingTrump;
  EXPECT_TRUE(queltTableConditions(p, v, std::nullopt, 0, true, std::nullopt).trumpTurn);
  v.phase = RoundPhase::playing;
  c = queltTableConditions(p, v, std::nullopt, 0, true, std::nullopt);
  EXPECT_TRUE(c.canPlay);
  EXPECT_FALSE(c.trumpTurn);
  EXPECT_TRUE(queltTableConditions(p, v, tweenOf(PlayKind::trickWon, 9), 0, false, std::nullopt).hideTrick);
  // A complete match with nothing running.
  p.status = game::MatchStatus::complete;
  EXPECT_TRUE(queltTableConditions(p, v, std::nullopt, 0, false, std::nullopt).idleComplete);
}

TEST(QueltTableRules, DeferredLabel) {
  PlayerView v;
  EXPECT_EQ(queltDeferredLabel(v), std::nullopt);
  v.deferredTrumpPosition = 11;
  EXPECT_EQ(queltDeferredLabel(v), "11th");
  v.deferredTrumpPosition = 13;
  EXPECT_EQ(queltDeferredLabel(v), "13th");
  v.trumpSuit = game::Suit::s;
  EXPECT_EQ(queltDeferredLabel(v), std::nullopt);
}

TEST_F(QueltRulesWithEngine, WinningSeatMovesWithTheCardInFlight) {
  PlayerView v;
  v.trumpSuit = game::Suit::s;
  v.currentTrick.leadSeat = 0;
  v.currentTrick.plays = {{0, {game::Suit::h, 10}}};
  EXPECT_EQ(queltWinningSeat(v, std::nullopt, false), 0);
  EXPECT_EQ(queltWinningSeat(v, std::nullopt, true), std::nullopt);
  PlayerView target = v;
  target.currentTrick.plays.push_back({1, {game::Suit::s, 2}});
  auto tween = tweenOf(PlayKind::cardPlayed, 3, 1);
  tween.target.view = target.toJson();
  EXPECT_EQ(queltWinningSeat(v, tween, false), 1);
  EXPECT_EQ(queltFlyingSeat(tween), 1);
  PlayerView empty;
  EXPECT_EQ(queltWinningSeat(empty, std::nullopt, false), std::nullopt);
}

// A beat target that does not read leaves the mark on the presented view, and
// the failure reaches the error sink instead of vanishing.
TEST_F(QueltRulesWithEngine, WinningSeatReportsATargetThatDoesNotRead) {
  rt::RecordingErrorSink errors;
  rt::ScopedErrorSink scope{errors};
  PlayerView v;
  v.trumpSuit = game::Suit::s;
  v.currentTrick.leadSeat = 0;
  v.currentTrick.plays = {{0, {game::Suit::h, 10}}};
  auto tween = tweenOf(PlayKind::cardPlayed, 3, 1);
  tween.target.view = game::Json{{"phase", 7}};
  EXPECT_EQ(queltWinningSeat(v, tween, false), 0);
  ASSERT_EQ(errors.entries().size(), 1u);
  EXPECT_EQ(errors.entries()[0].context, "QueltTable.decodeView");
}

struct QueltTableTest : TableHarness {};

TEST_F(QueltTableTest, AutomaticUserPlaysAWholeOfflineMatch) {
  testing::seedEngine(20261214);
  auto host = std::make_shared<QueltPlayerHost>(hostOptions());
  mount(host);
  settle(50);
  ASSERT_NE(host->screen(), nullptr);
  PlayerGameScreen& screen = *host->screen();
  AutoUserLog log;
  bool shot = false;
  bool sawWaitingOrReplay = false;
  bool sawTrumpPrompt = false;
  bool sawRoundBanner = false;
  const int kMaxSteps = 60000;
  for (; log.steps < kMaxSteps; ++log.steps) {
    const auto* payload = screen.presented().payload();
    if (payload && payload->status == game::MatchStatus::complete && screen.eventPlayer().idle()) break;
    if (screen.trumpPrompt()) sawTrumpPrompt = true;
    if (hasKey(quelt_keys::kBanner)) sawRoundBanner = true;
    if (auto* cut = screen.cutOverlay(); cut && !cut->config().interactive) sawWaitingOrReplay = true;
    // One picture mid-round: the hand enabled and cards on the felt (written to
    // the screenshots folder when ZEPO_WRITE_SCREENSHOTS is set).
    if (!shot && screen.hand().config().enabled && payload) {
      auto view = PlayerView::fromJson(payload->view);
      if (view.currentTrick.plays.size() >= 2 && view.roundNumber >= 1) {
        settle(300);  // the hand has risen
        const char* write = std::getenv("ZEPO_WRITE_SCREENSHOTS");
        auto out = (write ? std::filesystem::path(ZEPO_SOURCE_DIR) / "docs/screenshots"
                          : std::filesystem::temp_directory_path()) /
                   "quelt-table.png";
        auto image = ui::renderSubtree(*tree.root());
        EXPECT_GT(image.totalAlpha(), 0);
        image.writePng(out.string());
        shot = true;
      }
    }
    if (!testing::autoUserStep(*this, screen, log, /*deferOnce=*/true, /*closeBanners=*/log.steps % 2 == 0))
      settle(120);
  }
  if (const auto* payload = screen.presented().payload(); payload && log.steps >= kMaxSteps) {
    auto view = PlayerView::fromJson(payload->view);
    std::cerr << "stalled: phase=" << game::quelt::roundPhaseToJson(view.phase) << " round=" << view.roundNumber
              << " turnSeat=" << view.turnSeat << " hakem=" << view.hakemSeat << " canAct=" << screen.eventPlayer().canAct()
              << " idle=" << screen.eventPlayer().idle() << " turn=" << (payload->turn ? payload->turn->seat : -1)
              << " cut=" << (screen.cutOverlay() != nullptr) << " trump=" << (screen.trumpPrompt() != nullptr)
              << " handEnabled=" << screen.hand().config().enabled << " legal=" << screen.hand().config().legal.size()
              << " cards=" << log.cardsPlayed << " cuts=" << log.cuts << " trumps=" << log.trumps
              << " defers=" << log.defers << "\n";
    if (screen.trumpPrompt())
      std::cerr << "prompt entering=" << screen.trumpPrompt()->entering() << " hasKey=" << hasKey(screen.trumpPrompt()->slotKey(game::Suit::h)) << "\n";
    if (screen.cutOverlay())
      std::cerr << "cut committed=" << screen.cutOverlay()->committed() << " interactive=" << screen.cutOverlay()->config().interactive << "\n";
  }
  ASSERT_LT(log.steps, kMaxSteps) << "the match did not finish";
  EXPECT_GT(log.cardsPlayed, 13);
  EXPECT_TRUE(shot);
  EXPECT_TRUE(sawWaitingOrReplay);
  EXPECT_TRUE(sawRoundBanner);
  // Closing a round banner ends its beat; the match carries on.
  EXPECT_GT(log.bannerCloses, 0);
  EXPECT_EQ(log.trumps + log.defers > 0, sawTrumpPrompt);
  EXPECT_GE(countEvents("round_completed"), 4);
  EXPECT_EQ(countEvents("game_completed"), 1);
  EXPECT_TRUE(host->core().finished());

  // The still match-over banner; "Back to Home" quits without abandoning.
  settle(200);
  ASSERT_TRUE(hasKey(quelt_keys::kBannerPrimary));
  ASSERT_TRUE(hasKey(quelt_keys::kBannerSecondary));
  EXPECT_TRUE(tap(quelt_keys::kBannerSecondary));
  sched.runUntilIdle();
  EXPECT_EQ(exits, 1);
  EXPECT_EQ(countEvents("match_abandoned"), 0);

  // The route closes: a complete match leaves no draft.
  tree.setRoot(nullptr);
  tree.flushLayout();
  sched.runUntilIdle();
  EXPECT_FALSE(store.draft().has_value());
}

TEST_F(QueltTableTest, PlayAgainStartsANewMatchOnTheSameScreen) {
  testing::seedEngine(7);
  auto host = std::make_shared<QueltPlayerHost>(hostOptions());
  mount(host);
  settle(50);
  PlayerGameScreen& screen = *host->screen();
  ASSERT_TRUE(tap(table::GameOptionsButton::kKey));
  EXPECT_TRUE(screen.menuOpen());
  ASSERT_TRUE(hasKey(table::OptionsMenu::kRestartKey));
  int startedBefore = countEvents("game_started");
  ASSERT_TRUE(tap(table::OptionsMenu::kRestartKey));
  settle(50);
  EXPECT_FALSE(screen.menuOpen());
  EXPECT_EQ(countEvents("game_started"), startedBefore + 1);
  ASSERT_NE(screen.presented().payload(), nullptr);
  auto view = PlayerView::fromJson(screen.presented().payload()->view);
  EXPECT_EQ(view.roundNumber, 1);
}


// A port with a fixed roster whose stream never speaks: the test drives the
// presented state itself.
class SilentPort : public player::PlayerPort {
 public:
  session::Detach attach(session::StreamHandler) override { return [] {}; }
  void send(const player::PlayerAction&) override {}
  void ready(std::int64_t) override {}
  int mySeat() const override { return 1; }
  std::vector<game::PlayerInfo> players() const override {
    return {{0, "Ada", false, std::nullopt}, {1, "Bo", true, std::nullopt}, {2, "Cy", true, std::nullopt},
            {3, "Di", true, std::nullopt}};
  }
  void sendEmote(const std::string&) override {}
  void sendSticker(const std::string&) override {}
  session::Detach attachReactions(session::ReactionHandler, session::ReactionHandler,
                                  session::ReactionHandler) override {
    return [] {};
  }
};

void collectTexts(const ui::Node& node, std::vector<std::string>& out) {
  if (auto* t = dynamic_cast<const ui::Text*>(&node)) out.push_back(t->text());
  for (const auto& c : node.children()) collectTexts(*c, out);
}

struct QueltBannerTest : TableHarness {
  SilentPort port;
  std::shared_ptr<PlayerGameScreen> screen;

  void SetUp() override {
    PlayerGameScreenConfig config;
    config.port = &port;
    config.scheduler = &sched;
    config.onRestart = [] {};
    config.onQuit = [this] { ++exits; };
    screen = std::make_shared<PlayerGameScreen>(config);
    mount(screen);
  }
  static player::MatchViewPayload payload(std::vector<int> roundWins, game::MatchStatus status,
                                          std::optional<int> winner = std::nullopt) {
    PlayerView v;
    v.seat = 1;
    v.phase = RoundPhase::complete;
    v.roundWins = std::move(roundWins);
    v.tricksWon = {3, 7};
    player::MatchViewPayload p;
    p.view = v.toJson();
    p.status = status;
    p.winner = winner;
    return p;
  }
  static std::shared_ptr<QueltPlay> roundPlay(PlayKind kind, int team, bool kot, bool gKot) {
    auto play = std::make_shared<QueltPlay>();
    play->kind = kind;
    play->team = team;
    play->kot = kot;
    play->gKot = gKot;
    play->tricks = std::vector<int>{3, 7};
    play->length = std::chrono::milliseconds(1550);
    return play;
  }
  // The first node of type T in the tree, depth first.
  template <class T>
  const T* findNode() const {
    std::function<const T*(const ui::Node&)> find = [&](const ui::Node& n) -> const T* {
      if (auto* found = dynamic_cast<const T*>(&n)) return found;
      for (const auto& child : n.children())
        if (auto* found = find(*child)) return found;
      return nullptr;
    };
    return tree.root() ? find(*tree.root()) : nullptr;
  }
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    collectTexts(*tree.root(), out);
    return out;
  }
  bool shows(const std::string& text) {
    auto t = texts();
    return std::find(t.begin(), t.end(), text) != t.end();
  }
};

TEST_F(QueltBannerTest, SpinnerUntilTheFirstPayload) { EXPECT_TRUE(hasKey(quelt_keys::kSpinner)); }

TEST_F(QueltBannerTest, RoundBannerShowsOwnSideFirstWithClose) {
  auto& state = screen->presented();
  state.seek(payload({2, 3}, game::MatchStatus::inProgress));
  state.begin(roundPlay(PlayKind::roundWon, 1, false, false), payload({2, 4}, game::MatchStatus::inProgress),
              std::chrono::milliseconds(1550));
  settle(400);
  EXPECT_TRUE(hasKey(quelt_keys::kBanner));
  // Seat 1 is on team 1, which took 7 tricks against 3.
  EXPECT_TRUE(shows("You Won"));
  EXPECT_TRUE(shows("7 – 3"));
  EXPECT_FALSE(shows("MATCH COMPLETE"));
  ASSERT_TRUE(hasKey(quelt_keys::kBannerClose));
}

TEST_F(QueltBannerTest, LastRoundShowsTheMatchBannerWhichStays) {
  auto& state = screen->presented();
  state.seek(payload({6, 5}, game::MatchStatus::inProgress));
  state.begin(roundPlay(PlayKind::roundWon, 0, false, false), payload({7, 5}, game::MatchStatus::complete, 0),
              std::chrono::milliseconds(1550));
  settle(400);
  EXPECT_TRUE(shows("MATCH COMPLETE"));
  EXPECT_TRUE(shows("You Lose"));
  EXPECT_TRUE(shows("5 – 7"));
  state.commit();
  settle(100);
  // Idle and complete: the still banner with both buttons.
  EXPECT_TRUE(shows("MATCH COMPLETE"));
  EXPECT_TRUE(hasKey(quelt_keys::kBannerPrimary));
  ASSERT_TRUE(tap(quelt_keys::kBannerSecondary));
  EXPECT_EQ(exits, 1);
}

TEST_F(QueltBannerTest, CompleteMatchWithoutWinnerCountsTeamZero) {
  screen->presented().seek(payload({7, 3}, game::MatchStatus::complete));
  settle(100);
  EXPECT_TRUE(shows("You Lose"));  // seat 1 is on team 1
  EXPECT_TRUE(shows("3 – 7"));
}

TEST_F(QueltBannerTest, SweepCelebratesOncePerRoundAcrossTheHold) {
  auto& state = screen->presented();
  state.seek(payload({1, 1}, game::MatchStatus::inProgress));
  auto won = roundPlay(PlayKind::roundWon, 1, true, true);
  state.begin(won, payload({1, 2}, game::MatchStatus::inProgress), std::chrono::milliseconds(1550));
  settle(1500);
  state.commit();
  state.begin(roundPlay(PlayKind::roundOverHold, 1, true, true), payload({1, 2}, game::MatchStatus::inProgress),
              std::chrono::milliseconds(2000));
  settle(1500);
  EXPECT_EQ(haptics.heavyImpacts, 1);
  const auto* celebration = findNode<table::SweepCelebration>();
  ASSERT_NE(celebration, nullptr);
  EXPECT_TRUE(celebration->gKot());
  // The sweep's own score: my 7, a dash, their 3.
  EXPECT_TRUE(shows("7"));
  EXPECT_TRUE(shows("3"));
  EXPECT_TRUE(hasKey(quelt_keys::kBannerShare));
}

// The sweep's panel is placed clear of the partner's name and the user's own
// seat, both of which breathe (scaled about their centres) while the winning
// team celebrates. It keeps its place from its landing through the hand-over
// to the hold: placed from the seats' breathing boxes, each rebuild moved it
// by part of a pixel, and the window painted the whole panel again in the
// middle of the burst.
TEST_F(QueltBannerTest, SweepPanelKeepsItsPlaceWhileTheSeatsBreathe) {
  tree.setSize({1280, 720});
  auto& state = screen->presented();
  state.seek(payload({1, 1}, game::MatchStatus::inProgress));
  state.begin(roundPlay(PlayKind::roundWon, 1, true, true), payload({1, 2}, game::MatchStatus::inProgress),
              std::chrono::milliseconds(1550));
  settle(600);  // landed
  auto plate = [&] {
    const auto* celebration = findNode<table::SweepCelebration>();
    return celebration ? celebration->emblem()->rectInRoot() : std::nullopt;
  };
  const auto landed = plate();
  ASSERT_TRUE(landed);
  std::set<double> partnerNameTops;
  auto watch = [&](int ms) {
    for (int t = 0; t < ms; t += 16) {
      settle(16);
      const auto now = plate();
      ASSERT_TRUE(now);
      ASSERT_EQ(*now, *landed) << "at " << t << " ms";
      partnerNameTops.insert(tree.rectOf(quelt_keys::seat(3) + "-label")->top);
    }
  };
  watch(900);
  state.commit();
  state.begin(roundPlay(PlayKind::roundOverHold, 1, true, true), payload({1, 2}, game::MatchStatus::inProgress),
              std::chrono::milliseconds(2000));
  watch(900);
  EXPECT_GT(partnerNameTops.size(), 3u);  // the partner's name breathes
}

// A sweep over the whole table: while the burst flies over the seats and
// the felt (the table restored from the window's kept copy, the landed
// panel from its kept layer, its frosted buttons blurring the burst live)
// and once the emblem pulses alone, every frame shows what a whole repaint
// of the table shows. The celebrating seats' glows step under it, each
// restoring the table under itself from an image of its own.
TEST_F(QueltBannerTest, SweepFramesShowWhatAWholeRepaintShows) {
  tree.setSize({1280, 720});
  auto& state = screen->presented();
  state.seek(payload({1, 1}, game::MatchStatus::inProgress));
  settle(100);
  table::test_support::PartialFrames frames{tree, {1280, 720}};
  frames.frame();
  state.begin(roundPlay(PlayKind::roundWon, 1, true, true), payload({1, 2}, game::MatchStatus::inProgress),
              std::chrono::milliseconds(1550));
  int partial = 0, overKeptTable = 0, overKeptSeats = 0;
  for (int ms = 0; ms < 3200; ms += 16) {  // the slam, the burst, then the pulse alone
    settle(16);
    frames.frame();
    SCOPED_TRACE(::testing::Message() << "at " << ms << " ms");
    EXPECT_LE(frames.differenceFromFullRepaint(), table::test_support::kClipPathEdgeLevels);
    if (!frames.lastWasFull()) ++partial;
    const auto* celebration = findNode<table::SweepCelebration>();
    if (celebration && celebration->bursting() && tree.keptBackdropBytes(celebration) > 0) ++overKeptTable;
    if (tree.innerBackdropBytes() > 0) ++overKeptSeats;
  }
  EXPECT_GT(partial, 150);
  EXPECT_GT(overKeptTable, 100);  // most of the burst's 2.4 s
  EXPECT_GT(overKeptSeats, 100);
}

// A sweep's panel keeps to the table between the partner's name and the
// user's own seat, shown smaller where that room is short (a small window),
// while its burst flies over the whole table.
TEST_F(QueltBannerTest, SweepPanelLiesBetweenThePartnersNameAndTheUsersSeat) {
  for (const ui::Size window : {ui::Size{900, 600}, ui::Size{1280, 720}}) {
    SCOPED_TRACE(::testing::Message() << window.width << "x" << window.height);
    SetUp();
    tree.setSize(window);
    auto& state = screen->presented();
    state.seek(payload({1, 1}, game::MatchStatus::inProgress));
    settle(100);
    state.begin(roundPlay(PlayKind::roundWon, 1, true, false), payload({1, 2}, game::MatchStatus::inProgress),
                std::chrono::milliseconds(1550));
    settle(1000);  // landed
    const auto* celebration = findNode<table::SweepCelebration>();
    ASSERT_NE(celebration, nullptr);
    const auto& emblem = *celebration->emblem();
    const auto toRoot = emblem.transformToRoot();
    ASSERT_TRUE(toRoot);
    const ui::Rect plate = toRoot->mapRect(ui::Rect({0, 0}, emblem.size()));
    const auto partnerName = tree.rectOf(quelt_keys::seat(3) + "-label");  // across from seat 1
    const auto mine = tree.rectOf(quelt_keys::seat(1));
    const auto close = tree.rectOf(quelt_keys::kBannerClose);
    ASSERT_TRUE(partnerName && mine && close);
    EXPECT_GE(plate.top, partnerName->bottom());
    EXPECT_LE(close->bottom(), mine->top);
    // The burst still has the whole table.
    const auto celebrationToRoot = celebration->transformToRoot();
    ASSERT_TRUE(celebrationToRoot);
    EXPECT_LE(celebrationToRoot->mapRect(ui::Rect({0, 0}, celebration->size())).top, partnerName->top);
  }
}

// The cut prompt's panel (waiting for another seat, or the user's own cut
// with its hint) keeps to the table between the partner's name and the
// user's own seat, shown smaller where that room is short.
TEST_F(QueltBannerTest, CutPromptLiesBetweenThePartnersNameAndTheUsersSeat) {
  for (const bool mine : {false, true})
    for (const ui::Size window : {ui::Size{900, 600}, ui::Size{1280, 720}}) {
      SCOPED_TRACE(::testing::Message() << (mine ? "my cut " : "waiting ") << window.width << "x" << window.height);
      SetUp();
      tree.setSize(window);
      PlayerView v;
      v.seat = 1;
      v.phase = RoundPhase::awaitingCut;
      v.hakemSeat = mine ? 1 : 2;
      v.dealerSeat = mine ? 0 : 1;
      v.roundWins = {2, 3};
      auto p = payloadWithTurn(v.hakemSeat);
      p.view = v.toJson();
      p.status = game::MatchStatus::inProgress;
      screen->presented().seek(p);
      settle(1000);
      const auto* overlay = findNode<table::CutDeckOverlay>();
      ASSERT_NE(overlay, nullptr);
      const auto deck = tree.rectOf(overlay->deckKey());
      const auto partnerName = tree.rectOf(quelt_keys::seat(3) + "-label");  // across from seat 1
      const auto me = tree.rectOf(quelt_keys::seat(1));
      ASSERT_TRUE(deck && partnerName && me);
      // The panel's texts lie over the deck, all of it under the name.
      ui::Rect texts;
      std::function<void(const ui::Node&)> collect = [&](const ui::Node& n) {
        if (dynamic_cast<const ui::Text*>(&n)) {
          if (auto toRoot = n.transformToRoot()) {
            const ui::Rect r = toRoot->mapRect(ui::Rect({0, 0}, n.size()));
            texts = texts.isEmpty() ? r : texts.expandToInclude(r);
          }
        }
        for (const auto& child : n.children()) collect(*child);
      };
      collect(*overlay);
      EXPECT_GE(texts.top, partnerName->bottom());
      EXPECT_LE(deck->bottom(), me->top);
    }
}

// Forwards to a real port and keeps the kick handler the table installs.
class KickPort : public player::PlayerPort {
 public:
  explicit KickPort(player::PlayerPort& inner) : inner_(inner) {}
  session::Detach attach(session::StreamHandler h) override { return inner_.attach(std::move(h)); }
  void send(const player::PlayerAction& a) override { inner_.send(a); }
  void ready(std::int64_t id) override { inner_.ready(id); }
  int mySeat() const override { return inner_.mySeat(); }
  std::vector<game::PlayerInfo> players() const override { return inner_.players(); }
  void sendEmote(const std::string& c) override { inner_.sendEmote(c); }
  void sendSticker(const std::string& c) override { inner_.sendSticker(c); }
  session::Detach attachReactions(session::ReactionHandler, session::ReactionHandler kicked,
                                  session::ReactionHandler) override {
    onKicked = std::move(kicked);
    return [this] { onKicked = nullptr; };
  }
  session::ReactionHandler onKicked;

 private:
  player::PlayerPort& inner_;
};

TEST_F(QueltTableTest, KickedPlayersShowAToastForFourSeconds) {
  session::OfflineQueltSession session(sched, 3);
  player::QueltSessionPlayerPort inner(session);
  KickPort port(inner);
  PlayerGameScreenConfig config;
  config.port = &port;
  config.scheduler = &sched;
  auto screen = std::make_shared<PlayerGameScreen>(config);
  mount(screen);
  settle(50);
  ASSERT_TRUE(port.onKicked);
  std::string name = session.players()[1].name;
  port.onKicked(1, "inactivity");
  tree.flushLayout();
  EXPECT_EQ(screen->kickToast(), name + " got kicked (inactivity)");
  EXPECT_TRUE(hasKey(table::kKickToastKey));
  settle(3000);
  port.onKicked(9, "vote");
  tree.flushLayout();
  EXPECT_EQ(screen->kickToast(), "A player got kicked");
  settle(3000);
  EXPECT_TRUE(hasKey(table::kKickToastKey));
  settle(1100);
  EXPECT_FALSE(hasKey(table::kKickToastKey));
  // Leaving the tree undoes the registration.
  tree.setRoot(nullptr);
  tree.flushLayout();
  EXPECT_FALSE(port.onKicked);
}

}  // namespace
}  // namespace zepo::tablescreens
