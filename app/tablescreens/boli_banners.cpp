/*
 * Turns a finished Boli hand or match into the texts, timings and widgets of its result banners.
 * Plain functions first derive the outcome, the wording for the viewer's team, the phases of a
 * beat and the spot on the ledger where the points land. BoliHandOverLayer then shows the banner
 * until the flight's share of the beat begins, and BoliEffectFlyOverlay moves the points during
 * its own last share. The two share no state here: the overlay gets its start and its flight
 * through its config, and calls back during a window before the flight so that the positions can
 * be measured.
 */
#include "app/tablescreens/boli_banners.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "app/chrome/theme.hpp"
#include "app/session/display_adapters.hpp"
#include "app/table/backdrops.hpp"
#include "app/table/ledger_panel.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::tablescreens {

using ui::Color;
using ui::make;
using ui::NodePtr;

namespace {

constexpr Color kLight = Color(0xFFF2F0EB);
constexpr Color kDismissGrey = Color(0xFF8A8F99);

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// The glow reuses the text colour at 55 % opacity, so a caller picks one colour for both.
ui::TextStyle glowing(double size, int weight, Color color, double sigma) {
  auto s = ui::TextStyle{}.with(size, weight, color);
  s.glowColor = color.withOpacity(0.55);
  s.glowSigma = sigma;
  return s;
}

NodePtr gap(double h) { return make<ui::SizedBox>(std::nullopt, h); }

// A pill button as wide as its label and side padding (a label alone would
// take the whole row).
NodePtr pillOf(const std::shared_ptr<chrome::PhysicalButton>& button, const std::string& label,
               const ui::TextStyle& style, double sidePadding) {
  // The width is rounded up and gets 2 spare pixels so that the label is not squeezed: a label
  // 38.4 wide with a padding of 24 gives 39 + 48 + 2 = 89. The style must be the one the button
  // draws its label with, or the measured width does not fit.
  const double width = std::ceil(ui::Text::measure(label, style).width) + 2 * sidePadding + 2;
  return make<ui::SizedBox>(width, std::nullopt, button);
}

}  // namespace

// ---------------------------------------------------------------- texts

std::optional<HandOverInfo> HandOverInfo::of(const player::BoliPlay* play, const game::boli::PlayerView& view,
                                             const game::boli::MatchState& display,
                                             const std::function<std::string(std::optional<int>)>& nameOf) {
  HandOverInfo info;
  // The play counts only when it carries both the team and the points. With either absent, all
  // three values come from the computed outcome, so the two sources are not mixed.
  if (play && play->team && play->points) {
    info.awardedTeam = *play->team;
    info.points = *play->points;
    info.bidderSucceeded = play->bidderSucceeded;
  } else {
    auto outcome = session::boliComputeOutcome(view);
    if (!outcome) return std::nullopt;
    info.awardedTeam = outcome->awardedTeam;
    info.points = outcome->points;
    info.bidderSucceeded = outcome->bidderSucceeded;
  }
  if (view.bidderSeat && nameOf) info.bidderName = nameOf(view.bidderSeat);
  if (view.highestBid) info.bidAmount = view.highestBid->amount;
  // The view's list may hold fewer than two entries; a team without one counts as 0 tricks instead
  // of being read past the end.
  for (int team = 0; team < 2; ++team)
    info.tricksWon[team] = team < int(view.tricksWon.size()) ? view.tricksWon[team] : 0;
  // With team 0 leading by 3, points for team 0 give true and points for team 1 give false. At a
  // lead of 0 leadingTeam is not compared at all.
  info.towardLeader = display.lead > 0 ? display.leadingTeam == info.awardedTeam : true;
  return info;
}

