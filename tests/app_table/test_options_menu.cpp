// The options menu over a table: which rows and buttons an offline and an
// online table get, the switches writing their preferences and following
// them, the dimmed layer closing on a tap outside the card, and the round
// menu button in the corner.
#include <gtest/gtest.h>

#include "app/online/scripted_voice_rooms.hpp"
#include "app/online/voice_chat_controller.hpp"
#include "app/platform/memory_preference_store.hpp"
#include "app/rt/virtual_scheduler.hpp"
#include "app/shell/preferences.hpp"
#include "app/social/share_actions.hpp"
#include "app/table/options_menu.hpp"
#include "app/ui/gestures.hpp"
#include "app/ui/offscreen.hpp"
#include "app_online/voice_test_support.hpp"
#include "app_table/table_fixture.hpp"

namespace zepo::table {
namespace {

using std::chrono::milliseconds;

// Mounts the options menu above a table that counts taps, and drives it through keys, taps and
// virtual time. The options passed in decide what the card holds: a callback brings its button,
// and a voice row needs both a controller and a preference. The switches write to real preference
// and controller objects on a memory store, so the tests can change either end and look at the
// other. Mounting again replaces the tree, while calls, preferences and controllers live on for
// the whole test.
struct OptionsMenuFixture : test_support::SpacedTapFixture {
  // Declared before the preferences, which keep using it: members are built in this order and
  // destroyed in reverse.
  platform::MemoryPreferenceStore store{sched};
  shell::SoundPreference sound{sched, store};
  shell::VoiceChatPreference voicePref{sched, store};
  // A device where voice rooms can be joined, and one where they cannot.
  online::ScriptedVoiceRooms rooms{sched};
  online::UnavailableVoiceRooms noRooms{sched};
  online::fakes::ScriptedCredentials credentials{sched};
  std::vector<bool> reportedMutes;
  online::VoiceChatController voice{sched, rooms, credentials, true, [this](bool m) { reportedMutes.push_back(m); }};
  online::VoiceChatController voiceUnavailable{sched, noRooms, credentials, true, [](bool) {}};
  std::shared_ptr<OptionsMenu> menu;
  std::vector<std::string> calls;
  int tableTaps = 0;

