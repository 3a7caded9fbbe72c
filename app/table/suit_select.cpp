/*
 * Lets the user pick a trump suit or defer, and reports the choice once its flight has ended, or
 * at once when there is no place to fly from. With an asking seat, the prompt first waits for
 * layout, measures the seat and the panel, then grows the panel out of the seat's chip.
 * SuitSelectFrame::at turns the entry and pick progress into offsets, scales and opacities, and
 * build() draws from that. Picks are refused while the entry runs and after a first choice, so the
 * measured points and the picked value stay fixed during the flight.
 */
#include "app/table/suit_select.hpp"

#include <algorithm>
#include <atomic>

#include "app/table/backdrops.hpp"
#include "app/table/card_faces.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::table {

using game::Suit;
using ui::make;
using ui::NodePtr;

namespace {

ui::TextStyle style(double size, int weight, Color color, double spacing = 0) {
  ui::TextStyle t;
  t.size = size;
  t.weight = weight;
  t.color = color;
  t.letterSpacing = spacing;
  return t;
}

ui::TextStyle lined(ui::TextStyle t) {
  t.height = 1.1;
  return t;
}

std::string newPrefix() {
  // The number goes up with each prompt, so two prompts alive at once have different keys and
  // keyCenter cannot find the other one's slots or panel.
  static std::atomic<int> next{1};
  return "suit-select-" + std::to_string(next++);
}

const char* suitName(Suit s) {
  switch (s) {
    case Suit::s: return "spades";
    case Suit::h: return "hearts";
    case Suit::d: return "diamonds";
    case Suit::c: return "clubs";
  }
  return "?";
}

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// The rounded "trump?" chip of the asking seat.
NodePtr askerChip(const std::string& text) {
  ui::Decoration d;
  d.color = Color(0xE0060D0A);
  d.radius = 12;
  d.borderColor = Color(0x3DFFFFFF);
  d.borderWidth = 1;
  return make<ui::Box>(d, make<ui::Center>(make<ui::Text>(text, style(12, 800, Color(0xB3FFFFFF), 0.4),
                                                          ui::TextAlign::center)));
}

NodePtr deferDivider() {
  auto line = [] { return make<ui::SizedBox>(36.0, 1.0, ui::Box::color(Color(0xFF565C68).withOpacity(0.7))); };
  return make<ui::Row>(
      std::vector<NodePtr>{line(), make<ui::SizedBox>(8.0, std::nullopt),
                           make<ui::Text>("or defer to", style(11, 700, Color(0xFF8A8F99).withOpacity(0.95), 0.4)),
                           make<ui::SizedBox>(8.0, std::nullopt), line()},
      ui::FlexOptions{ui::MainAxisAlignment::center, ui::CrossAxisAlignment::center, ui::MainAxisSize::min});
}

}  // namespace

// ---------------------------------------------------------------- frame

SuitSelectFrame SuitSelectFrame::at(double v, std::optional<double> pick, bool hasAsker,
                                    std::optional<Point> chipStart, std::optional<Point> panelCenter,
                                    bool entering) {
  SuitSelectFrame f;
  // The panel waits for the first fifth of the entry: v = 0.2 still gives 0, and v = 0.6 feeds 0.5
  // into the curve.
  f.panelEntry = ui::curves::easeOut(clamp01((v - 0.2) / 0.8));
  if (pick) {
    double p = *pick;
    // The choices are gone at p = 0.28 and the panel at p = 0.35, while the pull towards the chip
    // runs over the whole pick.
    f.panelFade = 1 - ui::curves::easeIn(clamp01(p / 0.35));
    f.choicesFade = 1 - ui::curves::easeIn(clamp01(p / 0.28));
    if (hasAsker && chipStart && panelCenter) f.exitPull = ui::curves::easeInCubic(clamp01(p));
  }
  // d leads from the panel's resting centre to the chip. At panelEntry 0 the panel sits on the
  // chip at scale 0.45; at 1 it rests at offset 0 and scale 1. A full exitPull brings it back to d
  // and 0.45. Without both points d is zero and the panel changes in place.
  Point d = chipStart && panelCenter ? *chipStart - *panelCenter : Point{0, 0};
  f.panelOffset = d * (1 - f.panelEntry) + d * f.exitPull;
  f.panelScale = (0.45 + 0.55 * f.panelEntry) * (1 - 0.55 * f.exitPull);
  f.panelOpacity = f.panelEntry * f.panelFade;
  if (entering && chipStart && panelCenter) {
    // The chip is opaque until v = 0.55 and then fades: v = 0.775 gives 1 - 0.225 / 0.45 = 0.5. At
    // v = 1 the result is 0 and no chip is set.
    double o = v < 0.55 ? 1.0 : 1 - (v - 0.55) / 0.45;
    if (o > 0) {
      f.chipCenter = ui::lerp(*chipStart, *panelCenter, v);
      f.chipScale = 1 + 1.15 * v;
      f.chipOpacity = std::min(1.0, o);
    }
  }
  return f;
}

