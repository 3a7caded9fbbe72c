// The single saved offline match and its stored JSON form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/game/cards.hpp"
#include "app/session/stream.hpp"

namespace zepo::session {

struct OfflinePlayerSlot {
  int seat = 0;
  std::string name;
  bool isBot = false;
  std::optional<std::string> avatarId;

  friend bool operator==(const OfflinePlayerSlot&, const OfflinePlayerSlot&) = default;

  // {"seat", "name", "isBot", "avatarId" only when present}
  Json toJson() const;
  // Throws game::TypeError on a missing seat or a value of the wrong type.
  static OfflinePlayerSlot fromJson(const Json& json);
  static OfflinePlayerSlot fromPlayer(const game::PlayerInfo& player);
  game::PlayerInfo toPlayer() const;
};

struct OfflineMatchDraft {
  static constexpr int kSchemaVersion = 1;

  GameType gameType = GameType::quelt;
  int aiLevel = 3;
  int mySeat = 0;
  std::vector<OfflinePlayerSlot> players;
  std::int64_t savedAt = 0;  // epoch ms
  Json match = Json::object();

  friend bool operator==(const OfflineMatchDraft&, const OfflineMatchDraft&) = default;

  // {"schemaVersion": 1, "gameType", "aiLevel", "mySeat", "players", "savedAt", "match"}
  Json toJson() const;
  // None for another schema version (silently) or a draft that fails to read
  // (logged as "OfflineMatchDraft.fromJson failed: ...").
  static std::optional<OfflineMatchDraft> fromJson(const Json& json);
  // Whether the object carries "schemaVersion" 1.
  static bool hasCurrentSchema(const Json& json);
};

// Checks a draft before any of it reaches the engine: the roster has 4
// (Quelt) or 6 (Boli) slots with distinct seats in range, mySeat is one of
// them, and the match reads as that game's match with every seat, team,
// position and card in range and no card twice. Returns the reason a draft
// is unusable, or none when it is fine.
std::optional<std::string> validateOfflineDraft(const OfflineMatchDraft& draft);

}  // namespace zepo::session
