// What the offline Quelt and Boli sessions share: a match played in the
// application against computer players, with the stream shape an online
// match delivers.
//
// Everything is synchronous: a whole run of computer moves happens inside
// the call that started it, and each applied engine step reaches the stream
// handler before that call returns. The stream carries a snapshot on attach,
// restart and refusal; per step one event per engine event (stepEnd on the
// last); a "turn_started" event when the user must decide.
//
// A step that ends a trick, a round or hand, or the match calls the
// checkpoint handler once, after its events reached the stream: the match is
// then at a point worth keeping (the game hosts save the draft from there).
//
// A computer step that the engine refuses or whose reply does not read is
// reported to the error sink ("<session name> bot step failed") at the
// member that started the run; the session stays usable and restart() deals
// a new match.
//
// Each game supplies how a match starts, whose decision the table waits
// for, how a finished round is scored and what a computer player does.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/game/boli_model.hpp"
#include "app/game/engine_bridge.hpp"
#include "app/game/quelt_model.hpp"
#include "app/rt/error_sink.hpp"
#include "app/rt/handler_slot.hpp"
#include "app/rt/lifetime.hpp"
#include "app/session/game_session.hpp"
#include "app/session/offline_match_draft.hpp"

namespace zepo::session {

// The roster of a saved draft, after checking that it is a usable draft of
// `type` (validateOfflineDraft); throws game::StateError otherwise, naming
// `gameName` ("Quelt", "Boli").
std::vector<game::PlayerInfo> restorableDraftRoster(const OfflineMatchDraft& draft, GameType type,
                                                    const std::string& gameName);

// A saved draft's roster (as restorableDraftRoster) and its match, carrying
// the roster's identities (the game's withIdentity).
template <class Match>
struct RestoredDraft {
  Match match;
  std::vector<game::PlayerInfo> roster;

  RestoredDraft(const OfflineMatchDraft& draft, GameType type, const std::string& gameName)
      : roster(restorableDraftRoster(draft, type, gameName)) {
    match = withIdentity(Match::fromJson(draft.match), roster);
  }
};

// Match is the game's MatchState; Interface its GameSession interface.
template <class Match, class Interface>
class OfflineSession : public Interface {
 public:
  using Round = decltype(Match::round);
  using ActionResult = game::RoundActionResultOf<Round>;

  int mySeat() const { return mySeat_; }
  int aiLevel() const { return aiLevel_; }
  const Match& match() const { return match_; }
  const std::optional<MatchRejection>& lastRejection() const { return lastRejection_; }
  std::int64_t stateVersion() const { return stateVersion_; }
  bool disposed() const { return !lifetime_.alive(); }

  std::vector<game::PlayerInfo> players() const override { return roster_; }
  Detach setStreamHandler(StreamHandler handler) override;
  // One handler; it must not change the session (the step is still running).
  Detach setCheckpointHandler(std::function<void()> handler);
  void restart() override;
  void dispose() override;

 protected:
  // `name` prefixes failure reports; a run of computer moves stops quietly
  // after `maxBotSteps` steps.
  OfflineSession(rt::Scheduler& scheduler, game::EngineBridge& bridge, std::string name, int maxBotSteps,
                 int aiLevel, int mySeat, std::vector<game::PlayerInfo> roster, Match match);

  // Deals a new match for roster_ into match_ and sets the state version.
  virtual void startMatch() = 0;
  // The user's seat's view of match_, as a JSON map.
  virtual Json playerView() const = 0;
  // match_ written as the engine reads it (the game's matchText).
  virtual std::string writeMatchText() const = 0;
  // The seat a human must decide for now, if any.
  virtual std::optional<int> awaitingHumanSeat() const = 0;
  // Scores a finished round (applying its step) and returns true; false when
  // the round is still being played.
  virtual bool scoreFinishedRound() = 0;
  // The computer's action for the seat that must act (never a human's);
  // nullopt ends the run.
  virtual std::optional<ActionResult> botAction() = 0;

  bool inProgress() const { return match_.status == game::MatchStatus::inProgress; }
  // match_ as the engine reads it, written once and kept until the match
  // changes: a step's payload view and the next computer decision send the
  // same text.
  std::string_view matchArgument() const {
    if (!matchText_) matchText_ = writeMatchText();
    return *matchText_;
  }
  // Every change of match_ goes through these, which drop its kept text.
  void setMatch(Match match) {
    match_ = std::move(match);
    matchText_.reset();
  }
  void setRound(decltype(Match::round) round) {
    match_.round = std::move(round);
    matchText_.reset();
  }
  // A seat nobody holds is played by the computer.
  bool isBot(int seat) const;
  bool canHumanAct() const { return turn_ && turn_->seat == mySeat_ && inProgress(); }
  // Shows one engine step (its object events) and opens the human's turn
  // when one follows.
  void applyStep(std::vector<Json> events);

  // Stores the match of a scored round, carrying the roster's identities
  // (the game's withIdentity), and shows its step.
  template <class MatchWithEvents>
  void showScored(MatchWithEvents scored) {
    setMatch(withIdentity(std::move(scored.match), roster_));
    applyStep(std::move(scored.events));
  }

  // Runs a user action: `mine(round)` says whether it is the user's to take
  // now (nothing happens otherwise) and `apply(round)` returns the engine's
  // result. The outcome reaches the stream, so the answer is always nullopt.
  template <class Mine, class Apply>
  std::optional<std::string> userAction(Mine&& mine, Apply&& apply) {
    rt::runGuarded(name_ + " action failed", [&] {
      if (!canHumanAct() || !mine(match_.round)) return;
      accept(apply(match_.round));
    });
    return std::nullopt;
  }

  game::EngineBridge& bridge_;
  int mySeat_ = 0;
  int aiLevel_ = 3;
  std::vector<game::PlayerInfo> roster_;
  Match match_;
  std::int64_t stateVersion_ = 0;

 private:
  struct HumanTurn {
    std::int64_t turnId;
    int seat;
  };

  MatchViewPayload payload() const;
  void emit(const StreamMessage& message);
  Json openHumanTurn(int seat);
  // The snapshot, with the human's turn open when it is theirs; otherwise the
  // computer players carry on.
  void showAndResume();
  void runBotLoop();
  // Applies an accepted user action or answers a refusal.
  void accept(ActionResult result);

  std::string name_;
  int maxBotSteps_;
  std::int64_t turnCounter_ = 0;
  std::int64_t rejectionCounter_ = 0;
  std::optional<HumanTurn> turn_;
  std::optional<MatchRejection> lastRejection_;
  std::optional<Json> lastEvent_;
  mutable std::optional<std::string> matchText_;
  bool running_ = false;
  rt::Lifetime lifetime_;  // ended by dispose()
  rt::HandlerSlot<void(const StreamMessage&)> handler_;
  rt::HandlerSlot<void()> checkpoint_;
};

// Whether an engine event ends a trick, a round (Quelt), a hand (Boli) or
// the match.
bool endsTrickOrHand(const Json& event);

extern template class OfflineSession<game::quelt::MatchState, QueltGameSession>;
extern template class OfflineSession<game::boli::MatchState, BoliGameSession>;

}  // namespace zepo::session
