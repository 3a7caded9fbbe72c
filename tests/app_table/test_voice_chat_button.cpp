// The voice chat button against the voice chat controller over scripted
// rooms, in virtual time: its look in each voice state, a tap toggling the
// microphone, the refused microphone, and switching voice on through the
// confirmation dialog.
#include <gtest/gtest.h>

#include "app/online/scripted_voice_rooms.hpp"
#include "app/online/voice_chat_controller.hpp"
#include "app/platform/memory_preference_store.hpp"
#include "app/rt/log.hpp"
#include "app/rt/virtual_scheduler.hpp"
#include "app/table/voice_chat_button.hpp"
#include "app/ui/gestures.hpp"
#include "app/ui/navigator.hpp"

namespace zepo::table {
namespace {

using std::chrono::milliseconds;
using State = online::VoiceConnectionState;

// Credentials answered at once.
struct InstantCredentials : online::VoiceCredentialsSource {
  explicit InstantCredentials(rt::Scheduler& s) : s(s) {}
  // The string passed in is ignored: each request gets the same URL and token, in a future that is
  // already resolved on return.
  rt::Future<online::VoiceCredentials> fetch(const std::string&) override {
    return rt::makeReadyFuture(s, online::VoiceCredentials{"wss://voice.test", "token"});
  }
  rt::Scheduler& s;
};

// Joins a real controller, preference and button to scripted rooms and an in-memory store, all on
// one virtual scheduler. `sched` is declared first because the other members take a reference to
// it, and so it is destroyed last. A test calls mount() first, since seatOther() uses the
// controller that mount() creates; the state is then read from the button's look, the controller
// and the scripted room.
struct VoiceButtonFixture : ::testing::Test {
  rt::VirtualScheduler sched;
  // The 10 ms interval matches the step in which the tests below advance time, so a running
  // animation can tick once per step.
  ui::SchedulerTicker ticker{sched, milliseconds(10)};
  ui::ScopedTicker scope{ticker};
  rt::LogCapture logs;
  online::ScriptedVoiceRooms rooms{sched};
  InstantCredentials credentials{sched};
  online::RecordingCrashCapture crashes;
  platform::MemoryPreferenceStore store{sched};
  shell::VoiceChatPreference preference{sched, store};
  std::unique_ptr<online::VoiceChatController> voice;
  ui::Tree tree{nullptr, &sched};
  std::shared_ptr<ui::Navigator> nav;
  std::shared_ptr<VoiceChatButton> button;
  rt::Micros now{0};

