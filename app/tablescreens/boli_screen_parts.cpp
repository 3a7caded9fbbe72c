#include "app/tablescreens/boli_screen_parts.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "app/chrome/theme.hpp"
#include "app/table/card_faces.hpp"
#include "app/table/ledger_panel.hpp"
#include "app/ui/gestures.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::tablescreens {

using ui::Color;
using ui::make;
using ui::NodePtr;
using ui::Point;

NodePtr boliSpinner() {
  auto paint = make<ui::CustomPaint>([](cairo_t* cr, ui::Size size) {
    double r = std::min(size.width, size.height) / 2 - 2;
    cairo_set_line_width(cr, 3);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_source_rgba(cr, 1.0, 0xCF / 255.0, 0x40 / 255.0, 1.0);
    cairo_arc(cr, size.width / 2, size.height / 2, r, -M_PI / 2, M_PI);
    cairo_stroke(cr);
  });
  auto box = make<ui::SizedBox>(36.0, 36.0, paint);
  box->setKey("boli-spinner");
  return box;
}

NodePtr boliToast(const std::string& text) {
  ui::Decoration d;
  d.color = Color(0xF01A1D23);
  d.radius = 12;
  d.borderColor = Color(0xFF2A2F38);
  d.borderWidth = 1;
  auto label = make<ui::Text>(text, ui::TextStyle{}.with(14, 600, chrome::kTextBright), ui::TextAlign::center);
  auto box = make<ui::Box>(d, label, ui::EdgeInsets::symmetric(16, 10));
  box->setKey("boli-toast");
  return make<ui::Padding>(ui::EdgeInsets::symmetric(16, 10),
                           make<ui::Align>(ui::Alignment::topCenter(), box, std::nullopt, 1.0));
}

// ---------------------------------------------------------------- flying card

BoliFlyingCard::BoliFlyingCard(BoliFlyingCardConfig config) : config_(std::move(config)) {}
BoliFlyingCard::~BoliFlyingCard() = default;

void BoliFlyingCard::didMount() {
  auto duration = config_.duration.count() > 0 ? config_.duration : rt::Millis(1);
  controller_ = std::make_unique<ui::AnimationController>(tree() ? tree()->ticker() : ui::ticker(),
                                                          std::chrono::duration_cast<rt::Micros>(duration));
  controller_->addListener([this] { markNeedsBuild(); });
  controller_->forward();
}

void BoliFlyingCard::didUnmount() {
  if (controller_) controller_->stop();
}

NodePtr BoliFlyingCard::build() {
  // The ends are measured once the table has been laid out.
  if (!measured_) {
    from_.clear();
    to_.clear();
    bool all = true;
    for (const auto& c : config_.cards) {
      from_.push_back(c.from ? c.from() : std::nullopt);
      to_.push_back(c.to ? c.to() : std::nullopt);
      all = all && from_.back() && to_.back();
    }
    measured_ = all;
    if (!all && isMounted() && progress() < 0.05) markNeedsBuild();  // try again next frame
  }
  const double p = progress();
  std::vector<NodePtr> cards;
  for (std::size_t i = 0; i < config_.cards.size() && i < from_.size(); ++i) {
    if (!from_[i] || !to_[i]) continue;
    double t = config_.sweep ? table::TrickFlyCurve{}(p) : ui::curves::easeOutCubic(p);
    Point at = *from_[i] + (*to_[i] - *from_[i]) * t;
    table::PlayingCardFace face;
    face.card = config_.cards[i].card;
    face.size = config_.size;
    face.glow = !config_.sweep;
    NodePtr node = face.build();
    if (config_.sweep) {
      double scale = 1 - 0.6 * t;
      node = make<ui::Opacity>(std::clamp(1.4 - 1.4 * t, 0.0, 1.0),
                               make<ui::Transform>(ui::Matrix::scaling(scale, scale), node, ui::Alignment::center()));
    }
    cards.push_back(ui::Positioned::at(at, config_.size.size(), node));
  }
  return make<ui::Stack>(std::move(cards), ui::Alignment::topLeft(), ui::StackFit::expand);
}

