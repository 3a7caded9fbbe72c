// The rows of the friends tab's sub-tabs and of the search results: one
// person row each, with the buttons or the status word that fits.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/social/friends.hpp"
#include "app/social/match_invites.hpp"
#include "app/social/recent_players.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::screens {

// What the rows' buttons do, and which people and invites are busy.
struct FriendRowActions {
  std::function<void(const std::string& userId, const std::string& displayName)> playWithFriend;
  std::function<void(const social::FriendEntry& entry)> removeFriend;  // asks first
  std::function<void(const std::string& friendshipId)> acceptRequest;
  std::function<void(const std::string& friendshipId)> declineRequest;
  std::function<void(const std::string& inviteId)> ignoreInvite;
  std::function<void(const std::string& inviteId)> joinInvite;
  std::function<void(const std::string& userId)> addFriend;
  std::function<bool(const std::string& userId)> adding;
  std::function<bool(const std::string& inviteId)> joining;
};

// Friends: "Play" and the more button.
std::vector<ui::NodePtr> friendRows(const social::FriendsController& friends, const FriendRowActions& actions);
// Requests: the incoming ones under "REQUESTS" (Decline, Accept), the sent
// ones under "SENT" (Pending).
std::vector<ui::NodePtr> requestRows(const social::FriendsController& friends, const FriendRowActions& actions);
// Invites: Ignore and "Join 2v2" / "Join 3v3" ("Joining…" while resolving).
std::vector<ui::NodePtr> inviteRows(const std::vector<social::MatchInviteEntry>& invites,
                                    const FriendRowActions& actions);
// Recent players who are not friends yet: Add, or Pending.
std::vector<ui::NodePtr> recentRows(const social::RecentPlayersStore& recent, const social::FriendsController& friends,
                                    const FriendRowActions& actions);
// Search results: Friends, Pending or Add.
std::vector<ui::NodePtr> searchRows(const std::vector<social::UserSearchResult>& results,
                                    const social::FriendsController& friends, const FriendRowActions& actions);

}  // namespace zepo::screens
