/*
 * Shows the dialog for bringing others to a match: a code to copy, an optional share button and
 * the friends not yet seated. Every build derives the rows from a few fields, and taps and replies
 * change those fields inside setState. Invitations and copying report back through futures,
 * whereas a failed share comes through a notifier shared with the rest of the application. Replies
 * can arrive after the dialog has closed, so their callbacks are tied to its lifetime.
 */
#include "app/onlinescreens/invite_dialog.hpp"

#include <gtk/gtk.h>

#include "app/chrome/chrome_buttons.hpp"
#include "app/chrome/theme.hpp"
#include "app/net/protocol.hpp"
#include "app/rt/lifetime.hpp"
#include "app/rt/timer.hpp"
#include "app/screens/layout_parts.hpp"
#include "app/shell/avatar_catalog.hpp"
#include "app/shell/image_assets.hpp"
#include "app/social/friends.hpp"
#include "app/social/game_server_requests.hpp"
#include "app/social/match_invites.hpp"
#include "app/social/share_actions.hpp"
#include "app/ui/component.hpp"
#include "app/ui/gestures.hpp"
#include "app/ui/scroll.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::onlinescreens {

using screens::keyed;
using ui::Color;
using ui::make;
using ui::NodePtr;

// The returned function keeps a reference to the scheduler, which must outlive it.
CopyText gtkClipboard(rt::Scheduler& scheduler) {
  return [&scheduler](const std::string& text) {
    // The length is passed in bytes, and GTK takes its own copy, so the text need not outlive the
    // call.
    if (GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD))
      gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<gint>(text.size()));
    return rt::makeReadyFuture(scheduler);
  };
}

namespace {

constexpr rt::Millis kCopiedFor{1500};
constexpr Color kPanel = 0xFF1C2027;
constexpr Color kError = 0xFFE2574C;
constexpr double kFriendListMaxHeight = 320;

}  // namespace

// The clip is an oval over the box's own size; since both sides are equal it is a circle, and the
// cover fit leaves no bare edges in it.
NodePtr avatarDisc(const std::string& assetPath, double size) {
  constexpr double kDevicePixelRatio = 2;
  auto image = make<ui::ImageNode>(shell::avatarAssetImage(assetPath, size, kDevicePixelRatio), ui::Size(size, size),
                                   ui::BoxFit::cover);
  return make<ui::SizedBox>(size, size, make<ui::ClipPath>(
                                            [](ui::Size s) {
                                              ui::Path p;
                                              p.addOval(ui::Rect({0, 0}, s));
                                              return p;
                                            },
                                            image));
}

std::shared_ptr<ui::TextField> inviteCodeField(const std::string& key) {
  ui::TextField::Options options;
  options.placeholder = "INVITE";
  options.maxLength = static_cast<int>(net::kMaxInviteCodeLength);
  options.style = ui::TextStyle{}.with(16, 700, chrome::kTextBright);
  options.style.letterSpacing = 2;
  auto field = make<ui::TextField>(options);
  field->setKey(key);
  std::weak_ptr<ui::TextField> weak = field;
  // The handler is stored in the field itself, so a strong pointer here would form a cycle and the
  // field would never be freed.
  field->onChanged = [weak](const std::string& t) {
    std::string upper = t;
    // Only ASCII letters change, so "ab1" becomes "AB1". Bytes of multi-byte UTF-8 characters lie
    // outside a to z and pass untouched, which keeps the text valid and its length equal.
    for (char& c : upper)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // Writing back only on a difference ends the exchange: if setText reports a change again, the
    // second pass finds the text already in capitals.
    if (upper != t)
      if (auto f = weak.lock()) f->setText(upper);
  };
  return field;
}

