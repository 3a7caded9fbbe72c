/*
 * Speaks HTTP to the account service and keeps one session alive. Sign-ins go through tokenRequest
 * to setSession, which stores the session, announces it and schedules its refresh. Database calls
 * and metadata updates first pass freshEnough, so a token that is due is renewed before they are
 * sent. generation_ counts changes of session: a refresh, logout or store answer that began under
 * an older count no longer changes it. Answers that set or end the session check a lifetime token
 * first, as they may come after the client is gone. initialize must run first, since it sets the
 * address, the key and the link subscription.
 */
#include "app/social/supabase/supabase_http_client.hpp"

#include <gio/gio.h>
#include <glib.h>
#include <sys/random.h>

#include <algorithm>
#include <string_view>

#include "app/rt/error_sink.hpp"
#include "app/shell/env.hpp"
#include "app/shell/log.hpp"
#include "app/social/auth_controller.hpp"

namespace zepo::social {

namespace {

constexpr std::size_t kVerifierBytes = 32;  // 43 base64url characters
// A token with this little time left is treated as spent, since it could expire on its way to the
// service.
constexpr std::int64_t kFreshMarginSeconds = 10;
// Expiry values beyond these are not a real session's: the year 9999, and a
// lifetime of ten years.
constexpr std::int64_t kLatestExpiry = 253402300799;
constexpr std::int64_t kLongestLifetime = std::int64_t{10} * 366 * 24 * 3600;

// The URL alphabet without padding, so the text needs no escaping in a query. The bytes fb ff
// encode to "+/8=" and come out as "-_8".
std::string base64Url(const std::string& bytes) {
  gchar* raw = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string text(raw);
  g_free(raw);
  for (char& c : text) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  while (!text.empty() && text.back() == '=') text.pop_back();
  return text;
}

std::string s256(const std::string& text) {
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(sum, reinterpret_cast<const guchar*>(text.data()), static_cast<gssize>(text.size()));
  guint8 digest[32];
  gsize length = sizeof digest;
  g_checksum_get_digest(sum, digest, &length);
  g_checksum_free(sum);
  return base64Url(std::string(reinterpret_cast<const char*>(digest), length));
}

std::string kernelRandom(std::size_t bytes) {
  std::string raw(bytes, '\0');
  std::size_t got = 0;
  // getrandom may give fewer bytes than asked, so the loop goes on from where the last call
  // stopped. A call that gives none ends in an exception, never in a string still partly zero.
  while (got < bytes) {
    ssize_t n = getrandom(raw.data() + got, bytes - got, 0);
    if (n <= 0) throw std::runtime_error("no random bytes available");
    got += static_cast<std::size_t>(n);
  }
  return raw;
}

// With no reserved characters allowed through and UTF-8 encoded too, a value cannot end its query
// parameter or start another: "a&b" becomes "a%26b".
std::string escape(const std::string& text) {
  gchar* raw = g_uri_escape_string(text.c_str(), nullptr, FALSE);
  std::string out(raw);
  g_free(raw);
  return out;
}

// Table, column and procedure names are fixed by the application; anything
// else is refused rather than put into an address.
void requireName(const std::string& name, const char* what) {
  const bool ok = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return g_ascii_islower(c) || g_ascii_isdigit(c) || c == '_';
  });
  if (!ok) throw std::invalid_argument(std::string("invalid ") + what + " name");
}

// Blanks are dropped and each name between commas is checked: "id, name" becomes "id,name", "*"
// passes, and "id,,name" is refused because the middle name is empty.
std::string selectList(const std::string& columns) {
  std::string out;
  for (char c : columns)
    if (c != ' ') out += c;
  gchar** parts = g_strsplit(out.c_str(), ",", -1);
  for (gchar** p = parts; *p != nullptr; ++p) {
    const std::string part = *p;
    if (part != "*") requireName(part, "column");
  }
  g_strfreev(parts);
  return out;
}

// Text that is not JSON gives a discarded value instead of an exception. Such a value is neither
// object nor array, so textOf finds nothing in it and the callers' type checks turn it away.
Json parseBody(const std::string& body) { return Json::parse(body, nullptr, false); }

// The order of `keys` is the order of preference. A value that is missing, empty or not a string
// is passed over, so a numeric "code" reads as no code.
std::string textOf(const Json& object, std::initializer_list<const char*> keys) {
  if (!object.is_object()) return {};
  for (const char* key : keys) {
    auto it = object.find(key);
    if (it != object.end() && it->is_string() && !it->get<std::string>().empty()) return it->get<std::string>();
  }
  return {};
}

// A token as it may go into a header: visible ASCII only (no control
// character, blank or byte beyond ASCII that would split or cut the header).
bool isHeaderSafeToken(const std::string& token) {
  return !token.empty() && std::all_of(token.begin(), token.end(), [](char c) { return c > 0x20 && c < 0x7f; });
}

