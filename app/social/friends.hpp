// Friends on the game server: the records of its replies, the six calls
// (list, request, accept, decline, unfriend, search) and the app-wide holder
// of the signed-in user's friends and open requests, which follows the
// signed-in user and answers how any user stands to them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/rt/future.hpp"
#include "app/social/auth_controller.hpp"
#include "app/social/game_server_requests.hpp"
#include "app/social/signed_in_loader.hpp"

namespace zepo::social {

// One friend, or one request sent or received.
struct FriendEntry {
  std::string friendshipId;
  std::string userId;
  std::optional<std::string> username;
  std::string displayName = "Unknown";
  std::optional<std::string> avatarUrl;  // an avatar catalogue id, not an address

  // "friendshipId" and "userId" required texts; "username" and "avatarUrl"
  // texts or missing/null; "displayName" a text, missing/null giving
  // "Unknown". Another type fails with game::TypeError.
  static FriendEntry fromJson(const Json& json);
  friend bool operator==(const FriendEntry&, const FriendEntry&) = default;
};

// One hit of the user search (as FriendEntry, without a friendship id).
struct UserSearchResult {
  std::string userId;
  std::optional<std::string> username;
  std::string displayName = "Unknown";
  std::optional<std::string> avatarUrl;

  static UserSearchResult fromJson(const Json& json);
  friend bool operator==(const UserSearchResult&, const UserSearchResult&) = default;
};

struct FriendsList {
  std::vector<FriendEntry> friends;
  std::vector<FriendEntry> incoming;  // requests other users sent
  std::vector<FriendEntry> outgoing;  // requests the user sent, not answered yet

  // Reads the keys "friends", "incoming" and "outgoing": missing or null is
  // an empty list; another type, or an element that is not an object, fails
  // with game::TypeError.
  static FriendsList fromJson(const Json& reply);
};

// How a user stands to the signed-in user.
enum class FriendCardStatus { none, pending, friend_ };

rt::Future<FriendsList> fetchFriendsList(GameServerClient& server);
rt::Future<void> sendFriendRequest(GameServerClient& server, const std::string& userId);
rt::Future<void> acceptFriendRequest(GameServerClient& server, const std::string& friendshipId);
rt::Future<void> declineFriendRequest(GameServerClient& server, const std::string& friendshipId);
rt::Future<void> unfriend(GameServerClient& server, const std::string& userId);
rt::Future<std::vector<UserSearchResult>> searchUsers(GameServerClient& server, const std::string& query);

// Follows the signed-in user as SignedInLoader says; a failed refetch is
// logged as "fetchFriendsList failed: <error>".
class FriendsController : public SignedInLoader<FriendsList> {
 public:
  FriendsController(rt::Scheduler& scheduler, AuthController& auth, GameServerClient& server);

  // Replaced as a whole on every change: a list handed out stays as it was.
  const std::vector<FriendEntry>& friends() const { return loaded().friends; }
  const std::vector<FriendEntry>& incoming() const { return loaded().incoming; }
  const std::vector<FriendEntry>& outgoing() const { return loaded().outgoing; }

  // Follows the auth state once; a refetch it starts is not waited for.
  rt::Future<void> start();
  // refetch() reloads the three lists; a failure keeps them. Never fails.

  // friend_ when among the friends, else pending when among the incoming or
  // outgoing requests, else none (exact comparison of ids).
  FriendCardStatus statusFor(const std::string& userId) const;

  // Each waits for its call, then for a refetch; a failed call fails the
  // operation and nothing is refetched.
  rt::Future<void> sendRequest(const std::string& userId);
  rt::Future<void> accept(const std::string& friendshipId);
  rt::Future<void> decline(const std::string& friendshipId);
  rt::Future<void> removeFriend(const std::string& userId);

 private:
  rt::Future<void> thenRefetch(rt::Future<void> call);
};

}  // namespace zepo::social
