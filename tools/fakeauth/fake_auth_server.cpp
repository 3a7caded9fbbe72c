/*
 * Serves sign-in, user and profile endpoints over HTTP on the loopback interface, with its state
 * held in memory. A request passes from onRequest to handle, which parses the body, counts the
 * call, serves test controls, applies a queued fault, and then checks the API key and bearer token
 * before the endpoint runs. Signing in takes two steps: authorize hands out a short-lived code
 * tied to a PKCE challenge, and token trades it for a session whose refresh token is replaced at
 * each use. The maps of users, profiles, codes and tokens are shared by the handlers without
 * locks, so requests and direct calls belong on one thread. start has to run before baseUrl is
 * useful, since it sets the port.
 */
#include "tools/fakeauth/fake_auth_server.hpp"

#include <glib.h>
#include <libsoup/soup.h>
#include <sys/random.h>

#include <stdexcept>

#include "tools/devtoken/dev_token.hpp"
#include "tools/loopback_listen.hpp"

namespace zepo::fakeauth {

namespace {

// In seconds. A code issued at 1000 is still accepted at 1300 and refused from 1301.
constexpr std::int64_t kCodeLifetime = 300;

using loopback::BadRequest;
using loopback::boolField;
using loopback::intField;
using loopback::textField;

// The table is null when the URL has no query string. A missing key and an empty value both come
// back as "", so callers cannot tell them apart.
std::string queryValue(GHashTable* query, const char* key) {
  if (query == nullptr) return {};
  const char* v = static_cast<const char*>(g_hash_table_lookup(query, key));
  return v != nullptr ? v : "";
}

std::string header(SoupServerMessage* message, const char* name) {
  const char* v = soup_message_headers_get_one(soup_server_message_get_request_headers(message), name);
  return v != nullptr ? v : "";
}

void reply(SoupServerMessage* message, guint status, const std::string& body,
           const char* type = "application/json") {
  soup_server_message_set_status(message, status, nullptr);
  // An empty body sets no response content, which the 204 replies rely on. SOUP_MEMORY_COPY is
  // needed because body is often a temporary that is gone before the message is sent.
  if (!body.empty()) soup_server_message_set_response(message, type, SOUP_MEMORY_COPY, body.data(), body.size());
}

void replyJson(SoupServerMessage* message, guint status, const Json& body) { reply(message, status, body.dump()); }

// The error shape of the /auth/ endpoints; the /rest/ ones answer with "code" and "message"
// instead.
void authError(SoupServerMessage* message, guint status, const std::string& error, const std::string& description) {
  replyJson(message, status, Json{{"error", error}, {"error_description", description}});
}

// The deepest nesting of arrays and objects a request body may hold (the
// body itself is the first level), the limit the application reads its
// replies with. Copying or writing a value recurses once per level, so a
// deeper body is refused while it is parsed, before anything copies it.
constexpr int kMaxBodyNesting = 64;

// The body's JSON (a discarded value when it is not JSON); BadRequest when
// it nests deeper than kMaxBodyNesting.
Json requestBody(SoupServerMessage* message) {
  SoupMessageBody* body = soup_server_message_get_request_body(message);
  // Flattening returns a reference this function owns, so it is dropped once the bytes have been
  // copied into text.
  GBytes* bytes = soup_message_body_flatten(body);
  gsize size = 0;
  const char* raw = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string text(raw != nullptr ? raw : "", size);
  g_bytes_unref(bytes);
  // An empty body counts as an empty object, so requests without a body pass the object checks
  // further on, while malformed JSON does not.
  if (text.empty()) return Json::object();
  // `depth` is the number of arrays and objects around the one that opens.
  const Json::parser_callback_t limitDepth = [](int depth, Json::parse_event_t event, Json&) {
    // The outermost value opens at depth 0, so the 64th level opens at depth 63 and passes, and
    // the 65th opens at depth 64 and throws.
    const bool opens = event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
    if (opens && depth >= kMaxBodyNesting)
      throw BadRequest("the body nests deeper than " + std::to_string(kMaxBodyNesting) + " levels");
    return true;
  };
  // The false argument silences syntax errors only; a BadRequest thrown by the callback still
  // travels up to onRequest.
  return Json::parse(text, limitDepth, false);
}

// "eq.<value>" filters only.
std::optional<std::string> eqFilter(GHashTable* query, const char* column) {
  std::string v = queryValue(query, column);
  // "eq.abc" gives "abc", and "eq." gives an empty string, which is a filter that matches no id
  // rather than a missing filter.
  if (v.rfind("eq.", 0) != 0) return std::nullopt;
  return v.substr(3);
}

bool validUsername(const std::string& u) {
  // The lengths are in bytes, which equal characters here because the loop below admits ASCII
  // alone.
  if (u.size() < 3 || u.size() > 20 || u.rfind("bot", 0) == 0) return false;
  for (char c : u)
    if (!(g_ascii_islower(c) || g_ascii_isdigit(c) || c == '_')) return false;
  return true;
}

}  // namespace

// The argument counts random bytes, not characters: 9 bytes give 12 characters and 24 give 32. The
// base64url alphabet lets the result go into a URL unescaped.
std::string randomToken(std::size_t bytes) {
  std::string raw(bytes, '\0');
  std::size_t got = 0;
  while (got < bytes) {
    // getrandom may deliver fewer bytes than asked for, so the loop continues from the part
    // already filled.
    ssize_t n = getrandom(raw.data() + got, bytes - got, 0);
    if (n <= 0) throw std::runtime_error("no random bytes");
    got += static_cast<std::size_t>(n);
  }
  return devtoken::base64UrlEncode(raw);
}

// Hashes the verifier's text as it stands, without decoding it first. The 32-byte digest encodes
// to 43 characters, and authorize must have been given the same form for the comparison in token
// to succeed.
std::string s256Challenge(const std::string& verifier) {
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(sum, reinterpret_cast<const guchar*>(verifier.data()), static_cast<gssize>(verifier.size()));
  guint8 digest[32];
  gsize length = sizeof digest;
  g_checksum_get_digest(sum, digest, &length);
  g_checksum_free(sum);
  return devtoken::base64UrlEncode(std::string(reinterpret_cast<const char*>(digest), length));
}

// The later initialisers read options_, not the parameter, which has been moved from by then.
// Members are initialised in declaration order, so options_ must stay declared before secret_ and
// nextEmail_.
FakeAuthServer::FakeAuthServer(FakeAuthOptions options)
    : options_(std::move(options)),
      secret_(options_.tokenSecret.empty() ? devtoken::secretFromEnvironment() : options_.tokenSecret),
      nextEmail_(options_.defaultEmail) {}

FakeAuthServer::~FakeAuthServer() {
  // Paused messages are answered and their references dropped while the server still exists.
  releaseStalled();
  if (server_ != nullptr) {
    soup_server_disconnect(server_);
    g_object_unref(server_);
  }
}

void FakeAuthServer::start() {
  server_ = soup_server_new(nullptr, nullptr);
  // A null path makes this the default handler for every URL, leaving the routing to handle. The
  // raw this pointer is kept by the server, so the object must stay at one address while it runs.
  soup_server_add_handler(server_, nullptr, &FakeAuthServer::onRequest, this, nullptr);
  port_ = loopback::listenOnLoopback(server_, options_.port);
  // Writes the store at once, so a reader finds a file even before the first account exists.
  saveProfiles();
}

void FakeAuthServer::saveProfiles() const {
  // An empty path turns the store off.
  if (options_.profileStore.empty()) return;
  Json rows = Json::array();
  for (const auto& [id, row] : profiles_) rows.push_back(row);
  const std::string text = rows.dump();
  GError* error = nullptr;
  // Written whole under a temporary name and renamed, so a reader never
  // sees half a file.
  if (!g_file_set_contents(options_.profileStore.c_str(), text.data(), static_cast<gssize>(text.size()), &error)) {
    // A failed write is only logged. The profiles in memory remain the ones that requests are
    // answered from.
    g_warning("zepo_fakeauth: cannot write the profile store: %s", error->message);
    g_clear_error(&error);
  }
}

std::string FakeAuthServer::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakeAuthServer::injectFault(const std::string& pathPrefix, Fault fault, int count) {
  faults_.push_back({pathPrefix, fault, count});
}

// Scans in the order the faults were added, and the first matching prefix wins. With "/auth/"
// queued for 2 uses and "/auth/v1/token" behind it, two requests under /auth/ take the first entry
// before the second can apply.
std::optional<Fault> FakeAuthServer::takeFault(const std::string& path) {
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (path.rfind(it->prefix, 0) != 0) continue;
    // Copied before the erase below, which destroys the entry that it points to.
    Fault f = it->fault;
    if (--it->remaining <= 0) faults_.erase(it);
    return f;
  }
  return std::nullopt;
}

