// Both tables laid out at the three window sizes the desktop is tried at, in
// every phase a user meets (bidding, play with a selected card, a disabled
// hand, a dragged card, the banners, the reactions tray open): every hand
// card inside the window, and no card, panel or tray over a seat's name. The
// Boli bid panel sits at its alignment (0, 0.4) of the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/table/reaction_picker.hpp"
#include "app/tablescreens/boli_table_screen.hpp"
#include "app/table/bid_panel.hpp"
#include "app/social/share_facility.hpp"
#include "app/ui/offscreen.hpp"
#include "test_boli_support.hpp"
#include "test_quelt_support.hpp"

namespace zepo::tablescreens {
namespace {

using game::Card;
using game::Suit;
using ui::Rect;
using ui::Size;

bool overlaps(const Rect& a, const Rect& b) {
  return a.left + 0.5 < b.left + b.width && b.left + 0.5 < a.left + a.width && a.top + 0.5 < b.top + b.height &&
         b.top + 0.5 < a.top + a.height;
}

bool startsWith(const std::string& s, const std::string& p) { return s.rfind(p, 0) == 0; }

// The problems of one layout: names covered, hand cards out of the window.
std::vector<std::string> problems(const ui::Tree& tree, const std::string& game, Size window,
                                  const std::vector<std::string>& trickFaces, const std::vector<std::string>& panels) {
  std::vector<std::string> out;
  auto rects = tree.keyedRects();
  std::vector<std::pair<std::string, Rect>> obstacles;
  for (const auto& [k, r] : rects) {
    bool handCard = startsWith(k, "hand-face-") && k != "hand-face-drag-tip";
    if (handCard) {
      if (r.left < -0.5 || r.top < -0.5 || r.left + r.width > window.width + 0.5 ||
          r.top + r.height > window.height + 0.5)
        out.push_back(k + " outside the window");
      obstacles.push_back({k, r});
    }
    for (const auto& p : panels)
      if (k == p || (startsWith(k, p) && p.back() == '-')) obstacles.push_back({k, r});
  }
  for (const auto& f : trickFaces)
    if (auto r = tree.rectOf(f)) obstacles.push_back({f, *r});
  for (const auto& [lk, lr] : rects) {
    if (!startsWith(lk, game + "-seat-") || !(lk.ends_with("-label"))) continue;
    for (const auto& [ok, orect] : obstacles)
      if (overlaps(lr, orect)) out.push_back(lk + " under " + ok);
  }
  return out;
}

// Pixels inside `r` that a layer made brighter: a wash behind a prompt only
// darkens what lies under it, so a brighter pixel is the prompt's own
// painting (a button, a headline) lying over what `r` holds.
int brightenedPixels(const ui::Image& before, const ui::Image& after, const Rect& r) {
  int n = 0;
  const double scale = double(after.width()) / before.width();
  for (int y = std::max(0, int(r.top)); y < std::min(before.height(), int(std::ceil(r.top + r.height))); ++y)
    for (int x = std::max(0, int(r.left)); x < std::min(before.width(), int(std::ceil(r.left + r.width))); ++x) {
      const ui::Color a = before.pixel(x, y), b = after.pixel(int(x * scale), int(y * scale));
      if (b.red() > a.red() + 24 || b.green() > a.green() + 24 || b.blue() > a.blue() + 24) ++n;
    }
  return n;
}

void maybeWriteShot(const ui::Image& image, const std::string& name) {
  if (const char* dir = std::getenv("ZEPO_SHOTS_DIR")) {
    std::filesystem::create_directories(dir);
    image.writePng((std::filesystem::path(dir) / (name + ".png")).string());
  }
}

std::string sizeName(const ::testing::TestParamInfo<Size>& info) {
  return std::to_string(int(info.param.width)) + "x" + std::to_string(int(info.param.height));
}

// ---------------------------------------------------------------- Quelt

struct QueltGeometry : testing::TableHarness, ::testing::WithParamInterface<Size> {
  testing::ScriptedPort port;
  // The desktop's facility, as the application has it: the banners offer no
  // picture to share.
  social::DesktopShareFacility share{sched, [](const std::string&) { return true; }};
  std::shared_ptr<PlayerGameScreen> screen;

