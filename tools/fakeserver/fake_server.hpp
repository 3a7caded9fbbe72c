// A loopback game server for tests and local runs of online play. It speaks
// the server side of the match protocol the client in app/net implements:
// the wake-up GET "/", a WebSocket at "/ws" carrying one JSON object per text
// frame, lobbies by invite code, matches run on the engine library's handle
// registry with computer players on the empty seats, sequenced events,
// rejections with a fresh snapshot and a turn clock.
//
// It also answers every "/v1/" request the client makes (voice token,
// friends, match invites, account deletion) from a small in-memory model,
// removes players after repeated timed-out turns ("kick"), sends each seat
// only its own hand in "hands_dealt", logs every accepted move of the tables
// that exist, and offers fault controls for tests (drop connections, stall,
// refuse). A table goes, with its move log, when its last player leaves, or
// some time after its match ended or after the last connection seated at its
// lobby closed. Usernames come from the loopback account server's profile
// store when one is given.
//
// Access tokens are the loopback account server's (tools/fakeauth): HS256
// tokens under the shared development secret (tools/devtoken); the token's
// subject becomes the user id, anything else is refused.
//
// Everything runs on the GLib main context that is the thread-default one
// when `start` is called; the server listens on 127.0.0.1 only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/fakeserver/engine_exports.hpp"

typedef struct _GMainContext GMainContext;
typedef struct _GSource GSource;
typedef struct _SoupServer SoupServer;
typedef struct _SoupServerMessage SoupServerMessage;
typedef struct _SoupWebsocketConnection SoupWebsocketConnection;

namespace zepo::fakeserver {

struct FakeServerOptions {
  // Path of libzepo_engine.so.
  std::string enginePath;
  // 0 picks a free port.
  unsigned port = 0;
  // Computer players' level for every seat (engine levels: 1, 2, 3; Quelt
  // also 4).
  int botLevel = 3;
  // Pause before each computer step, so that a table can show the moves.
  unsigned botDelayMs = 600;
  // Length of a human turn; when it runs out the server plays the seat's
  // default move and marks its events "autoPlayed".
  unsigned turnMs = 30000;
  // A human whose turns ran out this many times in a row is kicked for
  // inactivity (0: never).
  unsigned kickAfterTimeouts = 3;
  // Serves POST "/test/drop", "/test/stall", "/test/refuse" and "/test/kick"
  // (JSON bodies, see the README) so a person can inject faults by hand.
  bool testControls = false;
  // The account service's profiles (usernames, display names, avatars): the
  // file the loopback account server keeps them in (its --profiles), read
  // again whenever it changes. Empty: only the people seen at tables are
  // known, their user ids standing in for usernames.
  std::string profileStore;
  // How long a table stays after its match ended, for its players to see
  // the result or rejoin, and how long a lobby stays once no connection is
  // seated at it; then it is removed with its move log.
  unsigned finishedTableMs = 120000;
};

// One move the server took, in the order it took them: the table's event
// numbers it produced, who made it (a human seat, a computer player, or the
// clock for a human whose turn ran out) and what it was.
struct AcceptedMove {
  std::string tableId;
  std::int64_t firstSeq = 0;
  std::int64_t lastSeq = 0;
  int seat = 0;
  std::string by;  // "human", "bot" or "clock"
  std::string type;
  std::string requestId;
};

class FakeServer {
 public:
  explicit FakeServer(FakeServerOptions options);
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  // Opens the engine and listens on 127.0.0.1; throws std::runtime_error.
  void start();

  unsigned port() const { return port_; }
  std::string httpBase() const;
  std::string wsUrl() const;

  // For tests: counters and the last WebSocket query string.
  int wakeUps() const { return wakeUps_; }
  const std::string& lastSocketQuery() const { return lastSocketQuery_; }
  std::size_t tableCount() const { return tables_.size(); }
  // For tests: closes every open WebSocket, as a lost network would.
  void dropConnections();
  // Closes the sockets of one user only.
  void dropConnection(const std::string& userId);
  // Stalled: every frame in and out is dropped (pings go unanswered) until
  // the stall ends.
  void setStalled(bool stalled) { stalled_ = stalled; }
  bool stalled() const { return stalled_; }
  // Refusing: the wake-up GET answers 503 and new sockets are closed at once.
  void setRefusing(bool refusing) { refusing_ = refusing; }
  // Removes a player from their table as the inactivity rule would.
  bool kick(const std::string& userId, const std::string& reason);
  // Every move of the tables that still exist, in order; a table's moves
  // go with it. `onMove` is told of each move as it is taken.
  const std::vector<AcceptedMove>& acceptedMoves() const { return moves_; }
  std::function<void(const AcceptedMove&)> onMove;

  struct Connection;
  struct Table;

 private:
  // The libsoup callbacks.
  friend struct Glue;

