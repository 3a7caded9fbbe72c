// What moves on the Quelt table during a beat: the card flying into the
// trick, the sweep of a won trick to its winner with the score packet that
// follows it, the deal packets, the flight of a declared or deferred trump
// to the badge and the reveal of a deferred trump card.
//
// The layer fills the screen's root stack and ignores input. Every effect is
// a function of the beat's progress, which the screen's beat clock gives;
// the screen rebuilds the layer on each tick, and every point is read again
// from the table's keyed boxes then, so the effects follow a resized window.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/player/quelt_play.hpp"
#include "app/ui/component.hpp"
#include "app/ui/geometry.hpp"

namespace zepo::tablescreens {

// The screen's geometry functions, in root-stack coordinates; none when the
// box is not laid out (the element needing it is skipped for that frame).
struct QueltFxGeometry {
  std::function<std::optional<ui::Point>(int seat)> flightOrigin;
  std::function<std::optional<ui::Point>(int seat)> slotCenter;
  std::function<std::optional<ui::Point>(int seat)> ringCenter;
  std::function<std::optional<ui::Point>(int team, int dotIndex, int slots, bool alignEnd)> stackDotCenter;
  std::function<std::optional<ui::Point>()> badgeCenter;
  std::function<std::optional<ui::Point>()> handCenter;
};

struct QueltFxConfig {
  std::shared_ptr<const player::QueltPlay> play;
  double durationMs = 0;
  int mySeat = 0;
  int dealerSeat = 0;
  int hakemSeat = 0;
  std::array<int, 2> tricksWon{};  // by team, presented
  std::vector<int> paintOrder;     // the trick's seats, later cards on top
  std::map<int, game::Card> trickCards;
  std::optional<int> flightLeader;  // the trick's leader after the flying card
  QueltFxGeometry geometry;
};

// One element drawn in the last frame (for tests and tools).
struct QueltFxElement {
  enum class Kind { card, sweptCard, packet, dealPacket, trumpFlight, reveal };
  Kind kind;
  int seat = -1;  // the card's or packet's seat, when one
  ui::Point center;
  double scale = 1;
  double opacity = 1;
  bool highlighted = false;
};

class QueltFxLayer : public ui::Component {
 public:
  explicit QueltFxLayer(std::function<double()> progress);
  void update(QueltFxConfig config);
  const QueltFxConfig& config() const { return config_; }
  const std::vector<QueltFxElement>& elements() const { return elements_; }
  std::string typeName() const override { return "QueltFxLayer"; }
  // Whether the layer draws a beat of this kind (and moves with its clock);
  // banners and the cut replay are drawn elsewhere.
  static bool draws(player::PlayKind kind);

 protected:
  ui::NodePtr build() override;

 private:
  ui::NodePtr effect(ui::Size layer, double t);
  void cardFlight(double t, std::vector<ui::NodePtr>& out);
  void trickSweep(double t, std::vector<ui::NodePtr>& out);
  void dealPackets(double t, std::vector<ui::NodePtr>& out);
  void trumpFlight(double t, std::vector<ui::NodePtr>& out);
  void deferredReveal(double t, ui::Size layer, std::vector<ui::NodePtr>& out);

  std::function<double()> progress_;
  QueltFxConfig config_;
  std::vector<QueltFxElement> elements_;
};

}  // namespace zepo::tablescreens
