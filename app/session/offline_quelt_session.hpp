// A Quelt match played in the application against three computer players.
//
// Everything is synchronous: a whole run of computer moves happens inside
// the call that started it, and each applied engine step reaches the stream
// handler before that call returns. The stream has the shape an online match
// delivers: a snapshot on attach, restart and refusal; per step one event per
// engine event (stepEnd on the last); a "turn_started" event when the user
// must decide.
//
// A computer step that the engine refuses or whose reply does not read is
// reported to the error sink ("OfflineQueltSession bot step failed") at the
// member that started the run; the session stays usable and restart() deals
// a new match.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/game/engine_bridge.hpp"
#include "app/game/quelt_model.hpp"
#include "app/rt/handler_slot.hpp"
#include "app/session/game_session.hpp"
#include "app/session/offline_match_draft.hpp"
#include "app/session/offline_roster.hpp"

namespace zepo::session {

class OfflineQueltSession : public QueltGameSession {
 public:
  static constexpr int kMaxBotSteps = 200;

  // A new match: the user at seat 0 against three computer players.
  OfflineQueltSession(rt::Scheduler& scheduler, int aiLevel, std::optional<std::string> avatarId = std::nullopt,
                      std::optional<std::string> displayName = std::nullopt,
                      game::EngineBridge& bridge = game::EngineBridge::shared());
  // A restored match (no engine call until the stream handler is installed).
  static std::unique_ptr<OfflineQueltSession> fromSaved(rt::Scheduler& scheduler, int aiLevel,
                                                        game::quelt::MatchState match, int mySeat,
                                                        std::vector<game::PlayerInfo> roster,
                                                        game::EngineBridge& bridge = game::EngineBridge::shared());
  // Throws game::StateError when the draft is not a usable Quelt draft
  // (validateOfflineDraft), before anything reaches the engine.
  static std::unique_ptr<OfflineQueltSession> fromDraft(rt::Scheduler& scheduler, const OfflineMatchDraft& draft,
                                                        game::EngineBridge& bridge = game::EngineBridge::shared());

  int mySeat() const { return mySeat_; }
  int aiLevel() const { return aiLevel_; }
  const game::quelt::MatchState& match() const { return match_; }
  const std::optional<MatchRejection>& lastRejection() const { return lastRejection_; }
  std::int64_t stateVersion() const { return stateVersion_; }
  bool disposed() const { return disposed_; }

  std::vector<game::PlayerInfo> players() const override { return roster_; }
  Detach setStreamHandler(StreamHandler handler) override;
  std::optional<std::string> playCard(const game::Card& card) override;
  std::optional<std::string> cutDeck(int cutIndex) override;
  std::optional<std::string> declareTrump(game::Suit suit) override;
  std::optional<std::string> deferTrump(int position) override;
  void restart() override;
  void dispose() override;

 private:
  struct Restored {};
  OfflineQueltSession(Restored, rt::Scheduler& scheduler, int aiLevel, game::quelt::MatchState match, int mySeat,
                      std::vector<game::PlayerInfo> roster, game::EngineBridge& bridge);

  struct HumanTurn {
    std::int64_t turnId;
    int seat;
  };

  void startMatch();
  MatchViewPayload payload() const;
  void emit(const StreamMessage& message);
  bool inProgress() const;
  bool isBot(int seat) const;
  std::optional<int> awaitingHumanSeat() const;
  Json openHumanTurn(int seat);
  std::optional<Json> maybeOpenHumanTurn();
  bool canHumanAct() const;
  void applyStep(const std::vector<Json>& events);
  void runBotLoop();
  // Runs the bot loop, reporting a failure instead of throwing.
  void runBotLoopGuarded();
  // Applies an accepted user action or answers a refusal.
  void accept(const game::quelt::RoundActionResult& result);
  template <class F>
  void userAction(F&& apply);

  game::EngineBridge& bridge_;
  int mySeat_ = 0;
  int aiLevel_ = 3;
  std::vector<game::PlayerInfo> roster_;
  game::quelt::MatchState match_;
  std::int64_t stateVersion_ = 0;
  std::int64_t turnCounter_ = 0;
  std::int64_t rejectionCounter_ = 0;
  std::optional<HumanTurn> turn_;
  std::optional<MatchRejection> lastRejection_;
  std::optional<Json> lastEvent_;
  bool running_ = false;
  bool disposed_ = false;
  rt::HandlerSlot<void(const StreamMessage&)> handler_;
};

}  // namespace zepo::session
