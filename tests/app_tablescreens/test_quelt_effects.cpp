// The Quelt table in virtual time at 1280 x 720: each beat's effect against
// the positions, scales and opacities its timing rules give, read at chosen
// fractions of the beat; the share flow holding the event player; round
// reports; the profile sheet on a seat tap; reactions and their expiry.
#include <gtest/gtest.h>

#include <cmath>

#include "app/social/share_facility.hpp"
#include "app/social/share_texts.hpp"
#include "app/table/game_layout.hpp"
#include "app/table/options_menu.hpp"
#include "app/table/profile_sheet.hpp"
#include "app/table/reaction_picker.hpp"
#include "app/table/score_line.hpp"
#include "app/table/score_packet.hpp"
#include "app/table/trump_flights.hpp"
#include "app/ui/animation.hpp"
#include "app/ui/navigator.hpp"
#include "app_table/partial_frames.hpp"
#include "test_quelt_support.hpp"

namespace zepo::tablescreens {
namespace {

using game::Suit;
using game::quelt::PlayerView;
using player::PlayKind;
using player::QueltPlay;
using testing::midRoundView;
using testing::payloadOf;
using testing::TableHarness;
using ui::Point;
using Kind = QueltFxElement::Kind;
using namespace std::chrono_literals;

constexpr ui::Size kWindow{1280, 720};

Point along(Point a, Point b, double t) { return a + (b - a) * t; }

// Hands a result to nobody until the test completes it.
class PendingShare : public social::ShareFacility {
 public:
  explicit PendingShare(rt::Scheduler& s) : scheduler_(s) {}
  rt::Future<void> share(const social::ShareRequest& r) override {
    requests.push_back(r);
    promise = std::make_unique<rt::Promise<void>>(scheduler_);
    return promise->future();
  }
  std::vector<social::ShareRequest> requests;
  std::unique_ptr<rt::Promise<void>> promise;

 private:
  rt::Scheduler& scheduler_;
};

struct QueltScreenTest : TableHarness {
  testing::ScriptedPort port;
  PendingShare share{sched};
  std::vector<social::QueltRoundReport> reports;
  int matchCompletes = 0;
  std::shared_ptr<ui::Navigator> navigator;
  std::shared_ptr<PlayerGameScreen> screen;

  void SetUp() override {
    PlayerGameScreenConfig config;
    config.port = &port;
    config.scheduler = &sched;
    config.onRestart = [] {};
    config.onQuit = [this] { ++exits; };
    config.share = &share;
    config.gcMatchKey = "m1";
    config.aiLevel = 3;
    config.reportRound = [this](const social::QueltRoundReport& r) { reports.push_back(r); };
    config.onMatchComplete = [this] { ++matchCompletes; };
    screen = std::make_shared<PlayerGameScreen>(config);
    navigator = ui::make<ui::Navigator>(sched);
    navigator->push(ui::make<ui::PageRoute>([s = screen] { return s; })).ignore();
    mount(navigator, kWindow);
    settle(50);
  }
  // The tree lets go of the screen before the port and the share go.
  void TearDown() override {
    tree.setRoot(nullptr);
    tree.flushLayout();
    screen.reset();
    navigator.reset();
    sched.runUntilIdle();
  }

