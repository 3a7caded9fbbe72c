/*
 * Payload helpers that return altered copies or edit single view keys, from which a game's
 * playbook builds its keyframes and optimistic act payloads.
 */
#include "app/player/playbook.hpp"

namespace zepo::player {

std::shared_ptr<const SilentPlay> SilentPlay::instance() {
  static const auto play = std::make_shared<const SilentPlay>();
  return play;
}

MatchViewPayload closeTurn(const MatchViewPayload& payload) {
  MatchViewPayload result = payload;
  result.turn.reset();
  return result;
}

// Log, version and turn advance with the event while status and winner lag, so a mid-step beat
// does not give away the result early.
MatchViewPayload withPresentedStatus(const MatchViewPayload& eventPayload, game::Json view,
                                     const MatchViewPayload& presented) {
  MatchViewPayload result;
  result.view = std::move(view);
  result.status = presented.status;
  result.winner = presented.winner;
  result.log = eventPayload.log;
  result.stateVersion = eventPayload.stateVersion;
  result.turn = eventPayload.turn;
  return result;
}

void copyViewKey(game::Json& dst, const game::Json& src, const char* key) {
  if (!dst.is_object()) return;
  if (src.is_object()) {
    auto it = src.find(key);
    if (it != src.end()) {
      dst[key] = *it;
      return;
    }
  }
  // Also reached when src is no object, so no stale value stays behind.
  dst.erase(key);
}

}  // namespace zepo::player
