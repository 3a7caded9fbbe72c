/*
 * Builds the player list of a new offline match, with the user first and the bots after, so that a
 * player's index equals the seat. The two public functions differ only in the number of bots:
 * three fill a table of four, five a table of six.
 */
#include "app/session/offline_roster.hpp"

#include "app/session/bot_avatars.hpp"

namespace zepo::session {

namespace {

std::vector<game::PlayerInfo> offlineRoster(int botCount, const std::optional<std::string>& avatarId,
                                            const std::optional<std::string>& displayName,
                                            game::EngineBridge& bridge) {
  std::vector<std::string> names = bridge.getRandomBots(botCount);
  std::string seed = "offline";
  std::vector<BotSeat> bots;
  // The names returned set the roster's size. Names A, B and C take seats 1, 2 and 3 and give the
  // seed "offline|A|B|C", so the same names in another order give another seed.
  for (std::size_t i = 0; i < names.size(); ++i) {
    seed += "|" + names[i];
    bots.push_back(BotSeat{names[i], static_cast<int>(i) + 1});
  }
  std::vector<std::string> taken;
  if (avatarId) taken.push_back(*avatarId);
  auto avatars = assignBotAvatarsForMatch(bots, taken, seed);
  std::vector<game::PlayerInfo> roster;
  roster.push_back(game::PlayerInfo{0, displayName.value_or("Player"), false, avatarId});
  // Avatars are looked up by seat, not by index in bots: the first bot has index 0 but seat 1.
  for (const auto& bot : bots) roster.push_back(game::PlayerInfo{bot.seat, bot.name, true, avatars[bot.seat]});
  return roster;
}

}  // namespace

std::vector<game::PlayerInfo> defaultOfflinePlayers(const std::optional<std::string>& avatarId,
                                                    const std::optional<std::string>& displayName,
                                                    game::EngineBridge& bridge) {
  return offlineRoster(3, avatarId, displayName, bridge);
}

std::vector<game::PlayerInfo> defaultOfflineBoliPlayers(const std::optional<std::string>& avatarId,
                                                        const std::optional<std::string>& displayName,
                                                        game::EngineBridge& bridge) {
  return offlineRoster(5, avatarId, displayName, bridge);
}

}  // namespace zepo::session
