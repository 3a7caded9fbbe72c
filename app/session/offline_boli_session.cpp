/*
 * Plays a Boli match on the device by joining the shared offline session to the Boli engine. A
 * round moves forward in two ways: botAction picks and makes the move of the seat that is due, and
 * the user's methods hand userAction a test and a move. awaitingHumanSeat tells when a person is
 * due, and scoreFinishedRound closes a hand for which botAction has no move. They read the phase
 * and seats from the same round, so their conditions have to agree.
 */
#include "app/session/offline_boli_session.hpp"

#include "app/game/boli_rules.hpp"
#include "app/game/boli_text.hpp"

namespace zepo::session {

namespace boli = game::boli;

namespace {
constexpr const char* kName = "OfflineBoliSession";
}  // namespace

OfflineBoliSession::OfflineBoliSession(rt::Scheduler& scheduler, int aiLevel, std::optional<std::string> avatarId,
                                       std::optional<std::string> displayName, game::EngineBridge& bridge)
    : OfflineSession(scheduler, bridge, kName, kMaxBotSteps, aiLevel, 0,
                     defaultOfflineBoliPlayers(avatarId, displayName, bridge), boli::MatchState{}) {
  // The base was given an empty match, so the real one is created here. By now the roster and
  // bridge are set, and a virtual call in a constructor body runs this class's own startMatch.
  startMatch();
}

// Does not call startMatch, which would replace the given match with a new one.
OfflineBoliSession::OfflineBoliSession(rt::Scheduler& scheduler, int aiLevel, boli::MatchState match, int mySeat,
                                       std::vector<game::PlayerInfo> roster, game::EngineBridge& bridge)
    : OfflineSession(scheduler, bridge, kName, kMaxBotSteps, aiLevel, mySeat, std::move(roster), std::move(match)) {}

std::unique_ptr<OfflineBoliSession> OfflineBoliSession::fromSaved(rt::Scheduler& scheduler, int aiLevel,
                                                                  boli::MatchState match, int mySeat,
                                                                  std::vector<game::PlayerInfo> roster,
                                                                  game::EngineBridge& bridge) {
  // make_unique cannot reach the private constructor, hence the plain new.
  return std::unique_ptr<OfflineBoliSession>(
      new OfflineBoliSession(scheduler, aiLevel, std::move(match), mySeat, std::move(roster), bridge));
}

std::unique_ptr<OfflineBoliSession> OfflineBoliSession::fromDraft(rt::Scheduler& scheduler,
                                                                  const OfflineMatchDraft& draft,
                                                                  game::EngineBridge& bridge) {
  // Comes first, so that an unusable draft throws before any session exists.
  RestoredDraft<boli::MatchState> restored(draft, GameType::boli, "Boli");
  return fromSaved(scheduler, draft.aiLevel, std::move(restored.match), draft.mySeat, std::move(restored.roster),
                   bridge);
}

// awaitingHumanSeat, botAction and cutDeck all ask here, so they agree on who cuts.
int OfflineBoliSession::cutterSeat(const boli::RoundState& round) {
  return round.bidOrder.empty() ? round.dealerSeat : round.bidOrder.front();
}

bool OfflineBoliSession::isMyBid(const boli::RoundState& round) const {
  return round.phase == boli::RoundPhase::bidding && round.bidTurnSeat == mySeat_;
}

void OfflineBoliSession::startMatch() {
  // Boli's creation events are not shown: the state version starts at 0.
  setMatch(boli::createMatch(roster_, bridge_));
  stateVersion_ = 0;
}

Json OfflineBoliSession::playerView() const {
  return boli::getPlayerViewOfText(matchArgument(), mySeat_, bridge_).toJson();
}

std::string OfflineBoliSession::writeMatchText() const { return boli::matchText(match_); }

std::optional<int> OfflineBoliSession::awaitingHumanSeat() const {
  if (!inProgress()) return std::nullopt;
  const auto& round = match_.round;
  auto human = [this](int seat) -> std::optional<int> {
    if (isBot(seat)) return std::nullopt;
    return seat;
  };
  switch (round.phase) {
    case boli::RoundPhase::awaitingCut:
      return human(cutterSeat(round));
    case boli::RoundPhase::bidding:
      return human(round.bidTurnSeat);
    case boli::RoundPhase::playing:
      // A pending suit request comes before the turn: play waits on the bidder, who need not be
      // the seat in turnSeat.
      if (round.pendingQueltSeat && round.bidderSeat) return human(*round.bidderSeat);
      return human(round.turnSeat);
    default:
      return std::nullopt;
  }
}

// A hand without a bid is scored as well as a completed one. False means that the hand is still
// running and nothing was scored.
bool OfflineBoliSession::scoreFinishedRound() {
  boli::RoundPhase phase = match_.round.phase;
  if (phase != boli::RoundPhase::complete && phase != boli::RoundPhase::noBid) return false;
  showScored(boli::applyHandResult(match_, bridge_));
  return true;
}

// Does not check that the seat is a bot's, so it must run only when awaitingHumanSeat names no
// one. It returns the engine's result and does not assign match_ itself.
std::optional<boli::RoundActionResult> OfflineBoliSession::botAction() {
  const boli::RoundState& round = match_.round;
  switch (round.phase) {
    case boli::RoundPhase::awaitingCut: {
      auto index = boli::chooseCut(static_cast<std::int64_t>(round.remainingDeck.size()), bridge_);
      return boli::cutDeck(round, cutterSeat(round), index, bridge_);
    }
    case boli::RoundPhase::bidding: {
      int seat = round.bidTurnSeat;
      boli::MatchView view = boli::getMatchViewOfText(matchArgument(), seat, bridge_);
      std::optional<int> bid = boli::chooseBid(view, bridge_);
      return bid ? boli::placeBid(round, seat, *bid, bridge_) : boli::passBid(round, seat, bridge_);
    }
    case boli::RoundPhase::playing: {
      if (round.pendingQueltSeat && round.bidderSeat) {
        int bidder = *round.bidderSeat;
        static const std::vector<game::Card> kEmpty;
        // A bidder outside the list of hands gets the empty hand rather than an out-of-range read.
        const auto& hand = bidder >= 0 && bidder < static_cast<int>(round.hands.size()) ? round.hands[bidder] : kEmpty;
        return boli::declareQuelt(round, bidder, boli::chooseQuelt(hand, bridge_), bridge_);
      }
      int seat = round.turnSeat;
      // Of the choices made here only this one is given aiLevel_; the cut, the bid and the suit
      // are chosen without it.
      game::Card card = boli::chooseCardForSeatOfText(aiLevel_, matchArgument(), seat, bridge_);
      return boli::playCard(round, seat, card, bridge_);
    }
    // There is no move to make in these phases; scoreFinishedRound handles them.
    case boli::RoundPhase::complete:
    case boli::RoundPhase::noBid:
      break;
  }
  return std::nullopt;
}

// A pending suit request blocks cards even when turnSeat is the user's. The move holds card by
// reference, so it has to run before this call returns.
std::optional<std::string> OfflineBoliSession::playCard(const game::Card& card) {
  return userAction(
      [&](const boli::RoundState& r) {
        return r.phase == boli::RoundPhase::playing && !r.pendingQueltSeat && r.turnSeat == mySeat_;
      },
      [&](const boli::RoundState& r) { return boli::playCard(r, mySeat_, card, bridge_); });
}

std::optional<std::string> OfflineBoliSession::cutDeck(int cutIndex) {
  return userAction(
      [&](const boli::RoundState& r) { return r.phase == boli::RoundPhase::awaitingCut && cutterSeat(r) == mySeat_; },
      [&](const boli::RoundState& r) { return boli::cutDeck(r, mySeat_, cutIndex, bridge_); });
}

// Only the phase and the turn are tested here; the amount goes to the engine as given.
std::optional<std::string> OfflineBoliSession::placeBid(int amount) {
  return userAction([&](const boli::RoundState& r) { return isMyBid(r); },
                    [&](const boli::RoundState& r) { return boli::placeBid(r, mySeat_, amount, bridge_); });
}

std::optional<std::string> OfflineBoliSession::passBid() {
  return userAction([&](const boli::RoundState& r) { return isMyBid(r); },
                    [&](const boli::RoundState& r) { return boli::passBid(r, mySeat_, bridge_); });
}

// Needs the pending request that closes playCard, so the two are never open at once, and goes by
// bidderSeat instead of turnSeat.
std::optional<std::string> OfflineBoliSession::declareQuelt(game::Suit suit) {
  return userAction(
      [&](const boli::RoundState& r) {
        return r.phase == boli::RoundPhase::playing && r.pendingQueltSeat && r.bidderSeat &&
               *r.bidderSeat == mySeat_;
      },
      [&](const boli::RoundState& r) { return boli::declareQuelt(r, mySeat_, suit, bridge_); });
}

}  // namespace zepo::session
