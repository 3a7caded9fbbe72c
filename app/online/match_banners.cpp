/*
 * Builds the node trees for the notices round an online match and pushes the dialog ones onto a
 * navigator. The banners and the connection-lost overlay are plain nodes that the caller places in
 * its own tree, whereas the dialogs are routes whose futures complete when they are closed. Both
 * notice dialogs go through one builder and differ in title, optional text line, key and route
 * name. Keys are set on the nodes throughout so that the parts can be found by the constants in
 * the header.
 */
#include "app/online/match_banners.hpp"

#include <any>
#include <cmath>

#include "app/chrome/chrome_buttons.hpp"
#include "app/online/match_notices.hpp"
#include "app/paint/brand_logo.hpp"
#include "app/ui/gestures.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::online {

using ui::Color;
using ui::make;
using ui::NodePtr;

namespace {

constexpr Color kBannerCream = 0xFFF7F3EA;
constexpr Color kBannerInk = 0xFF0B0D10;
constexpr Color kDialogPanel = 0xFF1C2027;
constexpr Color kDialogBorder = 0xFF2A2F38;
constexpr Color kDialogTitle = 0xFFF2F0EB;
constexpr double kLoaderSize = 18;

ui::TextStyle bannerText(Color color) {
  ui::TextStyle style = ui::TextStyle{}.with(14, 700, color);
  style.height = 1.25;
  return style;
}

// Sets the key on the node itself and returns the same node, so a key can be added in the middle
// of an expression without another layer in the tree.
NodePtr keyed(NodePtr node, const char* key) {
  node->setKey(key);
  return node;
}

// The application's dark dialog panel round `body`.
NodePtr darkPanel(NodePtr body, double maxWidth) {
  ui::Decoration look;
  look.color = kDialogPanel;
  look.radius = 16;
  look.borderColor = kDialogBorder;
  look.borderWidth = 1;
  auto panel = make<ui::GestureDetector>(make<ui::Box>(look, std::move(body), ui::EdgeInsets::all(20)),
                                         ui::HitBehavior::opaque);
  panel->onTap = [] {};  // taps on the panel never reach the barrier
  // The width limit lies outside the padding, so maxWidth covers the panel together with the gaps
  // beside it; the visible panel is narrower by that padding.
  return make<ui::Align>(ui::Alignment::center(),
                         make<ui::ConstrainedBox>(ui::BoxConstraints{0, maxWidth, 0, INFINITY},
                                                  make<ui::Padding>(ui::EdgeInsets::symmetric(24, 0), panel)),
                         1.0, 1.0);
}

// Stretching gives the children the full column width, and the minimum main size keeps the column
// only as tall as its children, so a dialog fits its content.
NodePtr stretchedColumn(std::vector<NodePtr> children) {
  return make<ui::Column>(std::move(children), ui::FlexOptions{ui::MainAxisAlignment::start,
                                                               ui::CrossAxisAlignment::stretch, ui::MainAxisSize::min});
}

}  // namespace

NodePtr TopBanner(NodePtr content) {
  ui::Decoration card;
  card.color = kBannerCream;
  card.shadows = {ui::BoxShadow{Color(0x66000000), ui::Point{0, 1}, 5, 0}};
  return make<ui::Box>(card, std::move(content), ui::EdgeInsets{16, 8, 16, 16});
}

NodePtr ConnectionBanner(session::SocketConnectionStatus status, std::function<void()> onRetry) {
  const ConnectionBannerContent content = connectionBannerContent(status);
  // A hidden banner is still a node, so callers can keep it in their tree whatever the status. It
  // carries none of the banner keys.
  if (!content.visible) return make<ui::SizedBox>(0.0, 0.0);
  std::vector<NodePtr> row;
  if (content.loader) {
    row.push_back(make<paint::BrandSpadeLoader>(kLoaderSize));
    row.push_back(make<ui::SizedBox>(10.0, std::nullopt));
  }
  // The text takes the width left over by the loader and the button, which pushes "Retry" to the
  // far end of the row.
  row.push_back(make<ui::Expanded>(
      keyed(make<ui::Text>(content.text, bannerText(Color(content.textColor))), kConnectionBannerTextKey)));
  if (content.retry) {
    // Opaque hit testing makes the padding round the word tappable too, not only its letters.
    auto retry = make<ui::GestureDetector>(
        make<ui::Padding>(ui::EdgeInsets::symmetric(8, 6),
                          make<ui::Text>("Retry", ui::TextStyle{}.with(13, 700, kBannerInk))),
        ui::HitBehavior::opaque);
    // The callback is captured by value because the node outlives this call. An empty callback
    // makes the tap do nothing.
    retry->onTap = [onRetry] {
      if (onRetry) onRetry();
    };
    row.push_back(keyed(make<ui::MouseRegion>(retry, "pointer"), kConnectionRetryKey));
  }
  auto line = make<ui::Row>(std::move(row), ui::FlexOptions{ui::MainAxisAlignment::start,
                                                            ui::CrossAxisAlignment::center, ui::MainAxisSize::max});
  return keyed(TopBanner(line), kConnectionBannerKey);
}

NodePtr TopToastBanner(const std::string& message) {
  return keyed(TopBanner(make<ui::Text>(message, bannerText(kBannerInk), ui::TextAlign::center)), kTopToastKey);
}

