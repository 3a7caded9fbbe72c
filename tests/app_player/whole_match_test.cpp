// Whole offline matches of both games through port, event player and
// playbook in virtual time, with an automatic user that acts only when the
// event player allows it.
#include <gtest/gtest.h>

#include "match_harness.hpp"
#include "support/engine_seed.hpp"

namespace zepo::player {
namespace {

using namespace testing;
using std::chrono::milliseconds;

// The beat lengths the table must see, worked out from the stream and the
// user's acts alone (the presentation tables of both games, kept here apart
// from the playbooks on purpose). Offline, nothing is ever auto-played, so
// nothing is paced.
int seatOr(const Json& event, const char* key, int fallback) {
  auto it = event.find(key);
  return it != event.end() && it->is_number_integer() ? it->get<int>() : fallback;
}

// One event of the tap as the beat tables read it.
struct TappedEvent {
  const Json& event;
  std::string type;
  bool manual;  // not auto-played
  game::MatchStatus status;
};

// Walks the tap: the user's own card plays last 400 ms; each event's beats
// come from eventBeats(event, add), which calls add(ms) once per beat (a
// zero-length beat is no beat).
template <class EventBeats>
std::vector<rt::Micros> expectedBeats(const std::vector<TapEntry>& entries, EventBeats eventBeats) {
  std::vector<rt::Micros> beats;
  auto add = [&](int ms) {
    if (ms > 0) beats.push_back(milliseconds(ms));
  };
  for (const TapEntry& entry : entries) {
    if (entry.kind == TapEntry::act) {
      if (entry.action.rfind("PlayCard(", 0) == 0) add(400);
      continue;
    }
    if (entry.kind != TapEntry::event) continue;
    const Json& e = entry.streamEvent->event;
    eventBeats(TappedEvent{e, e.value("type", ""), !entry.streamEvent->autoPlayed, entry.payload.status}, add);
  }
  return beats;
}

std::vector<rt::Micros> expectedQueltBeats(const std::vector<TapEntry>& entries, int me) {
  return expectedBeats(entries, [me](const TappedEvent& t, auto add) {
    const Json& e = t.event;
    const std::string& type = t.type;
    if (type == "card_played") {
      add(seatOr(e, "seat", -1) == me ? (t.manual ? 0 : 400) : 650);
    } else if (type == "trick_won") {
      add(1700);
    } else if (type == "round_won") {
      add(1550);
      if (t.status != game::MatchStatus::complete) add(2800);
    } else if (type == "deck_cut") {
      const int cut = seatOr(e, "cutIndex", 0);
      add(seatOr(e, "seat", -1) == me && t.manual ? 0 : (cut == 0 || cut == 52 ? 2280 : 2370));
    } else if (type == "trump_declared" || type == "trump_deferred") {
      add(seatOr(e, "hakemSeat", -1) == me && t.manual ? 0 : 420);
    } else if (type == "hands_dealt") {
      add(920);
    } else if (type == "trump_revealed") {
      add(2150);
    } else if (type == "round_started") {
      add(250);
    }
  });
}

std::vector<rt::Micros> expectedBoliBeats(const std::vector<TapEntry>& entries, int me) {
  return expectedBeats(entries, [me](const TappedEvent& t, auto add) {
    const Json& e = t.event;
    const std::string& type = t.type;
    const bool own = seatOr(e, "seat", -1) == me;
    if (type == "card_played") {
      add(own ? (t.manual ? 0 : 400) : 650);
    } else if (type == "trick_won") {
      add(1700);
    } else if (type == "hand_won") {
      add(t.status == game::MatchStatus::complete ? 1100 : 3900);
    } else if (type == "no_bid") {
      add(400);
    } else if (type == "deck_cut") {
      const int cut = seatOr(e, "cutIndex", 0);
      add(own && t.manual ? 0 : (cut == 0 || cut == 48 ? 2280 : 2370));
    } else if (type == "hands_dealt") {
      add(1180);
    } else if (type == "bid_made") {
      add(own && t.manual ? 780 : 1200);
    } else if (type == "bid_passed") {
      add(630);
    } else if (type == "quelt_asked") {
      add(1125);
    } else if (type == "bidding_won" || type == "hand_started") {
      add(250);
    } else if (type == "quelt_declared") {
      add(seatOr(e, "bidderSeat", -1) == me && t.manual ? 250 : 420);
    }
  });
}

// Watches the presented state: every beat begun, and the counter's order.
class Watcher {
 public:
  explicit Watcher(PresentedState& state)
      : state_(state), sub_(state.listen([this] { onChange(); })) {}

