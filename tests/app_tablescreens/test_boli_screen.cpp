// The Boli table screen over a scripted session: what it offers in each
// state of the match, the kick toast, the options menu, the hand report and
// the cut replay.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "app/player/event_player.hpp"
#include "app/player/presented_state.hpp"
#include "app/rt/virtual_scheduler.hpp"
#include "app/rt/error_sink.hpp"
#include "app/shell/analytics.hpp"
#include "app/social/share_facility.hpp"
#include "app/social/share_texts.hpp"
#include "app/shell/reactions.hpp"
#include "app/shell/sound_player.hpp"
#include "app/shell/sounds.hpp"
#include "app/game/boli_model.hpp"
#include "app/table/reaction_controller.hpp"
#include "app/table/reaction_picker.hpp"
#include "app/table/bid_panel.hpp"
#include "app/table/bid_score_line.hpp"
#include "app/table/cut_deck.hpp"
#include "app/table/interactive_hand.hpp"
#include "app/table/options_menu.hpp"
#include "app/table/suit_select.hpp"
#include "app/tablescreens/boli_banners.hpp"
#include "app/tablescreens/boli_effects.hpp"
#include "app/tablescreens/boli_screen_parts.hpp"
#include "app/tablescreens/boli_table_screen.hpp"
#include "test_boli_support.hpp"
#include "app_table/partial_frames.hpp"
#include "app/ui/animation.hpp"
#include "app/ui/effects.hpp"
#include "app/ui/gestures.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::tablescreens {
namespace {

using game::Card;
using game::Suit;
using game::boli::Bid;
using game::boli::PlayerView;
using game::boli::RoundPhase;
using session::MatchViewPayload;
using std::chrono::milliseconds;

// A session whose stream the test writes; it records the user's actions.
class ScriptedBoliSession : public session::BoliGameSession {
 public:
  using BoliGameSession::BoliGameSession;
  // The names the expected texts rely on: even seats You, Bo and Dan are team 0, odd seats Ana,
  // Mira and Eve team 1.
  std::vector<game::PlayerInfo> players() const override {
    std::vector<game::PlayerInfo> out;
    const char* names[] = {"You", "Ana", "Bo", "Mira", "Dan", "Eve"};
    for (int s = 0; s < 6; ++s) out.push_back({s, names[s], s != 0, {}});
    return out;
  }
  // Holds one handler at a time. The returned function clears it through the captured this, so it
  // must not be called once the session is gone.
  session::Detach setStreamHandler(session::StreamHandler handler) override {
    handler_ = std::move(handler);
    return [this] { handler_ = nullptr; };
  }
  // Like the other actions below, this only records the call and answers with an empty result. No
  // event comes back, so the table keeps its state until the test emits the next message.
  std::optional<std::string> playCard(const Card& card) override {
    played.push_back(card);
    return std::nullopt;
  }
  std::optional<std::string> cutDeck(int index) override {
    cuts.push_back(index);
    return std::nullopt;
  }
  std::optional<std::string> placeBid(int amount) override {
    bids.push_back(amount);
    return std::nullopt;
  }
  std::optional<std::string> passBid() override {
    ++passes;
    return std::nullopt;
  }
  std::optional<std::string> declareQuelt(Suit suit) override {
    trumps.push_back(suit);
    return std::nullopt;
  }
  // Calls the handler directly, before returning. With no handler attached the message is dropped
  // without an error.
  void emit(const session::StreamMessage& m) {
    if (handler_) handler_(m);
  }

  // Actions are kept in the order of the calls, so comparing a whole list also proves that nothing
  // was sent twice.
  std::vector<Card> played;
  std::vector<int> cuts, bids;
  int passes = 0;
  std::vector<Suit> trumps;

 private:
  session::StreamHandler handler_;
};

// The user is seat 0 with two cards of each suit. No bid turn, bid or trick is set, so each test
// adds just the state it is about. The hearts are 10 and 2, which the test of the legal cards
// depends on.
PlayerView baseView() {
  PlayerView v;
  v.seat = 0;
  v.dealerSeat = 5;
  v.phase = RoundPhase::bidding;
  v.ownHand = {{Suit::s, 14}, {Suit::h, 10}, {Suit::d, 3}, {Suit::c, 7}, {Suit::s, 9}, {Suit::h, 2}, {Suit::d, 11},
               {Suit::c, 13}};
  v.tricksWon = {0, 0, 0, 0, 0, 0};
  return v;
}

// A hand just over: seat 1 bid 7, and team 0 leads by 3.
PlayerView completedHandView() {
  PlayerView v = baseView();
  v.phase = RoundPhase::complete;
  v.bidderSeat = 1;
  v.highestBid = Bid{1, 7};
  v.lead = 3;
  v.leadingTeam = 0;
  return v;
}

// The turn is an argument of its own and is not read from the view's turnSeat or bidTurnSeat, so a
// test can pass a view that names a turn while the payload carries none. An empty turnSeat leaves
// the payload's turn out.
MatchViewPayload payloadOf(const PlayerView& v, std::optional<int> turnSeat) {
  MatchViewPayload p;
  p.view = v.toJson();
  if (turnSeat) {
    session::TurnInfo t;
    t.turnId = 1;
    t.seat = *turnSeat;
    p.turn = t;
  }
  return p;
}

// The order of the members matters, as they are destroyed in reverse: the screen's pointer goes
// first, then the port before the session it refers to, then the tree, the ticker and the
// scheduler they run on.
struct BoliScreenTest : ::testing::Test {
  // Declared first, so the test engine is in place before any other member is built and is taken
  // away after all of them are gone.
  game::ScopedEngineOverride engine{testing::boliTestEngine()};
  rt::VirtualScheduler sched;
  // One tick every 10 ms of virtual time, the same step that run() uses.
  ui::SchedulerTicker ticker{sched, milliseconds(10)};
  ui::ScopedTicker scope{ticker};
  ui::Tree tree{nullptr, &sched};
  ScriptedBoliSession session{sched};
  player::BoliSessionPlayerPort port{session};
  shell::RecordingAnalyticsSink analytics;
  shell::ScopedAnalyticsSink analyticsScope{analytics};
  std::shared_ptr<BoliPlayerGameScreen> screen;
  // Virtual time as the test counts it, used to stamp pointer events. Only run() moves it, so it
  // does not follow a scheduler that is advanced directly.
  rt::Micros now{0};
  int quits = 0, restarts = 0, completes = 0;
  // Read by mount(), so a test that shares must set it before mounting.
  social::ShareFacility* shareFacility = nullptr;

