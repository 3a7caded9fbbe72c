// A Boli match played in the application against five computer players.
// Built like the offline Quelt session (see offline_quelt_session.hpp): the
// same stream shape, counters, refusals, restart and dispose; the bot loop
// runs at most 400 steps. The user decides the cut when they sit to the
// dealer's right, their bids and passes, the trump suit when another seat
// has asked for it and they are the bidder, and their cards.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/game/boli_model.hpp"
#include "app/game/engine_bridge.hpp"
#include "app/rt/handler_slot.hpp"
#include "app/session/game_session.hpp"
#include "app/session/offline_match_draft.hpp"
#include "app/session/offline_roster.hpp"

namespace zepo::session {

class OfflineBoliSession : public BoliGameSession {
 public:
  static constexpr int kMaxBotSteps = 400;

  OfflineBoliSession(rt::Scheduler& scheduler, int aiLevel, std::optional<std::string> avatarId = std::nullopt,
                     std::optional<std::string> displayName = std::nullopt,
                     game::EngineBridge& bridge = game::EngineBridge::shared());
  static std::unique_ptr<OfflineBoliSession> fromSaved(rt::Scheduler& scheduler, int aiLevel,
                                                       game::boli::MatchState match, int mySeat,
                                                       std::vector<game::PlayerInfo> roster,
                                                       game::EngineBridge& bridge = game::EngineBridge::shared());
  // Throws game::StateError when the draft is not a usable Boli draft.
  static std::unique_ptr<OfflineBoliSession> fromDraft(rt::Scheduler& scheduler, const OfflineMatchDraft& draft,
                                                       game::EngineBridge& bridge = game::EngineBridge::shared());

  int mySeat() const { return mySeat_; }
  int aiLevel() const { return aiLevel_; }
  const game::boli::MatchState& match() const { return match_; }
  const std::optional<MatchRejection>& lastRejection() const { return lastRejection_; }
  std::int64_t stateVersion() const { return stateVersion_; }
  bool disposed() const { return disposed_; }

  std::vector<game::PlayerInfo> players() const override { return roster_; }
  Detach setStreamHandler(StreamHandler handler) override;
  std::optional<std::string> playCard(const game::Card& card) override;
  std::optional<std::string> cutDeck(int cutIndex) override;
  std::optional<std::string> placeBid(int amount) override;
  std::optional<std::string> passBid() override;
  std::optional<std::string> declareQuelt(game::Suit suit) override;
  void restart() override;
  void dispose() override;

  // The seat that cuts: the first of the bid order, else the dealer.
  static int cutterSeat(const game::boli::RoundState& round);

 private:
  struct Restored {};
  OfflineBoliSession(Restored, rt::Scheduler& scheduler, int aiLevel, game::boli::MatchState match, int mySeat,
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
  void accept(const game::boli::RoundActionResult& result);
  template <class F>
  void userAction(F&& apply);

  game::EngineBridge& bridge_;
  int mySeat_ = 0;
  int aiLevel_ = 3;
  std::vector<game::PlayerInfo> roster_;
  game::boli::MatchState match_;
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
