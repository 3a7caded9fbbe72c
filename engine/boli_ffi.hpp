// The C-interface steps of the six-seat game's exports. They are the engine's
// shared steps (engine/ffi.hpp) applied to the six-seat records, whose JSON
// forms live in engine/boli/json_codec.hpp.
#pragma once

#include "engine/boli/json_codec.hpp"
#include "engine/ffi.hpp"

namespace boli_ffi {

using zepo::ffi::json_to_c_string;
using zepo::ffi::read_json_arg;

}  // namespace boli_ffi
