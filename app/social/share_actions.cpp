#include "app/social/share_actions.hpp"

#include <glib.h>

#include "app/shell/analytics.hpp"
#include "app/social/share_texts.hpp"
#include "app/ui/offscreen.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::social {

namespace {

constexpr double kResultPixelRatio = 3.0;

}  // namespace

rt::Future<void> shareMatchInvite(ShareFacility& facility, rt::Scheduler& scheduler, const std::string& inviteCode,
                                  session::GameType gameType) {
  ShareRequest request;
  request.text = matchInviteShareMessage(inviteCode);
  rt::Future<void> shared;
  try {
    shared = facility.share(request);
  } catch (...) {
    return rt::makeReadyFuture(scheduler);
  }
  const std::string type = session::gameTypeToJson(gameType);
  return shared.then([type] { shell::track("invite_shared", {{"game_type", type}}); })
      .onError([](std::exception_ptr) {});
}

std::string shareTempDirectory() { return g_get_tmp_dir(); }

std::string resultPicturePath(const std::string& directory, std::int64_t epochMillis) {
  return directory + "/zepo-share-" + std::to_string(epochMillis) + ".png";
}

rt::Future<void> captureAndShareResult(ShareFacility& facility, rt::Scheduler& scheduler, const ui::Tree& tree,
                                       const std::string& key, const std::string& text, const std::string& title,
                                       const std::string& tempDirectory) {
  auto* boundary = dynamic_cast<ui::RepaintBoundary*>(tree.findByKey(key));
  if (!boundary || !boundary->attached() || !boundary->hasSize()) return rt::makeReadyFuture(scheduler);
  try {
    std::string path;
    {
      ui::Image image = ui::renderSubtree(*boundary, kResultPixelRatio);
      if (!image || image.width() == 0 || image.height() == 0) return rt::makeReadyFuture(scheduler);
      path = resultPicturePath(tempDirectory, scheduler.nowEpochMs());
      if (!image.writePng(path)) throw ShareError("Could not write " + path);
    }
    ShareRequest request;
    request.text = text;
    request.title = title;
    request.subject = title;
    request.files.push_back({path, "image/png"});
    return facility.share(request);
  } catch (...) {
    return rt::makeFailedFuture<void>(scheduler, std::current_exception());
  }
}

}  // namespace zepo::social