  void TearDown() override {
    // The menu goes first because it works with the controllers. They are disposed next, and the
    // last run lets the work still queued finish while the members it may use exist.
    unmount();
    voice.dispose();
    voiceUnavailable.dispose();
    sched.runUntilIdle();
  }
  // Sets no share callback and no voice objects, which is what makes the menu an offline one.
  OptionsMenu::Options offline() {
    OptionsMenu::Options o;
    o.onClose = [this] { calls.push_back("close"); };
    o.onRestart = [this] { calls.push_back("restart"); };
    o.onQuit = [this] { calls.push_back("quit"); };
    o.quitLabel = "Quit";
    o.sound = &sound;
    return o;
  }
  OptionsMenu::Options online() {
    OptionsMenu::Options o;
    o.onClose = [this] { calls.push_back("close"); };
    o.onShareInvite = [this] { calls.push_back("share"); };
    o.onQuit = [this] { calls.push_back("quit"); };
    o.quitLabel = "Quit to Home";
    o.sound = &sound;
    o.voice = &voice;
    o.voicePreference = &voicePref;
    return o;
  }
  // The menu over a table that counts the taps reaching it.
  void mount(OptionsMenu::Options options) {
    menu = ui::make<OptionsMenu>(std::move(options));
    // Opaque, so the detector takes part in hit testing although it has no child. A tap that got
    // through the menu would be counted.
    auto table = ui::make<ui::GestureDetector>(nullptr, ui::HitBehavior::opaque);
    table->onTap = [this] { ++tableTaps; };
    // The menu comes after the table in the stack, so it is painted above it and is asked first
    // about a tap.
    tree.setRoot(ui::make<ui::Stack>(std::vector<ui::NodePtr>{ui::Positioned::fill(table), ui::Positioned::fill(menu)},
                                     ui::Alignment::topLeft(), ui::StackFit::expand));
    flush();
  }
  // Reads the store itself and not the preference object. The answer is a future on the virtual
  // scheduler, so the scheduler has to run before value() is taken; an empty result means the key
  // was never written.
  std::optional<bool> stored(const std::string& key) {
    auto f = store.getBool(key);
    sched.runUntilIdle();
    return f.value();
  }
  // Lists the keys in the order written here and not by their place on screen, which is why the
  // caller compares the positions as well.
  std::vector<std::string> shownKeys() {
    std::vector<std::string> keys;
    for (const char* k : {OptionsMenu::kTitleKey, OptionsMenu::kSoundRowKey, OptionsMenu::kVoiceRowKey,
                          OptionsMenu::kShareKey, OptionsMenu::kRestartKey, OptionsMenu::kQuitKey}) {
      if (rect(k)) keys.push_back(k);
    }
    return keys;
  }
};

TEST_F(OptionsMenuFixture, OfflineAndOnlineTablesGetTheirEntriesTopToBottom) {
  struct Case {
    const char* name;
    bool online;
    std::vector<std::string> keys;
    std::vector<std::string> taps;  // the calls of the buttons, in order
  };
  const std::vector<Case> cases = {
      {"offline", false, {"options-title", "options-sound-row", "options-restart", "options-quit"}, {"restart", "quit"}},
      {"online", true,
       {"options-title", "options-sound-row", "options-voice-row", "options-share", "options-quit"},
       {"share", "quit"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases share one fixture, so the calls of the first must not count in the second.
    calls.clear();
    mount(c.online ? online() : offline());
    const auto keys = shownKeys();
    EXPECT_EQ(keys, c.keys);
    // Written as i + 1 < size() because size() - 1 would wrap round to a huge number for an empty
    // list.
    for (std::size_t i = 0; i + 1 < keys.size(); ++i) EXPECT_LT(rect(keys[i])->top, rect(keys[i + 1])->top);

    EXPECT_EQ(menu->showsVoiceRow(), c.online);
    EXPECT_EQ(menu->shareButton() != nullptr, c.online);
    EXPECT_EQ(menu->restartButton() != nullptr, !c.online);
    EXPECT_EQ(menu->quitButton()->contentStyle().color, OptionsMenu::kQuitColor);
    // The buttons are 44 px high with fully rounded ends.
    for (const char* k : {OptionsMenu::kShareKey, OptionsMenu::kRestartKey, OptionsMenu::kQuitKey}) {
      // A button the menu does not have gives no box and is passed over.
      if (auto r = rect(k)) { EXPECT_DOUBLE_EQ(r->height, OptionsMenu::kButtonHeight) << k; }
    }
    EXPECT_DOUBLE_EQ(menu->quitButton()->options().radius, OptionsMenu::kButtonHeight / 2);

    auto card = *rect(OptionsMenu::kCardKey);
    EXPECT_GE(card.width, OptionsMenu::kMinCardWidth);
    EXPECT_LE(card.width, OptionsMenu::kMaxCardWidth);
    // 195 is half of the 390 px wide table, so the card is centred.
    EXPECT_NEAR(card.left + card.width / 2, 195, 1e-6);

    // Buttons report through their callbacks and leave the menu open.
    for (const char* k : {OptionsMenu::kShareKey, OptionsMenu::kRestartKey, OptionsMenu::kQuitKey}) {
      // The tap order is share, restart, quit, so an offline menu records "restart" and then
      // "quit".
      if (rect(k)) tap(k);
    }
    EXPECT_EQ(calls, c.taps);
    EXPECT_TRUE(rect(OptionsMenu::kCardKey));
  }
}

TEST_F(OptionsMenuFixture, TheLabelsAreTheOnesTheScreenPasses) {
  auto o = online();
  // A restart callback on online options brings the restart button too: the button depends on the
  // callback and not on the kind of table.
  o.onRestart = [this] { calls.push_back("restart"); };
  o.shareLabel = "Invite";
  o.restartLabel = "Again";
  o.quitLabel = "Leave";
  mount(std::move(o));
  // Builds the button's content as the button would and reads its text. The node is held in a
  // local because the raw text pointer is valid only as long as it lives. Content that is not
  // plain text gives "?", which fails the comparison instead of reading a null pointer.
  auto label = [](const std::shared_ptr<chrome::PhysicalButton>& b) {
    auto node = b->options().child(b->contentStyle());
    auto* text = dynamic_cast<ui::Text*>(node.get());
    return text ? text->text() : std::string("?");
  };
  EXPECT_EQ(label(menu->shareButton()), "Invite");
  EXPECT_EQ(label(menu->restartButton()), "Again");
  EXPECT_EQ(label(menu->quitButton()), "Leave");
}

TEST_F(OptionsMenuFixture, TheDimmedLayerClosesTheCardDoesNot) {
  mount(offline());
  EXPECT_EQ(*rect(OptionsMenu::kBarrierKey), (ui::Rect{0, 0, 390, 844}));
  auto card = *rect(OptionsMenu::kCardKey);
  tap(ui::Point{card.left + 4, card.top + 4});  // the card itself, off every control
  tap(OptionsMenu::kTitleKey);
  EXPECT_TRUE(calls.empty());
  tap(ui::Point{20, 20});
  // 30 px below the card, so the layer closes on a tap at either side of it, once for each tap.
  tap(ui::Point{card.left + card.width / 2, card.top + card.height + 30});
  EXPECT_EQ(calls, (std::vector<std::string>{"close", "close"}));
  // The layer also keeps its taps from the table: neither the two that close nor the two on the
  // card reach it.
  EXPECT_EQ(tableTaps, 0);

  // The layer is black at 60 % over the whole table.
  auto picture = ui::renderToImage(ui::make<OptionsMenu>(offline()), ui::Size{390, 844}, 1.0);
  // This menu is rendered alone with no table behind it, so a pixel away from the card holds the
  // layer's own colour, alpha included.
  EXPECT_EQ(picture.pixel(5, 5).argb, OptionsMenu::kDimColor.argb);
}

TEST_F(OptionsMenuFixture, TheSoundSwitchWritesTheMutedFlagAndFollowsThePreference) {
  mount(offline());
  // The switch shows sound on while the preference stores muted, so the two are opposites:
  // switching off writes true.
  EXPECT_TRUE(menu->soundSwitchOn());
  tap(OptionsMenu::kSoundSwitchKey);
  EXPECT_TRUE(sound.muted());
  EXPECT_FALSE(menu->soundSwitchOn());
  EXPECT_EQ(stored(shell::SoundPreference::kKey), std::optional<bool>(true));
  tap(OptionsMenu::kSoundSwitchKey);
  EXPECT_FALSE(sound.muted());
  EXPECT_TRUE(menu->soundSwitchOn());

  // A change made elsewhere shows in the row.
  sound.setMuted(true).ignore();
  // Lets the notification run and the row rebuild before the switch is read.
  flush();
  EXPECT_FALSE(menu->soundSwitchOn());
  EXPECT_TRUE(calls.empty());
}

TEST_F(OptionsMenuFixture, TheVoiceSwitchWritesThePreferenceThenTheControllerAndFollowsTheController) {
  mount(online());
  ASSERT_EQ(menu->voiceSwitchOn(), std::optional<bool>(true));
  std::vector<std::string> order;
  // The subscriptions are kept in locals to stay active. They write to the list declared above,
  // which outlives them.
  auto prefSub = voicePref.listen([&] { order.push_back("preference"); });
  auto voiceSub = voice.listen([&] { order.push_back("controller"); });
  tap(OptionsMenu::kVoiceSwitchKey);
  EXPECT_FALSE(voicePref.enabled());
  EXPECT_FALSE(voice.enabled());
  EXPECT_EQ(menu->voiceSwitchOn(), std::optional<bool>(false));
  ASSERT_FALSE(order.empty());
  // Only the first entry is checked: the preference has to speak before the controller, and later
  // notices may come in any number.
  EXPECT_EQ(order.front(), "preference");
  EXPECT_EQ(stored(shell::VoiceChatPreference::kKey), std::optional<bool>(false));

  // Goes past the preference, which was just switched off, and the switch still turns on: it shows
  // the controller's state.
  voice.setEnabled(true);  // the controller changed elsewhere
  flush();
  EXPECT_EQ(menu->voiceSwitchOn(), std::optional<bool>(true));
  EXPECT_TRUE(menu->soundSwitchOn());
}

// Where voice rooms cannot be joined the switch reads off, whatever the
// stored preference, says why, and a tap changes nothing.
TEST_F(OptionsMenuFixture, WithoutVoiceRoomsTheVoiceSwitchIsOffAndSaysWhy) {
  auto o = online();
  o.voice = &voiceUnavailable;
  // The controller itself is enabled, so the switch reading off below comes from the missing voice
  // rooms and not from a setting.
  ASSERT_TRUE(voiceUnavailable.enabled());
  mount(std::move(o));
  EXPECT_EQ(menu->voiceSwitchOn(), std::optional<bool>(false));
  ASSERT_TRUE(rect(OptionsMenu::kVoiceUnavailableKey));
  // The cast result is used without a check; the assertion above has already made sure that a node
  // with this key is laid out.
  EXPECT_EQ(dynamic_cast<ui::Text*>(tree.findByKey(OptionsMenu::kVoiceUnavailableKey))->text(),
            online::kVoiceUnavailable);
  tap(OptionsMenu::kVoiceSwitchKey);
  EXPECT_TRUE(voicePref.enabled());
  EXPECT_TRUE(voiceUnavailable.enabled());
  EXPECT_EQ(menu->voiceSwitchOn(), std::optional<bool>(false));
  // Tests that nothing is stored at all. A stored false would be a value and would fail here.
  EXPECT_FALSE(stored(shell::VoiceChatPreference::kKey));

  mount(online());  // with voice rooms: no note
  EXPECT_FALSE(rect(OptionsMenu::kVoiceUnavailableKey));
}

// "Share Invite" that fails (no mail program) is told on the card, and the
// next attempt starts without the old message; another card's failure is
// not this card's.
TEST_F(OptionsMenuFixture, AFailedInviteShareIsToldOnTheCard) {
  auto o = online();
  bool fail = true;
  o.onShareInvite = [&] {
    // The flag is captured by reference, so the same mounted card can fail on the first tap and
    // succeed on the second. The code is given with spaces and in lower case and appears in the
    // message as ABCD12.
    if (fail) social::inviteShareFailures().report(social::inviteShareFailedText(" abcd12 "));
  };
  mount(std::move(o));
  // Failures go through one shared reporter, so the card has to ignore a report that did not come
  // from its own share button.
  social::inviteShareFailures().report("elsewhere");
  flush();
  EXPECT_FALSE(menu->shareFailure());
  EXPECT_FALSE(rect(OptionsMenu::kShareFailedKey));
  tap(OptionsMenu::kShareKey);
  flush();
  ASSERT_TRUE(menu->shareFailure());
  EXPECT_EQ(*menu->shareFailure(),
            "Couldn't open a mail program to share the invite. Give your friends the code ABCD12 instead.");
  ASSERT_TRUE(rect(OptionsMenu::kShareFailedKey));
  EXPECT_GT(rect(OptionsMenu::kShareFailedKey)->top, rect(OptionsMenu::kShareKey)->top);
  fail = false;
  // The second attempt reports nothing, and starting it is enough to take the old message off the
  // card.
  tap(OptionsMenu::kShareKey);
  flush();
  EXPECT_FALSE(menu->shareFailure());
  EXPECT_FALSE(rect(OptionsMenu::kShareFailedKey));
}

TEST_F(OptionsMenuFixture, AVoiceRowNeedsBothTheControllerAndThePreference) {
  for (int which = 0; which < 2; ++which) {
    auto o = online();
    if (which == 0) o.voice = nullptr;
    if (which == 1) o.voicePreference = nullptr;
    mount(std::move(o));
    EXPECT_FALSE(rect(OptionsMenu::kVoiceRowKey)) << which;
    // Empty and not false: without a row there is no switch state to tell.
    EXPECT_FALSE(menu->voiceSwitchOn()) << which;
  }
}

TEST_F(OptionsMenuFixture, TheMenuButtonSitsInTheCornerAndCallsBack) {
  int opened = 0;
  // The edges are left, top and right, so the corner spans the width up to 4 px from the right
  // side, and the button has to place itself at the right end, at 386 px.
  tree.setRoot(ui::make<ui::Stack>(
      std::vector<ui::NodePtr>{ui::make<ui::Positioned>(ui::Positioned::Edges{0, 0, 4, {}, {}, {}},
                                                        GameOptionsCorner([&] { ++opened; }))},
      ui::Alignment::topLeft(), ui::StackFit::expand));
  flush();
  auto r = rect(GameOptionsButton::kKey);
  ASSERT_TRUE(r);
  EXPECT_DOUBLE_EQ(r->width, 40);
  EXPECT_DOUBLE_EQ(r->height, 40);
  EXPECT_DOUBLE_EQ(r->left + r->width, 390 - 4);
  EXPECT_DOUBLE_EQ(r->top, 0);
  tap(GameOptionsButton::kKey);
  EXPECT_EQ(opened, 1);
  EXPECT_STREQ(GameOptionsButton::kTooltip, "Menu");
}

}  // namespace
}  // namespace zepo::table
