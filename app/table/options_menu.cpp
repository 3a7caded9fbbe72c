/*
 * Provides the round menu button, an on/off switch and the options card that uses it. The card
 * creates its switches and buttons once, from the options it is given, and build() lays those same
 * nodes out again each time. A tap on a switch only passes a request to the sound or voice object;
 * when that object notifies, follow() reads the actual state back into the switches. The
 * subscriptions last from mount to unmount. A share failure is shown only when a tap on this
 * card's share button came before it.
 */
#include "app/table/options_menu.hpp"

#include <cairo.h>

#include <vector>

#include "app/online/voice_chat_controller.hpp"
#include "app/shell/preferences.hpp"
#include "app/social/share_actions.hpp"

namespace zepo::table {

using ui::Color;
using ui::make;
using ui::NodePtr;

namespace {

constexpr Color kCardColor = Color(0xFF1B1E24);
constexpr Color kTextColor = Color(0xFFF7F3EA);
constexpr Color kSwitchOn = Color(0xFF4CAF7A);
constexpr Color kSwitchOff = Color(0xFF3A3F48);

ui::Decoration trackDecoration(bool on) {
  ui::Decoration d;
  // Half of the switch's 26 px height, which makes the track a pill.
  d.radius = 13;
  d.color = on ? kSwitchOn : kSwitchOff;
  return d;
}

}  // namespace

// ---------------------------------------------------------------- menu button

GameOptionsButton::GameOptionsButton(std::function<void()> onTap) : onTap_(std::move(onTap)) {
  ui::Decoration round;
  round.circle = true;
  round.color = Color(0x66000000);
  auto bars = make<ui::CustomPaint>(
      [](cairo_t* cr, ui::Size size) {
        // Three bars of 18 by 2, 4 px apart, centred.
        const double x = (size.width - 18) / 2;
        // The group is 2 + 4 + 2 + 4 + 2 = 14 px high, so it starts 7 px above the middle. In the
        // 40 px button the bars lie at 13, 19 and 25.
        const double y0 = size.height / 2 - 1 - 6;
        cairo_set_source_rgba(cr, 1, 1, 1, 0.9);
        for (int i = 0; i < 3; ++i) cairo_rectangle(cr, x, y0 + i * 6, 18, 2);
        cairo_fill(cr);
      },
      ui::Size{kSize, kSize});
  tap_ = make<ui::GestureDetector>(make<ui::SizedBox>(kSize, kSize, make<ui::Box>(round, bars)),
                                   ui::HitBehavior::opaque);
  tap_->onTap = [this] {
    if (onTap_) onTap_();
  };
  tap_->setKey(kKey);
}

NodePtr GameOptionsButton::build() { return tap_; }

NodePtr GameOptionsCorner(std::function<void()> onTap) {
  return make<ui::Align>(ui::Alignment::topRight(), make<GameOptionsButton>(std::move(onTap)), std::nullopt, 1.0);
}

// ---------------------------------------------------------------- switch

OptionsSwitch::OptionsSwitch(bool value, std::function<void(bool)> onChanged)
    : value_(value), onChanged_(std::move(onChanged)) {
  ui::Decoration thumb;
  thumb.circle = true;
  thumb.color = Color(0xFFFFFFFF);
  knob_ = make<ui::Align>(value_ ? ui::Alignment::centerRight() : ui::Alignment::centerLeft(),
                          make<ui::SizedBox>(20.0, 20.0, make<ui::Box>(thumb)));
  // The 20 px knob and 3 px of padding on both sides fill the 26 px height. Across the 46 px width
  // this leaves the knob 20 px of travel between off and on.
  track_ = make<ui::Box>(trackDecoration(value_), make<ui::Padding>(ui::EdgeInsets::all(3), knob_));
  tap_ = make<ui::GestureDetector>(make<ui::SizedBox>(46.0, 26.0, track_), ui::HitBehavior::opaque);
  // value_ is left alone here, so a request that is refused or fails leaves the switch as it was.
  // Only setValue() moves the knob.
  tap_->onTap = [this] {
    if (onChanged_) onChanged_(!value_);
  };
}

void OptionsSwitch::setValue(bool v) {
  // follow() calls this for both switches whichever source notified, so an unchanged value stops
  // here.
  if (v == value_) return;
  value_ = v;
  track_->setDecoration(trackDecoration(v));
  knob_->setAlignment(v ? ui::Alignment::centerRight() : ui::Alignment::centerLeft());
}

NodePtr OptionsSwitch::build() { return tap_; }

// ---------------------------------------------------------------- menu

OptionsMenu::OptionsMenu(Options options) : options_(std::move(options)) {
  // The switch means "on" and the preference means "muted", hence the negation both here and in
  // soundOn(). Without a preference the switch shows on and a tap does nothing.
  soundSwitch_ = make<OptionsSwitch>(soundOn(), [this](bool on) {
    if (options_.sound) options_.sound->setMuted(!on).ignore();
  });
  // Decided once, at construction. showsVoiceRow() requires both voice pointers, which is why the
  // callback uses them without testing them.
  if (showsVoiceRow()) {
    voiceSwitch_ = make<OptionsSwitch>(voiceOn(), [this](bool on) {
      // Availability is asked again at the tap, because it may have changed since the card was
      // made.
      if (!voiceAvailable()) return;
      // The stored choice and the running controller are separate, so both have to be told.
      options_.voicePreference->setEnabled(on).ignore();
      options_.voice->setEnabled(on);
    });
  }
  auto make_button = [](std::function<void()> onTap, const std::string& label, std::optional<Color> colour) {
    chrome::ChromeSecondaryOptions o;
    o.height = kButtonHeight;
    o.radius = kButtonHeight / 2;
    o.expand = true;
    o.foreground = colour;
    return chrome::ChromeSecondaryButton(std::move(onTap), chrome::buttonLabel(label), o);
  };
  // Share and restart exist only when a handler was given, so their callbacks can call it
  // directly. Calling an empty std::function would throw, which is why the quit button, made in
  // any case, tests its handler first.
  if (options_.onShareInvite) {
    share_ = make_button(
        [this] {
          // A failure that follows this tap is told on the card.
          shareTapped_ = true;
          if (shareFailure_) setState([&] { shareFailure_.reset(); });
          // This comes last: a failure reported during the call itself then finds the flag set,
          // and its text is not wiped by the reset above.
          options_.onShareInvite();
        },
        options_.shareLabel, std::nullopt);
  }
  if (options_.onRestart) {
    restart_ = make_button([this] { options_.onRestart(); }, options_.restartLabel, std::nullopt);
  }
  quit_ = make_button(
      [this] {
        if (options_.onQuit) options_.onQuit();
      },
      options_.quitLabel, kQuitColor);

  barrier_ = make<ui::GestureDetector>(ui::Box::color(kDimColor), ui::HitBehavior::opaque);
  barrier_->setKey(kBarrierKey);
  barrier_->onTap = [this] {
    if (options_.onClose) options_.onClose();
  };
}

OptionsMenu::~OptionsMenu() = default;

// No sound preference counts as sound on.
bool OptionsMenu::soundOn() const { return !(options_.sound && options_.sound->muted()); }
// Where voice rooms cannot be joined, the switch stays off and dimmed (as in
// the settings), whatever the stored preference says.
bool OptionsMenu::voiceAvailable() const { return options_.voice && options_.voice->available(); }
bool OptionsMenu::voiceOn() const { return voiceAvailable() && options_.voice->enabled(); }

std::optional<bool> OptionsMenu::voiceSwitchOn() const {
  // An empty result means there is no voice row, which differs from a row whose switch is off.
  if (!voiceSwitch_) return std::nullopt;
  return voiceSwitch_->value();
}

void OptionsMenu::didMount() {
  if (options_.sound) soundSub_ = options_.sound->listen([this] { follow(); });
  if (showsVoiceRow()) voiceSub_ = options_.voice->listen([this] { follow(); });
  if (share_)
    shareSub_ = social::inviteShareFailures().listen([this] {
      // The failure notifier is not owned by this card, so one that no tap here preceded is
      // ignored. Clearing the flag then limits a tap to a single reported failure.
      if (!shareTapped_ || !isMounted()) return;
      shareTapped_ = false;
      setState([&] { shareFailure_ = social::inviteShareFailures().lastText(); });
    });
  // The state may have changed between construction and mounting, when nothing was listening yet.
  follow();
}

void OptionsMenu::didUnmount() {
  // The listeners capture this, so they must not outlast the time the card is mounted.
  soundSub_.reset();
  voiceSub_.reset();
  shareSub_.reset();
}

void OptionsMenu::follow() {
  soundSwitch_->setValue(soundOn());
  if (voiceSwitch_) voiceSwitch_->setValue(voiceOn());
}

NodePtr OptionsMenu::row(const std::string& label, const char* key, NodePtr trailing) {
  auto text = make<ui::Text>(label, ui::TextStyle{}.with(15, 600, kTextColor));
  // The expanded label takes the spare width and pushes the trailing control to the far edge.
  auto r = make<ui::Row>(std::vector<NodePtr>{make<ui::Expanded>(text), trailing},
                         ui::FlexOptions{ui::MainAxisAlignment::start, ui::CrossAxisAlignment::center});
  r->setKey(key);
  return r;
}

NodePtr OptionsMenu::keyed(const std::shared_ptr<chrome::PhysicalButton>& button, const char* key) {
  auto wrap = make<ui::Padding>(ui::EdgeInsets::only(0, 10, 0, 0), button);
  // The key goes on the button and not on the padding around it, so a lookup by key finds the node
  // that takes the tap.
  button->setKey(key);
  return wrap;
}

NodePtr OptionsMenu::build() {
  auto title = make<ui::Text>("Options", ui::TextStyle{}.with(20, 800, kTextColor), ui::TextAlign::center);
  title->setKey(kTitleKey);
  soundSwitch_->setKey(kSoundSwitchKey);
  std::vector<NodePtr> items{title, make<ui::SizedBox>(std::nullopt, 16.0),
                             row("Sound effects", kSoundRowKey, soundSwitch_)};
  if (voiceSwitch_) {
    voiceSwitch_->setKey(kVoiceSwitchKey);
    items.push_back(make<ui::SizedBox>(std::nullopt, 12.0));
    NodePtr trailing = voiceSwitch_;
    // Opacity alone would only dim the switch; IgnorePointer is what keeps taps from it.
    if (!voiceAvailable()) trailing = make<ui::IgnorePointer>(make<ui::Opacity>(0.4, trailing));
    items.push_back(row("Voice Chat", kVoiceRowKey, trailing));
    if (!voiceAvailable()) {
      auto note = make<ui::Text>(online::kVoiceUnavailable, ui::TextStyle{}.with(12, 400, Color(0xFF8A8F99)));
      note->setKey(kVoiceUnavailableKey);
      items.push_back(make<ui::Padding>(ui::EdgeInsets::only(0, 4, 0, 0), note));
    }
  }
  items.push_back(make<ui::SizedBox>(std::nullopt, 8.0));
  if (share_) items.push_back(keyed(share_, kShareKey));
  // Placed between share and restart so that the message sits under the button it is about.
  if (shareFailure_) {
    auto note = make<ui::Text>(*shareFailure_, ui::TextStyle{}.with(13, 500, kQuitColor), ui::TextAlign::center);
    note->setKey(kShareFailedKey);
    items.push_back(make<ui::Padding>(ui::EdgeInsets::only(0, 8, 0, 0), note));
  }
  if (restart_) items.push_back(keyed(restart_, kRestartKey));
  items.push_back(keyed(quit_, kQuitKey));

  ui::Decoration deco;
  deco.color = kCardColor;
  deco.radius = 20;
  deco.shadows.push_back(ui::BoxShadow{Color(0x66000000), {0, 8}, 24, 0});
  auto column = make<ui::Column>(std::move(items), ui::FlexOptions{ui::MainAxisAlignment::start,
                                                                   ui::CrossAxisAlignment::stretch,
                                                                   ui::MainAxisSize::min});
  auto card = make<ui::ConstrainedBox>(ui::BoxConstraints{kMinCardWidth, kMaxCardWidth, 0, INFINITY},
                                       make<ui::Box>(deco, column, ui::EdgeInsets::all(20)));
  // The card swallows its own taps so they never reach the dimmed layer.
  card_ = make<ui::GestureDetector>(card, ui::HitBehavior::opaque);
  card_->onTap = [] {};
  card_->setKey(kCardKey);
  // The barrier comes first and so lies beneath the card. A tap beside the card reaches it and
  // closes the menu.
  return make<ui::Stack>(std::vector<NodePtr>{ui::Positioned::fill(barrier_),
                                              make<ui::Center>(make<ui::Padding>(ui::EdgeInsets::all(24), card_))},
                         ui::Alignment::topLeft(), ui::StackFit::expand);
}

}  // namespace zepo::table

namespace zepo::table {

OptionsMenu::Options tableOptionsMenu(TableMenuInputs in) {
  OptionsMenu::Options o;
  // onRestart has to be tested before it is moved from below, since a moved-from std::function has
  // an unspecified state.
  o.quitLabel = in.onRestart ? "Quit" : "Quit to Home";
  o.onClose = std::move(in.onClose);
  o.onShareInvite = std::move(in.onShareInvite);
  o.onRestart = std::move(in.onRestart);
  o.onQuit = std::move(in.onQuit);
  // These three are borrowed pointers: the objects behind them must outlive the card, which calls
  // them from its switches and listeners.
  o.sound = in.sound;
  o.voice = in.voice;
  o.voicePreference = in.voicePreference;
  return o;
}

}  // namespace zepo::table
