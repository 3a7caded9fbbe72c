/*
 * Lets a player choose a bid with minus and plus buttons, then pass or confirm, and sends the bid
 * after its number has flown across the panel. Both the drawing and the tap handlers work from one
 * set of derived values, so what a button shows and what its handler accepts agree. The button
 * nodes are made once and adjusted on each rebuild, while the text and layout around them are made
 * anew. Confirming sets a flying flag that freezes the amount, refuses further taps and fades the
 * panel; the bid callback runs when the flight ends, or at once when there is nothing on screen to
 * measure.
 */
#include "app/table/bid_panel.hpp"

#include <algorithm>
#include <atomic>

#include "app/table/backdrops.hpp"
#include "app/table/game_layout.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::table {

using ui::make;
using ui::NodePtr;

namespace {

ui::TextStyle style(double size, int weight, Color color) {
  ui::TextStyle t;
  t.size = size;
  t.weight = weight;
  t.color = color;
  return t;
}

// Gives each panel its own key prefix, so two panels in one tree, say "bid-panel-1" and
// "bid-panel-2", can be looked up separately.
std::string newKeyPrefix() {
  static std::atomic<int> next{1};
  return "bid-panel-" + std::to_string(next++);
}

}  // namespace

// ---------------------------------------------------------------- stepper

StepperButton::StepperButton(std::string label, bool enabled, std::function<void()> onTap)
    : label_(std::move(label)), enabled_(enabled), onTap_(std::move(onTap)) {
  // The detector is made once and build() only swaps its child, so it stays the same node when the
  // label or state changes. Its handler reads enabled_ and onTap_ at the time of the tap, so
  // update() need not rewire it.
  tap_ = make<ui::GestureDetector>(nullptr, ui::HitBehavior::opaque);
  tap_->onTap = [this] {
    if (enabled_ && onTap_) onTap_();
  };
}

void StepperButton::update(std::string label, bool enabled, std::function<void()> onTap) {
  label_ = std::move(label);
  enabled_ = enabled;
  onTap_ = std::move(onTap);
  markNeedsBuild();
}

NodePtr StepperButton::build() {
  ui::Decoration ring;
  ring.circle = true;
  ring.borderColor = kBorder;
  ring.borderWidth = 1.5;
  auto face = make<ui::SizedBox>(
      kSide, kSide,
      make<ui::Box>(ring, make<ui::Center>(make<ui::Text>(label_, style(22, 700, labelColor()), ui::TextAlign::center))));
  tap_->setChildren({face});
  return tap_;
}

// ---------------------------------------------------------------- values

BidPanelView BidPanelView::of(const BidPanelConfig& c, int stepped) {
  // With a minimum of 6 and 6 stepped, the amount is 6, only plus is enabled and the risk line
  // says 12. With a minimum of 9 no bid is possible: the amount shows 8, both steppers are off and
  // there is no risk line.
  BidPanelView v;
  v.canBid = c.minimum < 9;
  v.lower = v.canBid ? c.minimum : 8;
  // std::clamp needs its lower bound not above its upper one, hence the cap of 8 on the lower
  // bound.
  v.amount = std::clamp(stepped, std::min(v.lower, 8), 8);
  v.minusEnabled = v.canBid && v.amount > c.minimum;
  v.plusEnabled = v.canBid && v.amount < 8;
  v.title = c.biddingRound == 1   ? "Bidding \u2014 round 1"
            : c.biddingRound == 2 ? "Bidding \u2014 round 2"
                                  : "Dealer's last call";
  if (!c.highestBid) {
    v.subtitle = "Minimum bid: " + std::to_string(c.minimum);
  } else if (!c.bidderName) {
    v.subtitle = "Current bid: " + std::to_string(c.highestBid->amount);
  } else {
    v.subtitle = *c.bidderName + " bid " + std::to_string(c.highestBid->amount);
  }
  if (v.canBid) v.riskLine = "Fall short and they score " + std::to_string(2 * v.amount);
  v.bidLabel = "Bid " + std::to_string(v.amount);
  return v;
}

// ---------------------------------------------------------------- panel

BidPanel::BidPanel(BidPanelConfig config)
    : config_(std::move(config)), amount_(std::clamp(config_.minimum, 1, 8)), keyPrefix_(newKeyPrefix()) {
  // Both steppers start disabled; build() gives them their real state.
  minus_ = make<StepperButton>("\u2212", false, [this] { tapMinus(); });
  plus_ = make<StepperButton>("+", false, [this] { tapPlus(); });
  bidLabel_ = std::make_shared<std::string>();
  chrome::ChromeSecondaryOptions opts;
  opts.height = 44;
  opts.radius = 999;
  opts.padding = ui::EdgeInsets::symmetric(24, 0);
  passButton_ = chrome::ChromeSecondaryButton(
      nullptr, chrome::buttonLabel("Pass", style(15, 700, Color(0xFFFFFFFF))), opts);
  // The button's label builder shares this string with the panel, so build() can change the text
  // without making a new button.
  auto label = bidLabel_;
  bidButton_ = chrome::ChromeSecondaryButton(
      nullptr,
      [label](const chrome::ButtonContentStyle& s) -> NodePtr {
        return make<ui::Text>(*label, style(15, 800, s.color), s.textAlign);
      },
      opts);
  minus_->setKey(minusKey());
  plus_->setKey(plusKey());
  passButton_->setKey(passKey());
  bidButton_->setKey(bidKey());
}