// A whole number of seconds within [1, limit], as the JSON gives it; none
// for anything else (a fraction, a negative, a number beyond the limit).
std::optional<std::int64_t> secondsIn(const Json& value, std::int64_t limit) {
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    // Compared as unsigned before the cast: a value above the signed range would otherwise turn
    // negative. As `limit` itself fits, the cast after the check loses nothing.
    if (n >= 1 && n <= static_cast<std::uint64_t>(limit)) return static_cast<std::int64_t>(n);
    return std::nullopt;
  }
  if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    if (n >= 1 && n <= limit) return n;
  }
  return std::nullopt;
}

// Network failures, time-outs and oversized answers as the user reads them.
std::exception_ptr asUnavailable(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const net::HttpTimeoutError&) {
    return std::make_exception_ptr(AuthUnavailableError(kNoAnswerMessage));
  } catch (const net::HttpReplyTooLargeError&) {
    return std::make_exception_ptr(AuthUnavailableError(kTooLargeMessage));
  } catch (const net::HttpTransportError&) {
    return std::make_exception_ptr(AuthUnavailableError(kUnreachableMessage));
  } catch (...) {
    return error;
  }
}

// An authentication endpoint's refusal or failure.
[[noreturn]] void throwAuthFailure(const net::HttpResponse& reply, const std::string& prefix) {
  // Only a 4xx is an answer about the request itself. Any other status throws the "unavailable"
  // type, which refreshNow retries without ending the session.
  if (reply.status >= 500 || reply.status < 400) {
    throw AuthUnavailableError("The account service is unavailable right now (HTTP " + std::to_string(reply.status) +
                               "). Try again later.");
  }
  // The message takes the first field that still has text after cleaning, while the code prefers
  // error_code to error. A body with error "invalid_grant" and error_description "Token expired"
  // shows "Token expired" and carries the code "invalid_grant".
  const Json body = parseBody(reply.body);
  std::string detail;
  for (const char* key : {"error_description", "msg", "message", "error"}) {
    if (detail.empty()) detail = shownServiceText(textOf(body, {key}));
  }
  if (detail.empty()) detail = "HTTP " + std::to_string(reply.status);
  throw AuthApiError(reply.status, prefix + detail, textOf(body, {"error_code", "error"}));
}

// A database answer that is not a success.
[[noreturn]] void throwDatabaseFailure(const net::HttpResponse& reply) {
  const Json body = parseBody(reply.body);
  const std::string code = textOf(body, {"code"});
  std::string message = textOf(body, {"message", "msg", "error_description", "error"});
  if (message.empty()) message = "The account service answered HTTP " + std::to_string(reply.status);
  throw DatabaseError(code, message);
}

}  // namespace

// Both the status and the code must say that the grant is over, because a true answer makes
// refreshNow drop the session and its kept copy. 400 with "invalid_grant" is true; 429 with the
// same code is false, as is 400 with an unknown or empty code.
bool isRevokedGrant(int status, const std::string& code) {
  if (status < 400 || status >= 500 || status == 408 || status == 429) return false;
  static constexpr std::string_view kEnded[] = {
      "invalid_grant",   "refresh_token_not_found", "refresh_token_already_used", "session_not_found",
      "session_expired", "user_not_found",          "user_banned"};
  return std::find(std::begin(kEnded), std::end(kEnded), code) != std::end(kEnded);
}

bool isAllowedServiceUrl(const std::string& url) { return shell::isSecureOrLoopbackUrl(url); }

// Makes service text fit for one line: each run of blanks and unprintable characters becomes one
// space, and those at either end vanish. Text over the limit is cut to one character less than it,
// leaving room for the ellipsis. With a limit of 5, "abcdefg" is read up to "abcdef", cut to
// "abcd" and shown as "abcd" plus the ellipsis.
std::string shownServiceText(const std::string& text) {
  // Invalid bytes are replaced first, because the g_utf8 stepping below expects valid UTF-8.
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string out;
  std::size_t characters = 0;
  bool blank = false;  // a blank is owed before the next character shown
  // One character beyond the limit tells that the text must be cut.
  for (const gchar* p = valid; *p != '\0' && characters <= kMaxShownServiceText; p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    if (g_unichar_isspace(c) || !g_unichar_isprint(c)) {
      blank = !out.empty();
      continue;
    }
    if (blank) {
      out += ' ';
      ++characters;
      blank = false;
    }
    out.append(p, static_cast<std::size_t>(g_utf8_next_char(p) - p));
    ++characters;
  }
  g_free(valid);
  if (characters > kMaxShownServiceText) {
    out.erase(static_cast<std::size_t>(g_utf8_offset_to_pointer(out.c_str(), kMaxShownServiceText - 1) - out.c_str()));
    while (!out.empty() && out.back() == ' ') out.pop_back();
    out += "\u2026";
  }
  return out;
}

BrowserOpener gioBrowserOpener(rt::Scheduler& scheduler) {
  rt::Scheduler* loop = &scheduler;
  return [loop](const std::string& url) {
    auto* promise = new rt::Promise<void>(*loop);
    // Taken before the launch, as the callback then owns the promise and deletes it.
    rt::Future<void> opened = promise->future();
    g_app_info_launch_default_for_uri_async(
        url.c_str(), nullptr, nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
          // Takes the promise back from the C callback's data pointer, so both the failure and the
          // success path free it.
          std::unique_ptr<rt::Promise<void>> promise(static_cast<rt::Promise<void>*>(data));
          GError* error = nullptr;
          if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
            std::string why = error != nullptr ? error->message : "unknown error";
            g_clear_error(&error);
            promise->setException(AuthError("Could not open the browser: " + why));
            return;
          }
          promise->setValue();
        },
        promise);
    return opened;
  };
}

