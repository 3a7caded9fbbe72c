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
    json::Writer w;
    encode(w, value);
    return json::to_c_string(w.text());
  });
}

// Returns a generic value (keys sorted at every depth) as a result string.
inline char* generic_to_c_string(const json::Value& value) {
  return stop_if_out_of_memory("writing a result", [&] { return json::to_c_string(json::dump_generic(value)); });
}

// The envelope of a match step of either game, as a generic value:
// {"events":[...],"match":{...},"ok":true} or {"error":...,"ok":false}.
template <class MatchResult>
json::Value match_result_envelope(const MatchResult& result) {
  json::Value env = json::Value::object();
  env["ok"] = result.ok;
  if (result.ok) {
    env["match"] = json::to_generic(result.value.match);
    env["events"] = json::to_generic(result.value.events);
  } else {
    env["error"] = result.error;
  }
  return env;
}

}  // namespace zepo::ffi
