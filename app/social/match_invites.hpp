// Match invites: a player at a lobby table invites a friend; the game server
// lists the invites addressed to the signed-in user, who resolves one into
// the table's invite code and joins it like a typed code.
//
// Here: the invite record, the three calls, the app-wide list that follows
// the signed-in user (with invites dismissed on this device for the life of
// the process), and the join step of the invite dialog without its widgets.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/rt/change_notifier.hpp"
#include "app/rt/future.hpp"
#include "app/rt/lifetime.hpp"
#include "app/social/auth_controller.hpp"
#include "app/social/game_server_requests.hpp"
#include "app/social/signed_in_loader.hpp"

namespace zepo::social {

struct MatchInviteEntry {
  std::string inviteId;
  std::optional<std::string> fromUsername;
  std::string fromDisplayName = "Unknown";
  std::optional<std::string> fromAvatarUrl;  // an avatar catalogue id, not an address
  std::string gameType = "quelt";            // "boli" is the bidding game, anything else the trump game

  // "inviteId", "matchId", "fromUserId" required texts (the last two not
  // kept); "fromUsername"/"fromAvatarUrl" texts or missing/null;
  // "fromDisplayName" missing/null giving "Unknown"; "gameType" missing/null
  // giving "quelt". Another type fails with game::TypeError.
  static MatchInviteEntry fromJson(const Json& json);
  friend bool operator==(const MatchInviteEntry&, const MatchInviteEntry&) = default;
};

// "3v3" for "boli", else "2v2".
std::string inviteModeLabel(const std::string& gameType);

// The reply's "invites" (missing or null: none); a value that is not a list,
// or an element that is not an object, fails with game::TypeError.
rt::Future<std::vector<MatchInviteEntry>> fetchMatchInvitesList(GameServerClient& server);
// The new invite's id; a reply without a non-empty "inviteId" fails with
// StateError("Invite response missing inviteId").
rt::Future<std::string> sendMatchInvite(GameServerClient& server, const std::string& matchId,
                                        const std::string& userId);
// The table's invite code; a reply without a non-empty "inviteCode" fails
// with StateError("Invite response missing inviteCode").
rt::Future<std::string> resolveMatchInvite(GameServerClient& server, const std::string& inviteId);

// Follows the signed-in user as SignedInLoader says; a failed refetch is
// logged as "fetchMatchInvitesList failed: <error>".
class MatchInvitesController : public SignedInLoader<std::vector<MatchInviteEntry>> {
 public:
  MatchInvitesController(rt::Scheduler& scheduler, AuthController& auth, GameServerClient& server);

  // The invites not dismissed, in the server's order (a new list each read).
  std::vector<MatchInviteEntry> invites() const;

  // Follows the auth state once; then, signed in with nothing loaded and no
  // fetch under way, waits for a refetch. Never fails.
  rt::Future<void> start();
  // refetch() reloads the list; a failure keeps it. Never fails.
  // Hides the invite on this device until the application restarts.
  void dismiss(const std::string& inviteId);

 private:
  std::set<std::string> dismissed_;
};

// The invite dialog's join step without its widgets. `join` does nothing
// while a join runs; on success it calls `close` and then `onJoinCode` with
// the resolved code (joining stays set: the dialog is gone); on failure it
// calls `showError` with the failure's display text and clears joining.
// Nothing is called after `dispose`.
class MatchInviteJoin : public rt::ChangeNotifier {
 public:
  MatchInviteJoin(GameServerClient& server, std::string inviteId, std::function<void()> close,
                  std::function<void(const std::string&)> onJoinCode, std::function<void(const std::string&)> showError);
  ~MatchInviteJoin() override { dispose(); }

  bool joining() const { return joining_; }
  // "Joining…" while joining, else "Join match".
  std::string joinLabel() const;
  void join();
  void dispose() { lifetime_.end(); }

 private:
  GameServerClient& server_;
  std::string inviteId_;
  std::function<void()> close_;
  std::function<void(const std::string&)> onJoinCode_;
  std::function<void(const std::string&)> showError_;
  bool joining_ = false;
  rt::Lifetime lifetime_;
};

}  // namespace zepo::social
