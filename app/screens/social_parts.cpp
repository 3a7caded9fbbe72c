/*
 * Builds the shared visual parts of the social screens and handles the life of their dialog
 * routes. pushSocialDialog gives the dialog's content a close callback that ends in closeRoute, so
 * a dialog can close itself without knowing its route or its place in the history.
 * SocialDialogButtons takes no taps until its first sync, which the dialog repeats whenever its
 * state changes. Separately, watchWindowFocus hooks GTK's focus signal and passes it on through
 * the single notifier that windowFocus returns.
 */
#include "app/screens/social_parts.hpp"

#include <cairo.h>
#include <gtk/gtk.h>

#include <cmath>

#include "app/chrome/theme.hpp"
#include "app/rt/error_sink.hpp"
#include "app/screens/settings_screen.hpp"
#include "app/shell/avatar_catalog.hpp"
#include "app/shell/image_assets.hpp"
#include "app/social/game_server_requests.hpp"
#include "app/table/profile_sheet.hpp"

namespace zepo::screens {

using ui::Color;
using ui::make;
using ui::NodePtr;

namespace {
constexpr double kDevicePixelRatio = 2;
constexpr double kDialogMaxWidth = 360;
constexpr double kDialogRadius = 20;
constexpr double kDialogPadding = 24;
constexpr double kDialogButtonHeight = 44;
}  // namespace

std::string personInitial(const std::string& name) { return table::profileInitial(name); }

NodePtr personAvatar(const std::optional<std::string>& avatarId, const std::string& name, double diameter,
                     double initialSize, const std::string& initialKey) {
  ui::Decoration circle;
  circle.circle = true;
  circle.color = kSocialAvatarFill;
  // A missing or unknown id yields no path and falls through to the initial, so the result is a
  // circle of the same size either way.
  if (auto path = shell::resolvedAvatarAssetPath(avatarId)) {
    ui::Image image = shell::avatarAssetImage(*path, diameter, kDevicePixelRatio);
    auto clipped = make<ui::ClipPath>(
        [](ui::Size s) {
          ui::Path p;
          p.addOval(ui::Rect({0, 0}, s));
          return p;
        },
        make<ui::ImageNode>(image, ui::Size(diameter, diameter), ui::BoxFit::cover));
    return make<ui::SizedBox>(diameter, diameter, make<ui::Box>(circle, clipped));
  }
  auto initial = make<ui::Text>(personInitial(name), ui::TextStyle{}.with(initialSize, 800, chrome::kTextBright),
                                ui::TextAlign::center);
  if (!initialKey.empty()) initial->setKey(initialKey);
  return make<ui::SizedBox>(diameter, diameter, make<ui::Box>(circle, make<ui::Center>(initial)));
}

NodePtr socialSpinner(double size) {
  return make<ui::CustomPaint>(
      [](cairo_t* cr, ui::Size s) {
        // Three quarters of a ring, clockwise from the right to the top. At size 24 the radius is
        // 10, and half the 2.5 line adds 1.25, so the stroke ends at 11.25, inside the 12
        // available.
        cairo_arc(cr, s.width / 2, s.height / 2, s.width / 2 - 2, 0, 1.5 * M_PI);
        cairo_set_line_width(cr, 2.5);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        chrome::kTextGrey.apply(cr);
        cairo_stroke(cr);
      },
      ui::Size(size, size));
}

NodePtr socialDialogShell(NodePtr content) {
  ui::Decoration d;
  d.color = kSocialDialogFill;
  d.radius = kDialogRadius;
  d.borderColor = kSocialOutline;
  d.borderWidth = 1;
  auto panel = make<ui::GestureDetector>(make<ui::Box>(d, content, ui::EdgeInsets::all(kDialogPadding)),
                                         ui::HitBehavior::opaque);
  // The empty handler claims taps on the panel; otherwise they could reach the barrier behind it
  // and dismiss the dialog.
  panel->onTap = [] {};
  return make<ui::Padding>(ui::EdgeInsets::all(24),
                           make<ui::ConstrainedBox>(ui::BoxConstraints{0, kDialogMaxWidth, 0, INFINITY}, panel));
}

void showErrorSnackBar(const ui::Node& context, rt::Scheduler& scheduler, std::exception_ptr error) {
  showSnackBar(context, scheduler, social::errorDisplayText(error), kSocialErrorRed);
}

// Does nothing for a route that is gone, inactive or without a navigator, so a late or repeated
// close is harmless. The top route is popped; one with others above it is removed by itself,
// because a pop would close the wrong route.
void closeRoute(const std::weak_ptr<ui::Route>& weak) {
  auto route = weak.lock();
  if (!route || !route->isActive() || !route->navigator()) return;
  ui::Navigator& nav = *route->navigator();
  if (nav.current() == route.get()) {
    nav.pop();
  } else {
    nav.removeRoute(*route);
  }
}

rt::Future<void> pushSocialDialog(ui::Navigator& navigator, std::string name,
                                  const std::function<NodePtr(std::function<void()> close)>& makeDialog) {
  // The close callback is needed before the route exists, so it gets a slot that is filled after
  // the route is made; a close during makeDialog finds it empty and does nothing. The slot is weak
  // because the route keeps the dialog and the dialog keeps the callback: a strong pointer would
  // close that circle and nothing would be freed.
  auto routeSlot = std::make_shared<std::weak_ptr<ui::Route>>();
  NodePtr dialog = makeDialog([routeSlot] { closeRoute(*routeSlot); });
  // The builder returns the same node each time, so the dialog keeps its state when the route
  // rebuilds.
  auto route = make<ui::DialogRoute>([dialog] { return dialog; }, Color(0x8A000000), true, std::move(name));
  *routeSlot = route;
  return navigator.push(route).then([](const std::any&) {});
}

SocialDialogButtons::SocialDialogButtons(const std::string& ignoreKey, const std::string& actionKey,
                                         std::function<std::string()> actionLabel) {
  chrome::ChromeSecondaryOptions pill{.height = kDialogButtonHeight, .radius = 999, .expand = true};
  ignore_ = chrome::ChromeSecondaryButton(
      nullptr, chrome::buttonLabel("Ignore", ui::TextStyle{}.with(15, 800, chrome::kTextBright)), pill);
  ignore_->setKey(ignoreKey);
  // The first button already has its options, so the inversion applies to the action button alone.
  pill.inverted = true;
  action_ = chrome::ChromeSecondaryButton(
      nullptr,
      [label = std::move(actionLabel)](const chrome::ButtonContentStyle& style) -> NodePtr {
        return make<ui::Text>(label(), ui::TextStyle{}.with(15, 800, style.color), style.textAlign);
      },
      pill);
  action_->setKey(actionKey);
}

// Being busy replaces both callbacks with none instead of pausing them, so the caller has to pass
// them again when it is idle.
void SocialDialogButtons::sync(bool busy, std::function<void()> ignore, std::function<void()> act) {
  ignore_->setOnTap(busy ? nullptr : std::move(ignore));
  action_->setOnTap(busy ? nullptr : std::move(act));
  // The label function is read during a build, so a changed text shows only after one is
  // requested.
  action_->markNeedsBuild();
}

NodePtr SocialDialogButtons::row() const {
  return make<ui::Row>(std::vector<NodePtr>{make<ui::Expanded>(ignore_), make<ui::SizedBox>(8.0, 0.0),
                                            make<ui::Expanded>(action_)},
                       ui::FlexOptions{ui::MainAxisAlignment::start, ui::CrossAxisAlignment::center});
}

WindowFocusNotifier& windowFocus() {
  static WindowFocusNotifier focus;
  return focus;
}

void watchWindowFocus() {
  static bool installed = false;
  if (installed) return;
  // Set before the lookup, so a signal that is not found is not looked up again by later calls.
  installed = true;
  // The widget class must exist before its signal can be looked up.
  gpointer widgetClass = g_type_class_ref(GTK_TYPE_WIDGET);
  const guint signal = g_signal_lookup("focus-in-event", GTK_TYPE_WIDGET);
  g_type_class_unref(widgetClass);
  if (signal == 0) return;
  // An emission hook sees the signal on every widget, including windows created later, so no
  // window has to register itself.
  g_signal_add_emission_hook(
      signal, 0,
      [](GSignalInvocationHint*, guint count, const GValue* params, gpointer) -> gboolean {
        // The first parameter is the emitting widget; focus moving between controls inside a
        // window is filtered out here. An exception must not unwind through GLib's C frames, hence
        // the guarded call.
        if (count > 0 && GTK_IS_WINDOW(g_value_get_object(&params[0])))
          rt::runGuarded("window focus", [] { windowFocus().gained(); });
        return TRUE;  // stay installed
      },
      nullptr, nullptr);
}

}  // namespace zepo::screens
