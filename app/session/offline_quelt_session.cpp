#include "app/session/offline_quelt_session.hpp"

#include "app/game/quelt_bots.hpp"
#include "app/game/quelt_rules.hpp"

namespace zepo::session {

namespace quelt = game::quelt;

namespace {
constexpr const char* kName = "OfflineQueltSession";
}  // namespace

OfflineQueltSession::OfflineQueltSession(rt::Scheduler& scheduler, int aiLevel, std::optional<std::string> avatarId,
                                         std::optional<std::string> displayName, game::EngineBridge& bridge)
    : OfflineSession(scheduler, bridge, kName, kMaxBotSteps, aiLevel, 0,
                     defaultOfflinePlayers(avatarId, displayName, bridge), quelt::MatchState{}) {
  startMatch();
}

OfflineQueltSession::OfflineQueltSession(rt::Scheduler& scheduler, int aiLevel, quelt::MatchState match, int mySeat,
                                         std::vector<game::PlayerInfo> roster, game::EngineBridge& bridge)
    : OfflineSession(scheduler, bridge, kName, kMaxBotSteps, aiLevel, mySeat, std::move(roster), std::move(match)) {}

std::unique_ptr<OfflineQueltSession> OfflineQueltSession::fromSaved(rt::Scheduler& scheduler, int aiLevel,
                                                                    quelt::MatchState match, int mySeat,
                                                                    std::vector<game::PlayerInfo> roster,
                                                                    game::EngineBridge& bridge) {
  return std::unique_ptr<OfflineQueltSession>(
      new OfflineQueltSession(scheduler, aiLevel, std::move(match), mySeat, std::move(roster), bridge));
}

std::unique_ptr<OfflineQueltSession> OfflineQueltSession::fromDraft(rt::Scheduler& scheduler,
                                                                    const OfflineMatchDraft& draft,
                                                                    game::EngineBridge& bridge) {
  std::vector<game::PlayerInfo> roster = restorableDraftRoster(draft, GameType::quelt, "Quelt");
  quelt::MatchState match = quelt::withIdentity(quelt::MatchState::fromJson(draft.match), roster);
  return fromSaved(scheduler, draft.aiLevel, std::move(match), draft.mySeat, std::move(roster), bridge);
}

void OfflineQueltSession::startMatch() {
  quelt::MatchWithEvents created = quelt::createMatch(roster_, bridge_);
  match_ = std::move(created.match);
  stateVersion_ = static_cast<std::int64_t>(created.events.size());
}

Json OfflineQueltSession::playerView() const { return quelt::getPlayerView(match_, mySeat_, bridge_).toJson(); }

std::optional<int> OfflineQueltSession::awaitingHumanSeat() const {
  if (!inProgress()) return std::nullopt;
  const auto& round = match_.round;
  switch (round.phase) {
    case quelt::RoundPhase::awaitingCut:
    case quelt::RoundPhase::awaitingTrump:
      if (!isBot(round.hakemSeat)) return round.hakemSeat;
      return std::nullopt;
    case quelt::RoundPhase::playing:
      if (!isBot(round.turnSeat)) return round.turnSeat;
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

bool OfflineQueltSession::scoreFinishedRound() {
  if (match_.round.phase != quelt::RoundPhase::complete) return false;
  quelt::MatchWithEvents scored = quelt::applyRoundResult(match_, bridge_);
  match_ = quelt::withIdentity(std::move(scored.match), roster_);
  applyStep(scored.events);
  return true;
}

std::optional<quelt::RoundActionResult> OfflineQueltSession::botAction() {
  const quelt::RoundState& round = match_.round;
  switch (round.phase) {
    case quelt::RoundPhase::awaitingCut: {
      auto index = quelt::chooseCutPoint(static_cast<std::int64_t>(round.remainingDeck.size()), bridge_);
      return quelt::cutDeck(round, round.hakemSeat, index, bridge_);
    }
    case quelt::RoundPhase::awaitingTrump: {
      int hakem = round.hakemSeat;
      static const std::vector<game::Card> kEmpty;
      const auto& hand = hakem >= 0 && hakem < static_cast<int>(round.hands.size()) ? round.hands[hakem] : kEmpty;
      game::TrumpDecision decision = quelt::chooseTrumpDecision(hand, bridge_);
      if (const auto* defer = std::get_if<game::TrumpDefer>(&decision)) {
        return quelt::deferTrump(round, hakem, defer->position, bridge_);
      }
      return quelt::declareTrump(round, hakem, std::get<game::TrumpDeclare>(decision).suit, bridge_);
    }
    case quelt::RoundPhase::awaitingDeferredReveal:
      return quelt::revealDeferredTrump(round, bridge_);
    case quelt::RoundPhase::playing: {
      int seat = round.turnSeat;
      quelt::MatchView view = quelt::getMatchView(match_, seat, bridge_);
      game::Card card = quelt::chooseCardForLevel(aiLevel_, view, bridge_);
      return quelt::playCard(round, seat, card, bridge_);
    }
    case quelt::RoundPhase::complete:
      break;
  }
  return std::nullopt;
}

std::optional<std::string> OfflineQueltSession::playCard(const game::Card& card) {
  userAction([&]() -> std::optional<quelt::RoundActionResult> {
    const auto& round = match_.round;
    if (!canHumanAct() || round.phase != quelt::RoundPhase::playing || round.turnSeat != mySeat_) return std::nullopt;
    return quelt::playCard(round, mySeat_, card, bridge_);
  });
  return std::nullopt;
}

std::optional<std::string> OfflineQueltSession::cutDeck(int cutIndex) {
  userAction([&]() -> std::optional<quelt::RoundActionResult> {
    const auto& round = match_.round;
    if (!canHumanAct() || round.phase != quelt::RoundPhase::awaitingCut || round.hakemSeat != mySeat_) {
      return std::nullopt;
    }
    return quelt::cutDeck(round, mySeat_, cutIndex, bridge_);
  });
  return std::nullopt;
}

std::optional<std::string> OfflineQueltSession::declareTrump(game::Suit suit) {
  userAction([&]() -> std::optional<quelt::RoundActionResult> {
    const auto& round = match_.round;
    if (!canHumanAct() || round.phase != quelt::RoundPhase::awaitingTrump || round.hakemSeat != mySeat_) {
      return std::nullopt;
    }
    return quelt::declareTrump(round, mySeat_, suit, bridge_);
  });
  return std::nullopt;
}

std::optional<std::string> OfflineQueltSession::deferTrump(int position) {
  userAction([&]() -> std::optional<quelt::RoundActionResult> {
    const auto& round = match_.round;
    if (!canHumanAct() || round.phase != quelt::RoundPhase::awaitingTrump || round.hakemSeat != mySeat_ ||
        (position != 11 && position != 13)) {
      return std::nullopt;
    }
    return quelt::deferTrump(round, mySeat_, position, bridge_);
  });
  return std::nullopt;
}

}  // namespace zepo::session