// ---------------------------------------------------------------- prompt

SuitSelectPrompt::SuitSelectPrompt(SuitSelectConfig config) : config_(std::move(config)), prefix_(newPrefix()) {
  for (Suit s : game::kAllSuits) {
    // The detectors are made once and reused by each build; buildPanel only changes their child
    // and their enabled flag.
    auto tap = make<ui::GestureDetector>(nullptr, ui::HitBehavior::opaque);
    tap->onTap = [this, s] { pickSuit(s); };
    tap->setKey(slotKey(s));
    slotTaps_[s] = tap;
  }
  if (config_.onDefer) {
    chrome::ChromeSecondaryOptions opts;
    opts.height = 44;
    opts.radius = 999;
    opts.padding = ui::EdgeInsets::symmetric(8, 4);
    opts.expand = true;
    // pickDefer accepts just these two positions, and buildPanel looks up both buttons by them, so
    // the three places must change together.
    for (int position : {11, 13}) {
      std::string label = SuitBidBadge::deferredPositionLabel(position);
      auto button = chrome::ChromeSecondaryButton(
          [this, position] { pickDefer(position); },
          [label](const chrome::ButtonContentStyle& s) -> NodePtr {
            return make<ui::Column>(
                std::vector<NodePtr>{make<ui::Text>(label, lined(style(13, 700, s.color)), ui::TextAlign::center),
                                     make<ui::Text>("card", lined(style(10, 400, s.color.scaleAlpha(0.65))),
                                                    ui::TextAlign::center)},
                ui::FlexOptions{ui::MainAxisAlignment::center, ui::CrossAxisAlignment::center,
                                ui::MainAxisSize::min});
          },
          opts);
      button->setKey(deferKey(position));
      deferButtons_[position] = button;
    }
  }
}

SuitSelectPrompt::~SuitSelectPrompt() = default;

std::string SuitSelectPrompt::slotKey(Suit suit) const { return prefix_ + "-" + suitName(suit); }

double SuitSelectPrompt::entryValue() const {
  if (!config_.askerKey) return 1;
  if (measured_ && !entry_) return 1;  // the entry was skipped
  // Before measuring, the value is 0, which gives the panel opacity 0: it stays hidden until its
  // start point is known, instead of flashing at its resting place.
  return entry_ ? entry_->value() : 0;
}

bool SuitSelectPrompt::entering() const { return config_.askerKey && entryValue() < 1; }

double SuitSelectPrompt::pickValue() const { return pick_ ? pick_->value() : 0; }

SuitSelectFrame SuitSelectPrompt::frame() const {
  double v = config_.askerKey ? ui::curves::easeOutCubic(entryValue()) : 1.0;
  bool picked = pickedSuit_ || pickedPosition_;
  return SuitSelectFrame::at(v, picked ? std::optional<double>(pickValue()) : std::nullopt,
                             config_.askerKey.has_value(), chipStart_, panelCenter_, entering());
}

void SuitSelectPrompt::didMount() {
  // Once measured, a remount does not replay the entry: didUnmount dropped the controller, so
  // entryValue() returns 1.
  if (!config_.askerKey || measured_) return;
  waitTicker_ = &tree()->ticker();
  frameWait_ = waitTicker_->add([this](ui::Micros) { tryMeasureEntry(); });
}

void SuitSelectPrompt::didUnmount() {
  // The tick callback captures this, so it must be removed before the prompt goes away. The ticker
  // was remembered at mount, so the removal does not depend on tree().
  if (frameWait_ && waitTicker_) waitTicker_->remove(frameWait_);
  frameWait_ = 0;
  entry_.reset();
  pick_.reset();
}

std::optional<Point> SuitSelectPrompt::keyCenter(const std::string& key) const {
  if (!tree() || !attached()) return std::nullopt;
  auto r = tree()->rectOf(key);
  if (!r) return std::nullopt;
  // Points are converted to the prompt's own coordinates, the space in which the chip, the panel
  // offset and the flight are placed.
  return rootToLocal(r->center());
}

std::optional<Point> SuitSelectPrompt::askerChipStart() const {
  auto c = config_.askerKey ? keyCenter(*config_.askerKey) : std::nullopt;
  if (!c) return std::nullopt;
  return Point{c->x, c->y - kChipRise};
}

