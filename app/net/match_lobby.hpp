// The lobby side of a match session: what the server said about the match
// this client is in, and the one slot for lobby requests ("create", "join",
// "start", "switch_seat", "quit"), each waiting for its reply.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/game/json_io.hpp"
#include "app/rt/future.hpp"
#include "app/rt/lifetime.hpp"
#include "app/rt/timer.hpp"
#include "app/session/stream.hpp"

namespace zepo::net {

// The match's id, invite code and game, this client's seat and every seat,
// as the lobby envelopes, "started" and "roster" give them.
struct MatchLobbyState {
  std::optional<std::string> matchId;
  std::optional<std::string> inviteCode;
  std::optional<int> seat;
  std::optional<session::GameType> gameType;
  std::vector<session::LobbySeat> seats;

  // "created", "joined", "switched_seat" and "lobby_update": whatever of
  // these the message carries (seats in the lobby's form).
  void applyEnvelope(const game::Json& message);
  // "started": the match, the seat and the roster.
  void applyStarted(const game::Json& message);
  // "roster": the seats.
  void applyRoster(const game::Json& message);
  void clear();
};

// One lobby request at a time: a request takes the slot and waits for one of
// its reply types, at most kRequestTimeout; an "error" answers the request
// waiting. A request that another one replaced in the slot still ends by its
// own time-out, so its caller still hears of it.
class LobbyRequestSlot {
 public:
  static constexpr rt::Micros kRequestTimeout = std::chrono::seconds(15);

  explicit LobbyRequestSlot(rt::Scheduler& scheduler) : scheduler_(scheduler) {}
  LobbyRequestSlot(const LobbyRequestSlot&) = delete;
  LobbyRequestSlot& operator=(const LobbyRequestSlot&) = delete;

  // Takes the slot for a request answered by one of `expectedTypes` and
  // starts its time-out; the caller sends the request. The future gives the
  // reply.
  rt::Future<game::Json> open(std::vector<std::string> expectedTypes);
  // Settles the waiting request with this message, if it answers it: an
  // "error" fails it and is used up (true); an expected reply completes it
  // and is handled further (false).
  bool settle(const std::string& type, const game::Json& message);
  // Fails the waiting request, if any, with `error`.
  void fail(const std::exception_ptr& error);
  // Ends the work: time-outs still fail their requests, touching nothing here.
  void end() { lifetime_.end(); }

 private:
  struct PendingRequest {
    std::uint64_t id = 0;
    std::vector<std::string> expectedTypes;
    rt::Promise<game::Json> completion;
  };
  // Empties the slot and stops the time-out of what was in it.
  PendingRequest take();

  rt::Scheduler& scheduler_;
  std::optional<PendingRequest> pending_;
  std::uint64_t count_ = 0;
  // The time-out of each request still waiting, by request number.
  std::map<std::uint64_t, std::unique_ptr<rt::Timer>> timers_;
  rt::Lifetime lifetime_;
};

}  // namespace zepo::net
