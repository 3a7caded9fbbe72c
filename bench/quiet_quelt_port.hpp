// A player port for table benchmarks: four named Quelt seats, the user at
// seat 0, and nothing sent anywhere. The benchmark feeds the screen itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/player/player_port.hpp"

namespace zepo::bench {

class QuietQueltPort : public player::PlayerPort {
 public:
  session::Detach attach(session::StreamHandler) override { return [] {}; }
  void send(const player::PlayerAction&) override {}
  void ready(std::int64_t) override {}
  int mySeat() const override { return 0; }
  std::vector<game::PlayerInfo> players() const override {
    return {{0, "Ada", false, std::nullopt}, {1, "Bo", true, std::nullopt}, {2, "Cy", true, std::nullopt},
            {3, "Di", true, std::nullopt}};
  }
  void sendEmote(const std::string&) override {}
  void sendSticker(const std::string&) override {}
  session::Detach attachReactions(session::ReactionHandler, session::ReactionHandler,
                                  session::ReactionHandler) override {
    return [] {};
  }
};

}  // namespace zepo::bench
