// The table's actions: what the user decided, handed to the event player's
// act() and from there to the player port. Each action is an immutable value
// with at most one field and a short text form for diagnostics.
#pragma once

#include <string>

#include "app/game/cards.hpp"

namespace zepo::player {

class PlayerAction {
 public:
  virtual ~PlayerAction() = default;
  // The action's name followed by its field in parentheses, e.g.
  // "CutDeck(17)".
  virtual std::string toString() const = 0;

 protected:
  PlayerAction() = default;
  PlayerAction(const PlayerAction&) = default;
  PlayerAction& operator=(const PlayerAction&) = default;
};

// Both games.
class PlayCardAction final : public PlayerAction {
 public:
  explicit PlayCardAction(game::Card card) : card_(card) {}
  const game::Card& card() const { return card_; }
  std::string toString() const override;

 private:
  game::Card card_;
};

// Both games. 0 and the deck's length leave the deck uncut.
class CutDeckAction final : public PlayerAction {
 public:
  explicit CutDeckAction(int cutIndex) : cutIndex_(cutIndex) {}
  int cutIndex() const { return cutIndex_; }
  std::string toString() const override;

 private:
  int cutIndex_;
};

// Quelt: the hakem names the trump suit.
class DeclareTrumpAction final : public PlayerAction {
 public:
  explicit DeclareTrumpAction(game::Suit suit) : suit_(suit) {}
  game::Suit suit() const { return suit_; }
  std::string toString() const override;

 private:
  game::Suit suit_;
};

// Quelt: the hakem defers the trump to the card at `position` (11 or 13).
class DeferTrumpAction final : public PlayerAction {
 public:
  explicit DeferTrumpAction(int position) : position_(position) {}
  int position() const { return position_; }
  std::string toString() const override;

 private:
  int position_;
};

// Boli: a bid of `amount` tricks.
class PlaceBidAction final : public PlayerAction {
 public:
  explicit PlaceBidAction(int amount) : amount_(amount) {}
  int amount() const { return amount_; }
  std::string toString() const override;

 private:
  int amount_;
};

// Boli: a pass in the auction. There is one instance.
class PassBidAction final : public PlayerAction {
 public:
  static const PassBidAction& instance();
  std::string toString() const override { return "PassBid()"; }

 private:
  PassBidAction() = default;
};

// Boli: the bidder's trump suit.
class DeclareQueltAction final : public PlayerAction {
 public:
  explicit DeclareQueltAction(game::Suit suit) : suit_(suit) {}
  game::Suit suit() const { return suit_; }
  std::string toString() const override;

 private:
  game::Suit suit_;
};

}  // namespace zepo::player
