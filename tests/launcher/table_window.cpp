/*
 * Drives a running match by polling the window's table of keys and clicking the rectangles found
 * there. Widgets appear and move on their own time, so a step clicks, waits for a key to appear or
 * vanish, and tries again within a limit. start() has to come first, since the other steps look
 * for keys of the table it brings up. open() and playACard() both run answerPrompts() before they
 * click, so a pending prompt does not hold them up.
 */
#include "table_window.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace zepo::test {

using nlohmann::json;

TableWindow::TableWindow(PrivateSession& session, const std::string& game, const std::string& size,
                         const std::string& name, const std::vector<std::string>& extraEnv)
    : AppWindow(session, name.empty() ? game + "-" + size : name, extraEnv), game_(game), size_(size) {}

double TableWindow::shoot(const std::string& shot) const { return AppWindow::shoot(shot, name() + "-"); }

void TableWindow::start() {
  ASSERT_TRUE(launch({ZEPO_LAUNCHER_PATH}));
  ASSERT_TRUE(place(size_, "home-quick-" + game_));
  // The outer wait repeats the click whenever 3 seconds pass without a hand, for up to 20 seconds
  // in all.
  ASSERT_TRUE(waitFor([&] {
    click("home-quick-" + game_);
    return waitFor([&] { return has(key("hand")); }, 3000);
  }, 20000)) << log();
}

bool TableWindow::answerPrompts() {
  // Keys are read afresh each round because one answer can bring up the next prompt. Repeated
  // presses on a stubborn prompt also count towards the 40.
  for (int answered = 0; answered < 40; ++answered) {
    json k = keys();
    std::string prompt;
    double fy = 0.5;
    for (auto& [name, _] : k.items()) {
      bool deck = name.rfind("cut-deck-", 0) == 0 && name.find("-flight") == std::string::npos &&
                  name != "cut-deck-close" && !k.contains("cut-deck-close");
      if (deck) fy = 0.1;  // a press on the deck's top face skips the cut
      bool suit = name.rfind("suit-select-", 0) == 0 && name.size() > 7 &&
                  name.compare(name.size() - 7, 7, "-hearts") == 0;
      bool pass = name.rfind("bid-panel-", 0) == 0 && name.size() > 5 &&
                  name.compare(name.size() - 5, 5, "-pass") == 0;
      if (deck || suit || pass) {
        prompt = name;
        break;
      }
    }
    if (prompt.empty()) return true;
    click(prompt, 0.5, fy);
    if (!waitFor([&] { return !has(prompt); }, 1500)) continue;  // still coming in: press again
  }
  return false;
}


std::vector<std::string> TableWindow::otherSeats() const {
  json k = keys();
  std::vector<std::string> seats;
  std::string mine;
  double lowest = -1;
  for (int s = 0; s < 6; ++s) {
    auto r = rect(k, key("seat-" + std::to_string(s)));
    if (!r) continue;
    seats.push_back(key("seat-" + std::to_string(s)));
    // Top grows downwards, so the largest one is the user's seat; on a tie the lower seat number
    // wins.
    if (r->top > lowest) lowest = r->top, mine = seats.back();
  }
  seats.erase(std::remove(seats.begin(), seats.end(), mine), seats.end());
  return seats;
}


bool TableWindow::open(const std::string& tapKey, const std::string& shownKey) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (!answerPrompts()) return false;
    click(tapKey);
    // A click can land while the target is still settling, so it is tried
    // again; the wait for its result is long enough for a slow build (a
    // sanitizer on a busy machine) to answer the first click.
    if (waitFor([&] { return has(shownKey); }, 8000)) return true;
  }
  return false;
}


void TableWindow::expectTable(const std::string& after) const {
  EXPECT_TRUE(waitFor([&] { return has(key("root")) && has(key("hand")); }, 5000)) << "after " << after;
  EXPECT_GT(shoot(after), 0.2) << "a black window after " << after;
}


bool TableWindow::playACard() {
  return waitFor([&] {
    if (!answerPrompts()) return false;
    json k = keys();
    std::vector<std::pair<double, std::string>> faces;
    for (auto& [name, r] : k.items())
      if (name.rfind("hand-face-", 0) == 0 && name != "hand-face-drag-tip")
        faces.push_back({r.value("left", 0.0), name});
    std::sort(faces.begin(), faces.end());
    // A card that stays in the hand after its two clicks gives way to its left neighbour. If none
    // leaves, the outer wait starts over with new keys.
    for (size_t i = faces.size(); i-- > 0;) {
      auto r = *rect(k, faces[i].second);
      // Aims at the strip the next card leaves uncovered: with a width of 80 and the next card 30
      // further right, the click lands at 15 / 80 = 0.1875 of the width.
      double visible = i + 1 < faces.size() ? std::min(r.width, faces[i + 1].first - faces[i].first) : r.width;
      click(r, visible * 0.5 / r.width, 0.6);  // select
      click(r, visible * 0.5 / r.width, 0.6);  // play
      if (waitFor([&] { return !has(faces[i].second); }, 400)) return true;
    }
    return false;
  }, 90000);
}


}  // namespace zepo::test