// ---------------------------------------------------------------- client

SupabaseHttpClient::SupabaseHttpClient(rt::Scheduler& scheduler, Parts parts)
    : scheduler_(scheduler), parts_(std::move(parts)), refreshTimer_(scheduler) {
  // The transport is the one part without a default. Without a vault the session lasts for this
  // run only, and without `links` a browser sign-in's return is never seen.
  if (!parts_.http) throw std::invalid_argument("SupabaseHttpClient needs an HTTP transport");
  requests_ = std::make_unique<net::ServiceRequests>(scheduler, *parts_.http, parts_.timings.requestTimeout);
  if (!parts_.vault) parts_.vault = std::make_shared<MemorySessionVault>(scheduler);
  if (!parts_.randomBytes) parts_.randomBytes = kernelRandom;
  if (!parts_.openBrowser) parts_.openBrowser = gioBrowserOpener(scheduler);
}

SupabaseHttpClient::~SupabaseHttpClient() {
  // Ended before the members go, so that guarded callbacks still waiting on the loop find the
  // client gone and do nothing.
  lifetime_.end();
  refreshTimer_.cancel();
}

std::int64_t SupabaseHttpClient::nowSeconds() const { return scheduler_.nowEpochMs() / 1000; }

std::string SupabaseHttpClient::randomText(std::size_t bytes) { return base64Url(parts_.randomBytes(bytes)); }

std::optional<SupabaseHttpClient::Session> SupabaseHttpClient::sessionFromJson(const Json& json,
                                                                             std::int64_t nowSeconds) {
  if (!json.is_object()) return std::nullopt;
  Session s;
  s.accessToken = textOf(json, {"access_token"});
  s.refreshToken = textOf(json, {"refresh_token"});
  auto user = json.find("user");
  if (user != json.end() && user->is_object()) {
    s.userId = textOf(*user, {"id"});
    s.email = textOf(*user, {"email"});
  }
  // The lifetime counts from this computer's clock when the answer gives it
  // (a clock that is off does not make a fresh token look expired); else the
  // absolute time. Either one out of range makes the answer unreadable.
  auto expiresAt = json.find("expires_at");
  auto expiresIn = json.find("expires_in");
  std::optional<std::int64_t> at, in;
  // A field that is present but unusable rejects the whole answer, even when the other one is
  // good. With the clock at 1000000, expires_in 3600 gives 1003600 whatever valid expires_at comes
  // with it.
  if (expiresAt != json.end() && !(at = secondsIn(*expiresAt, kLatestExpiry))) return std::nullopt;
  if (expiresIn != json.end() && !(in = secondsIn(*expiresIn, kLongestLifetime))) return std::nullopt;
  if (in) {
    s.expiresAt = nowSeconds + *in;
  } else if (at) {
    s.expiresAt = *at;
  }
  // Both tokens, a user id and an end time are required; only the email may be missing. The rest
  // of the client relies on this and does not check a held session again.
  if (!isHeaderSafeToken(s.accessToken) || !isHeaderSafeToken(s.refreshToken) || s.userId.empty() ||
      s.expiresAt == 0) {
    return std::nullopt;
  }
  return s;
}

// Uses the field names sessionFromJson reads, as the kept text comes back through it. Only the
// absolute expires_at is written: a lifetime in seconds would start anew each time the session is
// restored.
Json SupabaseHttpClient::sessionToJson(const Session& s) {
  return Json{{"access_token", s.accessToken},
              {"refresh_token", s.refreshToken},
              {"expires_at", s.expiresAt},
              {"user", Json{{"id", s.userId}, {"email", s.email}}}};
}

// The refresh token stays inside the client: AuthSession has no field for it.
std::optional<AuthSession> SupabaseHttpClient::currentSession() const {
  if (!session_) return std::nullopt;
  AuthSession out{session_->accessToken, session_->userId, std::nullopt};
  if (!session_->email.empty()) out.email = session_->email;
  return out;
}