  BoliScreenTest() { tree.setSize({1280, 720}); }
  // Takes the screen out of the tree and lets pending timers run while the session, the analytics
  // and the counters they may reach are still alive.
  ~BoliScreenTest() override {
    tree.setRoot(nullptr);
    tree.flushLayout();
    sched.runUntilIdle();
  }
  // Each call builds a new screen on the same session and port and puts it at the root in place of
  // the last one. The restart callback is given offline only, and the menu and the match-over
  // banner differ by it.
  void mount(SessionMode mode = SessionMode::offline) {
    BoliTableScreenConfig c;
    c.port = &port;
    c.onQuit = [this] { ++quits; };
    if (mode == SessionMode::offline) c.onRestart = [this] { ++restarts; };
    c.mode = mode;
    c.onMatchComplete = [this] { ++completes; };
    c.share = shareFacility;
    screen = ui::make<BoliPlayerGameScreen>(std::move(c));
    tree.setRoot(screen);
    tree.flushLayout();
  }
  // Sets the state without an event, so no beat plays. The 20 ms are two ticks, in which the
  // screen rebuilds before the test looks at it.
  void snapshot(const PlayerView& v, std::optional<int> turnSeat) {
    session.emit(session::StreamSnapshot{payloadOf(v, turnSeat)});
    run(milliseconds(20));
  }
  // The payload is the state after the event. On return the beat is already 20 ms old, which the
  // waits in the tests have to count in.
  void event(game::Json e, const PlayerView& after, std::optional<int> turnSeat, bool autoPlayed = false) {
    session::StreamEvent ev;
    ev.event = std::move(e);
    ev.payload = payloadOf(after, turnSeat);
    ev.autoPlayed = autoPlayed;
    session.emit(ev);
    run(milliseconds(20));
  }
  // Advances in steps of at most 10 ms and lays out after each one, so whatever a tick changed is
  // in place before the next; 25 ms is split into 10, 10 and 5.
  void run(milliseconds d) {
    auto end = now + d;
    while (now < end) {
      auto s = std::min<rt::Micros>(milliseconds(10), end - now);
      sched.advance(s);
      now += s;
      tree.flushLayout();
    }
  }
  bool has(const std::string& key) const { return tree.rectOf(key).has_value(); }
  // Press and release happen at one place and at one moment. No virtual time passes, so anything
  // that a tap starts with a delay needs a run() afterwards.
  void tapAt(ui::Point p) {
    for (auto kind : {ui::PointerKind::down, ui::PointerKind::up}) {
      ui::PointerEvent e;
      e.kind = kind;
      e.position = p;
      e.time = now;
      tree.dispatchPointer(e);
      tree.flushLayout();
    }
  }
  // A missing key fails the test, but the fatal check leaves this helper only; the calling test
  // goes on.
  void tapKey(const std::string& key) {
    auto r = tree.rectOf(key);
    ASSERT_TRUE(r) << key;
    tapAt(r->center());
  }
  std::string textOf(const std::string& key) const {
    auto* t = dynamic_cast<ui::Text*>(tree.findByKey(key));
    return t ? t->text() : "<none>";
  }
  int count(const std::string& name) const {
    int n = 0;
    for (const auto& e : analytics.events) n += e.name == name;
    return n;
  }
};

// The spinner and the table exclude each other, and one snapshot, even without a turn, is enough
// to switch. Seat 5 stands for the seats being laid out and not just the root.
TEST_F(BoliScreenTest, SpinnerUntilTheFirstPayload) {
  mount();
  EXPECT_TRUE(has("boli-spinner"));
  EXPECT_FALSE(has("boli-root"));
  snapshot(baseView(), std::nullopt);
  EXPECT_FALSE(has("boli-spinner"));
  EXPECT_TRUE(has("boli-root"));
  EXPECT_TRUE(has("boli-seat-5"));
}

TEST_F(BoliScreenTest, AnotherSeatBiddingShowsTheLabelMyTurnShowsThePanel) {
  mount();
  auto v = baseView();
  v.bidTurnSeat = 2;
  v.highestBid = Bid{3, 7};
  snapshot(v, 2);
  EXPECT_TRUE(has("boli-bidding-label"));
  // The panel is null while another seat bids, so the tests ask the screen for it again after each
  // snapshot and do not keep the pointer.
  EXPECT_EQ(screen->bidPanel(), nullptr);

  v.bidTurnSeat = 0;
  snapshot(v, 0);
  EXPECT_FALSE(has("boli-bidding-label"));
  ASSERT_NE(screen->bidPanel(), nullptr);
  // The panel's lower limit is 7 + 1; the view's own bidMinimum is not set here.
  EXPECT_EQ(screen->bidPanel()->view().lower, 8);  // above the highest bid
  EXPECT_EQ(screen->bidPanel()->view().subtitle, "Mira bid 7");
  tapKey(screen->bidPanel()->passKey());
  // The tap does not have to reach the session at once: the count is read 50 ms later.
  run(milliseconds(50));
  EXPECT_EQ(session.passes, 1);
}

TEST_F(BoliScreenTest, MyBidFliesToMySeatThenIsSent) {
  mount();
  auto v = baseView();
  v.bidTurnSeat = 0;
  v.bidMinimum = 6;
  snapshot(v, 0);
  ASSERT_NE(screen->bidPanel(), nullptr);
  // The panel starts at the minimum of 6, so one step up makes the bid 7.
  tapKey(screen->bidPanel()->plusKey());
  tapKey(screen->bidPanel()->bidKey());
  // The bid is held back while it flies, and 600 ms are enough for it to land. The comparison with
  // a list of one also rules out a second send.
  run(milliseconds(600));
  EXPECT_EQ(session.bids, std::vector<int>{7});
}

TEST_F(BoliScreenTest, OnlyTheBidderIsAskedForTrumpAndTheHandWaits) {
  mount();
  auto v = baseView();
  v.phase = RoundPhase::playing;
  v.bidderSeat = 0;
  v.highestBid = Bid{0, 6};
  // Seat 3 has asked for trump in the middle of a trick and is still the seat to play. The prompt
  // depends on the bidder, not on the turn, so the user gets it all the same.
  v.pendingQueltSeat = 3;
  v.turnSeat = 3;
  v.currentTrick.leadSeat = 1;
  v.currentTrick.plays = {{1, {Suit::s, 5}}, {2, {Suit::s, 7}}};
  snapshot(v, 0);
  ASSERT_NE(screen->queltPrompt(), nullptr);
  ASSERT_NE(screen->hand(), nullptr);
  EXPECT_FALSE(screen->hand()->config().enabled);
  // Gives the prompt time to settle, so the slot's box is read where the tap will find it.
  run(milliseconds(500));
  tapKey(screen->queltPrompt()->slotKey(Suit::h));
  run(milliseconds(600));
  EXPECT_EQ(session.trumps, std::vector<Suit>{Suit::h});

  // Everything else stays the same, so the bidder's seat alone takes the prompt away.
  v.bidderSeat = 2;
  v.highestBid = Bid{2, 6};
  snapshot(v, 0);
  EXPECT_EQ(screen->queltPrompt(), nullptr);
}

TEST_F(BoliScreenTest, LegalCardsFollowTheLedSuitAndATapTwicePlays) {
  mount();
  auto v = baseView();
  v.phase = RoundPhase::playing;
  v.bidderSeat = 1;
  v.highestBid = Bid{1, 6};
  v.queltSuit = Suit::d;
  v.turnSeat = 0;
  v.currentTrick.leadSeat = 5;
  // Hearts are led and the user holds two, so only those two are legal: the trump diamonds do not
  // count as long as the led suit can be followed.
  v.currentTrick.plays = {{5, {Suit::h, 12}}};
  snapshot(v, 0);
  auto* hand = screen->hand();
  ASSERT_NE(hand, nullptr);
  EXPECT_TRUE(hand->config().enabled);
  std::vector<Card> hearts{{Suit::h, 10}, {Suit::h, 2}};
  auto legal = hand->config().legal;
  // The order of the legal cards is not part of what is tested, so both lists are brought to
  // falling rank before they are compared.
  std::sort(legal.begin(), legal.end(), [](auto& a, auto& b) { return a.rank > b.rank; });
  EXPECT_EQ(legal, hearts);
  run(milliseconds(300));
  const Card card{Suit::h, 2};
  auto r = tree.rectOf(hand->faceKey(card));
  ASSERT_TRUE(r);
  // The first tap raises the card and the second plays it. The box was measured before the first
  // tap, so the point has to lie on the card in both positions.
  for (int i = 0; i < 2; ++i) {
    for (auto kind : {ui::PointerKind::down, ui::PointerKind::up}) {
      ui::PointerEvent e;
      e.kind = kind;
      // Near the left edge, since the next card of the row may lie over the rest of this one.
      e.position = {r->left + 4, r->center().y};
      e.time = now;
      tree.dispatchPointer(e);
      tree.flushLayout();
    }
    run(milliseconds(40));
  }
  run(milliseconds(100));
  EXPECT_EQ(session.played, std::vector<Card>{card});
}

TEST_F(BoliScreenTest, KickToastNamesTheSeatAndLastsFourSecondsFromTheLatestKick) {
  mount();
  snapshot(baseView(), std::nullopt);
  // Seat 9 is not in the roster, which gives the text without a name.
  screen->showKickedToast(9, "inactivity");
  run(milliseconds(20));
  EXPECT_EQ(screen->toast(), "A player got kicked (inactivity)");
  EXPECT_TRUE(has("boli-toast"));
  run(milliseconds(3000));
  // The second kick comes 3 seconds after the first and starts the four seconds anew. Three
  // seconds later, when the first toast's time would long be up, it still shows; another 1100 ms
  // take it past its own four seconds. Its reason is not "inactivity", so the text has no suffix.
  screen->showKickedToast(3, "left");
  run(milliseconds(20));
  EXPECT_EQ(screen->toast(), "Mira got kicked");
  run(milliseconds(3000));
  EXPECT_EQ(screen->toast(), "Mira got kicked");
  run(milliseconds(1100));
  EXPECT_EQ(screen->toast(), std::nullopt);
  EXPECT_FALSE(has("boli-toast"));
}

TEST_F(BoliScreenTest, OptionsMenuOfflineAndOnline) {
  struct Case {
    SessionMode mode;
    bool restart;
    std::string quitLabel;
  } cases[] = {{SessionMode::offline, true, "Quit"}, {SessionMode::online, false, "Quit to Home"}};
  for (const auto& k : cases) {
    SCOPED_TRACE(analyticsName(k.mode));
    // The counter belongs to the fixture and outlives the screen of the case before, so it starts
    // from 0 for each mode.
    quits = 0;
    mount(k.mode);
    snapshot(baseView(), std::nullopt);
    EXPECT_FALSE(screen->menuOpen());
    tapKey(table::GameOptionsButton::kKey);
    run(milliseconds(200));
    ASSERT_TRUE(screen->menuOpen());
    ASSERT_NE(screen->optionsMenu(), nullptr);
    // The restart entry follows the mode: mount() hands over a restart callback offline only.
    EXPECT_EQ(has(table::OptionsMenu::kRestartKey), k.restart);
    EXPECT_FALSE(has(table::OptionsMenu::kShareKey));
    // A tap beside the card closes the menu.
    tapAt({4, 4});
    run(milliseconds(200));
    EXPECT_FALSE(screen->menuOpen());
    tapKey(table::GameOptionsButton::kKey);
    run(milliseconds(200));
    tapKey(table::OptionsMenu::kQuitKey);
    // Quitting calls the host within the tap itself; no time has to pass.
    EXPECT_EQ(quits, 1);
  }
}

TEST_F(BoliScreenTest, RestartFromTheMenuCallsTheHost) {
  mount();
  snapshot(baseView(), std::nullopt);
  tapKey(table::GameOptionsButton::kKey);
  run(milliseconds(200));
  tapKey(table::OptionsMenu::kRestartKey);
  // The host is called during the tap, and the menu may take until 50 ms later to close.
  EXPECT_EQ(restarts, 1);
  run(milliseconds(50));
  EXPECT_FALSE(screen->menuOpen());
}

TEST_F(BoliScreenTest, EachHandIsReportedOnceAndTheMatchEndOnce) {
  mount();
  auto v = completedHandView();
  snapshot(v, std::nullopt);
  auto after = v;
  // Team 1 scores 7 against team 0's lead of 3: 3 - 7 = -4, so team 1 now leads by 4.
  after.lead = 4;
  after.leadingTeam = 1;
  event({{"type", "hand_won"}, {"team", 1}, {"points", 7}, {"bidderSucceeded", true}}, after, std::nullopt);
  ASSERT_TRUE(screen->presented()->activeTween());
  run(milliseconds(300));  // many rebuilds of the same beat
  // One more notification with the beat unchanged: the count must stay at 1, so reporting goes by
  // the hand and not by how often the screen is rebuilt.
  screen->presented()->notifyListeners();
  run(milliseconds(50));
  EXPECT_EQ(count("round_completed"), 1);
  ASSERT_NE(screen->handOver(), nullptr);
  EXPECT_FALSE(screen->handOver()->matchOver());
  // The sign is relative to the team that led before the hand: team 0 led and team 1 scored, so
  // the points read as minus.
  EXPECT_EQ(textOf("boli-effect"), "\u22127");  // against the leader
  EXPECT_EQ(textOf("boli-banner-headline"), "They won the bid");
  EXPECT_FALSE(screen->ledgerGlow());
  // The banner's close flies the points for 550 ms with the beat paused, then
  // ends the beat and makes the ledger glow.
  tapKey("boli-banner-close");
  run(milliseconds(50));
  ASSERT_NE(screen->handOver(), nullptr);
  EXPECT_FALSE(screen->handOver()->bannerShown());
  EXPECT_TRUE(screen->eventPlayer()->paused());
  EXPECT_FALSE(has("boli-banner-close"));
  // Together with the 50 ms above this is 600 ms, just past the 550 ms flight. The beat was paused
  // meanwhile, so it is the flight that ends it.
  run(milliseconds(550));
  EXPECT_EQ(screen->handOver(), nullptr);
  EXPECT_TRUE(screen->ledgerGlow());
  run(milliseconds(500));
  EXPECT_FALSE(screen->ledgerGlow());

  // The last hand ends the match.
  session::StreamEvent ev;
  // Made by hand, not through event(), because the payload's status and winner have to be set as
  // well: those two end the match. 60 points for team 0 also take it past 50 from 4 behind.
  ev.event = {{"type", "hand_won"}, {"team", 0}, {"points", 60}, {"bidderSucceeded", false}};
  ev.payload = payloadOf(after, std::nullopt);
  ev.payload.status = game::MatchStatus::complete;
  ev.payload.winner = 0;
  session.emit(ev);
  run(milliseconds(300));
  EXPECT_EQ(count("round_completed"), 2);
  ASSERT_EQ(count("game_completed"), 1);
  for (const auto& e : analytics.events)
    if (e.name == "game_completed") {
      EXPECT_EQ(e.properties["game_type"], "boli");
      EXPECT_EQ(e.properties["mode"], "offline");
      EXPECT_EQ(e.properties["won"], true);
    }
  // A lower bound only: this checks that the host was told. The exact count of one is required of
  // the analytics event above.
  EXPECT_GE(completes, 1);
  // The last hand's beat is short: the banner, then the points fly.
  ASSERT_NE(screen->handOver(), nullptr);
  EXPECT_TRUE(screen->handOver()->bannerShown());
  // About 700 ms after the event the banner has already made way for the flight, where a full 3900
  // ms beat would still be showing it.
  run(milliseconds(400));
  ASSERT_NE(screen->handOver(), nullptr);
  EXPECT_FALSE(screen->handOver()->bannerShown());
  // Far longer than the beat. With nothing left to play, the match-over banner takes the hand
  // banner's place and stays.
  run(milliseconds(10000));
  ASSERT_NE(screen->handOver(), nullptr);
  EXPECT_TRUE(screen->handOver()->matchOver());
  EXPECT_EQ(textOf("boli-banner-title"), "You Win!");
  EXPECT_EQ(textOf("boli-banner-subtitle"), "You reached 50 first");
  // Team 0 is made of the even seats, and the winners' names come in seat order.
  EXPECT_EQ(textOf("boli-banner-names"), "You, Bo, Dan");
}

// Before the event the overlay only waits for the seat to cut. The event turns the same kind of
// overlay into a replay that names the cutter, and it goes away by itself.
TEST_F(BoliScreenTest, AnotherSeatsCutIsReplayedAtTwentyFourWithoutAnIndex) {
  mount();
  auto v = baseView();
  v.phase = RoundPhase::awaitingCut;
  v.turnSeat = 3;
  snapshot(v, 3);
  ASSERT_NE(screen->cutOverlay(), nullptr);  // waiting for Mira
  EXPECT_TRUE(screen->cutOverlay()->config().waiting);
  EXPECT_FALSE(screen->cutOverlay()->config().interactive);

  auto bidding = baseView();
  bidding.bidTurnSeat = 4;
  // The event carries no cutIndex, which is the case under test.
  event({{"type", "deck_cut"}, {"seat", 3}}, bidding, 4);
  ASSERT_NE(screen->cutOverlay(), nullptr);
  EXPECT_FALSE(screen->cutOverlay()->config().waiting);
  EXPECT_EQ(screen->cutOverlay()->config().cutterName, "Mira");
  // The chooser is asked with 48 cards, and without an index it answers with the middle, 24.
  EXPECT_EQ(screen->cutOverlay()->config().cutChooser(48), 24);
  run(milliseconds(3000));
  EXPECT_EQ(screen->cutOverlay(), nullptr);
}

// Asks every node of the subtree to paint again: the next frame repaints the
// whole table, kept layers included, from what the caches hold.
void markAllNeedPaint(ui::Node& node) {
  node.markNeedsPaint();
  for (const auto& c : node.children()) markAllNeedPaint(*c);
}

// A hand ends and the next one waits for a cut: much of the table is built
// anew, which counts as a screen left, and a moment later the freed memory
// is released. The table keeps its kept pictures, masks and panels: a frame
// that repaints every node makes none of them again and shows the same
// pixels. Once the table has gone, the next release lets go of all of them.
TEST_F(BoliScreenTest, AReleaseMidMatchKeepsWhatTheTableShowsAndDropsItOnceTheTableHasGone) {
  // Clears what earlier tests may have left, so that the count on the next line is a firm baseline
  // for the equality at the end.
  ui::releaseFreedMemory();
  const std::size_t keptBefore = ui::keptEntryStats().live;
  mount();
  table::test_support::PartialFrames frames{tree, {1280, 720}};
  auto v = baseView();
  v.phase = RoundPhase::playing;
  v.bidderSeat = 1;
  v.highestBid = Bid{1, 6};
  v.queltSuit = Suit::d;
  v.turnSeat = 0;
  v.currentTrick.leadSeat = 5;
  v.currentTrick.plays = {{5, {Suit::h, 9}}};
  snapshot(v, 0);
  // 40 steps of 20 ms, each one painted, fill the caches the way a running window would.
  for (int i = 0; i < 40; ++i) {
    run(milliseconds(20));
    frames.frame();
  }
  auto next = baseView();
  next.phase = RoundPhase::awaitingCut;
  // A new hand number, an empty hand and the wait for a cut make the screen build much of the
  // table anew.
  next.handNumber = v.handNumber + 1;
  next.turnSeat = 3;
  next.ownHand = {};
  snapshot(next, 3);
  ASSERT_NE(screen->cutOverlay(), nullptr);
  for (int i = 0; i < 40; ++i) {
    run(milliseconds(20));
    frames.frame();
  }
  // Without newly kept entries the checks below would hold for an empty cache and prove nothing.
  ASSERT_GT(ui::keptEntryStats().live, keptBefore);

  // The picture and both counters are taken before the release. If afterwards a repaint of every
  // node adds no entry and no cache miss, all of it came from what was kept.
  const ui::Image shown = frames.fullRepaint();
  const auto made = ui::keptEntryStats().made;
  const auto masksMade = ui::blurCacheStats().misses;
  ui::releaseFreedMemory();
  markAllNeedPaint(*screen);
  frames.frame();
  EXPECT_EQ(ui::keptEntryStats().made, made);
  EXPECT_EQ(ui::blurCacheStats().misses, masksMade);
  EXPECT_EQ(table::test_support::PartialFrames::difference(frames.window(), shown), 0);

  // Gone for good: the release keeps nothing of the table.
  tree.setRoot(ui::make<ui::SizedBox>(10.0, 10.0));
  // The tree and the fixture each own the screen, so both have to let go before its kept entries
  // can be dropped.
  screen.reset();
  tree.flushLayout();
  frames.frame();
  ui::releaseFreedMemory();
  // Back to exactly the count from before the table was mounted: nothing of the table is still
  // held.
  EXPECT_EQ(ui::keptEntryStats().live, keptBefore);
  EXPECT_EQ(ui::blurCacheStats().entries, 0u);
}

TEST_F(BoliScreenTest, MyOwnCutIsNotReplayedUnlessPlayedAutomatically) {
  for (bool autoPlayed : {false, true}) {
    SCOPED_TRACE(autoPlayed);
    mount();
    auto v = baseView();
    v.phase = RoundPhase::awaitingCut;
    v.turnSeat = 1;
    snapshot(v, 1);
    auto bidding = baseView();
    bidding.bidTurnSeat = 4;
    // Both rounds send the same cut by the user's own seat; only the autoPlayed flag differs.
    event({{"type", "deck_cut"}, {"seat", 0}, {"cutIndex", 30}}, bidding, 4, autoPlayed);
    EXPECT_EQ(screen->cutOverlay() != nullptr, autoPlayed);
    // Here the event has an index, so the replay uses 30 and not the middle of the deck.
    if (autoPlayed) { EXPECT_EQ(screen->cutOverlay()->config().cutChooser(48), 30); }
  }
}

TEST_F(BoliScreenTest, MyCutGoesToTheSession) {
  mount();
  auto v = baseView();
  v.phase = RoundPhase::awaitingCut;
  v.turnSeat = 0;
  snapshot(v, 0);
  auto* cut = screen->cutOverlay();
  ASSERT_NE(cut, nullptr);
  EXPECT_TRUE(cut->config().interactive);
  // Dereferenced without a check, as the overlay was just found and has been laid out.
  auto r = *tree.rectOf(cut->deckKey());
  // A drag from the middle of the deck to a quarter of its height, released there: 0.25 * 48 cards
  // gives the cut at 12.
  for (auto [kind, share] : {std::pair{ui::PointerKind::down, 0.5}, {ui::PointerKind::move, 0.25},
                             {ui::PointerKind::up, 0.25}}) {
    ui::PointerEvent e;
    e.kind = kind;
    e.position = {r.left + r.width / 2, r.top + share * r.height};
    e.time = now;
    tree.dispatchPointer(e);
    tree.flushLayout();
  }
  // The cut is sent some time after the release; two seconds cover that, and the size check shows
  // it went out once.
  run(milliseconds(2000));
  ASSERT_EQ(session.cuts.size(), 1u);
  EXPECT_EQ(session.cuts[0], 12);
}

TEST_F(BoliScreenTest, PlayedCardsFlyToTheirSlotAndTheTrickIsSweptToTheWinner) {
  mount();
  auto v = baseView();
  v.phase = RoundPhase::playing;
  v.bidderSeat = 1;
  v.highestBid = Bid{1, 6};
  v.queltSuit = Suit::d;
  v.turnSeat = 3;
  v.currentTrick.leadSeat = 2;
  v.currentTrick.plays = {{2, {Suit::h, 12}}};
  snapshot(v, 3);
  // A snapshot alone starts no beat, so there is no effects layer yet.
  EXPECT_EQ(screen->effects(), nullptr);
  auto after = v;
  after.currentTrick.plays.push_back({3, {Suit::h, 14}});
  after.turnSeat = 4;
  event({{"type", "card_played"}, {"seat", 3}, {"card", {{"suit", "H"}, {"rank", 14}}}}, after, 4);
  ASSERT_NE(screen->effects(), nullptr);
  // Longer than the 650 ms beat of another seat's card, after which the layer is gone.
  run(milliseconds(2000));
  EXPECT_EQ(screen->effects(), nullptr);
  // With the beat over, the state shown includes the card that flew.
  EXPECT_TRUE(screen->presented()->payload()->view["currentTrick"]["plays"].size() == 2);

  auto swept = after;
  swept.currentTrick.plays.clear();
  swept.currentTrick.leadSeat = 3;
  swept.turnSeat = 3;
  swept.tricksWon = {0, 0, 0, 1, 0, 0};
  event({{"type", "trick_won"}, {"winnerSeat", 3}}, swept, 3);
  ASSERT_NE(screen->effects(), nullptr);
  // Covers the whole 1700 ms of a won trick, the sweep and the packet.
  run(milliseconds(3000));
  EXPECT_EQ(screen->effects(), nullptr);
}

// Each frame of a won trick of six cards, painted as the window paints it,
// repaints only around what moves: the swept cards, then the score packet's
// orbs, where they were and where they are. The window then holds what a
// full repaint gives (the table under the effects is painted in each region,
// and the seats' round pictures are clip paths: see kClipPathEdgeLevels).
TEST_F(BoliScreenTest, SweepAndPacketFramesRepaintOnlyWhatMoves) {
  mount();
  auto v = baseView();
  v.phase = RoundPhase::playing;
  v.bidderSeat = 1;
  v.highestBid = Bid{1, 7};
  v.queltSuit = Suit::h;
  // Counts go by seat; the swept state below adds the won trick to seat 2.
  v.tricksWon = {0, 1, 0, 2, 0, 0};
  v.ownHand = {{Suit::s, 14}, {Suit::d, 3}, {Suit::c, 7}, {Suit::s, 9}};
  v.currentTrick.leadSeat = 1;
  v.currentTrick.plays = {{1, {Suit::h, 12}}, {2, {Suit::h, 14}}, {3, {Suit::h, 2}},
                          {4, {Suit::h, 3}},  {5, {Suit::h, 4}},  {0, {Suit::h, 10}}};
  snapshot(v, std::nullopt);
  // Anything still moving would add painted areas that the effects do not explain.
  run(milliseconds(1500));  // whatever the view set going has come to rest
  auto swept = v;
  swept.currentTrick.plays.clear();
  swept.currentTrick.leadSeat = 2;
  swept.tricksWon = {0, 1, 1, 2, 0, 0};
  event({{"type", "trick_won"}, {"winnerSeat", 2}}, swept, std::nullopt);
  // With the 20 ms in event() this is 790 ms into the beat, just before the sweep starts at 800.
  run(milliseconds(770));
  ASSERT_NE(screen->effects(), nullptr);

  table::test_support::PartialFrames frames{tree, {1280, 720}};
  // A new window's first frame has nothing to build on, so it is painted before the loop begins to
  // require partial ones.
  frames.frame();
  auto was = table::test_support::elementAreas(*screen->effects());
  double largest = 0;
  int frameCount = 0;
  // Stops at 1680 of 1700 ms, before the end of the beat takes the layer away and rebuilds what
  // lies under it.
  while (screen->effects() && screen->effects()->t() < 1680.0 / 1700) {
    run(milliseconds(10));
    // The step just taken may have ended the beat, which leaves no layer to measure.
    if (!screen->effects()) break;
    const auto now = table::test_support::elementAreas(*screen->effects());
    const auto painted = frames.frame();
    SCOPED_TRACE(::testing::Message() << "at " << screen->effects()->t() * 1700 << " ms");
    ASSERT_FALSE(frames.lastWasFull());
    // A moving card changes pixels where it was and where it now is, so both sets of areas may be
    // repainted and nothing outside them.
    auto moving = was;
    moving.insert(moving.end(), now.begin(), now.end());
    EXPECT_EQ(table::test_support::PartialFrames::areaOutside(painted, moving), 0);
    EXPECT_LE(frames.differenceFromFullRepaint(), table::test_support::kClipPathEdgeLevels);
    largest = std::max(largest, table::test_support::PartialFrames::area(painted));
    ++frameCount;
    // This frame's areas are the old places of the next one.
    was = now;
  }
  // From 790 to 1680 ms in steps of 10 there are about 89 frames. The bound makes sure that the
  // loop really went through the sweep and the packet.
  EXPECT_GT(frameCount, 80);  // the sweep and the packet, 800 to 1680 ms
  // Six cards converging, or a packet with its trail: a small part of the window.
  EXPECT_LT(largest, 0.15 * frames.windowArea());
}

}  // namespace
}  // namespace zepo::tablescreens

