/*
 * Each server message is first parsed and kept as the newest state, then goes straight to the
 * attached table or is held for the next one. A snapshot sets the sequence number from which live
 * events count on, and a live event moves it by one. A gap or a full buffer starts a resync, which
 * a snapshot, dropHeld or reset ends.
 */
#include "app/net/match_event_stream.hpp"

#include <string>
#include <utility>

#include "app/net/protocol.hpp"
#include "app/rt/log.hpp"

namespace zepo::net {

using session::MatchViewPayload;
using session::StreamEvent;
using session::StreamSnapshot;

namespace {

// True only for a JSON true.
bool exactlyTrue(const Json& message, const char* key) {
  auto it = message.find(key);
  return it != message.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

// What is held is moved out before the handler runs, and the handler is called through a local
// copy, so a handler that calls back in here finds nothing to deliver twice.
session::Detach MatchEventStream::setHandlers(session::StreamHandlers handlers) {
  handlers_ = std::move(handlers);
  const std::uint64_t generation = ++handlersGeneration_;
  if (session::StreamHandler onMessage = handlers_.onMessage) {
    if (pendingSnapshot_) {
      PendingSnapshot snapshot = std::move(*pendingSnapshot_);
      pendingSnapshot_.reset();
      // Buffered events have already moved lastSeq_ on: after snapshot 10 and events 11 and 12 it
      // is 12, and going back to 10 would make event 13 a gap.
      if (bufferedEvents_.empty()) lastSeq_ = snapshot.seq;
      onMessage(StreamSnapshot{std::move(snapshot.payload)});
    }
    std::vector<StreamEvent> events = std::move(bufferedEvents_);
    bufferedEvents_.clear();
    for (const StreamEvent& event : events) onMessage(event);
  }
  rt::LifetimeToken alive = lifetime_.token();
  return [this, alive, generation] {
    // The generation keeps a late detach by an earlier table from removing the handlers of a newer
    // one.
    if (alive && handlersGeneration_ == generation) {
      handlers_ = session::StreamHandlers{};
      ++handlersGeneration_;
    }
  };
}

MatchViewPayload MatchEventStream::takePayload(const Json& message) {
  MatchViewPayload payload = MatchViewPayload::fromJson(game::requireObject(message, "payload"));
  baseVersion_ = payload.stateVersion;
  lastPayload_ = payload;
  return payload;
}

void MatchEventStream::onSnapshot(const Json& message) {
  const std::optional<std::int64_t> seq = optionalInt64(message, "seq");
  lastSeq_ = seq;
  resyncing_ = false;
  // Events held from before this snapshot must not be played on top of it.
  bufferedEvents_.clear();
  MatchViewPayload payload = takePayload(message);
  if (session::StreamHandler onMessage = handlers_.onMessage) {
    onMessage(StreamSnapshot{std::move(payload)});
  } else {
    pendingSnapshot_ = PendingSnapshot{std::move(payload), seq.value_or(0)};
  }
}

// Replayed events skip the sequence check.
bool MatchEventStream::onEvent(const Json& message) {
  if (resyncing_) return false;
  if (!exactlyTrue(message, "replay")) {
    const std::optional<std::int64_t> seq = optionalInt64(message, "seq");
    // After 7 only 8 passes: a repeated 7, a 9 or a missing number starts a resync, as does an
    // event before any sequence is known.
    if (!seq || !lastSeq_ || *seq != *lastSeq_ + 1) {
      resyncing_ = true;
      bufferedEvents_.clear();
      askFullState_();
      return false;
    }
    lastSeq_ = seq;
  }
  deliverEvent(message);
  return true;
}

void MatchEventStream::deliverEvent(const Json& message) {
  StreamEvent event;
  event.payload = takePayload(message);
  event.event = game::requireObject(message, "event");
  event.stepEnd = game::optionalBool(message, "stepEnd", true);
  event.autoPlayed = exactlyTrue(message, "autoPlayed");
  if (session::StreamHandler onMessage = handlers_.onMessage) {
    onMessage(event);
  } else if (bufferedEvents_.size() >= kMaxBufferedEvents) {
    // Nobody is showing the match and the events keep coming: drop them
    // and ask for the whole state instead, which the table gets in one
    // snapshot when it attaches.
    rt::debugPrint("MatchSession: more than " + std::to_string(kMaxBufferedEvents) +
                   " events waiting for a table; asking for the full state");
    bufferedEvents_.clear();
    // The snapshot goes too: without the events that followed it, it would show a table an old
    // state.
    pendingSnapshot_.reset();
    resyncing_ = true;
    askFullState_();
  } else {
    bufferedEvents_.push_back(std::move(event));
  }
}

// The sequence and the held messages stay as they are; with no table attached, only the newest
// state and its version change.
void MatchEventStream::onRejected(const Json& message) {
  MatchViewPayload payload = takePayload(message);
  if (session::StreamHandler onMessage = handlers_.onMessage) onMessage(StreamSnapshot{payload});
}

void MatchEventStream::replayLastState() {
  if (session::StreamHandler onMessage = handlers_.onMessage; onMessage && lastPayload_) {
    onMessage(StreamSnapshot{*lastPayload_});
  }
}

// lastSeq_ stays, so the next live event must still follow it.
void MatchEventStream::dropHeld() {
  resyncing_ = false;
  pendingSnapshot_.reset();
  bufferedEvents_.clear();
}

void MatchEventStream::reset() {
  lastSeq_.reset();
  dropHeld();
}

}  // namespace zepo::net
