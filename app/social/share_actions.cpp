/*
 * Shares match invites as text and match results as a PNG picture, both through a ShareFacility.
 * An invite share absorbs its failures: they are logged and reported to the shared
 * InviteShareFailures object, and the caller's future still succeeds. A result share renders part
 * of the widget tree, writes it into a private temporary folder, hands over the path and removes
 * both when sharing ends; its failures reach the caller.
 */
#include "app/social/share_actions.hpp"

#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>

#include "app/net/protocol.hpp"
#include "app/rt/error_sink.hpp"
#include "app/shell/analytics.hpp"
#include "app/shell/log.hpp"
#include "app/social/share_texts.hpp"
#include "app/ui/offscreen.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::social {

namespace {

constexpr double kResultPixelRatio = 3.0;

// Sharing an invite never fails its caller: a failure is logged and
// announced for the page that offered the share.
void reportShareFailure(std::exception_ptr error, const std::string& inviteCode) {
  shell::logDebug("shareMatchInvite failed: " + rt::describeError(error));
  inviteShareFailures().report(inviteShareFailedText(inviteCode));
}

}  // namespace

std::string inviteShareFailedText(const std::string& inviteCode) {
  return "Couldn't open a mail program to share the invite. Give your friends the code " +
         net::normalizeInviteCode(inviteCode) + " instead.";
}

// One object for the whole process, built on first use, so the reporter and its listeners meet at
// the same instance.
InviteShareFailures& inviteShareFailures() {
  static InviteShareFailures failures;
  return failures;
}

rt::Future<void> shareMatchInvite(ShareFacility& facility, rt::Scheduler& scheduler, const std::string& inviteCode,
                                  session::GameType gameType) {
  ShareRequest request;
  request.text = matchInviteShareMessage(inviteCode);
  rt::Future<void> shared;
  // The facility can fail by throwing at once or through its future; this catch and the onError
  // below lead both to the same report.
  try {
    shared = facility.share(request);
  } catch (...) {
    reportShareFailure(std::current_exception(), inviteCode);
    return rt::makeReadyFuture(scheduler);
  }
  const std::string type = session::gameTypeToJson(gameType);
  // The event is tracked only after the share succeeded.
  return shared.then([type] { shell::track("invite_shared", {{"game_type", type}}); })
      .onError([inviteCode](std::exception_ptr e) { reportShareFailure(e, inviteCode); });
}

std::string shareTempDirectory() { return g_get_tmp_dir(); }

std::string resultPicturePath(const std::string& directory, std::int64_t epochMillis) {
  return directory + "/zepo-share-" + std::to_string(epochMillis) + ".png";
}

namespace {

// A folder only the user can enter, new for each picture, so nobody can plant
// or read a file under the picture's name.
std::string makePrivateFolder(const std::string& parent) {
  // g_mkdtemp_full replaces the six X characters in place, so the pattern must be writable and
  // holds the real folder name afterwards.
  std::string pattern = parent + "/zepo-share-XXXXXX";
  if (g_mkdtemp_full(pattern.data(), 0700) == nullptr) {
    throw ShareError("Could not create a folder in " + parent + ": " + g_strerror(errno));
  }
  return pattern;
}

void removePicture(const std::string& folder, const std::string& path) {
  // The file goes first because g_rmdir removes only an empty folder. The path is empty when the
  // failure came before the picture was named.
  if (!path.empty()) g_remove(path.c_str());
  g_rmdir(folder.c_str());
}

}  // namespace

rt::Future<void> captureAndShareResult(ShareFacility& facility, rt::Scheduler& scheduler, const ui::Tree& tree,
                                       const std::string& key, const std::string& text, const std::string& title,
                                       const std::string& tempDirectory) {
  auto* boundary = dynamic_cast<ui::RepaintBoundary*>(tree.findByKey(key));
  // With nothing laid out to draw, the call completes successfully without sharing.
  if (!boundary || !boundary->attached() || !boundary->hasSize()) return rt::makeReadyFuture(scheduler);
  // Declared outside the try so that the catch can see how far the work got and remove what
  // exists.
  std::string folder, path;
  try {
    {
      ui::Image image = ui::renderSubtree(*boundary, kResultPixelRatio);
      // Tested before the folder is made, so this early return leaves nothing to remove.
      if (!image || image.width() == 0 || image.height() == 0) return rt::makeReadyFuture(scheduler);
      folder = makePrivateFolder(tempDirectory);
      path = resultPicturePath(folder, scheduler.nowEpochMs());
      if (!image.writePng(path)) throw ShareError("Could not write " + path);
    }
    ShareRequest request;
    request.text = text;
    request.title = title;
    request.subject = title;
    request.files.push_back({path, "image/png"});
    // The picture must stay on disk until the facility is done with it, so removal waits for
    // completion, whether sharing succeeds or fails.
    return facility.share(request).whenComplete([folder, path] { removePicture(folder, path); });
  } catch (...) {
    if (!folder.empty()) removePicture(folder, path);
    return rt::makeFailedFuture<void>(scheduler, std::current_exception());
  }
}

}  // namespace zepo::social
