// The launched application at a table of one game (Quelt or Boli) at a
// window size, driven as a user would: the prompts answered, other seats
// tapped, overlays opened, a card played.
#pragma once

#include <string>
#include <vector>

#include "app_window.hpp"

namespace zepo::test {

class TableWindow : public AppWindow {
 public:
  // `name` tells this window apart (its pictures are named after it); the
  // game and size when empty.
  TableWindow(PrivateSession& session, const std::string& game, const std::string& size, const std::string& name = "",
              const std::vector<std::string>& extraEnv = {});

  const std::string& game() const { return game_; }
  const std::string& size() const { return size_; }
  // The table's key of `part` ("hand" -> "quelt-hand").
  std::string key(const std::string& part) const { return game_ + "-" + part; }
  void escape() const { press("Escape"); }
  double shoot(const std::string& shot) const;

  // Opens the launcher at the window size and starts a quick match.
  void start();
  // Answers what the table asks of the user (the cut, a trump, a bid: the
  // first choice each time) until it asks nothing. False when a prompt does
  // not go.
  bool answerPrompts();
  // The seats other than the user's own (the seat nearest the bottom edge).
  std::vector<std::string> otherSeats() const;
  // Opens an overlay by tapping `tapKey` until `shownKey` is there (a prompt
  // that came up in between is answered first).
  bool open(const std::string& tapKey, const std::string& shownKey);
  // The match is on screen: the table's keys and a picture that is not black.
  void expectTable(const std::string& after) const;
  // Plays one card: taps the hand's cards from the right until one leaves it.
  bool playACard();

 private:
  std::string game_, size_;
};

}  // namespace zepo::test
