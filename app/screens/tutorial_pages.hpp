// The tutorial's two screens: the choice dialog ("How to play", one Watch
// button per video with an id, "I already know how to play") and the video
// page.
//
// This desktop has no embedded web player, so the video page shows, in the
// player's place, the video's title and a button that opens it in the
// browser. Its close button, the back action (Escape) and the leave rule
// (only the first leave counts) are as on every platform.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/platform/preference_store.hpp"
#include "app/rt/future.hpp"
#include "app/shell/tutorial.hpp"
#include "app/shell/url_launcher.hpp"
#include "app/ui/component.hpp"
#include "app/ui/navigator.hpp"

namespace zepo::screens {

// Keys of the tutorial screens (tests and the ZEPO_KEYS_FILE hook).
inline constexpr const char* kTutorialChoiceKey = "tutorial-choice";
inline constexpr const char* kTutorialSkipKey = "tutorial-skip";
inline constexpr const char* kTutorialSubtitleKey = "tutorial-subtitle";
inline constexpr const char* kTutorialWatchKeyPrefix = "tutorial-watch-";  // + mode label
inline constexpr const char* kTutorialVideoCloseKey = "tutorial-video-close";
inline constexpr const char* kTutorialVideoOpenKey = "tutorial-video-open";

// Shows the choice dialog from `source` ("home", "welcome" or "settings");
// completes when the dialog closes. `onDone` runs after a skip (once the
// flag is stored) or once a watched video's page has been left. Dismissing
// the dialog (a tap outside, the back action) does nothing else.
struct TutorialChoiceOptions {
  std::string source;
  std::function<void()> onDone;
  // The videos offered (default: the deployment's two); one without an id
  // gets no Watch button.
  std::optional<std::vector<shell::TutorialVideo>> videos;
  shell::UrlLauncher* launcher = nullptr;  // none: the application's
};
rt::Future<void> showTutorialChoiceDialog(ui::Navigator& navigator, platform::PreferenceStore& store,
                                          TutorialChoiceOptions options);

// The video page for one video. Leaving it (close, back action) stores the
// completion flag, tracks "tutorial_completed" and calls `onLeave`, once.
class TutorialVideoScreen : public ui::Component {
 public:
  static constexpr ui::Color kBackground = ui::Color(0xFF000000);
  // The player's box: an upright video, width to height 9:16.
  static constexpr double kAspect = 9.0 / 16.0;

  TutorialVideoScreen(platform::PreferenceStore& store, shell::TutorialVideo video, std::function<void()> onLeave,
                      shell::UrlLauncher* launcher = nullptr);
  ~TutorialVideoScreen() override;

  // The close button, a back attempt and the end of the video all come here.
  rt::Future<void> leave();
  bool left() const { return session_.left(); }
  // Opens the video in the browser.
  void openInBrowser();
  std::string typeName() const override { return "TutorialVideoScreen"; }

 protected:
  ui::NodePtr build() override;

 private:
  shell::TutorialVideo video_;
  shell::TutorialVideoSession session_;
  shell::UrlLauncher* launcher_;
};

// Pushes the video page for `video`; the page's route leaves through the
// page (the back action included). `onLeave` runs after the page is closed.
rt::Future<void> pushTutorialVideo(ui::Navigator& navigator, platform::PreferenceStore& store,
                                   const shell::TutorialVideo& video, std::function<void()> onLeave,
                                   shell::UrlLauncher* launcher = nullptr);

}  // namespace zepo::screens
