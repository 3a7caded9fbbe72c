// The Boli table's decisions that need no widgets: which control is offered,
// whose name a seat shows, the targets of a bid, the lead after a hand and
// the kick toast's text.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/game/boli_model.hpp"
#include "app/player/boli_play.hpp"
#include "app/table/bid_score_line.hpp"

namespace zepo::tablescreens {

// Which of the user's controls the table offers now.
struct BoliControls {
  bool canPlay = false;
  bool canCut = false;
  bool waitingForCut = false;
  bool canBid = false;
  bool canNameTrump = false;
  static BoliControls of(const game::boli::PlayerView& view, int mySeat, bool canAct, bool tweenActive);
};

// Whether a deck_cut beat is shown as a replay: not the user's own cut made
// by hand, and not once its replay has finished.
bool boliShowsCutReplay(const player::BoliPlay* beat, int beatNumber, int mySeat,
                        std::optional<int> replayedCutBeat);

// The user's own bid that was not played automatically.
bool boliOwnManualBid(const player::BoliPlay* beat, int mySeat);

// The standing after a hand that awards `points` to `awardedTeam`, from the
// standing before it.
struct BoliStanding {
  int lead = 0;
  int leadingTeam = 0;
  bool operator==(const BoliStanding&) const = default;
  static BoliStanding after(BoliStanding before, int awardedTeam, int points);
};

// The highest bid the table shows: the bid of a running bid_made beat, else
// the view's.
std::optional<game::boli::Bid> boliPresentedHighestBid(const game::boli::PlayerView& view,
                                                       const player::BoliPlay* beat);

// The seat the table marks as acting.
std::optional<int> boliActiveSeat(const game::boli::PlayerView& view, const player::BoliPlay* beat,
                                  bool tweenActive);

// The seat at screen position i (0 bottom, then bottom right, top right,
// top, top left, bottom left).
inline int boliSeatAt(int mySeat, int position) { return ((mySeat + position) % 6 + 6) % 6; }

}  // namespace zepo::tablescreens
