// A headless tree in virtual time with the real engine, a store of drafts
// over memory preferences, fake sound and haptics, and an automatic user
// that plays the Quelt table through synthetic pointer events at keyed
// rectangles.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "app/game/engine_bridge.hpp"
#include "app/game/engine_library.hpp"
#include "app/online/app_lifecycle.hpp"
#include "app/platform/memory_preference_store.hpp"
#include "app/session/offline_match_store.hpp"
#include "app/shell/sound_player.hpp"
#include "app/shell/sounds.hpp"
#include "app/tablescreens/player_host.hpp"
#include "app/tablescreens/quelt_table_screen.hpp"
#include "app_screens/screen_harness.hpp"

namespace zepo::tablescreens::testing {

inline void seedEngine(std::uint64_t seed) {
  static auto* fn = [] {
    void* handle = ::dlopen(ZEPO_ENGINE_PATH, RTLD_NOW);
    return reinterpret_cast<void (*)(std::uint64_t)>(handle ? ::dlsym(handle, "seed_engine_rng") : nullptr);
  }();
  if (fn) fn(seed);
}

struct TableHarness : ::testing::Test, zepo::testing::HeadlessTree {
  shell::FakeAudioPlayerFactory audio{sched};
  shell::SoundBoard board{sched, audio};
  shell::SoundBoard* previousBoard = shell::setSoundBoard(&board);
  game::ScopedEngineOverride engine{engineBridgeApi()};
  platform::MemoryPreferenceStore preferences{sched};
  session::OfflineMatchStore store{sched, preferences};
  online::AppLifecycle lifecycle{sched};
  int exits = 0;

  static game::EngineApi& engineBridgeApi() {
    static game::DynamicEngine engine([] {
      game::DynamicEngine::Options options;
      options.libraryPath = ZEPO_ENGINE_PATH;
      return options;
    }());
    return engine;
  }

  TableHarness() : HeadlessTree({390, 844}) {}
  ~TableHarness() override {
    tree.setRoot(nullptr);
    tree.flushLayout();
    sched.runUntilIdle();
    shell::setSoundBoard(previousBoard);
  }

  PlayerHostOptions hostOptions() {
    PlayerHostOptions o;
    o.scheduler = &sched;
    o.offlineStore = &store;
    o.lifecycle = &lifecycle;
    o.aiLevel = 3;
    o.displayName = "Ada";
    o.onExit = [this] { ++exits; };
    return o;
  }

  // Taps without running the scheduler: the computer players move only when
  // the test lets time pass.
  void tapAt(ui::Point p) {
    pressAt(p);
    tree.flushLayout();
  }
  bool tap(const std::string& key) {
    auto r = tree.rectOf(key);
    if (!r) return false;
    tapAt(r->center());
    return true;
  }
  int countEvents(const std::string& name) const {
    int n = 0;
    for (const auto& e : analytics.events) n += e.name == name;
    return n;
  }
};

// What the automatic user did.
struct AutoUserLog {
  int cardsPlayed = 0;
  int cuts = 0;
  int trumps = 0;
  int defers = 0;
  int bannerCloses = 0;
  int steps = 0;
};

// One step of the automatic user: answers whatever the table asks of it by
// tapping at keyed rectangles. Returns true when it did something.
inline bool autoUserStep(TableHarness& h, PlayerGameScreen& screen, AutoUserLog& log, bool deferOnce,
                         bool closeBanners) {
  if (auto* cut = screen.cutOverlay(); cut && cut->config().interactive && !cut->committed()) {
    auto r = h.tree.rectOf(cut->deckKey());
    if (!r) return false;
    // A press on the deck's top face skips the cut.
    h.tapAt({r->center().x, r->top + r->height * 0.1});
    ++log.cuts;
    return true;
  }
  if (auto* prompt = screen.trumpPrompt(); prompt && !prompt->entering() && !prompt->pickedSuit() &&
                                           !prompt->pickedPosition() && screen.eventPlayer().canAct()) {
    if (deferOnce && log.defers == 0 && h.tap(prompt->deferKey(13))) {
      ++log.defers;
      return true;
    }
    if (h.tap(prompt->slotKey(game::Suit::h))) {
      ++log.trumps;
      return true;
    }
    return false;
  }
  auto& hand = screen.hand();
  if (hand.config().enabled && !hand.config().legal.empty()) {
    const game::Card card = hand.config().legal.front();
    // Cards overlap: press the part of the face that the next card leaves
    // uncovered.
    auto press = [&]() -> bool {
      auto r = h.tree.rectOf(hand.faceKey(card));
      if (!r) return false;
      double visible = std::min(hand.row().spacing > 0 ? hand.row().spacing : r->width, r->width);
      h.tapAt({r->left + visible * 0.5, r->center().y});
      return true;
    };
    if (!press()) return false;  // select
    press();                     // play
    ++log.cardsPlayed;
    return true;
  }
  if (closeBanners && h.hasKey(quelt_keys::kBannerClose) && h.tap(quelt_keys::kBannerClose)) {
    ++log.bannerCloses;
    return true;
  }
  return false;
}

}  // namespace zepo::tablescreens::testing
