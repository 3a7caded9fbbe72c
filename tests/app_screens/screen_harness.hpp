// A headless tree in virtual time with synthetic taps at keyed rectangles.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "app/rt/virtual_scheduler.hpp"
#include "app/shell/analytics.hpp"
#include "app/shell/haptics.hpp"
#include "app/ui/animation.hpp"
#include "app/ui/gestures.hpp"
#include "app/ui/node.hpp"
#include "app/ui/offscreen.hpp"

namespace zepo::testing {

struct ScreenHarness : ::testing::Test {
  rt::VirtualScheduler sched;
  ui::SchedulerTicker ticker{sched, std::chrono::milliseconds(10)};
  ui::ScopedTicker scopedTicker{ticker};
  ui::Tree tree{&ticker, &sched};
  shell::CountingHaptics haptics;
  shell::Haptics* previousHaptics = shell::setHaptics(&haptics);
  shell::RecordingAnalyticsSink analytics;
  shell::ScopedAnalyticsSink scopedAnalytics{analytics};

  ~ScreenHarness() override {
    tree.setRoot(nullptr);
    shell::setHaptics(previousHaptics);
    ui::setAnimationsDisabled(false);
  }

  void mount(ui::NodePtr root, ui::Size size = {400, 800}) {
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
  void tapAt(ui::Point p) {
    send(ui::PointerKind::down, p);
    send(ui::PointerKind::up, p);
    sched.runUntilIdle();
    tree.flushLayout();
  }
  // Taps the centre of a keyed node; fails the test when it is not laid out.
  void tap(const std::string& key) {
    auto r = tree.rectOf(key);
    ASSERT_TRUE(r.has_value()) << "no key " << key;
    tapAt(r->center());
  }
  bool hasKey(const std::string& key) const { return tree.rectOf(key).has_value(); }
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
