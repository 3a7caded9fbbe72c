/*
 * Lobby messages are merged into the known state field by field, and a request is matched to its
 * reply by message type alone. The slot and its timer share one promise per request, so a reply,
 * an error or the time-out can each end it. The slot is emptied before the promise is settled.
 */
#include "app/net/match_lobby.hpp"

#include <algorithm>
#include <utility>

#include "app/game/errors.hpp"
#include "app/net/protocol.hpp"

namespace zepo::net {

using game::StateError;

namespace {

std::vector<LobbySeat> readRoster(const Json& list) {
  std::vector<LobbySeat> seats;
  for (const Json& entry : list) seats.push_back(lobbySeatFromRosterJson(entry));
  return seats;
}

}  // namespace

// ---- what the server said ----

void MatchLobbyState::applyEnvelope(const Json& message) {
  // A field that is missing leaves the earlier value in place.
  if (auto id = game::optionalString(message, "matchId")) matchId = id;
  if (auto code = game::optionalString(message, "inviteCode")) inviteCode = code;
  if (auto type = game::optionalString(message, "gameType")) gameType = session::gameTypeFromJson(*type);
  if (auto s = message.find("seat"); s != message.end() && s->is_number_integer()) seat = game::expectInt(*s, "seat");
  if (auto list = message.find("seats"); list != message.end() && list->is_array()) {
    // Read into a separate list first, so an entry that fails to parse leaves the old seats whole.
    std::vector<LobbySeat> read;
    for (const Json& entry : *list) read.push_back(lobbySeatFromLobbyJson(entry));
    seats = std::move(read);
  }
}

// The invite code is not read here, so the one already known stays.
void MatchLobbyState::applyStarted(const Json& message) {
  if (auto id = game::optionalString(message, "matchId")) matchId = id;
  if (auto type = game::optionalString(message, "gameType")) gameType = session::gameTypeFromJson(*type);
  if (auto s = message.find("seat"); s != message.end() && s->is_number_integer()) seat = game::expectInt(*s, "seat");
  if (auto roster = message.find("roster"); roster != message.end() && roster->is_array()) seats = readRoster(*roster);
}

void MatchLobbyState::applyRoster(const Json& message) {
  if (auto list = message.find("seats"); list != message.end() && list->is_array()) seats = readRoster(*list);
}

void MatchLobbyState::clear() { *this = MatchLobbyState{}; }

// ---- the request slot ----

rt::Future<Json> LobbyRequestSlot::open(std::vector<std::string> expectedTypes) {
  rt::LifetimeToken alive = lifetime_.token();
  const std::uint64_t id = ++count_;
  rt::Promise<Json> completion(scheduler_);
  // A request still in the slot is overwritten without being settled; its timer stays in timers_
  // with its own copy of the promise.
  pending_ = PendingRequest{id, std::move(expectedTypes), completion};
  auto timer = std::make_unique<rt::Timer>(scheduler_);
  timer->start(kRequestTimeout, [this, alive, id, completion]() mutable {
    if (alive) {
      // If request 2 has replaced request 1, the time-out of 1 finds id 2 here and leaves the slot
      // alone.
      if (pending_ && pending_->id == id) pending_.reset();
      timers_.erase(id);  // destroys this timer: nothing below may use it
    }
    completion.setException(StateError("Timed out waiting for the game server"));
  });
  timers_[id] = std::move(timer);
  // Erasing by id does nothing when take() or the time-out has already removed the timer.
  return completion.future().whenComplete([this, alive, id] {
    if (alive) timers_.erase(id);
  });
}

// The slot must be filled: both callers check pending_ first.
LobbyRequestSlot::PendingRequest LobbyRequestSlot::take() {
  PendingRequest pending = std::move(*pending_);
  pending_.reset();
  timers_.erase(pending.id);
  return pending;
}

bool LobbyRequestSlot::settle(const std::string& type, const Json& message) {
  if (!pending_) return false;
  if (type == "error") {
    take().completion.setException(StateError(textOr(message, "message", "Server error")));
    return true;
  }
  const auto& expected = pending_->expectedTypes;
  // Any other type leaves the request waiting: one that expects "joined" is not ended by a
  // "lobby_update". `expected` points into the slot, so it must not be used after take().
  if (std::find(expected.begin(), expected.end(), type) != expected.end()) take().completion.setValue(message);
  return false;
}

void LobbyRequestSlot::fail(const std::exception_ptr& error) {
  if (pending_) take().completion.setError(error);
}

}  // namespace zepo::net