void SuitSelectPrompt::tryMeasureEntry() {
  if (!isMounted()) return;
  if (!attached() || !rectInRoot()) return;  // not laid out yet: the next frame
  // Removing the subscription from inside its own tick is allowed by the ticker.
  if (frameWait_ && waitTicker_) waitTicker_->remove(frameWait_);
  frameWait_ = 0;
  // Set before the points are checked: if one is missing, entryValue() becomes 1 and the panel
  // appears in place without an entry.
  measured_ = true;
  auto chip = askerChipStart();
  // Neither point is stored yet, so the panel was built with zero offset and this is its resting
  // centre.
  auto panel = keyCenter(panelKey());
  if (!chip || !panel) {
    markNeedsBuild();
    return;
  }
  chipStart_ = chip;
  panelCenter_ = panel;
  // With animations disabled the entry and the pick land at once.
  entry_ = std::make_unique<ui::AnimationController>(tree()->ticker(),
                                                     ui::animationsDisabled() ? ui::Micros(0) : ui::Micros(kEntry));
  entry_->addListener([this] {
    if (isMounted()) markNeedsBuild();
  });
  entry_->forward(0.0);
  markNeedsBuild();
}

void SuitSelectPrompt::completeExitPoints() {
  if (!config_.askerKey) return;
  // Points from the entry are kept; only missing ones are measured, as after a skipped entry.
  // Filling them now causes no jump, since the entry is complete and exitPull starts at 0. Without
  // an asker the panel just fades.
  if (!chipStart_) chipStart_ = askerChipStart();
  if (!panelCenter_) panelCenter_ = keyCenter(panelKey());
}

Point SuitSelectPrompt::flightEnd() const {
  if (config_.badgeKey) {
    if (auto c = keyCenter(*config_.badgeKey)) return *c;
  }
  // With no badge to be found, the flight ends at the middle of the width and 12% of the height:
  // (400, 72) in an 800 x 600 prompt.
  return {size().width / 2, size().height * 0.12};
}

void SuitSelectPrompt::startPick() {
  pick_ = std::make_unique<ui::AnimationController>(tree()->ticker(),
                                                    ui::animationsDisabled() ? ui::Micros(0) : ui::Micros(kPick));
  pick_->addListener([this] {
    if (isMounted()) markNeedsBuild();
  });
  pick_->forward(0.0, [this] {
    // reported_ is set before the callback runs, so a callback that leads back into the prompt
    // cannot report a second choice.
    if (!isMounted() || reported_) return;
    reported_ = true;
    if (pickedSuit_) {
      if (config_.onSuit) config_.onSuit(*pickedSuit_);
    } else if (pickedPosition_ && config_.onDefer) {
      config_.onDefer(*pickedPosition_);
    }
  });
  markNeedsBuild();
}

void SuitSelectPrompt::pickSuit(Suit suit) {
  if (pickedSuit_ || pickedPosition_ || reported_ || entering()) return;
  bool laidOut = attached() && tree() && rectInRoot();
  std::optional<Point> start = laidOut ? keyCenter(slotKey(suit)) : std::nullopt;
  // With no slot position there is nothing to fly from. The suit is reported at once and reported_
  // blocks later picks; pickedSuit_ stays empty, so no flight is built.
  if (!start) {
    reported_ = true;
    if (config_.onSuit) config_.onSuit(suit);
    return;
  }
  completeExitPoints();
  pickedSuit_ = suit;
  // The start is kept as a fixed point because the panel moves and shrinks during the flight.
  from_ = start;
  to_ = flightEnd();
  startPick();
}

void SuitSelectPrompt::pickDefer(int position) {
  if (pickedSuit_ || pickedPosition_ || reported_ || entering()) return;
  // Tested before any state changes, so a refused position leaves the prompt open for another
  // choice.
  if (!config_.onDefer || (position != 11 && position != 13)) return;
  bool laidOut = attached() && tree() && rectInRoot();
  if (!laidOut) {
    reported_ = true;
    config_.onDefer(position);
    return;
  }
  completeExitPoints();
  auto start = keyCenter(deferKey(position));
  if (!start) {
    reported_ = true;
    config_.onDefer(position);
    return;
  }
  pickedPosition_ = position;
  from_ = start;
  to_ = flightEnd();
  startPick();
}

