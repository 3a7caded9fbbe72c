// Small pieces shared by the friends tab and the social dialogs: the round
// avatar of a person, the spinner, the dialog frame and its two buttons, the
// red error snack bar, and opening and closing one dialog route.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/chrome/chrome_buttons.hpp"
#include "app/rt/change_notifier.hpp"
#include "app/rt/future.hpp"
#include "app/rt/scheduler.hpp"
#include "app/ui/navigator.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::screens {

inline constexpr ui::Color kSocialErrorRed = 0xFFE2574C;
inline constexpr ui::Color kSocialDialogFill = 0xFF1C2027;
inline constexpr ui::Color kSocialOutline = 0xFF2A2F38;
inline constexpr ui::Color kSocialAvatarFill = 0xFF111318;
// The sender's avatar at the top of a social dialog.
inline constexpr double kSocialDialogAvatar = 80;

// The first character of `name` upper-cased, "?" for an empty name.
std::string personInitial(const std::string& name);

// A circle of `diameter`: the catalogue image of `avatarId` when the
// catalogue knows it, otherwise the name's initial (font size `initialSize`,
// extra bold) on a dark circle. The initial's text node carries
// `initialKey` when given.
ui::NodePtr personAvatar(const std::optional<std::string>& avatarId, const std::string& name, double diameter,
                         double initialSize, const std::string& initialKey = "");

// A small turning-less ring that marks work under way.
ui::NodePtr socialSpinner(double size = 24);

// The frame of the social dialogs: dark fill, corner radius 20 with a
// one-pixel outline, 24 px padding, as tall as its content, at most 360 wide.
// Taps on it stay on it.
ui::NodePtr socialDialogShell(ui::NodePtr content);

// The failure's text form in a red snack bar over the nearest navigator.
void showErrorSnackBar(const ui::Node& context, rt::Scheduler& scheduler, std::exception_ptr error);

// Closes `route` when it is still open: a pop when it is on top, otherwise
// a removal from the history.
void closeRoute(const std::weak_ptr<ui::Route>& route);

// Pushes the dialog `makeDialog` returns as a dismissible dialog route named
// `name` over a dark barrier; the `close` it is handed closes that route.
// Completes when the route closes.
rt::Future<void> pushSocialDialog(ui::Navigator& navigator, std::string name,
                                  const std::function<ui::NodePtr(std::function<void()> close)>& makeDialog);

// The two pill buttons at the foot of a social dialog: "Ignore" and the
// dialog's action (inverted, its label asked for at each build), side by side.
class SocialDialogButtons {
 public:
  SocialDialogButtons(const std::string& ignoreKey, const std::string& actionKey,
                      std::function<std::string()> actionLabel);
  // While busy neither button takes taps; otherwise "Ignore" runs `ignore`
  // and the action button `act`. Rebuilds the action's label.
  void sync(bool busy, std::function<void()> ignore, std::function<void()> act);
  ui::NodePtr row() const;

 private:
  std::shared_ptr<chrome::PhysicalButton> ignore_, action_;
};

// The application's windows getting the keyboard focus back. The desktop
// has no push messages, so lists the server may have changed meanwhile are
// fetched again when the user comes back to a window.
class WindowFocusNotifier : public rt::ChangeNotifier {
 public:
  void gained() { notifyListeners(); }
};
WindowFocusNotifier& windowFocus();
// Feeds windowFocus() from every GTK top-level window's focus-in; installed
// once per process, later calls do nothing.
void watchWindowFocus();

}  // namespace zepo::screens
