// The values a match stream carries, offline and online alike: the payload a
// screen shows, the open turn, the two stream messages, rejections and the
// lobby's seat record.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/game/cards.hpp"
#include "app/game/json_io.hpp"

namespace zepo::session {

using game::Json;

enum class GameType { quelt, boli };

// "boli" selects Boli; any other value Quelt.
GameType gameTypeFromJson(const std::string& text);
std::string gameTypeToJson(GameType type);

enum class TurnPhase { awaitingReady, awaitingMove };

// "awaiting_ready" or "awaiting_move"; anything else fails with TypeError.
TurnPhase turnPhaseFromJson(const std::string& text);
std::string turnPhaseToJson(TurnPhase phase);

struct TurnInfo {
  std::int64_t turnId = 0;
  int seat = 0;
  TurnPhase phase = TurnPhase::awaitingMove;
  std::int64_t expiresAt = 0;   // epoch ms; 0 offline (no deadline)
  std::int64_t durationMs = 0;  // 0 offline (no countdown)

  friend bool operator==(const TurnInfo&, const TurnInfo&) = default;

  // Every key required.
  static TurnInfo fromJson(const Json& json);
  Json toJson() const;
};

struct MatchViewPayload {
  Json view = Json::object();  // one seat's PlayerView as a JSON map
  game::MatchStatus status = game::MatchStatus::inProgress;
  std::optional<int> winner;
  std::vector<std::string> log;
  std::int64_t stateVersion = 0;
  std::optional<TurnInfo> turn;

  friend bool operator==(const MatchViewPayload&, const MatchViewPayload&) = default;

  // Wire form: "view" required object; "status" "complete" gives complete,
  // anything else (or missing) in progress; "winner" optional; "log" empty
  // when missing; "stateVersion" 0 when missing; "turn" optional.
  static MatchViewPayload fromJson(const Json& json);
  Json toJson() const;

  // A new payload with `view`; status/winner replaced when given (winner
  // cleared when clearWinner); log, state version and turn kept.
  MatchViewPayload copyWith(Json newView, std::optional<game::MatchStatus> newStatus = std::nullopt,
                            std::optional<int> newWinner = std::nullopt, bool clearWinner = false) const;
};

// Replaces what the table shows.
struct StreamSnapshot {
  MatchViewPayload payload;
  friend bool operator==(const StreamSnapshot&, const StreamSnapshot&) = default;
};

// One event of one step.
struct StreamEvent {
  Json event;  // {"type": ..., the event's own fields}
  bool stepEnd = true;
  MatchViewPayload payload;  // the state after the event's step
  bool autoPlayed = false;   // always false offline
  friend bool operator==(const StreamEvent&, const StreamEvent&) = default;
};

using StreamMessage = std::variant<StreamSnapshot, StreamEvent>;
using StreamHandler = std::function<void(const StreamMessage&)>;

struct MatchRejection {
  std::string requestId;           // "" when absent
  std::string reason = "illegal";  // "stale" for an out-of-date action online
  std::optional<std::string> error;
  friend bool operator==(const MatchRejection&, const MatchRejection&) = default;
};

// emit(snapshot of payload), then, when lastEvent is given, emit(event
// {lastEvent, stepEnd true, payload, autoPlayed false}).
void emitRejectionStream(const StreamHandler& emit, const MatchViewPayload& payload,
                         const std::optional<Json>& lastEvent);

struct LobbySeat {
  int seat = 0;
  std::string userId;
  std::string username;
  std::string displayName = "Player";
  bool isBot = false;
  std::optional<std::string> avatarId;
  bool muted = false;
  friend bool operator==(const LobbySeat&, const LobbySeat&) = default;
};

enum class SocketConnectionStatus { disconnected, connecting, connected, reconnecting, failed };

}  // namespace zepo::session
