#include "app/screens/match_invite_modal.hpp"

#include "app/chrome/theme.hpp"
#include "app/screens/settings_screen.hpp"
#include "app/screens/social_parts.hpp"

namespace zepo::screens {

using ui::make;
using ui::NodePtr;

namespace {

constexpr double kAvatarDiameter = 80;
constexpr double kButtonHeight = 44;

NodePtr gap(double h) { return make<ui::SizedBox>(std::nullopt, h); }

NodePtr keyedText(const std::string& s, ui::TextStyle style, const char* key) {
  auto t = make<ui::Text>(s, style, ui::TextAlign::center);
  t->setKey(key);
  return t;
}

}  // namespace

MatchInviteDialog::MatchInviteDialog(rt::Scheduler& scheduler, social::GameServerClient& server,
                                     MatchInviteModalArgs args, std::function<void()> close)
    : scheduler_(scheduler),
      args_(std::move(args)),
      close_(std::move(close)),
      join_(server, args_.inviteId, [this] { if (close_) close_(); },
            [this](const std::string& code) { if (args_.onJoinCode) args_.onJoinCode(code); },
            [this](const std::string& text) { showSnackBar(*this, scheduler_, text, kSocialErrorRed); }) {
  chrome::ChromeSecondaryOptions pill{.height = kButtonHeight, .radius = 999, .expand = true};
  ignore_ = chrome::ChromeSecondaryButton(nullptr, chrome::buttonLabel("Ignore", ui::TextStyle{}.with(15, 800, chrome::kTextBright)),
                                          pill);
  ignore_->setKey(kIgnoreKey);
  pill.inverted = true;
  joinButton_ = chrome::ChromeSecondaryButton(
      nullptr,
      [this](const chrome::ButtonContentStyle& style) {
        return make<ui::Text>(join_.joinLabel(), ui::TextStyle{}.with(15, 800, style.color), style.textAlign);
      },
      pill);
  joinButton_->setKey(kJoinKey);
  syncButtons();
}

MatchInviteDialog::~MatchInviteDialog() { join_.dispose(); }

void MatchInviteDialog::syncButtons() {
  if (join_.joining()) {
    ignore_->setOnTap(nullptr);
    joinButton_->setOnTap(nullptr);
  } else {
    ignore_->setOnTap([this] { if (close_) close_(); });
    joinButton_->setOnTap([this] { join_.join(); });
  }
  joinButton_->markNeedsBuild();
}

void MatchInviteDialog::didMount() {
  joinSubscription_ = join_.listen([this] {
    syncButtons();
    markNeedsBuild();
  });
}

void MatchInviteDialog::didUnmount() {
  joinSubscription_.reset();
  join_.dispose();
}

NodePtr MatchInviteDialog::build() {
  const std::string m = mode();
  std::vector<NodePtr> items{
      personAvatar(args_.fromAvatarUrl, args_.fromDisplayName, kAvatarDiameter, 28, kInitialKey), gap(16),
      keyedText(m + " invite", ui::TextStyle{}.with(13, 700, chrome::kTextDim), kModeKey), gap(8),
      keyedText(args_.fromDisplayName, ui::TextStyle{}.with(18, 800, chrome::kTextBright), kNameKey)};
  if (args_.fromUsername && !args_.fromUsername->empty()) {
    items.push_back(gap(8));
    items.push_back(keyedText("@" + *args_.fromUsername, ui::TextStyle{}.with(13, 400, chrome::kTextGrey), kUsernameKey));
  }
  items.push_back(gap(8));
  items.push_back(keyedText("invited you to play " + m, ui::TextStyle{}.with(13, 400, chrome::kTextGrey), kTextKey));
  items.push_back(gap(16));
  items.push_back(make<ui::Row>(std::vector<NodePtr>{make<ui::Expanded>(ignore_), make<ui::SizedBox>(8.0, 0.0),
                                                     make<ui::Expanded>(joinButton_)},
                                ui::FlexOptions{ui::MainAxisAlignment::start, ui::CrossAxisAlignment::center}));
  auto column = make<ui::Column>(std::move(items), ui::FlexOptions{ui::MainAxisAlignment::start,
                                                                   ui::CrossAxisAlignment::center,
                                                                   ui::MainAxisSize::min});
  auto shell = socialDialogShell(column);
  shell->setKey(kKey);
  return shell;
}

rt::Future<void> showMatchInviteModal(ui::Navigator& navigator, social::GameServerClient& server,
                                      MatchInviteModalArgs args) {
  auto routeSlot = std::make_shared<std::weak_ptr<ui::Route>>();
  auto dialog = make<MatchInviteDialog>(navigator.scheduler(), server, std::move(args),
                                        [routeSlot] { closeRoute(*routeSlot); });
  auto route = make<ui::DialogRoute>([dialog] { return NodePtr(dialog); }, ui::Color(0x8A000000), true,
                                     "match-invite");
  *routeSlot = route;
  return navigator.push(route).then([](const std::any&) {});
}

}  // namespace zepo::screens
