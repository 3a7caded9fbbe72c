// A Boli match played in the application against five computer players.
// The stream, counters, refusals, restart and dispose are the shared offline
// session's (see offline_session.hpp); failures are reported as
// "OfflineBoliSession bot step failed". The bot loop runs at most 400 steps.
// The user decides the cut when they sit to the dealer's right, their bids
// and passes, the trump suit when another seat has asked for it and they are
// the bidder, and their cards.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/game/boli_model.hpp"
#include "app/game/engine_bridge.hpp"
#include "app/session/game_session.hpp"
#include "app/session/offline_match_draft.hpp"
#include "app/session/offline_roster.hpp"
#include "app/session/offline_session.hpp"

namespace zepo::session {

class OfflineBoliSession : public OfflineSession<game::boli::MatchState, BoliGameSession> {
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

  std::optional<std::string> playCard(const game::Card& card) override;
  std::optional<std::string> cutDeck(int cutIndex) override;
  std::optional<std::string> placeBid(int amount) override;
  std::optional<std::string> passBid() override;
  std::optional<std::string> declareQuelt(game::Suit suit) override;

  // The seat that cuts: the first of the bid order, else the dealer.
  static int cutterSeat(const game::boli::RoundState& round);

 private:
  OfflineBoliSession(rt::Scheduler& scheduler, int aiLevel, game::boli::MatchState match, int mySeat,
                     std::vector<game::PlayerInfo> roster, game::EngineBridge& bridge);

  // Whether the bidding waits on the user.
  bool isMyBid(const game::boli::RoundState& round) const;

  void startMatch() override;
  Json playerView() const override;
  std::string writeMatchText() const override;
  std::optional<int> awaitingHumanSeat() const override;
  bool scoreFinishedRound() override;
  std::optional<ActionResult> botAction() override;
};

}  // namespace zepo::session