BidPanel::~BidPanel() = default;

void BidPanel::update(BidPanelConfig config) {
  // A new minimum resets the choice, while an update with the same minimum keeps what the player
  // stepped to. During a flight the amount stays put, because it is the number being flown.
  if (!flying_ && config.minimum != config_.minimum) amount_ = std::clamp(config.minimum, 1, 8);
  config_ = std::move(config);
  markNeedsBuild();
}

double BidPanel::flyValue() const { return fly_ ? fly_->value() : 0.0; }

// The fade ends once the flight reaches kFadeShare of its course; the min holds the panel at zero
// opacity for the rest.
double BidPanel::opacity() const {
  if (!flying_) return 1;
  return 1 - ui::curves::easeIn(std::min(1.0, flyValue() / kFadeShare));
}

void BidPanel::tapMinus() {
  auto v = view();
  if (flying_ || !v.minusEnabled) return;
  // Steps from the clamped amount on show rather than from amount_, which may lie outside the
  // current range.
  setState([&] { amount_ = std::clamp(v.amount - 1, v.lower, 8); });
}

void BidPanel::tapPlus() {
  auto v = view();
  if (flying_ || !v.plusEnabled) return;
  setState([&] { amount_ = std::clamp(v.amount + 1, v.lower, 8); });
}

void BidPanel::pass() {
  if (flying_ || !config_.onPass) return;
  config_.onPass();
}

void BidPanel::confirmBid() {
  auto v = view();
  if (flying_ || !v.canBid) return;
  int amount = v.amount;
  // Both rectangles are measured before flying_ is set, while the amount is still shown in its
  // place. If either is missing there is nothing to fly from, so the bid goes out directly.
  ui::Tree* t = tree();
  auto panelRect = attached() ? rectInRoot() : std::nullopt;
  auto amountRect = t ? t->rectOf(amountKey()) : std::nullopt;
  if (!panelRect || !amountRect) {
    if (config_.onBid) config_.onBid(amount);
    return;
  }
  auto local = [this](Point root) { return rootToLocal(root).value_or(root - rectInRoot()->topLeft()); };
  Point from = local(amountRect->center());
  // The default landing point is the middle of the panel, 12% down: (200, 36) in a 400 x 300
  // panel. A flight target found in the tree replaces it.
  Point to{size().width / 2, size().height * 0.12};
  if (config_.flightTarget) {
    if (auto r = t->rectOf(*config_.flightTarget)) to = local(r->center());
  }
  flying_ = true;
  amount_ = amount;
  from_ = from;
  to_ = to;
  if (!fly_) {
    fly_ = std::make_unique<ui::AnimationController>(t->ticker(), kFly);
    fly_->addListener([this] {
      if (isMounted()) markNeedsBuild();
    });
  }
  // With animations disabled the flight lands at once.
  fly_->setDuration(ui::animationsDisabled() ? ui::Micros(0) : ui::Micros(kFly));
  // The amount is captured by value, so the bid sent is the one confirmed. sent_ lets the callback
  // run at most once, and a panel no longer mounted sends nothing from here.
  fly_->forward(0.0, [this, amount] {
    if (!isMounted() || sent_) return;
    sent_ = true;
    if (config_.onBid) config_.onBid(amount);
  });
  markNeedsBuild();
}

// The controller runs on the ticker of the tree being left, so it is dropped here; flyValue() then
// reads 0.
void BidPanel::didUnmount() { fly_.reset(); }

