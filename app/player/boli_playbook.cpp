/*
 * Turns Boli events and the user's own actions into plays and the payloads that go with them. For
 * an event, describe() builds the play with its length, and keyframeFor() merges the event's
 * payload with the presented one into what the table shows when the beat ends. For an action,
 * planBoliAct() makes the same pair ahead of the session's answer, so that the table reacts at
 * once. boliPlaybook() bundles these for the event player.
 */
#include "app/game/boli_model.hpp"
#include "app/player/beats.hpp"
#include "app/player/boli_play.hpp"
#include "app/player/card_on_trick.hpp"
#include "app/player/event_fields.hpp"

namespace zepo::player {

namespace {

using game::Json;

constexpr rt::Micros kHandWonBeat = rt::Millis(3900);
constexpr rt::Micros kLastHandWonBeat = rt::Millis(1100);
constexpr rt::Micros kOwnCardBeat = rt::Millis(400);

}  // namespace

const char* boliPlayKindName(BoliPlayKind kind) {
  switch (kind) {
    case BoliPlayKind::cardPlayed: return "cardPlayed";
    case BoliPlayKind::trickWon: return "trickWon";
    case BoliPlayKind::handWon: return "handWon";
    case BoliPlayKind::noBid: return "noBid";
    case BoliPlayKind::deckCut: return "deckCut";
    case BoliPlayKind::dealBurst: return "dealBurst";
    case BoliPlayKind::bidMade: return "bidMade";
    case BoliPlayKind::bidPassed: return "bidPassed";
    case BoliPlayKind::biddingWon: return "biddingWon";
    case BoliPlayKind::queltAsked: return "queltAsked";
    case BoliPlayKind::handStarted: return "handStarted";
    case BoliPlayKind::queltDeclared: return "queltDeclared";
    case BoliPlayKind::silent: return "silent";
  }
  // Reached only by a value outside the enumeration; without a default case, compilers can warn
  // when a new kind has no name.
  return "silent";
}

// A field that is missing or of the wrong type stays nullopt and the play is still made, so users
// of a play must check its optionals. mySeat affects only the length.
BoliPlayPtr BoliPlay::describe(const StreamEvent& streamEvent, int mySeat) {
  const Json& event = streamEvent.event;
  const std::string type = fields::typeOf(event);
  auto play = std::make_shared<BoliPlay>();
  play->eventType = type;
  // Set from the table for every type first; hand_won and unknown types overwrite it below.
  play->length =
      rt::Millis(BoliPresentationBeats::durationMsFor(streamEvent.autoPlayed, event, mySeat, type));
  if (type == "card_played") {
    play->kind = BoliPlayKind::cardPlayed;
    play->seat = fields::intAt(event, "seat");
    play->card = fields::cardAt(event, "card");
  } else if (type == "trick_won") {
    play->kind = BoliPlayKind::trickWon;
    play->winnerSeat = fields::intAt(event, "winnerSeat");
  } else if (type == "hand_won") {
    play->kind = BoliPlayKind::handWon;
    play->team = fields::intAt(event, "team");
    play->points = fields::intAt(event, "points");
    play->bidderSucceeded = fields::boolAt(event, "bidderSucceeded");
    // A hand that ended the match gets a short beat.
    play->length = streamEvent.payload.status == game::MatchStatus::complete ? kLastHandWonBeat
                                                                            : kHandWonBeat;
  } else if (type == "no_bid") {
    play->kind = BoliPlayKind::noBid;
  } else if (type == "deck_cut") {
    play->kind = BoliPlayKind::deckCut;
    play->seat = fields::intAt(event, "seat");
    play->cutIndex = fields::intAt(event, "cutIndex");
    play->autoPlayed = streamEvent.autoPlayed;
  } else if (type == "hands_dealt") {
    play->kind = BoliPlayKind::dealBurst;
  } else if (type == "bid_made") {
    play->kind = BoliPlayKind::bidMade;
    play->seat = fields::intAt(event, "seat");
    play->amount = fields::intAt(event, "amount");
    play->autoPlayed = streamEvent.autoPlayed;
  } else if (type == "bid_passed") {
    play->kind = BoliPlayKind::bidPassed;
    play->seat = fields::intAt(event, "seat");
  } else if (type == "bidding_won") {
    play->kind = BoliPlayKind::biddingWon;
    play->bidderSeat = fields::intAt(event, "seat");
    // "bidderSeat" counts only when "seat" gives no usable number.
    if (!play->bidderSeat) play->bidderSeat = fields::intAt(event, "bidderSeat");
  } else if (type == "quelt_asked") {
    play->kind = BoliPlayKind::queltAsked;
    play->seat = fields::intAt(event, "seat");
  } else if (type == "hand_started") {
    play->kind = BoliPlayKind::handStarted;
  } else if (type == "quelt_declared") {
    play->kind = BoliPlayKind::queltDeclared;
    play->bidderSeat = fields::intAt(event, "bidderSeat");
    play->suit = fields::suitAt(event, "suit");
    play->autoPlayed = streamEvent.autoPlayed;
  } else {
    play->kind = BoliPlayKind::silent;
    play->length = rt::Micros::zero();
  }
  return play;
}

// The cases are tried in order. The end of a step takes the event's payload whole whatever its
// type, which replaces the partial views that the later cases build.
MatchViewPayload BoliPlay::keyframeFor(const StreamEvent& streamEvent,
                                       const MatchViewPayload* presented) {
  const MatchViewPayload& eventPayload = streamEvent.payload;
  // 1. Nothing presented yet, or the step's last event.
  if (presented == nullptr || streamEvent.stepEnd) return eventPayload;
  const std::string type = fields::typeOf(streamEvent.event);
  const Json& eventView = eventPayload.view;
  // 2. Bids and trump declarations show their payload as it comes.
  if (type == "bid_made" || type == "quelt_declared") return eventPayload;
  // 3. A hand's result updates the lead; the trick stays on the felt.
  if (type == "hand_won") {
    // The presented view is the base, so whatever else differs in the event's view stays off the
    // table until a later keyframe.
    Json view = presented->view;
    copyViewKey(view, eventView, "leadingTeam");
    copyViewKey(view, eventView, "lead");
    return eventPayload.copyWith(std::move(view));
  }
  // 4. A card joins the presented trick.
  if (type == "card_played") {
    // When seat 2 plays, an earlier play of seat 2 is replaced and turnSeat becomes rightOf(2).
    // The own hand is not worked out by this call; the loop below copies it from the event's view.
    Json view = withEventCardApplied<game::boli::PlayerView>(presented->view, streamEvent.event,
                                                            game::boli::rightOf);
    for (const char* key : {"dealerSeat", "ownHand", "leadingTeam", "lead"}) {
      copyViewKey(view, eventView, key);
    }
    return withPresentedStatus(eventPayload, std::move(view), *presented);
  }
  // 5. Anything else keeps what is shown.
  return withPresentedStatus(eventPayload, presented->view, *presented);
}

MatchViewPayload optimisticBoliCardPlayed(const MatchViewPayload& payload, int seat,
                                          const game::Card& card) {
  return withOwnCardPlayed<game::boli::PlayerView>(payload, seat, card, game::boli::rightOf);
}

// Gives nullopt before anything is presented and for the Quelt actions, and act() then neither
// shows nor sends the move. The action classes tested are final and unrelated, so the order of the
// casts does not matter.
std::optional<ActPlan> planBoliAct(const PlayerAction& action, const MatchViewPayload* presented,
                                   int mySeat) {
  if (presented == nullptr) return std::nullopt;
  if (const auto* playCard = dynamic_cast<const PlayCardAction*>(&action)) {
    auto play = std::make_shared<BoliPlay>();
    play->kind = BoliPlayKind::cardPlayed;
    play->eventType = "card_played";
    // The own card gets its beat here; the event that echoes a manual play then has length 0, so
    // the card is not animated twice.
    play->length = kOwnCardBeat;
    play->seat = mySeat;
    play->card = playCard->card();
    return ActPlan{std::move(play),
                   optimisticBoliCardPlayed(*presented, mySeat, playCard->card())};
  }
  if (const auto* bid = dynamic_cast<const PlaceBidAction*>(&action)) {
    MatchViewPayload payload = closeTurn(*presented);
    // Writing by key into JSON that is neither an object nor null throws, so such a view is passed
    // on with just its turn closed. Seat 1 bidding 8 gives {"seat": 1, "amount": 8}.
    if (payload.view.is_object()) {
      payload.view["highestBid"] = Json{{"seat", mySeat}, {"amount", bid->amount()}};
    }
    return ActPlan{SilentPlay::instance(), std::move(payload)};
  }
  // A pass, like a cut below, changes nothing but the turn; closing it keeps canAct() from
  // accepting a second action before the session answers.
  if (dynamic_cast<const PassBidAction*>(&action) != nullptr) {
    return ActPlan{SilentPlay::instance(), closeTurn(*presented)};
  }
  if (const auto* declare = dynamic_cast<const DeclareQueltAction*>(&action)) {
    MatchViewPayload payload = closeTurn(*presented);
    if (payload.view.is_object()) payload.view["queltSuit"] = game::suitToJson(declare->suit());
    return ActPlan{SilentPlay::instance(), std::move(payload)};
  }
  if (dynamic_cast<const CutDeckAction*>(&action) != nullptr) {
    return ActPlan{SilentPlay::instance(), closeTurn(*presented)};
  }
  return std::nullopt;
}

// Built on the first call and shared from then on; the initialisation of a local static is
// thread-safe.
const Playbook& boliPlaybook() {
  static const Playbook playbook = makePlaybook<BoliPlay>(&planBoliAct);
  return playbook;
}

}  // namespace zepo::player
