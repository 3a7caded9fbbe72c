/*
 * Sends a JSON body to the game server with a bearer token and turns the reply into an object or
 * an error. A call goes from post to postText, which finds the token, refreshing the account
 * session first if that is due, and then to postWithToken, which builds the request and reads the
 * reply. Failures reach the caller through the future, and errorDisplayText turns them into text
 * for the user.
 */
#include "app/social/game_server_requests.hpp"

#include "app/rt/error_sink.hpp"
#include "app/shell/env.hpp"
#include "app/social/session_token_source.hpp"
#include "app/social/supabase/supabase_client.hpp"

namespace zepo::social {

std::unique_ptr<HttpPoster> makeSoupHttpPoster(rt::Scheduler& scheduler) { return net::makeSoupHttpSender(scheduler); }

Json decodeReplyObject(const std::string& body) {
  // With exceptions off, bad JSON gives a discarded value, which is not an object, so it ends up
  // as {} just like an array or a number.
  Json value = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (!value.is_object()) return Json::object();
  return value;
}

// A reply with {"error": ""} and the reason phrase "Conflict" gives "Conflict", since an empty
// error text is passed over.
std::string replyErrorMessage(const HttpReply& reply, const Json& object, const std::string& fallback) {
  auto error = object.find("error");
  if (error != object.end() && error->is_string() && !error->get<std::string>().empty()) {
    return error->get<std::string>();
  }
  if (reply.reasonPhrase) return *reply.reasonPhrase;
  return fallback;
}

GameServerClient::GameServerClient(rt::Scheduler& scheduler, HttpPoster& http, AccessTokenSource tokens)
    : scheduler_(scheduler),
      requests_(std::make_shared<net::ServiceRequests>(scheduler, http, kRequestTimeout)),
      tokens_(std::move(tokens)) {}

rt::Future<Json> GameServerClient::post(const std::string& path, const Json& body, const std::string& fallback) {
  return postText(path, body.dump(), fallback);
}

namespace {

rt::Future<Json> postWithToken(rt::Scheduler& scheduler_, net::ServiceRequests& requests,
                               const std::optional<std::string>& token, const std::string& path,
                               const std::string& bodyText, const std::string& fallback) {
  std::string url;
  HttpHeaders headers;
  // A missing token or a failing base address throws here and is turned into a failed future, so
  // callers have one place to look for errors.
  try {
    if (!token || token->empty()) throw game::StateError("Not signed in");
    url = shell::Env::gameHttpBase() + path;
    headers = {{"Authorization", "Bearer " + *token}, {"Content-Type", "application/json"}};
  } catch (...) {
    return rt::makeFailedFuture<Json>(scheduler_, std::current_exception());
  }
  return requests.send(net::HttpRequest{"POST", url, headers, bodyText}).then([fallback](const HttpReply& reply) {
    Json object = decodeReplyObject(reply.body);
    if (reply.status >= 200 && reply.status <= 299) return object;
    throw game::StateError(replyErrorMessage(reply, object, fallback));
  });
}

}  // namespace

rt::Future<Json> GameServerClient::postText(const std::string& path, const std::string& bodyText,
                                            const std::string& fallback) {
  // A token source given to the constructor is asked on each call and bypasses the refresh.
  if (tokens_) return postWithToken(scheduler_, *requests_, tokens_(), path, bodyText, fallback);
  // The account client's session, refreshed first when it is due.
  std::optional<rt::Future<void>> refreshing = refreshAccessTokenIfDue();
  if (!refreshing) return postWithToken(scheduler_, *requests_, currentAccessToken(), path, bodyText, fallback);
  rt::Scheduler* scheduler = &scheduler_;
  // The token is read inside this step, because one read before the refresh would be the old one.
  // The step captures no this, only the scheduler's address and copies, so the scheduler must
  // outlive it. If the refresh fails, nothing is posted and its error goes to the caller.
  return refreshing->then([scheduler, requests = requests_, path, bodyText, fallback] {
    return postWithToken(*scheduler, *requests, currentAccessToken(), path, bodyText, fallback);
  });
}

}  // namespace zepo::social

namespace zepo::social {

std::string errorDisplayText(std::exception_ptr error) {
  try {
    // Rethrowing is the way to find the type behind the pointer; error must not be null.
    std::rethrow_exception(error);
  } catch (const game::StateError& e) {
    return std::string("Bad state: ") + e.what();
  } catch (...) {
    return rt::describeError(error);
  }
}

}  // namespace zepo::social