namespace zepo::tablescreens {
namespace {

TEST(BoliCrossFadeTest, FadesOnlyWhenTheIdentityChanges) {
  rt::VirtualScheduler sched;
  ui::SchedulerTicker ticker{sched, std::chrono::milliseconds(10)};
  ui::ScopedTicker scope{ticker};
  ui::Tree tree{nullptr, &sched};
  tree.setSize({200, 40});
  auto fade = ui::make<BoliCrossFade>();
  tree.setRoot(fade);
  // The first call sets the starting identity, here with no content at all.
  fade->show("empty", nullptr);
  tree.flushLayout();
  EXPECT_FALSE(fade->fading());  // the first content just shows
  fade->show("line-1", ui::make<ui::SizedBox>(10.0, 10.0));
  tree.flushLayout();
  EXPECT_TRUE(fade->fading());
  // A little longer than the fade takes, so it must have ended.
  sched.advance(std::chrono::milliseconds(330));
  tree.flushLayout();
  EXPECT_FALSE(fade->fading());
  // The same identity with another widget, 12 wide and not 10: the content is replaced without a
  // fade. Contents that change under one identity, such as a running count, therefore do not
  // flicker.
  fade->show("line-1", ui::make<ui::SizedBox>(12.0, 10.0));
  tree.flushLayout();
  EXPECT_FALSE(fade->fading());
  tree.setRoot(nullptr);
  tree.flushLayout();
}

}  // namespace
}  // namespace zepo::tablescreens

