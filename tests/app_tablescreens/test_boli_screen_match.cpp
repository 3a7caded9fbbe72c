// The Boli table screen over a real offline session, in virtual time: an
// automatic user cuts, bids and passes through the bid panel, names the
// trump when asked and plays legal cards by tapping them, until the match
// is over.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "app/game/boli_rules.hpp"
#include "app/game/engine_bridge.hpp"
#include "app/game/engine_library.hpp"
#include "app/player/boli_play.hpp"
#include "app/player/event_player.hpp"
#include "app/player/presented_state.hpp"
#include "app/rt/virtual_scheduler.hpp"
#include "app/session/offline_boli_session.hpp"
#include "app/shell/analytics.hpp"
#include "app/table/bid_panel.hpp"
#include "app/table/cut_deck.hpp"
#include "app/table/interactive_hand.hpp"
#include "app/table/suit_select.hpp"
#include "app/tablescreens/boli_banners.hpp"
#include "app/tablescreens/boli_screen_parts.hpp"
#include "app/tablescreens/boli_table_screen.hpp"
#include "test_boli_support.hpp"
#include "app/ui/animation.hpp"
#include "app/ui/gestures.hpp"
#include "app/ui/offscreen.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::tablescreens {
namespace {

using std::chrono::milliseconds;

using testing::boliTestEngine;
using testing::seedBoliTestEngine;

// Plays whole Boli matches through the real table screen, on a virtual clock and with pointer
// events instead of calls into the session. mount() chains session, port and screen; run() moves
// the clock and lays out after each step; pointer() and the taps built on it feed the tree.
// playUntilMatchOver() repeatedly reads the presented state, sees which control waits for the user
// and answers it, while noting what it saw in Counts. The config holds a plain pointer to the
// port, and the port a reference to the session, so the screen has to leave the tree while both
// still exist.
struct BoliScreenMatch : ::testing::Test {
  game::ScopedEngineOverride override{boliTestEngine()};
  rt::VirtualScheduler sched;
  ui::SchedulerTicker ticker{sched, milliseconds(10)};
  ui::ScopedTicker scope{ticker};
  ui::Tree tree{nullptr, &sched};
  std::unique_ptr<session::OfflineBoliSession> session;
  std::unique_ptr<player::BoliSessionPlayerPort> port;
  std::shared_ptr<BoliPlayerGameScreen> screen;
  shell::RecordingAnalyticsSink analytics;
  shell::ScopedAnalyticsSink analyticsScope{analytics};
  // Kept in step with the scheduler by run() alone, and used to stamp pointer events. Advancing
  // sched directly would leave the stamps behind.
  rt::Micros now{0};
  int quits = 0, restarts = 0, completes = 0;

  BoliScreenMatch() { tree.setSize({1280, 720}); }
  // Takes the table off the tree and drains queued work while the port and session are still
  // there; member destruction starts only after this body.
  ~BoliScreenMatch() override {
    tree.setRoot(nullptr);
    tree.flushLayout();
    sched.runUntilIdle();
  }

