#include "app/session/offline_boli_session.hpp"

#include "app/game/boli_rules.hpp"

namespace zepo::session {

namespace boli = game::boli;

namespace {
constexpr const char* kName = "OfflineBoliSession";
}  // namespace

OfflineBoliSession::OfflineBoliSession(rt::Scheduler& scheduler, int aiLevel, std::optional<std::string> avatarId,
                                       std::optional<std::string> displayName, game::EngineBridge& bridge)
    : OfflineSession(scheduler, bridge, kName, kMaxBotSteps, aiLevel, 0,
                     defaultOfflineBoliPlayers(avatarId, displayName, bridge), boli::MatchState{}) {
  startMatch();
}

OfflineBoliSession::OfflineBoliSession(rt::Scheduler& scheduler, int aiLevel, boli::MatchState match, int mySeat,
                                       std::vector<game::PlayerInfo> roster, game::EngineBridge& bridge)
    : OfflineSession(scheduler, bridge, kName, kMaxBotSteps, aiLevel, mySeat, std::move(roster), std::move(match)) {}

std::unique_ptr<OfflineBoliSession> OfflineBoliSession::fromSaved(rt::Scheduler& scheduler, int aiLevel,
                                                                  boli::MatchState match, int mySeat,
                                                                  std::vector<game::PlayerInfo> roster,
                                                                  game::EngineBridge& bridge) {
  return std::unique_ptr<OfflineBoliSession>(
      new OfflineBoliSession(scheduler, aiLevel, std::move(match), mySeat, std::move(roster), bridge));
}

std::unique_ptr<OfflineBoliSession> OfflineBoliSession::fromDraft(rt::Scheduler& scheduler,
                                                                  const OfflineMatchDraft& draft,
                                                                  game::EngineBridge& bridge) {
  std::vector<game::PlayerInfo> roster = restorableDraftRoster(draft, GameType::boli, "Boli");
  boli::MatchState match = boli::withIdentity(boli::MatchState::fromJson(draft.match), roster);
  return fromSaved(scheduler, draft.aiLevel, std::move(match), draft.mySeat, std::move(roster), bridge);
}

int OfflineBoliSession::cutterSeat(const boli::RoundState& round) {
  return round.bidOrder.empty() ? round.dealerSeat : round.bidOrder.front();
}

void OfflineBoliSession::startMatch() {
  // Boli's creation events are not shown: the state version starts at 0.
  match_ = boli::createMatch(roster_, bridge_);
  stateVersion_ = 0;
}

Json OfflineBoliSession::playerView() const { return boli::getPlayerView(match_, mySeat_, bridge_).toJson(); }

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
      if (round.pendingQueltSeat && round.bidderSeat) return human(*round.bidderSeat);
      return human(round.turnSeat);
    default:
      return std::nullopt;
  }
}

bool OfflineBoliSession::scoreFinishedRound() {
  boli::RoundPhase phase = match_.round.phase;
  if (phase != boli::RoundPhase::complete && phase != boli::RoundPhase::noBid) return false;
  boli::MatchWithEvents scored = boli::applyHandResult(match_, bridge_);
  match_ = boli::withIdentity(std::move(scored.match), roster_);
  applyStep(scored.events);
  return true;
}

std::optional<boli::RoundActionResult> OfflineBoliSession::botAction() {
  const boli::RoundState& round = match_.round;
  switch (round.phase) {
    case boli::RoundPhase::awaitingCut: {
      auto index = boli::chooseCut(static_cast<std::int64_t>(round.remainingDeck.size()), bridge_);
      return boli::cutDeck(round, cutterSeat(round), index, bridge_);
    }
    case boli::RoundPhase::bidding: {
      int seat = round.bidTurnSeat;
      boli::MatchView view = boli::getMatchView(match_, seat, bridge_);
      std::optional<int> bid = boli::chooseBid(view, bridge_);
      return bid ? boli::placeBid(round, seat, *bid, bridge_) : boli::passBid(round, seat, bridge_);
    }
    case boli::RoundPhase::playing: {
      if (round.pendingQueltSeat && round.bidderSeat) {
        int bidder = *round.bidderSeat;
        static const std::vector<game::Card> kEmpty;
        const auto& hand = bidder >= 0 && bidder < static_cast<int>(round.hands.size()) ? round.hands[bidder] : kEmpty;
        return boli::declareQuelt(round, bidder, boli::chooseQuelt(hand, bridge_), bridge_);
      }
      int seat = round.turnSeat;
      boli::MatchView view = boli::getMatchView(match_, seat, bridge_);
      game::Card card = boli::chooseCardForLevel(aiLevel_, view, bridge_);
      return boli::playCard(round, seat, card, bridge_);
    }
    case boli::RoundPhase::complete:
    case boli::RoundPhase::noBid:
      break;
  }
  return std::nullopt;
}

std::optional<std::string> OfflineBoliSession::playCard(const game::Card& card) {
  userAction([&]() -> std::optional<boli::RoundActionResult> {
    const auto& round = match_.round;
    if (!canHumanAct() || round.phase != boli::RoundPhase::playing || round.pendingQueltSeat ||
        round.turnSeat != mySeat_) {
      return std::nullopt;
    }
    return boli::playCard(round, mySeat_, card, bridge_);
  });
  return std::nullopt;
}

std::optional<std::string> OfflineBoliSession::cutDeck(int cutIndex) {
  userAction([&]() -> std::optional<boli::RoundActionResult> {
    const auto& round = match_.round;
    if (!canHumanAct() || round.phase != boli::RoundPhase::awaitingCut || cutterSeat(round) != mySeat_) {
      return std::nullopt;
    }
    return boli::cutDeck(round, mySeat_, cutIndex, bridge_);
  });
  return std::nullopt;
}

std::optional<std::string> OfflineBoliSession::placeBid(int amount) {
  userAction([&]() -> std::optional<boli::RoundActionResult> {
    const auto& round = match_.round;
    if (!canHumanAct() || round.phase != boli::RoundPhase::bidding || round.bidTurnSeat != mySeat_) {
      return std::nullopt;
    }
    return boli::placeBid(round, mySeat_, amount, bridge_);
  });
  return std::nullopt;
}

std::optional<std::string> OfflineBoliSession::passBid() {
  userAction([&]() -> std::optional<boli::RoundActionResult> {
    const auto& round = match_.round;
    if (!canHumanAct() || round.phase != boli::RoundPhase::bidding || round.bidTurnSeat != mySeat_) {
      return std::nullopt;
    }
    return boli::passBid(round, mySeat_, bridge_);
  });
  return std::nullopt;
}

std::optional<std::string> OfflineBoliSession::declareQuelt(game::Suit suit) {
  userAction([&]() -> std::optional<boli::RoundActionResult> {
    const auto& round = match_.round;
    if (!canHumanAct() || round.phase != boli::RoundPhase::playing || !round.pendingQueltSeat ||
        !round.bidderSeat || *round.bidderSeat != mySeat_) {
      return std::nullopt;
    }
    return boli::declareQuelt(round, mySeat_, suit, bridge_);
  });
  return std::nullopt;
}

}  // namespace zepo::session