namespace zepo::tablescreens {
namespace {

TEST_F(BoliScreenTest, MatchOverOnlineGoesBackHome) {
  mount(SessionMode::online);
  auto v = baseView();
  v.phase = RoundPhase::complete;
  auto p = payloadOf(v, std::nullopt);
  p.status = game::MatchStatus::complete;
  p.winner = 1;
  // The match is already over in the first snapshot, so there is no hand beat to wait for and the
  // banner shows straight away. Team 1 won and the user is in team 0, which makes it a loss.
  session.emit(session::StreamSnapshot{p});
  run(milliseconds(50));
  ASSERT_NE(screen->handOver(), nullptr);
  EXPECT_TRUE(screen->handOver()->matchOver());
  EXPECT_EQ(textOf("boli-banner-title"), "You Lose");
  EXPECT_EQ(textOf("boli-banner-subtitle"), "They reached 50 first");
  EXPECT_EQ(screen->handOver()->config().primaryLabel, "Back to Home");
  // Online there is one way on: the primary button leads home and the secondary one is left out.
  EXPECT_FALSE(has("boli-banner-secondary"));
  EXPECT_GE(completes, 1);
  tapKey("boli-banner-primary");
  // The primary button calls the quit callback here, where offline it calls the restart.
  EXPECT_EQ(quits, 1);
  EXPECT_EQ(restarts, 0);
}

}  // namespace
}  // namespace zepo::tablescreens

