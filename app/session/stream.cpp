/*
 * Converts turns and match payloads to and from their JSON form and sends the messages that follow
 * a refused action. A payload reads its open turn through TurnInfo::fromJson, so a malformed turn
 * fails the whole payload. Turn fields are strict, while most payload fields fall back to a
 * default when missing.
 */
#include "app/session/stream.hpp"

namespace zepo::session {

GameType gameTypeFromJson(const std::string& text) { return text == "boli" ? GameType::boli : GameType::quelt; }

std::string gameTypeToJson(GameType type) { return type == GameType::boli ? "boli" : "quelt"; }

TurnPhase turnPhaseFromJson(const std::string& text) {
  if (text == "awaiting_ready") return TurnPhase::awaitingReady;
  if (text == "awaiting_move") return TurnPhase::awaitingMove;
  throw game::ArgumentError("unknown TurnPhase: " + text);
}

std::string turnPhaseToJson(TurnPhase phase) {
  return phase == TurnPhase::awaitingReady ? "awaiting_ready" : "awaiting_move";
}

namespace {
// Reads 64 bits because an epoch time in milliseconds, such as 1700000000000, does not fit in 32.
// A number written as 5.0 is refused, since the JSON library stores it as floating point.
std::int64_t requireInt64(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) {
    throw game::TypeError(std::string("key \"") + key + "\": expected integer");
  }
  return it->get<std::int64_t>();
}
}  // namespace

TurnInfo TurnInfo::fromJson(const Json& json) {
  game::expectObject(json, "turn");
  TurnInfo turn;
  turn.turnId = requireInt64(json, "turnId");
  turn.seat = game::requireInt(json, "seat");
  turn.phase = turnPhaseFromJson(game::requireString(json, "phase"));
  turn.expiresAt = requireInt64(json, "expiresAt");
  turn.durationMs = requireInt64(json, "durationMs");
  return turn;
}

Json TurnInfo::toJson() const {
  Json out = Json::object();
  out["turnId"] = turnId;
  out["seat"] = seat;
  out["phase"] = turnPhaseToJson(phase);
  out["expiresAt"] = expiresAt;
  out["durationMs"] = durationMs;
  return out;
}

MatchViewPayload MatchViewPayload::fromJson(const Json& json) {
  game::expectObject(json, "payload");
  MatchViewPayload p;
  p.view = game::requireObject(json, "view");
  auto status = game::optionalString(json, "status");
  p.status = status && *status == "complete" ? game::MatchStatus::complete : game::MatchStatus::inProgress;
  p.winner = game::optionalInt(json, "winner");
  p.log = game::optionalStringList(json, "log", "log line");
  auto version = json.find("stateVersion");
  // An explicit null counts as missing and leaves the version at 0; any other value that is not an
  // integer throws.
  if (version != json.end() && !version->is_null()) {
    if (!version->is_number_integer()) throw game::TypeError("key \"stateVersion\": expected integer");
    p.stateVersion = version->get<std::int64_t>();
  }
  if (const Json* turn = game::optionalObject(json, "turn")) p.turn = TurnInfo::fromJson(*turn);
  return p;
}

Json MatchViewPayload::toJson() const {
  Json out = Json::object();
  out["view"] = view;
  out["status"] = game::matchStatusToJson(status);
  // Tests presence, not value, so a win by seat 0 is still written. Without a winner the key is
  // left out, which the reader takes as none.
  if (winner) out["winner"] = *winner;
  out["log"] = log;
  out["stateVersion"] = stateVersion;
  if (turn) out["turn"] = turn->toJson();
  return out;
}

MatchViewPayload MatchViewPayload::copyWith(Json newView, std::optional<game::MatchStatus> newStatus,
                                            std::optional<int> newWinner, bool clearWinner) const {
  MatchViewPayload p = *this;
  p.view = std::move(newView);
  if (newStatus) p.status = *newStatus;
  // Clearing takes precedence over a new winner. With neither given, the copied winner stays: a
  // payload won by seat 2 still names seat 2 under its new view.
  if (clearWinner) {
    p.winner.reset();
  } else if (newWinner) {
    p.winner = newWinner;
  }
  return p;
}

void emitRejectionStream(const StreamHandler& emit, const MatchViewPayload& payload,
                         const std::optional<Json>& lastEvent) {
  if (!emit) return;
  // The snapshot goes first so the table is reset before the last event is shown again. Both carry
  // the same payload, so the repeated event leaves the state unchanged.
  emit(StreamSnapshot{payload});
  if (lastEvent) emit(StreamEvent{*lastEvent, true, payload, false});
}

}  // namespace zepo::session
