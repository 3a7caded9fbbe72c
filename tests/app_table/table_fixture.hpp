// The set-up the table widget tests share: a widget tree driven by a virtual
// scheduler and a 10 ms frame ticker, with time moved in one jump or in
// frames kept in `now` (which pointer events carry), the two ways the tests
// tap (within a frame, or half a second after the last tap), and the sound
// board and haptics a widget's feedback reaches.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

#include "app/rt/virtual_scheduler.hpp"
#include "app/shell/haptics.hpp"
#include "app/shell/sounds.hpp"
#include "app/ui/gestures.hpp"
#include "app/ui/offscreen.hpp"

namespace zepo::table::test_support {

// A tap at `at` half a second after the last one, so no two make a double
// tap: `now` and the scheduler move on first, then down and up are sent.
inline void spacedTap(ui::Tree& tree, rt::VirtualScheduler& sched, rt::Micros& now, ui::Point at) {
  now += std::chrono::milliseconds(500);
  sched.advance(std::chrono::milliseconds(500));
  ui::PointerEvent e;
  e.kind = ui::PointerKind::down;
  e.position = at;
  e.time = now;
  tree.dispatchPointer(e);
  e.kind = ui::PointerKind::up;
  tree.dispatchPointer(e);
}

// The tree, its scheduler and ticker. After each test, while the derived
// fixture's members still live, the tree is emptied (a fixture with more to
// release overrides TearDown and calls unmount()).
struct TreeHarness : ::testing::Test {
  rt::VirtualScheduler sched;
  ui::SchedulerTicker ticker{sched, std::chrono::milliseconds(10)};
  ui::ScopedTicker scope{ticker};
  ui::Tree tree{nullptr, &sched};

  explicit TreeHarness(ui::Size window = {390, 844}) { tree.setSize(window); }

  void TearDown() override { unmount(); }

  void unmount() {
    tree.setRoot(nullptr);
    tree.flushLayout();
  }

  // Lays out, runs what is due and lays out again.
  void flush() {
    tree.flushLayout();
    sched.runUntilIdle();
    tree.flushLayout();
  }

  std::optional<ui::Rect> rect(const std::string& key) { return tree.rectOf(key); }

  ui::Point centre(const std::string& key) {
    auto r = rect(key);
    EXPECT_TRUE(r.has_value()) << key;
    return r ? ui::Point{r->left + r->width / 2, r->top + r->height / 2} : ui::Point{};
  }
};

// Time moves in one jump: `run(d)` advances `d` and lays out once.
struct JumpFixture : TreeHarness {
  using TreeHarness::TreeHarness;

  void run(std::chrono::milliseconds d) {
    sched.advance(d);
    tree.flushLayout();
  }
};

// Time moves in frames and the test keeps it in `now`, which its pointer
// events carry. After each test the scheduler is also run dry.
struct TreeFixture : TreeHarness {
  rt::Micros now{0};

  using TreeHarness::TreeHarness;

  void TearDown() override {
    unmount();
    sched.runUntilIdle();
  }

  // Advances `d` in frame steps, laying out after each.
  void run(std::chrono::milliseconds d) {
    auto end = now + d;
    while (now < end) {
      auto step = std::min<rt::Micros>(std::chrono::milliseconds(10), end - now);
      sched.advance(step);
      now += step;
      tree.flushLayout();
    }
  }
};

// Taps within the current frame: down and up at `now`, laid out after each.
struct FrameTapFixture : TreeFixture {
  using TreeFixture::TreeFixture;

  void tap(const std::string& key) {
    auto r = tree.rectOf(key);
    ASSERT_TRUE(r) << key;
    for (auto kind : {ui::PointerKind::down, ui::PointerKind::up}) {
      ui::PointerEvent e;
      e.kind = kind;
      e.position = r->center();
      e.time = now;
      tree.dispatchPointer(e);
      tree.flushLayout();
    }
  }
};

// Taps half a second apart (spacedTap), each flushed.
struct SpacedTapFixture : TreeFixture {
  using TreeFixture::TreeFixture;

  void tap(ui::Point at) {
    spacedTap(tree, sched, now, at);
    flush();
  }
  void tap(const std::string& key) { tap(centre(key)); }
};

// A sound board over fake players and counting haptics, installed for the
// fixture's life and the previous ones put back after it.
struct FeedbackCapture {
  explicit FeedbackCapture(rt::Scheduler& sched) : audio{sched}, board{sched, audio} {
    previousBoard = shell::setSoundBoard(&board);
    previousHaptics = shell::setHaptics(&haptics);
  }
  ~FeedbackCapture() {
    shell::setSoundBoard(previousBoard);
    shell::setHaptics(previousHaptics);
  }
  FeedbackCapture(const FeedbackCapture&) = delete;
  FeedbackCapture& operator=(const FeedbackCapture&) = delete;

  // How many times `asset` was played.
  int played(const char* asset) const {
    return int(std::count(audio.log->calls.begin(), audio.log->calls.end(), std::string("setSource ") + asset));
  }

  shell::FakeAudioPlayerFactory audio;
  shell::SoundBoard board;
  shell::CountingHaptics haptics;
  shell::SoundBoard* previousBoard = nullptr;
  shell::Haptics* previousHaptics = nullptr;
};

}  // namespace zepo::table::test_support