namespace zepo::tablescreens {
namespace {

TEST_F(BoliScreenTest, ABidMovesTheTargetsFromTheOnesLastShown) {
  using table::BidCaps;
  mount();
  auto v = baseView();
  v.bidTurnSeat = 2;
  // Kept before the event so that the line has targets to move from.
  v.highestBid = Bid{3, 7};  // theirs: ours 2, theirs 7
  snapshot(v, 2);
  ASSERT_NE(screen->scoreLine(), nullptr);
  EXPECT_EQ(screen->scoreLine()->frame().caps, (BidCaps{2, 7}));

  auto after = v;
  after.highestBid = Bid{2, 8};
  after.bidTurnSeat = 4;
  event({{"type", "bid_made"}, {"seat", 2}, {"amount", 8}}, after, 4);
  ASSERT_TRUE(screen->presented()->activeTween());
  // The event's payload already holds the bid of 8, so the line must take its targets from what
  // was last shown and not from the newest state.
  EXPECT_EQ(screen->scoreLine()->frame().caps, (BidCaps{2, 7}));  // until the chip has landed
  run(milliseconds(3000));
  EXPECT_FALSE(screen->presented()->activeTween());
  // Seat 2 is on the user's side: 8 for us leaves 1 for them.
  EXPECT_EQ(screen->scoreLine()->frame().caps, (BidCaps{8, 1}));
}

}  // namespace
}  // namespace zepo::tablescreens

