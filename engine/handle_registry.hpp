// What the two games' handle registries (engine/instance.hpp and
// engine/boli/instance.hpp) share: a map of matches under 64-bit handles behind
// one lock, the outcomes of a handle operation, and their JSON envelopes.
//
// Each game keeps its own registry object, with its own lock and its own handle
// counter; what the game's bots do and which phase steps without a seat stay
// with the game.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/ffi.hpp"
#include "engine/json.hpp"

namespace zepo::handles {

inline constexpr const char* kUnknownHandle = "unknown match handle";

// The outcome of one handle operation.
template <class Match, class Event>
struct InstanceResult {
  enum class Kind : uint8_t { Done, Rejected, UnknownHandle };
  Kind kind = Kind::UnknownHandle;
  Match match;               // Done: a copy of the updated match
  std::vector<Event> events;  // Done: the step's events
  std::string error;         // Rejected: the rule operation's message

  static InstanceResult unknown() { return InstanceResult{}; }

  static InstanceResult rejected(std::string message) {
    InstanceResult r;
    r.kind = Kind::Rejected;
    r.error = std::move(message);
    return r;
  }

  static InstanceResult done(const Match& match, std::vector<Event> events) {
    InstanceResult r;
    r.kind = Kind::Done;
    r.match = match;
    r.events = std::move(events);
    return r;
  }

  // A round (hand) operation's outcome on the stored match: when the rules
  // accept it, its round replaces the match's; everything else of the match
  // stays.
  template <class ActionResult>
  static InstanceResult accept_round(Match& match, ActionResult r) {
    if (!r.ok) return rejected(std::move(r.error));
    match.round = std::move(r.round);
    return done(match, std::move(r.events));
  }

  // A match step's outcome on the stored match: when it succeeds, the new
  // match replaces the stored one.
  template <class MatchResult>
  static InstanceResult accept_match(Match& match, MatchResult r) {
    if (!r.ok) return rejected(std::move(r.error));
    match = std::move(r.value.match);
    return done(match, std::move(r.value.events));
  }
};

// The outcome of the next bot step.
template <class Match, class Event>
struct StepResult {
  bool unknown_handle = false;
  bool stepped = false;
  Match match;               // a copy, unchanged when not stepped
  std::vector<Event> events;  // empty when not stepped

  static StepResult unknown() {
    StepResult s;
    s.unknown_handle = true;
    return s;
  }

  static StepResult not_stepped(const Match& match) {
    StepResult s;
    s.match = match;
    return s;
  }

  static StepResult stepped_to(const Match& match, std::vector<Event> events) {
    StepResult s;
    s.stepped = true;
    s.match = match;
    s.events = std::move(events);
    return s;
  }

  // A round operation taken as a step: a refusal (a stored state the rules
  // never produce may refuse) leaves the match as it is.
  template <class ActionResult>
  static StepResult step_round(Match& match, ActionResult r) {
    if (!r.ok) return not_stepped(match);
    match.round = std::move(r.round);
    return stepped_to(match, std::move(r.events));
  }

  // A match step taken as a step; a refusal leaves the match as it is.
  template <class MatchResult>
  static StepResult step_match(Match& match, MatchResult r) {
    if (!r.ok) return not_stepped(match);
    match = std::move(r.value.match);
    return stepped_to(match, std::move(r.value.events));
  }
};

// What a seat's bot does now: nothing, or the result of its one rule operation.
template <class ActionResult>
struct DefaultAction {
  bool has_action = false;
  ActionResult result;
};

template <class MatchWithEvents>
struct Created {
  uint64_t handle = 0;
  MatchWithEvents value;
};

// The matches of one game under their handles. Every operation holds the
// single lock from the lookup to the end of its work. Handles come from an
// atomic counter that starts at 1 and are never reused.
template <class Match>
class Registry {
 public:
  // Stores a match under a new handle.
  uint64_t add(Match match) {
    const uint64_t handle = next_handle_.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard<std::mutex> lock(mu_);
    matches_.insert_or_assign(handle, std::move(match));
    return handle;
  }

  // Replaces the match under a handle; an unknown handle is ignored.
  void replace(uint64_t handle, Match match) {
    std::lock_guard<std::mutex> lock(mu_);
    const auto it = matches_.find(handle);
    if (it != matches_.end()) it->second = std::move(match);
  }

  void remove(uint64_t handle) {
    std::lock_guard<std::mutex> lock(mu_);
    matches_.erase(handle);
  }

  // Calls work with the stored match (nullptr for an unknown handle) under
  // the lock and returns what it returns.
  template <class Work>
  auto with_match(uint64_t handle, Work&& work) {
    std::lock_guard<std::mutex> lock(mu_);
    const auto it = matches_.find(handle);
    return work(it == matches_.end() ? nullptr : &it->second);
  }

 private:
  std::mutex mu_;
  std::unordered_map<uint64_t, Match> matches_;
  std::atomic<uint64_t> next_handle_{1};
};

// ---- envelopes (keys in ascending byte order at every depth) ----

template <class Match, class Event>
void write_instance_envelope(json::Writer& w, const InstanceResult<Match, Event>& result) {
  using Kind = typename InstanceResult<Match, Event>::Kind;
  w.begin_object();
  switch (result.kind) {
    case Kind::Done:
      w.field("events", result.events);
      w.field("match", result.match);
      w.field("ok", true);
      break;
    case Kind::Rejected:
      w.field("error", result.error);
      w.field("ok", false);
      break;
    case Kind::UnknownHandle:
      w.field("error", kUnknownHandle);
      w.field("ok", false);
      break;
  }
  w.end_object();
}

template <class Match, class Event>
void write_step_envelope(json::Writer& w, const StepResult<Match, Event>& result) {
  w.begin_object();
  if (result.unknown_handle) {
    w.field("error", kUnknownHandle);
  } else {
    w.field("events", result.events);
    w.field("match", result.match);
  }
  w.field("stepped", result.stepped);
  w.end_object();
}

template <class MatchWithEvents>
void write_creation_envelope(json::Writer& w, const Created<MatchWithEvents>& created) {
  w.begin_object();
  w.field("events", created.value.events);
  w.field("handle", created.handle);
  w.field("match", created.value.match);
  w.end_object();
}

// The envelopes as result strings for free_string.
template <class Match, class Event>
char* instance_result_json(const InstanceResult<Match, Event>& result) {
  return ffi::sorted_to_c_string([&](json::Writer& w) { write_instance_envelope(w, result); });
}

template <class Match, class Event>
char* step_result_json(const StepResult<Match, Event>& result) {
  return ffi::sorted_to_c_string([&](json::Writer& w) { write_step_envelope(w, result); });
}

template <class MatchWithEvents>
char* creation_result_json(const Created<MatchWithEvents>& created) {
  return ffi::sorted_to_c_string([&](json::Writer& w) { write_creation_envelope(w, created); });
}

// {"error":"unknown match handle"}: the view export's answer for an unknown handle.
inline char* unknown_view_json() {
  return ffi::sorted_to_c_string([](json::Writer& w) {
    w.begin_object();
    w.field("error", kUnknownHandle);
    w.end_object();
  });
}

}  // namespace zepo::handles