rt::Future<void> SupabaseHttpClient::initialize(const SupabaseOptions& options) {
  if (!isAllowedServiceUrl(options.url)) {
    return rt::makeFailedFuture<void>(
        scheduler_, std::make_exception_ptr(AuthError(
                        "The account service address must use https (plain http only for this computer).")));
  }
  options_ = options;
  // Trailing slashes go because every path appended starts with one. base_ is also the vault's
  // key, so the address finds the same kept session with or without a slash at its end.
  base_ = options.url;
  while (!base_.empty() && base_.back() == '/') base_.pop_back();
  // The secret store may be slow (an unlock prompt, a loaded machine):
  // after storePatience the start goes on signed out, and a session the
  // store hands over later is taken then, unless a sign-in came first.
  auto token = lifetime_.token();
  auto started = std::make_shared<bool>(false);
  // Reached from the store's answer or from the failed wait, whichever is first. The shared flag
  // makes the second call do nothing, else the links would be subscribed twice and initialSession
  // sent again.
  auto start = [this, token, started] {
    if (!token.alive() || *started) return;
    *started = true;
    initialized_ = true;
    emit(AuthChangeEvent::initialSession);
    // A restored session does not pass through setSession, so no refresh timer is set for it yet.
    // This refresh sets one when it succeeds, or a retry when the service cannot be reached.
    if (session_ && options_.autoRefreshToken) refreshNow().ignore();
    if (parts_.links != nullptr && options_.detectSessionInLinks) {
      parts_.links->subscribe(lifetime_.guard([this](const std::string& link) { handleLink(link); }));
      parts_.links->initialLink(lifetime_.guard([this](std::optional<std::string> link) {
        if (link) handleLink(*link);
      }));
    }
  };
  const std::uint64_t generation = generation_;
  rt::Future<void> restored =
      parts_.vault->load(base_).then([this, token, start, started, generation](const std::optional<std::string>& kept) {
        if (!token.alive()) return;
        const bool late = *started;
        bool restoredNow = false;
        // A sign-in or sign-out made while the store was being read has raised generation_, and
        // what the store held then is out of date. It is neither taken nor cleared: a clear here
        // would remove the session the newer sign-in has just saved.
        if (kept && generation == generation_) {
          if (auto restored = sessionFromJson(parseBody(*kept), nowSeconds())) {
            session_ = *restored;
            ++generation_;
            restoredNow = true;
          } else {
            parts_.vault->clear(base_).ignore();
          }
        }
        // In time, session_ is already set when start announces initialSession. When late,
        // initialSession has gone out without a session, so listeners learn of the restored one
        // through signedIn.
        if (!late) {
          start();
        } else if (restoredNow) {
          shell::logDebug("The secret store answered late; the kept session is restored");
          emit(AuthChangeEvent::signedIn);
          if (options_.autoRefreshToken) refreshNow().ignore();
        }
      });
  return restored.withTimeout(parts_.timings.storePatience).onError([start](std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (const rt::TimeoutError&) {
      shell::logDebug("The secret store has not answered yet; starting signed out until it does");
    } catch (...) {
    }
    start();
  });
}

void SupabaseHttpClient::emit(AuthChangeEvent event) {
  // Each listener gets the state as it was at this moment, even if the session changes before the
  // loop runs. It is looked up again by id on delivery, so one that unsubscribed in between is not
  // called. Posting also means that no listener runs inside setSession or endSession.
  latest_ = AuthState{event, currentSession()};
  for (const auto& [id, listener] : listeners_) {
    AuthState state = latest_;
    scheduler_.post(lifetime_.guard([this, id = id, state] {
      auto it = listeners_.find(id);
      if (it != listeners_.end()) it->second(state);
    }));
  }
}

AuthSubscription SupabaseHttpClient::onAuthStateChange(std::function<void(const AuthState&)> listener) {
  const std::uint64_t id = nextListener_++;
  listeners_[id] = std::move(listener);
  AuthState state = latest_;
  // The last event goes with the session held now. A listener added before the start has run gets
  // initialSession from here and again from the start.
  state.session = currentSession();
  scheduler_.post(lifetime_.guard([this, id, state] {
    auto it = listeners_.find(id);
    if (it != listeners_.end()) it->second(state);
  }));
  auto token = lifetime_.token();
  // The subscription may outlive the client, so listeners_ is touched only while the token is
  // alive.
  return AuthSubscription([this, token, id] {
    if (token.alive()) listeners_.erase(id);
  });
}

// Unlike onAuthStateChange, nothing is replayed: a failure reported before this call does not
// reach the new listener.
AuthSubscription SupabaseHttpClient::onSignInFailure(std::function<void(const std::string&)> listener) {
  const std::uint64_t id = nextListener_++;
  failureListeners_[id] = std::move(listener);
  auto token = lifetime_.token();
  return AuthSubscription([this, token, id] {
    if (token.alive()) failureListeners_.erase(id);
  });
}

void SupabaseHttpClient::reportSignInFailure(const std::string& message) {
  for (const auto& [id, listener] : failureListeners_) {
    scheduler_.post(lifetime_.guard([this, id = id, message] {
      auto it = failureListeners_.find(id);
      if (it != failureListeners_.end()) it->second(message);
    }));
  }
}

// Reads session_ when called, so callers that may have to refresh call it from a continuation of
// freshEnough and not before. Without a session the anon key takes the bearer's place. Failures to
// get an answer are turned into messages for the user, but an HTTP error status is an ordinary
// result here that each caller must check.
rt::Future<net::HttpResponse> SupabaseHttpClient::send(const std::string& method, const std::string& pathAndQuery,
                                                      std::optional<Json> body, net::HttpHeaders extra,
                                                      net::ServiceRequests::Body kind) {
  net::HttpRequest request;
  request.method = method;
  request.url = base_ + pathAndQuery;
  request.headers = {{"apikey", options_.anonKey},
                     {"Authorization", "Bearer " + (session_ ? session_->accessToken : options_.anonKey)},
                     {"Accept", "application/json"}};
  if (body) {
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = body->dump();
  }
  for (auto& h : extra) request.headers.push_back(std::move(h));
  return requests_->send(request, kind).onError([](std::exception_ptr error) -> net::HttpResponse {
    std::rethrow_exception(asUnavailable(error));
  });
}

