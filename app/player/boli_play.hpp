// One Boli beat: what a game event looks like on the table. Boli has no
// trailing plays.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/game/cards.hpp"
#include "app/player/beats.hpp"
#include "app/player/game_play.hpp"
#include "app/player/playbook.hpp"

namespace zepo::player {

// Declared in this order.
enum class BoliPlayKind {
  cardPlayed,
  trickWon,
  handWon,
  noBid,
  deckCut,
  dealBurst,
  bidMade,
  bidPassed,
  biddingWon,
  queltAsked,
  handStarted,
  queltDeclared,
  silent,
};

const char* boliPlayKindName(BoliPlayKind kind);

class BoliPlay final : public GamePlay {
 public:
  BoliPlayKind kind = BoliPlayKind::silent;
  std::string eventType;            // the event's "type" ("" when missing)
  rt::Micros length{0};
  std::optional<int> seat;          // played, cut, bid, passed or asked for trump
  std::optional<game::Card> card;
  std::optional<int> winnerSeat;    // the trick's winner
  std::optional<int> amount;        // the bid
  std::optional<game::Suit> suit;   // the declared trump suit
  std::optional<int> bidderSeat;    // the auction's winner, or the declaring bidder
  std::optional<int> cutIndex;
  std::optional<int> team;          // a hand's outcome ...
  std::optional<int> points;
  std::optional<bool> bidderSucceeded;
  bool autoPlayed = false;          // deck cuts, bids and trump declarations only

  rt::Micros duration() const override { return length; }

  // The play for one event of the stream.
  static std::shared_ptr<const BoliPlay> describe(const StreamEvent& event, int mySeat);
  // The payload shown when the event's beat ends (presented: none before the
  // first snapshot or event).
  static MatchViewPayload keyframeFor(const StreamEvent& event, const MatchViewPayload* presented);
};

using BoliPlayPtr = std::shared_ptr<const BoliPlay>;

}  // namespace zepo::player

namespace zepo::player {

// The plan of the user's own Boli action; nullopt for Quelt actions.
std::optional<ActPlan> planBoliAct(const PlayerAction& action, const MatchViewPayload* presented,
                                   int mySeat);

// `payload` showing `card` already played by `seat` (the turn passes to the
// seat on its right); the payload's turn is closed.
MatchViewPayload optimisticBoliCardPlayed(const MatchViewPayload& payload, int seat,
                                          const game::Card& card);

// The shared Boli playbook.
const Playbook& boliPlaybook();

}  // namespace zepo::player
