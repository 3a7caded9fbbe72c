// The match as the table gets it: the server's "snapshot", "event" and
// "rejected" messages become StreamSnapshot and StreamEvent for the attached
// table. While no table is attached the newest snapshot is held and events
// are buffered (at most kMaxBufferedEvents; one more replaces them all by a
// request for the full state). A live event must follow the last "seq"
// seen: after a gap the full state is asked for once and events are dropped
// until it comes. The stream also keeps the last state the server sent,
// whose "stateVersion" stamps the game actions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "app/game/json_io.hpp"
#include "app/rt/lifetime.hpp"
#include "app/session/match_session_controller.hpp"

namespace zepo::net {

class MatchEventStream {
 public:
  static constexpr std::size_t kMaxBufferedEvents = 512;

  // `askFullState` sends the server "request_state".
  explicit MatchEventStream(std::function<void()> askFullState) : askFullState_(std::move(askFullState)) {}
  MatchEventStream(const MatchEventStream&) = delete;
  MatchEventStream& operator=(const MatchEventStream&) = delete;

  // Installs the table's handlers, handing over what was held back when
  // onMessage is set; the detach empties them while they are still these.
  session::Detach setHandlers(session::StreamHandlers handlers);
  const session::StreamHandlers& handlers() const { return handlers_; }

  // The server's messages; onEvent says whether the event was delivered or
  // buffered (false: ignored while resyncing, or a gap).
  void onSnapshot(const game::Json& message);
  bool onEvent(const game::Json& message);
  void onRejected(const game::Json& message);

  // Shows the table the last state the server sent once more, if there is
  // one and a table listens (an action that could not be sent taken back).
  void replayLastState();
  // Forgets what is held back and any resync under way.
  void dropHeld();
  // dropHeld, and the sequence starts afresh (a new lobby).
  void reset();
  // Ends the work: a detach handed out no longer does anything.
  void end() { lifetime_.end(); }

  std::int64_t baseVersion() const { return baseVersion_; }
  std::optional<std::int64_t> lastSeq() const { return lastSeq_; }
  bool resyncing() const { return resyncing_; }
  std::size_t bufferedEventCount() const { return bufferedEvents_.size(); }
  bool hasPendingSnapshot() const { return pendingSnapshot_.has_value(); }

 private:
  struct PendingSnapshot {
    session::MatchViewPayload payload;
    std::int64_t seq = 0;
  };

  // Reads the message's "payload" as the newest state.
  session::MatchViewPayload takePayload(const game::Json& message);
  void deliverEvent(const game::Json& message);

  std::function<void()> askFullState_;
  std::int64_t baseVersion_ = 0;
  std::optional<std::int64_t> lastSeq_;
  bool resyncing_ = false;
  std::optional<session::MatchViewPayload> lastPayload_;  // the last state the server sent
  session::StreamHandlers handlers_;
  std::uint64_t handlersGeneration_ = 0;
  std::optional<PendingSnapshot> pendingSnapshot_;
  std::vector<session::StreamEvent> bufferedEvents_;
  rt::Lifetime lifetime_;
};

}  // namespace zepo::net