void FakeAuthServer::releaseStalled() {
  // The list is moved out first, so stalled_ is already empty while the messages are answered.
  auto stalled = std::move(stalled_);
  stalled_.clear();
  for (SoupServerMessage* m : stalled) {
    reply(m, 503, R"({"message":"stalled request released"})");
    // Unpausing lets the reply go out, and the unref balances the reference taken when the request
    // was stalled.
    soup_server_message_unpause(m);
    g_object_unref(m);
  }
}

std::vector<std::string> FakeAuthServer::issuedTokens() const { return issued_; }

int FakeAuthServer::count(const std::string& endpoint) const {
  // Keys are the method, a space and the path without its query, such as "POST /auth/v1/token". An
  // endpoint that was not called counts 0.
  auto it = counts_.find(endpoint);
  return it == counts_.end() ? 0 : it->second;
}

std::optional<Json> FakeAuthServer::profileOf(const std::string& userId) const {
  auto it = profiles_.find(userId);
  if (it == profiles_.end()) return std::nullopt;
  return it->second;
}

// Compares the address exactly, including case, and gives an empty string when no user has it.
std::string FakeAuthServer::userIdOf(const std::string& email) const {
  for (const auto& [id, user] : users_)
    if (user.email == email) return id;
  return {};
}

std::size_t FakeAuthServer::liveRefreshTokens() const {
  std::size_t n = 0;
  // Spent tokens stay in the map, marked used, so its size is not the number of live ones.
  for (const auto& [token, r] : refreshTokens_) n += r.used ? 0 : 1;
  return n;
}