// The headline combines who scores with whether the bid was made, since the points go to the
// defenders when a bid falls short. If team 0 scores on a failed bid, a viewer of team 0 reads
// "They lost the bid" and a viewer of team 1 reads "We lost the bid".
BoliHandOverTexts BoliHandOverTexts::of(const HandOverInfo& info, int myTeam) {
  BoliHandOverTexts t;
  t.ours = info.awardedTeam == myTeam;
  if (info.bidderSucceeded) {
    // Made: the awarded team bid. Fell short: the awarded team defended.
    if (*info.bidderSucceeded)
      t.headline = t.ours ? "We won the bid" : "They won the bid";
    else
      t.headline = t.ours ? "They lost the bid" : "We lost the bid";
  }
  t.points = table::handEffectCopy(info.towardLeader, info.points);
  // This test must come before the value is read below: without a bid there is no bidder, amount
  // or score to report.
  if (!info.bidderSucceeded) {
    t.detail = "No one bid \u2014 dealers get 1";
  } else {
    // The viewer's tricks come first, whoever bid: with tricks {6, 3} a viewer of team 1 reads
    // 3–6. The & 1 keeps the index within the two entries.
    const std::string score =
        std::to_string(info.tricksWon[myTeam & 1]) + "\u2013" + std::to_string(info.tricksWon[1 - (myTeam & 1)]);
    t.detail = info.bidderName.value_or("?") + " bid " + (info.bidAmount ? std::to_string(*info.bidAmount) : "?") +
               (*info.bidderSucceeded ? " and made it (" : " and fell short (") + score + ")";
  }
  return t;
}

BoliMatchOverTexts BoliMatchOverTexts::of(int winner, int myTeam, const std::vector<game::PlayerInfo>& roster) {
  BoliMatchOverTexts t;
  t.won = winner == myTeam;
  t.title = t.won ? "You Win!" : "You Lose";
  t.subtitle = t.won ? "You reached 50 first" : "They reached 50 first";
  // A team's seats share their parity, so the loop visits 1, 3, 5 for team 1 and 0, 2, 4
  // otherwise. The names therefore follow seat order, not roster order, and a seat that no player
  // holds is skipped.
  const int first = winner == 1 ? 1 : 0;
  for (int seat = first; seat < 6; seat += 2)
    for (const auto& p : roster)
      if (p.seat == seat) {
        if (!t.names.empty()) t.names += ", ";
        t.names += p.name;
        break;
      }
  return t;
}

// ---------------------------------------------------------------- timing

BoliHandOverPhases BoliHandOverPhases::of(double ms) {
  // The flight takes its fixed 550 ms from the end of the beat, and the entrance gets as much at
  // the beginning, or whatever is left. A beat of 2200 ms gives a = 0.25, so the entry ends at
  // 0.25 and the flight starts at 0.75. At 1000 ms a is 0.55 and both are 0.45. At 550 ms or less
  // both are 0, which leaves no time for the banner.
  const double whole = std::floor(ms);
  // Without a length there is nothing to divide by: the banner gets the whole beat and the flight
  // none.
  if (whole <= 0) return {1, 1};
  const double a = clamp01(kBoliHandEffectFlight.count() / whole);
  BoliHandOverPhases p;
  p.flightStart = 1 - a;
  p.entryEnd = std::min(a, p.flightStart);
  return p;
}

// Normally the window lies between the end of the entry and the flight. When the two coincide that
// gap is empty, so the second half of the entry serves instead; the banner has its full size by
// then, as it grows only in the first 14 % of the entry. With both at 0.45 the window is 0.225 to
// 0.45.
bool BoliHandOverPhases::measuresAt(double t) const {
  if (t >= flightStart) return false;
  return flightStart > entryEnd ? t >= entryEnd : t >= entryEnd / 2;
}

// The easing ends at v = 0.14, and from there on the result stays at opacity 1 and scale 1. The
// scale only grows from 0.94, so the banner settles rather than zooms.
BoliBannerEntrance BoliBannerEntrance::at(double v) {
  const double e = ui::curves::easeOut(clamp01(clamp01(v) / kBoliBannerEntranceShare));
  return {e, 0.94 + 0.06 * e};
}

