// The sign-in page: the brand logo, "Continue with Google" (a spade loader
// while the call runs), the last failure under the button, and an optional
// "‹ Back". Once the browser was opened it says that it waits for the
// browser; when the browser's return link has not come back within
// kBrowserReturnTimeout it says so and offers the button again. It tells its host through onSignedIn whenever the auth
// controller notifies while it holds a session; where the host goes next is
// the host's business.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/rt/change_notifier.hpp"
#include "app/rt/lifetime.hpp"
#include "app/rt/scheduler.hpp"
#include "app/social/auth_controller.hpp"
#include "app/ui/component.hpp"

namespace zepo::screens {

class SignInScreen : public ui::Component {
 public:
  struct Options {
    social::AuthController* auth = nullptr;  // required
    std::function<void()> onBack;            // none: no back button
    std::function<void()> onSignedIn;
    // The clock of the browser time-out; none: the tree's.
    rt::Scheduler* scheduler = nullptr;
  };
  static constexpr rt::Micros kBrowserReturnTimeout = std::chrono::minutes(3);
  static constexpr const char* kWaitingText = "Finish signing in in your browser\u2026";
  static constexpr const char* kNoReturnText =
      "The browser did not come back to Zepo. Finish signing in there, or try again.";
  explicit SignInScreen(Options options);
  ~SignInScreen() override;

  // "google" or "apple" while that sign-in call runs.
  const std::optional<std::string>& busyProvider() const { return busy_; }
  // The browser was opened and its return link is awaited.
  bool waitingForBrowser() const { return waiting_; }
  // What is shown under the buttons: the last failed call's message, else
  // the controller's failed browser return.
  std::optional<std::string> shownError() const;

  // The Google button's action (what a tap runs).
  void signInWithGoogle();
  std::string typeName() const override { return "SignInScreen"; }

 protected:
  ui::NodePtr build() override;
  void didMount() override;
  void didUnmount() override;

 private:
  void run(const std::string& provider, const std::function<rt::Future<void>()>& action);
  void onAuthChanged();
  void waitForBrowser();
  rt::Scheduler* scheduler() const;

  Options options_;
  std::optional<std::string> busy_;
  std::optional<std::string> error_;
  bool waiting_ = false;
  std::uint64_t waitSerial_ = 0;  // an older wait's time-out does nothing
  rt::ListenerSubscription authSub_;
  rt::Lifetime lifetime_;
};

// The shared error red of account pages.
inline constexpr std::uint32_t kAccountErrorColor = 0xFFE2574C;
// The account pages' content column: at most this wide, this far from the edges.
inline constexpr double kAccountPageMaxWidth = 320;
inline constexpr double kAccountPagePadding = 24;

}  // namespace zepo::screens
