/*
 * Starts a Google sign-in and follows it to its end over two channels: the controller's call and
 * the controller's notifications. A tap enters run, which holds busy_ while the call is under way;
 * a call that succeeds without a session hands over to waitForBrowser, which sets waiting_ and a
 * time-out. A session is reported to the host from onAuthChanged alone. Starting a call, starting
 * a wait and an answer from the controller all raise waitSerial_, so a scheduled time-out can tell
 * whether its wait is still the current one.
 */
#include "app/screens/sign_in_screen.hpp"

#include <stdexcept>

#include "app/chrome/chrome_buttons.hpp"
#include "app/chrome/chrome_scaffold.hpp"
#include "app/chrome/theme.hpp"
#include "app/paint/brand_logo.hpp"
#include "app/rt/error_sink.hpp"
#include "app/screens/layout_parts.hpp"

namespace zepo::screens {

using ui::Color;
using ui::make;
using ui::NodePtr;

namespace {

constexpr double kLogoWidth = 200;
constexpr double kButtonHeight = 48;
constexpr double kLoaderSize = 28;
constexpr double kBackInset = 24;

}  // namespace

SignInScreen::SignInScreen(Options options) : options_(std::move(options)) {
  // didMount, onAuthChanged and shownError use the controller without a check, so a missing one is
  // refused here.
  if (!options_.auth) throw std::invalid_argument("SignInScreen needs the auth controller");
}

// The time-out and the call's listener are not cancelled; they hold a token of this lifetime and
// do nothing once it has ended.
SignInScreen::~SignInScreen() { lifetime_.end(); }

void SignInScreen::didMount() { authSub_ = options_.auth->listen([this] { onAuthChanged(); }); }

// The listener captures this, so it is dropped as soon as the page leaves the tree.
void SignInScreen::didUnmount() { authSub_.reset(); }

void SignInScreen::onAuthChanged() {
  // The session is looked at first, so it wins over a failure the controller may still hold.
  if (options_.auth->session()) {
    waiting_ = false;
    ++waitSerial_;
    // The host may take this page down inside the call, so no member is touched afterwards and no
    // rebuild is requested.
    if (options_.onSignedIn) options_.onSignedIn();
    return;
  }
  // A failed browser return shows under the button and ends the wait.
  if (options_.auth->signInFailure()) {
    waiting_ = false;
    ++waitSerial_;
  }
  // A notification with neither session nor failure leaves the wait running and just rebuilds.
  markNeedsBuild();
}

rt::Scheduler* SignInScreen::scheduler() const {
  if (options_.scheduler) return options_.scheduler;
  return tree() ? tree()->scheduler() : nullptr;
}

// Each wait remembers its own serial. On a fresh page run makes it 1 and this wait 2; a second tap
// leads to 3 and 4, so the first time-out finds 2 against 4 and returns.
void SignInScreen::waitForBrowser() {
  waiting_ = true;
  const std::uint64_t serial = ++waitSerial_;
  rt::Scheduler* clock = scheduler();
  // Without a scheduler the wait has no limit: it lasts until the controller answers or the button
  // is tapped again.
  if (!clock) return;
  clock->schedule(kBrowserReturnTimeout, [this, serial, token = lifetime_.token()] {
    // The token comes first because the other two checks read members of a page that may be gone.
    if (!token.alive() || serial != waitSerial_ || !waiting_) return;
    setState([&] {
      // The time-out changes what is shown and nothing more; a session that arrives later still
      // reaches onSignedIn.
      waiting_ = false;
      error_ = kNoReturnText;
    });
  });
}

// The page's own message takes precedence. The controller's failure is held back while a call
// runs, since it belongs to an earlier attempt.
std::optional<std::string> SignInScreen::shownError() const {
  if (error_) return error_;
  if (!busy_) return options_.auth->signInFailure();
  return std::nullopt;
}

void SignInScreen::signInWithGoogle() {
  social::AuthController* auth = options_.auth;
  run("google", [auth] { return auth->signInWithGoogle(); });
}

// Runs one call at a time: a second tap during a call is dropped. Starting clears the old message
// and ends any earlier wait, so its time-out cannot write into the new attempt.
void SignInScreen::run(const std::string& provider, const std::function<rt::Future<void>()>& action) {
  if (busy_) return;
  setState([&] {
    error_.reset();
    busy_ = provider;
    waiting_ = false;
    ++waitSerial_;
  });
  rt::Future<void> call;
  // The action can throw before it returns a future. busy_ has to be cleared on this path too, or
  // the guard at the top would refuse every later tap.
  try {
    call = action();
  } catch (...) {
    std::string message = rt::describeError(std::current_exception());
    setState([&] {
      error_ = message;
      busy_.reset();
    });
    return;
  }
  auto token = lifetime_.token();
  call.listen([this, token](const rt::Future<void>& done) {
    if (!token.alive() || !isMounted()) return;
    setState([&] {
      if (done.failed()) {
        error_ = rt::describeError(done.error());
      } else if (!options_.auth->session()) {
        // Success without a session means the sign-in still has to come back from the browser.
        // Running inside this setState, waiting_ and busy_ change in the same update.
        waitForBrowser();
      }
      busy_.reset();
    });
  });
}

NodePtr SignInScreen::build() {
  const bool busy = busy_.has_value();
  chrome::ButtonChild child;
  if (busy_ == std::optional<std::string>("google")) {
    child = [](const chrome::ButtonContentStyle&) -> NodePtr { return make<paint::BrandSpadeLoader>(kLoaderSize); };
  } else {
    child = chrome::buttonLabel("Continue with Google", ui::TextStyle{}.with(16, 600, chrome::kTextBright));
  }
  auto google = chrome::ChromeSecondaryButton(
      busy ? std::function<void()>() : std::function<void()>([this] { signInWithGoogle(); }), child,
      chrome::ChromeSecondaryOptions{.height = kButtonHeight,
                                     .radius = 999,
                                     .padding = ui::EdgeInsets::all(0),
                                     .expand = true});
  google->setKey("sign-in-google");

  std::vector<NodePtr> column{
      make<ui::Center>(make<paint::ZepoBrandLogo>(paint::ZepoBrandLogo::Options{.width = kLogoWidth})),
      gap(8),
      make<ui::Text>("Sign in for multiplayer", ui::TextStyle{}.with(16, 400, chrome::kTextGrey), ui::TextAlign::center),
      gap(32)};
  // The Apple button is offered only where the platform has Apple sign-in.
  column.push_back(google);
  // The button stays active during the wait, so the user can start over without sitting out the
  // time-out.
  if (waiting_ && !busy) {
    column.push_back(gap(16));
    column.push_back(keyed(
        make<ui::Row>(std::vector<NodePtr>{make<paint::BrandSpadeLoader>(18.0), make<ui::SizedBox>(10.0, std::nullopt),
                                           make<ui::Expanded>(make<ui::Text>(
                                               kWaitingText, ui::TextStyle{}.with(13, 400, chrome::kTextGrey)), 1, false)},
                      ui::FlexOptions{ui::MainAxisAlignment::center, ui::CrossAxisAlignment::center,
                                      ui::MainAxisSize::max}),
        "sign-in-waiting"));
  }
  if (auto error = shownError()) {
    column.push_back(gap(16));
    column.push_back(keyed(make<ui::Text>(*error, ui::TextStyle{}.with(13, 400, Color(kAccountErrorColor)),
                                          ui::TextAlign::center),
                           "sign-in-error"));
  }
  // The width limit lies outside the padding: of 320 at most, 24 go on each side, which leaves 272
  // for the column and room for the 200 wide logo.
  NodePtr body = make<ui::Center>(make<ui::ConstrainedBox>(
      ui::BoxConstraints{0, kAccountPageMaxWidth, 0, INFINITY},
      make<ui::Padding>(ui::EdgeInsets::all(kAccountPagePadding),
                        make<ui::Column>(std::move(column),
                                         ui::FlexOptions{ui::MainAxisAlignment::center, ui::CrossAxisAlignment::stretch,
                                                         ui::MainAxisSize::min}))));
  std::vector<NodePtr> layers{ui::Positioned::fill(body)};
  if (options_.onBack) {
    auto back = chrome::bareTextButton(
        "\u2039 Back", busy ? std::function<void()>() : options_.onBack,
        chrome::AppChrome::bareTextButtonStyle(busy ? chrome::kTextDim : chrome::kTextGrey),
        ui::TextStyle{}.with(15, 600, busy ? chrome::kTextDim : chrome::kTextGrey));
    back->setKey("sign-in-back");
    layers.push_back(make<ui::Positioned>(ui::Positioned::Edges{kBackInset, kBackInset, {}, {}, {}, {}}, back));
  }
  return make<chrome::ChromeScaffold>(make<ui::Stack>(std::move(layers), ui::Alignment::topLeft(), ui::StackFit::expand));
}

}  // namespace zepo::screens
