// Sits between a player port and the presented state: queues the session's
// events, asks the game's playbook what each looks like and how long it
// lasts, and presents them one beat at a time with a single one-shot timer.
//
// It speeds up the beats queued before the user's own move when the game
// server played that move automatically, acknowledges turns that wait for the
// user's readiness (once per turn id), and shows the user's own actions
// before sending them through the port.
//
// States: idle (no timer, not paused), beating (one timer running; new
// events wait in the queue) or paused (no timer, the remaining time kept). A
// snapshot from any state leads to idle with an empty queue.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

#include "app/player/pace.hpp"
#include "app/player/player_port.hpp"
#include "app/player/playbook.hpp"
#include "app/player/presented_state.hpp"
#include "app/rt/lifetime.hpp"
#include "app/rt/timer.hpp"

namespace zepo::player {

class EventPlayer {
 public:
  EventPlayer(const Playbook& playbook, PlayerPort& port, PresentedState& presented,
              rt::Scheduler& scheduler);
  ~EventPlayer();
  EventPlayer(const EventPlayer&) = delete;
  EventPlayer& operator=(const EventPlayer&) = delete;

  // Attaches to the port. Called once, after construction.
  void start();
  // True only when not disposed, idle with an empty queue, and the presented
  // payload has a turn of the user's seat.
  bool canAct() const;
  // The user's move: shown at once (optimistically), then sent. Does nothing
  // unless canAct().
  void act(const PlayerAction& action);
  // Freezes the running beat, keeping the time left.
  void pause();
  // Continues a paused beat.
  void resume();
  // Ends the running or paused beat at once, skipping its trailing play.
  void finishBeat();
  // Stops everything and detaches from the port.
  void dispose();

  bool disposed() const { return !lifetime_.alive(); }
  bool beating() const { return timer_.active(); }
  bool paused() const { return pausedRemainder_.has_value(); }
  bool idle() const { return !beating() && !paused() && queue_.empty(); }
  std::size_t queueLength() const { return queue_.size(); }
  std::int64_t lastReadyTurnId() const { return lastReadyTurnId_; }

 private:
  struct Queued {
    std::uint64_t serial;
    StreamEvent event;
  };

  void handle(const session::StreamMessage& message);
  void pump();
  void beginBeat(GamePlayPtr play, MatchViewPayload target, Pace pace);
  void arm(rt::Micros duration);
  void onBeatTimer();
  void completeBeat(bool skipTrail);
  void readyCheck(const std::optional<session::TurnInfo>& turn);
  void clearBeat();

  const Playbook& playbook_;
  PlayerPort& port_;
  PresentedState& presented_;
  rt::Scheduler& scheduler_;

  std::deque<Queued> queue_;
  std::uint64_t nextSerial_ = 1;
  rt::Timer timer_;
  std::optional<rt::Micros> endTime_;  // monotonic
  std::optional<rt::Micros> pausedRemainder_;
  session::Detach detach_;
  std::int64_t lastReadyTurnId_ = -1;
  std::optional<std::uint64_t> catchUpTarget_;  // serial of the queued event
  std::uint64_t snapshots_ = 0;                  // snapshots handled so far
  rt::Lifetime lifetime_;  // ended by dispose()
};

}  // namespace zepo::player
