/*
 * Builds the tutorial's choice dialog and its video page and connects them to the navigator. The
 * dialog's buttons close it first and then either push the video page or record a skip. On the
 * video page, the close button and the back action both go through leave(), and the session's
 * leave callback is what removes the route and then tells the caller. The callbacks share the
 * choice object, so it outlives the dialog, and they hold routes weakly, so a route does not keep
 * itself alive.
 */
#include "app/screens/tutorial_pages.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "app/chrome/chrome_buttons.hpp"
#include "app/chrome/theme.hpp"
#include "app/screens/layout_parts.hpp"
#include "app/ui/gestures.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::screens {

using ui::Color;
using ui::make;
using ui::NodePtr;

namespace {

constexpr Color kPanel = Color(0xFF15181D);
constexpr Color kPanelBorder = Color(0xFF2A2F38);
constexpr Color kTitle = Color(0xFFF2F0EB);
constexpr Color kSubtitle = Color(0xFF8A8F99);
constexpr double kDialogMaxWidth = 360;
constexpr double kWatchHeight = 52;
// The player's width before scaling; with kAspect its height is 360 / (9 / 16) = 640. In a space
// 800 wide and 480 high the box is scaled by 0.75 to 270 by 480.
constexpr double kPlayerWidth = 360;

NodePtr stretchColumn(std::vector<NodePtr> children) {
  return make<ui::Column>(std::move(children), ui::FlexOptions{ui::MainAxisAlignment::center,
                                                               ui::CrossAxisAlignment::stretch, ui::MainAxisSize::min});
}

// A null pointer selects the application's launcher, which is looked up only when it is needed.
shell::UrlLauncher& launcherOr(shell::UrlLauncher* l) { return l != nullptr ? *l : shell::urlLauncher(); }

// The choice dialog's panel.
NodePtr choicePanel(const std::vector<shell::TutorialVideo>& videos, const std::function<void(shell::TutorialVideo)>& watch,
                    const std::function<void()>& skip) {
  // Decides the subtitle, the gap above the last button and that button's label, so an empty list
  // and a list without any ids give the same panel.
  const bool anyVideo = std::any_of(videos.begin(), videos.end(), [](const auto& v) { return !v.videoId.empty(); });
  // Without a video to offer the dialog says so instead of asking for a pick.
  const char* subtitle = anyVideo ? "Pick a mode to watch."
                                  : "No how-to-play videos are set up on this computer. The table shows what you "
                                    "may do on each turn, so you can learn as you play.";
  auto subtitleText = make<ui::Text>(subtitle, ui::TextStyle{}.with(13, 400, kSubtitle));
  subtitleText->setKey(kTutorialSubtitleKey);
  std::vector<NodePtr> rows{make<ui::Text>("How to play", ui::TextStyle{}.with(20, 800, kTitle)), gap(8),
                            subtitleText, gap(16)};
  // Gaps go between buttons only, and a skipped video leaves none behind: for the ids "", "a", "b"
  // the rows are button, gap, button.
  bool first = true;
  for (const auto& video : videos) {
    if (video.videoId.empty()) continue;  // nothing to watch without an id
    if (!first) rows.push_back(gap(8));
    first = false;
    // The handler holds its own copies of `watch` and `video`, since it is called long after this
    // loop and its references have ended.
    auto b = chrome::ChromeSecondaryButton(
        [watch, video] { watch(video); },
        chrome::buttonLabel("Watch how to play " + std::string(video.mode),
                            ui::TextStyle{}.with(15, 700, Color(0xFFFFFFFF))),
        chrome::ChromeSecondaryOptions{.height = kWatchHeight, .radius = 12,
                                       .padding = ui::EdgeInsets::symmetric(16, 8), .expand = true});
    b->setKey(kTutorialWatchKeyPrefix + std::string(video.mode));
    rows.push_back(b);
  }
  // Without buttons the gap below the subtitle is enough; a second one would double it to 32.
  if (anyVideo) rows.push_back(gap(16));
  rows.push_back(make<ui::Center>(keyed(
      chrome::bareTextButton(anyVideo ? "I already know how to play" : "Start playing", skip), kTutorialSkipKey)));

  ui::Decoration panel;
  panel.color = kPanel;
  panel.radius = 20;
  panel.borderColor = kPanelBorder;
  panel.borderWidth = 1;
  // Taps on the panel stay on it (only the barrier dismisses).
  auto box = make<ui::GestureDetector>(make<ui::Box>(panel, stretchColumn(std::move(rows)), ui::EdgeInsets::all(24)),
                                       ui::HitBehavior::opaque);
  box->onTap = [] {};
  // The panel grows to 360 at most and keeps 24 free on each side, so a window 400 wide leaves it
  // 400 - 48 = 352. Its height has no limit of its own.
  return make<ui::Align>(ui::Alignment::center(),
                         make<ui::Padding>(ui::EdgeInsets::all(24),
                                           make<ui::ConstrainedBox>(ui::BoxConstraints{0, kDialogMaxWidth, 0, INFINITY},
                                                                    keyed(box, kTutorialChoiceKey))),
                         1.0, 1.0);
}

// A white close cross in a round 48-unit button.
NodePtr closeButton(std::function<void()> onTap) {
  auto cross = make<ui::CustomPaint>(
      [](cairo_t* cr, ui::Size s) {
        // The cross is laid out on a 24-unit grid and scales with the smaller side; at 24 by 24
        // one unit is 1 and the arms run from 6 to 18.
        double u = std::min(s.width, s.height) / 24;
        cairo_move_to(cr, 6 * u, 6 * u);
        cairo_line_to(cr, 18 * u, 18 * u);
        // A new subpath, so that one stroke call draws both arms without a line joining them.
        cairo_move_to(cr, 18 * u, 6 * u);
        cairo_line_to(cr, 6 * u, 18 * u);
        cairo_set_line_width(cr, 2.2 * u);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        Color(0xFFFFFFFF).apply(cr);
        cairo_stroke(cr);
      },
      ui::Size{24, 24});
  // Opaque hit testing makes the whole 48-unit square take the tap, not just the thin lines of the
  // cross.
  auto tap = make<ui::GestureDetector>(make<ui::SizedBox>(48.0, 48.0, make<ui::Center>(cross)),
                                       ui::HitBehavior::opaque);
  tap->onTap = std::move(onTap);
  tap->setKey(kTutorialVideoCloseKey);
  return make<ui::MouseRegion>(tap, "pointer");
}

}  // namespace