HandEffectFlyFrame HandEffectFlyFrame::at(double progress, Point from, Point to) {
  const double p = clamp01(progress);
  // Position and size follow the eased value while the fade follows raw progress, so the fade
  // covers exactly the last 18 % of the time: at 0.91 the opacity is 1 - 0.09 / 0.18 = 0.5.
  const double e = ui::curves::easeInOutCubic(p);
  HandEffectFlyFrame f;
  f.center = from + (to - from) * e;
  f.scale = 1 - 0.45 * e;
  f.opacity = p >= 0.82 ? clamp01(1 - (p - 0.82) / 0.18) : 1;
  return f;
}

namespace {
// A banner on its wash, shrunk to the room the table leaves it when that is
// shorter than the banner; the texts' glow keeps room inside the fitted box.
NodePtr fittedBanner(NodePtr column) {
  constexpr double kGlowRoom = 12;
  return table::feltPromptBackdrop(
      make<ui::FittedBox>(ui::BoxFit::scaleDown, make<ui::Padding>(ui::EdgeInsets::all(kGlowRoom), std::move(column))));
}
}  // namespace

Point boliFilledLedgerCenter(const ui::Rect& track, bool fromRight, int value) {
  double f = clamp01(double(value) / table::kLedgerTarget);
  // An empty fill has no middle, so it is treated as a sliver at the edge of its own side.
  if (f <= 0) f = 0.02;
  // Half the filled width is the middle of the fill. On a track 200 wide that is half full, x is
  // 50, or 150 when the fill grows from the right.
  double x = track.width * f / 2;
  if (fromRight) x = track.width - x;
  return {track.left + x, track.top + track.height / 2};
}

// Works out the lead after the hand, then picks the part that belongs to the side whose track is
// the target. With team 0 leading by 3, 5 points for team 1 cancel the lead and leave team 1 ahead
// by 2; 3 points leave a lead of 0 and the leader unchanged.
BoliEffectTarget BoliEffectTarget::of(int awardedTeam, int points, int lead, int leadingTeam, int myTeam) {
  const bool ours = table::viewerProgressTrackIsUs(awardedTeam, lead, leadingTeam, myTeam, points);
  int leadAfter = 0, leaderAfter = leadingTeam;
  if (awardedTeam == leadingTeam) {
    leadAfter = lead + points;
  } else if (lead - points < 0) {
    leadAfter = points - lead;
    leaderAfter = awardedTeam;
  } else {
    leadAfter = lead - points;
  }
  const int mine = leaderAfter == myTeam ? leadAfter : 0;
  const int theirs = leaderAfter == myTeam ? 0 : leadAfter;
  int fill = ours ? mine : theirs;
  // The target side may have no lead left after the hand, for example when the scores become
  // level. The points then stand in for the fill, so the flight still aims at a visible spot.
  if (fill < 1) fill = points;
  return {!ours, fill};
}

// ---------------------------------------------------------------- flying points

BoliEffectFlyOverlay::BoliEffectFlyOverlay(Config config) : config_(std::move(config)) {}
BoliEffectFlyOverlay::~BoliEffectFlyOverlay() = default;

// Only the config changes; the running clock keeps its position and its duration. This is how a
// flight measured during the beat reaches an overlay that is already mounted.
void BoliEffectFlyOverlay::update(Config config) {
  config_ = std::move(config);
  markNeedsBuild();
}

// Starts the clock once. Mounting again keeps the old controller and does not replay the beat, and
// the duration is read only here, with at least 1 ms for an empty one.
void BoliEffectFlyOverlay::didMount() {
  if (controller_) return;
  const auto d = config_.duration.count() > 0 ? config_.duration : rt::Millis(1);
  controller_ = std::make_unique<ui::AnimationController>(tree() ? tree()->ticker() : ui::ticker(),
                                                          std::chrono::duration_cast<rt::Micros>(d));
  controller_->addListener([this] {
    // This runs on each tick inside the window, so onMeasure can be called many times in one beat
    // and has to cope with that.
    if (config_.onMeasure && config_.phases && config_.phases->measuresAt(value())) config_.onMeasure();
    // Ticks before the flight change nothing on screen, so they cause no rebuild.
    if (flightProgress() && config_.flight) markNeedsBuild();
  });
  controller_->forward();
}

