/*
 * Turns lists of friends, requests, invites, recent players and search results into rows of
 * widgets. Each function walks its source in order and returns a fresh vector, keeping nothing
 * between calls, so busy labels and status words are those of the moment of the build. Button
 * callbacks copy the action and the ids they need, so they do not depend on the lists or the
 * FriendRowActions object still being there when tapped. An empty vector tells the caller to show
 * something else in place of the list.
 */
#include "app/screens/friends_sections.hpp"

#include "app/screens/friends_parts.hpp"
#include "app/screens/layout_parts.hpp"

namespace zepo::screens {

using social::FriendCardStatus;
using ui::NodePtr;
using namespace friends_ui;

namespace {

// A busy user gets an empty callback, so a second tap has no action to start. The prefix keeps
// keys apart between lists: user "u7" gives "recent-add-u7" in one and "search-add-u7" in the
// other.
NodePtr addButton(const std::string& userId, const std::string& keyPrefix, const FriendRowActions& actions) {
  const bool busy = actions.adding(userId);
  return trailingButton(busy ? "Adding\u2026" : "Add",
                        busy ? std::function<void()>() : [add = actions.addFriend, userId] { add(userId); }, true,
                        keyPrefix + userId);
}

}  // namespace

std::vector<NodePtr> friendRows(const social::FriendsController& friends, const FriendRowActions& actions) {
  std::vector<NodePtr> rows;
  for (const auto& f : friends.friends()) {
    auto play = trailingButton(
        "Play",
        [play = actions.playWithFriend, userId = f.userId, name = f.displayName] {
          // The one action tested before its call: left unset, Play does nothing. The other
          // actions and the two busy queries are called directly and must be set.
          if (play) play(userId, name);
        },
        true, "friend-play-" + f.userId);
    // Copies the whole entry, not a reference into the controller's list, because the list may
    // have changed by the time the button is tapped.
    auto more = iconButton(Icon::more, [remove = actions.removeFriend, f] { remove(f); }, "friend-more-" + f.userId);
    rows.push_back(personRow(f.avatarUrl, f.displayName, f.username, trailingRow({play, more}), "friend-row-" + f.userId));
  }
  return rows;
}

// Captions and the gap are entries of the vector too, so its size is not the number of requests:
// two incoming and one sent give caption, two rows, gap, caption and one row, six in all. With no
// requests it stays empty, without captions.
std::vector<NodePtr> requestRows(const social::FriendsController& friends, const FriendRowActions& actions) {
  const auto& incoming = friends.incoming();
  const auto& outgoing = friends.outgoing();
  std::vector<NodePtr> rows;
  if (!incoming.empty()) {
    rows.push_back(caption("REQUESTS", "friends-caption-requests"));
    for (const auto& r : incoming) {
      auto decline = trailingButton(
          "Decline", [decline = actions.declineRequest, id = r.friendshipId] { decline(id); }, false,
          "request-decline-" + r.friendshipId);
      auto accept = trailingButton(
          "Accept", [accept = actions.acceptRequest, id = r.friendshipId] { accept(id); }, true,
          "request-accept-" + r.friendshipId);
      rows.push_back(personRow(r.avatarUrl, r.displayName, r.username, trailingRow({decline, accept}),
                               "request-row-" + r.friendshipId));
    }
    rows.push_back(gap(16));
  }
  if (!outgoing.empty()) {
    rows.push_back(caption("SENT", "friends-caption-sent"));
    for (const auto& r : outgoing)
      rows.push_back(personRow(r.avatarUrl, r.displayName, r.username, statusWord("Pending", "sent-status-" + r.friendshipId),
                               "sent-row-" + r.friendshipId));
  }
  return rows;
}

std::vector<NodePtr> inviteRows(const std::vector<social::MatchInviteEntry>& invites, const FriendRowActions& actions) {
  std::vector<NodePtr> rows;
  for (const auto& inv : invites) {
    // Both buttons lose their callback while the invite is being joined, so it cannot be ignored
    // halfway through.
    const bool busy = actions.joining(inv.inviteId);
    auto ignore = trailingButton(
        "Ignore",
        busy ? std::function<void()>() : [ignore = actions.ignoreInvite, id = inv.inviteId] { ignore(id); }, false,
        "invite-ignore-" + inv.inviteId);
    auto join = trailingButton(busy ? "Joining\u2026" : "Join " + social::inviteModeLabel(inv.gameType),
                               busy ? std::function<void()>() : [join = actions.joinInvite, id = inv.inviteId] { join(id); },
                               true, "invite-join-" + inv.inviteId);
    rows.push_back(personRow(inv.fromAvatarUrl, inv.fromDisplayName, inv.fromUsername, trailingRow({ignore, join}),
                             "invite-row-" + inv.inviteId));
  }
  return rows;
}

std::vector<NodePtr> recentRows(const social::RecentPlayersStore& recent, const social::FriendsController& friends,
                                const FriendRowActions& actions) {
  std::vector<NodePtr> rows;
  for (const auto& p : recent.players()) {
    const auto status = friends.statusFor(p.userId);
    // Someone met at a table may have become a friend since, so the result can be empty although
    // the store is not.
    if (status == FriendCardStatus::friend_) continue;
    NodePtr trailing = status == FriendCardStatus::pending ? statusWord("Pending", "recent-status-" + p.userId)
                                                           : addButton(p.userId, "recent-add-", actions);
    rows.push_back(personRow(p.avatarUrl, p.displayName, p.username, trailing, "recent-row-" + p.userId));
  }
  return rows;
}

std::vector<NodePtr> searchRows(const std::vector<social::UserSearchResult>& results,
                                const social::FriendsController& friends, const FriendRowActions& actions) {
  std::vector<NodePtr> rows;
  for (const auto& r : results) {
    NodePtr trailing;
    // There is no default: a new status needs its own case here, or trailing stays null for that
    // row.
    switch (friends.statusFor(r.userId)) {
      case FriendCardStatus::friend_: trailing = statusWord("Friends", "search-status-" + r.userId); break;
      case FriendCardStatus::pending: trailing = statusWord("Pending", "search-status-" + r.userId); break;
      case FriendCardStatus::none: trailing = addButton(r.userId, "search-add-", actions); break;
    }
    rows.push_back(personRow(r.avatarUrl, r.displayName, r.username, trailing, "search-row-" + r.userId));
  }
  return rows;
}

}  // namespace zepo::screens