  VoiceButtonFixture() { tree.setSize({390, 844}); }
  // The tree is emptied and pending work drained while the controller still exists, because the
  // button refers to it. The second drain runs what the released controller left queued.
  ~VoiceButtonFixture() override {
    tree.setRoot(nullptr);
    tree.flushLayout();
    sched.runUntilIdle();
    button.reset();
    voice.reset();
    sched.runUntilIdle();
  }
  // A controller with voice `enabled`, the button mounted on a page.
  void mount(bool enabled) {
    // Only the off state is written, so mount(true) relies on the preference still being on.
    // Draining lets the write finish before the button is created.
    if (!enabled) {
      preference.setEnabled(false);
      sched.runUntilIdle();
    }
    voice = std::make_unique<online::VoiceChatController>(sched, rooms, credentials, enabled, [](bool) {},
                                                          crashes);
    button = ui::make<VoiceChatButton>(sched, *voice, preference);
    nav = ui::make<ui::Navigator>(sched);
    tree.setRoot(nav);
    // The page's builder captures its own copy of the pointer, so it keeps showing this button
    // even if the fixture's `button` is later reassigned.
    auto b = button;
    nav->push(ui::make<ui::PageRoute>([b] { return ui::make<ui::Center>(b); }));
    settle();
  }
  void seatOther() {
    voice->updatePresence(true, "m1");
    settle();
  }
  // Moves virtual time on by 3 * 400 = 1200 ms, with layout on both sides of each step, so that
  // work started by one layout can finish and show in the next. mount(), seatOther() and tap() all
  // end with it.
  void settle() {
    for (int i = 0; i < 3; ++i) {
      tree.flushLayout();
      sched.advance(milliseconds(400));
      tree.flushLayout();
    }
  }
  void tap(const std::string& key) {
    auto r = tree.rectOf(key);
    // A fatal assertion leaves only this helper: with the key absent the test is marked failed but
    // carries on without the tap.
    ASSERT_TRUE(r.has_value()) << key;
    // Event time is kept apart from the scheduler's clock; the step gives successive taps distinct
    // times, 500 ms apart.
    now += milliseconds(500);
    ui::PointerEvent e;
    e.kind = ui::PointerKind::down;
    e.position = {r->left + r->width / 2, r->top + r->height / 2};
    e.time = now;
    tree.dispatchPointer(e);
    e.kind = ui::PointerKind::up;
    tree.dispatchPointer(e);
    settle();
  }
};

TEST_F(VoiceButtonFixture, TakesNoSpaceWhileNoOtherHumanIsSeated) {
  mount(true);
  voice->updatePresence(false, "m1");
  settle();
  EXPECT_FALSE(button->look().visible);
  EXPECT_FALSE(tree.rectOf(VoiceChatButton::kKey).has_value());
  // The button itself stays mounted with an empty rectangle; only the keyed part inside it is
  // absent, which is why the lookup by key finds nothing.
  auto own = button->rectInRoot();
  ASSERT_TRUE(own.has_value());
  EXPECT_DOUBLE_EQ(own->width, 0);
  EXPECT_DOUBLE_EQ(own->height, 0);

  seatOther();
  auto r = tree.rectOf(VoiceChatButton::kKey);
  ASSERT_TRUE(r.has_value());
  EXPECT_DOUBLE_EQ(r->width, 52);
  EXPECT_DOUBLE_EQ(r->height, 52);
}

TEST_F(VoiceButtonFixture, LooksFollowTheVoiceState) {
  // Has to be set before the connection starts: a hanging connect holds the connecting state until
  // completeConnect() is called.
  rooms.defaultMode = online::ScriptedVoiceRooms::ConnectMode::hang;
  mount(true);
  seatOther();
  ASSERT_EQ(voice->state(), State::connecting);
  auto look = button->look();
  EXPECT_TRUE(look.connecting);
  EXPECT_TRUE(look.crossedOut);
  EXPECT_EQ(look.iconColor, kVoiceIdleGrey);
  EXPECT_EQ(look.tooltip, "Connecting…");

  rooms.room()->completeConnect();
  settle();
  ASSERT_EQ(voice->state(), State::connected);
  look = button->look();
  EXPECT_FALSE(look.connecting);
  EXPECT_TRUE(look.crossedOut);
  EXPECT_EQ(look.iconColor, kVoiceMutedRed);
  EXPECT_EQ(look.tooltip, "Unmute");
  EXPECT_DOUBLE_EQ(button->iconOpacity(), 1.0);

  tap(VoiceChatButton::kKey);
  ASSERT_FALSE(voice->selfMuted());
  EXPECT_TRUE(rooms.room()->micEnabled());
  look = button->look();
  EXPECT_FALSE(look.crossedOut);
  EXPECT_EQ(look.iconColor, kVoiceTalkTeal);
  EXPECT_EQ(look.tooltip, "Mute yourself");
  EXPECT_FALSE(look.speaking);
  EXPECT_DOUBLE_EQ(button->iconOpacity(), 1.0);
  // The line records the state before the toggle, hence muted=true although the player is unmuted
  // by now.
  EXPECT_TRUE(logs.contains("VoiceChatButton: tapped, connected=true muted=true enabled=true"));

  // Pulsing only while the player's own voice is detected.
  rooms.room()->setSpeakers({"me"});
  settle();
  ASSERT_TRUE(button->look().speaking);
  ASSERT_TRUE(button->pulseRunning());
  // Starting at the opposite extremes lets the first sample replace both.
  double low = 1, high = 0;
  // One second in 10 ms steps must cover nearly the whole pulse: opacity is 0.55 at pulse 0, 0.775
  // at 0.5 and 1.0 at 1, so the bounds below need a pulse under about 0.11 and one over about
  // 0.89.
  for (int i = 0; i < 100; ++i) {
    sched.advance(milliseconds(10));
    double o = button->iconOpacity();
    EXPECT_NEAR(o, 0.55 + 0.45 * button->pulse(), 1e-9);
    low = std::min(low, o);
    high = std::max(high, o);
  }
  EXPECT_LT(low, 0.6);
  EXPECT_GT(high, 0.95);

  rooms.room()->setSpeakers({});
  settle();
  EXPECT_DOUBLE_EQ(button->iconOpacity(), 1.0);

  tap(VoiceChatButton::kKey);
  EXPECT_TRUE(voice->selfMuted());
  EXPECT_FALSE(rooms.room()->micEnabled());
  EXPECT_EQ(button->look().tooltip, "Unmute");
}

// Frames the tree asked for and 10 ms slices in which anything ticked on
// the frame clock, over `ms` of virtual time; each frame is laid out and
// taken as the root view would.
struct FrameCount {
  int frames = 0, tickingSlices = 0;
};
// Requests left from earlier are laid out and cleared first, so only new ones count. Each slice
// adds at most one frame, however many changes asked for it, and 1000 ms therefore gives at most
// 100.
FrameCount countFrames(ui::Tree& tree, rt::VirtualScheduler& sched, ui::SchedulerTicker& ticker, int ms) {
  tree.flushLayout();
  tree.clearFrameRequest();
  FrameCount n;
  for (int t = 0; t < ms; t += 10) {
    sched.advance(milliseconds(10));
    if (ticker.activeCount() > 0) ++n.tickingSlices;
    if (!tree.frameRequested()) continue;
    ++n.frames;
    tree.flushLayout();
    tree.clearFrameRequest();
  }
  return n;
}

// A button that only waits (hidden with nobody else seated, voice off, or
// connected and silent, muted or not) asks for no frame and keeps nothing on
// the frame clock for ten seconds; the talking icon pulses again at once and
// stops when the player falls silent.
TEST_F(VoiceButtonFixture, AWaitingButtonAsksForNoFrame) {
  struct Case {
    const char* what;
    bool enabled, seated, unmuted;
  };
  for (const Case& c : {Case{"nobody else seated", true, false, false}, Case{"voice off", false, true, false},
                        Case{"connected, muted", true, true, false}, Case{"connected, talking to nobody", true, true, true}}) {
    SCOPED_TRACE(c.what);
    mount(c.enabled);
    if (c.seated) seatOther();
    if (c.unmuted) tap(VoiceChatButton::kKey);
    // Checks that the setup reached the intended state; otherwise a tap that failed to unmute
    // would make the silent case pass for the wrong reason.
    ASSERT_EQ(voice->selfMuted(), !c.unmuted);
    EXPECT_FALSE(button->pulseRunning());
    const FrameCount waiting = countFrames(tree, sched, ticker, 10000);
    EXPECT_EQ(waiting.frames, 0);
    EXPECT_EQ(waiting.tickingSlices, 0);
    if (c.unmuted) {
      rooms.room()->setSpeakers({"me"});
      settle();
      EXPECT_TRUE(button->pulseRunning());
      const FrameCount talking = countFrames(tree, sched, ticker, 1000);
      // Out of 100 slices, 90 leaves room for a few in which no frame is requested.
      EXPECT_GE(talking.frames, 90);
      rooms.room()->setSpeakers({});
      settle();
      EXPECT_FALSE(button->pulseRunning());
      EXPECT_DOUBLE_EQ(button->iconOpacity(), 1.0);
      EXPECT_EQ(countFrames(tree, sched, ticker, 1000).frames, 0);
    }
    // The cases share one fixture, so each is taken down in the destructor's order before the next
    // mount().
    tree.setRoot(nullptr);
    tree.flushLayout();
    sched.runUntilIdle();
    button.reset();
    voice.reset();
    sched.runUntilIdle();
    // The voice-off case stored false and mount(true) does not undo that, so the preference is
    // switched back on here.
    preference.setEnabled(true);
    sched.runUntilIdle();
  }
}

TEST_F(VoiceButtonFixture, RefusedMicrophoneOffersARetry) {
  rooms.micFails = true;
  mount(true);
  seatOther();
  tap(VoiceChatButton::kKey);
  ASSERT_TRUE(voice->microphoneDenied());
  EXPECT_EQ(button->look().tooltip, "Microphone access denied — tap to retry");
  EXPECT_TRUE(voice->selfMuted());
  // The colour is the same as for ordinary muting; the tooltip is what tells a refusal apart.
  EXPECT_EQ(button->look().iconColor, kVoiceMutedRed);

  rooms.micFails = false;
  tap(VoiceChatButton::kKey);
  EXPECT_FALSE(voice->selfMuted());
  EXPECT_TRUE(rooms.room()->micEnabled());
  EXPECT_EQ(button->look().tooltip, "Mute yourself");
}

TEST_F(VoiceButtonFixture, VoiceOffIsGreyAndCrossedOutAndCancelChangesNothing) {
  mount(false);
  seatOther();
  auto look = button->look();
  EXPECT_TRUE(look.visible);
  EXPECT_TRUE(look.crossedOut);
  EXPECT_FALSE(look.connecting);
  EXPECT_EQ(look.iconColor, kVoiceIdleGrey);
  EXPECT_EQ(look.tooltip, "Voice chat is off — tap to turn on");
  // With voice off, a seated player alone must not open a room.
  EXPECT_TRUE(rooms.rooms().empty());

  tap(VoiceChatButton::kKey);
  ASSERT_TRUE(tree.rectOf(VoiceChatButton::kDialogCancelKey).has_value());
  tap(VoiceChatButton::kDialogCancelKey);
  EXPECT_FALSE(tree.rectOf(VoiceChatButton::kDialogCancelKey).has_value());
  EXPECT_FALSE(preference.enabled());
  EXPECT_FALSE(voice->enabled());
  EXPECT_TRUE(rooms.rooms().empty());
  EXPECT_TRUE(logs.contains("VoiceChatButton: tapped, connected=false muted=true enabled=false"));
}

TEST_F(VoiceButtonFixture, ConfirmingTurnsVoiceOnAndThePlayerEndsUpTalking) {
  mount(false);
  seatOther();
  tap(VoiceChatButton::kKey);
  tap(VoiceChatButton::kDialogConfirmKey);
  EXPECT_FALSE(tree.rectOf(VoiceChatButton::kDialogConfirmKey).has_value());
  EXPECT_TRUE(preference.enabled());
  EXPECT_EQ(store.data().at(shell::VoiceChatPreference::kKey), true);
  EXPECT_TRUE(voice->enabled());
  // No completeConnect() is needed, as the default mode connects by itself. Unlike a player who
  // joins with voice already on and starts muted, one who has just confirmed ends up unmuted.
  ASSERT_EQ(voice->state(), State::connected);
  EXPECT_FALSE(voice->selfMuted());
  EXPECT_TRUE(rooms.room()->micEnabled());
  EXPECT_EQ(button->look().iconColor, kVoiceTalkTeal);
}

TEST_F(VoiceButtonFixture, ConfirmingAfterTheButtonWasRemovedStoresNothing) {
  mount(false);
  seatOther();
  rt::Promise<bool> answer(sched);
  int asked = 0;
  // The callback replaces the dialog with a future the test resolves itself, so the answer can be
  // held back until the button is gone.
  button = ui::make<VoiceChatButton>(sched, *voice, preference, [&](const ui::Node&) {
    ++asked;
    return answer.future();
  });
  auto b = button;
  nav->pushReplacement(ui::make<ui::PageRoute>([b] { return ui::make<ui::Center>(b); }));
  settle();
  tap(VoiceChatButton::kKey);
  ASSERT_EQ(asked, 1);
  tree.setRoot(nullptr);  // the player left the table
  tree.flushLayout();
  sched.runUntilIdle();
  // Both `button` and `b` keep the object alive, so the answer does reach a living button; being
  // out of the tree is what must make it drop a yes.
  answer.setValue(true);
  sched.runUntilIdle();
  EXPECT_FALSE(preference.enabled());
  EXPECT_FALSE(voice->enabled());
  EXPECT_TRUE(rooms.rooms().empty());
}

}  // namespace
}  // namespace zepo::table