void BoliEffectFlyOverlay::didUnmount() {
  if (controller_) controller_->stop();
}

// Rescales the last share of the beat to 0..1: with a start of 0.75, t = 0.875 gives 0.5. A start
// of 1 or more leaves no share to fly in, and returning early also avoids dividing by zero.
std::optional<double> BoliEffectFlyOverlay::flightProgress() const {
  const double t = value();
  if (config_.start >= 1 || t < config_.start) return std::nullopt;
  return clamp01((t - config_.start) / (1 - config_.start));
}

NodePtr BoliEffectFlyOverlay::build() {
  auto p = flightProgress();
  if (!p || !config_.flight) return make<ui::SizedBox>();
  const auto& fl = *config_.flight;
  const auto f = HandEffectFlyFrame::at(*p, fl.from, fl.to);
  const auto style = glowing(32, 900, fl.color, 8);
  // The box has the size of the unscaled text, and scaling works about its centre, so the text
  // shrinks without leaving its path.
  const ui::Size size = ui::Text::measure(fl.text, style);
  NodePtr text = make<ui::Text>(fl.text, style);
  text = make<ui::Transform>(ui::Matrix::scaling(f.scale, f.scale), text, ui::Alignment::center());
  if (f.opacity < 1) text = make<ui::Opacity>(f.opacity, text);
  auto placed = ui::Positioned::at(f.center, size, text);
  placed->setKey("boli-effect-flight");
  return make<ui::Stack>(std::vector<NodePtr>{placed}, ui::Alignment::topLeft(), ui::StackFit::expand);
}

// ---------------------------------------------------------------- buttons

std::shared_ptr<chrome::PhysicalButton> boliResultShareButton(std::function<void()> onTap, Color color) {
  chrome::ChromeSecondaryOptions o;
  o.height = 40;
  o.radius = 999;
  o.padding = ui::EdgeInsets::symmetric(24, 0);
  o.foreground = color;
  return chrome::ChromeSecondaryButton(std::move(onTap),
                                       chrome::buttonLabel("Share", ui::TextStyle{}.with(15, 800, color)), o);
}

std::shared_ptr<chrome::PhysicalButton> boliResultDismissButton(std::function<void()> onTap) {
  chrome::ChromeSecondaryOptions o;
  o.height = 40;
  o.radius = 999;
  o.padding = ui::EdgeInsets::all(0);
  o.foreground = kDismissGrey;
  chrome::ButtonChild icon = [](const chrome::ButtonContentStyle& s) -> NodePtr {
    // The colour is copied because the painter runs later, when the style reference passed in here
    // may be gone.
    const Color c = s.color;
    auto cross = make<ui::CustomPaint>([c](cairo_t* cr, ui::Size size) {
      // A quarter of the width is left free on each side: in the 20 by 20 box the strokes run from
      // 5 to 15.
      const double m = size.width * 0.25;
      cairo_set_source_rgba(cr, c.r(), c.g(), c.b(), c.a());
      cairo_set_line_width(cr, 2);
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
      cairo_move_to(cr, m, m);
      cairo_line_to(cr, size.width - m, size.height - m);
      cairo_move_to(cr, size.width - m, m);
      cairo_line_to(cr, m, size.height - m);
      cairo_stroke(cr);
    });
    return make<ui::SizedBox>(40.0, 40.0, make<ui::Center>(make<ui::SizedBox>(20.0, 20.0, cross)));
  };
  return chrome::ChromeSecondaryButton(std::move(onTap), icon, o);
}