NodePtr SuitSelectPrompt::buildPanel(const SuitSelectFrame& f) {
  const auto layout = GameLayout::of(*this);
  const CardSize card = layout.tableCard();
  const bool picked = pickedSuit_ || pickedPosition_;
  const bool enteringNow = entering();
  // Four cards and the three 10 px gaps between them: cards 60 wide give 270. The defer buttons
  // share this width.
  const double rowWidth = card.width * 4 + 30;

  std::vector<NodePtr> slots;
  for (Suit s : game::kAllSuits) {
    if (!slots.empty()) slots.push_back(make<ui::SizedBox>(10.0, std::nullopt));
    // The picked card disappears at once because the flight starts from its slot; the others fade
    // together.
    double opacity = pickedSuit_ == s ? 0.0 : f.choicesFade;
    auto& tap = slotTaps_[s];
    tap->enabled = !picked && !enteringNow && opacity >= 1;
    PlayingCardFace ace{game::Card{s, 14}, card};
    ace.pipOnly = true;
    ace.glow = true;
    tap->setChildren({make<ui::Opacity>(opacity, ace.build())});
    slots.push_back(make<ui::SizedBox>(card.width, card.height, tap));
  }
  std::vector<NodePtr> column{
      make<ui::Text>(config_.title, style(16, 800, Color(0xFFF7F3EA)), ui::TextAlign::center),
      make<ui::SizedBox>(std::nullopt, 8.0),
      make<ui::Text>(config_.subtitle, style(12, 600, Color(0xFF8A8F99)), ui::TextAlign::center),
      make<ui::SizedBox>(std::nullopt, 16.0),
      make<ui::SizedBox>(rowWidth, card.height,
                         make<ui::Row>(std::move(slots), ui::FlexOptions{ui::MainAxisAlignment::center,
                                                                         ui::CrossAxisAlignment::center,
                                                                         ui::MainAxisSize::max})),
  };
  if (config_.onDefer) {
    column.push_back(make<ui::SizedBox>(std::nullopt, 16.0));
    auto divider = make<ui::Opacity>(f.choicesFade, deferDivider());
    divider->setKey(dividerKey());
    column.push_back(divider);
    column.push_back(make<ui::SizedBox>(std::nullopt, 16.0));
    auto buttons = make<ui::Row>(
        std::vector<NodePtr>{make<ui::Expanded>(deferButtons_[11]), make<ui::SizedBox>(8.0, std::nullopt),
                             make<ui::Expanded>(deferButtons_[13])},
        ui::FlexOptions{ui::MainAxisAlignment::center, ui::CrossAxisAlignment::center, ui::MainAxisSize::max});
    // The buttons keep their space while they fade, so the panel's height does not change during
    // the pick.
    column.push_back(make<ui::IgnorePointer>(
        make<ui::Opacity>(f.choicesFade, make<ui::SizedBox>(rowWidth, 44.0, buttons)), picked));
  }
  auto content = make<ui::Column>(std::move(column), ui::FlexOptions{ui::MainAxisAlignment::start,
                                                                     ui::CrossAxisAlignment::center,
                                                                     ui::MainAxisSize::min});
  auto panel = feltPromptBackdrop(content);
  panel->setKey(panelKey());
  NodePtr body = make<ui::IgnorePointer>(make<ui::Opacity>(f.panelOpacity, panel), enteringNow || picked);
  // The scale is inside and the translation outside, so the offset stays in the prompt's units and
  // is not shrunk with the panel.
  body = ui::Transform::scale(f.panelScale, body);
  body = ui::Transform::translate(f.panelOffset, body);
  return make<ui::Align>(ui::Alignment{0, kAlignY}, body);
}

NodePtr SuitSelectPrompt::build() {
  const auto f = frame();
  // Later layers lie on top: the panel, then the asker's chip, then the flight.
  std::vector<NodePtr> layers{ui::Positioned::fill(buildPanel(f))};
  if (f.chipCenter) {
    auto chip = make<ui::Opacity>(f.chipOpacity, ui::Transform::scale(f.chipScale, askerChip(config_.askerText)));
    chip->setKey(chipKey());
    layers.push_back(ui::Positioned::at(*f.chipCenter, kChip, make<ui::IgnorePointer>(chip)));
  }
  if ((pickedSuit_ || pickedPosition_) && from_ && to_) {
    // The cargo carries either the suit or the label of the deferred position, never both.
    PromptFlightCargo cargo;
    if (pickedSuit_) cargo.suit = pickedSuit_;
    else cargo.label = SuitBidBadge::deferredPositionLabel(*pickedPosition_);
    auto builder = config_.flight ? config_.flight : PromptFlightBuilder(defaultPromptFlight);
    layers.push_back(ui::Positioned::fill(builder(pickValue(), *from_, *to_, cargo, GameLayout::of(*this).badgeSize)));
  }
  auto stack = make<ui::Stack>(std::move(layers), ui::Alignment::topLeft(), ui::StackFit::expand);
  stack->setKey(layerKey());
  return stack;
}

}  // namespace zepo::table
