// The tutorial flow's logic: the completion flag and the analytics events.
//
// There is no embedded video player on this desktop, so a tutorial video
// opens in the browser; the video page's close and back handling still end
// in one leave.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "app/platform/preference_store.hpp"
#include "app/rt/future.hpp"
#include "app/shell/url_launcher.hpp"

namespace zepo::shell {

inline constexpr const char* kTutorialCompletedKey = "quelt:tutorialCompleted";

struct TutorialVideo {
  std::string_view mode;  // "2v2" or "3v3"
  std::string_view videoId;
};

// The Quelt video ("2v2"), then the Boli video ("3v3"); the ids are
// deployment settings.
const std::array<TutorialVideo, 2>& tutorialVideos();

// Where a video is watched: a web page for its id ("" without an id).
std::string tutorialVideoUrl(std::string_view videoId);

// Stores "1" under the completion key. A store that is unavailable counts as
// done, so that a skip or a left video still ends the flow; any other
// failure fails the future.
rt::Future<void> setTutorialCompleted(platform::PreferenceStore& store);
// True when the key holds exactly "1"; false when the store is unavailable.
rt::Future<bool> getTutorialCompleted(platform::PreferenceStore& store);

// The choice dialog's logic for one opening from `source` ("home",
// "welcome" or "settings"); `onDone` runs after a skip or a watched video.
class TutorialChoice {
 public:
  TutorialChoice(platform::PreferenceStore& store, std::string source, std::function<void()> onDone)
      : store_(store), source_(std::move(source)), onDone_(std::move(onDone)) {}

  // The dialog opened: "tutorial_prompt_shown".
  void shown();
  // A video chosen: "tutorial_started" with the mode; the caller shows the
  // video page, whose leave action should call videoLeft().
  void watch(const TutorialVideo& video);
  // "I already know how to play": "tutorial_skipped", the flag stored, then onDone.
  rt::Future<void> skip();
  // The video page has been closed (after its leave); runs onDone.
  void videoLeft();

  const std::string& source() const { return source_; }

 private:
  platform::PreferenceStore& store_;
  std::string source_;
  std::function<void()> onDone_;
};

// One tutorial video page. Leaving it (close button, back action or the end
// of the video) does something only the first time: it stores the completion
// flag, waits for it, tracks "tutorial_completed" and calls `onLeave`.
class TutorialVideoSession {
 public:
  TutorialVideoSession(platform::PreferenceStore& store, std::string videoId, std::function<void()> onLeave)
      : store_(store), videoId_(std::move(videoId)), onLeave_(std::move(onLeave)) {}

  // Opens the video in the browser (nothing without a video id).
  void open(UrlLauncher& launcher) const;
  rt::Future<void> leave();
  bool left() const { return left_; }

 private:
  platform::PreferenceStore& store_;
  std::string videoId_;
  std::function<void()> onLeave_;
  bool left_ = false;
  rt::Future<void> leaving_;
};

}  // namespace zepo::shell