// Reduces a name to characters validUsername accepts, then numbers it until it is free:
// "Bob.Smith" becomes "bobsmith", and "bobsmith_2" if that is taken. Stems that are too short or
// start with "bot" get a prefix, so "bot7" becomes "playerbot7".
std::string FakeAuthServer::uniqueUsername(const std::string& base) const {
  std::string stem;
  for (char c : base)
    if (g_ascii_isalnum(c) || c == '_') stem += g_ascii_tolower(c);
  if (stem.size() < 3 || stem.rfind("bot", 0) == 0) stem = "player" + stem;
  // Leaves 6 of the 20 characters for the suffix, enough for an underscore and five digits.
  if (stem.size() > 14) stem.resize(14);
  auto taken = [this](const std::string& u) {
    for (const auto& [id, row] : profiles_)
      if (row.value("username", "") == u) return true;
    return false;
  };
  std::string candidate = stem;
  for (int n = 2; taken(candidate); ++n) candidate = stem + "_" + std::to_string(n);
  return candidate;
}

// Finds the user by address or creates one together with a profile row, so code holding a user id
// can expect a row in profiles_.
FakeAuthServer::User& FakeAuthServer::userFor(const std::string& email) {
  for (auto& [id, user] : users_)
    if (user.email == email) return user;
  char id[40];
  // Ids follow the order of creation, so the same sequence of sign-ins gives the same ids. The
  // 24-character prefix and 12 digits make 36 characters, and the buffer has room for the NUL.
  g_snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", nextUser_++);
  User& user = users_[id];
  user.id = id;
  user.email = email;
  const std::string local = email.substr(0, email.find('@'));
  // The right-hand side is evaluated before profiles_[id] inserts anything, so uniqueUsername
  // scans only finished rows. A null row in the map would make its lookup throw.
  profiles_[id] = Json{{"id", id},
                       {"username", uniqueUsername(local)},
                       {"display_name", local},
                       {"avatar_url", nullptr},
                       {"onboarded", false}};
  saveProfiles();
  return user;
}

