// The Quelt playbook: every event's play kind, fields and beat length, the
// keyframe rules in their order, and the plans of the user's own acts.
#include <gtest/gtest.h>

#include "app/player/quelt_play.hpp"
#include "player_test_support.hpp"

namespace zepo::player {
namespace {

using namespace testing;
using game::Suit;
using game::quelt::PlayerView;
using std::chrono::milliseconds;

// Calls the Quelt playbook's functions directly on JSON input, with no session, port or scheduler.
// The describe tests turn a stream event into a timed play, the keyframe tests merge an event with
// the presented payload, where the first rule that matches decides, and the plan tests show the
// user's own act before an event reports it. Views travel as JSON inside the payloads, so a test
// parses a result back into a PlayerView to compare it, and must rewrite the payload's view after
// it changes a view object. Turns pass downwards through the seats as (seat + 3) & 3, so seat 0 is
// followed by seat 3.
constexpr int kMe = 0;

// Puts the event over the default view, seen from seat 0. The status travels in the payload, not
// in the event, and decides whether a won round gets a trailing hold.
StreamEvent streamEvent(Json event, bool autoPlayed = false,
                        game::MatchStatus status = game::MatchStatus::inProgress) {
  return streamEventOver(queltView(), std::move(event), autoPlayed, status);
}

TEST(QueltDescribe, KindsFieldsAndBeats) {
  // The input is an event with its autoPlayed flag; the expected result is a kind and a length in
  // whole milliseconds. `what` names the row in a failure, since the rows share one loop.
  struct Case {
    const char* what;
    Json event;
    bool autoPlayed;
    PlayKind kind;
    int ms;
  };
  // An act of seat 0 made by hand lasts 0 ms; the same act made for the user gets a beat, 400 ms
  // for a card. For another seat the flag changes nothing: its card takes 650 ms either way. A
  // seat that is missing or is text counts as another seat, so "0" gives 650, not 0. A cut index
  // of 0 or 52, or one that is missing or not a number, counts as uncut at 2280 ms, while 17 or 48
  // gives 2370. An unknown or unreadable type becomes a silent play.
  const Case cases[] = {
      {"my own card by hand", {{"type", "card_played"}, {"seat", 0}, {"card", cardJson("S", 14)}}, false, PlayKind::cardPlayed, 0},
      {"my own card played for me", {{"type", "card_played"}, {"seat", 0}, {"card", cardJson("S", 14)}}, true, PlayKind::cardPlayed, 400},
      {"another seat's card", {{"type", "card_played"}, {"seat", 2}, {"card", cardJson("S", 14)}}, false, PlayKind::cardPlayed, 650},
      {"another seat's card played for it", {{"type", "card_played"}, {"seat", 3}, {"card", cardJson("H", 3)}}, true, PlayKind::cardPlayed, 650},
      {"a card without a seat", {{"type", "card_played"}, {"card", cardJson("S", 14)}}, false, PlayKind::cardPlayed, 650},
      {"a card with a text seat", {{"type", "card_played"}, {"seat", "0"}}, false, PlayKind::cardPlayed, 650},
      {"trick won", {{"type", "trick_won"}, {"winnerSeat", 3}}, false, PlayKind::trickWon, 1700},
      {"round won", {{"type", "round_won"}, {"team", 1}}, false, PlayKind::roundWon, 1550},
      {"my own cut by hand", {{"type", "deck_cut"}, {"seat", 0}, {"cutIndex", 17}}, false, PlayKind::deckCut, 0},
      {"my own cut made for me", {{"type", "deck_cut"}, {"seat", 0}, {"cutIndex", 17}}, true, PlayKind::deckCut, 2370},
      {"uncut at 0", {{"type", "deck_cut"}, {"seat", 1}, {"cutIndex", 0}}, false, PlayKind::deckCut, 2280},
      {"uncut at 52", {{"type", "deck_cut"}, {"seat", 1}, {"cutIndex", 52}}, false, PlayKind::deckCut, 2280},
      {"cut index missing", {{"type", "deck_cut"}, {"seat", 1}}, false, PlayKind::deckCut, 2280},
      {"cut index of the wrong type", {{"type", "deck_cut"}, {"seat", 1}, {"cutIndex", "17"}}, false, PlayKind::deckCut, 2280},
      {"a real cut", {{"type", "deck_cut"}, {"seat", 1}, {"cutIndex", 17}}, false, PlayKind::deckCut, 2370},
      {"a real cut at 48", {{"type", "deck_cut"}, {"seat", 3}, {"cutIndex", 48}}, false, PlayKind::deckCut, 2370},
      {"my own trump by hand", {{"type", "trump_declared"}, {"hakemSeat", 0}, {"suit", "H"}}, false, PlayKind::trumpDeclared, 0},
      {"my own trump made for me", {{"type", "trump_declared"}, {"hakemSeat", 0}, {"suit", "H"}}, true, PlayKind::trumpDeclared, 420},
      {"another hakem's trump", {{"type", "trump_declared"}, {"hakemSeat", 2}, {"suit", "C"}}, false, PlayKind::trumpDeclared, 420},
      {"my own deferral by hand", {{"type", "trump_deferred"}, {"hakemSeat", 0}, {"position", 11}}, false, PlayKind::trumpDeferred, 0},
      {"another hakem's deferral", {{"type", "trump_deferred"}, {"hakemSeat", 1}, {"position", 13}}, false, PlayKind::trumpDeferred, 420},
      {"hands dealt", {{"type", "hands_dealt"}}, false, PlayKind::dealBurst, 920},
      {"trump revealed", {{"type", "trump_revealed"}, {"hakemSeat", 1}, {"suit", "D"}, {"revealedCard", cardJson("D", 9)}, {"position", 13}}, false, PlayKind::trumpRevealed, 2150},
      {"round started", {{"type", "round_started"}}, false, PlayKind::roundStarted, 250},
      {"match won", {{"type", "match_won"}, {"team", 0}}, false, PlayKind::matchWon, 0},
      {"turn started", {{"type", "turn_started"}, {"seat", 0}, {"turnId", 3}}, false, PlayKind::silent, 0},
      {"turn ready", {{"type", "turn_ready"}, {"seat", 0}}, false, PlayKind::silent, 0},
      {"unknown type", {{"type", "confetti"}}, false, PlayKind::silent, 0},
      {"no type", {{"seat", 2}}, false, PlayKind::silent, 0},
      {"type of the wrong kind", {{"type", 7}}, false, PlayKind::silent, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto play = QueltPlay::describe(streamEvent(c.event, c.autoPlayed), kMe);
    // An event with nothing to show still gives a play, never null, so a caller can read its kind
    // and duration. ASSERT leaves the whole test here, because the next lines dereference the
    // pointer.
    ASSERT_NE(play, nullptr);
    EXPECT_EQ(play->kind, c.kind) << playKindName(play->kind);
    // The play's duration is compared as a chrono value, so the units are converted by the types
    // and not by hand.
    EXPECT_EQ(play->duration(), milliseconds(c.ms));
  }
}

TEST(QueltDescribe, FieldsTakenFromTheEvent) {
  // The event is marked auto-played on purpose: the flag goes in as true and must still come out
  // false for a card.
  auto card = QueltPlay::describe(
      streamEvent({{"type", "card_played"}, {"seat", 2}, {"card", cardJson("H", 12)}}, true), kMe);
  EXPECT_EQ(card->seat, 2);
  EXPECT_EQ(card->card, (game::Card{Suit::h, 12}));
  EXPECT_FALSE(card->autoPlayed);  // only cuts and trump decisions carry it
  EXPECT_EQ(card->trail, nullptr);

  // A card given as text instead of a suit and rank object is dropped without an error, and the
  // play is still made. Code that draws the play must cope with an empty card.
  auto noCard = QueltPlay::describe(
      streamEvent({{"type", "card_played"}, {"seat", 2}, {"card", "QH"}}), kMe);
  EXPECT_FALSE(noCard->card.has_value());

  auto trick = QueltPlay::describe(streamEvent({{"type", "trick_won"}, {"winnerSeat", 3}}), kMe);
  EXPECT_EQ(trick->winnerSeat, 3);

  auto cut = QueltPlay::describe(
      streamEvent({{"type", "deck_cut"}, {"seat", 0}, {"cutIndex", 17}}, true), kMe);
  EXPECT_EQ(cut->seat, 0);
  EXPECT_EQ(cut->cutIndex, 17);
  EXPECT_TRUE(cut->autoPlayed);

  auto declared = QueltPlay::describe(
      streamEvent({{"type", "trump_declared"}, {"hakemSeat", 2}, {"suit", "C"}}, true), kMe);
  EXPECT_EQ(declared->hakemSeat, 2);
  EXPECT_EQ(declared->suit, Suit::c);
  EXPECT_TRUE(declared->autoPlayed);

  // A suit of the wrong JSON type leaves the field empty; the number is not mapped to a suit.
  auto badSuit = QueltPlay::describe(
      streamEvent({{"type", "trump_declared"}, {"hakemSeat", 2}, {"suit", 3}}), kMe);
  EXPECT_FALSE(badSuit->suit.has_value());

  auto deferred = QueltPlay::describe(
      streamEvent({{"type", "trump_deferred"}, {"hakemSeat", 1}, {"position", 13}}, true), kMe);
  EXPECT_EQ(deferred->hakemSeat, 1);
  EXPECT_EQ(deferred->position, 13);
  EXPECT_TRUE(deferred->autoPlayed);

  // The revealed card arrives under its own key, revealedCard, but lands in the same `card` field
  // that a played card uses. The suit is read separately.
  auto revealed = QueltPlay::describe(
      streamEvent({{"type", "trump_revealed"}, {"hakemSeat", 1}, {"suit", "D"},
                   {"revealedCard", cardJson("D", 9)}, {"position", 13}}),
      kMe);
  EXPECT_EQ(revealed->hakemSeat, 1);
  EXPECT_EQ(revealed->suit, Suit::d);
  EXPECT_EQ(revealed->card, (game::Card{Suit::d, 9}));
  EXPECT_EQ(revealed->position, 13);
  EXPECT_FALSE(revealed->autoPlayed);
}

TEST(QueltDescribe, RoundWonCarriesTheRoundOverHoldUnlessTheMatchEnded) {
  // The tricks are a list with one count per team, and gKot is left out so that its default of
  // false is tested too.
  const Json event = {{"type", "round_won"}, {"team", 1}, {"kot", true}, {"tricks", {0, 7}}};
  auto play = QueltPlay::describe(streamEvent(event), kMe);
  EXPECT_EQ(play->kind, PlayKind::roundWon);
  EXPECT_EQ(play->duration(), milliseconds(1550));
  EXPECT_EQ(play->team, 1);
  EXPECT_TRUE(play->kot);
  EXPECT_FALSE(play->gKot);  // missing
  EXPECT_EQ(play->tricks, (std::vector<int>{0, 7}));
  // The trail is dereferenced from here on, so a missing one must end the test.
  ASSERT_NE(play->trail, nullptr);
  // trailPlay() has to hand out the very object stored in `trail`, not a copy, so this compares
  // pointers.
  EXPECT_EQ(play->trailPlay(), play->trail);
  EXPECT_EQ(play->trail->kind, PlayKind::roundOverHold);
  // The hold has a length of its own, not counted in the play's 1550 ms. The two together come to
  // 4350 ms.
  EXPECT_EQ(play->trail->duration(), milliseconds(2800));
  // The hold repeats the result's fields, so it can be shown without going back to the play it
  // trails.
  EXPECT_EQ(play->trail->team, 1);
  EXPECT_TRUE(play->trail->kot);
  EXPECT_FALSE(play->trail->gKot);
  EXPECT_EQ(play->trail->tricks, (std::vector<int>{0, 7}));
  // The chain ends after one step; a hold with a trail of its own would put off the next event
  // further.
  EXPECT_EQ(play->trail->trail, nullptr);

  // The same event over a completed match keeps its 1550 ms but loses the hold, so only the
  // payload's status can make the difference.
  auto last = QueltPlay::describe(streamEvent(event, false, game::MatchStatus::complete), kMe);
  EXPECT_EQ(last->duration(), milliseconds(1550));
  EXPECT_EQ(last->trail, nullptr);

  // One bad element voids the whole list: {1, "x"} gives no tricks at all, not a list holding just
  // 1. A missing team stays empty and does not become team 0, which is a real team.
  auto noTricks =
      QueltPlay::describe(streamEvent({{"type", "round_won"}, {"tricks", {1, "x"}}}), kMe);
  EXPECT_FALSE(noTricks->tricks.has_value());
  EXPECT_FALSE(noTricks->team.has_value());
}

// The arguments are the autoPlayed flag, the event, the user's seat and the type. The first and
// third calls differ only in the user's seat, which turns the same card from 0 ms into 650.
TEST(QueltBeats, DurationTableIsTheSameThroughDurationMsFor) {
  EXPECT_EQ(QueltPresentationBeats::durationMsFor(false, {{"seat", 0}}, 0, "card_played"), 0);
  EXPECT_EQ(QueltPresentationBeats::durationMsFor(true, {{"seat", 0}}, 0, "card_played"), 400);
  EXPECT_EQ(QueltPresentationBeats::durationMsFor(false, {{"seat", 0}}, 1, "card_played"), 650);
  // The table gives 0 for this empty round_won event, while describe gives 1550 ms to the
  // round_won events above, so one cannot stand in for the other.
  EXPECT_EQ(QueltPresentationBeats::durationMsFor(false, Json::object(), 0, "round_won"), 0);
}

// The keyframe fixture: a presented payload and an event payload that differ
// in every field the rules look at.
struct KeyframeFixture : KeyframeFixtureOf<PlayerView> {
  // Sets both views first and builds the payloads last, because buildPayloads() serializes the
  // views as they are at that moment. A later change to a view does not reach its payload.
  KeyframeFixture() {
    presentedView = PlayerView::fromJson(queltView());
    presentedView.trumpSuit.reset();
    presentedView.currentTrick.leadSeat = 2;
    presentedView.currentTrick.plays = {{2, {Suit::s, 5}}};
    presentedView.turnSeat = 1;

    // Starts as a copy, so a field not set below is equal on both sides and cannot show which side
    // a rule took it from. A test for a further field needs a different value here.
    eventView = presentedView;
    eventView.dealerSeat = 3;
    eventView.hakemSeat = 3;
    eventView.trumpSuit = Suit::h;
    eventView.deferredTrumpPosition = 11;
    eventView.ownHand = {{Suit::c, 4}};
    // The event's view has an empty trick led by seat 3, while the presented one still holds a
    // card. A rule that took the wrong trick would lose that card.
    eventView.currentTrick = {3, {}};
    eventView.turnSeat = 3;
    eventView.tricksWon = {2, 2};
    eventView.roundWins = {3, 4};
    eventView.roundNumber = 5;
    eventView.phase = game::quelt::RoundPhase::complete;

    buildPayloads();
  }
};

// Seat 3 is not the seat on turn in the presented view, which is seat 1. The next turn can
// therefore be seen to follow from the card's seat and not from the presented turn.
const Json kCardH9 = {{"type", "card_played"}, {"seat", 3}, {"card", {{"suit", "H"}, {"rank", 9}}}};

TEST(QueltKeyframe, Rule1NothingPresentedGivesTheEventsPayload) {
  KeyframeFixture f;
  // None of these ends a step, so the result cannot come from rule 4. The trump and round events
  // have rules of their own, which shows that the null check comes before them.
  for (const Json& e : {kCardH9, Json{{"type", "trump_declared"}}, Json{{"type", "round_won"}}}) {
    EXPECT_EQ(QueltPlay::keyframeFor(f.event(e, false), nullptr), f.eventPayload);
  }
}

TEST(QueltKeyframe, Rule2TrumpDeclaredTakesOnlyTheTrumpFieldsAlsoAtAStepsEnd) {
  KeyframeFixture f;
  // With stepEnd true, rule 4 would give the event's whole payload. The same result for both
  // values proves that the trump rule is tried first.
  for (bool stepEnd : {false, true}) {
    auto actual = QueltPlay::keyframeFor(
        f.event({{"type", "trump_declared"}, {"hakemSeat", 3}, {"suit", "H"}}, stepEnd),
        &f.presented);
    // The hakem seat stays 2 although both the event and its view say 3, since only the two trump
    // fields move over.
    PlayerView expected = f.presentedView;
    expected.trumpSuit = Suit::h;
    expected.deferredTrumpPosition = 11;
    EXPECT_EQ(PlayerView::fromJson(actual.view), expected) << "stepEnd " << stepEnd;
    f.expectPresentedStatus(actual);
    f.expectEventBookkeeping(actual);
  }
  // A declaration clears a deferral that the presented view still shows.
  KeyframeFixture g;
  g.presentedView.deferredTrumpPosition = 13;
  // The payloads were built in the constructor, so each changed view has to be written into its
  // payload again.
  g.presented.view = g.presentedView.toJson();
  g.eventView.deferredTrumpPosition.reset();
  g.eventPayload.view = g.eventView.toJson();
  // This event names no suit, yet hearts are expected below: the trump comes from the event
  // payload's view, not from the event's own fields.
  auto cleared = QueltPlay::keyframeFor(g.event({{"type", "trump_declared"}}, true), &g.presented);
  EXPECT_FALSE(PlayerView::fromJson(cleared.view).deferredTrumpPosition.has_value());
  EXPECT_EQ(PlayerView::fromJson(cleared.view).trumpSuit, Suit::h);
}

TEST(QueltKeyframe, Rule3TrumpDeferredTakesOnlyThePositionAlsoAtAStepsEnd) {
  KeyframeFixture f;
  for (bool stepEnd : {false, true}) {
    auto actual = QueltPlay::keyframeFor(
        f.event({{"type", "trump_deferred"}, {"hakemSeat", 3}, {"position", 11}}, stepEnd),
        &f.presented);
    // The trump suit stays empty although the event's view already has hearts, so a deferral
    // cannot give the trump away early.
    PlayerView expected = f.presentedView;
    expected.deferredTrumpPosition = 11;
    EXPECT_EQ(PlayerView::fromJson(actual.view), expected) << "stepEnd " << stepEnd;
    f.expectPresentedStatus(actual);
    f.expectEventBookkeeping(actual);
  }
}

TEST(QueltKeyframe, Rule4AStepsLastEventShowsItsPayloadUnchanged) {
  KeyframeFixture f;
  // Covers types that have a rule of their own in the middle of a step, such as card_played and
  // round_won, and an unknown one. At a step's end they are all shown by the event's full payload.
  for (const Json& e : {kCardH9, Json{{"type", "round_won"}, {"team", 1}},
                        Json{{"type", "turn_started"}, {"seat", 0}}, Json{{"type", "hands_dealt"}},
                        Json{{"type", "mystery"}}}) {
    SCOPED_TRACE(e.dump());
    EXPECT_EQ(QueltPlay::keyframeFor(f.event(e, true), &f.presented), f.eventPayload);
  }
}

TEST(QueltKeyframe, Rule5ACardJoinsThePresentedTrick) {
  KeyframeFixture f;
  auto actual = QueltPlay::keyframeFor(f.event(kCardH9, false), &f.presented);
  // Starting from the presented view also states what must not move: trump, tricks won, round
  // number and phase keep their presented values, although the event's view differs in each.
  PlayerView expected = f.presentedView;
  // The lead stays with seat 2 and the new card goes behind the one already there; the event
  // view's own trick is ignored.
  expected.currentTrick = {2, {{2, {Suit::s, 5}}, {3, {Suit::h, 9}}}};
  expected.turnSeat = 2;  // (3 + 3) & 3
  expected.dealerSeat = 3;
  expected.hakemSeat = 3;
  expected.ownHand = f.eventView.ownHand;
  expected.roundWins = {3, 4};
  EXPECT_EQ(PlayerView::fromJson(actual.view), expected);
  f.expectPresentedStatus(actual);
  f.expectEventBookkeeping(actual);

  // A seat that already has a play in the trick has it replaced.
  Json again = kCardH9;
  // Seat 2 already has the five of spades in the trick. The nine of hearts takes its place, so the
  // trick still holds one play and no seat appears twice.
  again["seat"] = 2;
  auto replaced = QueltPlay::keyframeFor(f.event(again, false), &f.presented);
  EXPECT_EQ(PlayerView::fromJson(replaced.view).currentTrick,
            (game::CurrentTrick{2, {{2, {Suit::h, 9}}}}));
  EXPECT_EQ(PlayerView::fromJson(replaced.view).turnSeat, 1);  // (2 + 3) & 3
}

TEST(QueltKeyframe, Rule6RoundWonUpdatesOnlyTheScoreWithTheEventsStatus) {
  KeyframeFixture f;
  // The presented status is complete, so this one must differ for the status check below to tell
  // the two sources apart.
  f.eventPayload.status = game::MatchStatus::inProgress;
  auto actual = QueltPlay::keyframeFor(f.event({{"type", "round_won"}, {"team", 1}}, false),
                                       &f.presented);
  PlayerView expected = f.presentedView;
  // Tricks won stay at 0 and 0 although the event's view has 2 and 2; only the round score moves
  // on.
  expected.roundWins = {3, 4};
  EXPECT_EQ(PlayerView::fromJson(actual.view), expected);
  f.expectEventStatus(actual);
  f.expectEventBookkeeping(actual);
}

TEST(QueltKeyframe, Rule7AnyOtherEventKeepsThePresentedView) {
  KeyframeFixture f;
  for (const Json& e : {Json{{"type", "trick_won"}, {"winnerSeat", 1}}, Json{{"type", "hands_dealt"}},
                        Json{{"type", "turn_started"}, {"seat", 0}, {"turnId", 3}},
                        Json{{"type", "unheard_of"}}, Json::object()}) {
    SCOPED_TRACE(e.dump());
    auto actual = QueltPlay::keyframeFor(f.event(e, false), &f.presented);
    // Compares the raw JSON, which is stricter than comparing parsed views: the presented view
    // must come through untouched.
    EXPECT_EQ(actual.view, f.presented.view);
    f.expectPresentedStatus(actual);
    // A turn_started event brings the event payload's turn with it.
    f.expectEventBookkeeping(actual);
  }
}

TEST(QueltPlan, PlayCardShowsTheCardAtOnce) {
  PlayerView view = PlayerView::fromJson(queltView(kMe));
  // The hand holds the same card twice, to show that a card is removed by its value and not by its
  // position.
  view.ownHand = {{Suit::s, 14}, {Suit::h, 10}, {Suit::s, 14}};
  view.currentTrick = {2, {}};
  MatchViewPayload presented = payloadOf(view.toJson(), 5, turn(4, kMe));
  presented.log = {"x"};

  auto plan = planQueltAct(PlayCardAction({Suit::s, 14}), &presented, kMe);
  ASSERT_TRUE(plan.has_value());
  // The plan holds its play through a base pointer, so the card and seat can be read only after
  // the cast. A play of another class gives null, which the next line catches.
  auto play = std::dynamic_pointer_cast<const QueltPlay>(plan->play);
  ASSERT_NE(play, nullptr);
  EXPECT_EQ(play->kind, PlayKind::cardPlayed);
  // The user's own card gets its 400 ms here, at the act. The event for a card played by hand then
  // lasts 0 ms, so the same card is not animated twice.
  EXPECT_EQ(play->duration(), milliseconds(400));
  EXPECT_EQ(play->seat, kMe);
  EXPECT_EQ(play->card, (game::Card{Suit::s, 14}));
  EXPECT_FALSE(play->autoPlayed);

  PlayerView expected = view;
  expected.ownHand = {{Suit::h, 10}};  // every equal card leaves the hand
  expected.currentTrick = {kMe, {{kMe, {Suit::s, 14}}}};  // an empty trick: I lead
  // (0 + 3) & 3 gives seat 3.
  expected.turnSeat = 3;
  EXPECT_EQ(PlayerView::fromJson(plan->payload.view), expected);
  // With no turn in the payload, the table does not offer a second act while the first is under
  // way.
  EXPECT_FALSE(plan->payload.turn.has_value());
  EXPECT_EQ(plan->payload.log, presented.log);
  // No event has arrived yet, so the log and the version stay those of the presented payload.
  EXPECT_EQ(plan->payload.stateVersion, 5);

  // On a started trick the lead seat stays.
  view.currentTrick = {1, {{1, {Suit::d, 4}}}};
  // The plan reads the view from the payload's JSON, so the changed trick has to be written back.
  // The hand is still the full one, because planning left `view` alone.
  presented.view = view.toJson();
  auto started = planQueltAct(PlayCardAction({Suit::h, 10}), &presented, kMe);
  EXPECT_EQ(PlayerView::fromJson(started->payload.view).currentTrick,
            (game::CurrentTrick{1, {{1, {Suit::d, 4}}, {kMe, {Suit::h, 10}}}}));
}

TEST(QueltPlan, TrumpAndCutActsAreSilentAndCloseTheTurn) {
  PlayerView view = PlayerView::fromJson(queltView(kMe));
  // A deferral is shown at the start, so that declaring a suit can be seen to clear it as well as
  // to set the trump.
  view.deferredTrumpPosition = 13;
  view.trumpSuit.reset();
  MatchViewPayload presented = payloadOf(view.toJson(), 5, turn(4, kMe));

  auto declare = planQueltAct(DeclareTrumpAction(Suit::d), &presented, kMe);
  ASSERT_TRUE(declare.has_value());
  // Compares the pointer with the shared silent play, so a new play of zero length would not pass.
  EXPECT_EQ(declare->play, SilentPlay::instance());
  PlayerView declared = view;
  declared.trumpSuit = Suit::d;
  declared.deferredTrumpPosition.reset();
  EXPECT_EQ(PlayerView::fromJson(declare->payload.view), declared);
  EXPECT_FALSE(declare->payload.turn.has_value());

  // Clears the position first, so that the 11 below can come only from the act.
  view.deferredTrumpPosition.reset();
  presented.view = view.toJson();
  auto defer = planQueltAct(DeferTrumpAction(11), &presented, kMe);
  ASSERT_TRUE(defer.has_value());
  EXPECT_EQ(defer->play->duration(), rt::Micros::zero());
  PlayerView deferred = view;
  deferred.deferredTrumpPosition = 11;
  EXPECT_EQ(PlayerView::fromJson(defer->payload.view), deferred);
  EXPECT_FALSE(defer->payload.turn.has_value());

  auto cut = planQueltAct(CutDeckAction(20), &presented, kMe);
  ASSERT_TRUE(cut.has_value());
  EXPECT_EQ(cut->play->duration(), rt::Micros::zero());
  // The cut index leaves no mark on the payload: only the turn is closed and the view stays as
  // presented, until an event reports the cut.
  EXPECT_EQ(cut->payload, closeTurn(presented));
  EXPECT_EQ(cut->payload.view, presented.view);
}

// An act of the other game gives no plan at all, rather than a silent one. DeclareQueltAction
// belongs here in spite of its name, as it is made in a Boli match. The last check goes through
// the playbook object, which must refuse in the same way.
TEST(QueltPlan, BoliActionsAreNotPlanned) {
  MatchViewPayload presented = payloadOf(queltView(kMe), 5, turn(4, kMe));
  EXPECT_FALSE(planQueltAct(PlaceBidAction(7), &presented, kMe).has_value());
  EXPECT_FALSE(planQueltAct(PassBidAction::instance(), &presented, kMe).has_value());
  EXPECT_FALSE(planQueltAct(DeclareQueltAction(Suit::s), &presented, kMe).has_value());
  EXPECT_FALSE(queltPlaybook().plan(PassBidAction::instance(), &presented, kMe).has_value());
}

// The recording port and the match harness store acts as these strings, so a changed form also
// changes what they record. In the card's JSON the suit comes before the rank, and that order is
// part of the text.
TEST(Actions, TextForms) {
  EXPECT_EQ(PlayCardAction({Suit::h, 12}).toString(), R"(PlayCard({"suit":"H","rank":12}))");
  EXPECT_EQ(CutDeckAction(0).toString(), "CutDeck(0)");
  EXPECT_EQ(DeclareTrumpAction(Suit::c).toString(), "DeclareTrump(C)");
  EXPECT_EQ(DeferTrumpAction(13).toString(), "DeferTrump(13)");
  EXPECT_EQ(PlaceBidAction(8).toString(), "PlaceBid(8)");
  EXPECT_EQ(PassBidAction::instance().toString(), "PassBid()");
  // There is one shared object. The match harness wraps its address in a shared_ptr with an empty
  // deleter, which works only because nobody owns the instance or frees it.
  EXPECT_EQ(&PassBidAction::instance(), &PassBidAction::instance());
  EXPECT_EQ(DeclareQueltAction(Suit::s).toString(), "DeclareQuelt(S)");
}

}  // namespace
}  // namespace zepo::player