// ---------------------------------------------------------------- video page

TutorialVideoScreen::TutorialVideoScreen(platform::PreferenceStore& store, shell::TutorialVideo video,
                                         std::function<void()> onLeave, shell::UrlLauncher* launcher)
    : video_(video), session_(store, std::string(video.videoId), std::move(onLeave)), launcher_(launcher) {}

TutorialVideoScreen::~TutorialVideoScreen() = default;

// Does not touch the navigator itself; the page is closed by the callback given to the session.
rt::Future<void> TutorialVideoScreen::leave() { return session_.leave(); }

void TutorialVideoScreen::openInBrowser() { session_.open(launcherOr(launcher_)); }

NodePtr TutorialVideoScreen::build() {
  const std::string url = shell::tutorialVideoUrl(video_.videoId);
  // In the player's place: the video's title and the way to watch it.
  std::vector<NodePtr> rows{
      make<ui::Text>("How to play " + std::string(video_.mode), ui::TextStyle{}.with(22, 800, kTitle),
                     ui::TextAlign::center),
      gap(12),
      make<ui::Text>("Videos can't play inside the app on this computer. Watch it in your browser, then come back "
                     "and close this page.",
                     ui::TextStyle{}.with(14, 400, kSubtitle), ui::TextAlign::center),
      gap(24)};
  // A video without an address gets neither the button nor the address line; the title and the
  // explanation stay.
  if (!url.empty()) {
    auto open = chrome::ChromeSecondaryButton([this] { openInBrowser(); }, chrome::buttonLabel("Watch in browser"),
                                              chrome::ChromeSecondaryOptions{.height = 48.0, .tinted = true,
                                                                             .expand = true});
    open->setKey(kTutorialVideoOpenKey);
    rows.push_back(open);
    rows.push_back(gap(12));
    rows.push_back(make<ui::Text>(url, ui::TextStyle{}.with(12, 400, chrome::kTextDim), ui::TextAlign::center));
  }
  ui::Decoration frame;
  frame.color = Color(0xFF101216);
  frame.radius = 16;
  frame.borderColor = kPanelBorder;
  frame.borderWidth = 1;
  // The player's 9:16 box, scaled to the space there is.
  auto player = make<ui::FittedBox>(ui::BoxFit::contain, make<ui::SizedBox>(
      kPlayerWidth, kPlayerWidth / kAspect,
      make<ui::Box>(frame, make<ui::Center>(stretchColumn(std::move(rows))), ui::EdgeInsets::all(20))));

  // The close button has its own row at the top and the player gets the remaining height, so the
  // two never overlap. The button drops the future of leave(), as closing happens through the
  // leave callback.
  auto body = make<ui::Column>(
      std::vector<NodePtr>{make<ui::Align>(ui::Alignment::topLeft(), closeButton([this] { leave().ignore(); })),
                           make<ui::Expanded>(make<ui::Padding>(ui::EdgeInsets::all(16), make<ui::Center>(player)))},
      ui::FlexOptions{ui::MainAxisAlignment::start, ui::CrossAxisAlignment::stretch});
  return make<ui::Box>(ui::Decoration{.color = kBackground}, make<ui::Padding>(ui::EdgeInsets::all(8), body));
}