// Empty strings leave the existing username and display name alone, but onboarded is overwritten
// on each call, including for a user that already exists.
std::string FakeAuthServer::seedUser(const std::string& email, const std::string& username,
                                     const std::string& displayName, bool onboarded) {
  User& user = userFor(email);
  Json& row = profiles_[user.id];
  if (!username.empty()) row["username"] = username;
  if (!displayName.empty()) row["display_name"] = displayName;
  row["onboarded"] = onboarded;
  saveProfiles();
  return user.id;
}

Json FakeAuthServer::userJson(const User& user) const {
  return Json{{"id", user.id},
              {"aud", "authenticated"},
              {"role", "authenticated"},
              {"email", user.email},
              {"app_metadata", Json{{"provider", "google"}}},
              {"user_metadata", user.metadata}};
}

// The session id comes from the caller: a fresh one at sign-in, the old one at a refresh. That
// shared id lets logout find the refresh tokens of the whole chain. An unknown user id throws from
// at().
Json FakeAuthServer::issueSession(const std::string& userId, const std::string& sessionId) {
  const User& user = users_.at(userId);
  devtoken::TokenClaims claims;
  claims.subject = userId;
  claims.email = user.email;
  claims.issuedAt = devtoken::nowEpochSeconds();
  claims.expiresAt = claims.issuedAt + options_.accessTokenTtl;
  claims.sessionId = sessionId;
  // Without a random id, two tokens for the same session signed in the same second would be
  // identical.
  claims.tokenId = randomToken(9);
  const std::string access = devtoken::sign(claims, secret_);
  const std::string refresh = randomToken(24);
  refreshTokens_[refresh] = Refresh{userId, sessionId, false};
  // Access and refresh tokens are recorded in pairs, in the order they were issued.
  issued_.push_back(access);
  issued_.push_back(refresh);
  return Json{{"access_token", access},
              {"token_type", "bearer"},
              {"expires_in", options_.accessTokenTtl},
              {"expires_at", claims.expiresAt},
              {"refresh_token", refresh},
              {"user", userJson(user)}};
}

// A valid signature is not enough: the subject must also be a user this server knows, because a
// token signed with the same secret may name someone else. Callers can therefore look the id up in
// users_ with at().
std::optional<std::string> FakeAuthServer::bearerUser(SoupServerMessage* message) const {
  const std::string auth = header(message, "Authorization");
  if (auth.rfind("Bearer ", 0) != 0) return std::nullopt;
  auto claims = devtoken::verify(auth.substr(7), secret_, devtoken::nowEpochSeconds());
  if (!claims || users_.count(claims->subject) == 0) return std::nullopt;
  return claims->subject;
}

void FakeAuthServer::onRequest(SoupServer*, SoupServerMessage* message, const char* path, GHashTable* query,
                               void* data) {
  const std::string where = path != nullptr ? path : "";
  // A request that does not hold what its endpoint reads is answered 400;
  // nothing a client sends stops the server.
  try {
    // data is the this pointer registered in start. The callback is invoked from C code, which
    // exceptions must not cross, so they all have to end in this function.
    static_cast<FakeAuthServer*>(data)->handle(message, where, query);
  } catch (const BadRequest& e) {
    // The path prefix picks the error shape that clients of each API expect.
    if (where.rfind("/auth/", 0) == 0) {
      authError(message, 400, "validation_failed", e.what());
    } else {
      replyJson(message, 400, Json{{"code", "22P02"}, {"message", e.what()}});
    }
  } catch (const std::exception& e) {
    g_warning("zepo_fakeauth: %s %s failed: %s", soup_server_message_get_method(message), where.c_str(), e.what());
    replyJson(message, 400, Json{{"message", "malformed request"}});
  }
}

