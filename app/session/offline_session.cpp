/*
 * Runs an offline match as steps, each turning the events of one move into stream messages. User
 * moves enter through accept and computer moves through runBotLoop; both store the new round, then
 * call applyStep, which raises the version, opens a human turn if one is due and sends the events.
 * An open turn_ is what holds the bots back. showAndResume gets play going after a restart or a
 * first handler, by sending a snapshot and then running the bots unless a human must decide.
 */
#include "app/session/offline_session.hpp"

#include <algorithm>

namespace zepo::session {

std::vector<game::PlayerInfo> restorableDraftRoster(const OfflineMatchDraft& draft, GameType type,
                                                    const std::string& gameName) {
  // The type is tested first because validateOfflineDraft judges a draft by its own type, so a
  // good Boli draft would pass there even when Quelt was asked for.
  if (draft.gameType != type) throw game::StateError("The saved match is not a " + gameName + " match.");
  if (auto why = validateOfflineDraft(draft)) throw game::StateError("The saved match cannot be restored: " + *why);
  std::vector<game::PlayerInfo> roster;
  for (const auto& slot : draft.players) roster.push_back(slot.toPlayer());
  return roster;
}

bool endsTrickOrHand(const Json& event) {
  const auto type = event.find("type");
  if (type == event.end() || !type->is_string()) return false;
  const std::string& t = type->get_ref<const std::string&>();
  return t == "trick_won" || t == "round_won" || t == "hand_won" || t == "match_won";
}

template <class Match, class Interface>
OfflineSession<Match, Interface>::OfflineSession(rt::Scheduler& scheduler, game::EngineBridge& bridge,
                                                 std::string name, int maxBotSteps, int aiLevel, int mySeat,
                                                 std::vector<game::PlayerInfo> roster, Match match)
    : Interface(scheduler),
      bridge_(bridge),
      mySeat_(mySeat),
      aiLevel_(aiLevel),
      roster_(std::move(roster)),
      match_(std::move(match)),
      name_(std::move(name)),
      maxBotSteps_(maxBotSteps) {}

template <class Match, class Interface>
bool OfflineSession<Match, Interface>::isBot(int seat) const {
  for (const auto& p : match_.players) {
    if (p.seat == seat) return p.isBot;
  }
  // An unknown seat counts as a bot, so the session never waits for a human who is not in the
  // match.
  return true;
}

template <class Match, class Interface>
MatchViewPayload OfflineSession<Match, Interface>::payload() const {
  MatchViewPayload p;
  p.view = playerView();
  p.status = match_.status;
  p.winner = match_.winner;
  p.log = match_.log;
  p.stateVersion = stateVersion_;
  if (turn_) p.turn = TurnInfo{turn_->turnId, turn_->seat, TurnPhase::awaitingMove, 0, 0};
  return p;
}

template <class Match, class Interface>
void OfflineSession<Match, Interface>::emit(const StreamMessage& message) {
  if (disposed()) return;
  // Kept for accept, which passes it along when a move is refused. Snapshots leave it unchanged.
  if (const auto* event = std::get_if<StreamEvent>(&message)) lastEvent_ = event->event;
  handler_.call(message);
}

template <class Match, class Interface>
Json OfflineSession<Match, Interface>::openHumanTurn(int seat) {
  ++turnCounter_;
  turn_ = HumanTurn{turnCounter_, seat};
  Json event = Json::object();
  event["type"] = "turn_started";
  event["seat"] = seat;
  event["turnId"] = turnCounter_;
  event["readyExpiresAt"] = 0;
  return event;
}

template <class Match, class Interface>
void OfflineSession<Match, Interface>::applyStep(std::vector<Json> events) {
  // Entries that are not objects are dropped before counting: three entries with one null raise
  // the version by 2. If nothing remains, version and turn stay as they were.
  std::erase_if(events, [](const Json& e) { return !e.is_object(); });
  if (events.empty()) return;
  // Must be worked out now, since the events are moved away as they are sent.
  const bool checkpoint = std::any_of(events.begin(), events.end(), endsTrickOrHand);
  lastRejection_.reset();
  stateVersion_ += static_cast<std::int64_t>(events.size());
  // The old turn is closed and the next one opened before payload() runs, so every message of the
  // step carries the final version and the new turn.
  turn_.reset();
  std::optional<Json> turnEvent;
  if (auto seat = awaitingHumanSeat()) turnEvent = openHumanTurn(*seat);
  // The last message of the step takes the payload; the others carry copies.
  MatchViewPayload p = payload();
  for (std::size_t i = 0; i + 1 < events.size(); ++i) emit(StreamEvent{std::move(events[i]), false, p, false});
  if (turnEvent) {
    emit(StreamEvent{std::move(events.back()), true, p, false});
    emit(StreamEvent{std::move(*turnEvent), true, std::move(p), false});
  } else {
    emit(StreamEvent{std::move(events.back()), true, std::move(p), false});
  }
  // A handler may have disposed the session while the messages were going out.
  if (checkpoint && !disposed()) checkpoint_.call();
}

template <class Match, class Interface>
void OfflineSession<Match, Interface>::showAndResume() {
  if (auto seat = awaitingHumanSeat()) {
    // The returned event is not needed, because the snapshot's payload already carries the turn.
    // Opening it after the snapshot would leave the turn out.
    openHumanTurn(*seat);
    emit(StreamSnapshot{payload()});
  } else {
    emit(StreamSnapshot{payload()});
    runBotLoop();
  }
}

template <class Match, class Interface>
void OfflineSession<Match, Interface>::runBotLoop() {
  // Sending a message runs the handler, which may call back into the session; running_ keeps a
  // second loop from starting inside the first.
  if (running_ || disposed() || !inProgress() || turn_) return;
  running_ = true;
  // Resets the flag on every way out, including the throw below; a flag left set would stop the
  // bots for good.
  struct Clear {
    bool& flag;
    ~Clear() { flag = false; }
  } clear{running_};

  for (int steps = 0; steps < maxBotSteps_; ++steps) {
    // Tested again on each pass because the last step may have opened a human turn, ended the
    // match or led to disposal.
    if (disposed() || !inProgress() || turn_) return;
    if (scoreFinishedRound()) continue;
    // Usually applyStep has already opened the turn; this catches the case where a bot's move
    // brought no events.
    if (auto seat = awaitingHumanSeat()) {
      Json event = openHumanTurn(*seat);
      emit(StreamEvent{event, true, payload(), false});
      return;
    }
    std::optional<ActionResult> result = botAction();
    if (!result) return;
    if (!result->accepted()) throw game::StateError(*result->error());
    setRound(result->takeRound());
    applyStep(result->takeEvents());
  }
}

template <class Match, class Interface>
void OfflineSession<Match, Interface>::accept(ActionResult result) {
  if (result.accepted()) {
    lastRejection_.reset();
    setRound(result.takeRound());
    applyStep(result.takeEvents());
    runBotLoop();
    return;
  }
  // The counter gives two refusals with the same text different ids. Round, version and open turn
  // stay untouched, so the user can try again in the same turn.
  ++rejectionCounter_;
  lastRejection_ = MatchRejection{std::to_string(rejectionCounter_), "illegal", result.error()};
  MatchViewPayload p = payload();
  emitRejectionStream([this](const StreamMessage& m) { emit(m); }, p, lastEvent_);
  this->notifyListeners();
}

template <class Match, class Interface>
Detach OfflineSession<Match, Interface>::setStreamHandler(StreamHandler handler) {
  Detach detach = handler_.set(std::move(handler));
  rt::runGuarded(name_ + " bot step failed", [this] {
    // With a turn already open, a new handler gets only a snapshot. Going through showAndResume
    // would open the same turn again under a new id.
    if (turn_) {
      emit(StreamSnapshot{payload()});
    } else {
      showAndResume();
    }
  });
  return detach;
}

template <class Match, class Interface>
Detach OfflineSession<Match, Interface>::setCheckpointHandler(std::function<void()> handler) {
  return checkpoint_.set(std::move(handler));
}

template <class Match, class Interface>
void OfflineSession<Match, Interface>::restart() {
  if (disposed()) return;
  // A turn left open from the old match would keep the bot loop from running in the new one.
  turn_.reset();
  lastRejection_.reset();
  lastEvent_.reset();
  stateVersion_ = 0;
  turnCounter_ = 0;
  rejectionCounter_ = 0;
  rt::runGuarded(name_ + " restart failed", [this] {
    startMatch();
    showAndResume();
  });
  this->notifyListeners();
}

template <class Match, class Interface>
void OfflineSession<Match, Interface>::dispose() {
  lifetime_.end();
  handler_.clear();
  checkpoint_.clear();
  Interface::dispose();
}

// The member templates are defined in this source file, so each match type used elsewhere must be
// instantiated here or linking fails.
template class OfflineSession<game::quelt::MatchState, QueltGameSession>;
template class OfflineSession<game::boli::MatchState, BoliGameSession>;

}  // namespace zepo::session
