/*
 * Turns Quelt events and the user's own Quelt actions into beats. For a stream event, describe()
 * picks what is animated and how long, while keyframeFor() computes the payload left on the table
 * afterwards; both branch on the event's type string, so a new type needs a look at each. For an
 * own action, planQueltAct() supplies play and payload together before the session answers. Both
 * card paths share nextQueltSeat, so the optimistic view and the later event advance the turn the
 * same way.
 */
#include "app/game/quelt_model.hpp"
#include "app/player/beats.hpp"
#include "app/player/card_on_trick.hpp"
#include "app/player/event_fields.hpp"
#include "app/player/quelt_play.hpp"

namespace zepo::player {

namespace {

using game::Json;

constexpr rt::Micros kRoundWonBeat = rt::Millis(1550);
// Trails the 1550 ms round-won beat, so a round's end takes 4350 ms at normal pace unless the
// trail is skipped.
constexpr rt::Micros kRoundOverHold = rt::Millis(2800);
constexpr rt::Micros kOwnCardBeat = rt::Millis(400);

// Play passes to the next lower seat, wrapping at four: seat 3 gives 6 & 3 = 2, and seat 0 gives
// 3. Adding 3 instead of subtracting 1 keeps the sum non-negative.
int nextQueltSeat(int seat) { return (seat + 3) & 3; }

}  // namespace

const char* playKindName(PlayKind kind) {
  switch (kind) {
    case PlayKind::cardPlayed: return "cardPlayed";
    case PlayKind::trickWon: return "trickWon";
    case PlayKind::roundWon: return "roundWon";
    case PlayKind::roundOverHold: return "roundOverHold";
    case PlayKind::deckCut: return "deckCut";
    case PlayKind::trumpDeclared: return "trumpDeclared";
    case PlayKind::trumpDeferred: return "trumpDeferred";
    case PlayKind::trumpRevealed: return "trumpRevealed";
    case PlayKind::dealBurst: return "dealBurst";
    case PlayKind::roundStarted: return "roundStarted";
    case PlayKind::matchWon: return "matchWon";
    case PlayKind::silent: return "silent";
  }
  // Reached only for a value outside the enumerators.
  return "silent";
}

QueltPlayPtr QueltPlay::describe(const StreamEvent& streamEvent, int mySeat) {
  const Json& event = streamEvent.event;
  const std::string type = fields::typeOf(event);
  // Looked up for every type, but round_won and unknown types overwrite the length below.
  const int ms =
      QueltPresentationBeats::durationMsFor(streamEvent.autoPlayed, event, mySeat, type);

  auto play = std::make_shared<QueltPlay>();
  play->length = rt::Millis(ms);
  if (type == "card_played") {
    play->kind = PlayKind::cardPlayed;
    play->seat = fields::intAt(event, "seat");
    play->card = fields::cardAt(event, "card");
  } else if (type == "trick_won") {
    play->kind = PlayKind::trickWon;
    play->winnerSeat = fields::intAt(event, "winnerSeat");
  } else if (type == "round_won") {
    play->kind = PlayKind::roundWon;
    play->length = kRoundWonBeat;
    play->team = fields::intAt(event, "team");
    // A flag without a value counts as false, whereas team and tricks stay empty when the event
    // gives none.
    play->kot = fields::boolAt(event, "kot").value_or(false);
    play->gKot = fields::boolAt(event, "gKot").value_or(false);
    play->tricks = fields::intListAt(event, "tricks");
    // The round-over hold, unless the round ended the match.
    if (streamEvent.payload.status != game::MatchStatus::complete) {
      // The hold repeats the result because it is presented as a play of its own, without access
      // to the one it trails.
      auto hold = std::make_shared<QueltPlay>();
      hold->kind = PlayKind::roundOverHold;
      hold->length = kRoundOverHold;
      hold->team = play->team;
      hold->kot = play->kot;
      hold->gKot = play->gKot;
      hold->tricks = play->tricks;
      play->trail = std::move(hold);
    }
  } else if (type == "deck_cut") {
    play->kind = PlayKind::deckCut;
    play->seat = fields::intAt(event, "seat");
    play->cutIndex = fields::intAt(event, "cutIndex");
    play->autoPlayed = streamEvent.autoPlayed;
  } else if (type == "trump_declared") {
    play->kind = PlayKind::trumpDeclared;
    play->hakemSeat = fields::intAt(event, "hakemSeat");
    play->suit = fields::suitAt(event, "suit");
    play->autoPlayed = streamEvent.autoPlayed;
  } else if (type == "trump_deferred") {
    play->kind = PlayKind::trumpDeferred;
    play->hakemSeat = fields::intAt(event, "hakemSeat");
    play->position = fields::intAt(event, "position");
    play->autoPlayed = streamEvent.autoPlayed;
  } else if (type == "hands_dealt") {
    play->kind = PlayKind::dealBurst;
  } else if (type == "trump_revealed") {
    play->kind = PlayKind::trumpRevealed;
    play->hakemSeat = fields::intAt(event, "hakemSeat");
    play->suit = fields::suitAt(event, "suit");
    play->card = fields::cardAt(event, "revealedCard");
    play->position = fields::intAt(event, "position");
  } else if (type == "round_started") {
    play->kind = PlayKind::roundStarted;
  } else if (type == "match_won") {
    play->kind = PlayKind::matchWon;
  } else {
    // An unknown type gets zero length, so it is committed without animation whatever the duration
    // lookup returned.
    play->kind = PlayKind::silent;
    play->length = rt::Micros::zero();
  }
  return play;
}

// The order of the tests matters. Trump events come before the step-end test, so even as a step's
// last event they leave the rest of the presented view alone. The card and round cases come after
// it, so they apply only mid-step, where the event's view may already be ahead of what the table
// has shown.
MatchViewPayload QueltPlay::keyframeFor(const StreamEvent& streamEvent,
                                        const MatchViewPayload* presented) {
  const MatchViewPayload& eventPayload = streamEvent.payload;
  // 1. Nothing presented yet.
  if (presented == nullptr) return eventPayload;
  const std::string type = fields::typeOf(streamEvent.event);
  const Json& eventView = eventPayload.view;
  // 2. A declared trump changes only the trump fields, also at a step's end.
  if (type == "trump_declared") {
    Json view = presented->view;
    copyViewKey(view, eventView, "trumpSuit");
    copyViewKey(view, eventView, "deferredTrumpPosition");
    return withPresentedStatus(eventPayload, std::move(view), *presented);
  }
  // 3. So does a deferral.
  if (type == "trump_deferred") {
    Json view = presented->view;
    copyViewKey(view, eventView, "deferredTrumpPosition");
    return withPresentedStatus(eventPayload, std::move(view), *presented);
  }
  // 4. The step's last event shows the step's result.
  if (streamEvent.stepEnd) return eventPayload;
  // 5. A card joins the presented trick.
  if (type == "card_played") {
    Json view = withEventCardApplied<game::quelt::PlayerView>(presented->view, streamEvent.event,
                                                             nextQueltSeat);
    // These keys follow the event's view; one that it lacks is erased from the presented view. The
    // trick is not among them, as it comes from applying the card to what is shown.
    for (const char* key : {"dealerSeat", "hakemSeat", "ownHand", "roundWins"}) {
      copyViewKey(view, eventView, key);
    }
    return withPresentedStatus(eventPayload, std::move(view), *presented);
  }
  // 6. A round's result updates the score; the trick stays on the felt.
  if (type == "round_won") {
    Json view = presented->view;
    copyViewKey(view, eventView, "roundWins");
    // Built on the event's payload rather than through withPresentedStatus(), so the presented
    // status and winner are not carried over here.
    return eventPayload.copyWith(std::move(view));
  }
  // 7. Anything else keeps what is shown.
  return withPresentedStatus(eventPayload, presented->view, *presented);
}

MatchViewPayload optimisticCardPlayed(const MatchViewPayload& payload, int seat,
                                      const game::Card& card) {
  return withOwnCardPlayed<game::quelt::PlayerView>(payload, seat, card, nextQueltSeat);
}

std::optional<ActPlan> planQueltAct(const PlayerAction& action, const MatchViewPayload* presented,
                                    int mySeat) {
  // Without a presented payload there is nothing to build the optimistic view from, so the action
  // is neither shown nor sent.
  if (presented == nullptr) return std::nullopt;
  if (const auto* playCard = dynamic_cast<const PlayCardAction*>(&action)) {
    auto play = std::make_shared<QueltPlay>();
    play->kind = PlayKind::cardPlayed;
    // A fixed length: no event exists yet from which durationMsFor() could work one out.
    play->length = kOwnCardBeat;
    play->seat = mySeat;
    play->card = playCard->card();
    return ActPlan{std::move(play), optimisticCardPlayed(*presented, mySeat, playCard->card())};
  }
  if (const auto* declare = dynamic_cast<const DeclareTrumpAction*>(&action)) {
    MatchViewPayload payload = closeTurn(*presented);
    // A view that is no object is left untouched, but the turn is still closed.
    if (payload.view.is_object()) {
      payload.view["trumpSuit"] = game::suitToJson(declare->suit());
      // A declared suit replaces a pending deferral, so the two are not shown together.
      payload.view.erase("deferredTrumpPosition");
    }
    return ActPlan{SilentPlay::instance(), std::move(payload)};
  }
  if (const auto* defer = dynamic_cast<const DeferTrumpAction*>(&action)) {
    MatchViewPayload payload = closeTurn(*presented);
    if (payload.view.is_object()) payload.view["deferredTrumpPosition"] = defer->position();
    return ActPlan{SilentPlay::instance(), std::move(payload)};
  }
  if (dynamic_cast<const CutDeckAction*>(&action) != nullptr) {
    // The view stays as it is; closing the turn alone stops a second cut from being offered.
    return ActPlan{SilentPlay::instance(), closeTurn(*presented)};
  }
  return std::nullopt;
}

const Playbook& queltPlaybook() {
  // Built on the first call and shared from then on, so callers may keep the reference.
  static const Playbook playbook = makePlaybook<QueltPlay>(&planQueltAct);
  return playbook;
}

}  // namespace zepo::player