  void onChange() {
    const int counter = state_.beatCounter();
    if (counter < lastCounter_) counterWentBack = true;
    lastCounter_ = counter;
    const auto& tween = state_.activeTween();
    if (tween && tween->beat != lastBeat_) {
      if (tween->beat <= lastBeat_) beatsOutOfOrder = true;
      if (tween->beat != counter) beatNumberMismatch = true;
      lastBeat_ = tween->beat;
      beats.push_back(tween->duration);
    }
  }

  std::vector<rt::Micros> beats;
  bool counterWentBack = false;
  bool beatsOutOfOrder = false;
  bool beatNumberMismatch = false;

 private:
  PresentedState& state_;
  int lastCounter_ = 0;
  int lastBeat_ = 0;
  rt::ListenerSubscription sub_;
};

template <class Rig, class Choose, class Expected>
void playWholeMatch(const Playbook& playbook, std::uint32_t seed, Choose choose,
                    Expected expected) {
  SCOPED_TRACE("seed " + std::to_string(seed));
  const engine_seed::ClearedOnExit seedCleared;
  seedEngine(seed);
  rt::VirtualScheduler virt;
  CountingScheduler counting(virt);
  Rig rig(playbook, seed, virt, counting);
  Watcher watcher(rig.state);
  int idleChecks = 0;
  int mismatches = 0;
  int lastCounter = -1;
  const int acts = playMatch(rig, choose, [&] {
    ASSERT_TRUE(rig.player.idle()) << "the player did not settle";
    ASSERT_NE(rig.state.payload(), nullptr);
    ASSERT_TRUE(rig.tap.lastPayload.has_value());
    ++idleChecks;
    if (!(*rig.state.payload() == *rig.tap.lastPayload)) ++mismatches;
    EXPECT_GT(rig.state.beatCounter(), lastCounter);
    lastCounter = rig.state.beatCounter();
  });

  EXPECT_GT(acts, 10);
  EXPECT_EQ(mismatches, 0) << "of " << idleChecks << " idle moments";
  EXPECT_LE(counting.maxPending, 1u);
  EXPECT_EQ(counting.pending(), 0u);
  EXPECT_FALSE(watcher.counterWentBack);
  EXPECT_FALSE(watcher.beatsOutOfOrder);
  EXPECT_FALSE(watcher.beatNumberMismatch);
  EXPECT_TRUE(rig.player.idle());
  EXPECT_FALSE(rig.player.canAct());
  ASSERT_NE(rig.state.payload(), nullptr);
  EXPECT_EQ(rig.state.payload()->status, game::MatchStatus::complete);
  EXPECT_EQ(rig.session.match().status, game::MatchStatus::complete);

  // One snapshot only (on attach): no move of the user was refused.
  int snapshots = 0;
  for (const auto& entry : rig.tap.entries) snapshots += entry.kind == TapEntry::snapshot;
  EXPECT_EQ(snapshots, 1);
  if (snapshots > 1) {
    for (std::size_t i = 1; i < rig.tap.entries.size(); ++i) {
      if (rig.tap.entries[i].kind == TapEntry::snapshot) {
        ADD_FAILURE() << "refused: " << rig.tap.entries[i - 1].action << " on "
                      << rig.tap.entries[i].payload.view.dump();
        break;
      }
    }
  }

  const std::vector<rt::Micros> want = expected(rig.tap.entries, rig.port.mySeat());
  EXPECT_EQ(watcher.beats.size(), want.size());
  const std::size_t n = std::min(watcher.beats.size(), want.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (watcher.beats[i] != want[i]) {
      ADD_FAILURE() << "beat " << i << " lasts " << watcher.beats[i].count() << " us, expected "
                    << want[i].count();
      break;
    }
  }
  // Every timer the player armed was a beat of the expected table.
  EXPECT_EQ(counting.delays.size(), want.size());
}

// A few seeds in every run; many more in the long soak.
std::vector<std::uint32_t> seeds() {
  const std::uint32_t count = ZEPO_LONG_SOAK ? 60 : 3;
  std::vector<std::uint32_t> result;
  for (std::uint32_t seed = 1; seed <= count; ++seed) result.push_back(seed);
  return result;
}

TEST(WholeMatch, QueltOfflineMatchIsPresentedBeatByBeat) {
  for (std::uint32_t seed : seeds()) {
    playWholeMatch<QueltRig>(queltPlaybook(), seed, chooseQueltAction, expectedQueltBeats);
  }
}

TEST(WholeMatch, BoliOfflineMatchIsPresentedBeatByBeat) {
  for (std::uint32_t seed : seeds()) {
    playWholeMatch<BoliRig>(boliPlaybook(), seed, chooseBoliAction, expectedBoliBeats);
  }
}

}  // namespace
}  // namespace zepo::player
