// An offline match lives through the process being killed mid-match: the
// draft is written whenever a trick ends, so the next start offers
// "Continue" and the table comes back with the hand of that trick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "table_window.hpp"

namespace zepo::test {
namespace {

using nlohmann::json;
using namespace nlohmann::literals;

// The draft the preference file holds (the file is replaced whole, so a
// read never sees half of it); none when there is none.
std::optional<json> savedDraft(const AppWindow& w) {
  const json prefs = json::parse(readFile(w.preferencesFile().string()), nullptr, false);
  if (!prefs.is_object() || !prefs.contains("quelt:offlineMatchDraft")) return std::nullopt;
  const auto& text = prefs["quelt:offlineMatchDraft"];
  if (!text.is_string()) return std::nullopt;
  json draft = json::parse(text.get<std::string>(), nullptr, false);
  if (!draft.is_object()) return std::nullopt;
  return draft;
}

// The user's hand in a Quelt draft, as the table keys its cards.
std::set<std::string> handKeys(const json& draft) {
  std::set<std::string> keys;
  const json hands = draft.value("/match/round/hands"_json_pointer, json::array());
  const auto seat = static_cast<std::size_t>(draft.value("mySeat", 0));
  if (!hands.is_array() || seat >= hands.size() || !hands[seat].is_array()) return keys;
  for (const json& card : hands[seat])
    keys.insert("hand-face-" + card.value("suit", "") + std::to_string(card.value("rank", 0)));
  return keys;
}

// The hand's cards on screen.
std::set<std::string> handOnScreen(const AppWindow& w) {
  std::set<std::string> keys;
  const json onScreen = w.keys();
  for (auto& [name, _] : onScreen.items())
    if (name.rfind("hand-face-", 0) == 0 && name != "hand-face-drag-tip") keys.insert(name);
  return keys;
}

TEST(ContinueAfterKill, AQueltMatchKilledAfterATrickContinuesAtThatTrick) {
  PrivateSession session;
  if (!session.start()) GTEST_SKIP() << session.error();
  if (!hasProgram("xdotool")) GTEST_SKIP() << "needs xdotool";
  TableWindow w(session, "quelt", "1280x720", "continue-after-kill");
  w.start();
  if (HasFatalFailure()) return;
  EXPECT_FALSE(savedDraft(w).has_value()) << "a new match has no draft before its first trick";

  // The user's first card ends the first trick (the computer players play
  // theirs at once); its end is saved without a pause, a quit or a close.
  ASSERT_TRUE(w.playACard()) << w.log();
  ASSERT_TRUE(waitFor([&] { return savedDraft(w).has_value(); })) << w.log();
  w.shoot("before-kill");

  w.kill();
  // What the killed process left: a trick or more played, the user's hand
  // short of the 13 cards dealt.
  const std::optional<json> draft = savedDraft(w);
  ASSERT_TRUE(draft.has_value());
  EXPECT_EQ(draft->value("gameType", ""), "quelt");
  const std::set<std::string> hand = handKeys(*draft);
  EXPECT_GE(hand.size(), 1u);
  EXPECT_LT(hand.size(), 13u);
  std::remove(w.keysFile().c_str());
  ASSERT_TRUE(w.launch({ZEPO_LAUNCHER_PATH}));
  ASSERT_TRUE(w.place(w.size(), "home-continue")) << "home offers Continue";
  ASSERT_TRUE(waitFor([&] {
    w.click("home-continue");
    return waitFor([&] { return w.has(w.key("hand")); }, 3000);
  }, 20000)) << w.log();
  // The table holds the hand the draft saved at that trick.
  EXPECT_TRUE(waitFor([&] { return handOnScreen(w) == hand; })) << w.keys().dump();
  w.expectTable("continue");
}

}  // namespace
}  // namespace zepo::test