namespace {

NodePtr friendAvatar(const social::FriendEntry& f) {
  constexpr double kSize = 36;
  if (auto path = shell::resolvedAvatarAssetPath(f.avatarUrl)) return avatarDisc(*path, kSize);
  // Stands in when no avatar asset resolves: "anna" shows "A" and an empty name shows "?". The
  // cast matters because toupper is undefined for negative char values.
  std::string initial = f.displayName.empty() ? "?" : std::string(1, static_cast<char>(std::toupper(
                                                                           static_cast<unsigned char>(f.displayName[0]))));
  return make<ui::SizedBox>(kSize, kSize,
                            make<ui::Box>(ui::Decoration{.color = Color(0xFF0B0D10), .circle = true},
                                          make<ui::Center>(make<ui::Text>(
                                              initial, ui::TextStyle{}.with(15, 800, chrome::kTextBright)))));
}

// Each friend's button follows two sets: a tap puts the id into sending_, and the reply moves it
// to sent_ or, on failure, just takes it out so the button can be used again. Sent friends are
// remembered only as long as this dialog object lives.
class InviteDialog : public ui::Component {
 public:
  InviteDialog(OnlinePlay& play, InviteDialogInputs inputs, ui::Navigator& navigator)
      : play_(play), inputs_(std::move(inputs)), navigator_(navigator) {
    if (play_.friends) friendsSub_ = play_.friends->listen([this] { markNeedsBuild(); });
    // A share from this dialog that fails is told under its buttons.
    shareSub_ = social::inviteShareFailures().listen(lifetime_.guard([this] {
      // Failures that come before any tap on this dialog's share button are ignored. Clearing the
      // flag lets one tap account for at most one message.
      if (!shareTapped_ || !isMounted()) return;
      shareTapped_ = false;
      setState([&] { error_ = social::inviteShareFailures().lastText(); });
    }));
  }
  std::string typeName() const override { return "InviteDialog"; }

 protected:
  NodePtr build() override {
    std::vector<NodePtr> rows{
        make<ui::Text>("Invite", ui::TextStyle{}.with(18, 800, chrome::kTextBright), ui::TextAlign::center),
        make<ui::SizedBox>(std::nullopt, 16.0), codeBlock(), make<ui::SizedBox>(std::nullopt, 16.0)};
    // The button and the gap below it are added together, so the spacing stays even when sharing
    // is not offered.
    if (play_.share) {
      auto share = chrome::ChromeSecondaryButton([this] { shareCode(); }, chrome::buttonLabel("Share link / code"),
                                                 {.height = 44.0, .radius = 999, .expand = true});
      rows.push_back(keyed(share, "invite-share"));
      rows.push_back(make<ui::SizedBox>(std::nullopt, 16.0));
    }
    rows.push_back(make<ui::Box>(ui::Decoration{.color = Color(0xFF2A2F38)}, make<ui::SizedBox>(std::nullopt, 1.0)));
    rows.push_back(make<ui::SizedBox>(std::nullopt, 12.0));
    ui::TextStyle caption = ui::TextStyle{}.with(12, 700, chrome::kTextGrey);
    caption.letterSpacing = 1;
    rows.push_back(make<ui::Text>("OR INVITE A FRIEND", caption, ui::TextAlign::center));
    rows.push_back(make<ui::SizedBox>(std::nullopt, 12.0));
    rows.push_back(friendList());
    if (error_) {
      rows.push_back(make<ui::SizedBox>(std::nullopt, 8.0));
      rows.push_back(keyed(make<ui::Text>(*error_, ui::TextStyle{}.with(12, 400, kError), ui::TextAlign::center),
                           "invite-error"));
    }
    rows.push_back(make<ui::SizedBox>(std::nullopt, 8.0));
    auto close = make<ui::GestureDetector>(
        make<ui::SizedBox>(std::nullopt, 40.0,
                           make<ui::Center>(make<ui::Text>("Close", ui::TextStyle{}.with(15, 600, chrome::kTextGrey)))),
        ui::HitBehavior::opaque);
    close->onTap = [this] { navigator_.pop(); };
    rows.push_back(keyed(close, "invite-close"));
    ui::Decoration look;
    look.color = kPanel;
    look.radius = 20;
    look.borderColor = Color(0xFF2A2F38);
    look.borderWidth = 1;
    auto panel = make<ui::GestureDetector>(
        make<ui::Box>(look,
                      make<ui::Column>(rows, ui::FlexOptions{ui::MainAxisAlignment::start,
                                                             ui::CrossAxisAlignment::stretch, ui::MainAxisSize::min}),
                      ui::EdgeInsets::all(20)),
        ui::HitBehavior::opaque);
    // The empty handler makes the panel claim taps on its bare areas, so they do not count as taps
    // beside the dialog.
    panel->onTap = [] {};
    // The panel fills the width up to 420: a 360 wide window leaves 312 after the side padding, a
    // 600 wide one leaves 552 and the limit applies.
    return keyed(make<ui::Padding>(ui::EdgeInsets{24, 40, 24, 40},
                                   make<ui::Center>(make<ui::ConstrainedBox>(ui::BoxConstraints{0, 420, 0, INFINITY},
                                                                             panel))),
                 "invite-dialog");
  }