  QueltGeometry() {
    PlayerGameScreenConfig config;
    config.port = &port;
    config.share = &share;
    config.scheduler = &sched;
    config.onRestart = [] {};
    screen = std::make_shared<PlayerGameScreen>(config);
  }
  ~QueltGeometry() override {
    tree.setRoot(nullptr);
    tree.flushLayout();
    screen.reset();
    sched.runUntilIdle();
  }
  // Seat 1 (the user) to play with a full hand; three cards on the felt.
  static player::MatchViewPayload table(int turnSeat, game::quelt::RoundPhase phase = game::quelt::RoundPhase::playing) {
    auto v = testing::midRoundView();
    v.turnSeat = turnSeat;
    v.phase = phase;
    v.ownHand = {{Suit::h, 2}, {Suit::h, 5}, {Suit::h, 9},  {Suit::c, 9}, {Suit::c, 13}, {Suit::d, 11}, {Suit::d, 4},
                 {Suit::s, 3}, {Suit::s, 8}, {Suit::s, 12}, {Suit::h, 13}, {Suit::c, 2}, {Suit::d, 6}};
    v.currentTrick.plays = {{2, {Suit::h, 10}}, {3, {Suit::h, 12}}, {0, {Suit::h, 3}}};
    auto p = testing::payloadOf(v);
    p.turn = session::TurnInfo{1, turnSeat, session::TurnPhase::awaitingMove, 0, 0};
    return p;
  }
  std::vector<std::string> trickFaces() const {
    std::vector<std::string> out;
    for (int s = 0; s < 4; ++s) out.push_back(quelt_keys::slot(s) + "-face");
    return out;
  }
  std::vector<std::string> check(const std::string& phase, const std::vector<std::string>& panels = {}) {
    auto found = problems(tree, "quelt", GetParam(), trickFaces(), panels);
    for (auto& f : found) f = phase + ": " + f;
    return found;
  }
};

TEST_P(QueltGeometry, EveryPhaseKeepsCardsInTheWindowAndOffTheNames) {
  const Size size = GetParam();
  mount(screen, size);
  std::vector<std::string> found;
  auto add = [&](std::vector<std::string> more) { found.insert(found.end(), more.begin(), more.end()); };

  // Play: a selected card.
  port.snapshot(table(1));
  settle(400);
  auto& hand = screen->hand();
  ASSERT_TRUE(hand.config().enabled);
  const Card pick = hand.config().legal.back();
  auto r = tree.rectOf(hand.faceKey(pick));
  ASSERT_TRUE(r.has_value());
  tapAt({r->left + r->width * 0.7, r->center().y});
  settle(300);
  add(check("selected card"));

  // A card dragged towards the felt: its label keeps off the trick's cards.
  r = tree.rectOf(hand.faceKey(pick));
  ASSERT_TRUE(r.has_value());
  const ui::Point from{r->left + r->width * 0.7, r->center().y};
  send(ui::PointerKind::down, from);
  send(ui::PointerKind::move, from + ui::Point{0, -40});
  send(ui::PointerKind::move, from + ui::Point{0, -60});
  ASSERT_TRUE(hand.dragging());
  auto tip = tree.rectOf("hand-face-drag-tip");
  ASSERT_TRUE(tip.has_value());
  for (const auto& f : trickFaces())
    if (auto face = tree.rectOf(f); face && overlaps(*tip, *face)) found.push_back("drag label over " + f);
  send(ui::PointerKind::move, from);
  send(ui::PointerKind::up, from);
  settle(400);

  // The reactions tray open.
  ASSERT_TRUE(tap(table::ReactionPicker::kTriggerKey));
  settle(300);
  ASSERT_TRUE(hasKey(table::ReactionPicker::kTrayKey));
  add(check("reactions tray", {table::ReactionPicker::kTrayKey}));
  screen->closeOverlay();
  settle(300);

  // Another seat's turn: the hand sinks and darkens.
  port.snapshot(table(2));
  settle(400);
  ASSERT_FALSE(hand.config().enabled);
  add(check("disabled hand"));

  // A round's banner coming in, and standing at its end.
  auto& state = screen->presented();
  auto roundWon = std::make_shared<player::QueltPlay>();
  roundWon->kind = player::PlayKind::roundWon;
  roundWon->team = 1;
  roundWon->tricks = std::vector<int>{3, 7};
  roundWon->length = std::chrono::milliseconds(1550);
  auto after = table(2);
  const ui::Image before = ui::renderSubtree(*tree.root());
  state.begin(roundWon, after, std::chrono::milliseconds(1550));
  settle(1400);
  ASSERT_TRUE(hasKey(quelt_keys::kBannerCard));
  add(check("round banner", {quelt_keys::kBannerCard}));
  // It lies between the partner's name and the user's own seat: nothing of
  // it (its close button) is painted over the user's avatar.
  {
    const ui::Image withBanner = ui::renderSubtree(*tree.root());
    maybeWriteShot(withBanner, "quelt-round-banner-" + std::to_string(int(GetParam().width)));
    auto mine = tree.rectOf(quelt_keys::seat(1));
    ASSERT_TRUE(mine);
    EXPECT_EQ(brightenedPixels(before, withBanner, *mine), 0);
  }
  state.commit();
  settle(100);

  // The match banner at the match's end.
  auto done = table(2, game::quelt::RoundPhase::complete);
  auto v = game::quelt::PlayerView::fromJson(done.view);
  v.tricksWon = {3, 7};
  v.currentTrick.plays.clear();
  done.view = v.toJson();
  done.status = game::MatchStatus::complete;
  done.winner = 1;
  port.snapshot(done);
  settle(400);
  ASSERT_TRUE(hasKey(quelt_keys::kBannerPrimary));
  add(check("match banner", {quelt_keys::kBannerCard}));
  EXPECT_EQ(found, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(WindowSizes, QueltGeometry,
                         ::testing::Values(Size{900, 600}, Size{1280, 720}, Size{1920, 1080}), sizeName);

// ---------------------------------------------------------------- Boli

struct BoliGeometry : testing::TableHarness, ::testing::WithParamInterface<Size> {
  testing::BoliStream session{sched};
  player::BoliSessionPlayerPort port{session};
  std::shared_ptr<BoliPlayerGameScreen> screen;

  BoliGeometry() {
    BoliTableScreenConfig c;
    c.port = &port;
    c.scheduler = &sched;
    c.onRestart = [] {};
    screen = ui::make<BoliPlayerGameScreen>(std::move(c));
  }
  ~BoliGeometry() override {
    tree.setRoot(nullptr);
    tree.flushLayout();
    screen.reset();
    sched.runUntilIdle();
  }
  static game::boli::PlayerView view(game::boli::RoundPhase phase) {
    game::boli::PlayerView v;
    v.seat = 0;
    v.dealerSeat = 5;
    v.phase = phase;
    v.ownHand = {{Suit::s, 14}, {Suit::h, 10}, {Suit::d, 3}, {Suit::c, 7},  {Suit::s, 9},
                 {Suit::h, 2},  {Suit::d, 11}, {Suit::c, 13}};
    v.tricksWon = {0, 0};
    return v;
  }
  static game::boli::PlayerView playing(int turnSeat) {
    auto v = view(game::boli::RoundPhase::playing);
    v.bidderSeat = 1;
    v.highestBid = game::boli::Bid{1, 6};
    v.queltSuit = Suit::d;
    v.turnSeat = turnSeat;
    v.tricksWon = {2, 3};
    v.currentTrick.leadSeat = 2;
    v.currentTrick.plays = {{2, {Suit::c, 10}}, {3, {Suit::c, 12}}, {4, {Suit::c, 2}}, {5, {Suit::c, 4}}};
    return v;
  }
  std::vector<std::string> trickFaces(const game::boli::PlayerView& v) const {
    std::vector<std::string> out;
    for (const auto& p : v.currentTrick.plays) out.push_back("boli-slot-" + std::to_string(p.seat));
    return out;
  }
  std::vector<std::string> check(const std::string& phase, const game::boli::PlayerView& v,
                                 const std::vector<std::string>& panels = {}) {
    auto found = problems(tree, "boli", GetParam(), trickFaces(v), panels);
    // The user's own trick card keeps off the user's avatar ring.
    auto ring = tree.rectOf("boli-seat-0"), card = tree.rectOf("boli-slot-0");
    for (const auto& p : v.currentTrick.plays)
      if (p.seat == 0 && ring && card && overlaps(*ring, *card)) found.push_back("boli-slot-0 on boli-seat-0");
    for (auto& f : found) f = phase + ": " + f;
    return found;
  }
};

TEST_P(BoliGeometry, EveryPhaseKeepsCardsInTheWindowAndOffTheNames) {
  const Size size = GetParam();
  mount(screen, size);
  std::vector<std::string> found;
  auto add = [&](std::vector<std::string> more) { found.insert(found.end(), more.begin(), more.end()); };

  const std::string sizeText = std::to_string(int(size.width)) + "x" + std::to_string(int(size.height));
  // Bidding: the user's turn, the bid panel at (0, 0.4) of the table.
  auto bidding = view(game::boli::RoundPhase::bidding);
  bidding.bidTurnSeat = 0;
  bidding.turnSeat = 0;
  bidding.bidMinimum = 4;
  session.show(bidding, 0);
  settle(600);
  ASSERT_NE(screen->bidPanel(), nullptr);
  const ui::Image withPanel = ui::renderSubtree(*tree.root());
  maybeWriteShot(withPanel, "boli-bid-panel-" + sizeText);
  // Its table lies between the name across and the user's seat block.
  auto panel = tree.rectOf(screen->bidPanel()->panelKey());
  auto across = tree.rectOf("boli-seat-3-label");
  auto mine = tree.rectOf("boli-role-0");
  ASSERT_TRUE(panel && across && mine);
  const double top = across->bottom() + 4, bottom = mine->top - 4;
  EXPECT_NEAR(panel->top, top + (bottom - top - panel->height) * 0.7, 1.0);
  const std::string prefix = screen->bidPanel()->keyPrefix();
  add(check("bid panel", bidding,
            {prefix + "-title", prefix + "-subtitle", prefix + "-risk", prefix + "-minus", prefix + "-amount",
             prefix + "-plus", prefix + "-pass", prefix + "-bid"}));
  if (std::getenv("ZEPO_DUMP_RECTS"))
    for (const auto& [k, r] : tree.keyedRects())
      if (k.find("label") != std::string::npos || k.find("panel") != std::string::npos || k == "boli-root" ||
          k.find("seat-") != std::string::npos || k == "boli-hand" || k.find("slot") != std::string::npos)
        std::printf("%s %.0f %.0f %.0f %.0f\n", k.c_str(), r.left, r.top, r.width, r.height);

  // Play: a selected card.
  auto play = playing(0);
  session.show(play, 0);
  settle(400);
  auto* hand = screen->hand();
  ASSERT_NE(hand, nullptr);
  ASSERT_TRUE(hand->config().enabled);
  // Nothing of the bid panel, buttons included, lay over the user's own seat,
  // which shows its turn the same way now.
  {
    const ui::Image myTurn = ui::renderSubtree(*tree.root());
    for (const char* key : {"boli-seat-0", "boli-seat-0-label"}) {
      auto r = tree.rectOf(key);
      ASSERT_TRUE(r) << key;
      EXPECT_EQ(brightenedPixels(myTurn, withPanel, *r), 0) << key;
    }
  }
  const Card pick = hand->config().legal.back();
  auto r = tree.rectOf(hand->faceKey(pick));
  ASSERT_TRUE(r.has_value());
  tapAt({r->left + r->width * 0.7, r->center().y});
  settle(300);
  add(check("selected card", play));

  // The reactions tray open.
  ASSERT_TRUE(tap(table::ReactionPicker::kTriggerKey));
  settle(300);
  ASSERT_TRUE(hasKey(table::ReactionPicker::kTrayKey));
  add(check("reactions tray", play, {table::ReactionPicker::kTrayKey}));
  screen->closeOverlay();
  settle(300);

  // Another seat's turn: the hand sinks and darkens.
  auto waiting = playing(1);
  waiting.currentTrick.plays.push_back({0, {Suit::c, 7}});
  waiting.ownHand.erase(std::find(waiting.ownHand.begin(), waiting.ownHand.end(), Card{Suit::c, 7}));
  session.show(waiting, 1);
  settle(400);
  ASSERT_FALSE(hand->config().enabled);
  add(check("disabled hand", waiting));

  // The hand ends: its banner stays off the name of the seat across.
  {
    auto ended = playing(1);
    ended.phase = game::boli::RoundPhase::complete;
    ended.currentTrick.plays.clear();
    ended.tricksWon = {4, 4};
    session.show(ended, 1);
    settle(600);
    const ui::Image before = ui::renderSubtree(*tree.root());
    session.event({{"type", "hand_won"}, {"team", 1}, {"points", 6}, {"bidderSucceeded", true}}, ended, 1);
    settle(300);
    ASSERT_TRUE(hasKey("boli-banner-headline"));
    const ui::Image withBanner = ui::renderSubtree(*tree.root());
    maybeWriteShot(withBanner, "boli-hand-banner-" + sizeText);
    auto across = tree.rectOf("boli-seat-3-label");
    ASSERT_TRUE(across);
    EXPECT_EQ(brightenedPixels(before, withBanner, *across), 0);
    // Nor over the user's own name.
    auto mine = tree.rectOf("boli-seat-0-label");
    ASSERT_TRUE(mine);
    EXPECT_EQ(brightenedPixels(before, withBanner, *mine), 0);
    settle(4000);
  }

  // The match is over: the banner over the table.
  auto over = view(game::boli::RoundPhase::complete);
  session.show(over, 0, game::MatchStatus::complete);
  settle(400);
  ASSERT_TRUE(hasKey("boli-banner-primary"));
  add(check("match banner", over, {"boli-banner-primary", "boli-banner-secondary"}));
  EXPECT_EQ(found, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(WindowSizes, BoliGeometry,
                         ::testing::Values(Size{900, 600}, Size{1280, 720}, Size{1920, 1080}), sizeName);

}  // namespace
}  // namespace zepo::tablescreens