namespace zepo::tablescreens {
namespace {

// Root-local centre of a keyed box (the screen fills the tree).
std::optional<ui::Point> centreOf(const ui::Tree& tree, const std::string& key) {
  auto r = tree.rectOf(key);
  if (!r) return std::nullopt;
  return r->center();
}

// Allows half a pixel for layout rounding. A missing key ends this helper only, not the calling
// test.
void expectAt(const ui::Tree& tree, const std::string& key, ui::Point expected) {
  auto c = centreOf(tree, key);
  ASSERT_TRUE(c) << key;
  EXPECT_NEAR(c->x, expected.x, 0.5) << key;
  EXPECT_NEAR(c->y, expected.y, 0.5) << key;
}

// A hand in play with seat 1's bid of 6 and diamonds as trump. It sets neither a turn nor a trick;
// each test adds its own.
PlayerView playingView() {
  auto v = baseView();
  v.phase = RoundPhase::playing;
  v.bidderSeat = 1;
  v.highestBid = Bid{1, 6};
  v.queltSuit = Suit::d;
  v.tricksWon = {2, 3};
  return v;
}

TEST_F(BoliScreenTest, AFlyingCardFollowsItsSlotWhenTheWindowChanges) {
  mount();
  auto v = playingView();
  v.turnSeat = 3;
  v.currentTrick.leadSeat = 2;
  v.currentTrick.plays = {{2, {Suit::h, 12}}};
  snapshot(v, 3);
  auto after = v;
  after.currentTrick.plays.push_back({3, {Suit::h, 14}});
  after.turnSeat = 4;
  event({{"type", "card_played"}, {"seat", 3}, {"card", {{"suit", "H"}, {"rank", 14}}}}, after, 4);
  ASSERT_NE(screen->effects(), nullptr);
  // The first size is the one already in use, the second shrinks the window in mid-flight. With 20
  // ms from event() and 60 ms for each size, the card is looked at about 80 and 140 ms into its
  // 400 ms flight.
  for (ui::Size size : {ui::Size{1280, 720}, ui::Size{900, 600}}) {
    tree.setSize(size);
    run(milliseconds(60));
    SCOPED_TRACE(size.width);
    const double t = screen->effects()->t();
    ASSERT_LT(t * 650, 400);  // still in the air
    // Both ends are measured after the resize. The card matches them only if the layer asks for
    // its geometry at each build and does not keep the places from the start of the beat.
    auto from = centreOf(tree, "boli-seat-3"), to = centreOf(tree, "boli-slot-3");
    ASSERT_TRUE(from && to);
    const auto f = BoliCardFlightFrame::at(t, 650, *from, *to, false);
    expectAt(tree, "boli-fx-card-3", f.center);
  }
}

TEST_F(BoliScreenTest, DealPacketsFlyFromTheDealerToEachSeatAndMyHand) {
  mount();
  auto v = baseView();
  v.phase = RoundPhase::awaitingCut;
  v.turnSeat = 4;
  snapshot(v, std::nullopt);
  auto bidding = baseView();
  bidding.bidTurnSeat = 0;
  event({{"type", "hands_dealt"}}, bidding, std::nullopt);
  ASSERT_NE(screen->effects(), nullptr);
  // About 200 ms into the beat: packet 0 is 200 / 380 along, packet 1 has flown for 70 ms, and
  // packet 2 does not start before 260 ms.
  run(milliseconds(180));
  const double t = screen->effects()->t();
  auto origin = centreOf(tree, "boli-seat-5");  // the dealer
  ASSERT_TRUE(origin);
  // The order of the packets depends on the dealer, so i is the place in this order and not a seat
  // number.
  const auto order = game::boli::dealOrderFor(5);
  int drawn = 0;
  for (int i = 0; i < 6; ++i) {
    const int seat = order[i];
    // The user's packet flies to the hand, the others to the seats' rings.
    auto target = centreOf(tree, seat == 0 ? "boli-hand" : "boli-seat-" + std::to_string(seat));
    ASSERT_TRUE(target);
    auto f = BoliDealFrame::at(t, i, *origin, *target);
    // Checked for all six, so a packet that has not started or has already landed must be missing
    // from the layer.
    EXPECT_EQ(has("boli-fx-deal-" + std::to_string(seat)), f.has_value()) << i;
    if (!f) continue;
    ++drawn;
    expectAt(tree, "boli-fx-deal-" + std::to_string(seat), f->center);
  }
  // Guards against a moment at which no packet flies, where the position checks would all be
  // skipped.
  EXPECT_GE(drawn, 1);
}

TEST_F(BoliScreenTest, PassAndTrumpChipsStandAboveTheSeat) {
  mount();
  auto v = baseView();
  v.bidTurnSeat = 2;
  snapshot(v, 2);
  auto after = v;
  after.bidTurnSeat = 3;
  event({{"type", "bid_passed"}, {"seat", 2}}, after, 3);
  // 120 ms into the beat. Only the chip's place and width are checked, and neither depends on how
  // far it has faded in.
  run(milliseconds(100));
  auto ring = centreOf(tree, "boli-seat-2");
  ASSERT_TRUE(ring);
  expectAt(tree, "boli-fx-speech", {ring->x, ring->y - 36});
  EXPECT_NEAR(tree.rectOf("boli-fx-speech")->width, 56, 1e-9);
}

TEST_F(BoliScreenTest, TheSweptTrickShrinksTowardTheWinner) {
  mount();
  auto v = playingView();
  v.turnSeat = 4;
  v.currentTrick.leadSeat = 2;
  v.currentTrick.plays = {{2, {Suit::h, 12}}, {3, {Suit::h, 14}}};
  snapshot(v, 4);
  auto swept = v;
  swept.currentTrick.plays.clear();
  swept.tricksWon = {2, 4};
  event({{"type", "trick_won"}, {"winnerSeat", 3}}, swept, 3);
  // With the 20 ms in event() this is 970 ms, so s is (970 - 800) / 420, about 0.4. The two checks
  // below keep the comparison strictly inside the sweep, where the card is neither at its slot nor
  // at the winner.
  run(milliseconds(950));
  const double t = screen->effects()->t();
  const auto f = BoliSweepFrame::at(t);
  ASSERT_GT(f.s, 0);
  ASSERT_LT(f.s, 1);
  auto ring = centreOf(tree, "boli-seat-3"), slot = centreOf(tree, "boli-slot-2");
  ASSERT_TRUE(ring && slot);
  // Seat 2 lost the trick, so its card has a real way to go, from its own slot to seat 3's ring.
  expectAt(tree, "boli-fx-sweep-2", f.cardCenter(*slot, *ring));
}

TEST_F(BoliScreenTest, TheHandsPointsLandInTheFilledPartOfTheLedger) {
  mount();
  auto v = playingView();
  v.phase = RoundPhase::complete;
  v.lead = 12;
  v.leadingTeam = 0;
  snapshot(v, std::nullopt);
  auto after = v;
  after.lead = 19;
  event({{"type", "hand_won"}, {"team", 0}, {"points", 7}, {"bidderSucceeded", true}}, after, std::nullopt);
  EXPECT_EQ(textOf("boli-effect"), "+7");
  // 720 ms into the beat, past the 550 ms entry: the flight's ends are measured once the banner
  // stands still.
  run(milliseconds(700));  // the banner is in: the flight is measured
  ASSERT_NE(screen->effectFlight(), nullptr);
  const auto& flight = screen->effectFlight()->config().flight;
  ASSERT_TRUE(flight);
  auto track = tree.rectOf("boli-ledger");
  ASSERT_TRUE(track);
  // Our lead after the hand is 19: the fill covers 19/50 of the track from
  // our (left) end, and the points land in its middle.
  EXPECT_NEAR(flight->to.x, track->left + track->width * 19 / 50 / 2, 0.5);
  EXPECT_NEAR(flight->to.y, track->center().y, 0.5);
  auto effect = centreOf(tree, "boli-effect");
  ASSERT_TRUE(effect);
  EXPECT_NEAR(flight->from.x, effect->x, 0.5);
  // In the beat's last 550 ms the points fly there.
  run(milliseconds(3350 - 700 + 275));
  EXPECT_FALSE(screen->handOver()->bannerShown());
  ASSERT_TRUE(screen->effectFlight()->flightProgress());
  EXPECT_TRUE(has("boli-effect-flight"));
}

TEST_F(BoliScreenTest, ReactionsShowOnMySeatExpireAndStickersPlayTheirSound) {
  shell::FakeAudioPlayerFactory audio{sched};
  shell::SoundBoard board{sched, audio};
  // The board is global, so the one before is kept and put back at the end.
  auto* previous = shell::setSoundBoard(&board);
  mount();
  snapshot(baseView(), std::nullopt);
  ASSERT_NE(screen->reactionPicker(), nullptr);
  // The first entry of each list is taken, so the test does not depend on particular codes.
  const std::string emote(shell::kEmotes[0].code), sticker(shell::kStickers[0].code);
  tapKey(table::ReactionPicker::kTriggerKey);
  run(milliseconds(100));
  tapKey(table::ReactionPicker::emoteKey(emote));
  run(milliseconds(100));
  ASSERT_EQ(screen->reactions()->emotes().count(0), 1u);
  EXPECT_EQ(screen->reactions()->emotes().at(0).code, emote);
  EXPECT_EQ(screen->reactionPicker(), nullptr);  // hidden while my seat shows one
  // Longer than a reaction stays. The picker comes back when the user's own seat is free again.
  run(milliseconds(4500));
  EXPECT_TRUE(screen->reactions()->emotes().empty());
  ASSERT_NE(screen->reactionPicker(), nullptr);

  // A sticker from another seat (online) plays its sound and expires too.
  screen->reactions()->showSticker(3, sticker);
  run(milliseconds(100));
  // Lets work that the fake audio player queued run before its count is read.
  sched.runUntilIdle();
  EXPECT_EQ(screen->reactions()->stickers().count(3), 1u);
  EXPECT_GE(audio.created, 1);
  run(milliseconds(4500));
  EXPECT_TRUE(screen->reactions()->stickers().empty());
  // The board and its players are locals of this test, so the screen has to go before they do.
  tree.setRoot(nullptr);
  tree.flushLayout();
  shell::setSoundBoard(previous);
}

// No trick card covers a seat's name, from the smallest window up.
TEST_F(BoliScreenTest, NoTrickCardCoversASeatsName) {
  mount();
  auto v = playingView();
  v.turnSeat = 0;
  v.currentTrick.leadSeat = 1;
  v.currentTrick.plays = {{1, {Suit::h, 12}}, {2, {Suit::h, 14}}, {3, {Suit::h, 2}},
                          {4, {Suit::h, 3}},  {5, {Suit::h, 4}}};
  snapshot(v, 0);
  for (ui::Size size : {ui::Size{900, 600}, ui::Size{1280, 720}, ui::Size{1920, 1080}, ui::Size{1000, 600},
                        ui::Size{2560, 1440}}) {
    SCOPED_TRACE(std::to_string(int(size.width)) + "x" + std::to_string(int(size.height)));
    tree.setSize(size);
    run(milliseconds(50));
    for (int seat = 0; seat < 6; ++seat) {
      auto block = tree.rectOf("boli-seatblock-" + std::to_string(seat));
      auto avatar = tree.rectOf("boli-seat-" + std::to_string(seat));
      ASSERT_TRUE(block && avatar);
      // The name takes up the seat block from 8 px below the avatar to the block's lower edge.
      const ui::Rect label = ui::Rect::fromLTRB(block->left, avatar->bottom() + 8, block->right(), block->bottom());
      // An empty rectangle overlaps nothing and would let the test pass for the wrong reason.
      ASSERT_GT(label.height, 0);
      // Every slot is held against every name, 36 pairs for each window size, since a card can
      // also reach a neighbour's name.
      for (int other = 0; other < 6; ++other) {
        auto slot = tree.rectOf("boli-slot-" + std::to_string(other));
        ASSERT_TRUE(slot);
        // Strict comparisons: edges that merely touch do not count as covering.
        const bool overlap = slot->left < label.right() && label.left < slot->right() && slot->top < label.bottom() &&
                             label.top < slot->bottom();
        EXPECT_FALSE(overlap) << "slot " << other << " covers the name of seat " << seat;
      }
    }
  }
}

}  // namespace
}  // namespace zepo::tablescreens

namespace zepo::tablescreens {
namespace {

TEST_F(BoliScreenTest, AMatchOverWithoutAWinnerStillOffersTheWayOn) {
  mount();
  auto v = baseView();
  v.phase = RoundPhase::complete;
  auto p = payloadOf(v, std::nullopt);
  // The winner is left unset on purpose, so there is neither a title nor a result to share, but
  // both buttons must still work.
  p.status = game::MatchStatus::complete;
  session.emit(session::StreamSnapshot{p});
  run(milliseconds(50));
  ASSERT_NE(screen->handOver(), nullptr);
  EXPECT_FALSE(has("boli-banner-title"));
  EXPECT_FALSE(has("boli-banner-share"));
  // The host here only counts, so the banner stays up and the second button can be tapped after
  // the first.
  tapKey("boli-banner-secondary");
  EXPECT_EQ(quits, 1);
  tapKey("boli-banner-primary");
  EXPECT_EQ(restarts, 1);
}

}  // namespace
}  // namespace zepo::tablescreens