 private:
  NodePtr codeBlock() {
    ui::TextStyle code = ui::TextStyle{}.with(20, 400, chrome::kTextBright);
    code.family = "Press Start 2P";
    code.letterSpacing = 4;
    auto hint = copied_ ? make<ui::Text>("Copied", ui::TextStyle{}.with(12, 700, chrome::kAccentColor), ui::TextAlign::center)
                        : make<ui::Text>("Tap code to copy", ui::TextStyle{}.with(12, 400, chrome::kTextGrey),
                                         ui::TextAlign::center);
    // The opaque hit area covers the hint and the gap as well as the code, so a tap on any of them
    // copies.
    auto block = make<ui::GestureDetector>(
        make<ui::Column>(std::vector<NodePtr>{keyed(make<ui::Text>(inputs_.inviteCode, code, ui::TextAlign::center),
                                                    "invite-code"),
                                              make<ui::SizedBox>(std::nullopt, 6.0), keyed(hint, "invite-code-hint")},
                         ui::FlexOptions{ui::MainAxisAlignment::start, ui::CrossAxisAlignment::stretch,
                                         ui::MainAxisSize::min}),
        ui::HitBehavior::opaque);
    block->onTap = [this] { copyCode(); };
    return make<ui::MouseRegion>(block, "pointer");
  }

  NodePtr friendList() {
    std::vector<NodePtr> rows;
    if (play_.friends) {
      for (const social::FriendEntry& f : play_.friends->friends()) {
        // The seated ids were copied when the dialog was opened, so a friend who sits down later
        // stays listed until it is opened anew.
        if (inputs_.seatedUserIds.count(f.userId)) continue;
        // The gap goes before a row and depends on rows already added, not on the loop position,
        // so skipped friends leave no stray space.
        if (!rows.empty()) rows.push_back(make<ui::SizedBox>(std::nullopt, 8.0));
        rows.push_back(friendRow(f));
      }
    }
    // No friends source, an empty list and a list of seated friends only all end here.
    if (rows.empty())
      return keyed(make<ui::Text>("All your friends are already here, or you have no friends yet.",
                                  ui::TextStyle{}.with(13, 400, chrome::kTextGrey), ui::TextAlign::center),
                   "invite-empty");
    auto list = make<ui::ScrollView>(make<ui::Column>(rows, ui::FlexOptions{ui::MainAxisAlignment::start,
                                                                            ui::CrossAxisAlignment::stretch,
                                                                            ui::MainAxisSize::min}));
    // Rows are 36 high from the avatar, with gaps of 8: seven take 300 and fit under 320, eight
    // take 344 and scroll.
    return make<ui::ConstrainedBox>(ui::BoxConstraints{0, INFINITY, 0, kFriendListMaxHeight}, list);
  }

  NodePtr friendRow(const social::FriendEntry& f) {
    const bool isSent = sent_.count(f.userId) > 0;
    const bool isSending = sending_.count(f.userId) > 0;
    const std::string label = isSent ? "Sent" : isSending ? "\u2026" : "Invite";
    std::function<void()> onTap;
    // A sent or pending row gets an empty handler, so its button does nothing. The id is copied
    // because f refers into the friends list, which can change before the tap.
    if (!isSent && !isSending) onTap = [this, id = f.userId] { invite(id); };
    auto button = chrome::ChromeSecondaryButton(std::move(onTap), chrome::buttonLabel(label),
                                                {.height = 32.0, .radius = 999, .inverted = !isSent});
    auto name = make<ui::Text>(f.displayName, ui::TextStyle{}.with(14, 600, chrome::kTextBright), ui::TextAlign::start, 1);
    return make<ui::Row>(std::vector<NodePtr>{friendAvatar(f), make<ui::SizedBox>(10.0, std::nullopt),
                                              make<ui::Expanded>(name), keyed(button, "invite-friend-" + f.userId)},
                         ui::FlexOptions{ui::MainAxisAlignment::start, ui::CrossAxisAlignment::center,
                                         ui::MainAxisSize::max});
  }