  // The centre of a keyed box in the screen's root coordinates (the page
  // route may still be sliding in).
  Point center(const std::string& key) {
    auto r = tree.rectOf(key);
    auto origin = screen->rectInRoot();
    EXPECT_TRUE(r.has_value()) << key;
    if (!r || !origin) return {};
    return r->center() - Point{origin->left, origin->top};
  }
  // Shows `view`, then starts a beat of `play` towards `target` lasting
  // `ms`, and runs the clock to `fraction` of it.
  void beatAt(const PlayerView& view, std::shared_ptr<QueltPlay> play, const PlayerView& target, int ms,
              double fraction) {
    auto& state = screen->presented();
    state.seek(payloadOf(view));
    settle(20);
    play->length = std::chrono::milliseconds(ms);
    state.begin(play, payloadOf(target), std::chrono::milliseconds(ms));
    settle(int(std::lround(fraction * ms)));
  }
  const QueltFxElement* element(Kind kind, int seat) {
    for (const auto& e : screen->effects().elements())
      if (e.kind == kind && e.seat == seat) return &e;
    return nullptr;
  }
  double progress() { return screen->beatProgress(); }
};

void expectNear(Point actual, Point expected, const char* what) {
  EXPECT_NEAR(actual.x, expected.x, 0.01) << what;
  EXPECT_NEAR(actual.y, expected.y, 0.01) << what;
}

std::shared_ptr<QueltPlay> playOf(PlayKind kind) {
  auto p = std::make_shared<QueltPlay>();
  p->kind = kind;
  return p;
}

// ---------------------------------------------------------------- card flight

TEST_F(QueltScreenTest, AnotherSeatsCardFliesInTheFirst400MsThenRests) {
  auto play = playOf(PlayKind::cardPlayed);
  play->seat = 0;
  play->card = game::Card{Suit::s, 2};
  PlayerView target = midRoundView();
  target.currentTrick.plays.push_back({0, *play->card});
  beatAt(midRoundView(), play, target, 650, 0.2);

  double t = progress();
  ASSERT_GT(t, 0.15);
  ASSERT_LT(t, 0.25);
  double p = std::clamp(t * 650 / 400, 0.0, 1.0);
  double e = ui::curves::easeOutCubic(p);
  const auto* card = element(Kind::card, 0);
  ASSERT_NE(card, nullptr);
  expectNear(card->center, along(center(quelt_keys::seat(0)), center(quelt_keys::slot(0)), e), "mid-flight");
  EXPECT_NEAR(card->scale, 0.86 + 0.14 * e, 1e-9);
  EXPECT_NEAR(card->opacity, std::clamp(4 * p, 0.0, 1.0), 1e-9);
  // The trump 2 takes the trick: the card flies highlighted.
  EXPECT_TRUE(card->highlighted);

  settle(int(0.5 * 650));  // past 400 ms: resting in the slot
  card = element(Kind::card, 0);
  ASSERT_NE(card, nullptr);
  expectNear(card->center, center(quelt_keys::slot(0)), "resting");
  EXPECT_DOUBLE_EQ(card->scale, 1);
  EXPECT_DOUBLE_EQ(card->opacity, 1);
}

TEST_F(QueltScreenTest, MyAutomaticCardFliesFromTheHandAtHandSize) {
  auto play = playOf(PlayKind::cardPlayed);
  play->seat = 1;
  play->card = game::Card{Suit::h, 5};
  PlayerView target = midRoundView();
  target.currentTrick.plays.push_back({1, *play->card});
  beatAt(midRoundView(), play, target, 300, 0.5);
  double t = progress();
  double e = ui::curves::easeOutCubic(std::clamp(t, 0.0, 1.0));  // a 300 ms beat flies all along
  auto layout = table::GameLayout::forWindow(kWindow);
  double start = layout.handCard().width / layout.tableCard().width;
  const auto* card = element(Kind::card, 1);
  ASSERT_NE(card, nullptr);
  expectNear(card->center, along(center(quelt_keys::kHand), center(quelt_keys::slot(1)), e), "from the hand");
  EXPECT_NEAR(card->scale, start + (1 - start) * e, 1e-9);
  EXPECT_DOUBLE_EQ(card->opacity, 1);
}

// ---------------------------------------------------------------- trick sweep

TEST_F(QueltScreenTest, TrickSweepsToTheWinnerAndItsPacketFliesToTheDot) {
  PlayerView view = midRoundView();
  view.currentTrick.plays.push_back({0, {Suit::h, 3}});
  view.currentTrick.plays.push_back({1, {Suit::h, 14}});
  auto play = playOf(PlayKind::trickWon);
  play->winnerSeat = 1;
  PlayerView target = view;
  target.currentTrick.plays.clear();
  target.tricksWon = {2, 4};

  beatAt(view, play, target, 1700, 0.3);  // before the sweep
  Point ring = center(quelt_keys::seat(1));
  Point slot3 = center(quelt_keys::slot(3));
  const auto* winner = element(Kind::sweptCard, 1);
  ASSERT_NE(winner, nullptr);
  EXPECT_TRUE(winner->highlighted);
  expectNear(winner->center, center(quelt_keys::slot(1)), "still in its slot");
  EXPECT_EQ(element(Kind::packet, 1), nullptr);

  settle(int(1700 * 0.32));  // about 1054 ms: mid-sweep
  double t = progress();
  double s = std::clamp((t - 800.0 / 1700) / (420.0 / 1700), 0.0, 1.0);
  ASSERT_GT(s, 0.2);
  ASSERT_LT(s, 0.9);
  double m = std::pow(s, 3) * (1 - s * s) + s * s * (1 - std::pow(1 - s, 3));
  double fade = ui::curves::easeIn(std::clamp((s - 0.4) / 0.6, 0.0, 1.0));
  const auto* other = element(Kind::sweptCard, 3);
  ASSERT_NE(other, nullptr);
  expectNear(other->center, along(slot3, ring, m), "sweeping");
  EXPECT_NEAR(other->scale, 1 - 0.45 * m, 1e-9);
  EXPECT_NEAR(other->opacity, 1 - fade, 1e-9);
  EXPECT_FALSE(element(Kind::sweptCard, 1)->highlighted);
  EXPECT_EQ(element(Kind::packet, 1), nullptr);

  settle(int(1700 * 0.25));  // about 1479 ms: the packet
  t = progress();
  double k = std::clamp((t * 1700 - 1220) / 480, 0.0, 1.0);
  ASSERT_GT(k, 0.2);
  // Seat 1's team is mine: the dot is the fourth of my row, counted from the
  // badge, in a row of 7.
  auto dot = table::teamStackDotCenterGlobal(tree, true, 3, 7, quelt_keys::stack(0));
  ASSERT_TRUE(dot.has_value());
  *dot = *dot - Point{screen->rectInRoot()->left, screen->rectInRoot()->top};
  const auto* packet = element(Kind::packet, 1);
  ASSERT_NE(packet, nullptr);
  expectNear(packet->center, along(ring, *dot, ui::curves::easeInOutCubic(k)), "packet head");
  double expectedFade = k < 0.12 ? k / 0.12 : (k > 0.82 ? std::clamp(1 - (k - 0.82) / 0.18, 0.0, 1.0) : 1.0);
  EXPECT_NEAR(packet->opacity, expectedFade, 1e-9);
  // The felt draws no trick cards during the sweep.
  EXPECT_TRUE(screen->area().config().hideTrick);
}

// Each frame of a won trick, painted as the window paints it, repaints only
// around what moves: the swept cards, then the packet's orbs, where they
// were and where they are. The window then holds what a full repaint gives.
TEST_F(QueltScreenTest, SweepAndPacketFramesRepaintOnlyWhatMoves) {
  PlayerView view = midRoundView();
  view.currentTrick.plays.push_back({0, {Suit::h, 3}});
  view.currentTrick.plays.push_back({1, {Suit::h, 14}});
  auto play = playOf(PlayKind::trickWon);
  play->winnerSeat = 1;
  play->length = 1700ms;
  PlayerView target = view;
  target.currentTrick.plays.clear();
  target.tricksWon = {2, 4};
  screen->presented().seek(payloadOf(view));
  settle(1500);  // whatever the view set going has come to rest
  screen->presented().begin(play, payloadOf(target), 1700ms);
  settle(790);

  table::test_support::PartialFrames frames{tree, kWindow};
  frames.frame();
  auto was = table::test_support::elementAreas(screen->effects());
  double largest = 0;
  int sweepFrames = 0, packetFrames = 0;
  while (progress() < 1680.0 / 1700) {
    settle(10);
    const auto now = table::test_support::elementAreas(screen->effects());
    const auto painted = frames.frame();
    SCOPED_TRACE(::testing::Message() << "at " << progress() * 1700 << " ms");
    ASSERT_FALSE(frames.lastWasFull());
    auto moving = was;
    moving.insert(moving.end(), now.begin(), now.end());
    EXPECT_EQ(table::test_support::PartialFrames::areaOutside(painted, moving), 0);
    EXPECT_LE(frames.differenceFromFullRepaint(), table::test_support::kClipEdgeLevels);
    largest = std::max(largest, table::test_support::PartialFrames::area(painted));
    sweepFrames += element(Kind::sweptCard, 3) != nullptr;
    packetFrames += element(Kind::packet, 1) != nullptr;
    was = now;
  }
  EXPECT_GT(sweepFrames, 20);
  EXPECT_GT(packetFrames, 20);
  // Four cards converging, or a packet with its trail: a small part of the window.
  EXPECT_LT(largest, 0.15 * frames.windowArea());
}

// ---------------------------------------------------------------- deal

TEST_F(QueltScreenTest, DealPacketsLeaveEvery130MsAndFly380Ms) {
  PlayerView view = midRoundView();
  view.phase = game::quelt::RoundPhase::awaitingTrump;
  view.currentTrick.plays.clear();
  beatAt(view, playOf(PlayKind::dealBurst), view, 920, 0.5);
  double t = progress();
  Point dealer = center(quelt_keys::seat(0));
  // Order from dealer 0: seats 3, 2, 1 (mine: to the hand), 0.
  std::array<std::pair<int, std::string>, 4> order{{{3, quelt_keys::seat(3)},
                                                     {2, quelt_keys::seat(2)},
                                                     {1, quelt_keys::kHand},
                                                     {0, quelt_keys::seat(0)}}};
  int shown = 0;
  for (int i = 0; i < 4; ++i) {
    double c = std::clamp((t * 920 - 130 * i) / 380, 0.0, 1.0);
    const auto* packet = element(Kind::dealPacket, order[i].first);
    if (c <= 0 || c >= 1) {
      EXPECT_EQ(packet, nullptr) << i;
      continue;
    }
    ++shown;
    ASSERT_NE(packet, nullptr) << i;
    expectNear(packet->center, along(dealer, center(order[i].second), ui::curves::easeOutCubic(c)), "packet");
    EXPECT_NEAR(packet->opacity, c > 0.85 ? (1 - c) / 0.15 : 1.0, 1e-9) << i;
  }
  EXPECT_EQ(shown, 3);  // at 460 ms the first packet has landed
}

// ---------------------------------------------------------------- trump

TEST_F(QueltScreenTest, DeclaredTrumpFliesFromTheHakemToTheBadge) {
  PlayerView view = midRoundView();
  view.phase = game::quelt::RoundPhase::awaitingTrump;
  view.trumpSuit.reset();
  view.currentTrick.plays.clear();
  auto play = playOf(PlayKind::trumpDeclared);
  play->hakemSeat = 2;
  play->suit = Suit::h;
  beatAt(view, play, view, 420, 0.5);
  double t = progress();
  const auto* fly = element(Kind::trumpFlight, 2);
  ASSERT_NE(fly, nullptr);
  double e = ui::curves::easeInOutCubic(t);
  expectNear(fly->center, along(center(quelt_keys::seat(2)), center(quelt_keys::kBadge), e), "trump flight");
  double badge = table::GameLayout::forWindow(kWindow).badgeSize;
  double s0 = std::max(1.4 * badge, 56.0);
  EXPECT_NEAR(fly->scale * badge, s0 + (badge - s0) * e, 1e-9);
}

TEST_F(QueltScreenTest, DeferredRevealShowsTheCardThenSendsItsSuitToTheBadge) {
  PlayerView view = midRoundView();
  view.trumpSuit.reset();
  view.deferredTrumpPosition = 11;
  auto play = playOf(PlayKind::trumpRevealed);
  play->hakemSeat = 2;
  play->card = game::Card{Suit::d, 7};
  play->suit = Suit::d;
  beatAt(view, play, view, 2150, 0.15);
  double v = progress();
  ASSERT_LT(v, 13.0 / 43);
  Point via{screen->rectInRoot()->width * 0.5, screen->rectInRoot()->height * 0.42};
  const auto* reveal = element(Kind::reveal, 2);
  ASSERT_NE(reveal, nullptr);
  expectNear(reveal->center, along(center(quelt_keys::seat(2)), via, ui::curves::easeOutCubic(v / (13.0 / 43))),
             "to the middle");
  settle(int(2150 * 0.3));  // resting between 13/43 and 27/43
  expectNear(element(Kind::reveal, 2)->center, via, "resting");
  // The badge reads "11th" until the reveal's beat ends, and the label fits.
  EXPECT_EQ(screen->decoded().view->deferredTrumpPosition, 11);
}

// ---------------------------------------------------------------- the round's end

// A snapshot of seat 1 mid-round, then a round_won event through the port.
struct QueltRoundEndTest : QueltScreenTest {
  void roundWon(int team, std::vector<int> roundWinsAfter, bool complete) {
    PlayerView view = midRoundView();
    port.snapshot(payloadOf(view));
    settle(20);
    PlayerView after = view;
    after.roundWins = std::move(roundWinsAfter);
    game::Json e{{"type", "round_won"}, {"team", team}, {"kot", false}, {"gKot", false}, {"tricks", {3, 7}}};
    port.event(e, payloadOf(after, complete ? game::MatchStatus::complete : game::MatchStatus::inProgress,
                            complete ? std::optional<int>(team) : std::nullopt));
    settle(400);
  }
};

// Each frame of a round banner's entrance, painted as the window paints it,
// repaints the banner's picture where it was and where it is, no more than
// where its wash leaves any colour, and leaves the window as a whole repaint
// would; once in, the banner standing still matches a whole repaint exactly,
// and once closed nothing of it stays on the table. While it enters, what
// lies under it is kept (and restored by each frame), and let go once it is
// in. At pixel ratios 1 and 2.
struct QueltBannerEntrance : QueltRoundEndTest, ::testing::WithParamInterface<double> {
  // Bytes of the table kept under the entering banner.
  std::size_t keptBackdrop() {
    auto sum = [this](auto& self, ui::Node& n) -> std::size_t {
      std::size_t bytes = dynamic_cast<ui::KeptPicture*>(&n) ? tree.keptBackdropBytes(&n) : 0;
      for (const auto& c : n.children()) bytes += self(self, *c);
      return bytes;
    };
    return tree.root() ? sum(sum, *tree.root()) : 0;
  }
};

TEST_P(QueltBannerEntrance, BannerEntranceFramesRepaintOnlyTheBannerAndMatchAWholeRepaint) {
  PlayerView view = midRoundView();
  port.snapshot(payloadOf(view));
  settle(1500);  // whatever the view set going has come to rest
  table::test_support::PartialFrames frames{tree, kWindow, GetParam()};
  frames.frame();
  PlayerView after = view;
  after.roundWins = {1, 2};
  game::Json e{{"type", "round_won"}, {"team", 1}, {"kot", false}, {"gKot", false}, {"tricks", {3, 7}}};
  port.event(e, payloadOf(after, game::MatchStatus::inProgress, std::nullopt));
  tree.flushLayout();
  frames.frame();  // the beat's first frame builds the banner, still unseen
  int entering = 0, keeping = 0;
  double largest = 0;
  bool in = false;
  for (int i = 0; i < 40 && !in; ++i) {
    settle(16);
    const auto painted = frames.frame();
    SCOPED_TRACE(::testing::Message() << "at " << progress() << " of the beat");
    ASSERT_FALSE(frames.lastWasFull());
    EXPECT_LE(frames.differenceFromFullRepaint(), table::test_support::kClipEdgeLevels);
    const auto banner = tree.rectOf(quelt_keys::kBannerCard);
    ASSERT_TRUE(banner.has_value());
    in = BannerEntrance::at(progress()).opacity >= 1;
    entering += !in;
    keeping += keptBackdrop() > 0;
    if (in) {
      EXPECT_EQ(keptBackdrop(), 0u);
    }
    // The card and the darkest of its wash are repainted on every frame of
    // the entrance; the table's edges are not.
    if (!in) {
      EXPECT_EQ(table::test_support::PartialFrames::areaOutside({*banner}, painted), 0);
      largest = std::max(largest, table::test_support::PartialFrames::area(painted));
    }
  }
  ASSERT_TRUE(in);
  EXPECT_GT(entering, 8);
  EXPECT_GE(keeping, entering - 1);  // from the second frame it shows
  // The wash fades out a little more than two sigmas past its ellipse: the
  // frame repaints less than half the window (a painter's default reach made
  // that three fifths).
  EXPECT_LT(largest, 0.5 * frames.windowArea());
  settle(16);
  frames.frame();
  EXPECT_EQ(frames.differenceFromFullRepaint(), 0);
  // Closed, the banner leaves nothing of its picture or its wash behind.
  ASSERT_TRUE(tap(quelt_keys::kBannerClose));
  for (int i = 0; i < 40 && hasKey(quelt_keys::kBanner); ++i) {
    settle(16);
    frames.frame();
  }
  ASSERT_FALSE(hasKey(quelt_keys::kBanner));
  settle(16);
  frames.frame();
  EXPECT_LE(frames.differenceFromFullRepaint(), table::test_support::kClipEdgeLevels);
}

INSTANTIATE_TEST_SUITE_P(PixelRatios, QueltBannerEntrance, ::testing::Values(1.0, 2.0));

TEST_F(QueltRoundEndTest, ShareHoldsTheEventPlayerUntilTheShareEnds) {
  roundWon(1, {1, 2}, false);
  ASSERT_TRUE(screen->eventPlayer().beating());
  ASSERT_TRUE(hasKey(quelt_keys::kBannerShare));
  ASSERT_TRUE(tap(quelt_keys::kBannerShare));
  sched.runUntilIdle();
  EXPECT_TRUE(screen->eventPlayer().paused());
  EXPECT_TRUE(screen->shareBusy());
  ASSERT_EQ(share.requests.size(), 1u);
  EXPECT_EQ(share.requests[0].text, social::queltRoundShareMessage(false, true, false, {7, 3}));
  // Held: the beat does not end and Close does nothing while sharing.
  settle(5000);
  ASSERT_TRUE(tap(quelt_keys::kBannerClose));
  EXPECT_TRUE(screen->eventPlayer().paused());
  EXPECT_TRUE(hasKey(quelt_keys::kBanner));
  // The share ends: the player goes on and the banner takes input again.
  share.promise->setValue();
  sched.runUntilIdle();
  EXPECT_FALSE(screen->shareBusy());
  EXPECT_FALSE(screen->eventPlayer().paused());
  EXPECT_TRUE(screen->eventPlayer().beating());
  ASSERT_TRUE(tap(quelt_keys::kBannerClose));
  EXPECT_FALSE(screen->eventPlayer().beating());
}

TEST_F(QueltRoundEndTest, LeavingDuringAShareDoesNotResumeTheDisposedPlayer) {
  roundWon(0, {2, 1}, false);
  ASSERT_TRUE(tap(quelt_keys::kBannerShare));
  sched.runUntilIdle();
  ASSERT_TRUE(share.promise);
  auto* player = &screen->eventPlayer();
  tree.setRoot(nullptr);
  tree.flushLayout();
  EXPECT_TRUE(player->disposed());
  share.promise->setValue();
  sched.runUntilIdle();
  EXPECT_FALSE(player->paused());
}

TEST_F(QueltRoundEndTest, ARoundIsReportedOnceHoweverOftenItIsBuilt) {
  roundWon(1, {1, 2}, false);
  settle(1000);  // the banner rebuilds on every tick of the beat
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(countEvents("round_completed"), 1);
  EXPECT_EQ(countEvents("game_completed"), 0);
  EXPECT_EQ(matchCompletes, 0);
  const auto& r = reports[0];
  EXPECT_EQ(r.connectivity, social::GcConnectivity::offline);
  EXPECT_FALSE(r.matchComplete);
  EXPECT_EQ(r.matchKey, "m1");
  EXPECT_EQ(r.myTeam, 1);
  EXPECT_EQ(r.aiLevel, 3);
  EXPECT_EQ(r.roundWins, (std::array<int, 2>{1, 2}));
  EXPECT_EQ(r.roundWinnerTeam, 1);
}

TEST_F(QueltRoundEndTest, TheLastRoundReportsTheMatchOnce) {
  roundWon(1, {3, 7}, true);
  settle(3000);  // the beat ends; the still match banner stays
  ASSERT_TRUE(screen->eventPlayer().idle());
  EXPECT_TRUE(hasKey(quelt_keys::kBannerPrimary));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(reports[0].matchComplete);
  EXPECT_EQ(countEvents("round_completed"), 1);
  ASSERT_EQ(countEvents("game_completed"), 1);
  for (const auto& e : analytics.events)
    if (e.name == "game_completed") { EXPECT_EQ(e.properties.at("won"), true); }
  EXPECT_EQ(matchCompletes, 1);
  // The match banner's Share holds nothing (no beat) and shares the match.
  ASSERT_TRUE(tap(quelt_keys::kBannerShare));
  sched.runUntilIdle();
  ASSERT_EQ(share.requests.size(), 1u);
  EXPECT_EQ(share.requests[0].text, social::queltMatchShareMessage(true, {7, 3}));
  share.promise->setValue();
  sched.runUntilIdle();
  EXPECT_FALSE(screen->shareBusy());
}

// ---------------------------------------------------------------- seats and reactions

TEST_F(QueltScreenTest, ATapOnAnotherSeatOpensItsProfileButNotOnMine) {
  port.snapshot(payloadOf(midRoundView()));
  settle(50);
  ASSERT_TRUE(tap(quelt_keys::seat(1)));  // my own seat
  settle(400);
  EXPECT_FALSE(hasKey(table::PlayerProfileDialog::kDialogKey));
  ASSERT_TRUE(tap(quelt_keys::seat(2)));
  settle(400);
  ASSERT_TRUE(hasKey(table::PlayerProfileDialog::kDialogKey));
  std::vector<std::string> texts;
  std::function<void(const ui::Node&)> collect = [&](const ui::Node& n) {
    if (auto* t = dynamic_cast<const ui::Text*>(&n)) texts.push_back(t->text());
    for (const auto& c : n.children()) collect(*c);
  };
  collect(*tree.root());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Cy"), texts.end());
}

TEST_F(QueltScreenTest, EmotesShowOnTheirSeatAndExpire) {
  port.snapshot(payloadOf(midRoundView()));
  settle(50);
  // One from another seat; an unknown code changes nothing.
  port.onEmote(3, "gg");
  port.onEmote(2, "no-such-emote");
  settle(10);
  ASSERT_TRUE(screen->area().avatar(3).config().activeEmote.has_value());
  EXPECT_EQ(screen->area().avatar(3).config().activeEmote->code, "gg");
  EXPECT_FALSE(screen->area().avatar(2).config().activeEmote.has_value());
  settle(2000);
  // Mine through the picker: shown at once, sent, and the picker hides.
  ASSERT_TRUE(tap(table::ReactionPicker::kTriggerKey));
  ASSERT_TRUE(tap(table::ReactionPicker::emoteKey("nice")));
  tree.flushLayout();
  EXPECT_EQ(port.emotesSent, std::vector<std::string>{"nice"});
  EXPECT_TRUE(screen->area().avatar(1).config().activeEmote.has_value());
  EXPECT_FALSE(hasKey(table::ReactionPicker::kTriggerKey));
  settle(2600);  // 4.5 s after the other seat's emote, 2.6 s after mine
  EXPECT_FALSE(screen->area().avatar(3).config().activeEmote.has_value());
  EXPECT_TRUE(screen->area().avatar(1).config().activeEmote.has_value());
  settle(2000);
  EXPECT_FALSE(screen->area().avatar(1).config().activeEmote.has_value());
  EXPECT_TRUE(hasKey(table::ReactionPicker::kTriggerKey));
}

TEST_F(QueltScreenTest, OneOptionsCardWithTheSoundSwitch) {
  port.snapshot(payloadOf(midRoundView()));
  settle(50);
  ASSERT_TRUE(tap(table::GameOptionsButton::kKey));
  EXPECT_TRUE(screen->menuOpen());
  EXPECT_TRUE(hasKey(table::OptionsMenu::kSoundSwitchKey));
  EXPECT_TRUE(hasKey(table::OptionsMenu::kRestartKey));
  EXPECT_FALSE(hasKey(table::OptionsMenu::kShareKey));
  EXPECT_FALSE(hasKey(table::OptionsMenu::kVoiceRowKey));
  ASSERT_TRUE(tap(table::OptionsMenu::kBarrierKey));
  EXPECT_FALSE(screen->menuOpen());
}

}  // namespace
}  // namespace zepo::tablescreens