// ---------------------------------------------------------------- layer

BoliHandOverLayer::BoliHandOverLayer(BoliHandOverConfig config) : config_(std::move(config)) {}
BoliHandOverLayer::~BoliHandOverLayer() = default;

void BoliHandOverLayer::update(BoliHandOverConfig config) {
  config_ = std::move(config);
  markNeedsBuild();
}

void BoliHandOverLayer::didUnmount() {
  if (controller_) controller_->stop();
}

// Ties one controller to one beat number. Rebuilds within a beat keep the clock running, a new
// number replaces it, and a finished match drops it so that the next hand starts afresh.
void BoliHandOverLayer::syncClock() {
  if (matchOver()) {
    controller_.reset();
    clockBeat_ = -1;
    return;
  }
  // The controller is checked as well because clockBeat_ starts at -1, which is also the config's
  // default beat number.
  if (controller_ && clockBeat_ == config_.beatNumber) return;
  clockBeat_ = config_.beatNumber;
  const auto d = config_.beatDuration.count() > 0 ? config_.beatDuration : rt::Micros(1);
  controller_ = std::make_unique<ui::AnimationController>(tree() ? tree()->ticker() : ui::ticker(), d);
  controller_->addListener([this] {
    // A rebuild is needed when the banner has to appear or go away; shownLast_ holds what the last
    // build decided.
    if (bannerShown() != shownLast_) return markNeedsBuild();
    // The entering banner is not built again: its kept picture grows and
    // fades in (and stands fully in once the entry is over).
    const auto v = entrance();
    if (auto picture = picture_.lock(); picture && picture->attached()) {
      const auto e = BoliBannerEntrance::at(v.value_or(1.0));
      picture->setLook(e.opacity, e.scale);
    } else if (v) {
      // The banner is entering but no attached picture exists to adjust, so a build has to make
      // one.
      markNeedsBuild();
    }
  });
  controller_->forward();
}

bool BoliHandOverLayer::bannerShown() const {
  if (matchOver()) return true;
  // With a manual flight the banner stays hidden for the whole beat. The check for info also
  // protects handBanner, which reads it without testing.
  if (config_.manualFlight || !config_.info) return false;
  const auto phases =
      BoliHandOverPhases::of(double(std::chrono::duration_cast<rt::Millis>(config_.beatDuration).count()));
  return t() < phases.flightStart;
}

std::optional<double> BoliHandOverLayer::entrance() const {
  if (matchOver()) return std::nullopt;
  const auto phases =
      BoliHandOverPhases::of(double(std::chrono::duration_cast<rt::Millis>(config_.beatDuration).count()));
  // An entryEnd of 1 comes only from a beat shorter than 1 ms. Such a beat counts as entering even
  // at t = 1, so its banner is still given an entrance value.
  const bool entering = t() < phases.entryEnd || phases.entryEnd >= 1;
  if (!entering) return std::nullopt;
  return phases.entryEnd > 0 ? clamp01(t() / phases.entryEnd) : 1.0;
}

std::shared_ptr<chrome::PhysicalButton> BoliHandOverLayer::kept(
    const std::string& id, std::function<void()> onTap,
    const std::function<std::shared_ptr<chrome::PhysicalButton>()>& create) {
  auto& button = buttons_[id];
  // The look is fixed when the button is created and later calls ignore `create`. Whatever can
  // change the look, such as the accent or the label, must therefore be part of the id.
  if (!button) button = create();
  // Set on each build, so a kept button calls the handler of the current config and not the one it
  // was created with.
  button->setOnTap(std::move(onTap));
  return button;
}

// shareBusy is read when the tap happens, so taps are ignored while sharing without swapping
// handlers. An empty callback stays empty instead of becoming a handler that does nothing.
std::function<void()> BoliHandOverLayer::guarded(std::function<void()> f) const {
  if (!f) return {};
  return [this, f = std::move(f)] {
    if (!config_.shareBusy) f();
  };
}

