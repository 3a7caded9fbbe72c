// The engine library the Boli screen tests run the rules with.
#pragma once

#include <dlfcn.h>

#include <cstdint>

#include "app/game/engine_bridge.hpp"
#include "app/game/engine_library.hpp"
#include "app/game/boli_model.hpp"
#include "app/session/game_session.hpp"
#include "app/session/stream.hpp"

namespace zepo::tablescreens::testing {

// Gives the Boli tests a real rules engine, a way to seed it and a session whose stream they write
// by hand. The engine is built on the first call and shared by the whole process; tests put it in
// force with ScopedEngineOverride. BoliStream needs no engine for its own work: show() and event()
// pass states to whichever handler is attached.
inline game::EngineApi& boliTestEngine() {
  static game::DynamicEngine engine([] {
    game::DynamicEngine::Options options;
    options.libraryPath = ZEPO_ENGINE_PATH;
    return options;
  }());
  return engine;
}

// Seeds the engine's random source of this thread (false without the export).
inline bool seedBoliTestEngine(std::uint64_t seed) {
  // Looked up once, and a failed lookup is remembered too. The library is never closed, so the
  // function pointer stays valid.
  static auto* fn = [] {
    void* handle = ::dlopen(ZEPO_ENGINE_PATH, RTLD_NOW);
    return reinterpret_cast<void (*)(std::uint64_t)>(handle ? ::dlsym(handle, "seed_engine_rng") : nullptr);
  }();
  if (fn == nullptr) return false;
  fn(seed);
  return true;
}

// A Boli session the test writes the stream of; the user's actions go nowhere.
class BoliStream : public session::BoliGameSession {
 public:
  using BoliGameSession::BoliGameSession;
  std::vector<game::PlayerInfo> players() const override {
    std::vector<game::PlayerInfo> roster;
    // Six seats: seat 0 is the user, "You", and seats 1 to 5 are bots named "Player 1" to "Player
    // 5".
    for (int s = 0; s < 6; ++s) roster.push_back({s, s == 0 ? "You" : "Player " + std::to_string(s), s != 0, {}});
    return roster;
  }
  session::Detach setStreamHandler(session::StreamHandler handler) override {
    // One handler at a time: a new one replaces the last. The returned detach function uses this
    // object, so it must run while the stream lives.
    handler_ = std::move(handler);
    return [this] { handler_ = nullptr; };
  }
  std::optional<std::string> playCard(const game::Card&) override { return std::nullopt; }
  std::optional<std::string> cutDeck(int) override { return std::nullopt; }
  std::optional<std::string> placeBid(int) override { return std::nullopt; }
  std::optional<std::string> passBid() override { return std::nullopt; }
  std::optional<std::string> declareQuelt(game::Suit) override { return std::nullopt; }
  void show(const game::boli::PlayerView& v, int turnSeat, game::MatchStatus status = game::MatchStatus::inProgress,
            std::optional<int> winner = std::nullopt) {
    session::MatchViewPayload p;
    p.view = v.toJson();
    p.status = status;
    p.winner = winner;
    session::TurnInfo t;
    t.turnId = 1;
    t.seat = turnSeat;
    p.turn = t;
    // Without a handler the snapshot is dropped, not kept for later, so attach first.
    if (handler_) handler_(session::StreamSnapshot{p});
  }
  // An event of the match, with the state after it.
  void event(game::Json e, const game::boli::PlayerView& after, int turnSeat) {
    session::StreamEvent ev;
    ev.event = std::move(e);
    ev.payload.view = after.toJson();
    session::TurnInfo t;
    // Differs from the turnId 1 of show(), so an event after a snapshot carries a new turn.
    t.turnId = 2;
    t.seat = turnSeat;
    ev.payload.turn = t;
    if (handler_) handler_(ev);
  }

 private:
  session::StreamHandler handler_;
};

}  // namespace zepo::tablescreens::testing
