// Faces for computer players: a per-match assignment of avatar ids to bot
// seats that every device computes alike from a shared key.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zepo::session {

enum class BotAvatarKind { male, female, neutral };

struct BotSeat {
  std::string name;
  int seat = 0;
};

// Kind of a bot name (neutral when the name is not in the kind table).
BotAvatarKind avatarKindForBotName(std::string_view name);
// The bot's own face token when its name has one, else "_male_", "_female_"
// or "_neutral_".
std::string botAvatarToken(std::string_view name);
// "assets/avatars/defaults/<token>.png" with kind markers shown as the kind's
// first face.
std::string botFaceAssetPath(std::string_view name);

// The 22 face tokens, in a fixed order (the avatar catalogue's character ids).
const std::vector<std::string>& botFaceTokens();
// The bot names of the kind table and of the face table (for checks).
std::vector<std::string> botKindTableNames();
std::vector<std::string> botFaceTableNames();

// Seat -> avatar id for each bot. `taken` are the avatar ids humans wear, in
// the order they were collected (an insertion-ordered set: repeats count once,
// at their first place).
std::map<int, std::string> assignBotAvatarsForMatch(const std::vector<BotSeat>& bots,
                                                    const std::vector<std::string>& taken,
                                                    const std::string& matchKey);

// The seed of a text: FNV-1a over its UTF-16 code units, kept to 31 bits.
std::uint32_t avatarSeedOf(std::string_view utf8);
// Fisher-Yates from the back with a 31-bit linear congruential generator.
void shuffleWithSeed(std::vector<std::string>& items, std::uint32_t seed);

}  // namespace zepo::session
