// The handle-registry layer both games run the same way, written once: one
// game's matches under their handles (engine/handle_registry.hpp) with the
// operations on them, and the halves of the registry exports that only decode
// arguments and write envelopes.
//
// What differs by game comes in from the game's instance.cpp: how a match is
// created, how a seat's view is drawn, which rule operation an action runs,
// what a seat's bot does, who acts next and which phases step without a seat.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "engine/ffi.hpp"
#include "engine/handle_registry.hpp"

namespace zepo::handles {

// One game's matches and what is done to them by handle. Every operation holds
// the registry's lock from the lookup to the end of its work, bot decisions
// included, and hands back copies.
template <class Match, class Event, class MatchWithEvents>
class Instances {
 public:
  using Result = InstanceResult<Match, Event>;
  using Step = StepResult<Match, Event>;
  using Made = Created<MatchWithEvents>;

  // Stores a newly created match under a new handle.
  Made create(MatchWithEvents value) {
    Made c;
    c.value = std::move(value);
    c.handle = registry_.add(c.value.match);
    return c;
  }

  uint64_t hydrate(Match match) { return registry_.add(std::move(match)); }

  void set_state(uint64_t handle, Match match) { registry_.replace(handle, std::move(match)); }

  void destroy(uint64_t handle) { registry_.remove(handle); }

  // draw(match, seat): the seat's view; nothing for an unknown handle.
  template <class DrawView>
  auto player_view(uint64_t handle, uint8_t seat, DrawView&& draw) {
    using View = decltype(draw(std::declval<const Match&>(), seat));
    return registry_.with_match(handle, [&](const Match* m) -> std::optional<View> {
      if (!m) return std::nullopt;
      return draw(*m, seat);
    });
  }

  // Runs one round (hand) operation, op(match), on the stored match and
  // stores its round when it is accepted; everything else of the match stays.
  template <class Op>
  Result round_action(uint64_t handle, Op&& op) {
    return registry_.with_match(handle, [&](Match* m) {
      if (!m) return Result::unknown();
      return Result::accept_round(*m, op(*m));
    });
  }

  // Runs one match step, step(match), the scoring of a finished round (hand),
  // and stores the new match when it succeeds.
  template <class MatchStep>
  Result match_action(uint64_t handle, MatchStep&& step) {
    return registry_.with_match(handle, [&](Match* m) {
      if (!m) return Result::unknown();
      return Result::accept_match(*m, step(*m));
    });
  }

  // bot(match): the seat's bot's DefaultAction. Its action is stored as a
  // round operation; a seat with nothing to do leaves the match as it is.
  template <class BotAction>
  Result take_default_action(uint64_t handle, BotAction&& bot) {
    return registry_.with_match(handle, [&](Match* m) {
      if (!m) return Result::unknown();
      auto a = bot(*m);
      if (!a.has_action) return Result::done(*m, {});
      return Result::accept_round(*m, std::move(a.result));
    });
  }

  // One step of a match that waits on a bot or on nobody:
  //   seatless(match): the step of a phase nobody acts in, or nothing;
  //   acting(match.round): the seat that acts next, if any;
  //   bot(match, seat): that seat's DefaultAction.
  // A finished match, a human's turn or a bot with nothing to do is not
  // stepped; a refused operation leaves the match as it is.
  template <class SeatlessStep, class ActingSeat, class BotAction>
  Step resolve_next_bot_step(uint64_t handle, SeatlessStep&& seatless, ActingSeat&& acting, BotAction&& bot) {
    return registry_.with_match(handle, [&](Match* found) {
      if (!found) return Step::unknown();
      Match& m = *found;
      if (m.status == decltype(m.status)::Complete) return Step::not_stepped(m);
      if (std::optional<Step> step = seatless(m)) return std::move(*step);

      const std::optional<uint8_t> seat = acting(m.round);
      if (!seat || *seat >= m.players.size() || !m.players[*seat].is_bot) return Step::not_stepped(m);
      auto a = bot(static_cast<const Match&>(m), *seat);
      if (!a.has_action) return Step::not_stepped(m);
      return Step::step_round(m, std::move(a.result));
    });
  }

 private:
  Registry<Match> registry_;
};

// The registry exports' halves that are the same for both games. Each decodes
// its JSON arguments first (malformed input stops the process before the
// registry is touched), runs its operation under the registry's lock, and
// writes the result after the lock is released.
namespace exports {

template <class Players, auto Create>
char* create(const char* players) {
  const auto seats = ffi::read_json_arg<Players>(players);
  return creation_result_json(Create(seats));
}

template <class Match, auto Hydrate>
uint64_t hydrate(const char* match) {
  auto state = ffi::read_json_arg<Match>(match);
  return Hydrate(std::move(state));
}

template <class Match, auto SetState>
void set_state(uint64_t handle, const char* match) {
  auto state = ffi::read_json_arg<Match>(match);
  SetState(handle, std::move(state));
}

template <auto GetView>
char* player_view(uint64_t handle, uint8_t seat) {
  const auto v = GetView(handle, seat);
  if (!v) return unknown_view_json();
  return ffi::json_to_c_string(*v);
}

// An action whose one argument after the seat is JSON (a card, a suit).
template <class Arg, auto Act>
char* action_with(uint64_t handle, uint8_t seat, const char* arg) {
  const auto value = ffi::read_json_arg<Arg>(arg);
  return instance_result_json(Act(handle, seat, value));
}

template <class Levels, auto Take>
char* take_default_action(uint64_t handle, uint8_t seat, const char* levels) {
  const auto lv = ffi::read_json_arg<Levels>(levels);
  return instance_result_json(Take(handle, seat, lv));
}

template <class Levels, auto Resolve>
char* resolve_next_bot_step(uint64_t handle, const char* levels) {
  const auto lv = ffi::read_json_arg<Levels>(levels);
  return step_result_json(Resolve(handle, lv));
}

}  // namespace exports

}  // namespace zepo::handles
