// Shared helpers of the player tests: a recording port, payload builders, a
// scheduler that counts the tasks it holds, and the playbook tests' event and
// keyframe fixtures.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/game/boli_model.hpp"
#include "app/game/quelt_model.hpp"
#include "app/player/player_port.hpp"
#include "app/rt/virtual_scheduler.hpp"
#include "app/session/stream.hpp"

namespace zepo::player::testing {

using game::Json;
using session::MatchViewPayload;
using session::StreamEvent;
using session::StreamMessage;
using session::StreamSnapshot;
using session::TurnInfo;
using session::TurnPhase;

// A port over no session: records what is sent and lets the test push
// messages into the attached handler.
class RecordingPort : public PlayerPort {
 public:
  explicit RecordingPort(int seat = 0) : seat_(seat) {}

  session::Detach attach(session::StreamHandler handler) override {
    handler_ = std::move(handler);
    ++attachCount;
    if (onAttach) onAttach();
    return [this] { handler_ = nullptr; ++detachCount; };
  }
  void send(const PlayerAction& action) override {
    sent.push_back(action.toString());
    if (onSend) onSend(action);
  }
  void ready(std::int64_t turnId) override { readies.push_back(turnId); }
  int mySeat() const override { return seat_; }
  std::vector<game::PlayerInfo> players() const override { return {}; }
  void sendEmote(const std::string&) override {}
  void sendSticker(const std::string&) override {}
  session::Detach attachReactions(session::ReactionHandler, session::ReactionHandler,
                                  session::ReactionHandler) override {
    return [] {};
  }

  bool attached() const { return static_cast<bool>(handler_); }
  void deliver(const StreamMessage& message) {
    if (handler_) handler_(message);
  }
  void snapshot(const MatchViewPayload& payload) { deliver(StreamSnapshot{payload}); }
  void event(Json event, MatchViewPayload payload, bool stepEnd = true, bool autoPlayed = false) {
    deliver(StreamEvent{std::move(event), stepEnd, std::move(payload), autoPlayed});
  }

  std::vector<std::string> sent;
  std::vector<std::int64_t> readies;
  int attachCount = 0;
  int detachCount = 0;
  std::function<void()> onAttach;
  std::function<void(const PlayerAction&)> onSend;

 private:
  int seat_;
  session::StreamHandler handler_;
};

// Counts the tasks pending in a virtual scheduler and remembers the most
// that were ever pending at once.
class CountingScheduler : public rt::Scheduler {
 public:
  explicit CountingScheduler(rt::VirtualScheduler& inner) : inner_(inner) {}
  rt::Micros monotonic() const override { return inner_.monotonic(); }
  rt::WallTime now() const override { return inner_.now(); }
  rt::TaskId schedule(rt::Micros delay, std::function<void()> task) override {
    auto holder = std::make_shared<rt::TaskId>(0);
    rt::TaskId id = inner_.schedule(delay, [this, holder, task = std::move(task)] {
      pending_.erase(*holder);
      task();
    });
    *holder = id;
    pending_.insert(id);
    maxPending = std::max(maxPending, pending_.size());
    delays.push_back(delay);
    return id;
  }
  bool cancel(rt::TaskId id) override {
    pending_.erase(id);
    return inner_.cancel(id);
  }
  void post(std::function<void()> task) override { inner_.post(std::move(task)); }

  std::size_t pending() const { return pending_.size(); }
  std::size_t maxPending = 0;
  std::vector<rt::Micros> delays;

 private:
  rt::VirtualScheduler& inner_;
  std::set<rt::TaskId> pending_;
};

inline game::Card card(game::Suit suit, int rank) { return game::Card{suit, rank}; }

// A Quelt view in its JSON form, with a few fields that tests vary.
inline Json queltView(int seat = 0) {
  game::quelt::PlayerView view;
  view.seat = seat;
  view.dealerSeat = 1;
  view.hakemSeat = 2;
  view.ownHand = {card(game::Suit::s, 14), card(game::Suit::h, 10), card(game::Suit::d, 2)};
  view.phase = game::quelt::RoundPhase::playing;
  view.turnSeat = seat;
  view.currentTrick.leadSeat = 2;
  view.tricksWon = {0, 0};
  view.roundWins = {0, 0};
  return view.toJson();
}

inline Json boliView(int seat = 0) {
  game::boli::PlayerView view;
  view.seat = seat;
  view.dealerSeat = 1;
  view.phase = game::boli::RoundPhase::playing;
  view.ownHand = {card(game::Suit::s, 14), card(game::Suit::h, 10), card(game::Suit::d, 3)};
  view.turnSeat = seat;
  view.currentTrick.leadSeat = 4;
  view.tricksWon = {0, 0};
  view.leadingTeam = 0;
  view.lead = 0;
  return view.toJson();
}

inline TurnInfo turn(std::int64_t id, int seat, TurnPhase phase = TurnPhase::awaitingMove) {
  return TurnInfo{id, seat, phase, 0, 0};
}

inline MatchViewPayload payloadOf(Json view, std::int64_t version = 0,
                                  std::optional<TurnInfo> t = std::nullopt) {
  MatchViewPayload p;
  p.view = std::move(view);
  p.stateVersion = version;
  p.turn = t;
  return p;
}

inline Json cardJson(const char* suit, int rank) { return Json{{"suit", suit}, {"rank", rank}}; }

// An event as a playbook describes it, over a payload showing `view`.
inline StreamEvent streamEventOver(const Json& view, Json event, bool autoPlayed = false,
                                   game::MatchStatus status = game::MatchStatus::inProgress) {
  StreamEvent e;
  e.event = std::move(event);
  e.autoPlayed = autoPlayed;
  e.payload = payloadOf(view, 1);
  e.payload.status = status;
  return e;
}

// The keyframe tests' fixture: a presented payload and an event payload that
// differ in every field the rules look at. View is the game's PlayerView; the
// game's fixture sets the two views, then calls buildPayloads().
template <class View>
struct KeyframeFixtureOf {
  View presentedView;
  View eventView;
  MatchViewPayload presented;
  MatchViewPayload eventPayload;

  // The presented payload is complete (winner 0) and the event's in progress;
  // their versions, turns and logs differ.
  void buildPayloads() {
    presented = payloadOf(presentedView.toJson(), 4, turn(2, 1));
    presented.status = game::MatchStatus::complete;
    presented.winner = 0;
    presented.log = {"presented"};
    eventPayload = payloadOf(eventView.toJson(), 9, turn(3, 0));
    eventPayload.log = {"event"};
  }

  StreamEvent event(Json e, bool stepEnd) const {
    return StreamEvent{std::move(e), stepEnd, eventPayload, false};
  }
  // What every rule that keeps the event's log, version and turn gives.
  void expectEventBookkeeping(const MatchViewPayload& actual) const {
    EXPECT_EQ(actual.log, eventPayload.log);
    EXPECT_EQ(actual.stateVersion, eventPayload.stateVersion);
    EXPECT_EQ(actual.turn, eventPayload.turn);
  }
  void expectPresentedStatus(const MatchViewPayload& actual) const {
    EXPECT_EQ(actual.status, presented.status);
    EXPECT_EQ(actual.winner, presented.winner);
  }
  void expectEventStatus(const MatchViewPayload& actual) const {
    EXPECT_EQ(actual.status, eventPayload.status);
    EXPECT_EQ(actual.winner, eventPayload.winner);
  }
};

}  // namespace zepo::player::testing
