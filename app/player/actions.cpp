/*
 * Builds the diagnostic text of the actions by passing a fixed name and the field, already turned
 * into text, through wrap().
 */
#include "app/player/actions.hpp"

namespace zepo::player {

namespace {

std::string wrap(const char* name, const std::string& field) {
  return std::string(name) + "(" + field + ")";
}

}  // namespace

std::string PlayCardAction::toString() const {
  return wrap("PlayCard", game::dumpJson(card_.toJson()));
}

std::string CutDeckAction::toString() const { return wrap("CutDeck", std::to_string(cutIndex_)); }

std::string DeclareTrumpAction::toString() const {
  return wrap("DeclareTrump", game::suitToJson(suit_));
}

std::string DeferTrumpAction::toString() const {
  return wrap("DeferTrump", std::to_string(position_));
}

std::string PlaceBidAction::toString() const { return wrap("PlaceBid", std::to_string(amount_)); }

// The local static is built on the first call and lives until the program ends, so callers may
// keep the reference.
const PassBidAction& PassBidAction::instance() {
  static const PassBidAction action;
  return action;
}

std::string DeclareQueltAction::toString() const {
  return wrap("DeclareQuelt", game::suitToJson(suit_));
}

}  // namespace zepo::player