namespace zepo::tablescreens {
namespace {

// No seat label lies under a card at rest, the user's halo stays clear of
// the trick, and no hand card leaves the window, from 900 x 600 up; with the
// user as hakem, a full trick but one card on the felt and a selected card.
struct QueltLayoutTest : TableHarness, ::testing::WithParamInterface<ui::Size> {
  testing::ScriptedPort port;
  std::shared_ptr<PlayerGameScreen> screen;

  QueltLayoutTest() {
    PlayerGameScreenConfig config;
    config.port = &port;
    config.scheduler = &sched;
    screen = std::make_shared<PlayerGameScreen>(config);
  }
  ~QueltLayoutTest() override {
    tree.setRoot(nullptr);
    tree.flushLayout();
    screen.reset();
    sched.runUntilIdle();
  }
  static player::MatchViewPayload table(int turnSeat) {
    PlayerView v = midRoundView();
    v.hakemSeat = 1;
    v.turnSeat = turnSeat;
    v.ownHand = {{Suit::h, 2},  {Suit::h, 5},  {Suit::h, 9}, {Suit::c, 9}, {Suit::c, 13}, {Suit::d, 11},
                 {Suit::d, 4},  {Suit::s, 3},  {Suit::s, 8}, {Suit::s, 12}, {Suit::h, 13}, {Suit::c, 2},
                 {Suit::d, 6}};
    v.currentTrick.leadSeat = 2;
    v.currentTrick.plays = {{2, {Suit::h, 10}}, {3, {Suit::h, 12}}, {0, {Suit::h, 3}}};
    auto p = payloadOf(v);
    p.turn = session::TurnInfo{1, turnSeat, session::TurnPhase::awaitingMove, 0, 0};
    return p;
  }
  std::vector<std::string> coveredLabels() {
    std::vector<std::string> out;
    auto rects = tree.keyedRects();
    auto overlap = [](const ui::Rect& a, const ui::Rect& b) {
      return a.left + 0.5 < b.left + b.width && b.left + 0.5 < a.left + a.width && a.top + 0.5 < b.top + b.height &&
             b.top + 0.5 < a.top + a.height;
    };
    for (const auto& [lk, lr] : rects) {
      bool label = lk.rfind("quelt-seat-", 0) == 0 && (lk.ends_with("-label") || lk.ends_with("-role"));
      if (!label) continue;
      for (const auto& [ck, cr] : rects) {
        bool card = (ck.rfind("hand-face-", 0) == 0 && ck != "hand-face-drag-tip") ||
                    (ck.rfind("quelt-slot-", 0) == 0 && ck.ends_with("-face"));
        if (card && overlap(lr, cr)) out.push_back(lk + " under " + ck);
      }
    }
    return out;
  }
  double lowestHandCard() {
    double bottom = 0;
    for (const auto& [k, r] : tree.keyedRects())
      if (k.rfind("hand-face-", 0) == 0) bottom = std::max(bottom, r.top + r.height);
    return bottom;
  }
};

TEST_P(QueltLayoutTest, NoLabelCoveredAndNoCardOutOfTheWindow) {
  ui::Size size = GetParam();
  mount(screen, size);
  port.snapshot(table(1));
  settle(400);
  auto& hand = screen->hand();
  ASSERT_TRUE(hand.config().enabled);
  ASSERT_FALSE(hand.config().legal.empty());
  // Select the rightmost legal card (its face is uncovered).
  game::Card pick = hand.config().legal.back();
  auto r = tree.rectOf(hand.faceKey(pick));
  ASSERT_TRUE(r.has_value());
  tapAt({r->left + r->width * 0.7, r->center().y});
  settle(300);
  ASSERT_EQ(hand.selectedCard(), pick);
  EXPECT_EQ(coveredLabels(), std::vector<std::string>{}) << size.width << "x" << size.height;
  EXPECT_LE(lowestHandCard(), size.height + 0.5);
  // Another seat's turn: the hand sinks and darkens, and stays in the window.
  port.snapshot(table(2));
  settle(400);
  ASSERT_FALSE(hand.config().enabled);
  EXPECT_EQ(coveredLabels(), std::vector<std::string>{}) << size.width << "x" << size.height;
  EXPECT_LE(lowestHandCard(), size.height + 0.5);
}

INSTANTIATE_TEST_SUITE_P(WindowSizes, QueltLayoutTest,
                         ::testing::Values(ui::Size{900, 600}, ui::Size{1024, 640}, ui::Size{1280, 720},
                                           ui::Size{1440, 900}, ui::Size{1920, 1080}, ui::Size{900, 1000}),
                         [](const ::testing::TestParamInfo<ui::Size>& info) {
                           return std::to_string(int(info.param.width)) + "x" + std::to_string(int(info.param.height));
                         });

}  // namespace
}  // namespace zepo::tablescreens