void FakeAuthServer::handle(SoupServerMessage* message, const std::string& path, GHashTable* query) {
  const std::string method = soup_server_message_get_method(message);
  // Parsing comes before counting, so a body refused for its nesting does not show up in the
  // counts.
  const Json body = requestBody(message);
  ++counts_[method + " " + path];

  // Handled ahead of the faults and the key check, so a fault queued for "/" cannot block the
  // controls, and they need no API key.
  if (path.rfind("/_test/", 0) == 0) {
    // Answers like an unknown path when the controls are switched off.
    if (!options_.testControls) {
      replyJson(message, 404, Json{{"message", "not found"}});
      return;
    }
    handleTestControl(message, path, body);
    return;
  }
  // A fault takes effect before any credentials are read, so even a request without a key receives
  // it and uses up one of its count.
  if (auto fault = takeFault(path)) {
    switch (*fault) {
      case Fault::serverError:
        reply(message, 500, R"({"message":"internal server error"})");
        return;
      case Fault::garbage:
        reply(message, 200, "<html>definitely not JSON", "text/html");
        return;
      case Fault::refuse:
        authError(message, 400, "invalid_grant", "Invalid Refresh Token: Refresh Token Not Found");
        return;
      case Fault::stall:
        // The extra reference keeps the message alive while it is paused. Nothing is sent until
        // releaseStalled answers it.
        g_object_ref(message);
        soup_server_message_pause(message);
        stalled_.push_back(message);
        return;
    }
  }
  // Routed before the key check because a browser opens this address directly and cannot add an
  // apikey header to a plain navigation.
  if (path == "/auth/v1/authorize" && method == "GET") {
    authorize(message, query);
    return;
  }
  if (header(message, "apikey") != options_.anonKey) {
    replyJson(message, 401, Json{{"message", "Invalid API key"}});
    return;
  }
  if (path == "/auth/v1/token" && method == "POST") {
    token(message, query, body);
    return;
  }
  // Worked out once for the endpoints below, each of which sends its own 401 when it is empty. A
  // path that matches none of them gets 404 with or without a token.
  const std::optional<std::string> user = bearerUser(message);
  if (path == "/auth/v1/logout" && method == "POST") {
    if (!user) {
      authError(message, 401, "invalid_token", "invalid JWT");
      return;
    }
    const std::string auth = header(message, "Authorization").substr(7);
    const auto claims = devtoken::verify(auth, secret_, devtoken::nowEpochSeconds());
    // Tokens are marked rather than erased, so a later refresh with one is answered as already
    // used, not as unknown.
    for (auto& [token, r] : refreshTokens_)
      if (r.sessionId == claims->sessionId) r.used = true;
    reply(message, 204, "");
    return;
  }
  if (path == "/auth/v1/user") {
    if (!user) {
      authError(message, 401, "invalid_token", "invalid JWT");
      return;
    }
    User& u = users_.at(*user);
    // Any method other than PUT just reads the user.
    if (method == "PUT") {
      if (!body.is_object() || (body.contains("data") && !body["data"].is_object())) {
        authError(message, 400, "validation_failed", "Invalid user attributes");
        return;
      }
      // Merges key by key: metadata {a:1, b:2} with data {b:3} becomes {a:1, b:3}. body is const,
      // and operator[] on a const value needs the key to exist, hence the contains check.
      if (body.contains("data"))
        for (auto& [k, v] : body["data"].items()) u.metadata[k] = v;
    }
    replyJson(message, 200, userJson(u));
    return;
  }
  if (path.rfind("/rest/v1/", 0) == 0) {
    if (!user) {
      replyJson(message, 401, Json{{"code", "PGRST301"}, {"message", "JWT invalid"}});
      return;
    }
    if (path == "/rest/v1/profiles") {
      profiles(message, method, query, *user, body);
      return;
    }
    if (path == "/rest/v1/rpc/is_username_available" && method == "POST") {
      if (!body.is_object() || !body.contains("p_username") || !body["p_username"].is_string()) {
        replyJson(message, 400, Json{{"code", "PGRST202"}, {"message", "missing p_username"}});
        return;
      }
      // The comparison is exact and covers all rows, so a caller's own current name is reported as
      // taken.
      const std::string wanted = body["p_username"].get<std::string>();
      bool free = true;
      for (const auto& [id, row] : profiles_)
        if (row.value("username", "") == wanted) free = false;
      // The reply is a bare JSON true or false, not an object.
      replyJson(message, 200, free);
      return;
    }
  }
  replyJson(message, 404, Json{{"message", "not found"}});
}