namespace zepo::tablescreens {
namespace {

// Sharing a hand holds its beat until the share has finished, also when it
// fails; meanwhile the banner's buttons ignore taps.
TEST_F(BoliScreenTest, SharingAHandHoldsTheBeatUntilItHasFinished) {
  for (bool fail : {false, true}) {
    SCOPED_TRACE(fail);
    // One facility for each round, and a local: the screen gets a pointer to it and is unmounted
    // before the round ends.
    social::RecordingShareFacility facility{sched};
    if (fail) facility.failWith = "Sharing files not supported on Linux";
    rt::RecordingErrorSink errors;
    // Catches the report of the failed share, so that the round can count it below.
    rt::ScopedErrorSink errorScope{errors};
    shareFacility = &facility;
    mount();
    auto v = playingView();
    v.phase = RoundPhase::complete;
    snapshot(v, std::nullopt);
    event({{"type", "hand_won"}, {"team", 0}, {"points", 7}, {"bidderSucceeded", true}}, v, std::nullopt);
    run(milliseconds(300));
    tapKey("boli-banner-share");
    // Sharing pauses the beat within the tap, before any time has passed.
    EXPECT_TRUE(screen->shareBusy());
    EXPECT_TRUE(screen->eventPlayer()->paused());
    tapKey("boli-banner-close");  // ignored while sharing
    EXPECT_TRUE(screen->handOver()->bannerShown());
    // Long enough for the facility to finish. The beat then runs on with the banner still up, as
    // the ignored tap on the close button is not made up for later.
    run(milliseconds(100));
    EXPECT_FALSE(screen->eventPlayer()->paused());
    EXPECT_TRUE(screen->handOver()->bannerShown());
    ASSERT_EQ(facility.requests.size(), 1u);
    // The message carries the points in the same form as the banner shows them.
    EXPECT_EQ(facility.requests[0].text, social::boliHandShareMessage("+7", true));
    EXPECT_EQ(facility.requests[0].title, "3v3");
    // The share wrote real picture files; the test deletes them itself.
    for (const auto& file : facility.requests[0].files) std::filesystem::remove(file.path);
    EXPECT_FALSE(screen->shareBusy());
    // A failed share is reported once and a successful one not at all, while the screen goes on
    // alike in both rounds.
    EXPECT_EQ(errors.entries().size(), fail ? 1u : 0u);
    tree.setRoot(nullptr);
    tree.flushLayout();
    screen.reset();
  }
  // The facility it pointed to has gone with its round, so the fixture must not keep the address.
  shareFacility = nullptr;
}

}  // namespace
}  // namespace zepo::tablescreens

namespace zepo::tablescreens {
namespace {

// A restart drops the match's memory at once: the glow, the hand-end flight
// and the bid targets last shown.
TEST_F(BoliScreenTest, RestartDropsTheMatchsMemory) {
  mount();
  auto v = playingView();
  v.phase = RoundPhase::complete;
  snapshot(v, std::nullopt);
  event({{"type", "hand_won"}, {"team", 0}, {"points", 7}, {"bidderSucceeded", true}}, v, std::nullopt);
  run(milliseconds(300));
  tapKey("boli-banner-close");
  // Past the 550 ms flight, so the glow has begun.
  run(milliseconds(600));
  ASSERT_TRUE(screen->ledgerGlow());
  tapKey(table::GameOptionsButton::kKey);
  // The glow ends by itself at about 500 ms. The menu is opened and used within that time, so it
  // is the restart that puts the glow out.
  run(milliseconds(200));
  tapKey(table::OptionsMenu::kRestartKey);
  EXPECT_EQ(restarts, 1);
  EXPECT_FALSE(screen->ledgerGlow());
  EXPECT_FALSE(screen->menuOpen());
  // Longer than what was left of the glow's time, so a timer still alive would have fired by now.
  run(milliseconds(600));
  EXPECT_FALSE(screen->ledgerGlow());  // the cancelled glow timer does not come back
}

}  // namespace
}  // namespace zepo::tablescreens

namespace zepo::tablescreens {
namespace {

// A table of `style` on `port` at the root of `tree`, laid out.
std::shared_ptr<BoliPlayerGameScreen> mountStyledTable(ui::Tree& tree, player::BoliSessionPlayerPort& port,
                                                       shell::TableBackgroundStyle style) {
  // Mode, share and the match-complete callback keep their defaults. The screen refers to the port
  // by pointer, so the port has to outlive it.
  BoliTableScreenConfig c;
  c.port = &port;
  c.onQuit = [] {};
  c.onRestart = [] {};
  c.tableStyle = style;
  auto screen = ui::make<BoliPlayerGameScreen>(std::move(c));
  tree.setRoot(screen);
  tree.flushLayout();
  return screen;
}

// A table mounted in a tree of its own, as a user who opens it at the state
// a test has reached sees it: the reference for pixels left over.
struct FreshBoliTable {
  // The port refers to the session and the screen to the port, so they are declared in this order
  // and torn down in the reverse one.
  ScriptedBoliSession session;
  player::BoliSessionPlayerPort port{session};
  ui::Tree tree;
  std::shared_ptr<BoliPlayerGameScreen> screen;
  table::test_support::PartialFrames frames;

