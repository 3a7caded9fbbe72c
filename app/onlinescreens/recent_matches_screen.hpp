// The "Continue Playing" page: the saved offline match and the saved online
// matches, one card each, handed back through callbacks to whoever opened the
// page (the home screen). It starts nothing itself and follows the saved
// matches while it is open.
//
// Keys: "recent-back", "recent-empty", "recent-offline",
// "recent-online-<matchId>", "recent-online-<matchId>-seat",
// "recent-online-<matchId>-joined".
#pragma once

#include <functional>
#include <optional>

#include "app/session/offline_match_draft.hpp"
#include "app/shell/preferences.hpp"
#include "app/social/saved_matches.hpp"
#include "app/ui/component.hpp"

namespace zepo::onlinescreens {

class RecentMatchesScreen : public ui::Component {
 public:
  struct Options {
    rt::Scheduler* scheduler = nullptr;
    social::LastOnlineMatch* saved = nullptr;
    std::optional<session::OfflineMatchDraft> draft;  // read once
    std::function<void(const social::SavedMatch&)> onResumeOnline;
    std::function<void(const session::OfflineMatchDraft&)> onResumeOffline;
    std::function<void()> onBack;
  };
  explicit RecentMatchesScreen(Options options);
  std::string typeName() const override { return "RecentMatchesScreen"; }

 protected:
  ui::NodePtr build() override;

 private:
  Options options_;
  rt::ListenerSubscription savedSub_;
};

// "Joined just now" / "Joined 5 min ago".
std::string joinedLabel(std::int64_t savedAt, rt::Scheduler& scheduler);

}  // namespace zepo::onlinescreens
