#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "app/platform/file_preference_store.hpp"
#include "app/platform/memory_preference_store.hpp"
#include "app/rt/virtual_scheduler.hpp"
#include "app/shell/analytics.hpp"
#include "app/shell/avatar_catalog.hpp"
#include "app/shell/preferences.hpp"
#include "shell_test_support.hpp"

namespace zepo::shell {
namespace {

using nlohmann::json;

// Every preference object over a file store in a temporary data home, with
// the analytics events recorded and the notifications counted.
class PreferencesTest : public ::testing::Test {
 protected:
  PreferencesTest()
      : xdg_("XDG_DATA_HOME", dir_.path()),
        store_(scheduler_, dir_ / "prefs.json"),
        analytics_(events_),
        difficulty_(scheduler_, store_),
        background_(scheduler_, store_),
        avatar_(scheduler_, store_),
        sound_(scheduler_, store_),
        voice_(scheduler_, store_) {
    for (rt::ChangeNotifier* n : std::initializer_list<rt::ChangeNotifier*>{&difficulty_, &background_, &avatar_,
                                                                           &sound_, &voice_}) {
      n->addListener([this] { ++notifications_; });
    }
  }

  // The preference file's whole content ({} before the first write).
  json file() const {
    auto text = testing::readFile(dir_ / "prefs.json");
    return text ? json::parse(*text) : json::object();
  }
  void seed(const json& contents) { testing::writeFile(dir_ / "prefs.json", contents.dump()); }
  template <class T>
  void await(rt::Future<T> f) {
    scheduler_.runUntilIdle();
    ASSERT_TRUE(f.ready());
    f.get();
  }
  void loadAll() {
    await(difficulty_.load());
    await(background_.load());
    await(avatar_.load());
    await(sound_.load());
    await(voice_.load());
  }

