// A whole offline match through port, event player and playbook in virtual
// time, with an automatic user that acts only when the event player lets it.
// Shared by the whole-match tests and the presentation benchmark.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/game/boli_rules.hpp"
#include "app/game/engine_bridge.hpp"
#include "app/game/engine_library.hpp"
#include "app/game/quelt_rules.hpp"
#include "app/player/boli_play.hpp"
#include "app/player/event_player.hpp"
#include "app/player/quelt_play.hpp"
#include "app/player/session_player_ports.hpp"
#include "app/session/offline_boli_session.hpp"
#include "app/session/offline_quelt_session.hpp"
#include "player_test_support.hpp"

namespace zepo::player::testing {

inline game::EngineBridge& engineBridge() {
  static game::DynamicEngine engine([] {
    game::DynamicEngine::Options options;
    options.libraryPath = ZEPO_ENGINE_PATH;
    return options;
  }());
  static game::EngineBridge bridge(engine);
  return bridge;
}

// Seeds the engine's random source of this thread; false when the library
// has no such export.
inline bool seedEngine(std::uint64_t seed) {
  static auto* fn = [] {
    void* handle = ::dlopen(ZEPO_ENGINE_PATH, RTLD_NOW);
    return reinterpret_cast<void (*)(std::uint64_t)>(handle ? ::dlsym(handle, "seed_engine_rng")
                                                            : nullptr);
  }();
  if (fn == nullptr) return false;
  fn(seed);
  return true;
}

// One thing the event player went through, in order: a message from the
// session or an act of the user.
struct TapEntry {
  enum Kind { snapshot, event, act } kind;
  std::optional<StreamEvent> streamEvent;
  MatchViewPayload payload;
  std::string action;  // for acts
};

// Forwards everything to a real port and records the stream and the acts.
class TapPort : public PlayerPort {
 public:
  explicit TapPort(PlayerPort& inner) : inner_(inner) {}

  session::Detach attach(session::StreamHandler handler) override {
    return inner_.attach([this, handler = std::move(handler)](const StreamMessage& message) {
      if (record) {
        if (const auto* snap = std::get_if<StreamSnapshot>(&message)) {
          entries.push_back({TapEntry::snapshot, std::nullopt, snap->payload, {}});
        } else {
          const auto& e = std::get<StreamEvent>(message);
          entries.push_back({TapEntry::event, e, e.payload, {}});
        }
      }
      if (const auto* snap = std::get_if<StreamSnapshot>(&message)) {
        lastPayload = snap->payload;
      } else {
        lastPayload = std::get<StreamEvent>(message).payload;
      }
      ++messages;
      handler(message);
    });
  }
  void send(const PlayerAction& action) override {
    if (record) entries.push_back({TapEntry::act, std::nullopt, {}, action.toString()});
    inner_.send(action);
  }
  void ready(std::int64_t turnId) override { inner_.ready(turnId); }
  int mySeat() const override { return inner_.mySeat(); }
  std::vector<game::PlayerInfo> players() const override { return inner_.players(); }
  void sendEmote(const std::string& code) override { inner_.sendEmote(code); }
  void sendSticker(const std::string& code) override { inner_.sendSticker(code); }
  session::Detach attachReactions(session::ReactionHandler a, session::ReactionHandler b,
                                  session::ReactionHandler c) override {
    return inner_.attachReactions(std::move(a), std::move(b), std::move(c));
  }

  bool record = true;
  std::vector<TapEntry> entries;
  std::optional<MatchViewPayload> lastPayload;
  std::size_t messages = 0;