  void handleHttp(SoupServerMessage* message, const std::string& path);
  void serveHttp(SoupServerMessage* message, const std::string& path);
  void handleSocketOpened(SoupServerMessage* message, SoupWebsocketConnection* ws);
  void handleFrame(SoupWebsocketConnection* ws, const std::string& text);
  void handleClosed(SoupWebsocketConnection* ws);
  void reapClosed();
  void handleMessage(Connection& conn, const Json& message);
  void handleAuth(Connection& conn, const Json& message);
  void handleCreate(Connection& conn, const Json& message);
  void handleJoin(Connection& conn, const Json& message);
  void handleSwitchSeat(Connection& conn, const Json& message);
  void handleStart(Connection& conn);
  void handleQuit(Connection& conn);
  void handleAction(Connection& conn, const std::string& type, const Json& message);
  void handleReaction(Connection& conn, const std::string& type, const Json& message);
  void handleVoiceMute(Connection& conn, const Json& message);
  void handleSocial(SoupServerMessage* message, const std::string& path, const std::string& userId);
  void handleTestControl(SoupServerMessage* message, const std::string& path);
  void removeSeat(Table& table, int seat);
  void noteMove(Table& table, int seat, const std::string& by, const std::string& type, const std::string& requestId,
                std::int64_t seqBefore);
  void sendSnapshot(Table& table, int seat);

  // Table plumbing.
  Table* tableOf(const Connection& conn);
  std::optional<int> seatOf(const Table& table, const std::string& userId) const;
  Json lobbyEnvelope(const Table& table, const std::string& type, int seat) const;
  Json rosterSeats(const Table& table) const;
  void sendLobbyUpdates(Table& table, const std::string& exceptUser);
  void sendRoster(Table& table);
  void sendToSeat(Table& table, int seat, const Json& message);
  void send(Connection& conn, const Json& message);
  void sendError(Connection& conn, const std::string& text);
  void removeTable(const std::string& id);
  // Seats the connection at a table (an empty id: at none), keeping the
  // index of connections by table and user up to date.
  void place(Connection& conn, const std::string& tableId);
  void unindex(Connection& conn);
  // The open connections of the user at the table.
  std::vector<Connection*> connectionsAt(const std::string& tableId, const std::string& userId) const;

  // Match plumbing.
  Json payloadFor(Table& table, int seat);
  void applyStep(Table& table, const Json& match, const Json& events, bool autoPlayed);
  std::optional<int> humanToAct(const Table& table) const;
  void openTurnIfHuman(Table& table);
  void scheduleBots(Table& table);
  void botTick(const std::string& tableId);
  void turnExpired(const std::string& tableId, std::int64_t turnId);
  void cancelTimers(Table& table);
  std::string levelsJson(const Table& table) const;
  // Removes the table after finishedTableMs unless its timer already runs.
  void expireLater(Table& table);
  void expireTable(const std::string& tableId);

  // The social side's view of a user: username, display name, avatar.
  Json personJson(const std::string& userId);
  std::string usernameOf(const std::string& userId) const;

  FakeServerOptions options_;
  std::unique_ptr<EngineExports> engine_;
  GMainContext* context_ = nullptr;
  SoupServer* server_ = nullptr;
  unsigned port_ = 0;
  int wakeUps_ = 0;
  std::string lastSocketQuery_;
  std::map<SoupWebsocketConnection*, std::unique_ptr<Connection>> connections_;
  // Closed connections are forgotten on the next loop turn, never inside a
  // callback that may still be using them.
  std::vector<SoupWebsocketConnection*> closed_;
  GSource* reaper_ = nullptr;
  std::map<std::string, std::unique_ptr<Table>> tables_;
  // The connections seated at each table, by user: what a message to a seat
  // is sent on, without a walk of every connection.
  std::map<std::string, std::map<std::string, std::vector<Connection*>>> seated_;
  std::uint64_t nextMatchNumber_ = 1;
  bool stalled_ = false;
  bool refusing_ = false;
  std::vector<AcceptedMove> moves_;

  // The social side of "/v1/": people seen, friendships and match invites.
  struct Person {
    std::string displayName;
    std::optional<std::string> avatarId;
  };
  struct Friendship {
    std::string id;
    std::string from;
    std::string to;
    bool accepted = false;
  };
  struct Invite {
    std::string id;
    std::string matchId;
    std::string from;
    std::string to;
  };
  std::map<std::string, Person> people_;
  // The account service's profile rows, from options_.profileStore.
  struct Profile {
    std::optional<std::string> username, displayName, avatarId;
  };
  struct ProfileStore;
  std::unique_ptr<ProfileStore> profiles_;
  const Profile* profileOf(const std::string& userId) const;
  std::vector<Friendship> friendships_;
  std::vector<Invite> invites_;
  std::uint64_t nextSocialId_ = 1;
};

}  // namespace zepo::fakeserver