rt::Future<SupabaseHttpClient::Session> SupabaseHttpClient::tokenRequest(const std::string& grant, const Json& body) {
  auto token = lifetime_.token();
  // Every token request carries a secret: a refresh token, a sign-in code and
  // its verifier, or an identity token.
  return send("POST", "/auth/v1/token?grant_type=" + grant, body, {}, net::ServiceRequests::Body::secret)
      .then([this, token](const net::HttpResponse& reply) {
        if (reply.status < 200 || reply.status >= 300) throwAuthFailure(reply, "Sign-in failed: ");
        // sessionFromJson needs the client's clock, so a client that is gone fails the request
        // here before `this` is used.
        if (!token.alive()) throw AuthUnavailableError(kUnreadableMessage);
        auto session = sessionFromJson(parseBody(reply.body), nowSeconds());
        if (!session) throw AuthUnavailableError(kUnreadableMessage);
        return *session;
      });
}

void SupabaseHttpClient::setSession(Session session, AuthChangeEvent event) {
  session_ = std::move(session);
  // A refresh continues the same session and leaves the count alone. If it raised the count, a
  // logout under way during a refresh would find another generation and leave the user signed in.
  if (event == AuthChangeEvent::signedIn) ++generation_;
  retryDelay_ = rt::Micros{0};
  parts_.vault->save(base_, sessionToJson(*session_).dump()).ignore();
  emit(event);
  scheduleRefresh();
}

// Raising generation_ makes a refresh still under way drop its answer, which would otherwise bring
// the session back. signedOut is sent even when there was no session. With forgetKept false the
// vault's copy survives and the next initialize can restore it.
void SupabaseHttpClient::endSession(bool forgetKept) {
  session_.reset();
  ++generation_;
  refreshTimer_.cancel();
  retryDelay_ = rt::Micros{0};
  if (forgetKept) parts_.vault->clear(base_).ignore();
  emit(AuthChangeEvent::signedOut);
}

// The refresh comes refreshLead before the end, or halfway through the remaining time if that is
// later. With a lead of 60 s, a token with 3600 s left is due after 3540 s, and one with 40 s left
// after 20 s, not at once. An expired token is due at its end, which has passed.
std::int64_t SupabaseHttpClient::refreshDueFor(const Session& session) const {
  const std::int64_t leadMs = std::chrono::duration_cast<std::chrono::milliseconds>(parts_.timings.refreshLead).count();
  const std::int64_t endMs = session.expiresAt * 1000;
  const std::int64_t left = std::max<std::int64_t>(0, endMs - scheduler_.nowEpochMs());
  return endMs - std::min(leadMs, left / 2);
}

void SupabaseHttpClient::scheduleRefresh() {
  refreshTimer_.cancel();
  if (!session_ || !options_.autoRefreshToken) return;
  refreshDueMs_ = refreshDueFor(*session_);
  armRefreshTimer();
}

// Timers run on monotonic time, which stands still while the machine
// sleeps: the timer waits at most wallClockCheck, then looks at the wall
// clock again.
void SupabaseHttpClient::armRefreshTimer() {
  const rt::Micros untilDue =
      std::chrono::milliseconds(std::max<std::int64_t>(0, refreshDueMs_ - scheduler_.nowEpochMs()));
  // The shorter wait wins. If the refresh is due in 150 s and the check is every 60 s, the timer
  // runs 60, 60 and 30 s, and time spent asleep is noticed at the next check.
  refreshTimer_.start(std::min(untilDue, parts_.timings.wallClockCheck), lifetime_.guard([this] { onRefreshTimer(); }));
}

void SupabaseHttpClient::onRefreshTimer() {
  if (!session_) return;
  if (scheduler_.nowEpochMs() >= refreshDueMs_) {
    refreshNow().ignore();
  } else {
    armRefreshTimer();
  }
}

// The delay doubles with each failure in a row: with 5 s first and at most 60 s it goes 5, 10, 20,
// 40, 60, 60. setSession and endSession set it back to zero, so the next failure starts from
// firstRetry again.
void SupabaseHttpClient::retryRefreshLater() {
  retryDelay_ = retryDelay_.count() == 0 ? parts_.timings.firstRetry
                                         : std::min(parts_.timings.maxRetry, retryDelay_ * 2);
  shell::logDebug("Session refresh failed; trying again in " +
                  std::to_string(std::chrono::duration_cast<std::chrono::seconds>(retryDelay_).count()) + " s");
  refreshTimer_.start(retryDelay_, lifetime_.guard([this] { refreshNow().ignore(); }));
}

