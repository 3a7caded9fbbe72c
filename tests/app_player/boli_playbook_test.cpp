// The Boli playbook: every event's play kind, fields and beat length, the
// keyframe rules in their order, and the plans of the user's own acts.
#include <gtest/gtest.h>

#include "app/player/boli_play.hpp"
#include "player_test_support.hpp"

namespace zepo::player {
namespace {

using namespace testing;
using game::Suit;
using game::boli::PlayerView;
using std::chrono::milliseconds;

// The user's seat in these tests, passed last to describe and planBoliAct. A row with "seat" 0 is
// therefore the user's own act, and another seat number is someone else's, which changes the beat
// of cards, cuts, bids and trump declarations.
constexpr int kMe = 0;

// Puts an event over the default boliView(), so that cases differ just in their JSON, the
// autoPlayed flag or the match status. The status matters to the hand_won test, where a complete
// match shortens the beat.
StreamEvent streamEvent(Json event, bool autoPlayed = false,
                        game::MatchStatus status = game::MatchStatus::inProgress) {
  return streamEventOver(boliView(), std::move(event), autoPlayed, status);
}

TEST(BoliDescribe, KindsFieldsAndBeats) {
  struct Case {
    const char* what;
    Json event;
    bool autoPlayed;
    BoliPlayKind kind;
    int ms;
  };
  // Beat lengths depend on who acted and how. The user's own card by hand takes 0 ms, because the
  // act's plan already showed it with a 400 ms beat; the same card played for the user takes 400
  // and another seat's 650. Events without a seat count as someone else's. A cut index of 0, 48 or
  // none means an uncut deck (2280 ms), while 17 and 52 are real cuts (2370 ms).
  const Case cases[] = {
      {"my own card by hand", {{"type", "card_played"}, {"seat", 0}, {"card", cardJson("S", 14)}}, false, BoliPlayKind::cardPlayed, 0},
      {"my own card played for me", {{"type", "card_played"}, {"seat", 0}, {"card", cardJson("S", 14)}}, true, BoliPlayKind::cardPlayed, 400},
      {"another seat's card", {{"type", "card_played"}, {"seat", 5}, {"card", cardJson("S", 14)}}, false, BoliPlayKind::cardPlayed, 650},
      {"a card without a seat", {{"type", "card_played"}}, false, BoliPlayKind::cardPlayed, 650},
      {"trick won", {{"type", "trick_won"}, {"winnerSeat", 4}}, false, BoliPlayKind::trickWon, 1700},
      {"hand won", {{"type", "hand_won"}, {"team", 1}, {"points", 7}}, false, BoliPlayKind::handWon, 3900},
      {"no bid", {{"type", "no_bid"}}, false, BoliPlayKind::noBid, 400},
      {"my own cut by hand", {{"type", "deck_cut"}, {"seat", 0}, {"cutIndex", 20}}, false, BoliPlayKind::deckCut, 0},
      {"my own cut made for me", {{"type", "deck_cut"}, {"seat", 0}, {"cutIndex", 0}}, true, BoliPlayKind::deckCut, 2280},
      {"uncut at 0", {{"type", "deck_cut"}, {"seat", 2}, {"cutIndex", 0}}, false, BoliPlayKind::deckCut, 2280},
      {"uncut at 48", {{"type", "deck_cut"}, {"seat", 2}, {"cutIndex", 48}}, false, BoliPlayKind::deckCut, 2280},
      {"cut index missing", {{"type", "deck_cut"}, {"seat", 2}}, false, BoliPlayKind::deckCut, 2280},
      {"a real cut", {{"type", "deck_cut"}, {"seat", 2}, {"cutIndex", 17}}, false, BoliPlayKind::deckCut, 2370},
      {"a cut at 52 is a real cut here", {{"type", "deck_cut"}, {"seat", 2}, {"cutIndex", 52}}, false, BoliPlayKind::deckCut, 2370},
      {"hands dealt", {{"type", "hands_dealt"}}, false, BoliPlayKind::dealBurst, 1180},
      {"my own bid by hand", {{"type", "bid_made"}, {"seat", 0}, {"amount", 7}}, false, BoliPlayKind::bidMade, 780},
      {"my own bid made for me", {{"type", "bid_made"}, {"seat", 0}, {"amount", 7}}, true, BoliPlayKind::bidMade, 1200},
      {"another seat's bid", {{"type", "bid_made"}, {"seat", 3}, {"amount", 6}}, false, BoliPlayKind::bidMade, 1200},
      {"a pass", {{"type", "bid_passed"}, {"seat", 3}}, false, BoliPlayKind::bidPassed, 630},
      {"my own pass", {{"type", "bid_passed"}, {"seat", 0}}, false, BoliPlayKind::bidPassed, 630},
      {"quelt asked", {{"type", "quelt_asked"}, {"seat", 1}}, false, BoliPlayKind::queltAsked, 1125},
      {"bidding won", {{"type", "bidding_won"}, {"seat", 1}}, false, BoliPlayKind::biddingWon, 250},
      {"hand started", {{"type", "hand_started"}}, false, BoliPlayKind::handStarted, 250},
      {"my own trump by hand", {{"type", "quelt_declared"}, {"bidderSeat", 0}, {"suit", "D"}}, false, BoliPlayKind::queltDeclared, 250},
      {"my own trump made for me", {{"type", "quelt_declared"}, {"bidderSeat", 0}, {"suit", "D"}}, true, BoliPlayKind::queltDeclared, 420},
      {"another bidder's trump", {{"type", "quelt_declared"}, {"bidderSeat", 3}, {"suit", "D"}}, false, BoliPlayKind::queltDeclared, 420},
      {"turn started", {{"type", "turn_started"}, {"seat", 0}}, false, BoliPlayKind::silent, 0},
      {"turn ready", {{"type", "turn_ready"}}, false, BoliPlayKind::silent, 0},
      {"match won", {{"type", "match_won"}}, false, BoliPlayKind::silent, 0},
      {"unknown type", {{"type", "x"}}, false, BoliPlayKind::silent, 0},
      {"no type", Json::object(), false, BoliPlayKind::silent, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // describe looks at the event and the viewer's seat alone, without the presented payload.
    // Unknown and missing types also give a play, of kind silent and length 0, so callers need no
    // special case for them; the null check guards the dereferences that follow.
    auto play = BoliPlay::describe(streamEvent(c.event, c.autoPlayed), kMe);
    ASSERT_NE(play, nullptr);
    EXPECT_EQ(play->kind, c.kind) << boliPlayKindName(play->kind);
    EXPECT_EQ(play->duration(), milliseconds(c.ms));
    // None of these plays has a trail, so the duration checked above is the whole time the event
    // holds up the queue.
    EXPECT_EQ(play->trailPlay(), nullptr);
  }
}

TEST(BoliDescribe, FieldsTakenFromTheEvent) {
  auto card = BoliPlay::describe(
      streamEvent({{"type", "card_played"}, {"seat", 5}, {"card", cardJson("C", 11)}}, true), kMe);
  EXPECT_EQ(card->eventType, "card_played");
  EXPECT_EQ(card->seat, 5);
  EXPECT_EQ(card->card, (game::Card{Suit::c, 11}));
  // The event was marked as auto-played, yet the card's play does not carry the flag. Cuts, bids
  // and trump declarations below do carry it, so code reading autoPlayed from a play must look at
  // its kind first.
  EXPECT_FALSE(card->autoPlayed);

  auto trick = BoliPlay::describe(streamEvent({{"type", "trick_won"}, {"winnerSeat", 4}}), kMe);
  EXPECT_EQ(trick->winnerSeat, 4);

  auto hand = BoliPlay::describe(
      streamEvent({{"type", "hand_won"}, {"team", 1}, {"points", 14}, {"bidderSucceeded", false}}),
      kMe);
  EXPECT_EQ(hand->team, 1);
  EXPECT_EQ(hand->points, 14);
  // bidderSucceeded is optional: comparing it with false passes just when a value is present and
  // false. An empty optional would fail here, which keeps "the bidder failed" apart from "there
  // was no bidder".
  EXPECT_EQ(hand->bidderSucceeded, false);
  // A JSON null leaves the optional empty instead of turning into false. This is the hand that
  // nobody bid for, so there is no success or failure to show.
  auto noBidHand = BoliPlay::describe(
      streamEvent({{"type", "hand_won"}, {"team", 0}, {"points", 1}, {"bidderSucceeded", nullptr}}),
      kMe);
  EXPECT_FALSE(noBidHand->bidderSucceeded.has_value());

  auto cut = BoliPlay::describe(
      streamEvent({{"type", "deck_cut"}, {"seat", 0}, {"cutIndex", 9}}, true), kMe);
  EXPECT_EQ(cut->seat, 0);
  EXPECT_EQ(cut->cutIndex, 9);
  EXPECT_TRUE(cut->autoPlayed);

  // Bids carry the event's flag either way.
  for (bool autoPlayed : {false, true}) {
    auto bid = BoliPlay::describe(
        streamEvent({{"type", "bid_made"}, {"seat", 0}, {"amount", 7}}, autoPlayed), kMe);
    EXPECT_EQ(bid->seat, 0);
    EXPECT_EQ(bid->amount, 7);
    EXPECT_EQ(bid->autoPlayed, autoPlayed);
  }

  auto pass = BoliPlay::describe(streamEvent({{"type", "bid_passed"}, {"seat", 3}}, true), kMe);
  EXPECT_EQ(pass->seat, 3);
  // A pass drops the flag as a card does, although the event was sent with autoPlayed true.
  EXPECT_FALSE(pass->autoPlayed);

  // When both keys are present "seat" wins over "bidderSeat": seats 1 and 2 give 1. The second
  // event has just "bidderSeat", and then its 2 is taken.
  auto won = BoliPlay::describe(streamEvent({{"type", "bidding_won"}, {"seat", 1}, {"bidderSeat", 2}}), kMe);
  EXPECT_EQ(won->bidderSeat, 1);
  auto wonFallback = BoliPlay::describe(streamEvent({{"type", "bidding_won"}, {"bidderSeat", 2}}), kMe);
  EXPECT_EQ(wonFallback->bidderSeat, 2);

  auto asked = BoliPlay::describe(streamEvent({{"type", "quelt_asked"}, {"seat", 4}}), kMe);
  EXPECT_EQ(asked->seat, 4);

  auto declared = BoliPlay::describe(
      streamEvent({{"type", "quelt_declared"}, {"bidderSeat", 3}, {"suit", "H"}}, true), kMe);
  EXPECT_EQ(declared->bidderSeat, 3);
  EXPECT_EQ(declared->suit, Suit::h);
  EXPECT_TRUE(declared->autoPlayed);
}

// The same event lasts 3900 ms in a running match and 1100 ms when its payload says the match is
// complete. The lookup by event type in BoliPresentationBeats is given no match status and so
// returns the full 3900; the short form depends on the payload that describe sees.
TEST(BoliDescribe, HandWonIsShortWhenItEndsTheMatch) {
  const Json event = {{"type", "hand_won"}, {"team", 0}, {"points", 8}};
  EXPECT_EQ(BoliPlay::describe(streamEvent(event), kMe)->duration(), milliseconds(3900));
  EXPECT_EQ(BoliPlay::describe(streamEvent(event, false, game::MatchStatus::complete), kMe)->duration(),
            milliseconds(1100));
  EXPECT_EQ(BoliPresentationBeats::durationMsFor(false, event, kMe, "hand_won"), 3900);
}

// Holds two views that differ on purpose: what is on screen, and what the event's payload carries.
// A keyframe mixes the two, and the differing values tell where a field came from: a lead of 10 is
// the presented one, a lead of 6 the event's.
struct KeyframeFixture : KeyframeFixtureOf<PlayerView> {
  KeyframeFixture() {
    presentedView = PlayerView::fromJson(boliView());
    presentedView.currentTrick = {4, {{4, {Suit::s, 5}}}};
    presentedView.turnSeat = 5;
    presentedView.lead = 10;
    presentedView.leadingTeam = 0;

    // The event's view starts as a copy, so fields not changed below are equal in both and cannot
    // tell the two sources apart. Add a differing value here before testing a rule about another
    // field.
    eventView = presentedView;
    eventView.dealerSeat = 3;
    eventView.ownHand = {{Suit::c, 4}};
    eventView.currentTrick = {2, {}};
    eventView.turnSeat = 2;
    eventView.tricksWon = {5, 4};
    eventView.leadingTeam = 1;
    eventView.lead = 6;
    eventView.handNumber = 4;
    eventView.highestBid = game::boli::Bid{2, 7};
    eventView.phase = game::boli::RoundPhase::complete;

    // Runs last, once both views have their final values. A test that changes a view afterwards
    // has to take care of the payloads itself.
    buildPayloads();
  }
};

// The seat is the one whose turn it is in the presented view, so the card follows seat 4's five of
// spades in the normal order of play.
const Json kCardH9 = {{"type", "card_played"}, {"seat", 5}, {"card", {{"suit", "H"}, {"rank", 9}}}};

// This rule is tried before the others, so the event's type does not matter to it. With nothing
// presented there is no view to build on, even in the middle of a step; at a step's end the
// presented payload is ignored and the screen catches up with the event's payload in full. The
// same card in mid-step falls under rule 4.
TEST(BoliKeyframe, Rule1NothingPresentedOrAStepsEndGivesTheEventsPayload) {
  KeyframeFixture f;
  for (const Json& e : {kCardH9, Json{{"type", "hand_won"}}, Json{{"type", "trick_won"}},
                        Json{{"type", "bid_made"}}, Json{{"type", "turn_started"}}}) {
    SCOPED_TRACE(e.dump());
    EXPECT_EQ(BoliPlay::keyframeFor(f.event(e, false), nullptr), f.eventPayload);
    EXPECT_EQ(BoliPlay::keyframeFor(f.event(e, true), &f.presented), f.eventPayload);
  }
}

// These two events are not a step's end and a payload is presented, so rule 1 does not apply. They
// still show the event's whole payload, where most other mid-step events would keep the presented
// view.
TEST(BoliKeyframe, Rule2BidsAndTrumpDeclarationsShowTheirPayloadMidStep) {
  KeyframeFixture f;
  for (const Json& e : {Json{{"type", "bid_made"}, {"seat", 2}, {"amount", 7}},
                        Json{{"type", "quelt_declared"}, {"bidderSeat", 2}, {"suit", "S"}}}) {
    EXPECT_EQ(BoliPlay::keyframeFor(f.event(e, false), &f.presented), f.eventPayload);
  }
}

// Just leadingTeam and lead cross over from the event: the lead goes from 10 to 6 and the team
// from 0 to 1. The trick with seat 4's five of spades stays on the table, although the event's
// view already holds an empty trick led by seat 2.
TEST(BoliKeyframe, Rule3HandWonKeepsTheTrickAndUpdatesTheLead) {
  KeyframeFixture f;
  // Gives status and winner known values before the keyframe is built. They are checked one by one
  // below, not through expectPresentedStatus as in rules 4 and 5.
  f.eventPayload.status = game::MatchStatus::inProgress;
  f.eventPayload.winner.reset();
  auto actual = BoliPlay::keyframeFor(f.event({{"type", "hand_won"}, {"team", 1}}, false), &f.presented);
  PlayerView expected = f.presentedView;
  expected.leadingTeam = 1;
  expected.lead = 6;
  EXPECT_EQ(PlayerView::fromJson(actual.view), expected);
  EXPECT_EQ(actual.status, game::MatchStatus::inProgress);
  EXPECT_FALSE(actual.winner.has_value());
  f.expectEventBookkeeping(actual);
}

// The card is added to the trick on screen, not to the event's trick, which is already empty.
// Dealer, own hand, leading team and lead come from the event. The tricks won, hand number,
// highest bid and phase stay as presented, so the end of the hand does not show before its last
// card.
TEST(BoliKeyframe, Rule4ACardJoinsThePresentedTrick) {
  KeyframeFixture f;
  auto actual = BoliPlay::keyframeFor(f.event(kCardH9, false), &f.presented);
  PlayerView expected = f.presentedView;
  expected.currentTrick = {4, {{4, {Suit::s, 5}}, {5, {Suit::h, 9}}}};
  expected.turnSeat = 0;  // the seat on the right of 5
  expected.dealerSeat = 3;
  expected.ownHand = f.eventView.ownHand;
  expected.leadingTeam = 1;
  expected.lead = 6;
  EXPECT_EQ(PlayerView::fromJson(actual.view), expected);
  f.expectPresentedStatus(actual);
  f.expectEventBookkeeping(actual);

  // Seat 4 already has a card in the presented trick. Its second card replaces the five of spades
  // instead of joining it, so a seat never holds two plays in one trick, and the turn goes to the
  // seat after 4, which is 5.
  Json again = kCardH9;
  again["seat"] = 4;
  auto replaced = BoliPlay::keyframeFor(f.event(again, false), &f.presented);
  EXPECT_EQ(PlayerView::fromJson(replaced.view).currentTrick,
            (game::CurrentTrick{4, {{4, {Suit::h, 9}}}}));
  EXPECT_EQ(PlayerView::fromJson(replaced.view).turnSeat, 5);
}

// The fallback, which also takes a type it does not know. The view is compared as JSON here, not
// through PlayerView, so it has to pass through unchanged; the event still supplies the
// bookkeeping.
TEST(BoliKeyframe, Rule5AnyOtherEventKeepsThePresentedView) {
  KeyframeFixture f;
  for (const Json& e : {Json{{"type", "trick_won"}, {"winnerSeat", 1}}, Json{{"type", "bid_passed"}},
                        Json{{"type", "bidding_won"}, {"seat", 2}}, Json{{"type", "no_bid"}},
                        Json{{"type", "turn_started"}, {"seat", 0}}, Json{{"type", "?"}}}) {
    SCOPED_TRACE(e.dump());
    auto actual = BoliPlay::keyframeFor(f.event(e, false), &f.presented);
    EXPECT_EQ(actual.view, f.presented.view);
    f.expectPresentedStatus(actual);
    f.expectEventBookkeeping(actual);
  }
}

TEST(BoliPlan, PlayCardShowsTheCardAtOnce) {
  PlayerView view = PlayerView::fromJson(boliView(kMe));
  // An empty trick still names a lead seat, here 3. Because the user plays the first card, the
  // plan must replace that seat with the user's own; in the second half, where seat 4 has already
  // led, the lead seat must stay.
  view.currentTrick = {3, {}};
  view.queltSuit = Suit::h;
  view.highestBid = game::boli::Bid{3, 7};
  view.bidderSeat = 3;
  MatchViewPayload presented = payloadOf(view.toJson(), 5, turn(4, kMe));
  auto plan = planBoliAct(PlayCardAction({Suit::h, 10}), &presented, kMe);
  ASSERT_TRUE(plan.has_value());
  auto play = std::dynamic_pointer_cast<const BoliPlay>(plan->play);
  ASSERT_NE(play, nullptr);
  EXPECT_EQ(play->kind, BoliPlayKind::cardPlayed);
  EXPECT_EQ(play->duration(), milliseconds(400));
  EXPECT_EQ(play->seat, kMe);
  EXPECT_EQ(play->card, (game::Card{Suit::h, 10}));
  EXPECT_FALSE(play->autoPlayed);
  // The plan works out by itself what the server will confirm later: the ten of hearts leaves the
  // hand, the trick is led by seat 0 and the turn passes to seat 1. The payload's turn is cleared
  // as well, which stops a second act on the same turn.
  PlayerView expected = view;
  expected.ownHand = {{Suit::s, 14}, {Suit::d, 3}};
  expected.currentTrick = {kMe, {{kMe, {Suit::h, 10}}}};
  expected.turnSeat = 1;
  EXPECT_EQ(PlayerView::fromJson(plan->payload.view), expected);
  EXPECT_FALSE(plan->payload.turn.has_value());

  view.currentTrick = {4, {{4, {Suit::h, 2}}, {5, {Suit::h, 3}}}};
  view.turnSeat = kMe;
  // The payload holds the view as JSON, so the changes to `view` reach the plan just through this
  // assignment. The trick now has two plays, and the user's card makes three.
  presented.view = view.toJson();
  auto started = planBoliAct(PlayCardAction({Suit::h, 10}), &presented, kMe);
  EXPECT_EQ(PlayerView::fromJson(started->payload.view).currentTrick.leadSeat, 4);
  EXPECT_EQ(PlayerView::fromJson(started->payload.view).currentTrick.plays.size(), 3u);
}

TEST(BoliPlan, BidPassTrumpAndCutAreSilentAndCloseTheTurn) {
  PlayerView view = PlayerView::fromJson(boliView(kMe));
  view.phase = game::boli::RoundPhase::bidding;
  view.highestBid = game::boli::Bid{4, 6};
  MatchViewPayload presented = payloadOf(view.toJson(), 5, turn(4, kMe));

  auto bid = planBoliAct(PlaceBidAction(7), &presented, kMe);
  ASSERT_TRUE(bid.has_value());
  // Compares pointers: a silent plan uses the one shared SilentPlay. The new state is committed
  // without a beat, and the highest bid goes from seat 4's 6 to the user's 7.
  EXPECT_EQ(bid->play, SilentPlay::instance());
  PlayerView withBid = view;
  withBid.highestBid = game::boli::Bid{kMe, 7};
  EXPECT_EQ(PlayerView::fromJson(bid->payload.view), withBid);
  EXPECT_FALSE(bid->payload.turn.has_value());

  auto pass = planBoliAct(PassBidAction::instance(), &presented, kMe);
  ASSERT_TRUE(pass.has_value());
  EXPECT_EQ(pass->play->duration(), rt::Micros::zero());
  // A pass changes nothing but the turn, so the whole payload can be compared with closeTurn. The
  // same holds for the cut below: its result is not guessed before the server's event arrives.
  EXPECT_EQ(pass->payload, closeTurn(presented));

  auto declare = planBoliAct(DeclareQueltAction(Suit::c), &presented, kMe);
  ASSERT_TRUE(declare.has_value());
  PlayerView withSuit = view;
  withSuit.queltSuit = Suit::c;
  EXPECT_EQ(PlayerView::fromJson(declare->payload.view), withSuit);
  EXPECT_FALSE(declare->payload.turn.has_value());

  auto cut = planBoliAct(CutDeckAction(0), &presented, kMe);
  ASSERT_TRUE(cut.has_value());
  EXPECT_EQ(cut->payload, closeTurn(presented));
}

// An empty plan makes the player's act do nothing: it neither shows nor sends the action. The last
// check goes through the playbook's own entry, as the player does.
TEST(BoliPlan, QueltActionsAreNotPlanned) {
  MatchViewPayload presented = payloadOf(boliView(kMe), 5, turn(4, kMe));
  EXPECT_FALSE(planBoliAct(DeclareTrumpAction(Suit::s), &presented, kMe).has_value());
  EXPECT_FALSE(planBoliAct(DeferTrumpAction(11), &presented, kMe).has_value());
  EXPECT_FALSE(boliPlaybook().plan(DeferTrumpAction(13), &presented, kMe).has_value());
}

}  // namespace
}  // namespace zepo::player
