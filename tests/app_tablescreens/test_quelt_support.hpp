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

namespace zepo::tablescreens::testing {

// A port with a fixed roster whose stream the test drives: it keeps the
// stream handler and the reaction handlers the table installs and records
// what the table sends.
class ScriptedPort : public player::PlayerPort {
 public:
  int seat = 1;
  std::vector<game::PlayerInfo> roster{{0, "Ada", false, std::nullopt},
                                       {1, "Bo", false, std::nullopt},
                                       {2, "Cy", true, std::nullopt},
                                       {3, "Di", true, std::nullopt}};
  session::StreamHandler stream;
  session::ReactionHandler onEmote, onKicked, onSticker;
  std::vector<std::string> emotesSent, stickersSent;
  int actionsSent = 0;

  session::Detach attach(session::StreamHandler h) override {
    stream = std::move(h);
    return [this] { stream = nullptr; };
  }
  void send(const player::PlayerAction&) override { ++actionsSent; }
  void ready(std::int64_t) override {}
  int mySeat() const override { return seat; }
  std::vector<game::PlayerInfo> players() const override { return roster; }
  void sendEmote(const std::string& c) override { emotesSent.push_back(c); }
  void sendSticker(const std::string& c) override { stickersSent.push_back(c); }
  session::Detach attachReactions(session::ReactionHandler emote, session::ReactionHandler kicked,
                                  session::ReactionHandler sticker) override {
    onEmote = std::move(emote);
    onKicked = std::move(kicked);
    onSticker = std::move(sticker);
    return [this] { onEmote = onKicked = onSticker = nullptr; };
  }
  void snapshot(const player::MatchViewPayload& p) { stream(session::StreamSnapshot{p}); }
  void event(game::Json e, const player::MatchViewPayload& p) {
    session::StreamEvent ev;
    ev.event = std::move(e);
    ev.payload = p;
    stream(ev);
  }
};

inline player::MatchViewPayload payloadOf(const game::quelt::PlayerView& v,
                                          game::MatchStatus status = game::MatchStatus::inProgress,
                                          std::optional<int> winner = std::nullopt) {
  player::MatchViewPayload p;
  p.view = v.toJson();
  p.status = status;
  p.winner = winner;
  return p;
}

// Seat 1's view in the middle of round 3: dealer 0, hakem 2, spades trump,
// seats 2 and 3 have played to the trick.
inline game::quelt::PlayerView midRoundView() {
  using game::Suit;
  game::quelt::PlayerView v;
  v.seat = 1;
  v.dealerSeat = 0;
  v.hakemSeat = 2;
  v.trumpSuit = Suit::s;
  v.phase = game::quelt::RoundPhase::playing;
  v.turnSeat = 0;
  v.ownHand = {{Suit::h, 2}, {Suit::h, 5}, {Suit::c, 9}, {Suit::d, 11}, {Suit::s, 3}};
  v.currentTrick.leadSeat = 2;
  v.currentTrick.plays = {{2, {Suit::h, 10}}, {3, {Suit::h, 12}}};
  v.tricksWon = {2, 3};
  v.roundWins = {1, 1};
  v.roundNumber = 3;
  return v;
}

}  // namespace zepo::tablescreens::testing