// One refresh at a time, and its failures end inside: the future completes normally whether the
// session was renewed, kept or ended. Callers must therefore look at session_ afterwards and not
// at the outcome.
rt::Future<void> SupabaseHttpClient::refreshNow() {
  // Callers that come during a refresh share it. A second request would send the same refresh
  // token, which the first one spends.
  if (refreshing_) return *refreshing_;
  if (!session_) return rt::makeReadyFuture(scheduler_);
  // The next timer is set by the outcome: setSession after a success, retryRefreshLater after a
  // failure that keeps the session.
  refreshTimer_.cancel();
  const std::uint64_t generation = generation_;
  const std::string userId = session_->userId;
  auto token = lifetime_.token();
  rt::Future<void> done =
      tokenRequest("refresh_token", Json{{"refresh_token", session_->refreshToken}})
          .then([this, token, generation, userId](const Session& fresh) {
            if (!token.alive()) return;
            // Done before anything it starts looks: a timer due at once
            // must start a new refresh, not find this one.
            refreshing_.reset();
            if (generation != generation_) return;
            if (fresh.userId != userId) {
              refreshRefused("it answered for another user");
              return;
            }
            // Taking such a session would make tokenDue true at once, and every request would
            // start with another refresh. An answer good for 10 s is turned down here, one good
            // for 11 s is taken.
            if (fresh.expiresAt - nowSeconds() <= kFreshMarginSeconds) {
              // Refresh tokens rotate: the one sent is spent, the new one
              // is what the next attempt sends.
              session_->refreshToken = fresh.refreshToken;
              parts_.vault->save(base_, sessionToJson(*session_).dump()).ignore();
              refreshRefused("it gave a session already due");
              return;
            }
            setSession(fresh, AuthChangeEvent::tokenRefreshed);
          })
          .onError([this, token, generation](std::exception_ptr error) {
            if (!token.alive()) return;
            refreshing_.reset();
            if (generation != generation_ || !session_) return;
            try {
              std::rethrow_exception(error);
            } catch (const AuthApiError& refused) {
              if (!isRevokedGrant(refused.status(), refused.code())) {
                refreshRefused("HTTP " + std::to_string(refused.status()));
                return;
              }
              shell::logDebug("The account service refused the session refresh (HTTP " +
                              std::to_string(refused.status()) + "); signed out");
              endSession();
              reportSignInFailure(kSessionEndedMessage);
            } catch (...) {
              // No usable answer came: the network failed, the service was down or the reply was
              // unreadable. That says nothing about the grant, so the session is kept and retried
              // even after its access token has expired, unlike in refreshRefused.
              retryRefreshLater();
            }
          });
  refreshing_ = done;
  return done;
}

// A refusal that does not end the grant: the session is kept and the
// refresh tried again while its access token still works. Once that token
// has expired nothing made with the session can succeed: the user is signed
// out here and told, and the kept copy stays for the next start (a new
// sign-in replaces it, a sign-out removes it).
void SupabaseHttpClient::refreshRefused(const std::string& why) {
  // Needs a session. Its callers in refreshNow have compared generations first, and endSession
  // raises the count whenever it removes one.
  if (session_->expiresAt > nowSeconds()) {
    shell::logDebug("The account service did not take the session refresh (" + why + "); the session is kept");
    retryRefreshLater();
    return;
  }
  shell::logDebug("The account service did not take the session refresh (" + why +
                  ") and the access token has expired; signed out");
  endSession(/*forgetKept=*/false);
  reportSignInFailure(kSessionEndedMessage);
}

// The margin counts even with autoRefreshToken off, while refreshDueMs_ is looked at only with it
// on, because scheduleRefresh sets it only then.
bool SupabaseHttpClient::tokenDue() const {
  // The wall clock, read now: after a suspend the refresh timer may not have
  // fired yet.
  return session_ && (session_->expiresAt - nowSeconds() <= kFreshMarginSeconds ||
                      (options_.autoRefreshToken && scheduler_.nowEpochMs() >= refreshDueMs_));
}

rt::Future<void> SupabaseHttpClient::freshEnough() {
  if (tokenDue()) return refreshNow();
  return rt::makeReadyFuture(scheduler_);
}

rt::Future<std::optional<AuthSession>> SupabaseHttpClient::freshSession() {
  auto token = lifetime_.token();
  return freshEnough().then([this, token]() -> std::optional<AuthSession> {
    if (!token.alive()) return std::nullopt;
    return currentSession();
  });
}

rt::Future<void> SupabaseHttpClient::signInWithOAuth(const std::string& provider, const std::string& redirectTo) {
  // The address and the watch for the return link are set by the start; without them the browser's
  // answer would find nobody waiting.
  if (!initialized_) {
    return rt::makeFailedFuture<void>(scheduler_,
                                      std::make_exception_ptr(AuthError("The account service is not set up yet.")));
  }
  std::string verifier;
  try {
    verifier = randomText(kVerifierBytes);
  } catch (const std::exception& e) {
    return rt::makeFailedFuture<void>(scheduler_, std::make_exception_ptr(AuthError(e.what())));
  }
  const std::string url = base_ + "/auth/v1/authorize?provider=" + escape(provider) +
                          "&redirect_to=" + escape(redirectTo) + "&code_challenge=" + s256(verifier) +
                          "&code_challenge_method=s256";
  // Kept for exchangeCode; the address carries only its hash. Another call replaces it, so only
  // the latest sign-in can be completed.
  verifier_ = verifier;
  redirectTo_ = redirectTo;
  return parts_.openBrowser(url);
}