NodePtr BoliHandOverLayer::build() {
  // The clock must be settled first, because bannerShown and entrance both read t() from it.
  syncClock();
  shownLast_ = bannerShown();
  if (!shownLast_) return make<ui::SizedBox>();
  NodePtr banner = matchOver() ? matchBanner() : handBanner();
  if (!banner) return make<ui::SizedBox>();
  if (auto v = entrance()) {
    const auto e = BoliBannerEntrance::at(*v);
    // A rebuild during the entrance starts the new picture at the current opacity and scale, so
    // the banner does not jump back. The listener then adjusts this picture through picture_.
    auto picture = make<ui::KeptPicture>(e.opacity, e.scale, banner, ui::KeptPicture::Around::soft);
    picture->setKeepsBackdrop(true);
    picture_ = picture;
    banner = picture;
  } else {
    picture_.reset();
  }
  auto keyed = make<ui::Center>(banner);
  return keyed;
}

NodePtr BoliHandOverLayer::handBanner() {
  const auto texts = BoliHandOverTexts::of(*config_.info, config_.mySeat & 1);
  // The accent is relative to the viewer, 0 for their own team and 1 for the other, whatever the
  // teams' real numbers are.
  const Color accent = chrome::teamColor(texts.ours ? 0 : 1);
  std::vector<NodePtr> rows;
  if (texts.headline) {
    auto headline = make<ui::Text>(*texts.headline, glowing(22, 800, accent, 6), ui::TextAlign::center, 1);
    headline->setKey("boli-banner-headline");
    rows.push_back(headline);
    rows.push_back(gap(8));
  }
  auto points = make<ui::Text>(texts.points, glowing(32, 900, accent, 12), ui::TextAlign::center, 1);
  points->setKey(config_.effectKey);
  rows.push_back(make<ui::SizedBox>(std::nullopt, 40.0, make<ui::Center>(points)));
  rows.push_back(gap(8));
  auto detail = make<ui::Text>(texts.detail, ui::TextStyle{}.with(13, 600, kLight.withOpacity(0.75)),
                               ui::TextAlign::center);
  detail->setKey("boli-banner-detail");
  rows.push_back(detail);
  if (config_.onShareHand) {
    rows.push_back(gap(16));
    auto share = kept("share-" + std::to_string(accent.argb), guarded(config_.onShareHand),
                      [accent] { return boliResultShareButton({}, accent); });
    share->setKey("boli-banner-share");
    rows.push_back(pillOf(share, "Share", ui::TextStyle{}.with(15, 800, accent), 24));
  }
  rows.push_back(gap(config_.onShareHand ? 12 : 16));
  auto close = kept("close", guarded(config_.onDismiss), [] { return boliResultDismissButton({}); });
  close->setKey("boli-banner-close");
  rows.push_back(close);
  auto column = make<ui::Column>(
      rows, ui::FlexOptions{ui::MainAxisAlignment::start, ui::CrossAxisAlignment::center, ui::MainAxisSize::min});
  column->setKey(config_.bannerKey);
  return fittedBanner(column);
}

