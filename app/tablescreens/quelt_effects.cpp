/*
 * Draws the moving overlays of one play at a time over the table: a card in flight, a trick swept
 * to its winner, deal packets, and the trump flight and reveal. The owner hands in a config
 * through `update`, and each build reads the current progress and sends the play to one drawing
 * routine by its kind. Positions come from optional geometry callbacks, and whatever a callback
 * cannot place is left out rather than drawn at a default spot. Beside the nodes, every routine
 * records what it drew in `elements_`, so that list describes the latest build only.
 */
#include "app/tablescreens/quelt_effects.hpp"

#include <algorithm>
#include <cmath>

#include "app/chrome/theme.hpp"
#include "app/table/card_faces.hpp"
#include "app/table/game_layout.hpp"
#include "app/table/score_line.hpp"
#include "app/table/score_packet.hpp"
#include "app/table/trump_badge.hpp"
#include "app/table/trump_flights.hpp"
#include "app/tablescreens/quelt_screen_rules.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::tablescreens {

using player::PlayKind;
using ui::make;
using ui::NodePtr;
using ui::Point;
using Kind = QueltFxElement::Kind;

namespace {

// A face of the table size, as cards on the felt and in flight are drawn.
NodePtr tableFace(const game::Card& card, const table::CardSize& size, bool highlighted) {
  table::PlayingCardFace f;
  f.card = card;
  f.size = size;
  f.dimmed = false;
  f.glow = true;
  f.cornerIndex = true;
  f.pipOnly = false;
  f.highlighted = highlighted;
  return f.build();
}

// The key goes on the child before any wrapping, so it stays on the innermost node whether or not
// a scale or opacity wrapper is present. Opacity is clamped only when below 1: -0.1 becomes 0,
// while 1.2 gets no wrapper at all.
NodePtr placed(Point center, ui::Size size, double scale, double opacity, NodePtr child, std::string key) {
  child->setKey(std::move(key));
  if (scale != 1) child = ui::Transform::scale(scale, std::move(child));
  if (opacity < 1) child = make<ui::Opacity>(std::clamp(opacity, 0.0, 1.0), std::move(child));
  return ui::Positioned::at(center, size, std::move(child));
}

}  // namespace

QueltFxLayer::QueltFxLayer(std::function<double()> progress) : progress_(std::move(progress)) {}

void QueltFxLayer::update(QueltFxConfig config) {
  config_ = std::move(config);
  markNeedsBuild();
}

// Progress is read inside the layout callback, not stored by `update`. A missing progress function
// counts as 0, and out-of-range values are held to 0..1 before any frame is computed.
NodePtr QueltFxLayer::build() {
  return make<ui::IgnorePointer>(make<ui::LayoutBuilder>([this](const ui::BoxConstraints& bc) -> NodePtr {
    // An unbounded side becomes 0, since a box of infinite size cannot be laid out. The reveal
    // needs a real size and draws nothing then.
    ui::Size layer{std::isfinite(bc.maxWidth) ? bc.maxWidth : 0, std::isfinite(bc.maxHeight) ? bc.maxHeight : 0};
    return effect(layer, std::clamp(progress_ ? progress_() : 0.0, 0.0, 1.0));
  }));
}

// Must list the same kinds as the switch in `effect`; a kind added to only one of them would be
// reported as drawn without being drawn, or the reverse.
bool QueltFxLayer::draws(PlayKind kind) {
  switch (kind) {
    case PlayKind::cardPlayed:
    case PlayKind::trickWon:
    case PlayKind::trumpDeclared:
    case PlayKind::trumpDeferred:
    case PlayKind::trumpRevealed:
    case PlayKind::dealBurst:
      return true;
    default:
      return false;
  }
}

NodePtr QueltFxLayer::effect(ui::Size layer, double t) {
  // Cleared before the play is looked at, so a null play leaves an empty stack and no stale
  // elements.
  elements_.clear();
  std::vector<NodePtr> out;
  if (const auto* play = config_.play.get()) {
    switch (play->kind) {
      case PlayKind::cardPlayed:
        cardFlight(t, out);
        break;
      case PlayKind::trickWon:
        trickSweep(t, out);
        break;
      case PlayKind::trumpDeclared:
      case PlayKind::trumpDeferred:
        trumpFlight(t, out);
        break;
      case PlayKind::trumpRevealed:
        deferredReveal(t, layer, out);
        break;
      case PlayKind::dealBurst:
        dealPackets(t, out);
        break;
      default:
        break;  // banners and the cut replay are drawn elsewhere
    }
  }
  return make<ui::SizedBox>(layer.width, layer.height,
                            make<ui::Stack>(std::move(out), ui::Alignment::topLeft(), ui::StackFit::expand));
}

