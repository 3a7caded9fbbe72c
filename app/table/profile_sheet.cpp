/*
 * Shows a player's card as a dialog: avatar or initial, name, and mute and friend controls where
 * they apply. showPlayerProfileSheet() pushes the dialog onto the navigator, and its close button
 * pops it. The button labels are functions read when the button builds, so a notification from the
 * voice or friends controller only has to mark a node for rebuilding. While a friend request runs
 * its button is inert, and a failure appears as a temporary bar on the navigator's overlay.
 */
#include "app/table/profile_sheet.hpp"

#include <glib.h>

#include <cairo.h>

#include <vector>

#include "app/online/voice_chat_controller.hpp"
#include "app/social/friends.hpp"
#include "app/social/game_server_requests.hpp"
#include "app/ui/navigator.hpp"

namespace zepo::table {

using ui::Color;
using ui::make;
using ui::NodePtr;

namespace {

constexpr Color kPanelColor = Color(0xFF1B1E24);
constexpr Color kTextColor = Color(0xFFF7F3EA);
constexpr Color kGrey = Color(0xFF9AA0A8);
constexpr Color kFriendGreen = Color(0xFF4CAF7A);
constexpr rt::Millis kSnackDuration{4000};

std::shared_ptr<chrome::PhysicalButton> labelButton(std::function<void()> onTap,
                                                    std::function<std::string()> label) {
  chrome::ChromeSecondaryOptions o;
  o.height = 40;
  o.radius = 20;
  return chrome::ChromeSecondaryButton(
      std::move(onTap),
      [label = std::move(label)](const chrome::ButtonContentStyle& style) {
        return make<ui::Text>(label(), ui::TextStyle{}.with(15, 600, style.color), style.textAlign);
      },
      o);
}

}  // namespace

std::string profileInitial(const std::string& name) {
  if (name.empty()) return "?";
  // g_utf8_get_char is undefined on invalid UTF-8, so the whole name is checked first. One bad
  // byte anywhere leads to this branch, which works on the first byte and changes only ASCII
  // letters: "bo" followed by a stray 0xFF still gives "B".
  if (!g_utf8_validate(name.c_str(), static_cast<gssize>(name.size()), nullptr)) {
    return std::string(1, static_cast<char>(g_ascii_toupper(name[0])));
  }
  // Takes a whole code point and not a byte, so "élan" gives "É", which is two bytes long.
  gunichar c = g_unichar_toupper(g_utf8_get_char(name.c_str()));
  char buf[8] = {};
  // GLib writes at most 6 bytes and no terminator, so the returned length has to bound the string.
  const int n = g_unichar_to_utf8(c, buf);
  return std::string(buf, static_cast<std::size_t>(n));
}

PlayerProfileDialog::PlayerProfileDialog(PlayerProfileInfo info, std::function<void()> onClose)
    : info_(std::move(info)), onClose_(std::move(onClose)) {
  // A null mute_ stands for "no mute control" from here on: didMount() and build() test the
  // pointer.
  if (showsMute()) {
    mute_ = labelButton(
        [this] {
          if (info_.voice && info_.userId) info_.voice->toggleParticipantMute(*info_.userId);
        },
        [this] { return muteLabel(); });
    mute_->setKey(kMuteKey);
  }
  if (showsFriendSection()) {
    // Made even for someone who is already a friend or pending, because the status can change
    // while the dialog is open. friendSection() decides whether it is shown.
    addFriend_ = labelButton([this] { addFriend(); }, [this] { return friendLabel(); });
    addFriend_->setKey(kAddFriendKey);
  }
  auto closeText = make<ui::Text>("Close", ui::TextStyle{}.with(15, 600, kGrey), ui::TextAlign::center);
  close_ = make<ui::GestureDetector>(make<ui::Padding>(ui::EdgeInsets::symmetric(16, 10), closeText),
                                     ui::HitBehavior::opaque);
  close_->setKey(kCloseKey);
  close_->onTap = [this] {
    if (onClose_) onClose_();
  };
}

PlayerProfileDialog::~PlayerProfileDialog() = default;

std::string PlayerProfileDialog::muteLabel() const {
  if (!showsMute()) return "";
  return info_.voice->isLocallyMuted(*info_.userId) ? "Unmute" : "Mute";
}

std::string PlayerProfileDialog::friendLabel() const {
  if (!showsFriendSection()) return "";
  // The controller's status comes before adding_, so once it reports pending the label says so
  // even if the request has not finished settling.
  switch (info_.friends->statusFor(*info_.userId)) {
    case social::FriendCardStatus::friend_:
      return "Friends";
    case social::FriendCardStatus::pending:
      return "Pending";
    case social::FriendCardStatus::none:
      break;
  }
  return adding_ ? "Adding\u2026" : "Add friend";
}

void PlayerProfileDialog::didMount() {
  // Muting changes only a label, so rebuilding the button is enough. A new friend status can
  // replace the button with another node, so that listener rebuilds the whole dialog.
  if (mute_) voiceSub_ = info_.voice->listen([this] { mute_->markNeedsBuild(); });
  if (showsFriendSection()) friendsSub_ = info_.friends->listen([this] { markNeedsBuild(); });
}

void PlayerProfileDialog::didUnmount() {
  voiceSub_.reset();
  friendsSub_.reset();
}

void PlayerProfileDialog::addFriend() {
  // adding_ admits one request at a time; a second call before the first settles is dropped.
  if (!info_.friends || !info_.userId || adding_) return;
  setState([&] { adding_ = true; });
  addFriend_->setOnTap(nullptr);
  // The request can settle after the dialog is gone. The token is asked first because isMounted()
  // may be called only on an object that still exists.
  auto shown = [this, token = lifetime_.token()] { return token.alive() && isMounted(); };
  info_.friends->sendRequest(*info_.userId)
      .onError([this, shown](std::exception_ptr error) {
        if (shown()) showError(social::errorDisplayText(error));
      })
      .whenComplete([this, shown] {
        if (!shown()) return;
        // Runs after success and failure alike. Both the label and the handler taken away above
        // come back, so a failed request can be tried again.
        setState([&] { adding_ = false; });
        addFriend_->setOnTap([this] { addFriend(); });
      })
      .ignore();
}

void PlayerProfileDialog::showError(const std::string& text) {
  auto* nav = ui::Navigator::of(this);
  // Without a navigator there is no overlay to draw on, and the message is dropped.
  if (!nav) return;
  ui::Decoration d;
  d.color = kErrorColor;
  d.radius = 12;
  auto label = make<ui::Text>(text, ui::TextStyle{}.with(14, 600, Color(0xFFFFFFFF)));
  label->setKey("snack-bar-text");
  auto bar = make<ui::Box>(d, label, ui::EdgeInsets::symmetric(16, 14));
  bar->setKey("snack-bar");
  auto placed = make<ui::Positioned>(ui::Positioned::Edges{16, {}, 16, 24, {}, {}}, bar);
  auto entry = std::make_shared<ui::OverlayEntry>(
      make<ui::Stack>(std::vector<NodePtr>{placed}, ui::Alignment::topLeft(), ui::StackFit::expand));
  nav->overlay().insert(entry);
  // The timer holds only a weak pointer and nothing of the dialog. The bar can therefore outlast
  // the dialog, and an entry already released by then is skipped.
  nav->scheduler().schedule(kSnackDuration, [weak = std::weak_ptr<ui::OverlayEntry>(entry)] {
    if (auto e = weak.lock()) e->remove();
  });
}

NodePtr PlayerProfileDialog::avatar() const {
  const double size = kAvatarRadius * 2;
  ui::Decoration circle;
  circle.circle = true;
  circle.color = Color(0xFF2C313A);
  NodePtr content;
  if (info_.avatar) {
    // A corner radius of half the side cuts the square image to a circle, matching the shape
    // behind the initial.
    content = make<ui::ClipRRect>(kAvatarRadius, make<ui::ImageNode>(*info_.avatar, ui::Size{size, size},
                                                                     ui::BoxFit::cover));
  } else {
    auto initial = make<ui::Text>(profileInitial(info_.name), ui::TextStyle{}.with(40, 800, kTextColor),
                                  ui::TextAlign::center);
    initial->setKey(kInitialKey);
    content = make<ui::Box>(circle, make<ui::Center>(initial));
  }
  auto box = make<ui::SizedBox>(size, size, content);
  box->setKey(kAvatarKey);
  return box;
}

NodePtr PlayerProfileDialog::friendSection() {
  // Callers must have checked showsFriendSection(), since both pointers are followed without a
  // test.
  switch (info_.friends->statusFor(*info_.userId)) {
    case social::FriendCardStatus::friend_: {
      auto check = make<ui::CustomPaint>(
          [](cairo_t* cr, ui::Size s) {
            // Cairo takes channels from 0 to 1, so the byte values are scaled: a green of 175
            // becomes about 0.69.
            cairo_set_source_rgba(cr, kFriendGreen.red() / 255.0, kFriendGreen.green() / 255.0, kFriendGreen.blue() / 255.0, 1);
            cairo_set_line_width(cr, 2.4);
            // The tick is given in fractions of the box. At 18 px it runs from about (3.2, 9.4)
            // down to (7.6, 13.7) and up to (15.1, 5.0).
            cairo_move_to(cr, s.width * 0.18, s.height * 0.52);
            cairo_line_to(cr, s.width * 0.42, s.height * 0.76);
            cairo_line_to(cr, s.width * 0.84, s.height * 0.28);
            cairo_stroke(cr);
          },
          ui::Size{18, 18});
      auto label = make<ui::Text>("Friends", ui::TextStyle{}.with(15, 600, kFriendGreen));
      auto row = make<ui::Row>(std::vector<NodePtr>{check, label},
                               ui::FlexOptions{ui::MainAxisAlignment::center, ui::CrossAxisAlignment::center,
                                               ui::MainAxisSize::min, 6});
      row->setKey(kFriendsKey);
      return row;
    }
    case social::FriendCardStatus::pending: {
      auto label = make<ui::Text>("Pending", ui::TextStyle{}.with(15, 600, kGrey));
      label->setKey(kPendingKey);
      return label;
    }
    case social::FriendCardStatus::none:
      break;
  }
  // The same button node is returned each time, so it is marked itself to make it read its label
  // again, for example after adding_ changes.
  addFriend_->markNeedsBuild();
  return addFriend_;
}

NodePtr PlayerProfileDialog::build() {
  auto gap = [](double h) { return make<ui::SizedBox>(std::nullopt, h); };
  auto name = make<ui::Text>(info_.name, ui::TextStyle{}.with(20, 800, kTextColor), ui::TextAlign::center);
  name->setKey(kNameKey);
  std::vector<NodePtr> items{avatar(), gap(12), name};
  if (showsUsername()) {
    auto at = make<ui::Text>("@" + info_.username, ui::TextStyle{}.with(14, 500, kGrey), ui::TextAlign::center);
    at->setKey(kUsernameKey);
    items.push_back(gap(4));
    items.push_back(at);
  }
  if (mute_) {
    items.push_back(gap(16));
    items.push_back(mute_);
  }
  if (showsFriendSection()) {
    items.push_back(gap(12));
    items.push_back(friendSection());
  }
  items.push_back(gap(12));
  items.push_back(close_);

  ui::Decoration deco;
  deco.color = kPanelColor;
  deco.radius = 20;
  auto column = make<ui::Column>(std::move(items), ui::FlexOptions{ui::MainAxisAlignment::start,
                                                                   ui::CrossAxisAlignment::center,
                                                                   ui::MainAxisSize::min});
  auto panel = make<ui::ConstrainedBox>(ui::BoxConstraints{260, 320, 0, INFINITY},
                                        make<ui::Box>(deco, column, ui::EdgeInsets::all(24)));
  // Taps on the panel stay on it; only the barrier closes the dialog.
  if (!panel_) {
    // The detector is made once and kept, with its key and handler; later builds only swap its
    // child.
    panel_ = make<ui::GestureDetector>(nullptr, ui::HitBehavior::opaque);
    panel_->onTap = [] {};
    panel_->setKey(kDialogKey);
  }
  panel_->setChildren({panel});
  return panel_;
}

rt::Future<void> showPlayerProfileSheet(const ui::Node& context, rt::Scheduler& scheduler, std::string name,
                                        social::FriendsController* friends, bool isBot,
                                        std::optional<ui::Image> avatar, std::optional<std::string> userId,
                                        std::string username, online::VoiceChatController* voice) {
  auto* nav = ui::Navigator::of(&context);
  // With nowhere to show the dialog the caller gets a completed future, so code waiting on it
  // still goes on.
  if (!nav) return rt::makeReadyFuture(scheduler);
  // The values are matched by position, so their order has to follow the fields of
  // PlayerProfileInfo.
  PlayerProfileInfo info{std::move(name), friends, isBot, std::move(avatar), std::move(userId),
                         std::move(username), voice};
  // The close callback keeps a plain pointer, so the navigator must outlive the dialog.
  auto dialog = make<PlayerProfileDialog>(std::move(info), [nav] { nav->pop(); });
  // The route's builder hands back this one dialog each time, which keeps state such as a running
  // request across rebuilds. The route's result is discarded to give a Future<void>.
  return nav->push(make<ui::DialogRoute>([dialog] { return dialog; })).then([](const std::any&) {});
}

}  // namespace zepo::table
