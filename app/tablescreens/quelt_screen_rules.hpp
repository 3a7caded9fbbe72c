// The Quelt table's decisions that need no widgets: the presented state
// decoded once per change, which control the table offers, what each effect
// of a beat shows at a given progress, what a finished round reports and
// which banner stands at the round's end.
//
// Terms: the *beat* is the running ActiveTween; its *play* is a QueltPlay;
// *progress* t runs from 0 to 1 over the beat's duration. Team numbers are
// absolute (seat & 1) unless a name says "my" or "their".
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/game/quelt_model.hpp"
#include "app/player/presented_state.hpp"
#include "app/player/quelt_play.hpp"
#include "app/social/game_center_reporter.hpp"
#include "app/tablescreens/session_mode.hpp"
#include "app/ui/geometry.hpp"

namespace zepo::tablescreens {

// The presented state, decoded when it changes; the build only reads it.
struct QueltPresented {
  std::optional<player::MatchViewPayload> payload;  // none before the first snapshot
  std::optional<game::quelt::PlayerView> view;      // none without a payload
  std::optional<player::ActiveTween> beat;
  std::shared_ptr<const player::QueltPlay> play;    // the beat's play, when a Quelt play
  std::optional<game::quelt::PlayerView> targetView;  // the beat's target view
  // The own hand's legal cards for the led suit while the phase is playing
  // (the table offers them only on the user's turn).
  std::vector<game::Card> legal;
  // The seat whose card wins the trick so far: from the target view while a
  // card-played beat runs (the mark moves with the card), else the view.
  std::optional<int> leaderSeat;
  int beatCounter = 0;

  std::optional<player::PlayKind> kind() const {
    return play ? std::optional<player::PlayKind>(play->kind) : std::nullopt;
  }
};

// Decodes the presented state. Engine failures go to the error sink; the
// legal cards are then the whole hand and the trick's leader is none.
QueltPresented decodeQueltPresented(const player::PresentedState& state);

// What the table shows and allows for one presented state.
struct QueltTableConditions {
  bool canAct = false;
  bool canPlay = false;
  bool cutTurn = false;
  bool cutWaiting = false;
  bool trumpTurn = false;
  bool cutReplay = false;
  bool roundWon = false;
  bool roundHold = false;
  bool matchEnding = false;
  bool idleComplete = false;
  bool hideTrick = false;
};
QueltTableConditions queltTableConditions(const player::MatchViewPayload& payload,
                                          const game::quelt::PlayerView& view,
                                          const std::optional<player::ActiveTween>& beat, int mySeat, bool canAct,
                                          std::optional<int> replayedCutBeat);

// "11th" / "13th" while the trump is deferred; none otherwise.
std::optional<std::string> queltDeferredLabel(const game::quelt::PlayerView& view);

// Two entries by team, zeros when the list is short.
std::array<int, 2> queltByTeam(const std::vector<int>& values);

// ------------------------------------------------------------ effect frames

namespace quelt_fx {
// The card flight takes at most this many real milliseconds of its beat.
inline constexpr double kCardFlightCapMs = 400;
inline constexpr double kOtherCardStartScale = 0.86;
inline constexpr double kOtherCardFadeInShare = 0.25;  // of the flight
// The trick-won beat, nominally 1700 ms: the sweep from 800 to 1220 ms, the
// score packet from 1220 ms to the end.
inline constexpr double kTrickBeatMs = 1700;
inline constexpr double kSweepStartMs = 800;
inline constexpr double kSweepLengthMs = 420;
inline constexpr double kPacketStartMs = 1220;
inline constexpr double kPacketLengthMs = 480;
inline constexpr double kSweepFadeFrom = 0.4;  // of the sweep
inline constexpr double kSweepShrink = 0.45;
// The deal beat, nominally 920 ms: one packet every 130 ms, each 380 ms.
inline constexpr double kDealBeatMs = 920;
inline constexpr double kDealStaggerMs = 130;
inline constexpr double kDealFlightMs = 380;
inline constexpr double kDealFadeFrom = 0.85;
// The reveal's resting point, as shares of the layer.
inline constexpr double kRevealViaX = 0.5;
inline constexpr double kRevealViaY = 0.42;
// A round's goal in tricks (the score line's dots per team).
inline constexpr int kRoundTarget = 7;
}  // namespace quelt_fx

// Rounds a team must win to take the match.
inline constexpr int kRoundsToWinMatch = 7;

// The card of a card-played beat at progress t of a beat of `durationMs`.
struct CardFlightFrame {
  ui::Point center;
  double scale = 1;
  double opacity = 1;
  double flight = 0;  // p: the flight's own progress
  // `myStartScale` is the hand card width over the table card width.
  static CardFlightFrame at(double t, double durationMs, ui::Point from, ui::Point to, bool mine,
                            double myStartScale);
};

// The trick sweep and its score packet at progress t of a trick-won beat.
struct SweepFrame {
  double sweep = 0;   // s
  double moved = 0;   // m = TrickFlyCurve(s)
  double fade = 0;
  double cardScale = 1;
  double cardOpacity = 1;
  bool winnerHighlighted = true;  // only before the sweep starts
  double packet = 0;  // k; the packet is drawn while above 0
  static SweepFrame at(double t);
  ui::Point cardCenter(ui::Point slot, ui::Point winnerRing) const;
};

// Deal packet i (0 to 3) at progress t of a deal beat.
struct DealPacketFrame {
  bool visible = false;  // only while 0 < c < 1
  double flight = 0;     // c
  double opacity = 1;
  ui::Point center;
  static DealPacketFrame at(int index, double t, ui::Point from, ui::Point to);
};

// The seats a deal serves, in order: (d + 3) & 3, (d + 2) & 3, (d + 1) & 3, d.
std::array<int, 4> queltDealOrder(int dealerSeat);

// ------------------------------------------------------------ round end

// What the statistics hear of a finished round.
social::QueltRoundReport queltRoundReport(const player::QueltPlay& play, const player::MatchViewPayload& target,
                                          SessionMode mode, const std::string& matchKey, int myTeam,
                                          std::optional<int> aiLevel);

// The banner over the table stack.
struct QueltBanner {
  enum class Kind { none, round, match };
  Kind kind = Kind::none;
  bool animated = false;  // fades in over the round-won beat
  int winningTeam = 0;
  std::array<int, 2> score{};  // by team: tricks (round) or round wins (match)
  bool kot = false;
  bool gKot = false;
  bool won(int myTeam) const { return winningTeam == myTeam; }
  bool sweep() const { return kot || gKot; }
  // Own side first, en dash between single spaces.
  std::string scoreText(int myTeam) const;
};
QueltBanner queltBanner(const QueltPresented& presented, const QueltTableConditions& c);

// The banner's entrance at progress t: opacity and scale (0.94 to 1) over
// the first 14 % of the beat.
struct BannerEntrance {
  double opacity = 1;
  double scale = 1;
  static BannerEntrance at(double t);
};

// The texts of a shared round and match.
std::string queltRoundShareText(const player::QueltPlay& play, const game::quelt::PlayerView& view, int myTeam);
std::string queltMatchShareText(std::array<int, 2> roundWins, int winningTeam, int myTeam);

}  // namespace zepo::tablescreens