  testing::TempDir dir_;
  testing::ScopedEnvVar xdg_;
  rt::VirtualScheduler scheduler_;
  platform::FilePreferenceStore store_;
  RecordingAnalyticsSink events_;
  ScopedAnalyticsSink analytics_;
  OfflineAiDifficulty difficulty_;
  TableBackgroundPreference background_;
  UserAvatarPreference avatar_;
  SoundPreference sound_;
  VoiceChatPreference voice_;
  int notifications_ = 0;
};

TEST_F(PreferencesTest, FirstStartWithAnEmptyStore) {
  loadAll();
  EXPECT_EQ(file(), (json{{"quelt:offlineAiLevel", 3}, {"quelt:soundMuted", false}}));
  EXPECT_EQ(difficulty_.level(), 3);
  EXPECT_EQ(background_.style(), TableBackgroundStyle::black);
  EXPECT_EQ(avatar_.avatarId(), "male_1");
  EXPECT_FALSE(avatar_.hasPicked());
  EXPECT_EQ(avatar_.assetPath(), "assets/avatars/defaults/male_1.png");
  EXPECT_FALSE(sound_.muted());
  EXPECT_TRUE(voice_.enabled());
  EXPECT_TRUE(events_.events.empty());
}

TEST_F(PreferencesTest, StoredValueCases) {
  struct Case {
    const char* name;
    json stored;
    int level;
    TableBackgroundStyle style;
    std::string avatar;
    bool picked;
    bool muted;
    bool voice;
    json fileAfter;  // the file after every load
  };
  const Case cases[] = {
      {"all valid",
       {{"quelt:offlineAiLevel", 1}, {"quelt:tableBackground", "redFelt"}, {"quelt:userAvatar", "special_fox"},
        {"quelt:soundMuted", true}, {"quelt:voiceChatEnabled", false}},
       1, TableBackgroundStyle::redFelt, "special_fox", true, true, false,
       {{"quelt:offlineAiLevel", 1}, {"quelt:tableBackground", "redFelt"}, {"quelt:userAvatar", "special_fox"},
        {"quelt:soundMuted", true}, {"quelt:voiceChatEnabled", false}}},
      {"level 0, case-different background, unknown avatar",
       {{"quelt:offlineAiLevel", 0}, {"quelt:tableBackground", "GreenFelt"}, {"quelt:userAvatar", "male_9"}},
       3, TableBackgroundStyle::black, "male_1", false, false, true,
       {{"quelt:offlineAiLevel", 3}, {"quelt:tableBackground", "GreenFelt"}, {"quelt:userAvatar", "male_9"},
        {"quelt:soundMuted", false}}},
      {"level 4 and a display name for the background",
       {{"quelt:offlineAiLevel", 4}, {"quelt:tableBackground", "Green felt"}},
       3, TableBackgroundStyle::black, "male_1", false, false, true,
       {{"quelt:offlineAiLevel", 3}, {"quelt:tableBackground", "Green felt"}, {"quelt:soundMuted", false}}},
      {"character avatar and engraved suits",
       {{"quelt:offlineAiLevel", 2}, {"quelt:tableBackground", "engravedSuits"}, {"quelt:userAvatar", "leo-lion"},
        {"quelt:soundMuted", false}},
       2, TableBackgroundStyle::engravedSuits, "leo-lion", true, false, true,
       {{"quelt:offlineAiLevel", 2}, {"quelt:tableBackground", "engravedSuits"}, {"quelt:userAvatar", "leo-lion"},
        {"quelt:soundMuted", false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    platform::FilePreferenceStore store(scheduler_, dir / "prefs.json");
    testing::writeFile(dir / "prefs.json", c.stored.dump());
    OfflineAiDifficulty difficulty(scheduler_, store);
    TableBackgroundPreference background(scheduler_, store);
    UserAvatarPreference avatar(scheduler_, store);
    SoundPreference sound(scheduler_, store);
    VoiceChatPreference voice(scheduler_, store);
    await(difficulty.load());
    await(background.load());
    await(avatar.load());
    await(sound.load());
    await(voice.load());
    EXPECT_EQ(difficulty.level(), c.level);
    EXPECT_EQ(background.style(), c.style);
    EXPECT_EQ(avatar.avatarId(), c.avatar);
    EXPECT_EQ(avatar.hasPicked(), c.picked);
    EXPECT_EQ(sound.muted(), c.muted);
    EXPECT_EQ(voice.enabled(), c.voice);
    EXPECT_EQ(json::parse(*testing::readFile(dir / "prefs.json")), c.fileAfter);
  }
  EXPECT_TRUE(events_.events.empty());
}

TEST_F(PreferencesTest, SettersChangeNotifyTrackAndWrite) {
  loadAll();
  struct Step {
    const char* name;
    std::function<rt::Future<void>()> call;
    int notifications;                // notifications of this call
    std::vector<std::string> events;  // analytics events of this call
    json fileAfter;
  };
  json f = {{"quelt:offlineAiLevel", 3}, {"quelt:soundMuted", false}};
  auto with = [&f](const char* key, json value) {
    f[key] = std::move(value);
    return f;
  };
  const std::vector<Step> steps = {
      {"setLevel 4 does nothing", [&] { return difficulty_.setLevel(4); }, 0, {}, f},
      {"setLevel same does nothing", [&] { return difficulty_.setLevel(3); }, 0, {}, f},
      {"setLevel 1", [&] { return difficulty_.setLevel(1); }, 1, {"offline_ai_difficulty_changed"},
       with("quelt:offlineAiLevel", 1)},
      {"setStyle same: notify and write, no event", [&] { return background_.setStyle(TableBackgroundStyle::black); },
       1, {}, with("quelt:tableBackground", "black")},
      {"setStyle new", [&] { return background_.setStyle(TableBackgroundStyle::greenFelt); }, 1,
       {"background_changed"}, with("quelt:tableBackground", "greenFelt")},
      {"setAvatarKey same: picked, notify, write, no event", [&] { return avatar_.setAvatarKey("male_1"); }, 1, {},
       with("quelt:userAvatar", "male_1")},
      {"setAvatarKey new", [&] { return avatar_.setAvatarKey("maya-moon"); }, 1, {"avatar_changed"},
       with("quelt:userAvatar", "maya-moon")},
      {"setMuted same does nothing", [&] { return sound_.setMuted(false); }, 0, {}, f},
      {"setMuted true", [&] { return sound_.setMuted(true); }, 1, {}, with("quelt:soundMuted", true)},
      {"setEnabled same does nothing", [&] { return voice_.setEnabled(true); }, 0, {}, f},
      {"setEnabled false", [&] { return voice_.setEnabled(false); }, 1, {}, with("quelt:voiceChatEnabled", false)},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    int before = notifications_;
    std::size_t eventsBefore = events_.events.size();
    auto done = step.call();
    EXPECT_EQ(notifications_ - before, step.notifications) << "notified before the write completes";
    await(done);
    std::vector<std::string> names;
    for (std::size_t i = eventsBefore; i < events_.events.size(); ++i) names.push_back(events_.events[i].name);
    EXPECT_EQ(names, step.events);
    EXPECT_EQ(file(), step.fileAfter);
  }
  EXPECT_TRUE(avatar_.hasPicked());
  ASSERT_EQ(events_.events.size(), 3u);
  EXPECT_EQ(events_.events[0].properties, (json{{"ai_level", 1}}));
  EXPECT_EQ(events_.events[1].properties, (json{{"background_id", "greenFelt"}}));
  EXPECT_EQ(events_.events[2].properties, (json{{"avatar_id", "maya-moon"}}));
}

TEST_F(PreferencesTest, QuickCallsWriteInCallOrder) {
  loadAll();
  auto a = background_.setStyle(TableBackgroundStyle::redFelt);
  auto b = background_.setStyle(TableBackgroundStyle::engravedSuits);
  await(a);
  await(b);
  EXPECT_EQ(file()["quelt:tableBackground"], "engravedSuits");
}

TEST(PreferencesStoreFailures, UnavailableIsIgnoredOtherFailuresPropagate) {
  rt::VirtualScheduler scheduler;
  platform::MemoryPreferenceStore store(scheduler);
  store.setUnavailable(true);
  OfflineAiDifficulty difficulty(scheduler, store);
  SoundPreference sound(scheduler, store);
  UserAvatarPreference avatar(scheduler, store);
  int notified = 0;
  sound.addListener([&] { ++notified; });

  auto loads = {difficulty.load(), sound.load(), avatar.load()};
  scheduler.runUntilIdle();
  for (const auto& f : loads) EXPECT_TRUE(f.succeeded());
  EXPECT_EQ(difficulty.level(), 3);

  auto muted = sound.setMuted(true);
  EXPECT_TRUE(sound.muted());  // the in-memory value and its notification stay
  EXPECT_EQ(notified, 1);
  scheduler.runUntilIdle();
  EXPECT_TRUE(muted.succeeded());

  store.setUnavailable(false);
  store.failNext(platform::MemoryPreferenceStore::Op::set,
                 std::make_exception_ptr(platform::PreferenceStoreError("disk full")));
  auto failing = avatar.setAvatarKey("female_2");
  EXPECT_EQ(avatar.avatarId(), "female_2");
  scheduler.runUntilIdle();
  ASSERT_TRUE(failing.failed());
  EXPECT_THROW(failing.get(), platform::PreferenceStoreError);

  // A value of the wrong type is not "unavailable": the load fails.
  store.put("quelt:offlineAiLevel", "3");
  auto wrongType = difficulty.load();
  scheduler.runUntilIdle();
  EXPECT_TRUE(wrongType.failed());
  wrongType.ignore();
}

TEST(SoundMuted, FollowsTheRegisteredPreference) {
  rt::VirtualScheduler scheduler;
  platform::MemoryPreferenceStore store(scheduler);
  registerSoundPreference(nullptr);
  EXPECT_FALSE(isSoundMuted());
  SoundPreference sound(scheduler, store);
  registerSoundPreference(&sound);
  EXPECT_FALSE(isSoundMuted());
  sound.setMuted(true).ignore();
  EXPECT_TRUE(isSoundMuted());
  registerSoundPreference(nullptr);
  EXPECT_FALSE(isSoundMuted());
  scheduler.runUntilIdle();
}

TEST(TableBackground, NamesAndLookup) {
  const char* names[] = {"black", "greenFelt", "redFelt", "engravedSuits"};
  for (std::size_t i = 0; i < kTableBackgroundStyles.size(); ++i) {
    EXPECT_EQ(tableBackgroundName(kTableBackgroundStyles[i]), names[i]);
    EXPECT_EQ(tableBackgroundFromId(std::string(names[i])), kTableBackgroundStyles[i]);
  }
  EXPECT_EQ(tableBackgroundFromId(std::nullopt), std::nullopt);
  EXPECT_EQ(tableBackgroundFromId(std::string("redfelt")), std::nullopt);
  EXPECT_EQ(tableBackgroundFromId(std::string("")), std::nullopt);
}

TEST(OfflineAiLevel, Accepts1To3) {
  for (int level : {-1, 0, 4, 100}) EXPECT_FALSE(isOfflineAiLevel(level)) << level;
  for (int level : {1, 2, 3}) EXPECT_TRUE(isOfflineAiLevel(level)) << level;
}

}  // namespace
}  // namespace zepo::shell