  void mount(SessionMode mode = SessionMode::offline) {
    session = std::make_unique<session::OfflineBoliSession>(sched, 2);
    port = std::make_unique<player::BoliSessionPlayerPort>(*session);
    BoliTableScreenConfig c;
    c.port = port.get();
    c.onQuit = [this] { ++quits; };
    // Only an offline table gets a restart callback. The count goes up before the session
    // restarts, so it equals the number of presses.
    if (mode == SessionMode::offline) c.onRestart = [this] { ++restarts; session->restart(); };
    c.tableStyle = shell::TableBackgroundStyle::greenFelt;
    c.mode = mode;
    c.aiLevel = 2;
    c.gcMatchKey = "test-match";
    c.onMatchComplete = [this] { ++completes; };
    screen = ui::make<BoliPlayerGameScreen>(std::move(c));
    tree.setRoot(screen);
    tree.flushLayout();
  }
  // Advances in steps of at most step and cuts the last one to fit: run(50 ms, 20 ms) moves 20, 20
  // and 10. Laying out after every step lets the tree follow changes that timers made.
  void run(milliseconds d, milliseconds step = milliseconds(10)) {
    auto end = now + d;
    while (now < end) {
      auto s = std::min<rt::Micros>(step, end - now);
      sched.advance(s);
      now += s;
      tree.flushLayout();
    }
  }
  void pointer(ui::PointerKind kind, ui::Point at) {
    ui::PointerEvent e;
    e.kind = kind;
    e.position = at;
    e.time = now;
    tree.dispatchPointer(e);
    tree.flushLayout();
  }
  // Holds for 20 ms of virtual time between down and up. The result is true whatever the tap hit;
  // callers that care must check the effect themselves.
  bool tapAt(ui::Point at) {
    pointer(ui::PointerKind::down, at);
    run(milliseconds(20));
    pointer(ui::PointerKind::up, at);
    return true;
  }
  // False means that no node with this key has a rectangle, so nothing was tapped.
  bool tapKey(const std::string& key) {
    auto r = tree.rectOf(key);
    if (!r) return false;
    return tapAt(r->center());
  }
  struct Counts {
    int cuts = 0, bids = 0, passes = 0, trumps = 0, cards = 0;
    // Sets, because the loop samples the same hand and the same beat on many steps and each must
    // count once.
    std::set<int> handsSeen, handWonBeats;
    bool shot = false;
  };
  // Plays as the automatic user until the match is over and no beat runs;
  // false when the match did not end or a control could not be found.
  bool playUntilMatchOver(Counts& n) {
    // Every step runs at least 40 ms, so the limit is 60000 x 40 ms, or 40 minutes of virtual
    // time, before a stuck match fails the test.
    const int kMaxSteps = 60000;
  for (int steps = 0; steps < kMaxSteps; ++steps) {
    run(milliseconds(40), milliseconds(20));
    auto* presented = screen->presented();
    if (!presented) return false;
    const auto* payload = presented->payload();
    if (!payload) continue;
    // A complete status is not enough while a beat still runs. The loop then goes on, so the
    // closing hand's beat can still be recorded below.
    if (payload->status == game::MatchStatus::complete && !presented->activeTween()) return true;
    auto v = view();
    n.handsSeen.insert(v.handNumber);
    if (const auto& t = presented->activeTween()) {
      auto play = std::dynamic_pointer_cast<const player::BoliPlay>(t->play);
      if (play && play->kind == player::BoliPlayKind::handWon) n.handWonBeats.insert(t->beat);
    }

    if (auto* cut = screen->cutOverlay(); cut && cut->config().interactive && !cut->committed()) {
      auto r = tree.rectOf(cut->deckKey());
      if (!r) return false;
      // Drags straight up from the middle of the deck to 30% of its height: a deck at top 100 with
      // height 200 is dragged from y 200 to y 160.
      ui::Point a{r->left + r->width / 2, r->top + r->height * 0.5};
      ui::Point b{r->left + r->width / 2, r->top + r->height * 0.3};
      pointer(ui::PointerKind::down, a);
      pointer(ui::PointerKind::move, b);
      pointer(ui::PointerKind::up, b);
      ++n.cuts;
      continue;
    }
    // A panel that is flying or has already sent its answer is left alone, so one decision is not
    // tapped twice.
    if (auto* panel = screen->bidPanel(); panel && !panel->flying() && !panel->sent()) {
      // Bid in odd hands when a bid is possible, pass otherwise.
      if (v.handNumber % 2 == 1 && panel->view().canBid) {
        if (!tapKey(panel->bidKey())) return false;
        ++n.bids;
      } else {
        if (!tapKey(panel->passKey())) return false;
        ++n.passes;
      }
      continue;
    }
    if (auto* prompt = screen->queltPrompt(); prompt && !prompt->pickedSuit() && !prompt->entering()) {
      // Names the suit of the first card held, which is enough to get an answer through; an empty
      // hand falls back to Suit::s.
      game::Suit best = v.ownHand.empty() ? game::Suit::s : v.ownHand.front().suit;
      if (!tapKey(prompt->slotKey(best))) return false;
      // Counts only a tap the prompt accepted. Otherwise a later step finds the prompt still open
      // and tries again.
      if (prompt->pickedSuit()) ++n.trumps;
      continue;
    }
    auto* hand = screen->hand();
    if (hand && hand->config().enabled && !hand->config().legal.empty()) {
      // Takes one picture for all matches, from the second hand on and with at least three cards
      // in the trick, so the table is well filled.
      if (!n.shot && v.handNumber >= 2 && v.currentTrick.plays.size() >= 3) {
        n.shot = true;
        run(milliseconds(300));  // the hand has risen
        auto img = ui::renderSubtree(*tree.root());
        const char* write = std::getenv("ZEPO_WRITE_SCREENSHOTS");
        auto dir = write ? std::filesystem::path(ZEPO_SOURCE_DIR) / "docs/screenshots"
                         : std::filesystem::temp_directory_path();
        img.writePng((dir / "boli-table.png").string());
        EXPECT_GT(img.totalAlpha(), 0);
      }
      const auto& card = hand->config().legal.front();
      auto r = tree.rectOf(hand->faceKey(card));
      if (!r) return false;
      // Aims near the card's left edge instead of its center: a face at left 100, top 500 and
      // height 100 is tapped at (104, 560).
      ui::Point at{r->left + 4, r->top + r->height * 0.6};
      tapAt(at);
      run(milliseconds(40));
      // If the first tap only selected the card, a second tap at the same point plays it. If the
      // selection is already gone, no second tap is sent.
      if (hand->selectedCard() == card) tapAt(at);
      ++n.cards;
    }
  }
    return false;
  }
  // Parses the presented view anew on each call. There must be a payload, since it is read without
  // a check.
  game::boli::PlayerView view() const {
    return game::boli::PlayerView::fromJson(screen->presented()->payload()->view);
  }
};

TEST_F(BoliScreenMatch, PlaysAWholeMatchThroughTheTable) {
  const char* seedText = std::getenv("BOLI_SEED");
  // Seeds before mount() creates the session, so the run starts from a known random state;
  // BOLI_SEED, read as decimal, replaces the default 7.
  ASSERT_TRUE(seedBoliTestEngine(seedText ? std::strtoull(seedText, nullptr, 10) : 7));
  mount();
  Counts n;
  ASSERT_TRUE(playUntilMatchOver(n)) << "the match did not end";
  EXPECT_EQ(screen->presented()->payload()->status, game::MatchStatus::complete);
  EXPECT_GE(n.bids, 1);
  EXPECT_GE(n.passes, 1);
  EXPECT_GE(n.cards, 8);
  EXPECT_GE(completes, 1);
  EXPECT_GE(n.handsSeen.size(), 2u);
  // Every hand reported once, the match's end once.
  auto counted = [&](const char* name) {
    int k = 0;
    for (const auto& e : analytics.events) k += e.name == name;
    return k;
  };
  EXPECT_EQ(counted("round_completed"), int(n.handWonBeats.size()));
  EXPECT_EQ(counted("game_completed"), 1);
  // The match-over banner offers another match, which reaches the same screen.
  int matches = 1;
  // Each pass presses the banner once, so restarts equals matches at the check. With no cut seen
  // in match 1, the first press gives 1 and 1, match 2 is played and the next press gives 2 and 2.
  // The eighth press is the last.
  for (;;) {
    run(milliseconds(100));
    ASSERT_NE(screen->handOver(), nullptr);
    EXPECT_TRUE(screen->handOver()->matchOver());
    ASSERT_TRUE(tapKey("boli-banner-primary"));
    EXPECT_EQ(restarts, matches);
    run(milliseconds(500));
    EXPECT_EQ(screen->handOver(), nullptr);
    EXPECT_EQ(screen->presented()->payload()->status, game::MatchStatus::inProgress);
    EXPECT_EQ(view().handNumber, 1);
    // The user cuts only when sitting to the dealer's right, which some
    // matches never bring: play on until the user has cut and been asked
    // for trump.
    if ((n.cuts > 0 && n.trumps > 0) || matches == 8) break;
    ASSERT_TRUE(playUntilMatchOver(n)) << "match " << matches + 1 << " did not end";
    ++matches;
    EXPECT_EQ(counted("game_completed"), matches);
  }
  EXPECT_GE(n.cuts, 1);
  EXPECT_GE(n.trumps, 1);
  // Counts is never reset, so this compares totals over all matches played, and relies on beat
  // numbers not repeating after a restart.
  EXPECT_EQ(counted("round_completed"), int(n.handWonBeats.size()));
}

}  // namespace
}  // namespace zepo::tablescreens
