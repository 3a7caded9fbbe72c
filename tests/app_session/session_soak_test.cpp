// Many whole offline matches through the sessions, with the stream checked
// throughout. Runs only in the long soak (ZEPO_LONG_SOAK).
#include <gtest/gtest.h>

#include "app/game/boli_rules.hpp"
#include "app/game/quelt_rules.hpp"
#include "app/rt/error_sink.hpp"
#include "app/rt/virtual_scheduler.hpp"
#include "app/session/offline_boli_session.hpp"
#include "app/session/offline_quelt_session.hpp"
#include "session_support.hpp"
#include "support/engine_seed.hpp"

using namespace zepo;

namespace {

// The user plays the first legal option everywhere.
template <class Session, class Act>
void playOut(Session& s, test::StreamRecorder& rec, Act act) {
  // The cap makes a match that never ends fail the status check below instead of hanging the run.
  for (int n = 0; n < 30000 && s.match().status == game::MatchStatus::inProgress; ++n) {
    // Fetched again on every pass, because act() makes the recorder append messages, which can
    // move its vector and leave this reference dangling.
    const auto& p = rec.lastPayload();
    ASSERT_TRUE(p.turn.has_value()) << "an unfinished match always waits for the user";
    ASSERT_EQ(p.turn->seat, s.mySeat());
    act();
  }
  EXPECT_EQ(s.match().status, game::MatchStatus::complete);
}

TEST(SessionSoak, ManyWholeMatchesOfBothGames) {
  if (!ZEPO_LONG_SOAK) GTEST_SKIP() << "long soak only";
  const engine_seed::ClearedOnExit seedCleared;
  rt::VirtualScheduler scheduler;
  rt::RecordingErrorSink errors;
  rt::ScopedErrorSink scope(errors);
  for (std::uint64_t seed = 100; seed < 160; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    // Seeded before either session is built and not again for Boli, so the Boli match also depends
    // on the random draws the Quelt match made.
    test::seedEngine(seed);
    // Seeds 100 to 159 spread evenly over 1, 2 and 3 here; seed 100 gives 100 % 3 + 1 = 2.
    session::OfflineQueltSession q(scheduler, static_cast<int>(seed % 3) + 1, std::nullopt, std::nullopt,
                                   test::realBridge());
    test::StreamRecorder rec;
    // Must come before playOut, which reads the last recorded message at once and needs at least
    // one.
    q.setStreamHandler(rec.handler());
    playOut(q, rec, [&] {
      const auto& r = q.match().round;
      namespace quelt = game::quelt;
      if (r.phase == quelt::RoundPhase::awaitingCut) {
        // The sixty seeds reach every position from 0 to 52: seed 100 gives 47, seed 106 gives 0.
        q.cutDeck(static_cast<int>(seed % 53));
      } else if (r.phase == quelt::RoundPhase::awaitingTrump) {
        if (seed % 2) q.deferTrump(11); else q.declareTrump(r.hands[0].front().suit);
      } else {
        std::optional<game::Suit> lead;
        // Stays empty when the user opens the trick, as there is no suit to follow yet.
        if (!r.currentTrick.plays.empty()) lead = r.currentTrick.plays.front().card.suit;
        q.playCard(quelt::legalMoves(r.hands[0], lead, test::realBridge()).front());
      }
    });
    if (!test::engineHas("boli_choose_bid_json")) continue;
    session::OfflineBoliSession b(scheduler, static_cast<int>(seed % 3) + 1, std::nullopt, std::nullopt,
                                  test::realBridge());
    test::StreamRecorder brec;
    b.setStreamHandler(brec.handler());
    playOut(b, brec, [&] {
      const auto& r = b.match().round;
      namespace boli = game::boli;
      if (r.phase == boli::RoundPhase::awaitingCut) {
        b.cutDeck(static_cast<int>(seed % 49));
      } else if (r.phase == boli::RoundPhase::bidding) {
        b.passBid();
      } else if (r.pendingQueltSeat) {
        // playOut has already checked that the turn is the user's, so this branch needn't compare
        // the seat.
        b.declareQuelt(r.hands[0].front().suit);
      } else {
        std::optional<game::Suit> lead;
        if (!r.currentTrick.plays.empty()) lead = r.currentTrick.plays.front().card.suit;
        b.playCard(boli::legalMoves(r.hands[0], lead, test::realBridge()).front());
      }
    });
  }
  EXPECT_TRUE(errors.entries().empty());
}

}  // namespace
