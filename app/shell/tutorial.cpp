/*
 * Records under a preference key that the tutorial is done, and reports the steps of the flow as
 * analytics events. Skipping the choice and leaving a video page both store the flag first and run
 * their callback once that has completed. A failure other than an unavailable store reaches the
 * caller through the future, and the callback does not run.
 */
#include "app/shell/tutorial.hpp"

#include <glib.h>

#include "app/shell/analytics.hpp"
#include "app/shell/preferences.hpp"

#ifndef ZEPO_TUTORIAL_VIDEO_QUELT
#define ZEPO_TUTORIAL_VIDEO_QUELT ""
#endif
#ifndef ZEPO_TUTORIAL_VIDEO_BOLI
#define ZEPO_TUTORIAL_VIDEO_BOLI ""
#endif

namespace zepo::shell {

const std::array<TutorialVideo, 2>& tutorialVideos() {
  static const std::array<TutorialVideo, 2> videos = {{
      {"2v2", ZEPO_TUTORIAL_VIDEO_QUELT},
      {"3v3", ZEPO_TUTORIAL_VIDEO_BOLI},
  }};
  return videos;
}

std::string tutorialVideoUrl(std::string_view videoId) {
  if (videoId.empty()) return "";
  // With no extra characters allowed, reserved ones are escaped too: "a&b" becomes "a%26b" and
  // stays one query value. GLib allocates the result, so it is released with g_free once copied.
  char* escaped = g_uri_escape_string(std::string(videoId).c_str(), nullptr, FALSE);
  std::string url = std::string("https://www.youtube.com/watch?v=") + escaped;
  g_free(escaped);
  return url;
}

rt::Future<void> setTutorialCompleted(platform::PreferenceStore& store) {
  return ignoringStoreUnavailable(store.setString(kTutorialCompletedKey, "1"));
}

rt::Future<bool> getTutorialCompleted(platform::PreferenceStore& store) {
  // Any other value, of any type, means not completed; so does a store that
  // is not there.
  return store.get(kTutorialCompletedKey)
      .then([](const std::optional<platform::PreferenceStore::Value>& value) {
        return value && value->is_string() && value->get<std::string>() == "1";
      })
      .onError([](std::exception_ptr error) {
        if (!platform::isStoreUnavailable(error)) std::rethrow_exception(error);
        return false;
      });
}

void TutorialChoice::shown() { track("tutorial_prompt_shown", {{"source", source_}}); }

void TutorialChoice::watch(const TutorialVideo& video) {
  track("tutorial_started", {{"source", source_}, {"mode", std::string(video.mode)}});
}

rt::Future<void> TutorialChoice::skip() {
  track("tutorial_skipped", {{"source", source_}});
  return setTutorialCompleted(store_).then([onDone = onDone_] {
    if (onDone) onDone();
  });
}

void TutorialChoice::videoLeft() {
  if (onDone_) onDone_();
}

void TutorialVideoSession::open(UrlLauncher& launcher) const {
  std::string url = tutorialVideoUrl(videoId_);
  if (!url.empty()) launcher.openExternal(url);
}

rt::Future<void> TutorialVideoSession::leave() {
  if (left_) return leaving_;
  // Set before the store is asked, so a second leave during the write gets the same future, and
  // the flag, the event and the callback are not repeated.
  left_ = true;
  leaving_ = setTutorialCompleted(store_).then([onLeave = onLeave_] {
    track("tutorial_completed");
    if (onLeave) onLeave();
  });
  return leaving_;
}

}  // namespace zepo::shell
