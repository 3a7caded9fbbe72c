// What both tables do the same way: a result picture is not offered where
// the share facility cannot share files (this desktop's), and the host
// hears of the match's end once.
#include <gtest/gtest.h>

#include "app/social/share_facility.hpp"
#include "app/tablescreens/boli_table_screen.hpp"
#include "app/tablescreens/table_screen_common.hpp"
#include "test_boli_support.hpp"
#include "test_quelt_support.hpp"

namespace zepo::tablescreens {
namespace {

using std::chrono::milliseconds;

// Mounts the real Quelt and Boli screens on one shared scheduler and brings each to the state
// where its banner shows, so the tests only have to look up widget keys or read a counter. Quelt's
// banner comes from a play begun directly on the screen's presented state. Boli's comes from a
// view sent through the session and its port, the same path that ends in the host's callback.
// Ports and share facilities are handed over as raw pointers into the fixture, so they must
// outlive the mounted screens.
struct TableDesign : testing::TableHarness {
  testing::ScriptedPort queltPort;
  testing::BoliStream boliSession{sched};
  player::BoliSessionPlayerPort boliPort{boliSession};
  social::DesktopShareFacility desktop{sched, [](const std::string&) { return true; }};
  social::RecordingShareFacility recording{sched};
  int completes = 0;

  // The screen is taken down and the scheduler drained here because the destructor body runs
  // before the fixture's own members are destroyed, while the ports and facilities the screens
  // point to still exist.
  ~TableDesign() override {
    tree.setRoot(nullptr);
    tree.flushLayout();
    sched.runUntilIdle();
  }
  // A Quelt round banner at a table sharing through `share`.
  void queltRoundBanner(social::ShareFacility* share) {
    PlayerGameScreenConfig config;
    config.port = &queltPort;
    config.scheduler = &sched;
    config.share = share;
    auto screen = std::make_shared<PlayerGameScreen>(config);
    mount(screen, {1280, 720});
    auto& state = screen->presented();
    state.seek(testing::payloadOf(testing::midRoundView()));
    auto play = std::make_shared<player::QueltPlay>();
    play->kind = player::PlayKind::roundWon;
    play->team = 1;
    play->tricks = std::vector<int>{3, 7};
    play->length = milliseconds(1550);
    state.begin(play, testing::payloadOf(testing::midRoundView()), milliseconds(1550));
    // Stops about halfway through the 1550 ms play, while the banner still stands.
    settle(800);
    ASSERT_TRUE(hasKey(quelt_keys::kBannerClose));
  }
  // A finished Boli match at a table sharing through `share`.
  std::shared_ptr<BoliPlayerGameScreen> boliMatchOver(social::ShareFacility* share) {
    BoliTableScreenConfig c;
    c.port = &boliPort;
    c.scheduler = &sched;
    c.share = share;
    c.onMatchComplete = [this] { ++completes; };
    auto screen = ui::make<BoliPlayerGameScreen>(std::move(c));
    mount(screen, {1280, 720});
    game::boli::PlayerView v;
    v.phase = game::boli::RoundPhase::complete;
    v.tricksWon = {0, 0};
    boliSession.show(v, 0, game::MatchStatus::complete, 0);
    settle(100);
    return screen;
  }
};

TEST_F(TableDesign, AResultPictureIsOfferedOnlyWhereFilesCanBeShared) {
  EXPECT_FALSE(offersResultShare(&desktop));
  EXPECT_TRUE(offersResultShare(&recording));
  struct Case {
    const char* name;
    social::ShareFacility* share;
    bool offered;
  };
  for (const Case& c : {Case{"desktop", &desktop, false}, Case{"files", &recording, true}}) {
    SCOPED_TRACE(c.name);
    queltRoundBanner(c.share);
    EXPECT_EQ(hasKey(quelt_keys::kBannerShare), c.offered);
    boliMatchOver(c.share);
    // Shows that the banner is up, so a missing share key means "not offered". The check sits here
    // because a fatal assertion cannot be used in a helper that returns a value.
    ASSERT_TRUE(hasKey("boli-banner-primary"));
    EXPECT_EQ(hasKey("boli-banner-share"), c.offered);
  }
}

TEST_F(TableDesign, TheBoliHostHearsOfTheMatchsEndOnce) {
  auto screen = boliMatchOver(nullptr);
  game::boli::PlayerView v;
  v.phase = game::boli::RoundPhase::complete;
  v.tricksWon = {0, 0};
  // The helper has already shown the finished match once, so these repeats bring the finished
  // views to four while the count must stay at 1.
  for (int i = 0; i < 3; ++i) {
    boliSession.show(v, 0, game::MatchStatus::complete, 0);
    settle(100);
  }
  EXPECT_EQ(completes, 1);
}

}  // namespace
}  // namespace zepo::tablescreens
