// The Boli table's beat visuals and hand-end texts as pure functions: each
// effect's geometry at chosen fractions of its beat, every banner text, and
// where the hand's points land in the ledger.
#include <gtest/gtest.h>

#include <cmath>

#include "app/table/game_layout.hpp"
#include "app/table/ledger_panel.hpp"
#include "app/table/trump_flights.hpp"
#include "app/tablescreens/boli_banners.hpp"
#include "app/tablescreens/boli_effects.hpp"
#include "app/tablescreens/boli_screen_rules.hpp"
#include "app/tablescreens/boli_table_area.hpp"
#include "app/ui/animation.hpp"

namespace zepo::tablescreens {
namespace {

using ui::Point;

// Expected values are built from the curve the ui module itself exports, so these tests pin where
// a frame applies the curve, not the curve's own numbers.
double easeOutCubic(double x) { return ui::curves::easeOutCubic(x); }
// Does not clamp k: 0 gives a, 1 gives b, and halfway from kFrom to kTo is (250, 350).
Point between(Point a, Point b, double k) { return a + (b - a) * k; }

// Both checks are non-fatal, so a miss in x still reports y. The tolerance takes up the rounding
// left by turning milliseconds into a fraction of the beat and back.
void expectNear(Point a, Point b) {
  EXPECT_NEAR(a.x, b.x, 1e-6);
  EXPECT_NEAR(a.y, b.y, 1e-6);
}

// x grows by 300 while y shrinks by 300, so a flight with its ends or its axes swapped fails at
// the end points.
const Point kFrom{100, 500}, kTo{400, 200};

// The moment goes in as a fraction of the beat, and the beat's length turns it back into
// milliseconds: 100 of 650 ms is 100 / 400 = 0.25 of the flight. A beat shorter than 400 ms is
// flown whole, so 50 of 200 ms is 0.25 as well.
TEST(BoliEffectFrames, CardFlightTakesTheFirst400MsOfItsBeat) {
  struct Case {
    const char* name;
    double beatMs, ms;  // the beat's length and the moment looked at
    bool mine;
    double f;  // the flight's progress there
  } cases[] = {
      {"another seat, 100 of 650 ms", 650, 100, false, 0.25},
      {"another seat, 200 of 650 ms", 650, 200, false, 0.5},
      {"another seat, landed at 400 ms", 650, 400, false, 1},
      {"another seat, still at 600 ms", 650, 600, false, 1},
      {"my card, 200 of 400 ms", 400, 200, true, 0.5},
      {"caught up: a 200 ms beat flies all of it", 200, 50, false, 0.25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto fr = BoliCardFlightFrame::at(c.ms / c.beatMs, c.beatMs, kFrom, kTo, c.mine);
    const double e = easeOutCubic(c.f);
    EXPECT_NEAR(fr.f, c.f, 1e-9);
    expectNear(fr.center, between(kFrom, kTo, e));
    // My card starts larger than its final size and shrinks, another seat's starts smaller and
    // grows. Both follow the eased progress and end at scale 1.
    const double start = c.mine ? 1.1 : 0.86;
    EXPECT_NEAR(fr.scale, start + (1 - start) * e, 1e-9);
    // Opacity follows the raw progress, not the eased one: another seat's card is opaque from a
    // quarter of its flight, 100 ms into a 650 ms beat, while mine is opaque from the start.
    EXPECT_NEAR(fr.opacity, c.mine ? 1 : std::min(1.0, 4 * c.f), 1e-9);
  }
}

// In a 1700 ms beat the sweep is (ms - 800) / 420 and the packet (ms - 1220) / 480, both clamped
// to 0..1. At 1010 ms that is 210 / 420 = 0.5, at 1460 ms 240 / 480 = 0.5. The packet starts at
// the moment the sweep ends, so the two do not overlap.
TEST(BoliEffectFrames, TrickSweepsFrom800To1220MsThenThePacketFlies) {
  struct Case {
    double ms;
    double s, packet;
  } cases[] = {{0, 0, 0}, {800, 0, 0}, {1010, 0.5, 0}, {1220, 1, 0}, {1460, 1, 0.5}, {1700, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ms);
    const auto f = BoliSweepFrame::at(c.ms / 1700);
    EXPECT_NEAR(f.s, c.s, 1e-9);
    EXPECT_NEAR(f.packet, c.packet, 1e-9);
    // Position and scale share one curve value m, so a card reaches the winner just as it reaches
    // 55 % of its size.
    const double m = table::TrickFlyCurve{}(c.s);
    EXPECT_NEAR(f.scale(), 1 - 0.45 * m, 1e-9);
    // The fade waits for 40 % of the sweep: at s 0.5 x is 0.1 / 0.6, about 0.17, so the cards are
    // still mostly visible halfway.
    const double x = std::clamp((c.s - 0.4) / 0.6, 0.0, 1.0);
    EXPECT_NEAR(f.opacity(), 1 - ui::curves::easeIn(x), 1e-9);
    expectNear(f.cardCenter(kFrom, kTo), between(kFrom, kTo, m));
    // The comparison with 0 is exact: the highlight must last through the 800 ms case and be gone
    // at 1010 ms.
    EXPECT_EQ(f.winnerHighlighted(), c.s == 0);
  }
}

// Packet i flies from 130 * i to 130 * i + 380 ms. Packet 5 starts at 650 ms, so at 840 ms it is
// 190 / 380 = 0.5 along. Outside that window there is no frame, neither before the start (packet 1
// at 100 ms) nor after landing (packet 0 at 400 ms), and the very start of packet 0 counts as
// outside too.
TEST(BoliEffectFrames, DealPacketsStart130MsApartAndFly380Ms) {
  struct Case {
    int i;
    double ms;
    std::optional<double> f;  // none: not drawn
  } cases[] = {{0, 0, std::nullopt},  {0, 190, 0.5}, {0, 400, std::nullopt}, {1, 100, std::nullopt},
               {1, 320, 0.5},         {5, 840, 0.5}, {5, 650 + 342, 0.9},     {5, 1180, std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.i) + " at " + std::to_string(c.ms));
    const auto fr = BoliDealFrame::at(c.ms / 1180, c.i, kFrom, kTo);
    // Fatal, because the lines below dereference both optionals once a frame exists.
    ASSERT_EQ(fr.has_value(), c.f.has_value());
    if (!fr) continue;
    expectNear(fr->center, between(kFrom, kTo, easeOutCubic(*c.f)));
    // A packet fades over the last 15 % of its flight: at 0.9 its opacity is 0.1 / 0.15, about
    // 0.67.
    EXPECT_NEAR(fr->opacity, *c.f > 0.85 ? (1 - *c.f) / 0.15 : 1, 1e-9);
  }
  // All six are down within the beat.
  EXPECT_LE(5 * 130 + 380, 1180);
}

// Another seat's beat shows the chip for 420 ms and the orb for the next 360 ms, so 600 ms is (600
// - 420) / 360 = 0.5 of the orb. My own bid leaves the chip out, and its beat is shorter by just
// those 420 ms: 1200 - 420 = 780.
TEST(BoliEffectFrames, BidChipThenOrbThenNothing) {
  using Stage = BoliBidFrame::Stage;
  struct Case {
    const char* name;
    bool ownManual;
    double beatMs, ms;
    Stage stage;
    double progress;
  } cases[] = {
      {"another seat: chip", false, 1200, 210, Stage::chip, 0.5},
      {"another seat: orb starts", false, 1200, 420, Stage::orb, 0},
      {"another seat: orb", false, 1200, 600, Stage::orb, 0.5},
      {"another seat: targets", false, 1200, 800, Stage::done, 0},
      {"my bid: no chip, orb at once", true, 780, 0, Stage::orb, 0},
      {"my bid: orb", true, 780, 180, Stage::orb, 0.5},
      {"my bid: targets", true, 780, 400, Stage::done, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The call passes no beat length: the flag alone tells whether the fraction is of 1200 or of
    // 780 ms, so a caller must pair the two as the table above does.
    const auto f = BoliBidFrame::at(c.ms / c.beatMs, c.ownManual);
    EXPECT_EQ(f.stage, c.stage);
    EXPECT_NEAR(f.progress, c.progress, 1e-9);
  }
  // The orb shrinks from 18 to 10 px on its way to the badge.
  EXPECT_DOUBLE_EQ(table::BidOrbFrame::at(0, kFrom, kTo).size, 18);
  EXPECT_DOUBLE_EQ(table::BidOrbFrame::at(1, kFrom, kTo).size, 10);
}

TEST(BoliEffectFrames, SpeechChipFadesInOverAFifthAndOutOverTheLastQuarter) {
  struct Case {
    double t;
    bool fadeOut;
    double in, out;
  } cases[] = {{0, true, 0, 1},     {0.1, true, 0.5, 1}, {0.5, true, 1, 1},
               {0.875, true, 1, 0.5}, {1, true, 1, 0},   {0.875, false, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.t);
    const auto f = BoliSpeechChipFrame::at(c.t, c.fadeOut);
    const double in = ui::curves::easeOut(c.in);
    EXPECT_NEAR(f.opacity, in * c.out, 1e-9);
    // Scale depends on the entrance alone, so a chip that fades out does so at full size.
    EXPECT_NEAR(f.scale, 0.85 + 0.15 * in, 1e-9);
  }
  // Both widths fit 8 px for each character plus 24: 4 * 8 + 24 = 56 and 6 * 8 + 24 = 72.
  EXPECT_EQ(BoliSpeechChipFrame::boxWidth("Pass"), 56);
  EXPECT_EQ(BoliSpeechChipFrame::boxWidth("trump?"), 72);
  // The chip's centre is 36 px above the ring's centre, the offset the screen test measures on the
  // real layout.
  expectNear(BoliSpeechChipFrame::center({50, 80}), {50, 44});
}

// ---------------------------------------------------------------- banners

TEST(BoliBannerTexts, HandOverForEveryKindOfHand) {
  struct Case {
    const char* name;
    // The awarded team is the one that scores, which is not the bidding team when the bid fell
    // short: team 0 awarded with made false means that team 1 bid. The headline speaks of the
    // bidders as seen from myTeam, while the sign of the points follows towardLeader and not who
    // scored.
    int myTeam, awarded;
    // Empty when no one bid; the headline is then empty as well.
    std::optional<bool> made;
    bool towardLeader;
    int points;
    std::optional<std::string> headline;
    std::string pointsText, detail;
  } cases[] = {
      {"we bid and made it", 0, 0, true, true, 7, "We won the bid", "+7", "Ana bid 7 and made it (7\u20132)"},
      {"they bid and made it", 1, 0, true, true, 7, "They won the bid", "+7", "Ana bid 7 and made it (2\u20137)"},
      {"they bid and fell short: we score", 0, 0, false, false, 14, "They lost the bid", "\u221214",
       "Ana bid 7 and fell short (7\u20132)"},
      {"we bid and fell short: they score", 1, 0, false, true, 14, "We lost the bid", "+14",
       "Ana bid 7 and fell short (2\u20137)"},
      {"no one bid, toward the leader", 0, 0, std::nullopt, true, 1, std::nullopt, "+1",
       "No one bid \u2014 dealers get 1"},
      {"no one bid, against the leader", 1, 0, std::nullopt, false, 1, std::nullopt, "\u22121",
       "No one bid \u2014 dealers get 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HandOverInfo info;
    info.awardedTeam = c.awarded;
    info.points = c.points;
    info.bidderSucceeded = c.made;
    info.bidderName = "Ana";
    info.bidAmount = 7;
    info.tricksWon = {7, 2};
    info.towardLeader = c.towardLeader;
    const auto t = BoliHandOverTexts::of(info, c.myTeam);
    EXPECT_EQ(t.headline, c.headline);
    EXPECT_EQ(t.points, c.pointsText);
    EXPECT_EQ(t.detail, c.detail);
    EXPECT_EQ(t.ours, c.awarded == c.myTeam);
  }
}

TEST(BoliBannerTexts, MatchOverForEitherTeam) {
  // Teams alternate by seat: even seats are team 0, odd seats team 1. Seat 4 is left out, so the
  // names must come from the roster's entries and not from a fixed three for each team.
  std::vector<game::PlayerInfo> roster{{0, "You", false, {}}, {1, "Ana", true, {}}, {2, "Bo", true, {}},
                                       {3, "Mira", true, {}}, {5, "Eve", true, {}}};
  struct Case {
    int winner, myTeam;
    const char* title;
    const char* subtitle;
    const char* names;
  } cases[] = {{0, 0, "You Win!", "You reached 50 first", "You, Bo"},
               {1, 0, "You Lose", "They reached 50 first", "Ana, Mira, Eve"},
               {1, 1, "You Win!", "You reached 50 first", "Ana, Mira, Eve"},
               {0, 1, "You Lose", "They reached 50 first", "You, Bo"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.winner) + " / " + std::to_string(c.myTeam));
    const auto t = BoliMatchOverTexts::of(c.winner, c.myTeam, roster);
    EXPECT_EQ(t.title, c.title);
    EXPECT_EQ(t.subtitle, c.subtitle);
    EXPECT_EQ(t.names, c.names);
  }
  EXPECT_EQ(BoliMatchOverTexts::of(0, 0, {}).names, "");  // no line at all
}

// A beat ends with a 550 ms flight, and the entry gets up to 550 ms of what is left before it. At
// 1100 ms they meet in the middle; at 550 ms or less no entry remains and the flight starts at
// once. A beat of length 0 counts as past both phases, which avoids a division by zero.
TEST(BoliBannerTiming, PhasesEntranceAndFlight) {
  struct Case {
    double ms, entryEnd, flightStart;
  } cases[] = {{3900, 550.0 / 3900, 3350.0 / 3900}, {1100, 0.5, 0.5}, {550, 0, 0}, {400, 0, 0}, {0, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ms);
    const auto p = BoliHandOverPhases::of(c.ms);
    EXPECT_NEAR(p.entryEnd, c.entryEnd, 1e-9);
    EXPECT_NEAR(p.flightStart, c.flightStart, 1e-9);
  }
  // Fully in after 14 % of the entry: 77 ms of the 3900 ms beat.
  EXPECT_NEAR(BoliBannerEntrance::at(0).opacity, 0, 1e-9);
  EXPECT_NEAR(BoliBannerEntrance::at(0).scale, 0.94, 1e-9);
  EXPECT_NEAR(BoliBannerEntrance::at(77.0 / 550).opacity, 1, 1e-9);
  // 0.07 is half of the 0.14 the entrance takes, so the ease is read at 0.5.
  EXPECT_NEAR(BoliBannerEntrance::at(0.07).opacity, ui::curves::easeOut(0.5), 1e-9);
  // The flying points: eased, shrinking, fading from 82 %.
  const auto mid = HandEffectFlyFrame::at(0.5, kFrom, kTo);
  expectNear(mid.center, between(kFrom, kTo, ui::curves::easeInOutCubic(0.5)));
  EXPECT_NEAR(mid.scale, 1 - 0.45 * ui::curves::easeInOutCubic(0.5), 1e-9);
  EXPECT_NEAR(mid.opacity, 1, 1e-9);
  // The fade is linear in time: (1 - 0.91) / (1 - 0.82) = 0.5.
  EXPECT_NEAR(HandEffectFlyFrame::at(0.91, kFrom, kTo).opacity, 0.5, 1e-9);
  EXPECT_NEAR(HandEffectFlyFrame::at(1, kFrom, kTo).scale, 0.55, 1e-9);
}

// The points land in the middle of the fill the ledger shows after the
// hand, on the side of the team whose track it was when the hand began; when
// that side has no lead left (the lead changed hands, or nobody leads), they
// land as far in as the hand's points reach from that side's end.
TEST(BoliLedgerLanding, ThePointsLandInTheFilledPartOfTheTrack) {
  // With 500 px for 50 points each point is 10 px wide, so the middle of a fill of n points lies 5
  // * n px from its end: a lead of 19 gives 95. A lead beyond 50 is cut to the whole track, hence
  // 250 for 46 + 9.
  const ui::Rect track{100, 20, 500, 8};
  struct Case {
    const char* name;
    int lead, leader, awarded, points, myTeam;
    bool fromRight;
    double inset;  // from that side's end
  } cases[] = {
      {"we add to our lead: 19 of 50", 12, 0, 0, 7, 0, false, 95},
      {"they add to theirs", 12, 1, 1, 7, 0, true, 95},
      {"they cut our lead to 7", 12, 0, 1, 5, 0, false, 35},
      {"they take the lead from us: the points from our end", 3, 0, 1, 14, 0, false, 70},
      {"first hand, we score 1", 0, 0, 0, 1, 0, false, 5},
      {"first hand, they score 7", 0, 0, 1, 7, 0, true, 35},
      {"we pass 50: the whole track", 46, 0, 0, 9, 0, false, 250},
      {"we level their lead: the points from their end", 5, 1, 0, 5, 0, true, 25},
      {"seen from team 1", 10, 1, 1, 4, 1, false, 70},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // With no lead before the hand the track belongs to no one, so the scoring team's side is
    // taken: 7 first points for team 1 land 35 px in from the right.
    const auto target = BoliEffectTarget::of(c.awarded, c.points, c.lead, c.leader, c.myTeam);
    EXPECT_EQ(target.fromRight, c.fromRight);
    const Point p = boliFilledLedgerCenter(track, target.fromRight, target.fill);
    EXPECT_DOUBLE_EQ(p.y, track.top + track.height / 2);
    EXPECT_NEAR(c.fromRight ? track.right() - p.x : p.x - track.left, c.inset, 1e-9);
    // Where the side keeps a lead, that is the middle of the ledger's fill.
    const auto after = BoliStanding::after({c.lead, c.leader}, c.awarded, c.points);
    const auto split = table::LedgerSplit::of(after.lead, after.leadingTeam, c.myTeam);
    const double fill = table::ledgerSignedFill(split.theirs, split.mine);
    // A negative fill belongs to the right end. Cases with an empty fill, or one that has moved to
    // the other side, are left out, as there the inset comes from the hand's points.
    if (fill != 0 && (fill < 0) == c.fromRight) { EXPECT_NEAR(c.inset, track.width * std::abs(fill) / 2, 1e-9); }
  }
  // An empty fill still lands 1 % in from the owner's end.
  EXPECT_DOUBLE_EQ(boliFilledLedgerCenter(track, false, 0).x, 105);
  // On this side the same 5 px are taken back from 600, the track's right edge.
  EXPECT_DOUBLE_EQ(boliFilledLedgerCenter(track, true, 0).x, 595);
}

TEST(BoliTopSlot, MovesDownOnlyWhenTheCardWouldCoverTheTopName) {
  const double block = boliSeatBlockHeight(1), card = 84;
  for (double h : {330.0, 400.0, 600.0, 900.0}) {
    SCOPED_TRACE(h);
    const double y = boliTopSlotAlignmentY(h, block, card);
    // The top seat's block is placed at 4 % of the height it leaves free, so this is the lower
    // edge of the name the card must clear.
    const double labelBottom = 0.04 * (h - block) + block;
    // Turns the alignment into pixels: -1 is the top, 0 the centre and 1 the bottom of the height
    // the card leaves free.
    const double slotTop = (1 + y) / 2 * (h - card);
    // A slot that was moved must stand exactly at the gap, so it goes down no further than needed;
    // one left in place must have at least that gap.
    if (y > kBoliTopSlotY) EXPECT_NEAR(slotTop, labelBottom + kBoliSlotLabelGap, 1e-9);
    else EXPECT_GE(slotTop, labelBottom + kBoliSlotLabelGap);
  }
  EXPECT_EQ(boliTopSlotAlignmentY(2000, block, card), kBoliTopSlotY);  // roomy: the usual place
  EXPECT_EQ(boliTopSlotAlignmentY(150, block, card), 0);               // never below the centre
}

}  // namespace
}  // namespace zepo::tablescreens

namespace zepo::tablescreens {
namespace {

// Which beats draw what, with every box laid out at a fixed place unless
// the case hides one.
TEST(BoliFxLayerDispatch, EachKindDrawsItsOwnVisual) {
  using player::BoliPlay;
  using player::BoliPlayKind;
  struct Case {
    const char* name;
    BoliPlayKind kind;
    std::optional<int> seat, bidderSeat, winnerSeat;
    bool autoPlayed;
    std::optional<int> targetBidder;
    bool hideRings;
    double t;
    std::size_t drawn;  // elements on the layer
    double opacity;     // of the first, when it is a speech chip (-1: not checked)
  } cases[] = {
      {"another seat's trump flies to the badge", BoliPlayKind::queltDeclared, {}, 3, {}, false, {}, false, 0.5, 1, -1},
      {"my own declaration is the prompt's to fly", BoliPlayKind::queltDeclared, {}, 0, {}, false, {}, false, 0.5, 0,
       -1},
      {"my declaration played for me flies", BoliPlayKind::queltDeclared, {}, 0, {}, true, {}, false, 0.5, 1, -1},
      {"trump? fades out for another bidder", BoliPlayKind::queltAsked, 2, {}, {}, false, 4, false, 0.9, 1, 0.4},
      {"trump? stays when I am the bidder", BoliPlayKind::queltAsked, 2, {}, {}, false, 0, false, 0.9, 1, 1},
      {"Pass fades out", BoliPlayKind::bidPassed, 2, {}, {}, false, {}, false, 1, 1, 0},
      {"a sweep without the winner's ring draws nothing", BoliPlayKind::trickWon, {}, {}, 3, false, {}, true, 0.55, 0,
       -1},
      {"a sweep draws every trick card", BoliPlayKind::trickWon, {}, {}, 3, false, {}, false, 0.55, 2, -1},
      {"the cut draws nothing here", BoliPlayKind::deckCut, 2, {}, {}, false, {}, false, 0.5, 0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto play = std::make_shared<BoliPlay>();
    play->kind = c.kind;
    play->seat = c.seat;
    play->bidderSeat = c.bidderSeat;
    play->winnerSeat = c.winnerSeat;
    play->autoPlayed = c.autoPlayed;
    play->suit = game::Suit::h;
    BoliFxConfig fc;
    fc.play = play;
    fc.duration = std::chrono::milliseconds(1000);
    fc.mySeat = 0;
    fc.targetBidderSeat = c.targetBidder;
    // Two cards, hence two elements in the sweep case. Its t of 0.55 is 935 ms on the 1700 ms
    // scale of BoliSweepFrame: inside the sweep and before the packet adds anything.
    fc.trickCards = {{2, {game::Suit::h, 12}}, {3, {game::Suit::h, 14}}};
    fc.paintOrder = {0, 1, 4, 5, 2, 3};
    const bool hide = c.hideRings;
    auto& g = fc.geometry;
    // An empty answer stands for a ring that has no laid-out box, and the sweep case expects the
    // layer to draw nothing then.
    g.ringCenter = [hide](int seat) -> std::optional<Point> {
      if (hide) return std::nullopt;
      return Point{100.0 * seat, 50};
    };
    g.slotCenter = [](int seat) -> std::optional<Point> { return Point{100.0 * seat, 200}; };
    g.badgeCenter = []() -> std::optional<Point> { return Point{300, 20}; };
    BoliFxLayer layer(fc);
    auto built = layer.buildAt(c.t);
    ASSERT_EQ(built->children().size(), c.drawn);
    if (c.opacity >= 0) {
      const auto& chip = built->children().front()->children().front();
      // A chip without an Opacity around it is fully visible and counts as 1. The fading cases use
      // the last quarter of the beat: t 0.9 gives 0.1 / 0.25 = 0.4.
      auto* fade = dynamic_cast<ui::Opacity*>(chip.get());
      const double shown = fade ? fade->opacity() : 1.0;
      EXPECT_NEAR(shown, c.opacity, 1e-6);
    }
  }
}

}  // namespace
}  // namespace zepo::tablescreens
