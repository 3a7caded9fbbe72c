// The steps every export of the C interface shares: reading a JSON argument
// and handing back a result string.
#pragma once

#include <string>
#include <string_view>

#include "engine/json.hpp"
#include "engine/stop.hpp"

namespace zepo::ffi {

// Decodes one JSON argument into T. Stops the process with
// "FFI input must be valid UTF-8" or "FFI input must decode to the expected
// shape" when it cannot.
template <class T>
T read_json_arg(const char* text) {
  return stop_if_out_of_memory("reading an argument", [&] { return json::read_arg<T>(text); });
}

// Writes a value with the typed-record encoder and returns it as a result
// string for free_string.
template <class T>
char* json_to_c_string(const T& value) {
  return stop_if_out_of_memory("writing a result", [&] {
    json::Writer w(json::KeyOrder::as_written, 4096);  // a whole state at once
    encode(w, value);
    return w.release_c_string();
  });
}

// Envelopes are written with every object's keys in ascending byte order
// (json::KeyOrder::sorted); `write(w)` writes one and the text is returned as
// a result string for free_string.
template <class WriteEnvelope>
char* sorted_to_c_string(WriteEnvelope&& write) {
  return stop_if_out_of_memory("writing a result", [&] {
    json::Writer w(json::KeyOrder::sorted, 4096);
    write(w);
    return w.release_c_string();
  });
}

// The envelope of a match step of either game:
// {"events":[...],"match":{...},"ok":true} or {"error":...,"ok":false}.
template <class MatchResult>
void write_match_result_envelope(json::Writer& w, const MatchResult& result) {
  w.begin_object();
  if (result.ok) {
    w.field("events", result.value.events);
    w.field("match", result.value.match);
  } else {
    w.field("error", result.error);
  }
  w.field("ok", result.ok);
  w.end_object();
}

template <class MatchResult>
char* match_result_json(const MatchResult& result) {
  return sorted_to_c_string([&](json::Writer& w) { write_match_result_envelope(w, result); });
}

}  // namespace zepo::ffi
