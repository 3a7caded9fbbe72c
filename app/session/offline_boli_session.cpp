#include "app/session/offline_boli_session.hpp"

#include "app/game/boli_rules.hpp"
#include "app/rt/error_sink.hpp"

namespace zepo::session {

namespace boli = game::boli;

namespace {

// Keeps the elements that are objects.
std::vector<Json> asMaps(const std::vector<Json>& events) {
  std::vector<Json> out;
  for (const auto& e : events) {
    if (e.is_object()) out.push_back(e);
  }
  return out;
}

}  // namespace

OfflineBoliSession::OfflineBoliSession(rt::Scheduler& scheduler, int aiLevel, std::optional<std::string> avatarId,
                                       std::optional<std::string> displayName, game::EngineBridge& bridge)
    : BoliGameSession(scheduler), bridge_(bridge), mySeat_(0), aiLevel_(aiLevel) {
  roster_ = defaultOfflineBoliPlayers(avatarId, displayName, bridge_);
  startMatch();
}

OfflineBoliSession::OfflineBoliSession(Restored, rt::Scheduler& scheduler, int aiLevel, boli::MatchState match,
                                       int mySeat, std::vector<game::PlayerInfo> roster, game::EngineBridge& bridge)
    : BoliGameSession(scheduler),
      bridge_(bridge),
      mySeat_(mySeat),
      aiLevel_(aiLevel),
      roster_(std::move(roster)),
      match_(std::move(match)) {}

std::unique_ptr<OfflineBoliSession> OfflineBoliSession::fromSaved(rt::Scheduler& scheduler, int aiLevel,
                                                                  boli::MatchState match, int mySeat,
                                                                  std::vector<game::PlayerInfo> roster,
                                                                  game::EngineBridge& bridge) {
  return std::unique_ptr<OfflineBoliSession>(
      new OfflineBoliSession(Restored{}, scheduler, aiLevel, std::move(match), mySeat, std::move(roster), bridge));
}

std::unique_ptr<OfflineBoliSession> OfflineBoliSession::fromDraft(rt::Scheduler& scheduler,
                                                                  const OfflineMatchDraft& draft,
                                                                  game::EngineBridge& bridge) {
  if (draft.gameType != GameType::boli) throw game::StateError("The saved match is not a Boli match.");
  if (auto why = validateOfflineDraft(draft)) throw game::StateError("The saved match cannot be restored: " + *why);
  std::vector<game::PlayerInfo> roster;
  for (const auto& slot : draft.players) roster.push_back(slot.toPlayer());
  boli::MatchState match = boli::withIdentity(boli::MatchState::fromJson(draft.match), roster);
  return fromSaved(scheduler, draft.aiLevel, std::move(match), draft.mySeat, std::move(roster), bridge);
}

int OfflineBoliSession::cutterSeat(const boli::RoundState& round) {
  return round.bidOrder.empty() ? round.dealerSeat : round.bidOrder.front();
}

void OfflineBoliSession::startMatch() {
  match_ = boli::createMatch(roster_, bridge_);
  stateVersion_ = 0;
}

bool OfflineBoliSession::inProgress() const { return match_.status == game::MatchStatus::inProgress; }

bool OfflineBoliSession::isBot(int seat) const {
  for (const auto& p : match_.players) {
    if (p.seat == seat) return p.isBot;
  }
  return true;
}

MatchViewPayload OfflineBoliSession::payload() const {
  MatchViewPayload p;
  p.view = boli::getPlayerView(match_, mySeat_, bridge_).toJson();
  p.status = match_.status;
  p.winner = match_.winner;
  p.log = match_.log;
  p.stateVersion = stateVersion_;
  if (turn_) p.turn = TurnInfo{turn_->turnId, turn_->seat, TurnPhase::awaitingMove, 0, 0};
  return p;
}

void OfflineBoliSession::emit(const StreamMessage& message) {
  if (disposed_) return;
  if (const auto* event = std::get_if<StreamEvent>(&message)) lastEvent_ = event->event;
  handler_.call(message);
}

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

Json OfflineBoliSession::openHumanTurn(int seat) {
  ++turnCounter_;
  turn_ = HumanTurn{turnCounter_, seat};
  Json event = Json::object();
  event["type"] = "turn_started";
  event["seat"] = seat;
  event["turnId"] = turnCounter_;
  event["readyExpiresAt"] = 0;
  return event;
}

std::optional<Json> OfflineBoliSession::maybeOpenHumanTurn() {
  if (auto seat = awaitingHumanSeat()) return openHumanTurn(*seat);
  return std::nullopt;
}

bool OfflineBoliSession::canHumanAct() const { return turn_ && turn_->seat == mySeat_ && inProgress(); }

void OfflineBoliSession::applyStep(const std::vector<Json>& rawEvents) {
  std::vector<Json> events = asMaps(rawEvents);
  if (events.empty()) return;
  lastRejection_.reset();
  stateVersion_ += static_cast<std::int64_t>(events.size());
  turn_.reset();
  std::optional<Json> turnEvent = maybeOpenHumanTurn();
  MatchViewPayload p = payload();
  for (std::size_t i = 0; i < events.size(); ++i) emit(StreamEvent{events[i], i + 1 == events.size(), p, false});
  if (turnEvent) emit(StreamEvent{*turnEvent, true, p, false});
}

void OfflineBoliSession::runBotLoop() {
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
    const boli::RoundState& round = match_.round;
    std::optional<boli::RoundActionResult> result;
    switch (round.phase) {
      case boli::RoundPhase::complete:
      case boli::RoundPhase::noBid: {
        boli::MatchWithEvents scored = boli::applyHandResult(match_, bridge_);
        match_ = boli::withIdentity(std::move(scored.match), roster_);
        applyStep(scored.events);
        continue;
      }
      case boli::RoundPhase::awaitingCut: {
        int cutter = cutterSeat(round);
        if (!isBot(cutter)) return openAndStop(cutter);
        auto index = boli::chooseCut(static_cast<std::int64_t>(round.remainingDeck.size()), bridge_);
        result = boli::cutDeck(round, cutter, index, bridge_);
        break;
      }
      case boli::RoundPhase::bidding: {
        int seat = round.bidTurnSeat;
        if (!isBot(seat)) return openAndStop(seat);
        boli::MatchView view = boli::getMatchView(match_, seat, bridge_);
        std::optional<int> bid = boli::chooseBid(view, bridge_);
        result = bid ? boli::placeBid(round, seat, *bid, bridge_) : boli::passBid(round, seat, bridge_);
        break;
      }
      case boli::RoundPhase::playing: {
        if (round.pendingQueltSeat && round.bidderSeat) {
          int bidder = *round.bidderSeat;
          if (!isBot(bidder)) return openAndStop(bidder);
          static const std::vector<game::Card> kEmpty;
          const auto& hand =
              bidder >= 0 && bidder < static_cast<int>(round.hands.size()) ? round.hands[bidder] : kEmpty;
          result = boli::declareQuelt(round, bidder, boli::chooseQuelt(hand, bridge_), bridge_);
          break;
        }
        int seat = round.turnSeat;
        if (!isBot(seat)) return openAndStop(seat);
        boli::MatchView view = boli::getMatchView(match_, seat, bridge_);
        game::Card card = boli::chooseCardForLevel(aiLevel_, view, bridge_);
        result = boli::playCard(round, seat, card, bridge_);
        break;
      }
    }
    if (!result) return;
    if (!result->accepted()) throw game::StateError(*result->error());
    match_.round = *result->round();
    applyStep(result->events());
  }
}

void OfflineBoliSession::accept(const boli::RoundActionResult& result) {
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
void OfflineBoliSession::userAction(F&& apply) {
  rt::runGuarded("OfflineBoliSession action failed", [&] {
    std::optional<boli::RoundActionResult> result = apply();
    if (result) accept(*result);
  });
}

Detach OfflineBoliSession::setStreamHandler(StreamHandler handler) {
  Detach detach = handler_.set(std::move(handler));
  rt::runGuarded("OfflineBoliSession bot step failed", [this] {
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

void OfflineBoliSession::restart() {
  if (disposed_) return;
  turn_.reset();
  lastRejection_.reset();
  lastEvent_.reset();
  stateVersion_ = 0;
  turnCounter_ = 0;
  rejectionCounter_ = 0;
  rt::runGuarded("OfflineBoliSession restart failed", [this] {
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

void OfflineBoliSession::dispose() {
  disposed_ = true;
  handler_.clear();
  BoliGameSession::dispose();
}

}  // namespace zepo::session