namespace {

// The dark dialog with one "OK" that closes it; a tap outside does not.
rt::Future<void> showNoticeDialog(ui::Navigator& navigator, std::string title, std::optional<std::string> line,
                                  const char* dialogKey, const char* routeName) {
  // The route keeps this pointer for its button, so the navigator must outlive the dialog. The
  // strings are captured by value because the builder runs after this function's arguments may
  // have gone.
  ui::Navigator* nav = &navigator;
  auto builder = [nav, title, line, dialogKey]() -> NodePtr {
    auto ok = chrome::ChromeSecondaryButton([nav] { nav->pop(); }, chrome::buttonLabel("OK"),
                                            chrome::ChromeSecondaryOptions{.height = 44.0, .radius = 999,
                                                                           .expand = true});
    // The part keys are derived from the dialog's key: "kicked-dialog" gives "kicked-dialog-ok"
    // and "kicked-dialog-title", which must stay equal to the constants spelled out in the header.
    ok->setKey(std::string(dialogKey) + "-ok");
    auto heading = keyed(make<ui::Text>(title, ui::TextStyle{}.with(18, 800, kDialogTitle), ui::TextAlign::center),
                         (std::string(dialogKey) + "-title").c_str());
    std::vector<NodePtr> rows{heading};
    // Only a missing line leaves out the gap and the text row; an empty string still adds both.
    if (line) {
      rows.push_back(make<ui::SizedBox>(std::nullopt, 8.0));
      rows.push_back(keyed(make<ui::Text>(*line, ui::TextStyle{}.with(14, 400, Color(0xFF8A8F99)),
                                          ui::TextAlign::center),
                           (std::string(dialogKey) + "-text").c_str()));
    }
    rows.push_back(make<ui::SizedBox>(std::nullopt, 20.0));
    rows.push_back(ok);
    return keyed(darkPanel(stretchedColumn(std::move(rows)), 360), dialogKey);
  };
  // The route's result is discarded, so callers learn only that the dialog has closed. With the
  // barrier not dismissible, a tap outside does not complete the future.
  return navigator.push(make<ui::DialogRoute>(builder, Color(0x8A000000), /*dismissible=*/false, routeName))
      .then([](const std::any&) {});
}

}  // namespace

rt::Future<void> showKickedDialog(ui::Navigator& navigator, const std::optional<std::string>& reason) {
  // The reason only shapes the title; no text line is passed, so this dialog has no "-text" node.
  return showNoticeDialog(navigator, kickedDialogTitle(reason), std::nullopt, kKickedDialogKey, "kicked-dialog");
}

rt::Future<void> showMatchGoneDialog(ui::Navigator& navigator, const std::string& serverText) {
  return showMatchNoticeDialog(navigator, matchGoneDialogTitle(), serverText);
}

rt::Future<void> showMatchNoticeDialog(ui::Navigator& navigator, const std::string& title, const std::string& text) {
  // The key and route name are fixed whatever the title, so the two callers' dialogs cannot be
  // told apart by key.
  return showNoticeDialog(navigator, title, text, kMatchGoneDialogKey, "match-gone-dialog");
}

// Not a route: nothing here removes the overlay, so the caller takes it out of its tree when
// either callback has done its work.
NodePtr ConnectionLostOverlay(std::function<void()> onRetry, std::function<void()> onQuit) {
  auto title = make<ui::Text>("Connection lost", ui::TextStyle{}.with(20, 800, kDialogTitle), ui::TextAlign::center);
  auto line = make<ui::Text>("Check your network and try again.", ui::TextStyle{}.with(14, 400, Color(0xFF8A8F99)),
                             ui::TextAlign::center);
  auto retry = chrome::ChromePrimaryButton(std::move(onRetry), chrome::buttonLabel("Retry"), 58.0);
  retry->setKey(kConnectionLostRetryKey);
  auto quit = chrome::ChromeSecondaryButton(std::move(onQuit), chrome::buttonLabel("Quit"),
                                            chrome::ChromeSecondaryOptions{.height = 48.0, .expand = true});
  quit->setKey(kConnectionLostQuitKey);
  ui::Decoration card;
  card.color = kDialogPanel;
  card.radius = 16;
  auto body = make<ui::Box>(card,
                            stretchedColumn({title, make<ui::SizedBox>(std::nullopt, 8.0), line,
                                             make<ui::SizedBox>(std::nullopt, 20.0), retry,
                                             make<ui::SizedBox>(std::nullopt, 10.0), quit}),
                            ui::EdgeInsets::all(24));
  // The limit of 320 includes the 24 px padding on both sides, so the card is at most 320 - 48 =
  // 272 px wide, and its own 24 px insets leave 224 px for the text and buttons.
  auto centred = make<ui::Center>(make<ui::ConstrainedBox>(
      ui::BoxConstraints{0, 320, 0, INFINITY}, make<ui::Padding>(ui::EdgeInsets::all(24), body)));
  auto scrim = make<ui::GestureDetector>(make<ui::Box>(ui::Decoration{.color = Color(0x99000000)}, centred),
                                         ui::HitBehavior::opaque);
  // The empty handler, with opaque hit testing, takes taps beside the card so that they do not
  // reach the match underneath.
  scrim->onTap = [] {};
  return keyed(scrim, kConnectionLostKey);
}

ui::RouteAwareObserver& matchRouteObserver() {
  // Built on the first call and shared from then on. The navigator and the lobbies must use this
  // same instance, or the lobbies would hear of no pushed pages.
  static ui::RouteAwareObserver observer;
  return observer;
}

}  // namespace zepo::online
