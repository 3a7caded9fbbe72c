// The rosters of new offline matches: the user at seat 0 ("Player" when no
// name is given; an empty name stays empty) and the engine's bot names at the
// following seats, with avatars assigned from the seed "offline|" followed by
// the bot names joined with "|". The user's avatar counts as taken.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/game/cards.hpp"
#include "app/game/engine_bridge.hpp"

namespace zepo::session {

std::vector<game::PlayerInfo> defaultOfflinePlayers(const std::optional<std::string>& avatarId,
                                                    const std::optional<std::string>& displayName,
                                                    game::EngineBridge& bridge = game::EngineBridge::shared());
std::vector<game::PlayerInfo> defaultOfflineBoliPlayers(const std::optional<std::string>& avatarId,
                                                        const std::optional<std::string>& displayName,
                                                        game::EngineBridge& bridge = game::EngineBridge::shared());

}  // namespace zepo::session
