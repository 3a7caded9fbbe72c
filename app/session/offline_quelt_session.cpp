#include "app/session/offline_quelt_session.hpp"

#include "app/game/quelt_bots.hpp"
#include "app/game/quelt_rules.hpp"
#include "app/rt/error_sink.hpp"
#include "app/session/offline_roster.hpp"

namespace zepo::session {

namespace quelt = game::quelt;

OfflineQueltSession::OfflineQueltSession(rt::Scheduler& scheduler, int aiLevel, std::optional<std::string> avatarId,
                                         std::optional<std::string> displayName, game::EngineBridge& bridge)
    : QueltGameSession(scheduler), bridge_(bridge), mySeat_(0), aiLevel_(aiLevel) {
  roster_ = defaultOfflinePlayers(avatarId, displayName, bridge_);
  startMatch();
}

OfflineQueltSession::OfflineQueltSession(Restored, rt::Scheduler& scheduler, int aiLevel, quelt::MatchState match,
                                         int mySeat, std::vector<game::PlayerInfo> roster, game::EngineBridge& bridge)
    : QueltGameSession(scheduler),
      bridge_(bridge),
      mySeat_(mySeat),
      aiLevel_(aiLevel),
      roster_(std::move(roster)),
      match_(std::move(match)) {}

std::unique_ptr<OfflineQueltSession> OfflineQueltSession::fromSaved(rt::Scheduler& scheduler, int aiLevel,
                                                                    quelt::MatchState match, int mySeat,
                                                                    std::vector<game::PlayerInfo> roster,
                                                                    game::EngineBridge& bridge) {
  return std::unique_ptr<OfflineQueltSession>(
      new OfflineQueltSession(Restored{}, scheduler, aiLevel, std::move(match), mySeat, std::move(roster), bridge));
}

std::unique_ptr<OfflineQueltSession> OfflineQueltSession::fromDraft(rt::Scheduler& scheduler,
                                                                    const OfflineMatchDraft& draft,
                                                                    game::EngineBridge& bridge) {
  if (draft.gameType != GameType::quelt) throw game::StateError("The saved match is not a Quelt match.");
  if (auto why = validateOfflineDraft(draft)) throw game::StateError("The saved match cannot be restored: " + *why);
  std::vector<game::PlayerInfo> roster;
  for (const auto& slot : draft.players) roster.push_back(slot.toPlayer());
  quelt::MatchState match = quelt::withIdentity(quelt::MatchState::fromJson(draft.match), roster);
  return fromSaved(scheduler, draft.aiLevel, std::move(match), draft.mySeat, std::move(roster), bridge);
}

void OfflineQueltSession::startMatch() {
  quelt::MatchWithEvents created = quelt::createMatch(roster_, bridge_);
  match_ = std::move(created.match);
  stateVersion_ = static_cast<std::int64_t>(created.events.size());
}

bool OfflineQueltSession::inProgress() const { return match_.status == game::MatchStatus::inProgress; }

bool OfflineQueltSession::isBot(int seat) const {
  for (const auto& p : match_.players) {
    if (p.seat == seat) return p.isBot;
  }
  return true;  // a seat nobody holds is played by the computer
}

MatchViewPayload OfflineQueltSession::payload() const {
  MatchViewPayload p;
  p.view = quelt::getPlayerView(match_, mySeat_, bridge_).toJson();
  p.status = match_.status;
  p.winner = match_.winner;
  p.log = match_.log;
  p.stateVersion = stateVersion_;
  if (turn_) p.turn = TurnInfo{turn_->turnId, turn_->seat, TurnPhase::awaitingMove, 0, 0};
  return p;
}

void OfflineQueltSession::emit(const StreamMessage& message) {
  if (disposed_) return;
  if (const auto* event = std::get_if<StreamEvent>(&message)) lastEvent_ = event->event;
  handler_.call(message);
}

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

Json OfflineQueltSession::openHumanTurn(int seat) {
  ++turnCounter_;
  turn_ = HumanTurn{turnCounter_, seat};
  Json event = Json::object();
  event["type"] = "turn_started";
  event["seat"] = seat;
  event["turnId"] = turnCounter_;
  event["readyExpiresAt"] = 0;
  return event;
}

std::optional<Json> OfflineQueltSession::maybeOpenHumanTurn() {
  if (auto seat = awaitingHumanSeat()) return openHumanTurn(*seat);
  return std::nullopt;
}

bool OfflineQueltSession::canHumanAct() const { return turn_ && turn_->seat == mySeat_ && inProgress(); }

void OfflineQueltSession::applyStep(const std::vector<Json>& events) {
  if (events.empty()) return;
  lastRejection_.reset();
  stateVersion_ += static_cast<std::int64_t>(events.size());
  turn_.reset();
  std::optional<Json> turnEvent = maybeOpenHumanTurn();
  MatchViewPayload p = payload();
  for (std::size_t i = 0; i < events.size(); ++i) emit(StreamEvent{events[i], i + 1 == events.size(), p, false});
  if (turnEvent) emit(StreamEvent{*turnEvent, true, p, false});
}

void OfflineQueltSession::runBotLoop() {
  if (running_ || disposed_ || !inProgress() || turn_) return;
  running_ = true;
  struct Clear {
    bool& flag;
    ~Clear() { flag = false; }
  } clear{running_};

  auto openAndStop = [this](int seat) {
    Json event = openHumanTurn(seat);
    emit(StreamEvent{event, true, payload(), false});
  };

  for (int steps = 0; steps < kMaxBotSteps; ++steps) {
    if (disposed_ || !inProgress() || turn_) return;
    const quelt::RoundState& round = match_.round;
    std::optional<quelt::RoundActionResult> result;
    switch (round.phase) {
      case quelt::RoundPhase::complete: {
        quelt::MatchWithEvents scored = quelt::applyRoundResult(match_, bridge_);
        match_ = quelt::withIdentity(std::move(scored.match), roster_);
        applyStep(scored.events);
        continue;
      }
      case quelt::RoundPhase::awaitingCut: {
        int hakem = round.hakemSeat;
        if (!isBot(hakem)) return openAndStop(hakem);
        auto index = quelt::chooseCutPoint(static_cast<std::int64_t>(round.remainingDeck.size()), bridge_);
        result = quelt::cutDeck(round, hakem, index, bridge_);
        break;
      }
      case quelt::RoundPhase::awaitingTrump: {
        int hakem = round.hakemSeat;
        if (!isBot(hakem)) return openAndStop(hakem);
        static const std::vector<game::Card> kEmpty;
        const auto& hand = hakem >= 0 && hakem < static_cast<int>(round.hands.size()) ? round.hands[hakem] : kEmpty;
        game::TrumpDecision decision = quelt::chooseTrumpDecision(hand, bridge_);
        if (const auto* defer = std::get_if<game::TrumpDefer>(&decision)) {
          result = quelt::deferTrump(round, hakem, defer->position, bridge_);
        } else {
          result = quelt::declareTrump(round, hakem, std::get<game::TrumpDeclare>(decision).suit, bridge_);
        }
        break;
      }
      case quelt::RoundPhase::awaitingDeferredReveal:
        result = quelt::revealDeferredTrump(round, bridge_);
        break;
      case quelt::RoundPhase::playing: {
        int seat = round.turnSeat;
        if (!isBot(seat)) return openAndStop(seat);
        quelt::MatchView view = quelt::getMatchView(match_, seat, bridge_);
        game::Card card = quelt::chooseCardForLevel(aiLevel_, view, bridge_);
        result = quelt::playCard(round, seat, card, bridge_);
        break;
      }
    }
    if (!result->accepted()) throw game::StateError(*result->error());
    match_.round = *result->round();
    applyStep(result->events());
  }
}

void OfflineQueltSession::runBotLoopGuarded() {
  rt::runGuarded("OfflineQueltSession bot step failed", [this] { runBotLoop(); });
}

void OfflineQueltSession::accept(const quelt::RoundActionResult& result) {
  if (result.accepted()) {
    lastRejection_.reset();
    match_.round = *result.round();
    applyStep(result.events());
    runBotLoop();
    return;
  }
  ++rejectionCounter_;
  lastRejection_ = MatchRejection{std::to_string(rejectionCounter_), "illegal", result.error()};
  MatchViewPayload p = payload();
  emitRejectionStream([this](const StreamMessage& m) { emit(m); }, p, lastEvent_);
  notifyListeners();
}

template <class F>
void OfflineQueltSession::userAction(F&& apply) {
  rt::runGuarded("OfflineQueltSession action failed", [&] {
    std::optional<quelt::RoundActionResult> result = apply();
    if (result) accept(*result);
  });
}

Detach OfflineQueltSession::setStreamHandler(StreamHandler handler) {
  Detach detach = handler_.set(std::move(handler));
  rt::runGuarded("OfflineQueltSession bot step failed", [this] {
    if (!turn_ && inProgress()) {
      if (auto seat = awaitingHumanSeat()) {
        openHumanTurn(*seat);
        emit(StreamSnapshot{payload()});
      } else {
        emit(StreamSnapshot{payload()});
        runBotLoop();
      }
    } else {
      emit(StreamSnapshot{payload()});
    }
  });
  return detach;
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

void OfflineQueltSession::restart() {
  if (disposed_) return;
  turn_.reset();
  lastRejection_.reset();
  lastEvent_.reset();
  stateVersion_ = 0;
  turnCounter_ = 0;
  rejectionCounter_ = 0;
  rt::runGuarded("OfflineQueltSession restart failed", [this] {
    startMatch();
    if (auto seat = awaitingHumanSeat()) {
      openHumanTurn(*seat);
      emit(StreamSnapshot{payload()});
    } else {
      emit(StreamSnapshot{payload()});
      runBotLoop();
    }
  });
  notifyListeners();
}

void OfflineQueltSession::dispose() {
  disposed_ = true;
  handler_.clear();
  QueltGameSession::dispose();
}

}  // namespace zepo::session