  void invite(const std::string& userId) {
    // Repeats the row's check because a second tap can arrive before the rebuild has removed the
    // handler.
    if (sending_.count(userId) || sent_.count(userId)) return;
    setState([&] {
      sending_.insert(userId);
      error_.reset();
    });
    // Without a server the request is an already failed future, so this case shows its error and
    // releases the button through the same callback as a refused invitation.
    rt::Future<std::string> request =
        play_.server ? social::sendMatchInvite(*play_.server, inputs_.matchId, userId)
                     : rt::makeFailedFuture<std::string>(*play_.scheduler,
                                                         std::make_exception_ptr(std::runtime_error("Not signed in")));
    request.listen(lifetime_.guard([this, userId](const rt::Future<std::string>& done) {
      // The guard covers a destroyed dialog; this check covers one that still exists but has left
      // the tree, where setState has nothing to update.
      if (!isMounted()) return;
      setState([&] {
        if (done.succeeded()) {
          sent_.insert(userId);
        } else {
          error_ = social::errorDisplayText(done.error());
        }
        // Runs for both outcomes in the same setState as the insert above, so no build sees a
        // delivered invitation as neither sending nor sent.
        sending_.erase(userId);
      });
    }));
  }

  void copyCode() {
    CopyText copy = play_.copyText ? play_.copyText : gtkClipboard(*play_.scheduler);
    copy(inputs_.inviteCode).listen(lifetime_.guard([this](const rt::Future<void>& done) {
      // A failed copy leaves the hint as it was, so "Copied" appears only after the clipboard
      // function reported success.
      if (!isMounted() || done.failed()) return;
      setState([&] { copied_ = true; });
      // Every tap schedules its own reset.
      play_.scheduler->schedule(kCopiedFor, lifetime_.guard([this] {
        if (isMounted()) setState([&] { copied_ = false; });
      }));
    }));
  }

  void shareCode() {
    if (!play_.share) return;
    // Set before the share starts, so that a failure reported during the call is already
    // recognised as this dialog's.
    shareTapped_ = true;
    if (error_) setState([&] { error_.reset(); });
    // The future is dropped because the failure text arrives through the listener set up in the
    // constructor.
    social::shareMatchInvite(*play_.share, *play_.scheduler, inputs_.inviteCode, inputs_.gameType).ignore();
  }

  OnlinePlay& play_;
  InviteDialogInputs inputs_;
  ui::Navigator& navigator_;
  rt::ListenerSubscription friendsSub_;
  rt::ListenerSubscription shareSub_;
  bool shareTapped_ = false;
  std::set<std::string> sending_;
  std::set<std::string> sent_;
  std::optional<std::string> error_;
  bool copied_ = false;
  // Declared last and therefore destroyed first: guarded callbacks are switched off before the
  // fields they use go away.
  rt::Lifetime lifetime_;  // ends with the dialog; guards the replies it waits for
};

}  // namespace

rt::Future<void> showInviteDialog(ui::Navigator& navigator, OnlinePlay& play, InviteDialogInputs inputs) {
  ui::Navigator* nav = &navigator;
  // The inputs are copied into the builder, but play and the navigator are held by reference and
  // must outlive the route.
  auto builder = [nav, &play, inputs]() -> NodePtr { return make<InviteDialog>(play, inputs, *nav); };
  return navigator.push(make<ui::DialogRoute>(builder, Color(0x8A000000), true, "invite-dialog"))
      .then([](const std::any&) {});
}

}  // namespace zepo::onlinescreens