// ---------------------------------------------------------------- cross-fade

BoliCrossFade::BoliCrossFade() = default;
BoliCrossFade::~BoliCrossFade() = default;

void BoliCrossFade::show(const std::string& identity, NodePtr child) {
  if (identity == identity_ && !identity_.empty()) {
    current_ = std::move(child);
    markNeedsBuild();
    return;
  }
  const bool first = identity_.empty() && !current_;
  identity_ = identity;
  previous_ = first ? nullptr : current_;
  current_ = std::move(child);
  if (!fade_) {
    fade_ = std::make_unique<ui::AnimationController>(std::chrono::duration_cast<rt::Micros>(kDuration));
    fade_->addListener([this] { markNeedsBuild(); });
  }
  if (!first && !ui::animationsDisabled()) {
    fade_->forward(0.0, [this] {
      previous_.reset();
      markNeedsBuild();
    });
  } else {
    previous_.reset();
    fade_->setValue(1);
  }
  markNeedsBuild();
}

void BoliCrossFade::didUnmount() {
  if (fade_) fade_->stop();
}

NodePtr BoliCrossFade::build() {
  const double v = fade_ ? fade_->value() : 1;
  std::vector<NodePtr> layers;
  if (previous_) {
    layers.push_back(ui::Positioned::fill(
        make<ui::IgnorePointer>(make<ui::Opacity>(1 - ui::curves::easeOut(v), previous_))));
  }
  if (current_) {
    NodePtr shown = v < 1 ? make<ui::Opacity>(ui::curves::easeOut(v), current_) : current_;
    layers.push_back(ui::Positioned::fill(shown));
  }
  return make<ui::Stack>(std::move(layers), ui::Alignment::topLeft(), ui::StackFit::expand);
}

// ---------------------------------------------------------------- effect flight

BoliHandOverPhases BoliHandOverPhases::of(double ms) {
  double a = ms > 0 ? std::clamp(550 / ms, 0.0, 1.0) : 1.0;
  BoliHandOverPhases p;
  p.flightStart = 1 - a;
  p.entryEnd = std::min(a, p.flightStart);
  return p;
}

BoliEffectFlight::BoliEffectFlight(BoliEffectFlightConfig config) : config_(std::move(config)) {}
BoliEffectFlight::~BoliEffectFlight() = default;

void BoliEffectFlight::didMount() {
  auto d = config_.duration.count() > 0 ? config_.duration : rt::Millis(1);
  controller_ = std::make_unique<ui::AnimationController>(tree() ? tree()->ticker() : ui::ticker(),
                                                          std::chrono::duration_cast<rt::Micros>(d));
  controller_->addListener([this] { markNeedsBuild(); });
  controller_->forward();
}

void BoliEffectFlight::didUnmount() {
  if (controller_) controller_->stop();
}

std::optional<double> BoliEffectFlight::flightProgress() const {
  const double t = value();
  if (t < config_.start || config_.start >= 1) return std::nullopt;
  return std::clamp((t - config_.start) / (1 - config_.start), 0.0, 1.0);
}

NodePtr BoliEffectFlight::build() {
  if (!measured() && (value() <= config_.start || !controller_)) {
    if (config_.from) from_ = config_.from();
    if (config_.to) to_ = config_.to();
    if (!measured() && isMounted() && !controller_) markNeedsBuild();
  }
  auto p = flightProgress();
  if (!p || !measured()) return make<ui::SizedBox>();
  const double e = ui::curves::easeInOutCubic(*p);
  Point at = *from_ + (*to_ - *from_) * e;
  auto style = ui::TextStyle{}.with(32 - 14 * e, 900, config_.color);
  style.glowColor = config_.color;
  auto text = make<ui::Text>(config_.text, style);
  const ui::Size size = ui::Text::measure(config_.text, style);
  return make<ui::Stack>(
      std::vector<NodePtr>{ui::Positioned::at(at, size, make<ui::Opacity>(1 - 0.4 * e, text))},
      ui::Alignment::topLeft(), ui::StackFit::expand);
}

