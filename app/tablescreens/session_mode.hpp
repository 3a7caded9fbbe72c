// Whether a table plays a match against the computer on this machine or
// with other people through the game server.
#pragma once

#include <nlohmann/json.hpp>

#include "app/social/game_stats.hpp"

namespace zepo::tablescreens {

enum class SessionMode { offline, online };

// The mode as analytics sends it: "offline" or "online".
constexpr const char* analyticsName(SessionMode mode) { return mode == SessionMode::online ? "online" : "offline"; }

// In analytics properties the mode is its analytics name.
inline void to_json(nlohmann::json& json, SessionMode mode) { json = analyticsName(mode); }

// The statistics lane a table's rounds count in.
constexpr social::GcConnectivity gcConnectivity(SessionMode mode) {
  return mode == SessionMode::online ? social::GcConnectivity::online : social::GcConnectivity::offline;
}

}  // namespace zepo::tablescreens
