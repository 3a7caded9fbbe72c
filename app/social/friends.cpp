/*
 * Turns the game server's friend replies into records and wraps each friend call in a typed
 * function. The controller hands fetchFriendsList() to its base class as the loader, and its four
 * changing operations go through thenRefetch(), so the lists held locally come from a server reply
 * rather than being edited in place.
 */
#include "app/social/friends.hpp"

namespace zepo::social {

namespace {

std::string displayNameOf(const Json& json) {
  return game::optionalString(json, "displayName").value_or("Unknown");
}

// A missing list reads as empty, but one malformed element fails the whole read, so callers never
// get a partial list.
template <class T>
std::vector<T> readList(const Json& reply, const char* key) {
  std::vector<T> out;
  const Json* list = game::optionalList(reply, key);
  if (list == nullptr) return out;
  for (const Json& element : *list) out.push_back(T::fromJson(game::expectObject(element, key)));
  return out;
}

}  // namespace

FriendEntry FriendEntry::fromJson(const Json& json) {
  FriendEntry entry;
  entry.friendshipId = game::requireString(json, "friendshipId");
  entry.userId = game::requireString(json, "userId");
  entry.username = game::optionalString(json, "username");
  entry.displayName = displayNameOf(json);
  entry.avatarUrl = game::optionalString(json, "avatarUrl");
  return entry;
}

UserSearchResult UserSearchResult::fromJson(const Json& json) {
  UserSearchResult result;
  result.userId = game::requireString(json, "userId");
  result.username = game::optionalString(json, "username");
  result.displayName = displayNameOf(json);
  result.avatarUrl = game::optionalString(json, "avatarUrl");
  return result;
}

FriendsList FriendsList::fromJson(const Json& reply) {
  FriendsList lists;
  lists.friends = readList<FriendEntry>(reply, "friends");
  lists.incoming = readList<FriendEntry>(reply, "incoming");
  lists.outgoing = readList<FriendEntry>(reply, "outgoing");
  return lists;
}

rt::Future<FriendsList> fetchFriendsList(GameServerClient& server) {
  return server.post("/v1/friends-list", Json::object()).then([](const Json& reply) { return FriendsList::fromJson(reply); });
}

// The reply's content is ignored; what matters to the caller is whether the call succeeds.
rt::Future<void> sendFriendRequest(GameServerClient& server, const std::string& userId) {
  return server.post("/v1/friend-request", Json{{"userId", userId}}).then([](const Json&) {});
}

// Accepting and declining name the friendship, while requesting and unfriending name the other
// user. Both ids are plain strings, so the compiler does not catch a mix-up.
rt::Future<void> acceptFriendRequest(GameServerClient& server, const std::string& friendshipId) {
  return server.post("/v1/friend-accept", Json{{"friendshipId", friendshipId}}).then([](const Json&) {});
}

rt::Future<void> declineFriendRequest(GameServerClient& server, const std::string& friendshipId) {
  return server.post("/v1/friend-decline", Json{{"friendshipId", friendshipId}}).then([](const Json&) {});
}

rt::Future<void> unfriend(GameServerClient& server, const std::string& userId) {
  return server.post("/v1/friend-unfriend", Json{{"userId", userId}}).then([](const Json&) {});
}

rt::Future<std::vector<UserSearchResult>> searchUsers(GameServerClient& server, const std::string& query) {
  return server.post("/v1/friend-search", Json{{"query", query}}).then([](const Json& reply) {
    return readList<UserSearchResult>(reply, "results");
  });
}

FriendsController::FriendsController(rt::Scheduler& scheduler, AuthController& auth, GameServerClient& server)
    : SignedInLoader(scheduler, auth, server, &fetchFriendsList, "fetchFriendsList") {}

// The returned future is already complete and says nothing about whether the lists have been
// loaded.
rt::Future<void> FriendsController::start() {
  followAuth();
  return rt::makeReadyFuture(scheduler_);
}

FriendCardStatus FriendsController::statusFor(const std::string& userId) const {
  auto holds = [&userId](const std::vector<FriendEntry>& list) {
    for (const FriendEntry& e : list) {
      if (e.userId == userId) return true;
    }
    return false;
  };
  // Friends are checked first, so a user found both there and among the requests counts as a
  // friend. Before the lists are loaded, a real friend may not be found yet.
  if (holds(friends())) return FriendCardStatus::friend_;
  if (holds(incoming()) || holds(outgoing())) return FriendCardStatus::pending;
  return FriendCardStatus::none;
}

// Takes a call that is already under way and chains the reload onto its success; a failure skips
// the continuation and reaches the caller.
rt::Future<void> FriendsController::thenRefetch(rt::Future<void> call) {
  auto token = lifetime_.token();
  // Copied out as a pointer because the continuation may run after the controller is gone, when
  // reading scheduler_ through this would be invalid. In that case the operation still completes,
  // without a refetch.
  rt::Scheduler* scheduler = &scheduler_;
  return call.then([this, token, scheduler]() -> rt::Future<void> {
    if (!token.alive()) return rt::makeReadyFuture(*scheduler);
    return refetch();
  });
}

rt::Future<void> FriendsController::sendRequest(const std::string& userId) {
  return thenRefetch(sendFriendRequest(server_, userId));
}
// Expects the friendshipId of an entry, such as one from incoming(), not the user's id.
rt::Future<void> FriendsController::accept(const std::string& friendshipId) {
  return thenRefetch(acceptFriendRequest(server_, friendshipId));
}
rt::Future<void> FriendsController::decline(const std::string& friendshipId) {
  return thenRefetch(declineFriendRequest(server_, friendshipId));
}
// Takes the user's id, unlike accept() and decline(). The friend stays in friends() until the
// refetch has replaced the lists.
rt::Future<void> FriendsController::removeFriend(const std::string& userId) {
  return thenRefetch(unfriend(server_, userId));
}

}  // namespace zepo::social
