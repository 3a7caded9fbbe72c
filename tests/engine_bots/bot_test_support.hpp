// Support for the computer-player tests: the engine library opened with dlopen
// as the application opens it, calls by export name, and a compact notation
// for cards, hands, tricks and bot views ("H10 SA", "1:H9 0:HK*").
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "support/engine_lib.hpp"

namespace bots_test {

using Json = nlohmann::ordered_json;

using Engine = engine_lib::Exports<Json>;

// ---- notation ----

// "H10", "SA", "DK", "C2", "HJ", "SQ", also "S14".
inline Json card(std::string_view tok) {
  if (tok.size() < 2) throw std::invalid_argument("bad card " + std::string(tok));
  const std::string suit(1, tok[0]);
  const std::string_view r = tok.substr(1);
  int rank = 0;
  if (r == "J") rank = 11;
  else if (r == "Q") rank = 12;
  else if (r == "K") rank = 13;
  else if (r == "A") rank = 14;
  else rank = std::stoi(std::string(r));
  return Json{{"suit", suit}, {"rank", rank}};
}

inline std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::istringstream in{std::string(text)};
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

inline Json cards(std::string_view text) {
  Json out = Json::array();
  for (const auto& w : words(text)) out.push_back(card(w));
  return out;
}

// The compact name of a card JSON: {"suit":"H","rank":10} -> "H10".
inline std::string name(const Json& c) {
  const int r = c.at("rank").get<int>();
  std::string rank;
  switch (r) {
    case 11: rank = "J"; break;
    case 12: rank = "Q"; break;
    case 13: rank = "K"; break;
    case 14: rank = "A"; break;
    default: rank = std::to_string(r);
  }
  return c.at("suit").get<std::string>() + rank;
}

inline std::string name(const std::string& card_json) { return name(Json::parse(card_json)); }

// "1:H9 0:HK* 3:H2": plays in order; "*" marks the trick's winner.
struct Trick {
  int lead = 0;
  int winner = -1;
  Json plays = Json::array();
};

inline Trick trick(std::string_view text) {
  Trick t;
  bool first = true;
  for (auto w : words(text)) {
    const auto colon = w.find(':');
    const int seat = std::stoi(w.substr(0, colon));
    std::string c = w.substr(colon + 1);
    if (!c.empty() && c.back() == '*') {
      c.pop_back();
      t.winner = seat;
    }
    if (first) t.lead = seat;
    first = false;
    t.plays.push_back(Json{{"seat", seat}, {"card", card(c)}});
  }
  if (t.winner < 0) t.winner = t.lead;
  return t;
}

// "1:H 3:SH": per seat, the suits it is known void in.
template <std::size_t N>
inline Json voids(std::string_view text) {
  Json out = Json::array();
  for (std::size_t i = 0; i < N; ++i) out.push_back(Json::array());
  for (auto w : words(text)) {
    const auto colon = w.find(':');
    const int seat = std::stoi(w.substr(0, colon));
    for (char s : w.substr(colon + 1)) out[seat].push_back(std::string(1, s));
  }
  return out;
}

// Completed tricks: explicit ones, then the "played" cards packed four (six)
// to a trick, led and won by filler_seat.
template <std::size_t N>
inline Json history(const std::vector<std::string>& tricks, std::string_view played, int filler_seat) {
  Json out = Json::array();
  for (const auto& t : tricks) {
    const Trick parsed = trick(t);
    out.push_back(Json{{"leadSeat", parsed.lead}, {"winnerSeat", parsed.winner}, {"plays", parsed.plays}});
  }
  const auto filler = words(played);
  for (std::size_t i = 0; i < filler.size(); i += N) {
    Json plays = Json::array();
    for (std::size_t j = i; j < filler.size() && j < i + N; ++j) {
      plays.push_back(Json{{"seat", (filler_seat + static_cast<int>(j - i)) % static_cast<int>(N)}, {"card", card(filler[j])}});
    }
    out.push_back(Json{{"leadSeat", filler_seat}, {"winnerSeat", filler_seat}, {"plays", plays}});
  }
  return out;
}

inline Json suit_or_null(const std::string& s) { return s.empty() ? Json(nullptr) : Json(s); }

// A four-seat bot view in the notation.
struct QView {
  int seat = 0;
  std::string trump = "S";  // "" for none
  std::string hand;
  std::string trick;                  // current trick
  std::vector<std::string> tricks;    // completed tricks with their winners
  std::string played;                 // further played cards, in filler tricks
  std::string voids;
  std::vector<int> sizes;             // hand sizes; default: own hand size for every seat