NodePtr BidPanel::build() {
  const auto v = view();
  const auto layout = GameLayout::of(*this);
  minus_->update("\u2212", v.minusEnabled, [this] { tapMinus(); });
  plus_->update("+", v.plusEnabled, [this] { tapPlus(); });

  auto amountText = make<ui::Text>(std::to_string(v.amount), style(layout.badgeSize, 900, Color(0xFFF7F3EA)),
                                   ui::TextAlign::center);
  // The number is hidden in flight, since the flight layer is handed the same amount to show.
  NodePtr amountNode = make<ui::Padding>(ui::EdgeInsets::symmetric(24, 0),
                                         make<ui::Visibility>(!flying_, amountText, true));
  // The key sits on the text, not on its padding, so confirmBid() starts the flight from the
  // centre of the digits themselves.
  amountText->setKey(amountKey());

  // Compact: the gaps halved and the stepper and the buttons on one row, for
  // a table too short for the panel's full height.
  const bool compact = config_.compact;
  const double gapSmall = compact ? 4.0 : 8.0, gapLarge = compact ? 8.0 : 16.0;
  auto stepper = make<ui::Row>(std::vector<NodePtr>{minus_, amountNode, plus_},
                               ui::FlexOptions{ui::MainAxisAlignment::center, ui::CrossAxisAlignment::center,
                                               ui::MainAxisSize::min});
  // A line as wide as its text, centred (a centred text would be as wide as
  // the band), keyed by its part.
  auto line = [this](const std::string& text, ui::TextStyle st, const char* part) -> NodePtr {
    auto t = make<ui::Text>(text, st, ui::TextAlign::start);
    t->setKey(keyPrefix_ + part);
    return make<ui::Row>(std::vector<NodePtr>{t}, ui::FlexOptions{ui::MainAxisAlignment::center,
                                                                  ui::CrossAxisAlignment::center,
                                                                  ui::MainAxisSize::min});
  };
  std::vector<NodePtr> column{line(v.title, style(16, 800, Color(0xFFF7F3EA)), "-title"),
                              make<ui::SizedBox>(std::nullopt, gapSmall),
                              line(v.subtitle, style(12, 600, Color(0xFF8A8F99)), "-subtitle"),
                              make<ui::SizedBox>(std::nullopt, gapLarge)};
  if (!compact) column.push_back(stepper);
  if (v.riskLine) {
    column.push_back(make<ui::SizedBox>(std::nullopt, gapSmall));
    column.push_back(line(*v.riskLine, style(12, 600, Color(0xFF565C68)), "-risk"));
  }
  // In compact form without a risk line, the large gap under the subtitle already separates the
  // text from the buttons; another would double it.
  if (!compact) column.push_back(make<ui::SizedBox>(std::nullopt, gapLarge));
  else if (v.riskLine) column.push_back(make<ui::SizedBox>(std::nullopt, gapLarge));

  // The shared string must be written before the button is marked, as its builder reads the string
  // when it rebuilds.
  if (*bidLabel_ != v.bidLabel) {
    *bidLabel_ = v.bidLabel;
    bidButton_->markNeedsBuild();
  }
  bool bidOn = v.canBid && !flying_;
  // The handler is replaced only when it turns on or off. It captures just the panel and reads the
  // current state when tapped, so it does not go stale between builds.
  if (static_cast<bool>(bidButton_->options().onTap) != bidOn) {
    bidButton_->setOnTap(bidOn ? std::function<void()>([this] { confirmBid(); }) : nullptr);
  }
  // This ignores flying_, because pass() itself refuses during a flight.
  bool passOn = static_cast<bool>(config_.onPass);
  if (static_cast<bool>(passButton_->options().onTap) != passOn) {
    passButton_->setOnTap(passOn ? std::function<void()>([this] { pass(); }) : nullptr);
  }
  std::vector<NodePtr> buttons{passButton_, bidButton_};
  // In compact form the stepper goes in front of Pass and Bid, having been left out of the column
  // above.
  if (compact) buttons.insert(buttons.begin(), {stepper, make<ui::SizedBox>(8.0, std::nullopt)});
  column.push_back(make<ui::Row>(std::move(buttons),
                                 ui::FlexOptions{ui::MainAxisAlignment::center, ui::CrossAxisAlignment::center,
                                                 ui::MainAxisSize::min, 8}));

  auto content = make<ui::Column>(std::move(column), ui::FlexOptions{ui::MainAxisAlignment::start,
                                                                     ui::CrossAxisAlignment::center,
                                                                     ui::MainAxisSize::min});
  // The content shrinks to the area it is given when that is shorter than
  // the panel, so that no button reaches past it onto the seats.
  auto panel = feltPromptBackdrop(make<ui::FittedBox>(ui::BoxFit::scaleDown, content));
  panel->setKey(panelKey());
  NodePtr body =
      make<ui::IgnorePointer>(make<ui::Opacity>(opacity(), make<ui::Align>(config_.alignment, panel)), flying_);

  // The flight is a layer beside the body, not inside it, so the panel's fading opacity does not
  // apply to the flying number.
  std::vector<NodePtr> layers{ui::Positioned::fill(body)};
  if (flying_ && from_ && to_) {
    PromptFlightCargo cargo;
    cargo.amount = amount_;
    auto builder = config_.flight ? config_.flight : PromptFlightBuilder(defaultPromptFlight);
    layers.push_back(ui::Positioned::fill(builder(flyValue(), *from_, *to_, cargo, layout.badgeSize)));
  }
  return make<ui::Stack>(std::move(layers), ui::Alignment::topLeft(), ui::StackFit::expand);
}

}  // namespace zepo::table
