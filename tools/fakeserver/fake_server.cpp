/*
 * Runs card tables for several clients from one main loop: HTTP and WebSocket callbacks go through
 * Glue into FakeServer, which asks the engine library to apply moves. A socket must authenticate
 * before it can create or join a table. Once the match starts, human moves, bot steps and expired
 * turns all go through applyStep, which stores the new match, opens the next turn and sends
 * numbered events. Timers and the connection index refer to tables by id, so a removed table is
 * looked up and not found. Callbacks share all state without locks, because they run on the one
 * main context.
 */
#include "tools/fakeserver/fake_server.hpp"

#include <glib.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

#include "tools/devtoken/dev_token.hpp"
#include "tools/loopback_listen.hpp"

namespace zepo::fakeserver {

namespace {

// The handle-registry exports of one game.
struct GameExportNames {
  // Each name is looked up in the engine library when it is first called, so a misspelt one shows
  // only then, as an exception from EngineExports.
  const char* create;
  const char* destroy;
  const char* view;
  const char* step;
  const char* takeDefault;
  const char* setState;
  // Fixes the size of a table's seat list when it is created, and so how many players the engine
  // is told about at the start.
  int seats;
};

// The initializer is positional: create, destroy, view, step, default action, set state, then
// seats. All six names are plain strings, so two in the wrong order would still compile and call
// the wrong export.
constexpr GameExportNames kQuelt{"quelt_create_match_json",       "quelt_destroy_match",
                                 "quelt_get_player_view_json",    "quelt_resolve_next_bot_step_json",
                                 "quelt_take_default_action_json", "quelt_set_match_state_json",
                                 4};
constexpr GameExportNames kBoli{"boli_create_match_instance_json",   "boli_destroy_match",
                                "boli_get_player_view_instance_json", "boli_resolve_next_bot_step_json",
                                "boli_take_default_action_json",     "boli_set_match_state_json",
                                6};

const std::string kNotInMatch = "You are not in a running match";

// Makes invite codes and search texts comparable whatever their case or outer blanks. For " ab2 "
// the two scans stop at b = 1 and e = 4, giving "AB2"; a text of blanks alone ends with b == e and
// gives an empty string.
std::string upperTrim(const std::string& text) {
  std::size_t b = 0;
  std::size_t e = text.size();
  while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  std::string out = text.substr(b, e - b);
  // The cast to unsigned char is needed because toupper is undefined for negative values, which
  // bytes above 127 can be when char is signed.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// A missing key and a value of another type look the same to the caller, so a handler picks its
// default with value_or and needs no type check of its own.
std::optional<std::string> textField(const Json& message, const char* key) {
  auto it = message.find(key);
  if (it == message.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// An integer within [lo, hi], or none.
std::optional<std::int64_t> intField(const Json& message, const char* key, std::int64_t lo, std::int64_t hi) {
  auto it = message.find(key);
  // A number written with a fraction, such as 3.0, is not an integer to the JSON library and is
  // refused too.
  if (it == message.end() || !it->is_number_integer()) return std::nullopt;
  // An unsigned value too large for int64 wraps to a negative number here. The callers all pass 0
  // as the lower bound, so the range check below still refuses it.
  const std::int64_t v = it->get<std::int64_t>();
  if (v < lo || v > hi) return std::nullopt;
  return v;
}

// A suit as the engine's JSON text ("\"S\""), or none.
std::optional<std::string> suitText(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  const std::string s = value.get<std::string>();
  if (s != "S" && s != "H" && s != "D" && s != "C") return std::nullopt;
  // Dumping through the JSON library adds the quotes the engine's parser needs around the letter.
  return Json(s).dump();
}

// A card as the engine's JSON text, or none.
std::optional<std::string> cardText(const Json& message) {
  auto it = message.find("card");
  if (it == message.end() || !it->is_object()) return std::nullopt;
  auto suit = it->find("suit");
  auto rank = it->find("rank");
  // The suit is checked with suitText before it is read as a string below, so that read cannot
  // throw on a suit of another type.
  if (suit == it->end() || rank == it->end() || !suitText(*suit) || !rank->is_number_integer()) return std::nullopt;
  const std::int64_t r = rank->get<std::int64_t>();
  if (r < 2 || r > 14) return std::nullopt;
  // The card is built again from the two checked fields, so whatever else the client put into it
  // never reaches the engine. A card with suit "S", rank 14 and an extra field becomes
  // {"rank":14,"suit":"S"}.
  return Json{{"suit", suit->get<std::string>()}, {"rank", r}}.dump();
}

// GLib gives microseconds; clients are sent turn deadlines in milliseconds since the epoch.
std::int64_t epochMs() { return g_get_real_time() / 1000; }

// What one seat may see of an engine event: a deal shows the seat its own
// hand only (the others' hands are empty).
Json eventForSeat(const Json& event, int seat) {
  // Events of other types go out unchanged to every seat.
  if (event.value("type", "") != "hands_dealt") return event;
  auto hands = event.find("hands");
  if (hands == event.end() || !hands->is_array()) return event;
  // Works on a copy, because the caller goes on to send the same event to the other seats. With
  // four hands and seat 2, indexes 0, 1 and 3 become empty arrays, so the array keeps its length
  // and positions.
  Json redacted = event;
  for (std::size_t s = 0; s < hands->size(); ++s)
    if (static_cast<int>(s) != seat) redacted["hands"][s] = Json::array();
  return redacted;
}

}  // namespace

// One open socket. Its address is stored in seated_, so the object must not move and must leave
// that index before it is destroyed.
struct FakeServer::Connection {
  // Holds a reference taken in handleSocketOpened and given back in reapClosed or the destructor.
  SoupWebsocketConnection* ws = nullptr;
  // Empty until a token is accepted; the handlers behind the login check in handleMessage read it
  // without testing.
  std::optional<std::string> userId;
  // Empty when the socket is at no table. Change it through place, which keeps seated_ in step;
  // only removeTable clears it directly.
  std::string tableId;
};

// A table is a lobby until started is set, then a match. Seats belong to users and not to sockets,
// so a player who loses the connection keeps the seat and can return with the invite code.
struct FakeServer::Table {
  struct Holder {
    std::string userId;
    std::string displayName = "Player";
    std::optional<std::string> avatarId;
    bool muted = true;
    // Set back to 0 by an accepted move; turnExpired compares it with the kick limit.
    unsigned timeouts = 0;  // turns in a row that ran out
  };
  // The turn of a human player. It exists only while the server waits for one, and while it exists
  // no bot step is scheduled.
  struct Turn {
    std::int64_t turnId = 0;
    int seat = 0;
    std::int64_t expiresAt = 0;
    std::int64_t durationMs = 0;
  };

  std::string id;
  std::string inviteCode;
  bool boli = false;
  std::string hostUserId;
  // Indexed by seat number. An empty entry is a free seat in the lobby and a computer player once
  // the match has started.
  std::vector<std::optional<Holder>> seats;
  bool started = false;
  // The engine's handle, meaningful only while started is true; whoever drops a started table must
  // pass it to the destroy export.
  std::uint64_t handle = 0;
  // The server's copy of the state the engine last returned. Whose turn it is, and whether the
  // match is over, is read from here and not asked of the engine again.
  Json match;
  // Number of the last event sent in this match. A snapshot carries it, so a client knows which
  // event comes next.
  std::int64_t seq = 0;
  // Counts engine events including those of the creation, so it runs ahead of seq by a fixed
  // amount. A match created with 2 events starts at version 2 and seq 0; after a step of 3 events
  // they are 5 and 3.
  std::int64_t stateVersion = 0;
  std::optional<Turn> turn;
  // Only grows, so a turn id is never used twice at one table and an old timer cannot be taken for
  // the current turn's.
  std::int64_t turnCounter = 0;
  // For all three timers, a pointer that is not null means armed and owns one reference. Release
  // it with Glue::cancel, or with Glue::fired from the timer's own callback.
  GSource* botTimer = nullptr;
  GSource* turnTimer = nullptr;
  // Removes the table some time after its match ended, or after the last
  // connection seated at its lobby closed or went to another table.
  GSource* expiryTimer = nullptr;

  const GameExportNames& names() const { return boli ? kBoli : kQuelt; }
  std::string gameType() const { return boli ? "boli" : "quelt"; }
  // Counts held seats, whether or not their players are connected at the moment.
  bool humansLeft() const {
    return std::any_of(seats.begin(), seats.end(), [](const auto& h) { return h.has_value(); });
  }
};

// The profile rows of the store file, read again when the file's text
// changed (the account server replaces it whole on every change; a file's
// time stamp is too coarse to tell two quick changes apart). A missing or
// unreadable file holds no rows.
struct FakeServer::ProfileStore {
  // 64 << 20 is 67,108,864 bytes; a larger file counts as unreadable and yields no rows.
  static constexpr std::uintmax_t kLargestFile = 64u << 20;
  std::string path;
  std::string text;
  std::map<std::string, Profile> rows;

  const std::map<std::string, Profile>& current() {
    std::error_code error;
    // The overload with an error code does not throw when the file is missing, which is normal
    // before the first profile is written.
    const std::uintmax_t bytes = std::filesystem::file_size(path, error);
    std::ostringstream read;
    if (!error && bytes <= kLargestFile) {
      std::ifstream in(path, std::ios::binary);
      read << in.rdbuf();
    }
    // Both texts start empty, so a file that does not exist yet costs no parsing. A file that
    // disappears later reads as empty, differs from the kept text and clears the rows.
    if (read.str() == text) return rows;
    text = read.str();
    rows.clear();
    // Parsing without exceptions gives a discarded value for broken JSON. It is not an array, so
    // the rows stay empty until the text changes again.
    const Json list = Json::parse(text, nullptr, false);
    if (!list.is_array()) return rows;
    auto optionalText = [](const Json& row, const char* key) -> std::optional<std::string> {
      auto it = row.find(key);
      if (it == row.end() || !it->is_string()) return std::nullopt;
      return it->get<std::string>();
    };
    for (const Json& row : list) {
      if (!row.is_object()) continue;
      const auto id = optionalText(row, "id");
      if (!id) continue;
      // If two rows share an id, the later one in the file wins. Fields that are missing or not
      // strings stay empty, and personJson then falls back to other values.
      rows[*id] = Profile{optionalText(row, "username"), optionalText(row, "display_name"),
                          optionalText(row, "avatar_url")};
    }
    return rows;
  }
};

// The libsoup callbacks, forwarding to the server.
struct Glue {
  static void http(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
    // The data pointer is the FakeServer given at registration in start, so the server object must
    // outlive the handlers.
    static_cast<FakeServer*>(data)->handleHttp(message, path != nullptr ? path : "");
  }
  static void socket(SoupServer*, SoupServerMessage* message, const char*, SoupWebsocketConnection* ws,
                     gpointer data) {
    static_cast<FakeServer*>(data)->handleSocketOpened(message, ws);
  }
  static void frame(SoupWebsocketConnection* ws, gint type, GBytes* bytes, gpointer data) {
    // The protocol is JSON text, so binary frames are dropped without an answer.
    if (type != SOUP_WEBSOCKET_DATA_TEXT) return;
    gsize size = 0;
    const char* raw = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    static_cast<FakeServer*>(data)->handleFrame(ws, std::string(raw != nullptr ? raw : "", size));
  }
  static void closed(SoupWebsocketConnection* ws, gpointer data) { static_cast<FakeServer*>(data)->handleClosed(ws); }

  // A one-shot timer on the server's main context.
  template <class F>
  static GSource* after(GMainContext* context, unsigned ms, F&& f) {
    // The new source starts with one reference, which goes to the caller; attaching it adds the
    // context's own.
    GSource* source = g_timeout_source_new(ms);
    // GLib passes only a plain pointer, so the callable lives on the heap. The destroy
    // notification given below deletes it when the source is destroyed, whether it ran or was
    // cancelled.
    auto* fn = new std::function<void()>(std::forward<F>(f));
    g_source_set_callback(
        source,
        [](gpointer p) -> gboolean {
          // An exception must not unwind through GLib's C frames, so a failing timer is logged and
          // the main loop goes on.
          try {
            (*static_cast<std::function<void()>*>(p))();
          } catch (const std::exception& e) {
            g_warning("zepo_fakeserver: timer failed: %s", e.what());
          }
          // Returning this makes the timer fire once; GLib destroys the source after the callback.
          return G_SOURCE_REMOVE;
        },
        fn, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
    g_source_attach(source, context);
    return source;
  }
  static void cancel(GSource*& source) {
    // Cancelling an unset timer does nothing, so callers need not check whether one is armed.
    if (source == nullptr) return;
    g_source_destroy(source);
    g_source_unref(source);
    // The pointer is cleared through the reference parameter, because scheduleBots, expireLater
    // and handleClosed take a null pointer to mean that no timer is armed.
    source = nullptr;
  }
  // Called by a timer's own callback: the source is finishing by itself.
  static void fired(GSource*& source) {
    if (source == nullptr) return;
    g_source_unref(source);
    source = nullptr;
  }
};

FakeServer::FakeServer(FakeServerOptions options) : options_(std::move(options)) {
  // Without a store file profiles_ stays null. Names then come from the user ids and from what
  // players chose at tables.
  if (!options_.profileStore.empty()) {
    profiles_ = std::make_unique<ProfileStore>();
    profiles_->path = options_.profileStore;
  }
}

// Stops the timers before anything they use is freed, then ends the matches, the sockets and the
// listening server. Sockets closed but not yet reaped are still in connections_, so each reference
// is given back once.
FakeServer::~FakeServer() {
  Glue::cancel(reaper_);
  for (auto& [id, table] : tables_) {
    cancelTimers(*table);
    // EngineExports leaves the library loaded, so a match not destroyed here would stay in its
    // registry for the rest of the process.
    if (table->started && engine_) engine_->call(table->names().destroy, table->handle);
  }
  tables_.clear();
  seated_.clear();
  for (auto& [ws, conn] : connections_) {
    // Handlers go before the reference does, so a socket that lives on elsewhere cannot call into
    // a destroyed server.
    g_signal_handlers_disconnect_by_data(ws, this);
    g_object_unref(ws);
  }
  connections_.clear();
  if (server_ != nullptr) {
    soup_server_disconnect(server_);
    g_object_unref(server_);
  }
  if (context_ != nullptr) g_main_context_unref(context_);
}

void FakeServer::start() {
  // A second call on a running server returns without opening the engine again.
  if (server_ != nullptr) return;
  // Opened first, since it throws when the library cannot be loaded, and then nothing listens yet.
  engine_ = std::make_unique<EngineExports>(options_.enginePath);
  // Timers are attached to the starting thread's default context, the one libsoup serves from, so
  // start must be called on the thread that will run the loop.
  context_ = g_main_context_ref_thread_default();
  server_ = soup_server_new(nullptr, nullptr);
  // The handler on "/" receives every HTTP path without a closer match, and serveHttp sorts them
  // out, down to the final 404.
  soup_server_add_handler(server_, "/", &Glue::http, this, nullptr);
  soup_server_add_websocket_handler(server_, "/ws", nullptr, nullptr, &Glue::socket, this, nullptr);
  // The port actually bound is kept, because httpBase and wsUrl build their addresses from it.
  port_ = loopback::listenOnLoopback(server_, options_.port);
}

std::string FakeServer::httpBase() const { return "http://127.0.0.1:" + std::to_string(port_); }
std::string FakeServer::wsUrl() const { return "ws://127.0.0.1:" + std::to_string(port_) + "/ws"; }

// ---- access tokens ----

// Only tokens the loopback account server issued: signed with the shared
// development secret and not expired; the token's subject is the user id.
static std::optional<std::string> userIdForAccessToken(const std::string& token) {
  const auto claims = devtoken::verify(token, devtoken::secretFromEnvironment(), devtoken::nowEpochSeconds());
  if (!claims) return std::nullopt;
  return claims->subject;
}

// ---- HTTP ----

namespace {

void replyWith(SoupServerMessage* message, guint status, const char* type, const std::string& body) {
  // With SOUP_MEMORY_COPY the next call copies the body, so callers can pass strings that die when
  // they return.
  soup_server_message_set_status(message, status, nullptr);
  soup_server_message_set_response(message, type, SOUP_MEMORY_COPY, body.data(), body.size());
}

}  // namespace

void FakeServer::handleHttp(SoupServerMessage* message, const std::string& path) {
  // A request that does not hold what its endpoint reads is answered 400;
  // nothing a client sends stops the server.
  try {
    // BadRequest has its own handler below so that its text reaches the client, while other
    // exceptions are logged and answered with a fixed text.
    serveHttp(message, path);
  } catch (const loopback::BadRequest& e) {
    replyWith(message, 400, "application/json", Json{{"error", e.what()}}.dump());
  } catch (const std::exception& e) {
    g_warning("zepo_fakeserver: %s failed: %s", path.c_str(), e.what());
    replyWith(message, 400, "application/json", R"({"error":"malformed request"})");
  }
}

void FakeServer::serveHttp(SoupServerMessage* message, const std::string& path) {
  const std::string method = soup_server_message_get_method(message);
  auto reply = [&](guint status, const char* type, const std::string& body) { replyWith(message, status, type, body); };
  if (path == "/" && (method == "GET" || method == "HEAD")) {
    // Counted before the refusal check, so wake-ups answered 503 are in the count as well.
    ++wakeUps_;
    if (refusing_) {
      reply(503, "text/plain", "refusing");
      return;
    }
    reply(200, "text/plain", "ok");
    return;
  }
  // With the controls turned off, these paths fall through to the 404 at the end like any unknown
  // path.
  if (options_.testControls && path.rfind("/test/", 0) == 0 && method == "POST") {
    handleTestControl(message, path);
    return;
  }
  if (path.rfind("/v1/", 0) == 0 && method == "POST") {
    const char* auth = soup_message_headers_get_one(soup_server_message_get_request_headers(message), "Authorization");
    const std::string bearer = auth != nullptr ? auth : "";
    std::optional<std::string> user;
    // The prefix "Bearer " is seven characters, so substr(7) leaves the token alone. Any other
    // scheme leaves user empty and ends in the 401 below.
    if (bearer.rfind("Bearer ", 0) == 0) user = userIdForAccessToken(bearer.substr(7));
    if (!user) {
      reply(401, "application/json", R"({"error":"missing access token"})");
      return;
    }
    handleSocial(message, path, *user);
    return;
  }
  reply(404, "application/json", R"({"error":"not found"})");
}

namespace {

Json requestBody(SoupServerMessage* message) {
  SoupMessageBody* body = soup_server_message_get_request_body(message);
  // A missing body, broken JSON and JSON that is not an object all become an empty object, so
  // handlers see absent fields and not a parse error.
  if (body == nullptr || body->data == nullptr) return Json::object();
  Json parsed = Json::parse(std::string(body->data, static_cast<std::size_t>(body->length)), nullptr, false);
  return parsed.is_object() ? parsed : Json::object();
}

}  // namespace

// Answers the calls under /v1/ for the user the token named. Each branch returns after its reply,
// so the 404 at the end is reached only by an unknown path.
void FakeServer::handleSocial(SoupServerMessage* message, const std::string& path, const std::string& me) {
  const Json body = requestBody(message);
  auto reply = [&](guint status, const Json& answer) {
    const std::string text = answer.dump();
    soup_server_message_set_status(message, status, nullptr);
    soup_server_message_set_response(message, "application/json", SOUP_MEMORY_COPY, text.data(), text.size());
  };
  auto refuse = [&](const std::string& error) { reply(400, Json{{"error", error}}); };
  auto text = [&](const char* key) { return loopback::textField(body, key); };
  // Makes the caller findable and gives the user id as a first display name. try_emplace leaves an
  // existing entry alone, so a name chosen at a table is kept.
  people_.try_emplace(me, Person{me, std::nullopt});

  if (path == "/v1/livekit-token") {
    // No voice service behind it: a placeholder no room server accepts.
    if (text("matchId").empty()) return refuse("matchId required");
    return reply(200, Json{{"url", "ws://127.0.0.1:" + std::to_string(port_) + "/no-voice"}, {"token", "fake-voice-token"}});
  }
  if (path == "/v1/friends-list") {
    Json friends = Json::array(), incoming = Json::array(), outgoing = Json::array();
    for (const auto& f : friendships_) {
      if (f.from != me && f.to != me) continue;
      // A friendship is stored once with a direction; the entry shows whichever side is not the
      // caller. While A's request to B is pending, it is outgoing in A's list and incoming in B's.
      Json entry = personJson(f.from == me ? f.to : f.from);
      entry["friendshipId"] = f.id;
      if (f.accepted) {
        friends.push_back(entry);
      } else {
        (f.to == me ? incoming : outgoing).push_back(entry);
      }
    }
    return reply(200, Json{{"friends", friends}, {"incoming", incoming}, {"outgoing", outgoing}});
  }
  if (path == "/v1/friend-search") {
    const std::string query = upperTrim(text("query"));
    Json results = Json::array();
    // An empty text is contained in every name, so without this check a blank query would return
    // everybody.
    if (query.empty()) return reply(200, Json{{"results", results}});
    if (profiles_) {
      // Every account by username, as the real service searches.
      for (const auto& [id, profile] : profiles_->current()) {
        if (id != me && profile.username && upperTrim(*profile.username).find(query) != std::string::npos)
          results.push_back(personJson(id));
      }
      return reply(200, Json{{"results", results}});
    }
    for (const auto& [id, person] : people_) {
      if (id == me) continue;
      // Matches anywhere in the id or display name, whatever the case: "al" finds "Walter", since
      // "WALTER" contains "AL".
      if (upperTrim(id).find(query) != std::string::npos || upperTrim(person.displayName).find(query) != std::string::npos)
        results.push_back(personJson(id));
    }
    return reply(200, Json{{"results", results}});
  }
  if (path == "/v1/friend-request") {
    const std::string other = text("userId");
    if (other.empty() || other == me) return refuse("Cannot add that user");
    // Checked in both directions, so a pair has at most one entry and B cannot send a request back
    // while A's is pending.
    for (const auto& f : friendships_)
      if ((f.from == me && f.to == other) || (f.from == other && f.to == me)) return refuse("Already friends or requested");
    // Friendships and invites draw from one counter, so the numbers differ even between "fr-" and
    // "inv-" ids.
    friendships_.push_back({"fr-" + std::to_string(nextSocialId_++), me, other, false});
    return reply(200, Json::object());
  }
  if (path == "/v1/friend-accept" || path == "/v1/friend-decline") {
    const std::string id = text("friendshipId");
    // Only the user the request was sent to can answer it, and only while it is pending; an
    // accepted one is ended by unfriend.
    auto it = std::find_if(friendships_.begin(), friendships_.end(),
                           [&](const Friendship& f) { return f.id == id && f.to == me && !f.accepted; });
    if (it == friendships_.end()) return refuse("No such friend request");
    if (path == "/v1/friend-accept") {
      it->accepted = true;
    } else {
      friendships_.erase(it);
    }
    return reply(200, Json::object());
  }
  if (path == "/v1/friend-unfriend") {
    const std::string other = text("userId");
    // Ends the relation from either side, accepted or still pending. Having nothing to remove also
    // counts as success.
    std::erase_if(friendships_, [&](const Friendship& f) {
      return (f.from == me && f.to == other) || (f.from == other && f.to == me);
    });
    return reply(200, Json::object());
  }
  if (path == "/v1/match-invite") {
    const std::string matchId = text("matchId"), other = text("userId");
    auto table = tables_.find(matchId);
    // A match id is a table id. Only someone holding a seat there may invite, in the lobby or
    // during the match.
    if (table == tables_.end() || !seatOf(*table->second, me)) return refuse("You are not at that table");
    if (other.empty() || other == me) return refuse("Cannot invite that user");
    Invite invite{"inv-" + std::to_string(nextSocialId_++), matchId, me, other};
    invites_.push_back(invite);
    return reply(200, Json{{"inviteId", invite.id}});
  }
  if (path == "/v1/match-invites-list") {
    Json list = Json::array();
    for (const auto& inv : invites_) {
      auto table = tables_.find(inv.matchId);
      // Shows only invites addressed to the caller whose table still exists, because the game type
      // below is read from that table.
      if (inv.to != me || table == tables_.end()) continue;
      Json from = personJson(inv.from);
      list.push_back({{"inviteId", inv.id},
                      {"matchId", inv.matchId},
                      {"fromUserId", inv.from},
                      {"fromUsername", from["username"]},
                      {"fromDisplayName", from["displayName"]},
                      {"fromAvatarUrl", from["avatarUrl"]},
                      {"gameType", table->second->gameType()}});
    }
    return reply(200, Json{{"invites", list}});
  }
  if (path == "/v1/match-invite-resolve") {
    const std::string id = text("inviteId");
    auto it = std::find_if(invites_.begin(), invites_.end(), [&](const Invite& i) { return i.id == id && i.to == me; });
    if (it == invites_.end()) return refuse("No such invite");
    // The table is looked up before the erase, which invalidates the iterator holding its id. The
    // invite is used up even when the table turns out to be gone.
    auto table = tables_.find(it->matchId);
    invites_.erase(it);
    if (table == tables_.end()) return refuse("That match has ended");
    return reply(200, Json{{"inviteCode", table->second->inviteCode}});
  }
  if (path == "/v1/account-delete") {
    std::erase_if(friendships_, [&](const Friendship& f) { return f.from == me || f.to == me; });
    std::erase_if(invites_, [&](const Invite& i) { return i.from == me || i.to == me; });
    people_.erase(me);
    return reply(200, Json::object());
  }
  reply(404, Json{{"error", "not found"}});
}

// The pointer leads into the store's rows, which are rebuilt when the file's text has changed.
// Copy what is needed before the store is read again, as usernameOf does.
const FakeServer::Profile* FakeServer::profileOf(const std::string& userId) const {
  if (!profiles_) return nullptr;
  const auto& rows = profiles_->current();
  const auto it = rows.find(userId);
  return it == rows.end() ? nullptr : &it->second;
}

std::string FakeServer::usernameOf(const std::string& userId) const {
  const Profile* profile = profileOf(userId);
  return profile != nullptr && profile->username ? *profile->username : userId;
}

// With the account service's profiles: its username, display name and
// avatar (what the player last chose at a table when the profile has none);
// without: the user id stands in for the username.
Json FakeServer::personJson(const std::string& id) {
  // The entry in people_ gives the first values and a profile overrides them field by field. A
  // user with neither, looked up with a store in use, gets null for username, display name and
  // avatar.
  const auto seen = people_.find(id);
  Json j = {{"userId", id}};
  std::optional<std::string> displayName = seen != people_.end() ? std::optional(seen->second.displayName) : std::nullopt;
  std::optional<std::string> avatar = seen != people_.end() ? seen->second.avatarId : std::nullopt;
  if (profiles_) {
    const Profile* profile = profileOf(id);
    j["username"] = profile != nullptr && profile->username ? Json(*profile->username) : Json();
    if (profile != nullptr && profile->displayName) displayName = profile->displayName;
    if (profile != nullptr && profile->avatarId) avatar = profile->avatarId;
  } else {
    j["username"] = id;
  }
  if (displayName) {
    j["displayName"] = *displayName;
  } else {
    j["displayName"] = profiles_ ? Json() : Json(id);
  }
  j["avatarUrl"] = avatar ? Json(*avatar) : Json();
  return j;
}

void FakeServer::handleTestControl(SoupServerMessage* message, const std::string& path) {
  const Json body = requestBody(message);
  auto reply = [&](guint status) {
    soup_server_message_set_status(message, status, nullptr);
    soup_server_message_set_response(message, "application/json", SOUP_MEMORY_COPY, "{}", 2);
  };
  // A body without "on" switches the condition on, so turning it off takes an explicit false.
  const bool on = loopback::boolField(body, "on", true);
  if (path == "/test/drop") {
    const std::string user = loopback::textField(body, "userId");
    // Without a user id every socket is dropped. With one, the answer is 200 even if that user has
    // none open.
    if (user.empty()) {
      dropConnections();
    } else {
      dropConnection(user);
    }
  } else if (path == "/test/stall") {
    setStalled(on);
  } else if (path == "/test/refuse") {
    setRefusing(on);
  } else if (path == "/test/kick") {
    // Answers 404 when the user holds no seat at any table.
    if (!kick(loopback::textField(body, "userId"), loopback::textField(body, "reason", "inactivity")))
      return reply(404);
  } else {
    return reply(404);
  }
  reply(200);
}

// ---- WebSocket connections ----

void FakeServer::handleSocketOpened(SoupServerMessage* message, SoupWebsocketConnection* ws) {
  GUri* uri = soup_server_message_get_uri(message);
  // Recorded before the refusal check, so the query of a refused attempt can be seen as well.
  lastSocketQuery_ = g_uri_get_query(uri) != nullptr ? g_uri_get_query(uri) : "";
  if (refusing_) {
    // A refused socket is never entered in connections_ and has no handlers, so nothing is left to
    // clean up for it.
    soup_websocket_connection_close(ws, SOUP_WEBSOCKET_CLOSE_GOING_AWAY, "refusing");
    return;
  }
  // This reference keeps the socket alive until it is reaped, even after libsoup has let go of it.
  g_object_ref(ws);
  auto conn = std::make_unique<Connection>();
  conn->ws = ws;
  connections_[ws] = std::move(conn);
  g_signal_connect(ws, "message", G_CALLBACK(&Glue::frame), this);
  g_signal_connect(ws, "closed", G_CALLBACK(&Glue::closed), this);
}

void FakeServer::dropConnections() {
  // The sockets are collected first, so the map is not being walked while closing them sets off
  // callbacks.
  std::vector<SoupWebsocketConnection*> open;
  for (auto& [ws, conn] : connections_) open.push_back(ws);
  for (SoupWebsocketConnection* ws : open) {
    // A socket already closing or closed stays in connections_ until it is reaped, so the state
    // must be checked before closing it.
    if (soup_websocket_connection_get_state(ws) == SOUP_WEBSOCKET_STATE_OPEN) {
      soup_websocket_connection_close(ws, SOUP_WEBSOCKET_CLOSE_GOING_AWAY, nullptr);
    }
  }
}

// Closes all sockets of one user but leaves the seat held, as a lost network would. Sockets that
// never logged in have no user id and do not match.
void FakeServer::dropConnection(const std::string& userId) {
  std::vector<SoupWebsocketConnection*> open;
  for (auto& [ws, conn] : connections_)
    if (conn->userId == userId) open.push_back(ws);
  for (SoupWebsocketConnection* ws : open) {
    if (soup_websocket_connection_get_state(ws) == SOUP_WEBSOCKET_STATE_OPEN)
      soup_websocket_connection_close(ws, SOUP_WEBSOCKET_CLOSE_GOING_AWAY, nullptr);
  }
}

void FakeServer::handleClosed(SoupWebsocketConnection* ws) {
  if (connections_.count(ws) == 0) return;
  g_signal_handlers_disconnect_by_data(ws, this);
  // Only noted here, because the signal may come while a caller further up still holds this
  // Connection or walks a list of them. Freeing it at once would leave that caller with a dangling
  // reference.
  closed_.push_back(ws);
  // A delay of 0 runs the reaper on a later pass of the main loop; several closes before then
  // share the one timer.
  if (reaper_ == nullptr) reaper_ = Glue::after(context_, 0, [this] { reapClosed(); });
}

void FakeServer::reapClosed() {
  // Resets reaper_ first, so a socket that closes after this run can arm a new one.
  Glue::fired(reaper_);
  for (SoupWebsocketConnection* ws : closed_) {
    auto it = connections_.find(ws);
    if (it == connections_.end()) continue;
    // Must come before the erase, since seated_ holds the raw address of this Connection.
    unindex(*it->second);
    connections_.erase(it);
    g_object_unref(ws);
  }
  closed_.clear();
}

void FakeServer::handleFrame(SoupWebsocketConnection* ws, const std::string& text) {
  auto it = connections_.find(ws);
  // While stalled, frames are thrown away and not queued, so nothing sent in that time is answered
  // later.
  if (it == connections_.end() || stalled_) return;
  Json message = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  // Broken JSON and JSON that is not an object are ignored without an error message.
  if (!message.is_object()) return;
  try {
    handleMessage(*it->second, message);
  } catch (const std::exception& e) {
    g_warning("zepo_fakeserver: message failed: %s", e.what());
    // A message that fails, for instance because the engine's answer lacks a field, costs only
    // this answer; the socket stays open and logged in.
    sendError(*it->second, "Server error");
  }
}

void FakeServer::send(Connection& conn, const Json& message) {
  // Messages that cannot go out are dropped, while applyStep counts seq on regardless. The client
  // sees a gap in the numbers and can ask for a snapshot with request_state.
  if (stalled_ || soup_websocket_connection_get_state(conn.ws) != SOUP_WEBSOCKET_STATE_OPEN) return;
  soup_websocket_connection_send_text(conn.ws, message.dump().c_str());
}

void FakeServer::sendError(Connection& conn, const std::string& text) {
  send(conn, {{"type", "error"}, {"message", text}});
}

void FakeServer::handleMessage(Connection& conn, const Json& message) {
  const std::string type = textField(message, "type").value_or("");
  // Answered before the login check, so a socket can be kept alive before it has authenticated.
  if (type == "ping") {
    send(conn, {{"type", "pong"}});
    return;
  }
  if (type == "auth") {
    handleAuth(conn, message);
    return;
  }
  if (type.empty() || type == "pong") return;
  // The gate for everything below: handlers called after this point may read *conn.userId without
  // checking.
  if (!conn.userId) {
    sendError(conn, "Not authenticated");
    return;
  }
  if (type == "create") {
    handleCreate(conn, message);
  } else if (type == "join") {
    handleJoin(conn, message);
  } else if (type == "switch_seat") {
    handleSwitchSeat(conn, message);
  } else if (type == "start") {
    handleStart(conn);
  } else if (type == "quit") {
    handleQuit(conn);
  } else if (type == "request_state") {
    Table* table = tableOf(conn);
    auto seat = table != nullptr ? seatOf(*table, *conn.userId) : std::nullopt;
    if (table == nullptr || !table->started || !seat) {
      sendError(conn, kNotInMatch);
      return;
    }
    // The same message a rejoin gets: the whole state for this seat, with the number of the last
    // event it includes.
    send(conn, {{"type", "snapshot"}, {"seq", table->seq}, {"payload", payloadFor(*table, *seat)}});
  } else if (type == "play_card" || type == "cut_deck" || type == "declare_trump" || type == "defer_trump" ||
             type == "place_bid" || type == "pass_bid" || type == "declare_quelt") {
    handleAction(conn, type, message);
  } else if (type == "emote" || type == "sticker") {
    handleReaction(conn, type, message);
  } else if (type == "voice_mute") {
    handleVoiceMute(conn, message);
  }
  // "ready_for_input" and unknown types: nothing to do (the turn clock runs
  // from the moment the turn opens).
}

void FakeServer::handleAuth(Connection& conn, const Json& message) {
  const std::optional<std::string> userId = userIdForAccessToken(textField(message, "accessToken").value_or(""));
  // A refused token leaves an earlier login and table on this socket as they were.
  if (!userId) {
    sendError(conn, "Invalid access token");
    return;
  }
  // Must run before the new user id is stored, because unindex finds the entry under the old one.
  // The same user logging in again, say with a fresh token, stays at the table.
  if (conn.userId != userId) place(conn, "");  // another user: not at the old user's table
  conn.userId = *userId;
  send(conn, {{"type", "authed"}});
}

// ---- lobby ----

FakeServer::Table* FakeServer::tableOf(const Connection& conn) {
  auto it = tables_.find(conn.tableId);
  // Null when the socket is at no table or its table is gone. A table alone does not prove a seat,
  // so callers ask seatOf as well.
  return it == tables_.end() ? nullptr : it->second.get();
}

// A user has at most one seat at a table, because handleJoin looks here before giving out a free
// one; so the first match is the only one.
std::optional<int> FakeServer::seatOf(const Table& table, const std::string& userId) const {
  for (std::size_t s = 0; s < table.seats.size(); ++s) {
    if (table.seats[s] && table.seats[s]->userId == userId) return static_cast<int>(s);
  }
  return std::nullopt;
}

Json FakeServer::lobbyEnvelope(const Table& table, const std::string& type, int seat) const {
  Json seats = Json::array();
  for (std::size_t s = 0; s < table.seats.size(); ++s) {
    // Free seats are left out, and the client tells them by their missing numbers. rosterSeats
    // lists every seat instead, with computer players in the empty ones.
    if (!table.seats[s]) continue;
    const auto& h = *table.seats[s];
    Json entry = {{"seat", s}, {"userId", h.userId}, {"username", usernameOf(h.userId)}, {"displayName", h.displayName}};
    if (h.avatarId) entry["avatarId"] = *h.avatarId;
    entry["muted"] = h.muted;
    seats.push_back(std::move(entry));
  }
  return {{"type", type},
          {"matchId", table.id},
          {"inviteCode", table.inviteCode},
          {"gameType", table.gameType()},
          {"seat", seat},
          {"seats", seats},
          {"status", table.started ? "in_progress" : "lobby"}};
}

Json FakeServer::rosterSeats(const Table& table) const {
  Json seats = Json::array();
  for (std::size_t s = 0; s < table.seats.size(); ++s) {
    if (table.seats[s]) {
      const auto& h = *table.seats[s];
      Json entry = {{"seat", s},
                    {"userId", h.userId},
                    {"username", usernameOf(h.userId)},
                    {"displayName", h.displayName},
                    {"isBot", false}};
      if (h.avatarId) entry["avatarId"] = *h.avatarId;
      entry["muted"] = h.muted;
      seats.push_back(std::move(entry));
    } else {
      seats.push_back({{"seat", s},
                       {"userId", ""},
                       {"username", ""},
                       {"displayName", "Computer " + std::to_string(s + 1)},
                       {"isBot", true},
                       {"muted", true}});
    }
  }
  return seats;
}

void FakeServer::sendToSeat(Table& table, int seat, const Json& message) {
  // Empty and out-of-range seats are skipped here, so callers can loop over all seats without
  // checking.
  if (seat < 0 || seat >= static_cast<int>(table.seats.size()) || !table.seats[seat]) return;
  // A user may have several sockets at the table, and each of them gets the message.
  for (Connection* conn : connectionsAt(table.id, table.seats[seat]->userId)) send(*conn, message);
}

void FakeServer::sendLobbyUpdates(Table& table, const std::string& exceptUser) {
  for (std::size_t s = 0; s < table.seats.size(); ++s) {
    // The user who caused the change has already had a reply of their own, "joined" or
    // "switched_seat", with the same seat list.
    if (!table.seats[s] || table.seats[s]->userId == exceptUser) continue;
    // Built anew for each seat, because the envelope states the receiver's own seat number.
    sendToSeat(table, static_cast<int>(s), lobbyEnvelope(table, "lobby_update", static_cast<int>(s)));
  }
}

void FakeServer::sendRoster(Table& table) {
  const Json message = {{"type", "roster"}, {"seats", rosterSeats(table)}};
  for (std::size_t s = 0; s < table.seats.size(); ++s) sendToSeat(table, static_cast<int>(s), message);
}

void FakeServer::handleCreate(Connection& conn, const Json& message) {
  auto table = std::make_unique<Table>();
  table->id = "fm-" + std::to_string(nextMatchNumber_++);
  // 24 letters and 8 digits, leaving out I, O, 0 and 1, which are easily confused. All are upper
  // case, which handleJoin relies on when it upper-cases the typed code.
  static constexpr char kLetters[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  do {
    table->inviteCode.clear();
    // sizeof counts the closing zero byte, so 33 - 1 = 32, and the upper end of g_random_int_range
    // is exclusive: the index runs from 0 to 31.
    for (int i = 0; i < 6; ++i) table->inviteCode += kLetters[g_random_int_range(0, sizeof(kLetters) - 1)];
  } while (std::any_of(tables_.begin(), tables_.end(),
                       [&](const auto& t) { return t.second->inviteCode == table->inviteCode; }));
  // Every game type but "boli", and a missing one too, gives a quelt table.
  table->boli = textField(message, "gameType").value_or("") == "boli";
  table->seats.resize(table->names().seats);
  Table::Holder holder;
  holder.userId = *conn.userId;
  holder.displayName = textField(message, "displayName").value_or("Player");
  holder.avatarId = textField(message, "avatarId");
  table->seats[0] = holder;
  people_[holder.userId] = Person{holder.displayName, holder.avatarId};
  table->hostUserId = *conn.userId;
  // The table is not in tables_ yet, so place only fills the index and finds no expiry timer to
  // cancel.
  place(conn, table->id);
  send(conn, lobbyEnvelope(*table, "created", 0));
  tables_[table->id] = std::move(table);
}

void FakeServer::handleJoin(Connection& conn, const Json& message) {
  const std::string code = upperTrim(textField(message, "inviteCode").value_or(""));
  Table* table = nullptr;
  for (auto& [id, t] : tables_) {
    if (t->inviteCode == code) table = t.get();
  }
  if (table == nullptr) {
    sendError(conn, "No match has that invite code");
    return;
  }
  // Someone who already holds a seat gets it back, even in a running match; only newcomers are
  // turned away once it has started.
  std::optional<int> seat = seatOf(*table, *conn.userId);
  if (!seat) {
    if (table->started) {
      sendError(conn, "The match has already started");
      return;
    }
    // Takes the lowest free seat: with 0 and 2 held, a newcomer gets 1.
    for (std::size_t s = 0; s < table->seats.size() && !seat; ++s) {
      if (!table->seats[s]) seat = static_cast<int>(s);
    }
    if (!seat) {
      sendError(conn, "The table is full");
      return;
    }
    table->seats[*seat] = Table::Holder{*conn.userId, "Player", std::nullopt, true};
  }
  auto& holder = *table->seats[*seat];
  // Only fields that were sent are overwritten, so a rejoin without a name or avatar keeps those
  // chosen before.
  if (auto name = textField(message, "displayName")) holder.displayName = *name;
  if (auto avatar = textField(message, "avatarId")) holder.avatarId = *avatar;
  people_[holder.userId] = Person{holder.displayName, holder.avatarId};
  place(conn, table->id);
  send(conn, lobbyEnvelope(*table, "joined", *seat));
  if (table->started) {
    // A rejoin: the whole roster (computer players included), then the state.
    send(conn, {{"type", "roster"}, {"seats", rosterSeats(*table)}});
    send(conn, {{"type", "snapshot"}, {"seq", table->seq}, {"payload", payloadFor(*table, *seat)}});
  } else {
    sendLobbyUpdates(*table, *conn.userId);
  }
}

void FakeServer::handleSwitchSeat(Connection& conn, const Json& message) {
  Table* table = tableOf(conn);
  auto seat = table != nullptr ? seatOf(*table, *conn.userId) : std::nullopt;
  if (table == nullptr || !seat || table->started) {
    sendError(conn, "You are not in a lobby");
    return;
  }
  auto target = intField(message, "seat", 0, static_cast<std::int64_t>(table->seats.size()) - 1);
  // The player's own seat counts as taken, so a switch to the same seat is refused. That also
  // keeps the move below from being undone by the reset.
  if (!target || table->seats[*target]) {
    sendError(conn, "That seat is not free");
    return;
  }
  table->seats[*target] = std::move(table->seats[*seat]);
  // Moving from an optional leaves it holding an emptied value, so without the reset the old seat
  // would still count as taken. The host is stored by user id and needs no change.
  table->seats[*seat].reset();
  send(conn, lobbyEnvelope(*table, "switched_seat", static_cast<int>(*target)));
  sendLobbyUpdates(*table, *conn.userId);
}

void FakeServer::handleStart(Connection& conn) {
  Table* table = tableOf(conn);
  if (table == nullptr || !seatOf(*table, *conn.userId)) {
    sendError(conn, "You are not in a lobby");
    return;
  }
  if (table->started) {
    sendError(conn, "The match has already started");
    return;
  }
  if (table->hostUserId != *conn.userId) {
    sendError(conn, "Only the host can start the match");
    return;
  }
  Json players = Json::array();
  for (std::size_t s = 0; s < table->seats.size(); ++s) {
    // Every free seat becomes a computer player. At a quelt table with people in seats 0 and 2,
    // seats 1 and 3 are bots.
    players.push_back({{"seat", s}, {"isBot", !table->seats[s].has_value()}});
  }
  const Json created = engine_->json(table->names().create, players.dump().c_str());
  table->handle = created.at("handle").get<std::uint64_t>();
  table->match = created.at("match");
  // The creation events are counted in the version but never sent as events; the first snapshots
  // show their result, so seq starts at 0.
  table->stateVersion = static_cast<std::int64_t>(created.at("events").size());
  table->seq = 0;
  // Set only after the engine's answer has been read, so if that throws the table is still a
  // lobby. From here on the handle has to be destroyed with the table.
  table->started = true;
  const Json roster = rosterSeats(*table);
  for (std::size_t s = 0; s < table->seats.size(); ++s) {
    sendToSeat(*table, static_cast<int>(s),
               {{"type", "started"},
                {"matchId", table->id},
                {"gameType", table->gameType()},
                {"seat", s},
                {"roster", roster}});
  }
  // Comes before the snapshots so that they already carry the open turn and its deadline.
  openTurnIfHuman(*table);
  for (std::size_t s = 0; s < table->seats.size(); ++s) {
    if (table->seats[s]) sendSnapshot(*table, static_cast<int>(s));
  }
  // Does nothing when a human is to act first, since a turn is then open.
  scheduleBots(*table);
}

void FakeServer::sendSnapshot(Table& table, int seat) {
  sendToSeat(table, seat, {{"type", "snapshot"}, {"seq", table.seq}, {"payload", payloadFor(table, seat)}});
}

void FakeServer::handleQuit(Connection& conn) {
  Table* table = tableOf(conn);
  // Table and seat are looked up first, because place clears the table id they are found by.
  auto seat = table != nullptr ? seatOf(*table, *conn.userId) : std::nullopt;
  // connectionsAt returns a copy of the list, so place can change the index during the loop. All
  // of the user's sockets leave, not only the one that asked.
  for (Connection* other : connectionsAt(conn.tableId, *conn.userId)) place(*other, "");
  place(conn, "");
  send(conn, {{"type", "quit"}});
  // The quit is confirmed even when there was no table to leave.
  if (table == nullptr || !seat) return;
  removeSeat(*table, *seat);
}

// Frees a seat in the lobby or hands it to a computer player during a match. The table may be
// destroyed on the way, so callers must not use it afterwards.
void FakeServer::removeSeat(Table& tableRef, int left) {
  Table* table = &tableRef;
  // Copied before the reset below destroys the holder, since the host check still needs the id.
  const std::string leaving = table->seats[left] ? table->seats[left]->userId : std::string();
  table->seats[left].reset();
  if (!table->humansLeft()) {
    removeTable(table->id);
    return;
  }
  if (!table->started) {
    // Without a new host nobody could start the match; the lowest held seat takes over.
    if (table->hostUserId == leaving) {
      for (const auto& h : table->seats) {
        if (h) {
          table->hostUserId = h->userId;
          break;
        }
      }
    }
    sendLobbyUpdates(*table, "");
    return;
  }
  // The seat is a computer player from now on.
  for (auto& p : table->match["players"]) {
    if (p.value("seat", -1) == left) p["isBot"] = true;
  }
  // The engine keeps its own state, so the changed flag is handed back to it. Otherwise it and
  // table->match would disagree on who plays this seat.
  engine_->call(table->names().setState, table->handle, table->match.dump().c_str());
  if (table->turn && table->turn->seat == left) {
    // An open turn blocks scheduleBots, so the leaver's turn must end before the computer player
    // can take it over.
    table->turn.reset();
    Glue::cancel(table->turnTimer);
  }
  sendRoster(*table);
  scheduleBots(*table);
}

bool FakeServer::kick(const std::string& userId, const std::string& reason) {
  for (auto& [id, t] : tables_) {
    auto seat = seatOf(*t, userId);
    if (!seat) continue;
    Table& table = *t;
    for (Connection* conn : connectionsAt(table.id, userId)) {
      // The removed player gets "kick" with the reason; the others get "kicked" with the seat
      // number.
      send(*conn, {{"type", "kick"}, {"reason", reason}});
      place(*conn, "");
    }
    const Json notice = {{"type", "kicked"}, {"seat", *seat}, {"reason", reason}};
    for (std::size_t s = 0; s < table.seats.size(); ++s)
      if (static_cast<int>(s) != *seat) sendToSeat(table, static_cast<int>(s), notice);
    removeSeat(table, *seat);
    // Returns at once, because removeSeat may have erased the table this loop stands on. Only the
    // first table found is handled.
    return true;
  }
  return false;
}

void FakeServer::handleReaction(Connection& conn, const std::string& type, const Json& message) {
  Table* table = tableOf(conn);
  auto seat = table != nullptr ? seatOf(*table, *conn.userId) : std::nullopt;
  if (table == nullptr || !seat) return;
  const Json out = {{"type", type}, {"seat", *seat}, {"code", textField(message, "code").value_or("")}};
  for (std::size_t s = 0; s < table->seats.size(); ++s) {
    // The sender gets no copy back, and outside a table the reaction is dropped without an error.
    if (static_cast<int>(s) != *seat) sendToSeat(*table, static_cast<int>(s), out);
  }
}

void FakeServer::handleVoiceMute(Connection& conn, const Json& message) {
  Table* table = tableOf(conn);
  auto seat = table != nullptr ? seatOf(*table, *conn.userId) : std::nullopt;
  auto muted = message.find("muted");
  if (table == nullptr || !seat || muted == message.end() || !muted->is_boolean()) return;
  table->seats[*seat]->muted = muted->get<bool>();
  // Both messages carry the muted flag of each seat; which one is sent depends on the list the
  // client is showing.
  if (table->started) {
    sendRoster(*table);
  } else {
    sendLobbyUpdates(*table, "");
  }
}

void FakeServer::removeTable(const std::string& id) {
  auto it = tables_.find(id);
  if (it == tables_.end()) return;
  // Timers stop first, and the engine's match is released while its handle can still be read from
  // the table.
  cancelTimers(*it->second);
  if (it->second->started) engine_->call(it->second->names().destroy, it->second->handle);
  if (auto seated = seated_.find(id); seated != seated_.end()) {
    for (auto& [user, conns] : seated->second)
      for (Connection* conn : conns) conn->tableId.clear();
    // The ids were cleared directly and not through place, which would change this index during
    // the loop. The whole entry then goes at once.
    seated_.erase(seated);
  }
  // What the table kept goes with it: its move log and the invites to it.
  std::erase_if(moves_, [&](const AcceptedMove& m) { return m.tableId == id; });
  std::erase_if(invites_, [&](const Invite& i) { return i.matchId == id; });
  // Comes last, because the id passed in may be the table's own string, as in the call from
  // removeSeat.
  tables_.erase(it);
}

// The one way to seat a socket at a table or, with an empty id, to take it away. A socket that has
// not logged in is not indexed.
void FakeServer::place(Connection& conn, const std::string& tableId) {
  unindex(conn);
  conn.tableId = tableId;
  if (tableId.empty() || !conn.userId) return;
  seated_[tableId][*conn.userId].push_back(&conn);
  // Someone is back at a deserted lobby: it stays.
  auto table = tables_.find(tableId);
  // Must follow unindex: when the only socket of a lobby is placed there again, unindex has just
  // armed the timer. In a started match the timer means the game is over, so it keeps running.
  if (table != tables_.end() && !table->second->started) Glue::cancel(table->second->expiryTimer);
}

void FakeServer::unindex(Connection& conn) {
  // Needs the table and user id the socket was indexed under, so it has to run before either
  // changes.
  if (conn.tableId.empty() || !conn.userId) return;
  auto table = seated_.find(conn.tableId);
  if (table == seated_.end()) return;
  auto user = table->second.find(*conn.userId);
  if (user == table->second.end()) return;
  std::erase(user->second, &conn);
  // Empty lists are removed, so an entry in seated_ means that someone is connected to that table.
  if (user->second.empty()) table->second.erase(user);
  if (!table->second.empty()) return;
  seated_.erase(table);
  // A lobby nobody is connected to any more keeps its seats for those who
  // come back with its code, for as long as a finished match's table stays;
  // then it goes.
  auto deserted = tables_.find(conn.tableId);
  // A running match is not timed out here; its turn clock goes on without players, and applyStep
  // arms the timer when the match completes.
  if (deserted != tables_.end() && !deserted->second->started) expireLater(*deserted->second);
}

std::vector<FakeServer::Connection*> FakeServer::connectionsAt(const std::string& tableId,
                                                               const std::string& userId) const {
  auto table = seated_.find(tableId);
  if (table == seated_.end()) return {};
  auto user = table->second.find(userId);
  return user == table->second.end() ? std::vector<Connection*>() : user->second;
}

void FakeServer::expireLater(Table& table) {
  // A second call keeps the first deadline and does not push it back.
  if (table.expiryTimer != nullptr) return;
  // The callback captures the id and not the table, which may be gone by the time it fires.
  const std::string id = table.id;
  table.expiryTimer = Glue::after(context_, options_.finishedTableMs, [this, id] { expireTable(id); });
}

void FakeServer::expireTable(const std::string& tableId) {
  auto it = tables_.find(tableId);
  if (it == tables_.end()) return;
  // Clears the pointer first, so cancelTimers in removeTable does not release the same reference
  // again.
  Glue::fired(it->second->expiryTimer);
  removeTable(tableId);
}

// ---- the match ----

std::string FakeServer::levelsJson(const Table& table) const {
  // One level per seat, people included: four seats at level 2 give "[2,2,2,2]".
  return Json(std::vector<int>(table.seats.size(), options_.botLevel)).dump();
}

Json FakeServer::payloadFor(Table& table, int seat) {
  // The view is asked of the engine for this seat, so each player's payload has to be built
  // separately.
  Json payload = {{"view", engine_->json(table.names().view, table.handle, static_cast<std::uint8_t>(seat))},
                  {"status", table.match.value("status", "") == "complete" ? "complete" : "in_progress"}};
  auto winner = table.match.find("winner");
  // Present only when the match names a winner by number, so its absence means that there is none
  // yet.
  if (winner != table.match.end() && winner->is_number_integer()) payload["winner"] = *winner;
  payload["log"] = Json::array();
  payload["stateVersion"] = table.stateVersion;
  // Left out while a computer player is to act or the match is over.
  if (table.turn) {
    payload["turn"] = {{"turnId", table.turn->turnId},
                       {"seat", table.turn->seat},
                       {"phase", "awaiting_move"},
                       {"expiresAt", table.turn->expiresAt},
                       {"durationMs", table.turn->durationMs}};
  }
  return payload;
}

std::optional<int> FakeServer::humanToAct(const Table& table) const {
  const Json& match = table.match;
  // Checked first, so a finished match never opens a turn and its round is not read.
  if (match.value("status", "") == "complete") return std::nullopt;
  const Json& round = match.at("round");
  const std::string phase = round.value("phase", "");
  std::optional<int> seat;
  auto seatAt = [&](const char* key) -> std::optional<int> {
    auto it = round.find(key);
    if (it == round.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<int>();
  };
  if (!table.boli) {
    // In quelt the cut and the trump choice wait for hakemSeat and the tricks for turnSeat; any
    // other phase leaves the seat empty.
    if (phase == "awaiting_cut" || phase == "awaiting_trump") seat = seatAt("hakemSeat");
    if (phase == "playing") seat = seatAt("turnSeat");
  } else if (phase == "awaiting_cut") {
    auto order = round.find("bidOrder");
    // In boli the first seat in the bidding order cuts the deck.
    if (order != round.end() && order->is_array() && !order->empty()) seat = order->front().get<int>();
  } else if (phase == "bidding") {
    seat = seatAt("bidTurnSeat");
  } else if (phase == "playing") {
    // While pendingQueltSeat holds a number the bidder has to act, not the seat whose turn it is.
    seat = seatAt("pendingQueltSeat") ? seatAt("bidderSeat") : seatAt("turnSeat");
  }
  if (!seat) return std::nullopt;
  for (const Json& p : match.at("players")) {
    // A player without an isBot flag counts as a computer player, so no turn clock is started for
    // it.
    if (p.value("seat", -1) == *seat) return p.value("isBot", true) ? std::nullopt : seat;
  }
  return std::nullopt;
}

void FakeServer::openTurnIfHuman(Table& table) {
  // The old clock stops before the new turn is set, so a table has at most one turn timer.
  Glue::cancel(table.turnTimer);
  table.turn.reset();
  auto seat = humanToAct(table);
  if (!seat) return;
  Table::Turn turn;
  turn.turnId = ++table.turnCounter;
  turn.seat = *seat;
  turn.durationMs = options_.turnMs;
  turn.expiresAt = epochMs() + options_.turnMs;
  table.turn = turn;
  const std::string id = table.id;
  const std::int64_t turnId = turn.turnId;
  // The timer keeps the turn id, so turnExpired can tell whether the turn it was set for is still
  // the open one.
  table.turnTimer = Glue::after(context_, options_.turnMs, [this, id, turnId] { turnExpired(id, turnId); });
}

void FakeServer::applyStep(Table& table, const Json& match, const Json& events, bool autoPlayed) {
  // Stored first, because the completion check, the next turn and the payloads below all read the
  // match from the table.
  table.match = match;
  if (table.match.value("status", "") == "complete") expireLater(table);
  if (!events.is_array() || events.empty()) return;
  table.stateVersion += static_cast<std::int64_t>(events.size());
  // Done before the payloads are built, so the events already tell clients whose turn comes next
  // and until when.
  openTurnIfHuman(table);
  // With seq at 7 and three events, the events get 8, 9 and 10, seq ends at 10, and only the event
  // numbered 10 has stepEnd set.
  const std::int64_t firstSeq = table.seq + 1;
  table.seq += static_cast<std::int64_t>(events.size());
  for (std::size_t s = 0; s < table.seats.size(); ++s) {
    if (!table.seats[s]) continue;
    // Built once per seat and repeated in each event of the step: it shows the state after the
    // whole step, not after the single event.
    const Json payload = payloadFor(table, static_cast<int>(s));
    for (std::size_t i = 0; i < events.size(); ++i) {
      sendToSeat(table, static_cast<int>(s),
                 {{"type", "event"},
                  {"seq", firstSeq + static_cast<std::int64_t>(i)},
                  {"event", eventForSeat(events[i], static_cast<int>(s))},
                  {"payload", payload},
                  {"stepEnd", i + 1 == events.size()},
                  {"autoPlayed", autoPlayed}});
    }
  }
}

void FakeServer::scheduleBots(Table& table) {
  // Allows at most one pending bot step and none while a person is to act, so callers can call
  // this after any change.
  if (!table.started || table.botTimer != nullptr || table.turn) return;
  if (table.match.value("status", "") == "complete") return;
  const std::string id = table.id;
  table.botTimer = Glue::after(context_, options_.botDelayMs, [this, id] { botTick(id); });
}

void FakeServer::botTick(const std::string& tableId) {
  auto it = tables_.find(tableId);
  if (it == tables_.end()) return;
  Table& table = *it->second;
  // Clears the pointer before anything else, or scheduleBots at the end would take the fired timer
  // for a pending one and the bots would stop.
  Glue::fired(table.botTimer);
  if (table.turn) return;
  const Json step = engine_->json(table.names().step, table.handle, levelsJson(table).c_str());
  if (!step.value("stepped", false)) {
    // The engine had no bot step to make, so the table goes back to waiting for a person if one is
    // to act.
    openTurnIfHuman(table);
    return;
  }
  const std::int64_t before = table.seq;
  applyStep(table, step.at("match"), step.at("events"), false);
  const Json& first = step.at("events").empty() ? Json() : step.at("events")[0];
  noteMove(table, first.value("seat", -1), "bot", first.value("type", ""), "", before);
  // Each tick plays one step and arms the next, which spaces bot moves by the configured delay.
  // The chain ends when applyStep opens a human turn or the match completes.
  scheduleBots(table);
}

void FakeServer::turnExpired(const std::string& tableId, std::int64_t turnId) {
  auto it = tables_.find(tableId);
  if (it == tables_.end()) return;
  Table& table = *it->second;
  Glue::fired(table.turnTimer);
  // The turn may have been played or replaced in the meantime; only the turn this timer was set
  // for may be played by default.
  if (!table.turn || table.turn->turnId != turnId) return;
  const int seat = table.turn->seat;
  // Cleared before the engine is asked, so even if it refuses, scheduleBots below is not blocked,
  // and botTick can open the turn again.
  table.turn.reset();
  const Json result = engine_->json(table.names().takeDefault, table.handle, static_cast<std::uint8_t>(seat),
                                    levelsJson(table).c_str());
  if (result.value("ok", false)) {
    const std::int64_t before = table.seq;
    applyStep(table, result.at("match"), result.at("events"), true);
    const Json& events = result.at("events");
    noteMove(table, seat, "clock", events.empty() ? "" : events[0].value("type", ""), "", before);
  }
  // Too many turns in a row left to the clock: the player is removed.
  if (table.seats[seat] && options_.kickAfterTimeouts > 0 &&
      ++table.seats[seat]->timeouts >= options_.kickAfterTimeouts) {
    // With a limit of 3 the third expiry in a row ends up here; a limit of 0 turns this off and
    // the count is not even kept. The table may be gone after the call, hence the return.
    kick(table.seats[seat]->userId, "inactivity");
    return;
  }
  scheduleBots(table);
}

void FakeServer::noteMove(Table& table, int seat, const std::string& by, const std::string& type,
                          const std::string& requestId, std::int64_t seqBefore) {
  // A step without events changed nothing the clients can see and is not logged. Otherwise the
  // entry covers the numbers sent: from 7 to 10 it records 8 through 10.
  if (table.seq == seqBefore) return;
  AcceptedMove move{table.id, seqBefore + 1, table.seq, seat, by, type, requestId};
  moves_.push_back(move);
  if (onMove) onMove(move);
}

void FakeServer::cancelTimers(Table& table) {
  Glue::cancel(table.botTimer);
  Glue::cancel(table.turnTimer);
  Glue::cancel(table.expiryTimer);
}

// Checks the shape of a move and passes it to the engine, which decides whether it is legal. This
// code does not check whose turn it is; it relies on the engine's "ok" flag.
void FakeServer::handleAction(Connection& conn, const std::string& type, const Json& message) {
  Table* table = tableOf(conn);
  auto seatOpt = table != nullptr ? seatOf(*table, *conn.userId) : std::nullopt;
  if (table == nullptr || !table->started || !seatOpt) {
    sendError(conn, kNotInMatch);
    return;
  }
  const int seat = *seatOpt;
  // EngineExports derives the C function type from the argument types, so each argument must have
  // exactly the width the export declares. Passing a plain int would call it through the wrong
  // type.
  const auto s8 = static_cast<std::uint8_t>(seat);
  const std::string requestId = textField(message, "requestId").value_or("");
  // Every refusal carries the current state for this seat, so the client can undo a move it has
  // already shown without asking for a snapshot.
  auto reject = [&](const std::string& reason, const std::string& error) {
    send(conn, {{"type", "rejected"},
                {"requestId", requestId},
                {"reason", reason},
                {"error", error},
                {"payload", payloadFor(*table, seat)}});
  };
  auto base = message.find("baseVersion");
  // A client at version 11 is refused once the table is at 12, even if the move would still be
  // legal. A message without an integer baseVersion skips this check.
  if (base != message.end() && base->is_number_integer() && base->get<std::int64_t>() != table->stateVersion) {
    reject("stale", "The match has moved on since this move was chosen.");
    return;
  }
  const std::uint64_t h = table->handle;
  // Stays empty when a field is missing or out of range, which tells a malformed move apart from
  // one the engine refuses.
  std::optional<Json> result;
  if (type == "play_card") {
    if (auto card = cardText(message)) {
      result = engine_->json(table->boli ? "boli_play_card_instance_json" : "quelt_play_card_json", h, s8,
                             card->c_str());
    }
  } else if (type == "cut_deck") {
    // The upper bound matches the 32-bit argument, so the cast below cannot change the value.
    if (auto cut = intField(message, "cutIndex", 0, UINT32_MAX)) {
      result = engine_->json(table->boli ? "boli_cut_deck_instance_json" : "quelt_cut_deck_json", h, s8,
                             static_cast<std::uint32_t>(*cut));
    }
  } else if (type == "declare_trump" && !table->boli) {
    auto it = message.find("suit");
    if (auto suit = it != message.end() ? suitText(*it) : std::nullopt) {
      result = engine_->json("quelt_declare_trump_json", h, s8, suit->c_str());
    }
  } else if (type == "defer_trump" && !table->boli) {
    if (auto position = intField(message, "position", 0, 255)) {
      result = engine_->json("quelt_defer_trump_json", h, s8, static_cast<std::uint8_t>(*position));
    }
  } else if (type == "place_bid" && table->boli) {
    if (auto amount = intField(message, "amount", 0, UINT32_MAX)) {
      result = engine_->json("boli_place_bid_instance_json", h, s8, static_cast<std::uint32_t>(*amount));
    }
  } else if (type == "pass_bid" && table->boli) {
    result = engine_->json("boli_pass_bid_instance_json", h, s8);
  } else if (type == "declare_quelt" && table->boli) {
    auto it = message.find("suit");
    if (auto suit = it != message.end() ? suitText(*it) : std::nullopt) {
      result = engine_->json("boli_declare_quelt_instance_json", h, s8, suit->c_str());
    }
  } else {
    // Reached when the move exists only in the other game, such as a bid at a quelt table.
    reject("illegal", "That move does not belong to this game.");
    return;
  }
  if (!result) {
    reject("illegal", "Malformed move.");
    return;
  }
  if (!result->value("ok", false)) {
    reject("illegal", result->value("error", "Illegal move."));
    return;
  }
  const std::int64_t before = table->seq;
  applyStep(*table, result->at("match"), result->at("events"), false);
  // Only an accepted move ends the run of missed turns; a rejected one leaves the count as it is.
  if (table->seats[seat]) table->seats[seat]->timeouts = 0;
  noteMove(*table, seat, "human", type, requestId, before);
  // Starts the computer players if the move passed play to one; otherwise applyStep has already
  // opened the next person's turn.
  scheduleBots(*table);
}

}  // namespace zepo::fakeserver
