// The waiting pages on the way to a table (the resume host's and the
// lobby's spinner) can always be left, and a table that fails while its page
// is still coming in leaves no spinner behind: the dialog that tells why is
// drawn on top, and its "OK" takes the user home.
#include "online_fixture.hpp"

#include "app/online/match_notices.hpp"

using namespace zepo;
using namespace zepo::testing;
using namespace std::chrono_literals;
using session::GameType;

namespace {

constexpr ui::Color kDialogBackground = 0xFF1C2027;

struct WaitingPagesTest : OnlineFixture {
  // "Continue" on the saved match "old-1"; `settleMs` of time pass after it.
  void continueSaved(int settleMs) {
    signIn();
    saved.remember(GameType::quelt, "ZZ99", "old-1", 2).ignore();
    sched.runUntilIdle();
    onlinescreens::EntryRequest r;
    r.savedMatch = saved.matches().at(0);
    openEntry(r, settleMs);
  }
  void step(int ms) {
    sched.runUntilIdle();
    settle(ms);
  }
  // The share of the keyed node's rectangle drawn in `color`, on the
  // painted screen.
  double shareOf(const std::string& key, ui::Color color) {
    tree.flushLayout();
    auto rect = tree.rectOf(key);
    if (!rect) return 0;
    ui::Image shot = paintTree();
    int all = 0, matching = 0;
    for (int y = int(rect->top); y < int(rect->bottom()); ++y)
      for (int x = int(rect->left); x < int(rect->right()); ++x, ++all)
        if (shot.pixel(x, y) == color) ++matching;
    return all ? double(matching) / all : 0;
  }
};

// One more table of the fixture, for each case of a table of cases.
struct Fresh : WaitingPagesTest {
  void TestBody() override {}
};

// The server refuses the table so fast that the lobby closes while its page
// is still sliding in over the resume host's spinner.
TEST_F(WaitingPagesTest, AFastRefusalLeavesNoSpinnerAndTheDialogIsDrawnOnTop) {
  continueSaved(20);
  ASSERT_TRUE(hasKey("online-waiting") || hasKey("lobby-loading"));
  sched.runUntilIdle();
  ASSERT_TRUE(ch());
  ch()->serverSend({{"type", "authed"}});
  for (int waited = 0; ch()->sentOfType("join").empty() && waited < 200; waited += 10) step(10);
  ASSERT_EQ(ch()->sentOfType("join").size(), 1u);
  EXPECT_TRUE(hasKey("online-waiting")) << "the lobby's page is still coming in over the spinner";
  ch()->serverSend({{"type", "error"}, {"message", "That match has ended"}});
  step(20);
  settle();
  settle();
  EXPECT_FALSE(hasKey("online-waiting")) << "the resume host's spinner stayed";
  EXPECT_FALSE(hasKey("lobby-loading"));
  ASSERT_TRUE(hasKey(online::kMatchGoneDialogKey));
  EXPECT_TRUE(hittable("match-gone-dialog-ok"));
  EXPECT_GT(shareOf(online::kMatchGoneDialogKey, kDialogBackground), 0.5) << "the dialog is not drawn on top";
  EXPECT_TRUE(saved.matches().empty());

  tap("match-gone-dialog-ok");
  settle();
  EXPECT_FALSE(hasKey(online::kMatchGoneDialogKey));
  EXPECT_TRUE(hasKey("test-home"));
  EXPECT_FALSE(nav->canPop());
}

// Escape and "Cancel" leave every waiting page for the page below, which
// is drawn again.
TEST_F(WaitingPagesTest, EveryWaitingPageCanBeLeft) {
  struct Case {
    const char* name;
    int settleMs;       // time after "Continue" before the user leaves
    const char* leave;  // a key to tap; Escape when null
  };
  const Case cases[] = {
      {"Escape on the resume host's spinner", 0, nullptr},
      {"Escape on the lobby's spinner, the page still coming in", 40, nullptr},
      {"Escape on the lobby's spinner", 1000, nullptr},
      {"Cancel on the lobby's spinner", 1000, "lobby-cancel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh t;
    t.continueSaved(c.settleMs);
    ASSERT_TRUE(t.hasKey("online-waiting") || t.hasKey("lobby-loading"));
    if (c.leave) {
      t.tap(c.leave);
    } else {
      EXPECT_TRUE(t.nav->handleBack());
    }
    t.settle();
    t.settle();
    EXPECT_FALSE(t.hasKey("online-waiting"));
    EXPECT_FALSE(t.hasKey("lobby-loading"));
    EXPECT_TRUE(t.hasKey("test-home"));
    EXPECT_FALSE(t.nav->canPop());
    EXPECT_EQ(t.saved.matches().size(), 1u) << "leaving a wait keeps the saved match";
  }
}

}  // namespace