void FakeAuthServer::authorize(SoupServerMessage* message, GHashTable* query) {
  const std::string redirect = queryValue(query, "redirect_to");
  const std::string challenge = queryValue(query, "code_challenge");
  if (queryValue(query, "provider") != "google") {
    authError(message, 400, "validation_failed", "Unsupported provider");
    return;
  }
  // The target must equal the configured one exactly, since the sign-in code is appended to it.
  if (redirect != options_.redirectTarget) {
    authError(message, 400, "validation_failed", "redirect_to is not allowed");
    return;
  }
  // The method name is compared without regard to case, so "S256" and "s256" both pass.
  if (challenge.empty() || g_ascii_strcasecmp(queryValue(query, "code_challenge_method").c_str(), "s256") != 0) {
    authError(message, 400, "validation_failed", "PKCE with an S256 challenge is required");
    return;
  }
  // There is no account chooser: whoever nextEmail_ names is signed in, and created on first use.
  const User& user = userFor(nextEmail_);
  const std::string code = randomToken(18);
  // The challenge is kept with the code, so that token can demand the verifier it was made from.
  codes_[code] = Code{challenge, user.id, devtoken::nowEpochSeconds() + kCodeLifetime};
  // Appending "?code=" relies on the redirect target having no query string of its own.
  soup_server_message_set_redirect(message, 302, (redirect + "?code=" + code).c_str());
}

