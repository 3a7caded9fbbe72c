/*
 * Turns one presented state of the Quelt match into what the table shows, keeping nothing between
 * calls. decodeQueltPresented comes first and parses the JSON views; queltTableConditions then
 * reads the decoded view and the beat, and queltBanner combines both results, which must therefore
 * come from the same state. The frame functions map a beat's progress to positions, scales and
 * opacities, so a frame can be computed at any point without the earlier ones. The report and
 * share functions read the finished round's play and round wins.
 */
#include "app/tablescreens/quelt_screen_rules.hpp"

#include <algorithm>

#include "app/game/quelt_rules.hpp"
#include "app/rt/error_sink.hpp"
#include "app/social/share_texts.hpp"
#include "app/table/game_layout.hpp"
#include "app/ui/animation.hpp"

namespace zepo::tablescreens {

using game::quelt::PlayerView;
using game::quelt::RoundPhase;
using player::PlayKind;
using player::QueltPlay;
using ui::Point;

namespace {

constexpr double kBannerEntranceShare = 0.14;
constexpr double kBannerStartScale = 0.94;

Point towards(Point a, Point b, double t) { return a + (b - a) * t; }

std::optional<PlayerView> decodeView(const game::Json& json) {
  std::optional<PlayerView> view;
  // The assignment happens only after the whole view has parsed, so a failure leaves the result
  // empty rather than half filled.
  rt::runGuarded("QueltTable.decodeView", [&] { view = PlayerView::fromJson(json); });
  return view;
}

std::optional<int> trickLeader(const PlayerView& view) {
  // A trick without cards is an ordinary state, so it is answered here without asking the engine.
  if (view.currentTrick.plays.empty()) return std::nullopt;
  std::optional<int> seat;
  rt::runGuarded("QueltTable.trickLeader", [&] {
    if (auto leader = game::quelt::currentTrickLeader(view.currentTrick, view.trumpSuit)) seat = leader->seat;
  });
  return seat;
}

}  // namespace

QueltPresented decodeQueltPresented(const player::PresentedState& state) {
  QueltPresented out;
  out.beatCounter = state.beatCounter();
  // Before the first payload only the beat counter is filled.
  if (!state.payload()) return out;
  out.payload = *state.payload();
  out.view = decodeView(out.payload->view);
  out.beat = state.activeTween();
  if (out.beat) {
    // A play of another type casts to null: the beat still counts as running, but kind() is then
    // none.
    out.play = std::dynamic_pointer_cast<const QueltPlay>(out.beat->play);
    out.targetView = decodeView(out.beat->target.view);
  }
  if (!out.view) return out;
  const PlayerView& view = *out.view;
  if (view.phase == RoundPhase::playing && !view.ownHand.empty()) {
    // The first card of the trick sets the led suit; it stays none when the user is to lead.
    std::optional<game::Suit> led;
    if (!view.currentTrick.plays.empty()) led = view.currentTrick.plays.front().card.suit;
    // When the engine cannot answer, the whole hand is offered (as on the
    // Boli table): the engine still refuses a card that may not be played.
    if (!rt::runGuarded("QueltTable.legalMoves", [&] { out.legal = game::quelt::legalMoves(view.ownHand, led); }))
      out.legal = view.ownHand;
  }
  // A target view that did not decode makes this false, and the leader then comes from the
  // presented view.
  bool cardBeat = out.play && out.play->kind == PlayKind::cardPlayed && out.targetView;
  out.leaderSeat = trickLeader(cardBeat ? *out.targetView : view);
  return out;
}

QueltTableConditions queltTableConditions(const player::MatchViewPayload& payload, const PlayerView& view,
                                          const std::optional<player::ActiveTween>& beat, int mySeat, bool canAct,
                                          std::optional<int> replayedCutBeat) {
  QueltTableConditions c;
  const auto* play = beat ? dynamic_cast<const QueltPlay*>(beat->play.get()) : nullptr;
  auto kind = play ? std::optional<PlayKind>(play->kind) : std::nullopt;
  c.canAct = canAct;
  c.canPlay = canAct && view.phase == RoundPhase::playing;
  c.cutTurn = canAct && view.phase == RoundPhase::awaitingCut;
  // A hakem who cannot act yet gets neither cutTurn nor cutWaiting.
  c.cutWaiting = !c.cutTurn && !beat && view.phase == RoundPhase::awaitingCut && view.hakemSeat != mySeat;
  c.trumpTurn = canAct && view.phase == RoundPhase::awaitingTrump;
  // The comparison with kind comes first because it proves that play and beat exist before they
  // are read. The user's own cut is replayed only when it was played automatically. An empty
  // replayedCutBeat differs from every beat number, so the replay stays on until this beat's
  // number is passed in.
  c.cutReplay = kind == PlayKind::deckCut && !(play->seat == mySeat && !play->autoPlayed) &&
                replayedCutBeat != beat->beat;
  c.roundWon = kind == PlayKind::roundWon;
  c.roundHold = kind == PlayKind::roundOverHold;
  // While a round-end beat runs, the state it leads to decides whether the match ends. Once no
  // beat runs, idleComplete reads the payload's own status, so the two flags are never set
  // together.
  c.matchEnding = (c.roundWon || c.roundHold) && beat->target.status == game::MatchStatus::complete;
  c.idleComplete = payload.status == game::MatchStatus::complete && !beat;
  c.hideTrick = kind == PlayKind::trickWon && play->winnerSeat.has_value();
  return c;
}

std::optional<std::string> queltDeferredLabel(const PlayerView& view) {
  if (view.trumpSuit || !view.deferredTrumpPosition) return std::nullopt;
  return *view.deferredTrumpPosition == 11 ? "11th" : "13th";
}

std::array<int, 2> queltByTeam(const std::vector<int>& values) {
  if (values.size() < 2) return {0, 0};
  return {values[0], values[1]};
}

// ------------------------------------------------------------ effect frames

CardFlightFrame CardFlightFrame::at(double t, double durationMs, Point from, Point to, bool mine,
                                    double myStartScale) {
  using namespace quelt_fx;
  CardFlightFrame f;
  double d = std::max(durationMs, 0.0);
  // A 1000 ms beat gets a 400 ms window, so t = 0.2 is halfway through the flight and the card
  // rests from t = 0.4. A 300 ms beat uses its whole length. A zero or negative duration puts the
  // card at its goal at once and avoids dividing by zero.
  double window = std::min(d, kCardFlightCapMs);
  f.flight = window > 0 ? std::clamp(t * d / window, 0.0, 1.0) : 1.0;
  double e = ui::curves::easeOutCubic(f.flight);
  f.center = towards(from, to, e);
  double start = mine ? myStartScale : kOtherCardStartScale;
  f.scale = start + (1 - start) * e;
  // The fade follows the linear flight, not the eased one: another seat's card is fully opaque
  // after a quarter of its flight.
  f.opacity = mine ? 1.0 : std::clamp(f.flight / kOtherCardFadeInShare, 0.0, 1.0);
  return f;
}

SweepFrame SweepFrame::at(double t) {
  using namespace quelt_fx;
  SweepFrame f;
  // Times are shares of the nominal beat, so a beat of another length stretches the sweep with it.
  // At nominal length it runs from t of about 0.47 to 0.72; at 1010 ms it is half done.
  f.sweep = std::clamp((t - kSweepStartMs / kTrickBeatMs) / (kSweepLengthMs / kTrickBeatMs), 0.0, 1.0);
  f.moved = table::TrickFlyCurve{}(f.sweep);
  // Cards stay opaque for the first 0.4 of the sweep; at sweep 0.7 the easing receives 0.5.
  f.fade = ui::curves::easeIn(std::clamp((f.sweep - kSweepFadeFrom) / (1 - kSweepFadeFrom), 0.0, 1.0));
  f.cardScale = 1 - kSweepShrink * f.moved;
  f.cardOpacity = 1 - f.fade;
  // The exact comparison works because the clamp yields exactly zero until the sweep starts.
  f.winnerHighlighted = f.sweep == 0;
  f.packet = std::clamp((t * kTrickBeatMs - kPacketStartMs) / kPacketLengthMs, 0.0, 1.0);
  return f;
}

Point SweepFrame::cardCenter(Point slot, Point winnerRing) const { return towards(slot, winnerRing, moved); }

DealPacketFrame DealPacketFrame::at(int index, double t, Point from, Point to) {
  using namespace quelt_fx;
  DealPacketFrame f;
  // Packet 3 starts at 390 ms and lands at 770 ms, inside the 920 ms beat. At t = 0.5 packet 1 has
  // flown 330 of its 380 ms, about 0.87, so its opacity has dropped to about 0.88.
  f.flight = std::clamp((t * kDealBeatMs - kDealStaggerMs * index) / kDealFlightMs, 0.0, 1.0);
  f.visible = f.flight > 0 && f.flight < 1;
  f.center = towards(from, to, ui::curves::easeOutCubic(f.flight));
  f.opacity = f.flight > kDealFadeFrom ? std::clamp((1 - f.flight) / (1 - kDealFadeFrom), 0.0, 1.0) : 1.0;
  return f;
}

// The dealer is served last: dealer 1 gives 0, 3, 2, 1. The mask wraps the seats into 0 to 3.
std::array<int, 4> queltDealOrder(int d) { return {(d + 3) & 3, (d + 2) & 3, (d + 1) & 3, d & 3}; }

// ------------------------------------------------------------ round end

social::QueltRoundReport queltRoundReport(const QueltPlay& play, const player::MatchViewPayload& target,
                                          SessionMode mode, const std::string& matchKey, int myTeam,
                                          std::optional<int> aiLevel) {
  social::QueltRoundReport r;
  r.connectivity = gcConnectivity(mode);
  r.gKot = play.gKot;
  r.kot = play.kot;
  r.matchComplete = target.status == game::MatchStatus::complete;
  r.matchKey = matchKey;
  r.myTeam = myTeam;
  r.aiLevel = aiLevel;
  // If the target view does not decode, the report keeps its default round wins.
  if (auto view = decodeView(target.view)) r.roundWins = queltByTeam(view->roundWins);
  r.roundWinnerTeam = play.team.value_or(0);
  return r;
}

std::string QueltBanner::scoreText(int myTeam) const {
  // With a score of 3 and 5 by team, team 1 reads "5 – 3".
  return std::to_string(score[myTeam & 1]) + " – " + std::to_string(score[1 - (myTeam & 1)]);
}

QueltBanner queltBanner(const QueltPresented& p, const QueltTableConditions& c) {
  QueltBanner b;
  if (!p.view || !p.payload) return b;
  const QueltPlay* end = (c.roundWon || c.roundHold) ? p.play.get() : nullptr;
  if (!end) {
    if (!c.idleComplete) return b;
    b.kind = QueltBanner::Kind::match;
    b.winningTeam = p.payload->winner.value_or(0);
    b.score = queltByTeam(p.view->roundWins);
    return b;
  }
  b.animated = c.roundWon;
  // The match banner takes precedence over the round banner for the last round. Its score comes
  // from the target view, since the presented view may not count that round yet; without a target
  // view it stays at zeros.
  if (c.matchEnding) {
    b.kind = QueltBanner::Kind::match;
    b.winningTeam = p.beat->target.winner.value_or(end->team.value_or(0));
    if (p.targetView) b.score = queltByTeam(p.targetView->roundWins);
    return b;
  }
  b.kind = QueltBanner::Kind::round;
  b.winningTeam = end->team.value_or(0);
  // The play's own trick counts are preferred; the presented view only fills in when the play
  // carries none.
  b.score = end->tricks ? queltByTeam(*end->tricks) : queltByTeam(p.view->tricksWon);
  b.kot = end->kot;
  b.gKot = end->gKot;
  return b;
}

BannerEntrance BannerEntrance::at(double t) {
  // At t = 0.07 the easing is given 0.5; from t = 0.14 on the banner rests at full opacity and
  // scale.
  double e = ui::curves::easeOut(std::clamp(std::clamp(t, 0.0, 1.0) / kBannerEntranceShare, 0.0, 1.0));
  return {e, kBannerStartScale + (1 - kBannerStartScale) * e};
}

std::string queltRoundShareText(const QueltPlay& play, const PlayerView& view, int myTeam) {
  std::array<int, 2> tricks = play.tricks ? queltByTeam(*play.tricks) : queltByTeam(view.tricksWon);
  int winner = play.team.value_or(myTeam);
  return social::queltRoundShareMessage(play.gKot, winner == myTeam, play.kot,
                                        {tricks[myTeam & 1], tricks[1 - (myTeam & 1)]});
}

std::string queltMatchShareText(std::array<int, 2> roundWins, int winningTeam, int myTeam) {
  return social::queltMatchShareMessage(winningTeam == myTeam,
                                        {roundWins[myTeam & 1], roundWins[1 - (myTeam & 1)]});
}

}  // namespace zepo::tablescreens
