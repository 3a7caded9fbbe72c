/*
 * Derives the button's appearance from the voice controller each time it is needed, so no copy can
 * go stale; a controller notification just re-evaluates the pulse and marks the button for a
 * rebuild. A tap toggles the self mute when voice is on. Otherwise it asks first, stores the
 * preference, then enables voice and toggles the mute. The pulse exists from mount to unmount,
 * while the gesture detector lives as long as the button and receives new content from build().
 */
#include "app/table/voice_chat_button.hpp"

#include <cairo.h>

#include <any>
#include <cmath>

#include "app/chrome/chrome_buttons.hpp"
#include "app/rt/log.hpp"
#include "app/table/seat_avatar.hpp"
#include "app/ui/navigator.hpp"

namespace zepo::table {

using online::VoiceConnectionState;

VoiceChatButtonLook voiceChatButtonLook(const online::VoiceChatController& voice) {
  VoiceChatButtonLook look;
  // Set before the early return below, so the unavailable button also follows the presence of
  // others.
  look.visible = voice.othersPresent();
  if (!voice.available()) {
    // No voice room client in this build: a quiet, crossed-out grey button
    // that says so, instead of a microphone that always fails.
    look.unavailable = true;
    look.tooltip = online::kVoiceUnavailable;
    return look;
  }
  const bool on = voice.enabled();
  // Requires enabled as well, so a controller that still reports connecting after being switched
  // off shows no ring.
  const bool connecting = on && voice.state() == VoiceConnectionState::connecting;
  const bool connected = voice.state() == VoiceConnectionState::connected;
  look.connecting = connecting;
  look.speaking = connected && !voice.selfMuted() && voice.isSelfSpeaking();
  look.crossedOut = !on || voice.selfMuted();
  if (on && connected) {
    look.iconColor = voice.selfMuted() ? kVoiceMutedRed : kVoiceTalkTeal;
  } else {
    look.iconColor = kVoiceIdleGrey;
  }
  // The first match wins: a refused microphone that is also muted shows the refusal, and while
  // connecting neither is mentioned.
  if (!on) {
    look.tooltip = "Voice chat is off — tap to turn on";
  } else if (connecting) {
    look.tooltip = "Connecting…";
  } else if (voice.microphoneDenied()) {
    look.tooltip = "Microphone access denied — tap to retry";
  } else if (voice.selfMuted()) {
    look.tooltip = "Unmute";
  } else {
    look.tooltip = "Mute yourself";
  }
  return look;
}

rt::Future<bool> showEnableVoiceChatDialog(const ui::Node& context, rt::Scheduler& scheduler) {
  ui::Navigator* nav = ui::Navigator::of(&context);
  // A ready false lets the caller chain its continuation the same way as with a real dialog.
  if (!nav) return rt::makeReadyFuture(scheduler, false);
  auto builder = [nav]() -> ui::NodePtr {
    using namespace ui;
    auto title = make<Text>("Voice chat is off", TextStyle{}.with(18, 800, Color(0xFFF2F0EB)));
    TextStyle body = TextStyle{}.with(14, 400, Color(0xFF8A8F99));
    body.height = 1.4;
    auto text = make<Text>("This will turn voice chat on. You can turn it off again in Settings.", body);
    auto confirm = chrome::ChromePrimaryButton([nav] { nav->pop(std::any(true)); },
                                               chrome::buttonLabel("Turn on voice chat"), 48.0);
    confirm->setKey(VoiceChatButton::kDialogConfirmKey);
    auto cancelLabel = make<Center>(make<Text>("Cancel", TextStyle{}.with(15, 600, Color(0xFF8A8F99))));
    auto cancel = make<GestureDetector>(make<SizedBox>(std::nullopt, 40.0, cancelLabel), HitBehavior::opaque);
    cancel->onTap = [nav] { nav->pop(std::any(false)); };
    cancel->setKey(VoiceChatButton::kDialogCancelKey);
    auto column = make<Column>(std::vector<NodePtr>{title, make<SizedBox>(std::nullopt, 12.0), text,
                                                    make<SizedBox>(std::nullopt, 20.0), confirm,
                                                    make<SizedBox>(std::nullopt, 8.0), cancel},
                               FlexOptions{MainAxisAlignment::start, CrossAxisAlignment::stretch, MainAxisSize::min});
    Decoration look;
    look.color = Color(0xFF1C2027);
    look.radius = 16;
    look.borderColor = Color(0xFF2A2F38);
    look.borderWidth = 1;
    // Only the width is capped, at 340; the height follows the column, which takes its minimum
    // size.
    return make<ConstrainedBox>(BoxConstraints{0, 340, 0, INFINITY},
                                make<Box>(look, column, EdgeInsets::all(20)));
  };
  // The pointer form of any_cast yields null for an empty result or another type instead of
  // throwing, so a dialog closed without a bool counts as no.
  return nav->push(ui::make<ui::DialogRoute>(builder)).then([](const std::any& result) {
    const bool* yes = std::any_cast<bool>(&result);
    return yes != nullptr && *yes;
  });
}

VoiceChatButton::VoiceChatButton(rt::Scheduler& scheduler, online::VoiceChatController& voice,
                                 shell::VoiceChatPreference& preference, AskEnable askEnable)
    : scheduler_(scheduler), voice_(voice), preference_(preference), askEnable_(std::move(askEnable)) {
  if (!askEnable_) {
    askEnable_ = [this](const ui::Node& context) { return showEnableVoiceChatDialog(context, scheduler_); };
  }
  subscription_ = voice_.listen([this] {
    syncPulse();
    markNeedsBuild();
  });
  // Created once without a child; build() fills it, so the tap handler and key survive rebuilds.
  detector_ = ui::make<ui::GestureDetector>(nullptr, ui::HitBehavior::opaque);
  detector_->onTap = [this] { onTap(); };
  detector_->setKey(kKey);
}

// Ends the lifetime before the members are destroyed, so a continuation that runs later finds its
// token dead and leaves this object alone.
VoiceChatButton::~VoiceChatButton() { lifetime_.end(); }

double VoiceChatButton::iconOpacity() const {
  constexpr double kUnavailableOpacity = 0.45;
  if (look().unavailable) return kUnavailableOpacity;
  if (!look().speaking) return 1.0;
  // A pulse of 0.5 gives 0.775; the icon never fades below 0.55 while speaking.
  return 0.55 + 0.45 * pulse();
}

void VoiceChatButton::didMount() {
  if (!pulse_) {
    pulse_ = std::make_unique<ui::AnimationController>(kPulseHalf);
    // The icon's opacity can be changed in place on each tick, but the ring's angle is fixed when
    // it is built, so turning it takes a rebuild.
    pulse_->addListener([this] {
      if (iconOpacity_) iconOpacity_->setOpacity(iconOpacity());
      if (look().connecting) markNeedsBuild();
    });
  }
  syncPulse();
}

// Without a controller pulse() reads 0 and syncPulse() returns at once, so notifications that
// arrive while unmounted are harmless to the pulse.
void VoiceChatButton::didUnmount() { pulse_.reset(); }

bool VoiceChatButton::pulseNeeded() const {
  const VoiceChatButtonLook shown = look();
  return shown.visible && !shown.unavailable && (shown.speaking || shown.connecting);
}

void VoiceChatButton::syncPulse() {
  if (!pulse_) return;
  // Only the talking icon and the connecting ring move: a button that shows
  // neither asks for no frame (the pulse waits where it stood).
  const bool run = pulseNeeded() && !ui::animationsDisabled();
  // Both calls are guarded by isAnimating(), so a notification in the middle of a pulse does not
  // restart it.
  if (run && !pulse_->isAnimating()) pulse_->repeat(true);
  if (!run && pulse_->isAnimating()) pulse_->stop();
}

void VoiceChatButton::onTap() {
  const bool connected = voice_.state() == VoiceConnectionState::connected;
  rt::debugPrint(std::string("VoiceChatButton: tapped, connected=") + (connected ? "true" : "false") +
                 " muted=" + (voice_.selfMuted() ? "true" : "false") +
                 " enabled=" + (voice_.enabled() ? "true" : "false"));
  if (!voice_.available()) return;
  // Tests enabled, not connected, so a tap during connecting already toggles the mute instead of
  // asking again.
  if (voice_.enabled()) {
    voice_.toggleSelfMute();
    return;
  }
  askEnable_(*this).then([this, alive = lifetime_.token()](bool yes) {
    // The token must be tested before isMounted(), which reads this object; the answer may come
    // after the button is gone. An answer for an unmounted button is dropped.
    if (!yes || !alive.alive() || !isMounted()) return;
    enableAfterConfirm();
  });
}

void VoiceChatButton::enableAfterConfirm() {
  // Voice is switched on only after the preference's future completes. From here just the lifetime
  // is checked, so leaving the tree does not interrupt the switch. The early return supplies a
  // ready future because both paths of the lambda must return the same type.
  preference_.setEnabled(true).then([this, alive = lifetime_.token()] {
    if (!alive.alive()) return rt::makeReadyFuture(scheduler_);
    voice_.setEnabled(true);
    return voice_.toggleSelfMute();
  });
}

ui::NodePtr VoiceChatButton::build() {
  using namespace ui;
  const VoiceChatButtonLook shown = look();
  // The detector is left out here, so a hidden button takes no taps either.
  if (!shown.visible) return make<SizedBox>(0.0, 0.0);

  const SeatIcon icon = shown.crossedOut ? SeatIcon::micOff : SeatIcon::micFilled;
  const Color colour = shown.iconColor;
  auto glyph = make<CustomPaint>([icon, colour](cairo_t* cr, Size) { paintSeatIcon(cr, icon, kIconSize, colour); },
                                 Size{kIconSize, kIconSize});
  // Kept in a member so the pulse listener can reach the opacity node of the latest build.
  iconOpacity_ = make<Opacity>(iconOpacity(), glyph);
  std::vector<NodePtr> layers;
  if (shown.connecting) {
    // One pulse from 0 to 1 is a full turn: 0.25 starts the 270 degree arc a quarter turn on. The
    // radius of 22 plus half the stroke reaches 23, exactly the edge of the 46 box.
    const double turn = pulse() * M_PI * 2;
    layers.push_back(make<Center>(make<CustomPaint>(
        [turn](cairo_t* cr, Size size) {
          cairo_set_source_rgba(cr, 0x8A / 255.0, 0x8F / 255.0, 0x99 / 255.0, 1.0);
          cairo_set_line_width(cr, 2);
          cairo_arc(cr, size.width / 2, size.height / 2, (kRingSize - 2) / 2, turn, turn + M_PI * 1.5);
          cairo_stroke(cr);
        },
        Size{kRingSize, kRingSize})));
  }
  layers.push_back(make<Center>(iconOpacity_));
  Decoration circle;
  circle.circle = true;
  circle.color = Color(0x59000000);  // black at 35 %
  auto face = make<SizedBox>(kDiameter, kDiameter, make<Box>(circle, make<Stack>(layers)));
  detector_->setChildren({face});
  return detector_;
}

}  // namespace zepo::table