// The returned future completes with the pushed route, not when `onLeave` is called. The
// navigator, the store and a given launcher are kept by pointer or reference and must outlive the
// page.
rt::Future<void> pushTutorialVideo(ui::Navigator& nav, platform::PreferenceStore& store,
                                   const shell::TutorialVideo& video, std::function<void()> onLeave,
                                   shell::UrlLauncher* launcher) {
  // An empty holder that is filled once the route exists, because the page's callback needs the
  // route and the route's builder needs the page. The pointer inside is weak: a strong one would
  // close a circle from route to page to callback and back.
  auto route = std::make_shared<std::weak_ptr<ui::Route>>();
  auto screen = std::make_shared<std::shared_ptr<TutorialVideoScreen>>();
  ui::Navigator* navigator = &nav;
  auto page = make<TutorialVideoScreen>(
      store, video,
      [navigator, route, onLeave] {
        // Close the video page, then tell the flow.
        if (auto r = route->lock(); r && r->isActive()) {
          // pop() takes the top route, so it is right only while this page is on top; with another
          // route above it, the page is removed by name of its route instead.
          if (r->isCurrent())
            navigator->pop();
          else
            navigator->removeRoute(*r);
        }
        if (onLeave) onLeave();
      },
      launcher);
  // The builder returns the same page each time, so a rebuild keeps the session and its record of
  // having been left.
  auto r = make<ui::PageRoute>([page]() -> NodePtr { return page; }, false, "tutorial-video");
  // The back action leaves through the page (which stores the flag first).
  r->setBackHandler([weak = std::weak_ptr<TutorialVideoScreen>(page)] {
    // The handler does not pop the route; leave() does its work first and the page's callback then
    // closes it.
    if (auto p = weak.lock()) p->leave().ignore();
  });
  *route = r;
  // The route's result value is dropped, as callers only wait for the end.
  return nav.push(r).then([](const std::any&) {});
}

// ---------------------------------------------------------------- choice dialog

rt::Future<void> showTutorialChoiceDialog(ui::Navigator& nav, platform::PreferenceStore& store,
                                          TutorialChoiceOptions options) {
  // Shared with the button callbacks, because it is still needed after the dialog has closed:
  // videoLeft() comes only when the video page is left.
  auto choice = std::make_shared<shell::TutorialChoice>(store, options.source, options.onDone);
  std::vector<shell::TutorialVideo> videos;
  // A given list replaces the default even when it is empty; the dialog then shows its text for no
  // videos and a "Start playing" button.
  if (options.videos)
    videos = *options.videos;
  else
    for (const auto& v : shell::tutorialVideos()) videos.push_back(v);
  choice->shown();

  // Plain pointers for the callbacks, so the navigator and the store must outlive the dialog and a
  // video page opened from it.
  ui::Navigator* navigator = &nav;
  platform::PreferenceStore* prefs = &store;
  shell::UrlLauncher* launcher = options.launcher;
  auto dialog = std::make_shared<std::weak_ptr<ui::Route>>();
  // Closes the dialog when it is still the top route.
  auto close = [navigator, dialog] {
    // Does nothing when the dialog is already gone or covered, so another route is never popped by
    // mistake.
    if (auto d = dialog->lock(); d && d->isCurrent()) navigator->pop();
  };
  auto watch = [choice, navigator, prefs, launcher, close](shell::TutorialVideo video) {
    // Must come before the push: with the video page on top the dialog would no longer be current,
    // close() would do nothing, and the dialog would reappear after the video.
    close();
    choice->watch(video);
    pushTutorialVideo(*navigator, *prefs, video, [choice] { choice->videoLeft(); }, launcher).ignore();
  };
  auto skip = [choice, close] {
    // The dialog goes at once and does not wait for the future of skip().
    close();
    choice->skip().ignore();
  };
  // A dismissal by the barrier calls neither `watch` nor `skip`, so the choice object hears
  // nothing of it.
  auto route = make<ui::DialogRoute>([videos, watch, skip]() -> NodePtr { return choicePanel(videos, watch, skip); },
                                     Color(0x8A000000), true, "tutorial-choice");
  *dialog = route;
  return nav.push(route).then([](const std::any&) {});
}

}  // namespace zepo::screens
