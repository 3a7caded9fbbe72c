/*
 * Plays a session's stream one beat at a time. handle() queues events, and pump() takes them off
 * while no beat is running or paused; a timed play starts the timer and leaves the loop, and
 * completeBeat() commits its payload and pumps again. A snapshot drops the queue and the running
 * beat. act() shows the user's own move first and then sends it. Calls to presented_ run listeners
 * that may act, pause or dispose, so conditions are checked again after them.
 */
#include "app/player/event_player.hpp"

#include <algorithm>
#include <utility>

#include "app/player/event_fields.hpp"

namespace zepo::player {

EventPlayer::EventPlayer(const Playbook& playbook, PlayerPort& port, PresentedState& presented,
                         rt::Scheduler& scheduler)
    : playbook_(playbook),
      port_(port),
      presented_(presented),
      scheduler_(scheduler),
      timer_(scheduler) {}

EventPlayer::~EventPlayer() { dispose(); }

void EventPlayer::start() {
  if (disposed() || detach_) return;
  auto detach = port_.attach(lifetime_.guard([this](const session::StreamMessage& message) { handle(message); }));
  // The session may have delivered (and the screen disposed us) inside attach.
  if (disposed()) {
    if (detach) detach();
    return;
  }
  detach_ = std::move(detach);
}

// The turn is read from the presented payload, not from the queue, so the user can act only once
// the table shows that turn.
bool EventPlayer::canAct() const {
  if (disposed() || !idle()) return false;
  const MatchViewPayload* payload = presented_.payload();
  return payload != nullptr && payload->turn && payload->turn->seat == port_.mySeat();
}

void EventPlayer::handle(const session::StreamMessage& message) {
  if (disposed()) return;
  if (const auto* snapshot = std::get_if<session::StreamSnapshot>(&message)) {
    clearBeat();
    queue_.clear();
    catchUpTarget_.reset();
    // Counted so that a pump() or completeBeat() further down the stack can tell that a snapshot
    // has replaced its event.
    ++snapshots_;
    // The turn is taken before listeners hear of the snapshot: the check is
    // about the snapshot, whatever a listener shows next.
    const std::optional<session::TurnInfo> turn = snapshot->payload.turn;
    presented_.seek(snapshot->payload);
    readyCheck(turn);
    return;
  }
  const auto& event = std::get<StreamEvent>(message);
  const std::uint64_t serial = nextSerial_++;
  if (event.autoPlayed) {
    auto seat = fields::intAt(event.event, "seat");
    // An automatic move of the user's own turns the events queued before it into catch-up; a later
    // one moves the target on.
    if (seat && *seat == port_.mySeat()) catchUpTarget_ = serial;
  }
  queue_.push_back(Queued{serial, event});
  pump();
}

void EventPlayer::pump() {
  // Conditions are checked on every round: presenting a keyframe notifies
  // listeners, which may act, pause or dispose before the next event.
  while (!disposed() && !timer_.active() && !pausedRemainder_ && !queue_.empty()) {
    Queued next = std::move(queue_.front());
    queue_.pop_front();

    bool catchingUp = false;
    int distance = 1;
    if (catchUpTarget_) {
      if (*catchUpTarget_ == next.serial) {
        catchUpTarget_.reset();
      } else {
        catchingUp = true;
        // Measures how far ahead the target lies: taking serial 4 with 5, 6 and 7 queued and
        // target 7 gives index 2 and distance 3.
        auto it = std::find_if(queue_.begin(), queue_.end(),
                               [&](const Queued& q) { return q.serial == *catchUpTarget_; });
        if (it != queue_.end()) distance = static_cast<int>(it - queue_.begin()) + 1;
      }
    }
    const Pace pace = paceFor(catchingUp, distance);

    GamePlayPtr play = playbook_.describe(next.event, port_.mySeat());
    if (!play) play = SilentPlay::instance();
    MatchViewPayload keyframe = playbook_.keyframeFor(next.event, presented_.payload());

    if (play->duration() != rt::Micros::zero()) {
      beginBeat(std::move(play), std::move(keyframe), pace);
      return;
    }
    const std::optional<session::TurnInfo> turn = keyframe.turn;
    const std::uint64_t snapshotsBefore = snapshots_;
    presented_.commitSilently(std::move(keyframe));
    // A snapshot delivered while listeners ran has replaced this event: its
    // turn and its trail are no longer what the table shows.
    if (snapshots_ != snapshotsBefore) return;
    readyCheck(turn);
    if (disposed()) return;
    GamePlayPtr trail = play->trailPlay();
    // Listeners or ready() may already have started or paused a beat, and a trail must not replace
    // it.
    if (trail && trail->duration() > rt::Micros::zero() && presented_.payload() != nullptr &&
        !timer_.active() && !pausedRemainder_) {
      beginBeat(std::move(trail), *presented_.payload(), pace);
      return;
    }
  }
}

void EventPlayer::beginBeat(GamePlayPtr play, MatchViewPayload target, Pace pace) {
  const rt::Micros duration = pacedDuration(play->duration(), pace);
  // Armed before listeners hear of the beat, so that canAct() is already
  // false while they run.
  arm(duration);
  presented_.begin(std::move(play), std::move(target), duration);
}

void EventPlayer::arm(rt::Micros duration) {
  if (disposed()) return;
  endTime_ = scheduler_.monotonic() + duration;
  timer_.start(duration, [this] { onBeatTimer(); });
}

void EventPlayer::onBeatTimer() {
  endTime_.reset();
  if (disposed()) return;
  completeBeat(false);
}

void EventPlayer::completeBeat(bool skipTrail) {
  // Play and turn are copied before commit(), because listeners may change what is presented while
  // it runs. With skipTrail the trail is dropped and the queue goes on at once.
  GamePlayPtr play;
  std::optional<session::TurnInfo> turn;
  if (const auto& tween = presented_.activeTween()) {
    play = tween->play;
    turn = tween->target.turn;
  } else if (const MatchViewPayload* shown = presented_.payload()) {
    turn = shown->turn;
  }
  const std::uint64_t snapshotsBefore = snapshots_;
  presented_.commit();
  // A snapshot delivered while listeners ran has replaced this beat and
  // dropped its trail; it has already presented whatever followed it.
  if (snapshots_ != snapshotsBefore) return;
  readyCheck(turn);
  if (disposed()) return;
  GamePlayPtr trail = play ? play->trailPlay() : nullptr;
  if (!skipTrail && trail && presented_.payload() != nullptr &&
      trail->duration() >= rt::Micros(1) && !timer_.active() && !pausedRemainder_) {
    // A trail after a timed beat runs at normal pace, unlike one begun in pump(), which keeps its
    // event's pace.
    beginBeat(std::move(trail), *presented_.payload(), kNormalPace);
    return;
  }
  pump();
}

void EventPlayer::readyCheck(const std::optional<session::TurnInfo>& shownTurn) {
  if (!shownTurn) return;
  const session::TurnInfo& turn = *shownTurn;
  if (turn.seat != port_.mySeat() || turn.phase != session::TurnPhase::awaitingReady) return;
  if (turn.turnId == lastReadyTurnId_) return;
  // Recorded before ready() is called, so a check that runs inside that call does not report the
  // same turn again.
  lastReadyTurnId_ = turn.turnId;
  port_.ready(turn.turnId);
}

void EventPlayer::act(const PlayerAction& action) {
  if (!canAct()) return;
  std::optional<ActPlan> plan = playbook_.plan(action, presented_.payload(), port_.mySeat());
  if (!plan) return;
  GamePlayPtr play = plan->play ? plan->play : SilentPlay::instance();
  const rt::Micros duration = play->duration();
  if (duration != rt::Micros::zero()) {
    // Acts are never paced. Armed first, as for every beat.
    arm(duration);
    presented_.begin(std::move(play), std::move(plan->payload), duration);
  } else {
    presented_.commitSilently(std::move(plan->payload));
  }
  if (disposed()) return;
  // Sent after the table shows the move, so events that arrive during the call build on the
  // planned payload and, behind a timed play, wait in the queue.
  port_.send(action);
}

void EventPlayer::pause() {
  if (disposed() || !timer_.active() || pausedRemainder_) return;
  timer_.cancel();
  rt::Micros remainder{0};
  // The clamp covers a beat whose end has passed before its timer fired; resume() completes such a
  // beat directly. A 650 ms beat paused after 250 ms keeps 400 ms.
  if (endTime_) remainder = std::max(*endTime_ - scheduler_.monotonic(), rt::Micros::zero());
  endTime_.reset();
  pausedRemainder_ = remainder;
}

void EventPlayer::resume() {
  if (disposed() || !pausedRemainder_) return;
  const rt::Micros remainder = *pausedRemainder_;
  pausedRemainder_.reset();
  if (remainder > rt::Micros::zero()) {
    arm(remainder);
  } else {
    completeBeat(false);
  }
}

void EventPlayer::finishBeat() {
  if (disposed()) return;
  // A paused beat can be finished too and has no timer to cancel. With neither a timer nor a
  // remainder there is no beat to end.
  if (pausedRemainder_) {
    pausedRemainder_.reset();
  } else if (!timer_.active()) {
    return;
  } else {
    timer_.cancel();
    endTime_.reset();
  }
  completeBeat(true);
}

void EventPlayer::clearBeat() {
  timer_.cancel();
  endTime_.reset();
  pausedRemainder_.reset();
}

void EventPlayer::dispose() {
  if (disposed()) return;
  lifetime_.end();
  clearBeat();
  catchUpTarget_.reset();
  queue_.clear();
  if (detach_) {
    // Moved out and cleared before the call, so the detach function runs at most once even if it
    // leads back here.
    auto detach = std::move(detach_);
    detach_ = nullptr;
    detach();
  }
}

}  // namespace zepo::player