void SupabaseHttpClient::handleLink(const std::string& link) {
  // The query stays encoded until it has been split at "&". Decoded first, a "%26" inside a value
  // would cut that value in two.
  GUri* uri = g_uri_parse(link.c_str(), G_URI_FLAGS_ENCODED_QUERY, nullptr);
  if (uri == nullptr) return;
  std::string scheme = g_uri_get_scheme(uri) != nullptr ? g_uri_get_scheme(uri) : "";
  std::string host = g_uri_get_host(uri) != nullptr ? g_uri_get_host(uri) : "";
  std::string path = g_uri_get_path(uri) != nullptr ? g_uri_get_path(uri) : "";
  const char* rawQuery = g_uri_get_query(uri);
  std::map<std::string, std::string> query;
  if (rawQuery != nullptr) {
    if (GHashTable* params = g_uri_parse_params(rawQuery, -1, "&", G_URI_PARAMS_WWW_FORM, nullptr)) {
      GHashTableIter it;
      gpointer k = nullptr, v = nullptr;
      g_hash_table_iter_init(&it, params);
      while (g_hash_table_iter_next(&it, &k, &v)) query[static_cast<char*>(k)] = static_cast<char*>(v);
      g_hash_table_unref(params);
    }
  }
  g_uri_unref(uri);
  // Before any sign-in in this run redirectTo_ is empty, as when a link started the application.
  // The default still recognises the link, and with no verifier held its code is answered with
  // kStaleLinkMessage.
  const std::string target = redirectTo_.empty() ? std::string(kLoginCallback) : redirectTo_;
  GUri* expected = g_uri_parse(target.c_str(), G_URI_FLAGS_NONE, nullptr);
  const bool matches = expected != nullptr && scheme == g_uri_get_scheme(expected) &&
                       host == (g_uri_get_host(expected) != nullptr ? g_uri_get_host(expected) : "") &&
                       (path.empty() || path == "/");
  if (expected != nullptr) g_uri_unref(expected);
  // A link meant for another part of the application is passed over without a message.
  if (!matches) return;

  if (auto error = query.find("error"); error != query.end()) {
    // The provider has ended this attempt, so a code arriving for it later is treated as stale.
    verifier_.reset();
    auto description = query.find("error_description");
    std::string why = description != query.end() ? shownServiceText(description->second) : std::string();
    if (why.empty()) why = shownServiceText(error->second);
    if (why.empty()) why = "the sign-in was refused";
    reportSignInFailure("Sign-in did not complete: " + why);
    return;
  }
  auto code = query.find("code");
  // verifier_ is kept here, so the proper link of the same sign-in can still complete it.
  if (code == query.end() || code->second.empty()) {
    reportSignInFailure("The sign-in link carried no sign-in code. Please sign in again.");
    return;
  }
  if (!verifier_) {
    reportSignInFailure(kStaleLinkMessage);
    return;
  }
  exchangeCode(code->second);
}

void SupabaseHttpClient::exchangeCode(const std::string& code) {
  // handleLink has checked that a verifier is held. It is taken out before the request, so the
  // same link opened twice starts one exchange and the second is reported as stale.
  const std::string verifier = *verifier_;
  verifier_.reset();  // one exchange per sign-in
  auto token = lifetime_.token();
  tokenRequest("pkce", Json{{"auth_code", code}, {"code_verifier", verifier}})
      .then([this, token](const Session& session) {
        if (token.alive()) setSession(session, AuthChangeEvent::signedIn);
      })
      .onError([this, token](std::exception_ptr error) {
        if (token.alive()) reportSignInFailure(rt::describeError(error));
      })
      .ignore();
}

std::string SupabaseHttpClient::generateRawNonce() { return randomText(32); }

rt::Future<AuthSession> SupabaseHttpClient::signInWithIdToken(const std::string& provider, const std::string& idToken,
                                                             const std::string& rawNonce) {
  auto token = lifetime_.token();
  return tokenRequest("id_token", Json{{"provider", provider}, {"id_token", idToken}, {"nonce", rawNonce}})
      .then([this, token](const Session& session) {
        if (!token.alive()) throw AuthError("signed in after the client was closed");
        setSession(session, AuthChangeEvent::signedIn);
        // setSession has just filled session_, and emit only posts to listeners, so none of them
        // can have signed out before this read.
        return *currentSession();
      });
}