// ---------------------------------------------------------------- banners

BoliHandOverLayer::BoliHandOverLayer(BoliHandOverConfig config) : config_(std::move(config)) { syncButtons(); }
BoliHandOverLayer::~BoliHandOverLayer() = default;

void BoliHandOverLayer::update(BoliHandOverConfig config) {
  config_ = std::move(config);
  syncButtons();
  markNeedsBuild();
}

bool BoliHandOverLayer::bannerShown() const {
  if (config_.matchOver) return true;
  if (config_.manualFlight) return false;
  if (!beat_) return true;
  auto phases = BoliHandOverPhases::of(double(config_.beatDuration.count()));
  return beat_->value() < phases.flightStart;
}

static std::shared_ptr<chrome::PhysicalButton> makeButton(const std::string& label, const std::string& key,
                                                          bool primary) {
  chrome::PhysicalButton::Options o;
  o.child = chrome::buttonLabel(label);
  o.inverted = primary;
  o.height = 44;
  auto b = make<chrome::PhysicalButton>(o);
  b->setKey(key);
  return b;
}

void BoliHandOverLayer::syncButtons() {
  if (!close_) close_ = makeButton("Close", "boli-banner-close", false);
  if (!primary_) primary_ = makeButton(config_.primaryLabel, "boli-banner-primary", true);
  if (!secondary_) secondary_ = makeButton("Quit", "boli-banner-secondary", false);
  auto guard = [this](std::function<void()> f) -> std::function<void()> {
    if (!f) return {};
    return [this, f] {
      if (!config_.busy) f();
    };
  };
  close_->setOnTap(guard(config_.onDismiss));
  primary_->setOnTap(guard(config_.onPrimary));
  secondary_->setOnTap(guard(config_.onSecondary));
}

std::string BoliHandOverLayer::title() const {
  if (config_.matchOver) {
    if (!config_.winner) return "Match over";
    return *config_.winner == config_.myTeam ? "You won the match" : "They won the match";
  }
  if (!config_.team) return "Hand over";
  if (config_.bidderSucceeded.has_value() && !*config_.bidderSucceeded) return "The bid fell short";
  return *config_.team == config_.myTeam ? "Your team takes the hand" : "They take the hand";
}

std::string BoliHandOverLayer::effectText() const {
  if (!config_.points || !config_.team) return "";
  bool towardLeader = config_.lead > 0 ? *config_.team == config_.leadingTeam : true;
  return table::handEffectCopy(towardLeader, *config_.points);
}

NodePtr BoliHandOverLayer::build() {
  // The banner's time within its hand_won beat.
  if (config_.handWon && !config_.matchOver && config_.beatNumber != timedBeat_) {
    timedBeat_ = config_.beatNumber;
    auto d = config_.beatDuration.count() > 0 ? config_.beatDuration : rt::Millis(1);
    beat_ = std::make_unique<ui::AnimationController>(tree() ? tree()->ticker() : ui::ticker(),
                                                      std::chrono::duration_cast<rt::Micros>(d));
    beat_->addListener([this] {
      if (bannerShown() != shownLast_) markNeedsBuild();
    });
    beat_->forward();
  } else if (!config_.handWon) {
    beat_.reset();
    timedBeat_ = -1;
  }
  shownLast_ = bannerShown();
  if (!shownLast_) return make<ui::SizedBox>();
  std::vector<NodePtr> rows;
  rows.push_back(make<ui::Text>(title(), ui::TextStyle{}.with(18, 800, chrome::kTextBright), ui::TextAlign::center));
  if (!config_.matchOver && config_.team) {
    auto effect = make<ui::Text>(effectText(), ui::TextStyle{}.with(30, 800, chrome::teamColor(*config_.team == config_.myTeam ? 0 : 1)),
                                 ui::TextAlign::center);
    effect->setKey(config_.effectKey);
    rows.push_back(effect);
  }
  if (config_.matchOver) {
    rows.push_back(primary_);
    if (config_.onSecondary) rows.push_back(secondary_);
  } else {
    rows.push_back(close_);
  }
  ui::Decoration d;
  d.color = Color(0xF0121418);
  d.radius = 18;
  d.borderColor = Color(0xFF2A2F38);
  d.borderWidth = 1;
  auto banner = make<ui::Box>(
      d,
      make<ui::Column>(rows, ui::FlexOptions{ui::MainAxisAlignment::center, ui::CrossAxisAlignment::center,
                                             ui::MainAxisSize::min, 12}),
      ui::EdgeInsets::symmetric(24, 18));
  banner->setKey(config_.bannerKey);
  return make<ui::Center>(make<ui::ConstrainedBox>(ui::BoxConstraints{0, 340, 0, INFINITY}, banner));
}

