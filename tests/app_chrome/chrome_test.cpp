// The theme's colour rules and tokens, the chrome buttons driven by synthetic
// pointer events in virtual time, and the page scaffold's three looks.
#include <gtest/gtest.h>

#include <stdexcept>

#include "app/chrome/chrome_buttons.hpp"
#include "app/chrome/chrome_scaffold.hpp"
#include "app/chrome/theme.hpp"
#include "app/platform/memory_preference_store.hpp"
#include "app/rt/virtual_scheduler.hpp"
#include "app/ui/offscreen.hpp"

namespace zepo::chrome {
namespace {

using std::chrono::milliseconds;
using ui::Point;
using ui::Size;

// ---------------------------------------------------------------- colours

TEST(ThemeColours, TeamsSeatsAndSuits) {
  EXPECT_EQ(teamColor(0), Color(0xFF4FD1C5));
  EXPECT_EQ(teamColor(1), Color(0xFFF472B6));
  // Seats alternate between the teams, so the lowest bit of the seat picks the team: seats 0, 2
  // and 4 take team 0's colour, and 1, 3 and 5 take team 1's.
  for (int seat = 0; seat < 6; ++seat) EXPECT_EQ(seatColor(seat), teamColor(seat & 1)) << seat;
  EXPECT_EQ(suitColor(game::Suit::h), Color(0xFFE2574C));
  EXPECT_EQ(suitColor(game::Suit::d), Color(0xFFE2574C));
  EXPECT_EQ(suitColor(game::Suit::s), Color(0xFF1C1E22));
  EXPECT_EQ(suitColor(game::Suit::c), Color(0xFF1C1E22));
}

// Two seats are on one side when their lowest bits match. For viewer 3, seat 1 is an ally (1 & 1
// equals 3 & 1) and expects kTeam0Color, although seatColor(1) is team 1's colour; seat 2 expects
// kTeam1Color.
TEST(ThemeColours, ViewerSideIsAlwaysTeamZerosColour) {
  for (int viewer = 0; viewer < 6; ++viewer)
    for (int seat = 0; seat < 6; ++seat) {
      bool sameSide = (seat & 1) == (viewer & 1);
      EXPECT_EQ(viewerRelativeSeatColor(seat, viewer), sameSide ? kTeam0Color : kTeam1Color)
          << "seat " << seat << " viewer " << viewer;
    }
}

// ---------------------------------------------------------------- tokens

TEST(ButtonTokens, DarkDecorationByState) {
  // The arguments are the radius, then hovered, then pressed. The two flags are both plain bools,
  // so swapping them would still compile.
  ui::Decoration rest = ChromeButtonTokens::decoration(12, false, false);
  ASSERT_EQ(rest.gradient.kind, ui::Gradient::Kind::linear);
  EXPECT_EQ(rest.gradient.colors, (std::vector<Color>{0xFF141414, 0xFF101010}));
  EXPECT_EQ(rest.borderColor, Color(0x0DFFFFFF));
  EXPECT_EQ(rest.borderWidth, 1);
  EXPECT_EQ(rest.radius, 12);
  ASSERT_EQ(rest.shadows.size(), 1u);
  EXPECT_EQ(rest.shadows[0].color, Color(0x73000000));
  EXPECT_EQ(rest.shadows[0].offset, Point(0, 2));
  EXPECT_EQ(rest.shadows[0].blurRadius, 4);
  // Pressing replaces the gradient with one solid colour and drops the shadow, so the fill has to
  // be read from `color` here and not from the gradient's stops.
  ui::Decoration pressed = ChromeButtonTokens::decoration(12, true, true);
  EXPECT_EQ(pressed.gradient.kind, ui::Gradient::Kind::none);
  EXPECT_EQ(pressed.color, Color(0xFF101010));
  EXPECT_EQ(pressed.borderColor, Color(0x1AFFFFFF));
  EXPECT_TRUE(pressed.shadows.empty());
  // The inverted flag hands over to the inverted look.
  EXPECT_EQ(ChromeButtonTokens::decoration(8, true, false, true).borderColor, Color(0x26000000));
}

TEST(ButtonTokens, InvertedGlassAndSecondary) {
  ui::Decoration inv = ChromeButtonTokens::invertedDecoration(10, false, false);
  EXPECT_EQ(inv.gradient.colors, (std::vector<Color>{0xFFFAF7F0, 0xFFF7F3EA}));
  EXPECT_EQ(inv.borderColor, Color(0x14000000));
  EXPECT_EQ(inv.shadows.size(), 1u);
  // Same change as in the dark look: the pressed state is a solid fill without a shadow. The
  // blending test below relies on these two ends being of different kinds.
  ui::Decoration invPressed = ChromeButtonTokens::invertedDecoration(10, false, true);
  EXPECT_EQ(invPressed.color, Color(0xFFE8E4DB));
  EXPECT_TRUE(invPressed.shadows.empty());

  ui::Decoration glass = ChromeButtonTokens::glassDecoration(999);
  EXPECT_EQ(glass.color, Color(0x12FFFFFF));
  EXPECT_EQ(glass.borderColor, Color(0x14FFFFFF));
  // The pressed glow keeps the same pink and only gains opacity, from 0.18 to 0.28.
  ui::BoxShadow glow = ChromeButtonTokens::glassShadow(false), glowPressed = ChromeButtonTokens::glassShadow(true);
  EXPECT_EQ(glow.color, Color(0xFFFF66A3).withOpacity(0.18));
  EXPECT_EQ(glowPressed.color, Color(0xFFFF66A3).withOpacity(0.28));
  EXPECT_EQ(glow.offset, Point(0, 10));
  EXPECT_EQ(glow.blurRadius, 30);

  struct Case {
    bool pressed, tinted;
    std::uint32_t fill;
  };
  // Tinting swaps the white fill for pink, and pressing raises the alpha within either: 0x08 to
  // 0x14 for white, 0x0F to 0x1F for pink. The border is the same in all four cases.
  for (Case c : {Case{false, false, 0x08FFFFFF}, Case{true, false, 0x14FFFFFF}, Case{false, true, 0x0FFF66A3},
                 Case{true, true, 0x1FFF66A3}}) {
    ui::Decoration d = ChromeButtonTokens::glassSecondaryDecoration(12, c.pressed, c.tinted);
    EXPECT_EQ(d.color, Color(c.fill)) << c.pressed << c.tinted;
    EXPECT_EQ(d.borderColor, Color(0x14FFFFFF));
  }
}

TEST(ButtonTokens, BlendingBetweenLooks) {
  ui::Decoration a = ChromeButtonTokens::invertedDecoration(10, false, false);
  ui::Decoration b = ChromeButtonTokens::invertedDecoration(10, false, true);
  // One end is a gradient and the other a solid colour. The blend keeps the gradient and treats
  // the solid colour as the target of its stops: the first stop's red goes from 0xFA to 0xE8, so
  // about 0xF1 halfway.
  ui::Decoration half = lerpDecoration(a, b, 0.5);
  EXPECT_EQ(half.gradient.colors[0], ui::lerp(Color(0xFFFAF7F0), Color(0xFFE8E4DB), 0.5));
  ASSERT_EQ(half.shadows.size(), 1u);
  // The pressed end has no shadow, so the resting one fades out instead of vanishing at once. 0x73
  // is 115, whose half is 57.5; the integer division gives 57, and the tolerance of 1 admits
  // rounding either way.
  EXPECT_NEAR(half.shadows[0].color.alpha(), 0x73 / 2, 1);
  // At 1 the result must carry the end's solid colour in `color` itself, not just in gradient
  // stops.
  EXPECT_EQ(lerpDecoration(a, b, 1).color, Color(0xFFE8E4DB));
}

TEST(SmallParts, AccentDotAndBareTextStyle) {
  // A dot of 7 centred in 21 x 21 spans 7 to 14 on both axes. Pixel (10, 10) is therefore its
  // middle, and pixel (10, 5) lies 1.5 above its top edge, where only the shadow reaches.
  ui::Image dot = ui::renderToImage(ui::make<ui::Center>(accentDot(7)), Size(21, 21));
  EXPECT_EQ(dot.pixel(10, 10), kAccentColor);
  Color glow = dot.pixel(10, 5);  // just outside the dot's edge
  EXPECT_GT(glow.alpha(), 0);
  EXPECT_LT(glow.alpha(), 0x40);
  EXPECT_EQ(dot.pixel(0, 0).alpha(), 0);
  EXPECT_EQ(accentDotDecoration().shadows[0].color, Color(0x33FF3B7A));
  EXPECT_EQ(accentDotDecoration().shadows[0].spread, 1);

  BareTextButtonStyle plain = AppChrome::bareTextButtonStyle();
  EXPECT_EQ(plain.foregroundColor, Color(0xFF8A8F99));
  EXPECT_EQ(plain.overlayColor.alpha(), 0);
  EXPECT_FALSE(plain.splash);
  EXPECT_EQ(plain.padding, ui::EdgeInsets{});
  EXPECT_EQ(plain.minimumSize, Size(0, 0));
  EXPECT_TRUE(plain.shrinkTapTarget);
  EXPECT_EQ(AppChrome::bareTextButtonStyle(kTextBright).foregroundColor, kTextBright);
}

// ---------------------------------------------------------------- buttons

struct Buttons : ::testing::Test {
  // The order of these members matters: the ticker takes the scheduler, and the tree takes
  // pointers to both. Being declared last of the four, the tree is destroyed before the objects it
  // points to.
  rt::VirtualScheduler sched;
  ui::SchedulerTicker ticker{sched, milliseconds(10)};
  ui::ScopedTicker scope{ticker};
  ui::Tree tree{&ticker, &sched};
  int taps = 0;
  std::vector<ButtonContentStyle> styles;

