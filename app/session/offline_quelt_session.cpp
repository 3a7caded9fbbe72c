/*
 * Supplies the Quelt side of an offline match: which rules call belongs to which round phase, and
 * whose decision it is. The shared base drives computer play through the private overrides, asking
 * scoreFinishedRound, then awaitingHumanSeat, then botAction. User moves pass through userAction
 * with two functions, one that tests whether the move fits the present round and one that makes
 * it. On both routes the rules functions take the round as const and hand back a result, which the
 * base stores and announces.
 */
#include "app/session/offline_quelt_session.hpp"

#include "app/game/quelt_bots.hpp"
#include "app/game/quelt_rules.hpp"
#include "app/game/quelt_text.hpp"

namespace zepo::session {

namespace quelt = game::quelt;

namespace {
constexpr const char* kName = "OfflineQueltSession";
}  // namespace

OfflineQueltSession::OfflineQueltSession(rt::Scheduler& scheduler, int aiLevel, std::optional<std::string> avatarId,
                                         std::optional<std::string> displayName, game::EngineBridge& bridge)
    : OfflineSession(scheduler, bridge, kName, kMaxBotSteps, aiLevel, 0,
                     defaultOfflinePlayers(avatarId, displayName, bridge), quelt::MatchState{}) {
  // The base starts with an empty match because creating a real one needs roster_ and bridge_,
  // which exist only once the base is built. By now the virtual call reaches this class's own
  // startMatch.
  startMatch();
}

OfflineQueltSession::OfflineQueltSession(rt::Scheduler& scheduler, int aiLevel, quelt::MatchState match, int mySeat,
                                         std::vector<game::PlayerInfo> roster, game::EngineBridge& bridge)
    : OfflineSession(scheduler, bridge, kName, kMaxBotSteps, aiLevel, mySeat, std::move(roster), std::move(match)) {}

std::unique_ptr<OfflineQueltSession> OfflineQueltSession::fromSaved(rt::Scheduler& scheduler, int aiLevel,
                                                                    quelt::MatchState match, int mySeat,
                                                                    std::vector<game::PlayerInfo> roster,
                                                                    game::EngineBridge& bridge) {
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<OfflineQueltSession>(
      new OfflineQueltSession(scheduler, aiLevel, std::move(match), mySeat, std::move(roster), bridge));
}

std::unique_ptr<OfflineQueltSession> OfflineQueltSession::fromDraft(rt::Scheduler& scheduler,
                                                                    const OfflineMatchDraft& draft,
                                                                    game::EngineBridge& bridge) {
  // Must come before fromSaved, which passes its arguments on without testing them.
  RestoredDraft<quelt::MatchState> restored(draft, GameType::quelt, "Quelt");
  return fromSaved(scheduler, draft.aiLevel, std::move(restored.match), draft.mySeat, std::move(restored.roster),
                   bridge);
}

void OfflineQueltSession::startMatch() {
  quelt::MatchWithEvents created = quelt::createMatch(roster_, bridge_);
  setMatch(std::move(created.match));
  // The creation events are counted but not sent. A match created with 3 events starts at version
  // 3, and a first step of 2 events brings it to 5.
  stateVersion_ = static_cast<std::int64_t>(created.events.size());
}

Json OfflineQueltSession::playerView() const {
  return quelt::getPlayerViewOfText(matchArgument(), mySeat_, bridge_).toJson();
}

std::string OfflineQueltSession::writeMatchText() const { return quelt::matchText(match_); }

// The cut and the trump belong to the hakem and a card to the seat on turn, so the seat to ask
// depends on the phase.
std::optional<int> OfflineQueltSession::awaitingHumanSeat() const {
  if (!inProgress()) return std::nullopt;
  const auto& round = match_.round;
  switch (round.phase) {
    case quelt::RoundPhase::awaitingCut:
    case quelt::RoundPhase::awaitingTrump:
      if (!isBot(round.hakemSeat)) return round.hakemSeat;
      return std::nullopt;
    case quelt::RoundPhase::playing:
      if (!isBot(round.turnSeat)) return round.turnSeat;
      return std::nullopt;
    default:
      // A deferred reveal and a finished round need nobody's decision. Returning none lets the bot
      // loop carry on with them even when the user is the hakem.
      return std::nullopt;
  }
}

bool OfflineQueltSession::scoreFinishedRound() {
  if (match_.round.phase != quelt::RoundPhase::complete) return false;
  showScored(quelt::applyRoundResult(match_, bridge_));
  // True sends the bot loop back to its opening checks, so it does not go on with the round just
  // scored.
  return true;
}

// Does not test isBot: the caller must first have found that no human is awaited, or this would
// move for the user.
std::optional<quelt::RoundActionResult> OfflineQueltSession::botAction() {
  const quelt::RoundState& round = match_.round;
  switch (round.phase) {
    case quelt::RoundPhase::awaitingCut: {
      auto index = quelt::chooseCutPoint(static_cast<std::int64_t>(round.remainingDeck.size()), bridge_);
      return quelt::cutDeck(round, round.hakemSeat, index, bridge_);
    }
    case quelt::RoundPhase::awaitingTrump: {
      int hakem = round.hakemSeat;
      // A hakem seat outside the hands yields this empty hand instead of a read past the end. It
      // is static so that the reference stays valid without copying a hand.
      static const std::vector<game::Card> kEmpty;
      const auto& hand = hakem >= 0 && hakem < static_cast<int>(round.hands.size()) ? round.hands[hakem] : kEmpty;
      game::TrumpDecision decision = quelt::chooseTrumpDecision(hand, bridge_);
      if (const auto* defer = std::get_if<game::TrumpDefer>(&decision)) {
        return quelt::deferTrump(round, hakem, defer->position, bridge_);
      }
      return quelt::declareTrump(round, hakem, std::get<game::TrumpDeclare>(decision).suit, bridge_);
    }
    case quelt::RoundPhase::awaitingDeferredReveal:
      return quelt::revealDeferredTrump(round, bridge_);
    case quelt::RoundPhase::playing: {
      int seat = round.turnSeat;
      // The AI level affects only the choice of card; the cut and trump choices above do not take
      // it.
      game::Card card = quelt::chooseCardForSeatOfText(aiLevel_, matchArgument(), seat, bridge_);
      return quelt::playCard(round, seat, card, bridge_);
    }
    case quelt::RoundPhase::complete:
      // The bot loop scores a complete round before it asks for an action, so it does not normally
      // get here; none would end the loop.
      break;
  }
  return std::nullopt;
}

std::optional<std::string> OfflineQueltSession::playCard(const game::Card& card) {
  // Both functions capture by reference, so they must run before this call returns. The move is
  // always made for mySeat_.
  return userAction(
      [&](const quelt::RoundState& r) { return r.phase == quelt::RoundPhase::playing && r.turnSeat == mySeat_; },
      [&](const quelt::RoundState& r) { return quelt::playCard(r, mySeat_, card, bridge_); });
}

std::optional<std::string> OfflineQueltSession::cutDeck(int cutIndex) {
  return userAction(
      [&](const quelt::RoundState& r) { return r.phase == quelt::RoundPhase::awaitingCut && r.hakemSeat == mySeat_; },
      [&](const quelt::RoundState& r) { return quelt::cutDeck(r, mySeat_, cutIndex, bridge_); });
}

std::optional<std::string> OfflineQueltSession::declareTrump(game::Suit suit) {
  return userAction(
      [&](const quelt::RoundState& r) { return r.phase == quelt::RoundPhase::awaitingTrump && r.hakemSeat == mySeat_; },
      [&](const quelt::RoundState& r) { return quelt::declareTrump(r, mySeat_, suit, bridge_); });
}

std::optional<std::string> OfflineQueltSession::deferTrump(int position) {
  return userAction(
      [&](const quelt::RoundState& r) {
        // Position 12 fails this test even when it is the user's turn to choose. The accepted
        // values must agree with checkQuelt, or a match saved after the deferral could not be
        // restored.
        return r.phase == quelt::RoundPhase::awaitingTrump && r.hakemSeat == mySeat_ &&
               (position == 11 || position == 13);
      },
      [&](const quelt::RoundState& r) { return quelt::deferTrump(r, mySeat_, position, bridge_); });
}

}  // namespace zepo::session