// ---------------------------------------------------------------- options menu

BoliOptionsMenu::BoliOptionsMenu(BoliOptionsMenuConfig config) : config_(std::move(config)) {}
BoliOptionsMenu::~BoliOptionsMenu() = default;

void BoliOptionsMenu::update(BoliOptionsMenuConfig config) {
  config_ = std::move(config);
  markNeedsBuild();
}

std::vector<std::string> BoliOptionsMenu::labels() const {
  std::vector<std::string> out;
  if (config_.onRestart) out.push_back("Restart Match");
  if (config_.onShareInvite) out.push_back("Share Invite");
  out.push_back(config_.online ? "Quit to Home" : "Quit");
  out.push_back("Close");
  return out;
}

std::shared_ptr<chrome::PhysicalButton> BoliOptionsMenu::button(const std::string& label, const std::string& key,
                                                                std::function<void()> onTap) {
  auto& b = buttons_[key];
  if (!b) {
    chrome::PhysicalButton::Options o;
    o.child = chrome::buttonLabel(label);
    o.height = 44;
    o.expand = true;
    b = make<chrome::PhysicalButton>(o);
    b->setKey(key);
  }
  b->setOnTap(std::move(onTap));
  return b;
}

NodePtr BoliOptionsMenu::build() {
  std::vector<NodePtr> rows;
  if (config_.onRestart) rows.push_back(button("Restart Match", "boli-menu-restart", config_.onRestart));
  if (config_.onShareInvite) rows.push_back(button("Share Invite", "boli-menu-share", config_.onShareInvite));
  rows.push_back(button(config_.online ? "Quit to Home" : "Quit", "boli-menu-quit", config_.onQuit));
  rows.push_back(button("Close", "boli-menu-close", config_.onClose));
  ui::Decoration d;
  d.color = Color(0xF0121418);
  d.radius = 18;
  d.borderColor = Color(0xFF2A2F38);
  d.borderWidth = 1;
  auto panel = make<ui::SizedBox>(
      260.0, std::nullopt,
      make<ui::Box>(d,
                    make<ui::Column>(rows, ui::FlexOptions{ui::MainAxisAlignment::center,
                                                           ui::CrossAxisAlignment::stretch, ui::MainAxisSize::min, 10}),
                    ui::EdgeInsets::all(18)));
  auto barrier = make<ui::GestureDetector>(ui::Box::color(Color(0x8A000000)), ui::HitBehavior::opaque);
  barrier->onTap = [this] {
    if (config_.onClose) config_.onClose();
  };
  return make<ui::Stack>(std::vector<NodePtr>{ui::Positioned::fill(barrier), ui::Positioned::fill(make<ui::Center>(panel))},
                         ui::Alignment::topLeft(), ui::StackFit::expand);
}

}  // namespace zepo::tablescreens