  void TearDown() override {
    // Drops the mounted nodes while the ticker and scheduler still exist. The animation switch is
    // not part of the fixture, so it is reset here to keep one test's setting from reaching the
    // next.
    tree.setRoot(nullptr);
    ui::setAnimationsDisabled(false);
  }
  // Returns a builder that logs the style it is handed and yields content of a fixed 80 x 20,
  // which makes button sizes predictable. The log keeps growing across buttons mounted in one
  // test, so tests read `styles.back()` for the latest.
  ButtonChild recordingChild() {
    return [this](const ButtonContentStyle& s) {
      styles.push_back(s);
      return ui::make<ui::SizedBox>(80.0, 20.0);
    };
  }
  // Mounts `button` at the top left of a 300 x 200 window.
  void mount(ui::NodePtr button) {
    // With the button at the window's origin, the positions passed to send() are also positions
    // within the button.
    tree.setSize({300, 200});
    tree.setRoot(ui::make<ui::Align>(ui::Alignment::topLeft(), button));
    tree.flushLayout();
  }
  void send(ui::PointerKind k, Point p) {
    ui::PointerEvent e;
    e.kind = k;
    e.position = p;
    // Events are stamped with virtual time, which moves only through advance(). A down and an up
    // sent back to back carry the same time.
    e.time = sched.monotonic();
    tree.dispatchPointer(e);
    // Applies whatever the event changed, so that assertions right after send() see the settled
    // tree.
    tree.flushLayout();
  }
  void advance(int ms) {
    sched.advance(milliseconds(ms));
    tree.flushLayout();
  }
};

TEST_F(Buttons, PressHoverAndTap) {
  auto b = ChromeSecondaryButton([this] { ++taps; }, recordingChild());
  mount(b);
  EXPECT_EQ(b->size(), Size(112, 40));  // content 80 x 20 in 16 / 10 padding
  send(ui::PointerKind::hover, {50, 20});
  EXPECT_TRUE(b->hovered());
  EXPECT_EQ(tree.cursor(), "pointer");
  send(ui::PointerKind::down, {50, 20});
  EXPECT_TRUE(b->pressed());
  send(ui::PointerKind::up, {50, 20});
  EXPECT_FALSE(b->pressed());
  EXPECT_EQ(taps, 1);
  // The button covers 112 x 40, so this point is well outside it and must end the hover.
  send(ui::PointerKind::hover, {250, 150});
  EXPECT_FALSE(b->hovered());
}

TEST_F(Buttons, LeavingWhilePressedClearsPressed) {
  auto b = ChromeSecondaryButton([this] { ++taps; }, recordingChild(), {.inverted = true});
  mount(b);
  send(ui::PointerKind::hover, {50, 20});
  send(ui::PointerKind::down, {50, 20});
  ASSERT_TRUE(b->pressed());
  // The pointer leaves with the button still held. Both flags must clear on this move, before the
  // release arrives.
  send(ui::PointerKind::move, {200, 150});
  EXPECT_FALSE(b->pressed());
  EXPECT_FALSE(b->hovered());
  send(ui::PointerKind::up, {200, 150});
  // Longer than the 70 ms this look takes to change, so the shift and decoration read below are
  // the final resting ones.
  advance(100);
  EXPECT_EQ(b->shownShift(), 0);
  EXPECT_EQ(b->shownDecoration().gradient.colors[0], Color(0xFFFAF7F0));
}

TEST_F(Buttons, DisabledButtonIsInert) {
  // A null callback is what disables the button; there is no separate flag.
  auto b = ChromeSecondaryButton(nullptr, recordingChild());
  mount(b);
  ASSERT_FALSE(styles.empty());
  EXPECT_EQ(styles.back().color, Color(0xFF565C68));
  send(ui::PointerKind::hover, {50, 20});
  EXPECT_EQ(tree.cursor(), "default");
  EXPECT_FALSE(b->hovered());
  send(ui::PointerKind::down, {50, 20});
  EXPECT_FALSE(b->pressed());
  send(ui::PointerKind::up, {50, 20});
  EXPECT_EQ(taps, 0);
  EXPECT_EQ(b->shownDecoration().color, Color(0x08FFFFFF));
  // Enabled later, it takes taps and shows its foreground.
  b->setOnTap([this] { ++taps; });
  // The child has to be built again for the new foreground. The last recorded style is checked
  // after this flush, since before it the log may still end with the disabled colour.
  tree.flushLayout();
  EXPECT_EQ(styles.back().color, Color(0xFFFFFFFF).withOpacity(0.7));
  send(ui::PointerKind::down, {50, 20});
  send(ui::PointerKind::up, {50, 20});
  EXPECT_EQ(taps, 1);
}

TEST_F(Buttons, ForegroundDefaultsAndTextAlignment) {
  auto inverted = ChromeSecondaryButton([] {}, recordingChild(), {.inverted = true});
  // Mounting replaces the previous root, so from here the last recorded style belongs to the newly
  // mounted button.
  mount(inverted);
  EXPECT_EQ(styles.back().color, Color(0xFF8A8F99));
  EXPECT_EQ(styles.back().textAlign, ui::TextAlign::center);
  auto left = ChromeSecondaryButton([] {}, recordingChild(),
                                    {.foreground = kTextBright, .alignment = ui::Alignment::centerLeft()});
  // An explicit foreground wins over the default, and a left alignment also turns the text from
  // centred to start-aligned.
  mount(left);
  EXPECT_EQ(styles.back().color, kTextBright);
  EXPECT_EQ(styles.back().textAlign, ui::TextAlign::start);
  auto primary = ChromePrimaryButton([] {}, recordingChild(), 52);
  mount(primary);
  EXPECT_EQ(styles.back().color, Color(0xFFFFFFFF));
}

TEST_F(Buttons, PrimaryIsAFullWidthPillThatShrinksWhilePressed) {
  auto b = ChromePrimaryButton([this] { ++taps; }, recordingChild(), 52);
  mount(b);
  // The width comes from the 300 wide window and not from the 80 wide content; the height is the
  // one passed in.
  EXPECT_EQ(b->size(), Size(300, 52));
  EXPECT_EQ(b->shownScale(), 1.0);
  send(ui::PointerKind::down, {150, 26});
  // Half of the 160 ms press animation. The scale runs from 1 to 0.98, so the expected value is 1
  // minus 0.02 times the eased progress at 0.5.
  advance(80);
  double mid = b->shownScale();
  EXPECT_LT(mid, 1.0);
  EXPECT_GT(mid, 0.98);
  EXPECT_NEAR(mid, 1.0 - 0.02 * ui::curves::easeOutCubic(0.5), 1e-3);
  advance(80);
  EXPECT_DOUBLE_EQ(b->shownScale(), 0.98);
  send(ui::PointerKind::up, {150, 26});
  EXPECT_EQ(taps, 1);
  // The release takes the same 160 ms to run back to full size.
  advance(160);
  EXPECT_DOUBLE_EQ(b->shownScale(), 1.0);
}

TEST_F(Buttons, InvertedLookSinksOverSeventyMilliseconds) {
  auto b = ChromeSecondaryButton([] {}, recordingChild(), {.inverted = true, .expand = true});
  mount(b);
  EXPECT_EQ(b->size().width, 300);
  send(ui::PointerKind::hover, {150, 20});
  // Lets the hover transition finish first, so the press below starts from a settled hovered look.
  advance(70);
  EXPECT_EQ(b->shownDecoration().borderColor, Color(0x26000000));
  send(ui::PointerKind::down, {150, 20});
  advance(35);
  // Halfway through the 70 ms the shift is already past half, since the easing moves fastest at
  // the start.
  EXPECT_GT(b->shownShift(), 0.5);
  EXPECT_LT(b->shownShift(), 1.0);
  advance(35);
  EXPECT_EQ(b->shownShift(), 1.0);
  ui::Decoration d = b->shownDecoration();
  // A finished blend may hold its fill as a solid colour or as equal gradient stops, so either
  // form is accepted. The same goes for the shadow: gone, or fully transparent.
  EXPECT_EQ(d.gradient.colors.empty() ? d.color : d.gradient.colors[0], Color(0xFFE8E4DB));
  EXPECT_TRUE(d.shadows.empty() || d.shadows[0].color.alpha() == 0);
}

TEST_F(Buttons, TintedSecondaryFillsOverAHundredMilliseconds) {
  auto b = ChromeSecondaryButton([] {}, recordingChild(), {.tinted = true});
  mount(b);
  EXPECT_EQ(b->shownDecoration().color, Color(0x0FFF66A3));
  send(ui::PointerKind::down, {50, 20});
  advance(100);
  ui::Decoration d = b->shownDecoration();
  EXPECT_EQ(d.gradient.colors.empty() ? d.color : d.gradient.colors[0], Color(0x1FFF66A3));
}

TEST_F(Buttons, WithAnimationsDisabledLooksJump) {
  // Must be set before the press, which is then checked without advancing time. The scale lands on
  // 0.98 at once, and no ticker is left running.
  ui::setAnimationsDisabled(true);
  auto b = ChromePrimaryButton([] {}, recordingChild(), 48);
  mount(b);
  send(ui::PointerKind::down, {150, 24});
  EXPECT_EQ(b->shownScale(), 0.98);
  EXPECT_EQ(ticker.activeCount(), 0u);
}

TEST_F(Buttons, BareTextButtonTapsOnItsText) {
  mount(ui::make<ui::Align>(ui::Alignment::topLeft(), bareTextButton("Skip", [this] { ++taps; }), 1.0, 1.0));
  send(ui::PointerKind::down, {5, 5});
  send(ui::PointerKind::up, {5, 5});
  EXPECT_EQ(taps, 1);
  // This point is on the empty part of the window, so the count has to stay at 1.
  send(ui::PointerKind::down, {250, 150});
  send(ui::PointerKind::up, {250, 150});
  EXPECT_EQ(taps, 1);
}

// ---------------------------------------------------------------- scaffold

struct Scaffold : Buttons {
  // The store is declared before the preference that uses it; the scheduler both need comes from
  // the base fixture and is already built.
  platform::MemoryPreferenceStore store{sched};
  shell::TableBackgroundPreference preference{sched, store};
  void TearDown() override {
    // The tree goes first, so no mounted scaffold is left when the builder is removed. Removing it
    // is essential: a test's builder may capture that test's local variables, which are already
    // gone by now.
    Buttons::TearDown();
    setTableBackdropBuilder(nullptr);
  }
  // Paints the current root without laying it out, so callers flush the layout first.
  ui::Image paintTree() {
    return ui::renderSubtree(*tree.root());
  }
};

TEST_F(Scaffold, TableBackgroundNeedsThePreference) {
  // Asking for the table background without a preference to follow is rejected in the constructor,
  // before anything is mounted.
  EXPECT_THROW(ChromeScaffold(ui::make<ui::SizedBox>(), nullptr, true), std::invalid_argument);
}

TEST_F(Scaffold, PushedPageShowsTheMenuBackdrop) {
  auto s = ui::make<ChromeScaffold>(ui::make<ui::SizedBox>());
  tree.setSize({300, 200});
  tree.setRoot(s);
  tree.flushLayout();
  EXPECT_EQ(s->look(), ChromeScaffold::Look::menuBackdrop);
  ui::Image img = paintTree();
  EXPECT_EQ(img.pixel(150, 100).alpha(), 255);
  EXPECT_LT(img.pixel(150, 100).red(), 0x30);
}

TEST_F(Scaffold, InsideTheTabShellThePageIsTransparent) {
  auto s = ui::make<ChromeScaffold>(ui::make<ui::SizedBox>());
  tree.setSize({300, 200});
  tree.setRoot(ui::make<MainTabShellScope>(88, 64, s));
  tree.flushLayout();
  EXPECT_EQ(s->look(), ChromeScaffold::Look::transparent);
  EXPECT_EQ(paintTree().totalAlpha(), 0);
}

TEST_F(Scaffold, TableBackgroundFollowsThePreference) {
  std::vector<shell::TableBackgroundStyle> built;
  // Returning null leaves no backdrop node over the page, so the flat table colour can be compared
  // exactly. The list records the order and number of builds.
  setTableBackdropBuilder([&](shell::TableBackgroundStyle st) -> ui::NodePtr {
    built.push_back(st);
    return nullptr;
  });
  auto s = ui::make<ChromeScaffold>(ui::make<ui::SizedBox>(), &preference, true);
  tree.setSize({300, 200});
  tree.setRoot(ui::make<MainTabShellScope>(0, 0, s));  // the flag wins over the shell
  tree.flushLayout();
  EXPECT_EQ(s->look(), ChromeScaffold::Look::tableBackground);
  EXPECT_EQ(paintTree().pixel(10, 10), Color(0xFF0B0D10));
  (void)preference.setStyle(shell::TableBackgroundStyle::greenFelt);
  tree.flushLayout();
  EXPECT_EQ(paintTree().pixel(10, 10), Color(0xFF071A14));
  (void)preference.setStyle(shell::TableBackgroundStyle::redFelt);
  tree.flushLayout();
  EXPECT_EQ(paintTree().pixel(10, 10), Color(0xFF14080A));
  // One build for each style in turn; a needless rebuild would show up as a repeated entry.
  EXPECT_EQ(built, (std::vector<shell::TableBackgroundStyle>{shell::TableBackgroundStyle::black,
                                                            shell::TableBackgroundStyle::greenFelt,
                                                            shell::TableBackgroundStyle::redFelt}));
  // The results of setStyle were discarded, so any work still queued is run here, while the
  // preference, the store and the local list all exist.
  sched.runUntilIdle();
}

TEST_F(Scaffold, BlackTableWithoutARegisteredBuilderIsTheStillBackdrop) {
  auto s = ui::make<ChromeScaffold>(ui::make<ui::SizedBox>(), &preference, true);
  tree.setSize({300, 200});
  tree.setRoot(s);
  tree.flushLayout();
  ui::Image a = paintTree();
  // Three seconds of virtual time would move an animated backdrop; the same pixel must come out
  // unchanged.
  advance(3000);
  ui::Image b = paintTree();
  EXPECT_EQ(a.pixel(150, 60), b.pixel(150, 60));
  EXPECT_NE(a.pixel(150, 60), Color(0xFF0B0D10));  // the wash, not the flat colour
}

// A component that counts its builds and reads the scope.
class ScopeReader : public ui::Component {
 public:
  int builds = 0;
  // Starts at -1, a value no scope here supplies, so the 0 expected outside a scope proves that
  // build() really read it.
  double tabBarTop = -1;
  ui::NodePtr build() override {
    ++builds;
    tabBarTop = MainTabShellScope::tabBarTopOf(this, this);
    return ui::make<ui::SizedBox>();
  }
};

TEST_F(Scaffold, ScopeRebuildsDependantsOnlyOnChange) {
  auto reader = ui::make<ScopeReader>();
  auto scope = ui::make<MainTabShellScope>(88, 64, reader);
  tree.setSize({300, 200});
  tree.setRoot(scope);
  tree.flushLayout();
  EXPECT_EQ(reader->builds, 1);
  EXPECT_EQ(reader->tabBarTop, 64);
  // The values are the same as before, so the dependant must not be built again even though
  // update() was called.
  scope->update(88, 64);
  tree.flushLayout();
  EXPECT_EQ(reader->builds, 1);
  // Now both values differ: one more build, which picks up the second argument, 16, as the tab
  // bar's top.
  scope->update(32, 16);
  tree.flushLayout();
  EXPECT_EQ(reader->builds, 2);
  EXPECT_EQ(reader->tabBarTop, 16);
  // Outside any scope: zeros and none.
  auto outside = ui::make<ScopeReader>();
  tree.setRoot(outside);
  tree.flushLayout();
  EXPECT_EQ(outside->tabBarTop, 0);
  EXPECT_EQ(MainTabShellScope::maybeOf(outside.get()), nullptr);
  EXPECT_EQ(MainTabShellScope::scrollBottomInsetOf(outside.get()), 0);
}

}  // namespace
}  // namespace zepo::chrome
