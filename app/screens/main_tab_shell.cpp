/*
 * Lays out the application's tabbed frame: a backdrop, three pages in an indexed stack and a
 * floating bar with an animated pill. MainTabShell holds the selected tab. A tap on the bar or a
 * value put in requestedMainTab() leads to selectTab(), which asks for a rebuild; build() then
 * passes the index to the pages, the insets to the scope and the selection to the bar, whose
 * animations start from there. Unless the onboarding state is "no", the bar is left out and the
 * play page is shown whatever is selected.
 */
#include "app/screens/main_tab_shell.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "app/chrome/theme.hpp"
#include "app/paint/brand_logo.hpp"
#include "app/paint/suit_paths.hpp"
#include "app/shell/haptics.hpp"
#include "app/ui/gestures.hpp"

namespace zepo::screens {

using ui::Color;
using ui::make;
using ui::NodePtr;
using ui::Point;
using ui::Rect;
using ui::Size;

const char* mainTabLabel(MainTab tab) {
  switch (tab) {
    case MainTab::play: return "Play";
    case MainTab::friends: return "Friends";
    case MainTab::settings: return "Settings";
  }
  // Reached only by a value that is none of the cases above.
  return "";
}

// The key follows the visible label, "Friends" giving "main-tab-friends", so rewording a label
// changes the key too.
std::string mainTabKey(MainTab tab) {
  std::string label = mainTabLabel(tab);
  // The unsigned char parameter matters: std::tolower is undefined for negative values other than
  // EOF.
  std::transform(label.begin(), label.end(), label.begin(), [](unsigned char c) { return std::tolower(c); });
  return "main-tab-" + label;
}

void NeedsOnboardingState::set(NeedsOnboarding v) {
  // Setting the same value again wakes no listener; a real change is stored first, so listeners
  // read the new value.
  if (v == value_) return;
  value_ = v;
  notifyListeners();
}

void RequestedMainTab::set(std::optional<MainTab> tab) {
  // Since an equal value is ignored, a request has to be cleared after use before the same tab can
  // be requested again. MainTabShell does that in its listener.
  if (tab == value_) return;
  value_ = tab;
  notifyListeners();
}

RequestedMainTab& requestedMainTab() {
  static RequestedMainTab request;
  return request;
}

// Same type as the request but the opposite direction: MainTabShell::build() writes here the tab
// it really shows, which is play while the bar is hidden.
RequestedMainTab& shownMainTab() {
  static RequestedMainTab shown;
  return shown;
}

// ---------------------------------------------------------------- tab icons

namespace {

constexpr double kIconSize = 22;

// The brand spade filled flat: 100 path units span the box's shorter side,
// centred.
void paintFlatSpade(cairo_t* cr, Size size, Color color) {
  double side = std::min(size.width, size.height);
  paint::paintFlatSuitPath(cr, {size.width / 2, size.height / 2}, paint::brandSpadePath(), color, 1, side);
}

// Two people, head and shoulders, in a 24-unit box.
void addPeople(cairo_t* cr) {
  // Without a new sub-path, cairo_arc would draw a line from the current point to the start of the
  // circle.
  cairo_new_sub_path(cr);
  cairo_arc(cr, 9, 8, 3.4, 0, 2 * M_PI);
  cairo_new_sub_path(cr);
  cairo_arc(cr, 16.5, 8.5, 2.9, 0, 2 * M_PI);
  // Front person's shoulders.
  cairo_new_sub_path(cr);
  cairo_move_to(cr, 2.5, 19);
  cairo_curve_to(cr, 2.5, 15, 5.5, 13.5, 9, 13.5);
  cairo_curve_to(cr, 12.5, 13.5, 15.5, 15, 15.5, 19);
  cairo_close_path(cr);
  // Back person's shoulders.
  cairo_new_sub_path(cr);
  cairo_move_to(cr, 14.2, 14.1);
  cairo_curve_to(cr, 15.3, 13.8, 15.9, 13.7, 16.5, 13.7);
  cairo_curve_to(cr, 19.5, 13.7, 21.5, 15.2, 21.5, 19);
  cairo_line_to(cr, 17, 19);
  cairo_curve_to(cr, 17, 16.8, 15.9, 15.2, 14.2, 14.1);
  cairo_close_path(cr);
}

// A gear with eight teeth around a hole, in a 24-unit box.
void addGear(cairo_t* cr) {
  const double cx = 12, cy = 12, outer = 9.5, inner = 7.3;
  const int teeth = 8;
  // Four points make one tooth and its gap, 32 in all, 11.25 degrees apart: two on the outer
  // radius, two on the inner. The half step back centres the first tooth on angle 0, with its
  // corners at -5.625 and +5.625 degrees.
  for (int i = 0; i < teeth * 4; ++i) {
    double a = (i - 0.5) * 2 * M_PI / (teeth * 4);
    double r = (i % 4 == 0 || i % 4 == 1) ? outer : inner;
    double x = cx + r * std::cos(a), y = cy + r * std::sin(a);
    if (i == 0)
      cairo_move_to(cr, x, y);
    else
      cairo_line_to(cr, x, y);
  }
  cairo_close_path(cr);
  cairo_new_sub_path(cr);
  cairo_arc_negative(cr, cx, cy, 3.1, 2 * M_PI, 0);
  cairo_close_path(cr);
}

// The outlined icon at 1 - fill and the filled one at fill.
void paintFadingIcon(cairo_t* cr, Size size, MainTab tab, Color color, double fill) {
  cairo_save(cr);
  // Maps the 24-unit drawing onto the shorter side. In a 22 px box the scale is about 0.92, so the
  // 1.7-unit outline comes out about 1.56 px wide.
  double s = std::min(size.width, size.height) / 24;
  cairo_translate(cr, (size.width - 24 * s) / 2, (size.height - 24 * s) / 2);
  cairo_scale(cr, s, s);
  // Whatever is not the friends tab gets the gear; the play tab does not come here, as buildSlot()
  // gives it the spade.
  auto add = [&] { tab == MainTab::friends ? addPeople(cr) : addGear(cr); };
  if (fill < 1) {
    add();
    cairo_set_line_width(cr, 1.7);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    color.scaleAlpha(1 - fill).apply(cr);
    cairo_stroke(cr);
  }
  if (fill > 0) {
    // cairo_stroke has consumed the path, so the shape must be added again for the fill.
    add();
    // With the even-odd rule the gear's inner circle stays open as a hole.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    color.scaleAlpha(fill).apply(cr);
    cairo_fill(cr);
  }
  cairo_restore(cr);
}

// The 1.18 lifts the curve about one percent past its end, so the pill slightly overruns its slot
// and settles back.
const ui::Cubic kPillCurve{0.22, 1.18, 0.36, 1.0};

}  // namespace

// ---------------------------------------------------------------- tab bar

ChromeTabBar::ChromeTabBar(MainTab selected, std::function<void(MainTab)> onSelect)
    : selected_(selected), onSelect_(std::move(onSelect)) {
  // The animation callbacks only ask for a repaint, and they check the paint nodes because those
  // do not exist until the first build.
  pill_ = std::make_unique<ui::AnimatedValue<double>>(index(selected), kAnimation, ui::Curve(kPillCurve), [this] {
    if (pillPaint_) pillPaint_->markNeedsPaint();
  });
  // Starts at its end value, where glow() is 0, so the bar opens without a pulse.
  glow_ = std::make_unique<ui::AnimationController>(kAnimation, 1.0);
  glow_->addListener([this] {
    if (pillPaint_) pillPaint_->markNeedsPaint();
  });
  for (MainTab t : kMainTabs) {
    int i = index(t);
    bool on = t == selected;
    colors_[i] = std::make_unique<ui::AnimatedValue<Color>>(on ? kSelectedColor : kIdleColor, kAnimation,
                                                            ui::curves::easeOutCubic, [this, i] {
                                                              if (icons_[i]) icons_[i]->markNeedsPaint();
                                                            });
    fills_[i] = std::make_unique<ui::AnimatedValue<double>>(on ? 1.0 : 0.0, kAnimation, ui::curves::easeOutCubic,
                                                            [this, i] {
                                                              if (icons_[i]) icons_[i]->markNeedsPaint();
                                                            });
  }
}

ChromeTabBar::~ChromeTabBar() = default;

double ChromeTabBar::glow() const {
  double v = glow_->value();
  // A parabola that is 0 at both ends of the run and 1 in the middle: 0.25 gives 0.75, 0.5 gives
  // 1. The pulse therefore fades by itself without a second animation.
  return std::clamp(4 * v * (1 - v), 0.0, 1.0);
}

// The position counts slots and may be fractional while the pill moves. In an area of 300 by 60,
// position 1.5 gives a left edge of 154, a top of 3 and a size of 92 by 54. The max keeps the
// height from going negative in an area lower than 6.
Rect ChromeTabBar::pillRect(double position, Size area) {
  double w = area.width / 3;
  return Rect(Point(w * position + 4, 3), Size(w - 8, std::max(0.0, area.height - 6)));
}

void ChromeTabBar::setSelected(MainTab tab) {
  // The shell calls this on every rebuild, so an unchanged tab must not restart the animations.
  if (tab == selected_) return;
  selected_ = tab;
  for (MainTab t : kMainTabs) {
    colors_[index(t)]->animateTo(t == tab ? kSelectedColor : kIdleColor);
    fills_[index(t)]->animateTo(t == tab ? 1.0 : 0.0);
  }
  pill_->animateTo(index(tab));
  // With animations off the pulse is put straight at its end, where glow() is 0.
  if (ui::animationsDisabled())
    glow_->setValue(1);
  else
    glow_->forward(0.0);
  markNeedsBuild();
}

NodePtr ChromeTabBar::buildSlot(MainTab tab) {
  int i = index(tab);
  // Icon nodes are made once and kept, because the colour and fill callbacks mark icons_[i] for
  // repaint; the tap detector around them is new on each build.
  if (!icons_[i]) {
    if (tab == MainTab::play) {
      icons_[i] = make<ui::CustomPaint>(
          [this, i](cairo_t* cr, Size s) {
            ++spadePaints_;
            spadeColor_ = colors_[i]->value();
            paintFlatSpade(cr, s, spadeColor_);
          },
          Size(kIconSize, kIconSize));
    } else {
      icons_[i] = make<ui::CustomPaint>(
          [this, i, tab](cairo_t* cr, Size s) { paintFadingIcon(cr, s, tab, colors_[i]->value(), fills_[i]->value()); },
          Size(kIconSize, kIconSize));
    }
  }
  auto content = make<ui::Padding>(ui::EdgeInsets::symmetric(0, 16),
                                   make<ui::Center>(make<ui::SizedBox>(kIconSize, kIconSize, make<ui::RepaintBoundary>(icons_[i]))));
  auto tap = make<ui::GestureDetector>(content, ui::HitBehavior::opaque);
  tap->onTap = [this, tab] {
    // The bar reports the tap and does not move by itself; the pill follows when the owner calls
    // setSelected().
    if (onSelect_) onSelect_(tab);
  };
  tap->setKey(mainTabKey(tab));
  return make<ui::Expanded>(tap);
}

NodePtr ChromeTabBar::build() {
  // The pill under the slots, painted from the animated values.
  if (!pillPaint_) {
    pillPaint_ = make<ui::CustomPaint>([this](cairo_t* cr, Size area) {
      Rect r = pillRect(pill_->value(), area);
      ui::Decoration body;
      body.color = Color(0x14FFFFFF);
      body.radius = 18;
      body.borderColor = Color(0x0FFFFFFF);
      body.borderWidth = 1;
      body.paint(cr, r);
      double g = glow();
      ui::Decoration glowDeco;
      glowDeco.radius = 18;
      glowDeco.gradient = ui::Gradient::radial(ui::Alignment::center(), 0.9,
                                               {chrome::kAccentColor.withOpacity(0.1 + 0.12 * g),
                                                chrome::kAccentColor.withOpacity(0)});
      glowDeco.paint(cr, r);
    });
  }
  std::vector<NodePtr> slots;
  for (MainTab t : kMainTabs) slots.push_back(buildSlot(t));
  // The pill layer and the row fill the same area, so the thirds used by pillRect() line up with
  // the three expanded slots.
  auto slotArea = make<ui::Stack>(
      std::vector<NodePtr>{ui::Positioned::fill(pillPaint_),
                           make<ui::Row>(std::move(slots), ui::FlexOptions{ui::MainAxisAlignment::start,
                                                                           ui::CrossAxisAlignment::stretch})},
      ui::Alignment::topLeft(), ui::StackFit::expand);

  // A highlight along the top edge, white at 12 % fading out to the right.
  auto highlight = make<ui::CustomPaint>([](cairo_t* cr, Size s) {
    ui::Gradient::linear(ui::Alignment::centerLeft(), ui::Alignment::centerRight(),
                         {Color(0x1FFFFFFF), Color(0x00FFFFFF)})
        .apply(cr, Rect(Point(0, 0), s));
    cairo_rectangle(cr, 0, 0, s.width, s.height);
    cairo_fill(cr);
  });

  ui::Decoration surface = chrome::ChromeButtonTokens::decoration(kRadius, false, false);
  surface.shadows = {ui::BoxShadow{Color(0x73000000), Point(0, 10), 28, 0},
                     ui::BoxShadow{Color(0x40000000), Point(0, 2), 6, 0}};
  // The clip sits inside the decorated box, so it trims the content but not the shadows that fall
  // outside the rounded edge.
  auto clipped = make<ui::ClipRRect>(
      kRadius, make<ui::Stack>(std::vector<NodePtr>{ui::Positioned::fill(make<ui::Padding>(
                                                        ui::EdgeInsets::all(kInset), slotArea)),
                                                    make<ui::Positioned>(ui::Positioned::Edges{0, 0, 0, {}, {}, 2.0},
                                                                         highlight)},
                               ui::Alignment::topLeft(), ui::StackFit::expand));
  return make<ui::SizedBox>(kWidth, kHeight, make<ui::Box>(surface, clipped));
}

// ---------------------------------------------------------------- shell

MainTabShell::MainTabShell(Options options) : options_(std::move(options)) {
  // Later code such as barShown() dereferences this pointer without a check.
  if (!options_.needsOnboarding) throw std::invalid_argument("MainTabShell needs the onboarding state");
  // A missing page becomes an empty box, so the others keep their places; the order must match
  // ChromeTabBar::index().
  auto orEmpty = [](NodePtr n) { return n ? n : make<ui::SizedBox>(); };
  pages_ = make<ui::IndexedStack>(
      std::vector<NodePtr>{orEmpty(options_.home), orEmpty(options_.friends), orEmpty(options_.settings)}, 0);
  scope_ = make<chrome::MainTabShellScope>(bottomOffset(), bottomOffset(), pages_);
  bar_ = make<ChromeTabBar>(selected_, [this](MainTab t) { selectTab(t, true); });
}

MainTabShell::~MainTabShell() = default;

bool MainTabShell::barShown() const { return options_.needsOnboarding->value() == NeedsOnboarding::no; }

// selected_ is left untouched while the bar is hidden, so that tab comes up once onboarding is no
// longer needed.
MainTab MainTabShell::shownTab() const { return barShown() ? selected_ : MainTab::play; }

bool MainTabShell::watermarkShown() const { return barShown() && selected_ != MainTab::play; }

void MainTabShell::didMount() {
  requestSub_ = requestedMainTab().listen([this] {
    auto tab = requestedMainTab().value();
    if (!tab) return;
    // Clearing notifies this listener again; the nested call finds no value and returns above. The
    // tab was copied beforehand, so it survives the clearing.
    requestedMainTab().set(std::nullopt);
    if (isMounted()) selectTab(*tab, false);
  });
  onboardingSub_ = options_.needsOnboarding->listen([this] { markNeedsBuild(); });
}

void MainTabShell::didUnmount() {
  requestSub_.reset();
  onboardingSub_.reset();
}

void MainTabShell::selectTab(MainTab tab, bool haptic) {
  // Comes before the haptic, so tapping the tab already selected gives no feedback. Requests from
  // elsewhere pass false and stay silent too.
  if (tab == selected_) return;
  if (haptic) shell::haptics().selectionClick();
  selected_ = tab;
  markNeedsBuild();
}

NodePtr MainTabShell::build() {
  const bool shown = barShown();
  const double offset = bottomOffset();
  pages_->setIndex(ChromeTabBar::index(shownTab()));
  // Runs on each build, but listeners hear of it only when the shown tab differs from the last
  // one.
  shownMainTab().set(shownTab());
  // The insets grow only while the bar is there: with an offset of 16 they are 88 and 64, without
  // the bar both are 16.
  scope_->update(shown ? 72 + offset : offset, shown ? 48 + offset : offset);
  bar_->setSelected(selected_);

  const bool watermark = watermarkShown();
  // One backdrop for the shell's life, so its drift goes on across tab switches.
  if (!backdrop_)
    backdrop_ = make<paint::MenuBackdrop>(watermark);
  else
    backdrop_->setWatermark(watermark);

  // Painted in this order, so the bar, added last, lies over the pages. Its layer spans the full
  // width, and the Align inside centres the fixed-width bar.
  std::vector<NodePtr> layers{ui::Positioned::fill(ui::Box::color(kPageColor)), ui::Positioned::fill(backdrop_),
                              ui::Positioned::fill(scope_)};
  if (shown)
    layers.push_back(make<ui::Positioned>(
        ui::Positioned::Edges{0, {}, 0, offset, {}, ChromeTabBar::kHeight},
        make<ui::Align>(ui::Alignment::bottomCenter(), bar_)));
  return make<ui::Stack>(std::move(layers), ui::Alignment::topLeft(), ui::StackFit::expand);
}

}  // namespace zepo::screens
