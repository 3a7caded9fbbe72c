/*
 * Turns the match invite calls of the game server into typed results, keeps the list for the
 * signed-in user and runs the dialog's join step. Each call posts JSON and checks the reply inside
 * its continuation, so a malformed reply fails the returned future. The controller hands the list
 * fetch to its base class and filters what was loaded through a set of dismissed ids at each read.
 * The join step resolves an invite into a code and reports through callbacks, guarded by a
 * lifetime token.
 */
#include "app/social/match_invites.hpp"

namespace zepo::social {

MatchInviteEntry MatchInviteEntry::fromJson(const Json& json) {
  MatchInviteEntry entry;
  // The ids that are not kept are still required, so an entry lacking one fails instead of being
  // listed.
  entry.inviteId = game::requireString(json, "inviteId");
  (void)game::requireString(json, "matchId");
  (void)game::requireString(json, "fromUserId");
  entry.fromUsername = game::optionalString(json, "fromUsername");
  entry.fromDisplayName = game::optionalString(json, "fromDisplayName").value_or("Unknown");
  entry.fromAvatarUrl = game::optionalString(json, "fromAvatarUrl");
  entry.gameType = game::optionalString(json, "gameType").value_or("quelt");
  return entry;
}

std::string inviteModeLabel(const std::string& gameType) { return gameType == "boli" ? "3v3" : "2v2"; }

rt::Future<std::vector<MatchInviteEntry>> fetchMatchInvitesList(GameServerClient& server) {
  return server.post("/v1/match-invites-list", Json::object()).then([](const Json& reply) {
    std::vector<MatchInviteEntry> out;
    const Json* list = game::optionalList(reply, "invites");
    if (list == nullptr) return out;
    // One bad element throws out of the loop and fails the whole fetch; no partial list is
    // returned.
    for (const Json& element : *list) out.push_back(MatchInviteEntry::fromJson(game::expectObject(element, "invites")));
    return out;
  });
}

namespace {

std::string nonEmptyText(const Json& reply, const char* key, const char* missing) {
  auto it = reply.find(key);
  // An absent key, a null, another type and an empty text all end in the same StateError.
  if (it == reply.end() || !it->is_string() || it->get<std::string>().empty()) throw game::StateError(missing);
  return it->get<std::string>();
}

}  // namespace

rt::Future<std::string> sendMatchInvite(GameServerClient& server, const std::string& matchId,
                                        const std::string& userId) {
  return server.post("/v1/match-invite", Json{{"matchId", matchId}, {"userId", userId}}).then([](const Json& reply) {
    return nonEmptyText(reply, "inviteId", "Invite response missing inviteId");
  });
}

rt::Future<std::string> resolveMatchInvite(GameServerClient& server, const std::string& inviteId) {
  return server.post("/v1/match-invite-resolve", Json{{"inviteId", inviteId}}).then([](const Json& reply) {
    return nonEmptyText(reply, "inviteCode", "Invite response missing inviteCode");
  });
}

MatchInvitesController::MatchInvitesController(rt::Scheduler& scheduler, AuthController& auth, GameServerClient& server)
    : SignedInLoader(scheduler, auth, server, &fetchMatchInvitesList, "fetchMatchInvitesList") {}

std::vector<MatchInviteEntry> MatchInvitesController::invites() const {
  std::vector<MatchInviteEntry> out;
  for (const MatchInviteEntry& e : loaded()) {
    // Filtering at read time leaves the loaded list whole, so an invite the server lists again
    // after a refetch stays hidden.
    if (!dismissed_.count(e.inviteId)) out.push_back(e);
  }
  return out;
}

rt::Future<void> MatchInvitesController::start() {
  followAuth();
  // followAuth() may already have begun a fetch; the loading() test avoids sending a second one.
  if (auth_.userId() && !loadedUserId() && !loading()) return refetch();
  return rt::makeReadyFuture(scheduler_);
}

void MatchInvitesController::dismiss(const std::string& inviteId) {
  dismissed_.insert(inviteId);
  notifyListeners();
}

MatchInviteJoin::MatchInviteJoin(GameServerClient& server, std::string inviteId, std::function<void()> close,
                                 std::function<void(const std::string&)> onJoinCode,
                                 std::function<void(const std::string&)> showError)
    : server_(server),
      inviteId_(std::move(inviteId)),
      close_(std::move(close)),
      onJoinCode_(std::move(onJoinCode)),
      showError_(std::move(showError)) {}

std::string MatchInviteJoin::joinLabel() const { return joining_ ? "Joining\u2026" : "Join match"; }

void MatchInviteJoin::join() {
  if (joining_) return;
  joining_ = true;
  notifyListeners();
  // The reply can arrive after dispose(), so both continuations check the token before they touch
  // a member.
  auto token = lifetime_.token();
  resolveMatchInvite(server_, inviteId_)
      .then([this, token](const std::string& code) {
        if (!token.alive()) return;
        if (close_) close_();
        if (onJoinCode_) onJoinCode_(code);
      })
      .onError([this, token](std::exception_ptr error) {
        if (!token.alive()) return;
        if (showError_) showError_(errorDisplayText(error));
        joining_ = false;
        notifyListeners();
      })
      .ignore();
}

}  // namespace zepo::social
