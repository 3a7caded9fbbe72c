// Sharing an online table's invite and a picture of a result.
#pragma once

#include <string>

#include "app/rt/change_notifier.hpp"
#include "app/rt/future.hpp"
#include "app/session/stream.hpp"
#include "app/social/share_facility.hpp"
#include "app/ui/node.hpp"

namespace zepo::social {

// Shares the invite text alone, then tracks "invite_shared" with
// {"game_type": "quelt" | "boli"}. Never fails: a failed share tracks
// nothing, is logged, and is announced through inviteShareFailures() so that
// the page that offered the share can tell the user.
rt::Future<void> shareMatchInvite(ShareFacility& facility, rt::Scheduler& scheduler, const std::string& inviteCode,
                                  session::GameType gameType);

// "Couldn't open a mail program to share the invite. Give your friends the
// code CODE instead." (CODE trimmed and upper-cased).
std::string inviteShareFailedText(const std::string& inviteCode);

// The invite shares that failed: notifies after each, with its user text.
class InviteShareFailures : public rt::ChangeNotifier {
 public:
  const std::string& lastText() const { return lastText_; }
  void report(std::string text) {
    lastText_ = std::move(text);
    notifyListeners();
  }

 private:
  std::string lastText_;
};
InviteShareFailures& inviteShareFailures();

// The platform's temporary directory, where result pictures are written.
std::string shareTempDirectory();

// "<directory>/zepo-share-<epoch ms>.png".
std::string resultPicturePath(const std::string& directory, std::int64_t epochMillis);

// Renders the repaint boundary keyed `key` in `tree` at pixel ratio 3, writes
// it as PNG to resultPicturePath(folder, now) in a new private folder (mode
// 0700, "zepo-share-XXXXXX" under `tempDirectory`) and shares that file
// ("image/png") with `text`, `title` being both title and subject. The
// picture and its folder are removed once the share completes, either way.
// Without a laid-out repaint boundary under the key, or when the render gives
// no picture, nothing is written or shared. Failures of rendering, writing or
// sharing fail the future.
rt::Future<void> captureAndShareResult(ShareFacility& facility, rt::Scheduler& scheduler, const ui::Tree& tree,
                                       const std::string& key, const std::string& text,
                                       const std::string& title = "Zepo",
                                       const std::string& tempDirectory = shareTempDirectory());

}  // namespace zepo::social
