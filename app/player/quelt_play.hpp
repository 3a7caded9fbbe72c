// One Quelt beat: what a game event looks like on the table.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "app/game/cards.hpp"
#include "app/player/beats.hpp"
#include "app/player/game_play.hpp"
#include "app/player/playbook.hpp"

namespace zepo::player {

// Declared in this order.
enum class PlayKind {
  cardPlayed,
  trickWon,
  roundWon,
  roundOverHold,
  deckCut,
  trumpDeclared,
  trumpDeferred,
  trumpRevealed,
  dealBurst,
  roundStarted,
  matchWon,
  silent,
};

const char* playKindName(PlayKind kind);

class QueltPlay final : public GamePlay {
 public:
  PlayKind kind = PlayKind::silent;
  rt::Micros length{0};
  std::optional<int> seat;          // the seat that played the card or cut
  std::optional<game::Card> card;   // the card played, or the revealed card
  std::optional<int> winnerSeat;    // the trick's winner
  std::optional<int> team;          // a round's result ...
  bool kot = false;
  bool gKot = false;
  std::optional<std::vector<int>> tricks;  // ... tricks taken by each team
  std::optional<game::Suit> suit;   // declared or revealed trump
  std::optional<int> position;      // the deferred trump's position
  std::optional<int> cutIndex;
  std::optional<int> hakemSeat;
  bool autoPlayed = false;          // deck cuts, trump declarations and deferrals only
  std::shared_ptr<const QueltPlay> trail;  // the round-over hold

  rt::Micros duration() const override { return length; }

  // The play for one event of the stream.
  static std::shared_ptr<const QueltPlay> describe(const StreamEvent& event, int mySeat);
  // The payload shown when the event's beat ends (presented: none before the
  // first snapshot or event).
  static MatchViewPayload keyframeFor(const StreamEvent& event, const MatchViewPayload* presented);
  GamePlayPtr trailPlay() const override { return trail; }
};

using QueltPlayPtr = std::shared_ptr<const QueltPlay>;

}  // namespace zepo::player

namespace zepo::player {

// The plan of the user's own Quelt action; nullopt for Boli actions.
std::optional<ActPlan> planQueltAct(const PlayerAction& action, const MatchViewPayload* presented,
                                    int mySeat);

// `payload` showing `card` already played by `seat`: the card leaves the own
// hand and joins the trick, the turn passes on, and the payload's turn is
// closed.
MatchViewPayload optimisticCardPlayed(const MatchViewPayload& payload, int seat,
                                      const game::Card& card);

// The shared Quelt playbook.
const Playbook& queltPlaybook();

}  // namespace zepo::player