NodePtr BoliHandOverLayer::outcomeButtons() {
  std::vector<NodePtr> rows;
  chrome::ChromeSecondaryOptions po;
  po.height = 44;
  po.radius = 999;
  po.padding = ui::EdgeInsets::symmetric(24, 0);
  // The label is part of the id, so a changed label gets a new button rather than the old text.
  // Capturing by reference is fine because `create` runs, if at all, before kept returns.
  auto primary = kept("primary-" + config_.primaryLabel, guarded(config_.onPrimary), [&] {
    return chrome::ChromeSecondaryButton(
        {}, chrome::buttonLabel(config_.primaryLabel, ui::TextStyle{}.with(15, 800, kLight)), po);
  });
  primary->setKey("boli-banner-primary");
  rows.push_back(pillOf(primary, config_.primaryLabel, ui::TextStyle{}.with(15, 800, kLight), 24));
  // Only this button depends on its callback; the primary one is drawn even when onPrimary is
  // empty.
  if (config_.onSecondary) {
    chrome::ChromeSecondaryOptions so;
    so.height = 40;
    so.radius = 999;
    so.padding = ui::EdgeInsets::symmetric(24, 0);
    so.foreground = kLight.withOpacity(0.7);
    auto back = kept("secondary", guarded(config_.onSecondary), [&] {
      return chrome::ChromeSecondaryButton(
          {}, chrome::buttonLabel("Back to Home", ui::TextStyle{}.with(15, 700, kLight)), so);
    });
    back->setKey("boli-banner-secondary");
    rows.push_back(gap(8));
    rows.push_back(pillOf(back, "Back to Home", ui::TextStyle{}.with(15, 700, kLight), 24));
  }
  return make<ui::Column>(
      rows, ui::FlexOptions{ui::MainAxisAlignment::start, ui::CrossAxisAlignment::center, ui::MainAxisSize::min});
}

NodePtr BoliHandOverLayer::matchBanner() {
  auto caption = ui::TextStyle{}.with(13, 700, kLight.withOpacity(0.6));
  caption.letterSpacing = 1.6;
  std::vector<NodePtr> rows{make<ui::Text>("MATCH COMPLETE", caption, ui::TextAlign::center, 1), gap(8)};
  // Without a winner there is no result to announce or share: the banner
  // still offers the way on.
  if (!config_.winner) {
    rows.push_back(gap(8));
    rows.push_back(outcomeButtons());
    auto column = make<ui::Column>(
        rows, ui::FlexOptions{ui::MainAxisAlignment::start, ui::CrossAxisAlignment::center, ui::MainAxisSize::min});
    column->setKey(config_.bannerKey);
    return fittedBanner(column);
  }
  const auto texts = BoliMatchOverTexts::of(*config_.winner, config_.mySeat & 1, config_.roster);
  const Color accent = chrome::teamColor(texts.won ? 0 : 1);
  auto title = make<ui::Text>(texts.title, glowing(32, 900, accent, 16), ui::TextAlign::center, 1);
  title->setKey("boli-banner-title");
  rows.push_back(title);
  rows.push_back(gap(8));
  auto subtitle =
      make<ui::Text>(texts.subtitle, ui::TextStyle{}.with(14, 600, kLight.withOpacity(0.75)), ui::TextAlign::center, 1);
  subtitle->setKey("boli-banner-subtitle");
  rows.push_back(subtitle);
  rows.push_back(gap(16));
  if (config_.onShareMatch) {  // none where a result picture cannot be shared
    auto share = kept("match-share-" + std::to_string(accent.argb), guarded(config_.onShareMatch),
                      [accent] { return boliResultShareButton({}, accent); });
    share->setKey("boli-banner-share");
    rows.push_back(pillOf(share, "Share", ui::TextStyle{}.with(15, 800, accent), 24));
    rows.push_back(gap(8));
  }
  rows.push_back(outcomeButtons());
  if (!texts.names.empty()) {
    rows.push_back(gap(8));
    auto names =
        make<ui::Text>(texts.names, ui::TextStyle{}.with(11, 400, kLight.withOpacity(0.5)), ui::TextAlign::center, 1);
    names->setKey("boli-banner-names");
    // The limit of 280 keeps a long line of names from widening the banner.
    rows.push_back(make<ui::ConstrainedBox>(ui::BoxConstraints{0, 280, 0, INFINITY}, names));
  }
  auto column = make<ui::Column>(
      rows, ui::FlexOptions{ui::MainAxisAlignment::start, ui::CrossAxisAlignment::center, ui::MainAxisSize::min});
  column->setKey(config_.bannerKey);
  return fittedBanner(column);
}

}  // namespace zepo::tablescreens