  Json json() const {
    const Json own = cards(hand);
    Json sz = Json::array();
    for (int i = 0; i < 4; ++i) sz.push_back(sizes.empty() ? static_cast<int>(own.size()) : sizes[i]);
    Json cur{{"leadSeat", seat}, {"plays", Json::array()}};
    if (!trick.empty()) {
      const Trick t = bots_test::trick(trick);
      cur = Json{{"leadSeat", t.lead}, {"plays", t.plays}};
    }
    return Json{{"seat", seat},
                {"teammateSeat", seat ^ 2},
                {"dealerSeat", 0},
                {"hakemSeat", 3},
                {"trumpSuit", suit_or_null(trump)},
                {"ownHand", own},
                {"handSizes", sz},
                {"phase", "playing"},
                {"turnSeat", seat},
                {"currentTrick", cur},
                {"trickHistory", history<4>(tricks, played, seat ^ 1)},
                {"tricksWon", {0, 0}},
                {"roundWins", {0, 0}},
                {"roundNumber", 1},
                {"voidSuits", bots_test::voids<4>(voids)}};
  }
  std::string text() const { return json().dump(); }
};

// A six-seat bot view in the notation.
struct BView {
  int seat = 0;
  std::string quelt;  // "" for none yet
  std::string hand;
  std::string trick;
  std::vector<std::string> tricks;
  std::string played;
  std::string voids;
  std::vector<int> sizes;
  std::string phase = "playing";
  std::optional<std::pair<int, int>> highest_bid;  // seat, amount
  int bid_minimum = 6;
  std::optional<int> pending;

  Json json() const {
    const Json own = cards(hand);
    Json sz = Json::array();
    for (int i = 0; i < 6; ++i) sz.push_back(sizes.empty() ? static_cast<int>(own.size()) : sizes[i]);
    Json cur{{"leadSeat", seat}, {"plays", Json::array()}};
    if (!trick.empty()) {
      const Trick t = bots_test::trick(trick);
      cur = Json{{"leadSeat", t.lead}, {"plays", t.plays}};
    }
    Json mates = Json::array();
    for (int s = 0; s < 6; ++s) {
      if (s != seat && (s & 1) == (seat & 1)) mates.push_back(s);
    }
    Json bid = nullptr;
    if (highest_bid) bid = Json{{"seat", highest_bid->first}, {"amount", highest_bid->second}};
    return Json{{"seat", seat},
                {"teammateSeats", mates},
                {"dealerSeat", 5},
                {"phase", phase},
                {"biddingRound", 1},
                {"bidMinimum", bid_minimum},
                {"highestBid", bid},
                {"bidTurnSeat", seat},
                {"bidderSeat", highest_bid ? Json(highest_bid->first) : Json(nullptr)},
                {"queltSuit", suit_or_null(quelt)},
                {"pendingQueltSeat", pending ? Json(*pending) : Json(nullptr)},
                {"ownHand", own},
                {"handSizes", sz},
                {"turnSeat", seat},
                {"currentTrick", cur},
                {"trickHistory", history<6>(tricks, played, seat ^ 1)},
                {"tricksWon", {0, 0}},
                {"voidSuits", bots_test::voids<6>(voids)},
                {"leadingTeam", 0},
                {"lead", 0},
                {"handNumber", 1}};
  }
  std::string text() const { return json().dump(); }
};

// ---- tables of cases ----

// One row of a card-choice table: what it shows, the view, the card expected.
template <class View>
struct CardCase {
  const char* what;
  View view;
  const char* expected;
};

// One row of a follow-or-ruff table: the list and the lead suit are passed
// through as they stand, whatever the view's hand holds.
template <class View>
struct FollowOrRuffCase {
  const char* what;
  View view;
  const char* cards;
  const char* lead;
  const char* expected;
};

// The compact name of the card a card-choice export picks for a view.
template <class View>
std::string chosen_card(const char* export_name, const View& view) {
  return name(Engine::get().text(export_name, view.text().c_str()));
}

// The compact name of the card a follow-or-ruff export picks for a row.
template <class View>
std::string follow_or_ruff(const char* export_name, const FollowOrRuffCase<View>& c) {
  const std::string list = cards(c.cards).dump();
  const std::string lead = Json(std::string(c.lead)).dump();
  return name(Engine::get().text(export_name, c.view.text().c_str(), list.c_str(), lead.c_str()));
}

}  // namespace bots_test