 private:
  PlayerPort& inner_;
};

// The user's choice for the presented payload, made from what the table
// shows (the view), as a player at the table would.
using ActionPtr = std::shared_ptr<const PlayerAction>;

inline ActionPtr chooseQueltAction(const MatchViewPayload& shown,
                                                       std::mt19937& rng,
                                                       game::EngineBridge& bridge) {
  auto view = game::quelt::PlayerView::fromJson(shown.view);
  switch (view.phase) {
    case game::quelt::RoundPhase::awaitingCut:
      return std::make_shared<CutDeckAction>(static_cast<int>(rng() % 53));
    case game::quelt::RoundPhase::awaitingTrump:
      if (rng() % 4 == 0) return std::make_shared<DeferTrumpAction>(rng() % 2 ? 11 : 13);
      return std::make_shared<DeclareTrumpAction>(view.ownHand.front().suit);
    case game::quelt::RoundPhase::playing: {
      std::optional<game::Suit> lead;
      if (!view.currentTrick.plays.empty()) lead = view.currentTrick.plays.front().card.suit;
      auto legal = game::quelt::legalMoves(view.ownHand, lead, bridge);
      return std::make_shared<PlayCardAction>(legal.at(rng() % legal.size()));
    }
    default:
      return nullptr;
  }
}

inline ActionPtr chooseBoliAction(const MatchViewPayload& shown,
                                                      std::mt19937& rng,
                                                      game::EngineBridge& bridge) {
  auto view = game::boli::PlayerView::fromJson(shown.view);
  switch (view.phase) {
    case game::boli::RoundPhase::awaitingCut:
      return std::make_shared<CutDeckAction>(static_cast<int>(rng() % 49));
    case game::boli::RoundPhase::bidding:
    {
      int amount = view.bidMinimum;
      if (view.highestBid) amount = std::max(amount, view.highestBid->amount + 1);
      if (amount <= 8 && rng() % 2 == 0) return std::make_shared<PlaceBidAction>(amount);
    }
      return ActionPtr(&PassBidAction::instance(), [](const PlayerAction*) {});
    case game::boli::RoundPhase::playing: {
      if (view.pendingQueltSeat && view.bidderSeat == view.seat) {
        return std::make_shared<DeclareQueltAction>(view.ownHand.front().suit);
      }
      std::optional<game::Suit> lead;
      if (!view.currentTrick.plays.empty()) lead = view.currentTrick.plays.front().card.suit;
      auto legal = game::boli::legalMoves(view.ownHand, lead, bridge);
      return std::make_shared<PlayCardAction>(legal.at(rng() % legal.size()));
    }
    default:
      return nullptr;
  }
}

// Session, port, tap, presented state and event player of one game.
template <class Session, class Port>
struct MatchRig {
  MatchRig(const Playbook& playbook, std::uint32_t seed, rt::VirtualScheduler& virt,
           rt::Scheduler& beatScheduler)
      : virt(virt),
        session(virt, 3, std::nullopt, std::nullopt, engineBridge()),
        port(session),
        tap(port),
        player(playbook, tap, state, beatScheduler),
        rng(seed) {}
  ~MatchRig() {
    player.dispose();
    state.dispose();
    session.dispose();
  }

  rt::VirtualScheduler& virt;
  Session session;
  Port port;
  TapPort tap;
  PresentedState state;
  EventPlayer player;
  std::mt19937 rng;
};

// Plays until the match is presented complete (or `maxActs` acts), calling
// `atIdle` each time the event player settles. Returns the number of acts.
template <class Rig, class Choose>
int playMatch(Rig& rig, Choose choose,
              const std::function<void()>& atIdle, int maxActs = 5000) {
  rig.player.start();
  int acts = 0;
  while (acts < maxActs) {
    rig.virt.runAll();
    if (atIdle) atIdle();
    if (!rig.player.idle()) return acts;  // stuck: the caller checks
    if (rig.player.canAct()) {
      auto action = choose(*rig.state.payload(), rig.rng, engineBridge());
      if (!action) return acts;
      rig.player.act(*action);
      ++acts;
      continue;
    }
    return acts;  // idle and nothing to do: the match is over (or stuck)
  }
  return acts;
}

}  // namespace zepo::player::testing

namespace zepo::player::testing {

using QueltRig = MatchRig<session::OfflineQueltSession, QueltSessionPlayerPort>;
using BoliRig = MatchRig<session::OfflineBoliSession, BoliSessionPlayerPort>;

}  // namespace zepo::player::testing
