// The notices around a match as state: toast durations and replacement,
// the kicked dialog's title, the connection banner by status; and the
// application lifecycle hooks.
#include <gtest/gtest.h>

#include "app/online/app_lifecycle.hpp"
#include "app/online/match_notices.hpp"
#include "app/rt/error_sink.hpp"
#include "app/rt/virtual_scheduler.hpp"

using namespace zepo;
using namespace zepo::online;
using namespace std::chrono_literals;
using Status = session::SocketConnectionStatus;

namespace {

// Both show methods go through a member pointer, so one body checks each duration at its edges. In
// the 3 s row the message is still there after 2999 ms and gone 1 ms later; the 4 s row does the
// same at 3999 ms.
TEST(TimedToast, ARejectedMoveShowsForThreeSecondsAndAKickForFour) {
  struct Case {
    const char* name;
    void (TimedToast::*show)(std::string);
    rt::Micros lasts;
  };
  for (const Case& c : {Case{"rejected", &TimedToast::showRejectedMove, 3s},
                        Case{"kicked", &TimedToast::showSeatKicked, 4s}}) {
    SCOPED_TRACE(c.name);
    rt::VirtualScheduler s;
    TimedToast toast(s);
    int notifications = 0;
    auto sub = toast.listen([&] { ++notifications; });
    (toast.*c.show)("hello");
    EXPECT_EQ(toast.message(), std::optional<std::string>("hello"));
    s.advance(c.lasts - 1ms);
    EXPECT_TRUE(toast.message());
    s.advance(1ms);
    EXPECT_FALSE(toast.message());
    // One notification for the message appearing and one for it expiring. The listener is attached
    // before the show call, so neither is missed.
    EXPECT_EQ(notifications, 2);
  }
}

// Replacing or clearing a toast has to make the earlier timer harmless, because that timer's
// moment still passes on the same scheduler.
TEST(TimedToast, ANewerToastIsNeverClearedByAnOlderOnesTime) {
  rt::VirtualScheduler s;
  TimedToast toast(s);
  toast.showRejectedMove("first");
  s.advance(2s);
  toast.showSeatKicked("second");
  s.advance(1500ms);  // the first one's 3 s are over
  EXPECT_EQ(toast.message(), std::optional<std::string>("second"));
  // The second toast was 1.5 s old, so 2.5 s more brings it to exactly its own 4 s, counted from
  // when it was shown and not from the first toast.
  s.advance(2500ms);
  EXPECT_FALSE(toast.message());

  toast.show("third", 10s);
  toast.clear();
  EXPECT_FALSE(toast.message());
  // Runs well past the 10 s that the cleared toast had asked for, so a leftover timer would get
  // its chance to act.
  s.advance(20s);
  EXPECT_FALSE(toast.message());
}

TEST(MatchNotices, TextsOfKicks) {
  EXPECT_EQ(kickedDialogTitle(std::string("inactivity")), "You've been kicked for inactivity.");
  // An unknown reason falls back to the same general title as no reason at all; the raw reason is
  // not shown to the player.
  EXPECT_EQ(kickedDialogTitle(std::string("idle")), "You have been kicked from the match.");
  EXPECT_EQ(kickedDialogTitle(std::nullopt), "You have been kicked from the match.");
  EXPECT_EQ(seatKickedToastText("Ana", "inactivity"), "Ana got kicked (inactivity)");
  EXPECT_EQ(seatKickedToastText("Ana", "host"), "Ana got kicked");
  // An empty name becomes "A player", and an empty reason adds no bracketed suffix.
  EXPECT_EQ(seatKickedToastText("", ""), "A player got kicked");
}

// Visible states offer either a loader, while a connection is being attempted, or a retry, once it
// has failed, but not both. A plain disconnect stays hidden just like a working connection.
TEST(MatchNotices, ConnectionBannerByStatus) {
  struct Case {
    Status status;
    bool visible;
    const char* text;
    bool loader;
    bool retry;
    std::uint32_t color;
  };
  const Case cases[] = {
      {Status::connected, false, "", false, false, 0},
      {Status::disconnected, false, "", false, false, 0},
      {Status::connecting, true, "Connecting…", true, false, 0xFF0B0D10},
      {Status::reconnecting, true, "Reconnecting…", true, false, 0xFFA16207},
      {Status::failed, true, "Connection lost", false, true, 0xFFE2574C},
  };
  for (const Case& c : cases) {
    ConnectionBannerContent content = connectionBannerContent(c.status);
    SCOPED_TRACE(c.text);
    EXPECT_EQ(content.visible, c.visible);
    EXPECT_EQ(content.text, c.text);
    EXPECT_EQ(content.loader, c.loader);
    EXPECT_EQ(content.retry, c.retry);
    EXPECT_EQ(content.textColor, c.color);
  }
}

TEST(AppLifecycle, HooksRunUntilTheirRegistrationGoesAndExitWaitsForAll) {
  rt::VirtualScheduler s;
  AppLifecycle lifecycle(s);
  std::vector<std::string> seen;
  // Left unresolved until later in the test, so the first registration's exit hook keeps the exit
  // request open.
  rt::Promise<void> slowExit(s);
  auto a = lifecycle.add({[&] { seen.push_back("a pause"); }, [&] { seen.push_back("a resume"); },
                          [&] { return slowExit.future(); }});
  // This registration covers the awkward hooks: a pause that throws, a null resume that must be
  // skipped, and an exit that throws directly instead of returning a failed future.
  auto b = lifecycle.add({[&] { throw std::runtime_error("broken hook"); }, nullptr,
                          [&]() -> rt::Future<void> { throw std::runtime_error("exit failed"); }});
  rt::RecordingErrorSink sink;
  rt::ScopedErrorSink scoped(sink);

  lifecycle.pause();
  lifecycle.resume();
  EXPECT_EQ(seen, (std::vector<std::string>{"a pause", "a resume"}));
  EXPECT_EQ(sink.entries().size(), 1u);  // the throwing hook did not stop the others

  auto exit = lifecycle.requestExit();
  s.runUntilIdle();
  // The second registration's exit hook has already failed by now, so the request is still waiting
  // for the slow one alone.
  EXPECT_FALSE(exit.ready());
  slowExit.setValue();
  s.runUntilIdle();
  EXPECT_TRUE(exit.succeeded());  // a failed exit hook does not keep the application
  EXPECT_EQ(sink.entries().size(), 2u);

  // Dropping the handle and calling dispose on it both end a registration. The pause that follows
  // therefore adds nothing to the two entries already seen.
  a.reset();
  b->dispose();
  EXPECT_EQ(lifecycle.listenerCount(), 0u);
  lifecycle.pause();
  EXPECT_EQ(seen.size(), 2u);
}

}  // namespace