void FakeAuthServer::token(SoupServerMessage* message, GHashTable* query, const Json& body) {
  const std::string grant = queryValue(query, "grant_type");
  if (!body.is_object()) {
    authError(message, 400, "validation_failed", "Could not parse request body as JSON");
    return;
  }
  if (grant == "pkce") {
    const std::string code = textField(body, "auth_code");
    const std::string verifier = textField(body, "code_verifier");
    auto it = codes_.find(code);
    // An expired code is removed when someone presents it; an unknown one gets the same answer.
    if (it == codes_.end() || it->second.expiresAt < devtoken::nowEpochSeconds()) {
      if (it != codes_.end()) codes_.erase(it);
      authError(message, 404, "flow_state_not_found", "Invalid or expired sign-in code");
      return;
    }
    // Copied because the erase on the next line destroys the stored entry.
    const Code entry = it->second;
    codes_.erase(it);  // one attempt per code
    // 43 is the shortest verifier PKCE allows. A wrong verifier has already used up the code, so
    // the client must begin again at authorize.
    if (verifier.size() < 43 || s256Challenge(verifier) != entry.challenge) {
      authError(message, 400, "bad_code_verifier", "Code challenge does not match previously saved code verifier");
      return;
    }
    replyJson(message, 200, issueSession(entry.userId, randomToken(12)));
    return;
  }
  if (grant == "refresh_token") {
    auto it = refreshTokens_.find(textField(body, "refresh_token"));
    if (it == refreshTokens_.end()) {
      authError(message, 400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
      return;
    }
    if (it->second.used) {
      authError(message, 400, "refresh_token_already_used", "Invalid Refresh Token: Already Used");
      return;
    }
    // Marked before the new pair is issued, so each refresh token works once. The copy below is
    // taken because issueSession inserts into the same container while still reading the ids
    // passed to it.
    it->second.used = true;
    const Refresh used = it->second;
    replyJson(message, 200, issueSession(used.userId, used.sessionId));
    return;
  }
  authError(message, 400, "unsupported_grant_type", "Unsupported grant type");
}

void FakeAuthServer::profiles(SoupServerMessage* message, const std::string& method, GHashTable* query,
                              const std::string& user, const Json& body) {
  // Every request addresses a single row by id; anything else is refused before the method is
  // looked at.
  const std::optional<std::string> id = eqFilter(query, "id");
  if (!id) {
    replyJson(message, 400, Json{{"code", "PGRST100"}, {"message", "only id=eq.<uid> filters are served"}});
    return;
  }
  auto row = profiles_.find(*id);
  if (method == "GET") {
    Json rows = Json::array();
    // Any signed-in user may read any row. An id without a row gives an empty array with status
    // 200, not a 404.
    if (row != profiles_.end()) {
      std::string select = queryValue(query, "select");
      if (select.empty() || select == "*") {
        rows.push_back(row->second);
      } else {
        Json picked = Json::object();
        gchar** columns = g_strsplit(select.c_str(), ",", -1);
        // Spaces around names are trimmed and unknown columns are skipped, so "id, nope" returns
        // just the id.
        for (gchar** c = columns; *c != nullptr; ++c) {
          std::string name = g_strstrip(*c);
          if (row->second.contains(name)) picked[name] = row->second[name];
        }
        g_strfreev(columns);
        rows.push_back(picked);
      }
    }
    replyJson(message, 200, rows);
    return;
  }
  if (method == "PATCH") {
    // Writing is narrower than reading: the filter must name the caller's own row.
    if (*id != user) {
      replyJson(message, 403, Json{{"code", "42501"}, {"message", "permission denied for this row"}});
      return;
    }
    // Answers 204 without changing anything, like an update that matches no rows.
    if (!body.is_object() || row == profiles_.end()) {
      reply(message, 204, "");
      return;
    }
    if (body.contains("username")) {
      if (!body["username"].is_string() || !validUsername(body["username"].get<std::string>())) {
        replyJson(message, 400, Json{{"code", "23514"}, {"message", "new row violates check constraint \"username_format\""}});
        return;
      }
      // The caller's own row is skipped, so sending the current username again is not a conflict.
      for (const auto& [otherId, other] : profiles_)
        if (otherId != *id && other.value("username", "") == body["username"].get<std::string>()) {
          replyJson(message, 409, Json{{"code", "23505"},
                                       {"details", "Key (username) already exists."},
                                       {"hint", nullptr},
                                       {"message", "duplicate key value violates unique constraint \"profiles_username_key\""}});
          return;
        }
    }
    // The columns' types, as the database checks them.
    for (const char* column : {"display_name", "avatar_url"})
      if (body.contains(column) && !body[column].is_string() && !body[column].is_null())
        throw BadRequest(std::string("invalid input syntax for type text: ") + column);
    if (body.contains("onboarded") && !body["onboarded"].is_boolean())
      throw BadRequest("invalid input syntax for type boolean: onboarded");
    // Reached only after every check has passed, so a refused request leaves the row as it was.
    // Columns outside this list, id among them, are ignored without an error.
    for (const char* column : {"username", "display_name", "avatar_url", "onboarded"})
      if (body.contains(column)) row->second[column] = body[column];
    saveProfiles();
    reply(message, 204, "");
    return;
  }
  replyJson(message, 405, Json{{"message", "method not allowed"}});
}

// The first three paths only read and ignore the body and the method; the ones after the object
// check change state.
void FakeAuthServer::handleTestControl(SoupServerMessage* message, const std::string& path, const Json& body) {
  if (path == "/_test/issued") {
    replyJson(message, 200, Json(issued_));
    return;
  }
  if (path == "/_test/profiles") {
    Json rows = Json::array();
    for (const auto& [id, row] : profiles_) rows.push_back(row);
    replyJson(message, 200, rows);
    return;
  }
  if (path == "/_test/stats") {
    replyJson(message, 200, Json(counts_));
    return;
  }
  if (!body.is_object()) {
    replyJson(message, 400, Json{{"message", "a JSON object is required"}});
    return;
  }
  if (path == "/_test/fault") {
    static const std::map<std::string, Fault> kinds{
        {"500", Fault::serverError}, {"garbage", Fault::garbage}, {"stall", Fault::stall}, {"refuse", Fault::refuse}};
    auto kind = kinds.find(textField(body, "fault"));
    const std::string prefix = textField(body, "path");
    // An empty prefix is refused because it would match every path.
    if (kind == kinds.end() || prefix.empty()) {
      replyJson(message, 400, Json{{"message", "path and fault (500, garbage, stall, refuse) are required"}});
      return;
    }
    injectFault(prefix, kind->second, static_cast<int>(intField(body, "count", 1, 1000000, 1)));
    reply(message, 204, "");
    return;
  }
  if (path == "/_test/next-account") {
    setNextAccount(textField(body, "email", options_.defaultEmail));
    reply(message, 204, "");
    return;
  }
  if (path == "/_test/seed-user") {
    const std::string id = seedUser(textField(body, "email"), textField(body, "username"),
                                    textField(body, "display_name"), boolField(body, "onboarded", false));
    replyJson(message, 200, Json{{"id", id}});
    return;
  }
  replyJson(message, 404, Json{{"message", "not found"}});
}

}  // namespace zepo::fakeauth