rt::Future<void> SupabaseHttpClient::signOut() {
  // A browser sign-in still open must not sign the user in again after this: its link will find no
  // verifier.
  verifier_.reset();
  if (!session_) {
    // Not idle without a session: it clears a copy that refreshRefused left in the vault, and the
    // raised count stops a load still under way from restoring one.
    endSession();
    return rt::makeReadyFuture(scheduler_);
  }
  auto token = lifetime_.token();
  const std::uint64_t generation = generation_;
  // Sent without a refresh first, since an expired token is answered with 401, which counts as
  // ended. On any other failure the session stays, so the user can try again.
  return send("POST", "/auth/v1/logout", std::nullopt).then([this, token, generation](const net::HttpResponse& reply) {
    // Already ended on the server (401, 403, 404): still signed out here.
    const bool ended = (reply.status >= 200 && reply.status < 300) || reply.status == 401 || reply.status == 403 ||
                       reply.status == 404;
    if (!ended) throwAuthFailure(reply, "Sign-out failed: ");
    // A sign-in made while the logout was on its way has raised the count, and that new session
    // stays.
    if (token.alive() && generation == generation_) endSession();
  });
}

rt::Future<void> SupabaseHttpClient::updateUserMetadata(const Json& data) {
  auto token = lifetime_.token();
  return freshEnough()
      .then([this, data] { return send("PUT", "/auth/v1/user", Json{{"data", data}}); })
      .then([this, token](const net::HttpResponse& reply) {
        if (reply.status < 200 || reply.status >= 300) throwAuthFailure(reply, "");
        if (token.alive() && session_) emit(AuthChangeEvent::userUpdated);
      });
}

rt::Future<std::optional<Json>> SupabaseHttpClient::selectMaybeSingle(const std::string& table,
                                                                     const std::string& columns,
                                                                     const std::string& column,
                                                                     const std::string& value) {
  std::string path;
  try {
    requireName(table, "table");
    requireName(column, "column");
    // Names are checked and the rest is escaped: table "profiles", columns "id, name", column "id"
    // and value "a b" give "/rest/v1/profiles?select=id%2Cname&id=eq.a%20b".
    path = "/rest/v1/" + table + "?select=" + escape(selectList(columns)) + "&" + column + "=eq." + escape(value);
  } catch (...) {
    return rt::makeFailedFuture<std::optional<Json>>(scheduler_, std::current_exception());
  }
  return freshEnough().then([this, path] { return send("GET", path, std::nullopt); })
      .then([](const net::HttpResponse& reply) -> std::optional<Json> {
        if (reply.status < 200 || reply.status >= 300) throwDatabaseFailure(reply);
        const Json rows = parseBody(reply.body);
        if (!rows.is_array()) throw DatabaseError("", kUnreadableMessage);
        if (rows.empty()) return std::nullopt;
        // PostgREST's own code for a result that is not a single row.
        if (rows.size() > 1) throw DatabaseError("PGRST116", "More than one row where at most one was expected");
        return rows[0];
      });
}

rt::Future<void> SupabaseHttpClient::update(const std::string& table, const Json& values, const std::string& column,
                                            const std::string& value) {
  std::string path;
  try {
    requireName(table, "table");
    requireName(column, "column");
    path = "/rest/v1/" + table + "?" + column + "=eq." + escape(value);
  } catch (...) {
    return rt::makeFailedFuture<void>(scheduler_, std::current_exception());
  }
  // With return=minimal the service sends no rows back, and only the status is looked at. An
  // update that matched no row is therefore not told apart from one that did.
  return freshEnough()
      .then([this, path, values] { return send("PATCH", path, values, {{"Prefer", "return=minimal"}}); })
      .then([](const net::HttpResponse& reply) {
        if (reply.status < 200 || reply.status >= 300) throwDatabaseFailure(reply);
      });
}

rt::Future<Json> SupabaseHttpClient::rpc(const std::string& function, const Json& params) {
  try {
    requireName(function, "procedure");
  } catch (...) {
    return rt::makeFailedFuture<Json>(scheduler_, std::current_exception());
  }
  const std::string path = "/rest/v1/rpc/" + function;
  return freshEnough().then([this, path, params] { return send("POST", path, params); })
      .then([](const net::HttpResponse& reply) {
        if (reply.status < 200 || reply.status >= 300) throwDatabaseFailure(reply);
        // A procedure that returns nothing may send no body. That is a success and gives JSON
        // null, while a body that does not parse is a failure.
        if (reply.body.empty()) return Json();
        Json body = parseBody(reply.body);
        if (body.is_discarded()) throw DatabaseError("", kUnreadableMessage);
        return body;
      });
}

SupabaseClientFactory defaultSupabaseClientFactory(rt::Scheduler& scheduler) {
  // Kept as a pointer, so the scheduler must outlive the factory and the clients it makes. Each
  // call builds a new client with its own transport and vault, while the link source is shared.
  rt::Scheduler* loop = &scheduler;
  return [loop]() -> std::shared_ptr<SupabaseClient> {
    SupabaseHttpClient::Parts parts;
    parts.http = net::makeSoupHttpSender(*loop);
    parts.vault = std::make_shared<SecretServiceVault>(*loop);
    parts.links = &shell::applicationLinks();
    parts.openBrowser = gioBrowserOpener(*loop);
    return std::make_shared<SupabaseHttpClient>(*loop, std::move(parts));
  };
}

}  // namespace zepo::social
