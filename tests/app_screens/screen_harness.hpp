// A headless tree in virtual time with synthetic taps at keyed rectangles.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/rt/virtual_scheduler.hpp"
#include "app/shell/analytics.hpp"
#include "app/shell/haptics.hpp"
#include "app/ui/animation.hpp"
#include "app/ui/gestures.hpp"
#include "app/ui/node.hpp"
#include "app/ui/offscreen.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::testing {

// A dark box under `key`: a stand-in page or screen.
inline ui::NodePtr keyedBox(const std::string& key) {
  auto b = ui::Box::color(ui::Color(0xFF202020));
  b->setKey(key);
  return b;
}

// Every text in the subtree, in tree order.
inline void collectTexts(const ui::Node& n, std::vector<std::string>& out) {
  if (auto* t = dynamic_cast<const ui::Text*>(&n)) out.push_back(t->text());
  for (auto& c : n.children()) collectTexts(*c, out);
}

// The text of the keyed Text node, "<none>" when there is none.
inline std::string textOf(const ui::Tree& tree, const std::string& key) {
  auto* t = dynamic_cast<ui::Text*>(tree.findByKey(key));
  return t ? t->text() : "<none>";
}

// The headless tree, clock, haptics and analytics every screen harness
// builds on, with the pointer helpers they share.
struct HeadlessTree {
  rt::VirtualScheduler sched;
  ui::SchedulerTicker ticker{sched, std::chrono::milliseconds(10)};
  ui::ScopedTicker scopedTicker{ticker};
  ui::Tree tree{&ticker, &sched};
  shell::CountingHaptics haptics;
  shell::Haptics* previousHaptics = shell::setHaptics(&haptics);
  shell::RecordingAnalyticsSink analytics;
  shell::ScopedAnalyticsSink scopedAnalytics{analytics};
  const ui::Size defaultSize;

  explicit HeadlessTree(ui::Size defaultSize) : defaultSize(defaultSize) {}
  ~HeadlessTree() {
    tree.setRoot(nullptr);
    shell::setHaptics(previousHaptics);
    ui::setAnimationsDisabled(false);
  }

  void mount(ui::NodePtr root) { mount(std::move(root), defaultSize); }
  void mount(ui::NodePtr root, ui::Size size) {
    tree.setSize(size);
    tree.setRoot(std::move(root));
    tree.flushLayout();
  }
  void settle(int ms = 1000) {
    tree.flushLayout();
    sched.advance(std::chrono::milliseconds(ms));
    tree.flushLayout();
  }
  void send(ui::PointerKind k, ui::Point p) {
    ui::PointerEvent e;
    e.kind = k;
    e.position = p;
    e.time = sched.monotonic();
    e.buttons = k == ui::PointerKind::up ? 0 : 1;
    tree.dispatchPointer(e);
    tree.flushLayout();
  }
  // A press and release at one point.
  void pressAt(ui::Point p) {
    send(ui::PointerKind::down, p);
    send(ui::PointerKind::up, p);
  }
  bool hasKey(const std::string& key) const { return tree.rectOf(key).has_value(); }
};

struct ScreenHarness : ::testing::Test, HeadlessTree {
  ScreenHarness() : HeadlessTree({400, 800}) {}

  // Taps, then runs whatever the tap set going.
  void tapAt(ui::Point p) {
    pressAt(p);
    sched.runUntilIdle();
    tree.flushLayout();
  }
  // Taps the centre of a keyed node; fails the test when it is not laid out.
  void tap(const std::string& key) {
    auto r = tree.rectOf(key);
    ASSERT_TRUE(r.has_value()) << "no key " << key;
    tapAt(r->center());
  }
  // Whether a tap at the keyed node's centre reaches it (it is shown and on top).
  bool hittable(const std::string& key) {
    auto* n = tree.findByKey(key);
    auto r = tree.rectOf(key);
    if (!n || !r) return false;
    return tree.hitTest(r->center()).contains(n);
  }
  ui::Image paintTree() { return ui::renderSubtree(*tree.root()); }
};

}  // namespace zepo::testing
