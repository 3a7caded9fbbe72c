// A Quelt match played in the application against three computer players.
// The stream, counters, refusals, restart and dispose are the shared offline
// session's (see offline_session.hpp); failures are reported as
// "OfflineQueltSession bot step failed". The user decides the cut and the
// trump when they are the hakem, and their cards; a run of computer moves
// stops after 200 steps.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/game/engine_bridge.hpp"
#include "app/game/quelt_model.hpp"
#include "app/session/game_session.hpp"
#include "app/session/offline_match_draft.hpp"
#include "app/session/offline_roster.hpp"
#include "app/session/offline_session.hpp"

namespace zepo::session {

class OfflineQueltSession : public OfflineSession<game::quelt::MatchState, QueltGameSession> {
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

  std::optional<std::string> playCard(const game::Card& card) override;
  std::optional<std::string> cutDeck(int cutIndex) override;
  std::optional<std::string> declareTrump(game::Suit suit) override;
  std::optional<std::string> deferTrump(int position) override;

 private:
  OfflineQueltSession(rt::Scheduler& scheduler, int aiLevel, game::quelt::MatchState match, int mySeat,
                      std::vector<game::PlayerInfo> roster, game::EngineBridge& bridge);

  void startMatch() override;
  Json playerView() const override;
  std::string writeMatchText() const override;
  std::optional<int> awaitingHumanSeat() const override;
  bool scoreFinishedRound() override;
  std::optional<ActionResult> botAction() override;
};

}  // namespace zepo::session
