// The result records both games share in shape, written once over the game's
// round (Boli: hand), match and event records: a round action's result, a match
// with the events that made it, and a match step's result.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/json.hpp"

namespace zepo::records {

// The answer of every round action: the next state with its events, or the
// reason the move was refused.
template <class Round, class Event>
struct ActionResult {
  bool ok = false;
  Round round;
  std::vector<Event> events;
  std::string error;

  static ActionResult success(Round next, std::vector<Event> events) {
    ActionResult r;
    r.ok = true;
    r.round = std::move(next);
    r.events = std::move(events);
    return r;
  }
  static ActionResult refused(std::string message) {
    ActionResult r;
    r.error = std::move(message);
    return r;
  }
};

template <class Match, class Event>
struct MatchWithEvents {
  Match match;
  std::vector<Event> events;
};

// A match step's outcome: the new match with its events, or a message.
template <class Match, class Event>
struct MatchResult {
  bool ok = false;
  MatchWithEvents<Match, Event> value;
  std::string error;
};

// ---- JSON forms (typed-record encoder) ----

template <class Round, class Event>
void encode(json::Writer& w, const ActionResult<Round, Event>& v) {
  w.begin_object();
  w.field("ok", v.ok);
  if (v.ok) {
    w.field("round", v.round);
    w.field("events", v.events);
  } else {
    w.field("error", v.error);
  }
  w.end_object();
}

template <class Match, class Event>
void encode(json::Writer& w, const MatchWithEvents<Match, Event>& v) {
  w.begin_object();
  w.field("match", v.match);
  w.field("events", v.events);
  w.end_object();
}

}  // namespace zepo::records
