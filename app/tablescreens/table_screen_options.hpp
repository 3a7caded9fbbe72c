// What a game host hands either table screen, in one typed struct: the
// callbacks into the host, the look of the user's seat and the backdrop,
// the online collaborators (voice, friends, invite sharing), the seats' maps,
// the statistics key and the user's sound and share facilities. Both games'
// screen configurations are this struct and their own port; the host fills
// it in one place, so a field one table lacks is a compile error.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "app/shell/preferences.hpp"
#include "app/tablescreens/session_mode.hpp"

namespace zepo::online {
class VoiceChatController;
}
namespace zepo::rt {
class Scheduler;
}
namespace zepo::social {
class FriendsController;
class ShareFacility;
}  // namespace zepo::social

namespace zepo::tablescreens {

// The seats' online identities: account user id, username and whether the
// server reports the seat as muted. Empty offline.
struct TableSeatMaps {
  std::map<int, std::string> seatUserIds;
  std::map<int, std::string> seatUsernames;
  std::map<int, bool> seatMuted;
  bool operator==(const TableSeatMaps&) const = default;
};

struct TableScreenOptions : TableSeatMaps {
  // The loop's scheduler (timers, the event player, the cut).
  rt::Scheduler* scheduler = nullptr;
  std::function<void()> onQuit;
  std::function<void()> onRestart;  // offline only; none online
  shell::TableBackgroundStyle tableStyle = shell::TableBackgroundStyle::black;
  std::optional<std::string> myAvatarPath;
  online::VoiceChatController* voiceChat = nullptr;        // none offline
  shell::VoiceChatPreference* voicePreference = nullptr;  // none offline
  social::FriendsController* friends = nullptr;           // for the profile sheet
  std::function<void()> onShareInvite;                    // online with an invite code only
  SessionMode mode = SessionMode::offline;
  std::optional<int> aiLevel;  // offline only
  std::string gcMatchKey;
  std::function<void()> onMatchComplete;
  // The Options card's "Sound effects" switch; none: no preference to change
  // (the switch shows sound on).
  shell::SoundPreference* sound = nullptr;
  // Where a shared result goes; none: the table offers no result sharing.
  social::ShareFacility* share = nullptr;

  bool online() const { return mode == SessionMode::online; }
};

}  // namespace zepo::tablescreens