void QueltFxLayer::cardFlight(double t, std::vector<NodePtr>& out) {
  const auto& play = *config_.play;
  if (!play.card || !play.seat) return;
  const auto& g = config_.geometry;
  auto from = g.flightOrigin ? g.flightOrigin(*play.seat) : std::nullopt;
  auto to = g.slotCenter ? g.slotCenter(*play.seat) : std::nullopt;
  if (!from || !to) return;
  table::GameLayout layout = table::GameLayout::of(*this);
  table::CardSize card = layout.tableCard();
  bool mine = *play.seat == config_.mySeat;
  // The last argument is the hand card's width over the table card's: 90 against 60 gives 1.5.
  auto f = CardFlightFrame::at(t, config_.durationMs, *from, *to, mine, layout.handCard().width / card.width);
  bool highlighted = config_.flightLeader == *play.seat;
  out.push_back(placed(f.center, card.size(), f.scale, f.opacity, tableFace(*play.card, card, highlighted),
                         "quelt-fx-card"));
  elements_.push_back({Kind::card, *play.seat, f.center, f.scale, f.opacity, highlighted});
}

// Cards are added in `paintOrder`, later ones on top, and seats without a card in the trick are
// skipped. The packet is added last, above them, and does not depend on any card still being
// visible.
void QueltFxLayer::trickSweep(double t, std::vector<NodePtr>& out) {
  const auto& play = *config_.play;
  if (!play.winnerSeat) return;
  const auto& g = config_.geometry;
  int w = *play.winnerSeat;
  auto centre = g.ringCenter ? g.ringCenter(w) : std::nullopt;
  if (!centre) return;
  table::CardSize card = table::GameLayout::of(*this).tableCard();
  SweepFrame f = SweepFrame::at(t);
  for (int seat : config_.paintOrder) {
    auto it = config_.trickCards.find(seat);
    if (it == config_.trickCards.end() || f.cardOpacity <= 0) continue;  // faded out: nothing to draw
    auto slot = g.slotCenter ? g.slotCenter(seat) : std::nullopt;
    if (!slot) continue;
    Point at = f.cardCenter(*slot, *centre);
    bool highlighted = seat == w && f.winnerHighlighted;
    out.push_back(placed(at, card.size(), f.cardScale, f.cardOpacity, tableFace(it->second, card, highlighted),
                           "quelt-fx-sweep-" + std::to_string(seat)));
    elements_.push_back({Kind::sweptCard, seat, at, f.cardScale, f.cardOpacity, highlighted});
  }
  if (f.packet <= 0 || !g.stackDotCenter) return;
  // Seat parity is the team: seats 0 and 2 give 0, seats 1 and 3 give 1. The same test on `mySeat`
  // below tells the dot callback whether the stack is the viewer's own.
  int team = w & 1;
  int won = config_.tricksWon[team];
  // The slots are sized for one trick more than `tricksWon` holds, so that count must not yet
  // include the trick being swept. With 3 won, the callback gets 3 and a row sized for 4.
  int slots = table::teamStackSlots(quelt_fx::kRoundTarget, won + 1);
  auto dot = g.stackDotCenter(team, won, slots, team == (config_.mySeat & 1));
  if (!dot) return;
  table::TrickScorePacketOverlay packet;
  packet.from = *centre;
  packet.travel = *dot - *centre;
  packet.progress = f.packet;
  packet.color = chrome::teamColor(team);
  auto packetNode = packet.build();
  packetNode->setKey("quelt-fx-packet");
  out.push_back(ui::Positioned::fill(packetNode));
  auto frame = table::ScorePacketFrame::at(packet.from, packet.travel, f.packet);
  // The head is given by its top left corner, while elements record centres: corner (100, 40) with
  // size 20 gives (110, 50).
  Point head = frame.head.topLeft + Point{frame.head.size / 2, frame.head.size / 2};
  elements_.push_back({Kind::packet, w, head, frame.head.scale, frame.fade, false});
}