  FreshBoliTable(rt::VirtualScheduler& sched, ui::Size size, shell::TableBackgroundStyle style, const PlayerView& v,
                 std::optional<int> turnSeat)
      : session(sched), tree(nullptr, &sched), frames(tree, size) {
    tree.setSize(size);
    screen = mountStyledTable(tree, port, style);
    session.emit(session::StreamSnapshot{payloadOf(v, turnSeat)});
    // 800 ms for the table to come to rest. The scheduler is shared with the main table, whose
    // timers therefore run too, while the fixture's own clock stands still; tests build this only
    // after painting the window they compare.
    for (int i = 0; i < 80; ++i) {
      sched.advance(milliseconds(10));
      tree.flushLayout();
    }
    frames.frame();
  }
  ~FreshBoliTable() {
    tree.setRoot(nullptr);
    tree.flushLayout();
  }
};

// The largest difference of one colour channel between two images inside a
// rectangle (clipped to both).
int differenceIn(const ui::Image& a, const ui::Image& b, ui::Rect r) {
  // Stays 0 when the clipped rectangle is empty. The largest difference is kept, not the average,
  // so a single leftover pixel is enough to show.
  int most = 0;
  // The right and bottom edges are rounded up and the left and top ones cut down, so a pixel that
  // is partly inside counts: a left edge at 10.5 starts at column 10.
  const int right = std::min({int(std::ceil(r.right())), a.width(), b.width()});
  const int bottom = std::min({int(std::ceil(r.bottom())), a.height(), b.height()});
  for (int y = std::max(0, int(r.top)); y < bottom; ++y)
    for (int x = std::max(0, int(r.left)); x < right; ++x) {
      const ui::Color p = a.pixel(x, y), q = b.pixel(x, y);
      most = std::max({most, std::abs(p.red() - q.red()), std::abs(p.green() - q.green()),
                       std::abs(p.blue() - q.blue())});
    }
  return most;
}

void maybeWriteShot(const ui::Image& image, const std::string& name) {
  // Pictures are written only when the variable names a directory, so an ordinary run leaves no
  // files.
  if (const char* dir = std::getenv("ZEPO_SHOTS_DIR")) {
    std::filesystem::create_directories(dir);
    image.writePng((std::filesystem::path(dir) / (name + ".png")).string());
  }
}

// The user raises a queen, plays it, and the hand ends; the next hand is
// dealt smaller than the last one was. Each frame is painted as the window
// paints it, and the hand's area then shows what a table opened at that
// state shows: no strip of the raised queen above the hand, no edge of the
// old row beside the new one.
TEST_F(BoliScreenTest, TheHandAreaKeepsNothingOfTheLastHand) {
  for (ui::Size size : {ui::Size{900, 600}, ui::Size{1280, 720}}) {
    SCOPED_TRACE(::testing::Message() << size.width << "x" << size.height);
    // Set before mounting, so the table is laid out at this size from the start.
    tree.setSize(size);
    mount();
    auto v = baseView();
    v.phase = RoundPhase::playing;
    v.bidderSeat = 1;
    v.highestBid = Bid{1, 6};
    v.queltSuit = Suit::d;
    v.turnSeat = 0;
    v.ownHand = {{Suit::s, 14}, {Suit::h, 12}, {Suit::d, 3}, {Suit::c, 7},
                 {Suit::s, 9},  {Suit::h, 2},  {Suit::d, 11}, {Suit::c, 13}};
    v.currentTrick.leadSeat = 5;
    v.currentTrick.plays = {{5, {Suit::h, 9}}};
    snapshot(v, 0);
    run(milliseconds(400));
    table::test_support::PartialFrames frames{tree, size};
    frames.frame();
    // Paints every 20 ms and holds each frame against a full repaint, so a leftover is caught in
    // the frame that makes it. The fatal check ends only this lambda and not the test.
    auto framesFor = [&](milliseconds d) {
      for (auto end = now + d; now < end;) {
        run(milliseconds(20));
        frames.frame();
        ASSERT_LE(frames.differenceFromFullRepaint(), table::test_support::kClipPathEdgeLevels);
      }
    };
    const Card queen{Suit::h, 12};
    auto r = tree.rectOf(screen->hand()->faceKey(queen));
    ASSERT_TRUE(r);
    tapAt({r->left + 4, r->center().y});
    // The first tap only raises the card; nothing may have been sent yet.
    ASSERT_EQ(screen->hand()->selectedCard(), queen);
    framesFor(milliseconds(300));
    maybeWriteShot(frames.window(), "boli-hand-selected-" + std::to_string(int(size.width)));
    // The raised card stands higher than before, so its box is read again for the second tap.
    r = tree.rectOf(screen->hand()->faceKey(queen));
    ASSERT_TRUE(r);
    tapAt({r->left + 4, r->top + 20});
    framesFor(milliseconds(100));
    ASSERT_EQ(session.played, std::vector<Card>{queen});
    auto played = v;
    // The session only records the play, so the test takes the card out of the hand and puts it on
    // the trick itself.
    played.ownHand.erase(std::find(played.ownHand.begin(), played.ownHand.end(), queen));
    played.currentTrick.plays.push_back({0, queen});
    played.turnSeat = 1;
    event({{"type", "card_played"}, {"seat", 0}, {"card", {{"suit", "H"}, {"rank", 12}}}}, played, 1);
    framesFor(milliseconds(1200));
    // The hand ends; the next one is being bid on with a smaller hand.
    auto next = baseView();
    next.phase = RoundPhase::bidding;
    next.handNumber = v.handNumber + 1;
    next.bidTurnSeat = 2;
    next.turnSeat = 2;
    next.bidMinimum = 4;
    // Four cards after seven: the row is shorter, and the pixels beside it show whether the old
    // row was cleared.
    next.ownHand = {{Suit::c, 14}, {Suit::d, 10}, {Suit::h, 4}, {Suit::s, 5}};
    snapshot(next, 2);
    framesFor(milliseconds(800));
    maybeWriteShot(frames.window(), "boli-hand-next-" + std::to_string(int(size.width)));
    FreshBoliTable fresh{sched, size, shell::TableBackgroundStyle::black, next, 2};
    auto hand = tree.rectOf("boli-hand");
    ASSERT_TRUE(hand);
    // Starts 40 px above the hand to take in the strip where the raised card stood, and runs over
    // the whole width down to the window's edge.
    const ui::Rect area = ui::Rect::fromLTRB(0, hand->top - 40, size.width, size.height);
    EXPECT_LE(differenceIn(frames.window(), fresh.frames.window(), area), table::test_support::kClipPathEdgeLevels);
    tree.setRoot(nullptr);
    tree.flushLayout();
    // The session lives through both sizes; without this the second round would find two queens in
    // the list.
    session.played.clear();
  }
}

// The window grows from 1280x720 to 1920x1080 in the middle of a hand: with
// every table style the first frame at the new size, and the frames after
// it, show the table a user opening it at that size sees.
TEST_F(BoliScreenTest, AWindowGrownMidMatchPaintsTheTableAtTheNewSize) {
  using shell::TableBackgroundStyle;
  auto v = baseView();
  v.phase = RoundPhase::bidding;
  v.bidTurnSeat = 2;
  v.turnSeat = 2;
  v.bidMinimum = 4;
  for (auto style : {TableBackgroundStyle::black, TableBackgroundStyle::greenFelt, TableBackgroundStyle::redFelt,
                     TableBackgroundStyle::engravedSuits}) {
    SCOPED_TRACE(int(style));
    tree.setSize({1280, 720});
    screen = mountStyledTable(tree, port, style);
    snapshot(v, 2);
    run(milliseconds(800));
    table::test_support::PartialFrames small{tree, {1280, 720}};
    // A frame at the old size fills the caches, so the growth below meets pictures that were made
    // for 1280x720.
    small.frame();
    const ui::Size large{1920, 1080};
    tree.setSize(large);
    table::test_support::PartialFrames frames{tree, large};
    // Painted straight after the resize, before any time has passed, and again 800 ms later; the
    // comparison is with the window after both.
    frames.frame();
    run(milliseconds(800));
    frames.frame();
    // Opened at the large size with the same view and style, and so without any memory of the
    // small one.
    FreshBoliTable fresh{sched, large, style, v, 2};
    EXPECT_LE(table::test_support::PartialFrames::difference(frames.window(), fresh.frames.window()),
              table::test_support::kClipPathEdgeLevels);
    maybeWriteShot(frames.window(), "boli-grown-" + std::to_string(int(style)));
    tree.setRoot(nullptr);
    tree.flushLayout();
  }
}

}  // namespace
}  // namespace zepo::tablescreens

namespace zepo::tablescreens {
namespace {

// Bytes of the table kept under an entering banner.
std::size_t keptBackdropOf(ui::Tree& tree) {
  // The lambda gets itself as an argument because it cannot call itself by name. Only KeptPicture
  // nodes can hold a backdrop; other nodes count as 0 but their children are still visited.
  auto sum = [&tree](auto& self, ui::Node& n) -> std::size_t {
    std::size_t bytes = dynamic_cast<ui::KeptPicture*>(&n) ? tree.keptBackdropBytes(&n) : 0;
    for (const auto& c : n.children()) bytes += self(self, *c);
    return bytes;
  };
  return tree.root() ? sum(sum, *tree.root()) : 0;
}

// A hand's banner entering over the table, painted as the window paints it
// at pixel ratios 1 and 2: each frame leaves what a whole repaint gives,
// the table under the banner is kept while it enters (each frame restores
// it) and let go once the banner is in, and once closed nothing of it stays.
TEST_F(BoliScreenTest, TheHandBannerEntersOverAKeptTableAndLeavesNothing) {
  for (double ratio : {1.0, 2.0}) {
    SCOPED_TRACE(::testing::Message() << "pixel ratio " << ratio);
    mount();
    auto v = completedHandView();
    snapshot(v, std::nullopt);
    run(milliseconds(1500));  // whatever the view set going has come to rest
    table::test_support::PartialFrames frames{tree, {1280, 720}, ratio};
    frames.frame();
    auto after = v;
    after.lead = 4;
    after.leadingTeam = 1;
    event({{"type", "hand_won"}, {"team", 1}, {"points", 7}, {"bidderSucceeded", true}}, after, std::nullopt);
    frames.frame();
    ASSERT_NE(screen->handOver(), nullptr);
    // False once the banner is opaque, is gone, or reports no entrance: opacity reaches 1 after 14
    // % of the 550 ms entry, at 77 ms.
    auto entering = [&] {
      const auto e = screen->handOver() ? screen->handOver()->entrance() : std::nullopt;
      return e && BoliBannerEntrance::at(*e).opacity < 1;
    };
    int frameCount = 0, keeping = 0;
    // The limit of 80 steps only keeps a banner that stays transparent from looping for ever. 20
    // ms have passed in event(), so about six steps of 10 ms reach the end of the fade.
    for (int i = 0; i < 80 && entering(); ++i) {
      run(milliseconds(10));
      frames.frame();
      SCOPED_TRACE(::testing::Message() << "entrance frame " << i);
      ASSERT_FALSE(frames.lastWasFull());
      ASSERT_LE(frames.differenceFromFullRepaint(), table::test_support::kClipPathEdgeLevels);
      ++frameCount;
      // Counts the frames after which a backdrop is held, for the comparison below.
      keeping += keptBackdropOf(tree) > 0;
    }
    EXPECT_GT(frameCount, 5);
    EXPECT_GE(keeping, frameCount - 2);  // from the second frame, until the last
    run(milliseconds(20));
    frames.frame();
    EXPECT_EQ(keptBackdropOf(tree), 0u);
    EXPECT_LE(frames.differenceFromFullRepaint(), table::test_support::kClipPathEdgeLevels);
    tapKey("boli-banner-close");
    // At most 800 ms, which covers the 550 ms flight that follows the close; the check after the
    // loop fails if the banner is still there.
    for (int i = 0; i < 80 && screen->handOver(); ++i) {
      run(milliseconds(10));
      frames.frame();
    }
    ASSERT_EQ(screen->handOver(), nullptr);
    // Two more ticks, so that the frame compared with a full repaint is painted after the banner
    // has left the tree.
    run(milliseconds(20));
    frames.frame();
    EXPECT_LE(frames.differenceFromFullRepaint(), table::test_support::kClipPathEdgeLevels);
  }
}

}  // namespace
}  // namespace zepo::tablescreens
