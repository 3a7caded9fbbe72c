// How a game's events and the user's own acts become beats on the table.
// One Playbook per game, shared by every screen of that game.
#pragma once

#include <functional>
#include <optional>

#include "app/player/actions.hpp"
#include "app/player/game_play.hpp"
#include "app/session/stream.hpp"

namespace zepo::player {

using session::MatchViewPayload;
using session::StreamEvent;

// The beat being animated: its number (the presented state's beat counter
// when it began), the play, the payload shown when it ends, and its length.
struct ActiveTween {
  int beat = 0;
  GamePlayPtr play;
  MatchViewPayload target;
  rt::Micros duration{0};
};

// How one of the user's actions is shown before the session answers.
struct ActPlan {
  GamePlayPtr play;
  MatchViewPayload payload;
};

struct Playbook {
  // The play for one event.
  std::function<GamePlayPtr(const StreamEvent& event, int mySeat)> describe;
  // The payload shown when the event's beat ends.
  std::function<MatchViewPayload(const StreamEvent& event, const MatchViewPayload* presented)>
      keyframeFor;
  // The plan for one of the user's actions; nullopt when this game does not
  // handle the action (nothing is then shown or sent).
  std::function<std::optional<ActPlan>(const PlayerAction& action, const MatchViewPayload* presented,
                                        int mySeat)>
      plan;
};

// The playbook of a game whose Play class describes events and gives their
// keyframes (static describe() and keyframeFor()), with the game's act plans.
template <class Play, class PlanFn>
Playbook makePlaybook(PlanFn plan) {
  return Playbook{
      [](const StreamEvent& event, int mySeat) -> GamePlayPtr { return Play::describe(event, mySeat); },
      &Play::keyframeFor,
      plan,
  };
}

// A copy of `payload` without its turn, so the table stops offering a move
// that has just been made.
MatchViewPayload closeTurn(const MatchViewPayload& payload);

// The event's payload whose view is `view`, taking the status and winner of
// `presented` (no winner when it has none); log, state version and turn stay
// those of the event's payload.
MatchViewPayload withPresentedStatus(const MatchViewPayload& eventPayload, game::Json view,
                                     const MatchViewPayload& presented);

// Sets dst[key] to src[key], or removes the key from dst when src lacks it.
void copyViewKey(game::Json& dst, const game::Json& src, const char* key);

}  // namespace zepo::player