void QueltFxLayer::dealPackets(double t, std::vector<NodePtr>& out) {
  const auto& g = config_.geometry;
  auto source = g.ringCenter ? g.ringCenter(config_.dealerSeat) : std::nullopt;
  if (!source) return;
  table::GameLayout layout = table::GameLayout::of(*this);
  table::DealPacketVisual visual{layout.scale};
  auto order = queltDealOrder(config_.dealerSeat);
  // `i` is the place in the deal order and selects the packet's frame and key; the element records
  // the seat instead. A packet that is not visible at this progress, or has no target, is skipped
  // without shifting the others' places.
  for (int i = 0; i < int(order.size()); ++i) {
    int seat = order[i];
    // The viewer's packet flies to the hand, the others to the seat's ring.
    auto target = seat == config_.mySeat ? (g.handCenter ? g.handCenter() : std::nullopt)
                                         : (g.ringCenter ? g.ringCenter(seat) : std::nullopt);
    if (!target) continue;
    auto f = DealPacketFrame::at(i, t, *source, *target);
    if (!f.visible) continue;
    out.push_back(placed(f.center, visual.boxSize(), 1, f.opacity, visual.build(), "quelt-fx-deal-" + std::to_string(i)));
    elements_.push_back({Kind::dealPacket, seat, f.center, 1, f.opacity, false});
  }
}

void QueltFxLayer::trumpFlight(double t, std::vector<NodePtr>& out) {
  const auto& play = *config_.play;
  const auto& g = config_.geometry;
  // Nothing is drawn at the very end of the flight, so the last frame at progress 1 is empty.
  if (!play.hakemSeat || t >= 1) return;
  auto from = g.ringCenter ? g.ringCenter(*play.hakemSeat) : std::nullopt;
  auto to = g.badgeCenter ? g.badgeCenter() : std::nullopt;
  if (!from || !to) return;
  table::TrumpFlyOverlay fly;
  if (play.kind == PlayKind::trumpDeclared) fly.suit = play.suit;
  else if (play.position) fly.label = table::SuitBidBadge::deferredPositionLabel(*play.position);
  fly.progress = t;
  fly.from = *from;
  fly.to = *to;
  fly.badgeSize = table::GameLayout::of(*this).badgeSize;
  auto flyNode = fly.build();
  flyNode->setKey("quelt-fx-trump");
  out.push_back(ui::Positioned::fill(flyNode));
  auto frame = fly.frame();
  // The scale is recorded relative to the badge: a side of 60 over a badge of 40 gives 1.5.
  elements_.push_back({Kind::trumpFlight, *play.hakemSeat, frame.center, frame.side / fly.badgeSize, 1, false});
}

void QueltFxLayer::deferredReveal(double t, ui::Size layer, std::vector<NodePtr>& out) {
  const auto& play = *config_.play;
  const auto& g = config_.geometry;
  if (!play.card || layer.width <= 0 || layer.height <= 0) return;
  // The play's own seat wins; the config's is used only when the play carries none.
  int hakem = play.hakemSeat.value_or(config_.hakemSeat);
  auto from = hakem == config_.mySeat ? (g.handCenter ? g.handCenter() : std::nullopt)
                                      : (g.ringCenter ? g.ringCenter(hakem) : std::nullopt);
  auto to = g.badgeCenter ? g.badgeCenter() : std::nullopt;
  if (!from || !to) return;
  table::DeferredRevealOverlay reveal;
  reveal.card = *play.card;
  reveal.progress = t;
  reveal.from = *from;
  // The midpoint is a fraction of the layer, which is why an empty layer was refused above.
  reveal.middle = {layer.width * quelt_fx::kRevealViaX, layer.height * quelt_fx::kRevealViaY};
  reveal.to = *to;
  reveal.layout = table::GameLayout::of(*this);
  auto revealNode = reveal.build();
  revealNode->setKey("quelt-fx-reveal");
  out.push_back(ui::Positioned::fill(revealNode));
  auto frame = reveal.frame();
  elements_.push_back({Kind::reveal, hakem, frame.cardCenter, 1, 1, false});
}

}  // namespace zepo::tablescreens
