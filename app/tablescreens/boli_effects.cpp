/*
 * Draws the moving effects of a Boli beat over the table: a played card, the sweep of a won trick,
 * the deal, a bid, spoken words and the declared trump. The frame functions turn a time t from 0
 * to 1 into positions, scales and opacities without touching any state. BoliFxLayer runs the
 * clock, picks the effect from the kind of play and asks the geometry callbacks where things are
 * on the table. Each callback may be unset or return nothing, and what depends on it is then left
 * out. The clock starts once on mounting, so a new config alone does not replay an effect.
 */
#include "app/tablescreens/boli_effects.hpp"

#include <algorithm>

#include "app/chrome/theme.hpp"
#include "app/table/card_faces.hpp"
#include "app/table/score_packet.hpp"
#include "app/table/trump_flights.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::tablescreens {

using player::BoliPlayKind;
using ui::make;
using ui::NodePtr;
namespace fx = boli_fx;

namespace {

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// A child of `size` centred on `center`, scaled about its centre and faded.
// Keyed so that tests and tools find where each element is drawn.
NodePtr placed(const std::string& key, Point center, ui::Size size, NodePtr child, double scale = 1,
               double opacity = 1) {
  if (scale != 1) child = make<ui::Transform>(ui::Matrix::scaling(scale, scale), child, ui::Alignment::center());
  // An opacity of 1 or more needs no wrapper, and negative values are raised to 0.
  if (opacity < 1) child = make<ui::Opacity>(std::max(opacity, 0.0), child);
  auto node = ui::Positioned::at(center, size, child);
  node->setKey(key);
  return node;
}

}  // namespace

// ---------------------------------------------------------------- frames

BoliCardFlightFrame BoliCardFlightFrame::at(double t, double beatMs, Point from, Point to, bool mine) {
  BoliCardFlightFrame f;
  // The flight lasts its own fixed time, or the whole beat if that is shorter. In a longer beat f
  // stays at 1 after landing and the card rests in its slot.
  const double flightMs = std::min(beatMs, fx::kCardFlightMs);
  f.f = flightMs > 0 ? clamp01(t * beatMs / flightMs) : 1;
  const double e = ui::curves::easeOutCubic(f.f);
  f.center = from + (to - from) * e;
  const double start = mine ? fx::kOwnCardStartScale : fx::kOtherCardStartScale;
  f.scale = start + (1 - start) * e;
  // Another player's card fades in during the first quarter of the flight: f = 0.1 gives 0.4 and f
  // = 0.25 gives 1. The viewer's own card is opaque from the start.
  f.opacity = mine ? 1 : clamp01(4 * f.f);
  return f;
}

BoliSweepFrame BoliSweepFrame::at(double t) {
  BoliSweepFrame f;
  // The milliseconds are turned into shares of the nominal beat kTrickWonMs, not of the real
  // duration. A beat of another length stretches or squeezes the sweep and the packet together,
  // and their order stays the same.
  f.s = clamp01((t - fx::kSweepStartMs / fx::kTrickWonMs) / (fx::kSweepMs / fx::kTrickWonMs));
  f.m = table::TrickFlyCurve{}(f.s);
  // The cards keep their full strength for the first 40 % of the sweep; s = 0.7 is halfway through
  // the fade.
  f.fade = ui::curves::easeIn(clamp01((f.s - 0.4) / 0.6));
  f.packet = clamp01((t * fx::kTrickWonMs - fx::kPacketStartMs) / fx::kPacketMs);
  return f;
}

std::optional<BoliDealFrame> BoliDealFrame::at(double t, int i, Point origin, Point target) {
  // Packet i leaves i staggers after the first one, and each flies equally long.
  const double f = (t * fx::kDealMs - i * fx::kDealStaggerMs) / fx::kDealFlightMs;
  // Nothing is drawn before a packet leaves or once it has arrived, so waiting packets do not pile
  // up at the origin.
  if (f <= 0 || f >= 1) return std::nullopt;
  BoliDealFrame d;
  d.center = origin + (target - origin) * ui::curves::easeOutCubic(f);
  d.opacity = f > fx::kDealFadeFrom ? (1 - f) / (1 - fx::kDealFadeFrom) : 1;
  return d;
}

BoliBidFrame BoliBidFrame::at(double t, bool ownManualBid) {
  // After a bid made by hand the viewer sees no chip: its time is 0, so b1 is 0 and the orb starts
  // at once.
  const double chip = ownManualBid ? 0 : table::BidBeatPhases::kChipMs;
  const double orb = table::BidBeatPhases::kOrbMs;
  const double total = chip + orb + table::BidBeatPhases::kCapsMs;
  const double b1 = chip / total, b2 = (chip + orb) / total;
  BoliBidFrame f;
  // Testing the chip's length keeps b1 = 0 out of the division. After b2 neither branch applies
  // and the frame keeps its defaults for the rest of the beat.
  if (chip > 0 && t < b1) {
    f.stage = Stage::chip;
    f.progress = clamp01(t / b1);
  } else if (t >= b1 && t < b2) {
    f.stage = Stage::orb;
    f.progress = clamp01((t - b1) / std::clamp(b2 - b1, 0.000001, 1.0));
  }
  return f;
}

BoliSpeechChipFrame BoliSpeechChipFrame::at(double t, bool fadeOut) {
  const double in = ui::curves::easeOut(clamp01(t / fx::kSpeechChipFadeIn));
  // Without fadeOut the chip stays at full strength to the end of the beat. The fade out changes
  // only the opacity; the scale grows from 0.85 to 1 and stays there.
  const double out = fadeOut && t >= fx::kSpeechChipFadeOutFrom
                         ? clamp01(1 - (t - fx::kSpeechChipFadeOutFrom) / (1 - fx::kSpeechChipFadeOutFrom))
                         : 1;
  return {in * out, 0.85 + 0.15 * in};
}

double BoliSpeechChipFrame::boxWidth(const std::string& text) {
  // Counted in characters, not bytes.
  std::size_t chars = 0;
  // In UTF-8 each byte after the first of a character has the top bits 10, so only the other bytes
  // are counted: an é takes two bytes and adds one.
  for (unsigned char c : text) chars += (c & 0xC0) != 0x80;
  // "Pass" has 4 characters and gets the narrow box, while "trump?" has 6 and gets the wide one.
  return chars < 6 ? fx::kSpeechChipNarrow : fx::kSpeechChipWide;
}

NodePtr boliSpeechChip(const std::string& text) {
  ui::Decoration d;
  d.color = ui::Color(0xF0121418);
  d.radius = 12;
  d.borderColor = ui::Color(0x33FFFFFF);
  d.borderWidth = 1;
  auto label = make<ui::Text>(text, ui::TextStyle{}.with(12, 800, ui::Color(0xFFD9DCE1)), ui::TextAlign::center, 1);
  return make<ui::Box>(d, make<ui::Center>(label));
}

// ---------------------------------------------------------------- layer

BoliFxLayer::BoliFxLayer(BoliFxConfig config) : config_(std::move(config)) {}
BoliFxLayer::~BoliFxLayer() = default;

void BoliFxLayer::update(BoliFxConfig config) {
  config_ = std::move(config);
  markNeedsBuild();
}

// The controller is made only once, with the duration known at that moment; a zero duration
// becomes 1 microsecond. Unlike the banner layer, this one rebuilds on each tick.
void BoliFxLayer::didMount() {
  if (controller_) return;
  const auto d = config_.duration.count() > 0 ? config_.duration : rt::Micros(1);
  controller_ = std::make_unique<ui::AnimationController>(tree() ? tree()->ticker() : ui::ticker(), d);
  controller_->addListener([this] { markNeedsBuild(); });
  controller_->forward();
}

void BoliFxLayer::didUnmount() {
  if (controller_) controller_->stop();
}

double BoliFxLayer::beatMs() const {
  // Cut to whole milliseconds but never below 1, so a very short beat still has a length to reckon
  // with.
  return std::max<double>(1, std::chrono::duration_cast<rt::Millis>(config_.duration).count());
}

NodePtr BoliFxLayer::build() { return buildAt(t()); }

// Each case first checks the optional fields that its effect reads without testing, so a play
// lacking one draws an empty stack. A new effect needs the same check here.
NodePtr BoliFxLayer::buildAt(double t) {
  std::vector<NodePtr> out;
  const auto* play = config_.play.get();
  if (play) {
    switch (play->kind) {
      case BoliPlayKind::cardPlayed:
        if (play->card && play->seat) cardFlight(t, out);
        break;
      case BoliPlayKind::trickWon:
        if (play->winnerSeat) trickSweep(t, out);
        break;
      case BoliPlayKind::dealBurst:
        dealPackets(t, out);
        break;
      case BoliPlayKind::bidMade:
        if (play->amount && play->seat) bidChipAndOrb(t, out);
        break;
      case BoliPlayKind::bidPassed:
        if (play->seat) speechChip(t, "Pass", true, out);
        break;
      case BoliPlayKind::queltAsked:
        // The question fades out unless the viewer is the one being asked; then it stays until the
        // beat ends.
        if (play->seat) speechChip(t, "trump?", config_.targetBidderSeat != config_.mySeat, out);
        break;
      case BoliPlayKind::queltDeclared:
        // The viewer's own declaration gets no flight unless it was played automatically.
        if (play->suit && play->bidderSeat && (*play->bidderSeat != config_.mySeat || play->autoPlayed))
          trumpFlight(t, out);
        break;
      default:
        break;
    }
  }
  return make<ui::Stack>(std::move(out), ui::Alignment::topLeft(), ui::StackFit::expand);
}

void BoliFxLayer::cardFlight(double t, std::vector<NodePtr>& out) const {
  const int seat = *config_.play->seat;
  const auto& g = config_.geometry;
  auto from = g.flightOrigin ? g.flightOrigin(seat) : std::nullopt;
  auto to = g.slotCenter ? g.slotCenter(seat) : std::nullopt;
  // The card needs both ends of its path; with either unknown nothing is drawn.
  if (!from || !to) return;
  const auto f = BoliCardFlightFrame::at(t, beatMs(), *from, *to, seat == config_.mySeat);
  table::PlayingCardFace face;
  face.card = *config_.play->card;
  face.size = config_.layout.tableCard();
  face.glow = true;
  face.cornerIndex = true;
  face.highlighted = config_.targetLeaderSeat == seat;
  out.push_back(
      placed("boli-fx-card-" + std::to_string(seat), f.center, face.size.size(), face.build(), f.scale, f.opacity));
}

void BoliFxLayer::trickSweep(double t, std::vector<NodePtr>& out) const {
  const int winner = *config_.play->winnerSeat;
  const auto& g = config_.geometry;
  auto ring = g.ringCenter ? g.ringCenter(winner) : std::nullopt;
  // The winner's ring is the goal of the cards and the start of the packet, so without it both are
  // left out.
  if (!ring) return;
  const auto f = BoliSweepFrame::at(t);
  const auto card = config_.layout.tableCard();
  // Later children of a stack cover earlier ones, so paintOrder decides which card lies on top
  // during the sweep.
  for (int seat : config_.paintOrder) {
    auto it = config_.trickCards.find(seat);
    if (it == config_.trickCards.end() || f.opacity() <= 0) continue;  // faded out: nothing to draw
    auto slot = g.slotCenter ? g.slotCenter(seat) : std::nullopt;
    if (!slot) continue;
    table::PlayingCardFace face;
    face.card = it->second;
    face.size = card;
    face.glow = true;
    face.cornerIndex = true;
    face.highlighted = seat == winner && f.winnerHighlighted();
    out.push_back(placed("boli-fx-sweep-" + std::to_string(seat), f.cardCenter(*slot, *ring), card.size(), face.build(),
                         f.scale(), f.opacity()));
  }
  if (f.packet <= 0 || !g.stackDot) return;
  const int team = winner & 1;
  const bool mine = team == (config_.mySeat & 1);
  const int won = config_.teamTricks[team];
  std::optional<int> cap = config_.caps ? (mine ? config_.caps->mine : config_.caps->theirs) : std::nullopt;
  // The dot is asked for with the tricks held so far, and the slots are counted for one trick
  // more: a team with 3 tricks passes 3 and the slots for 4.
  auto target = g.stackDot(team, won, table::teamStackSlots(cap, won + 1), mine);
  if (!target) return;
  table::TrickScorePacketOverlay packet;
  packet.from = *ring;
  packet.travel = *target - *ring;
  packet.color = chrome::teamColor(team);  // the winning team's own number
  packet.progress = f.packet;
  out.push_back(ui::Positioned::fill(packet.build()));
}

void BoliFxLayer::dealPackets(double t, std::vector<NodePtr>& out) const {
  const auto& g = config_.geometry;
  auto origin = g.ringCenter ? g.ringCenter(config_.dealerSeat) : std::nullopt;
  if (!origin) return;
  const auto order = game::boli::dealOrderFor(config_.dealerSeat);
  const table::DealPacketVisual visual{config_.layout.scale};
  for (int i = 0; i < static_cast<int>(order.size()); ++i) {
    const int seat = order[i];
    // The viewer's packet flies to the hand, the others to the players' rings.
    auto target = seat == config_.mySeat ? (g.handCenter ? g.handCenter() : std::nullopt)
                                         : (g.ringCenter ? g.ringCenter(seat) : std::nullopt);
    // A seat without a target is skipped but keeps its place in the order, so the packets after it
    // leave at their usual times.
    if (!target) continue;
    auto f = BoliDealFrame::at(t, i, *origin, *target);
    if (!f) continue;
    out.push_back(
        placed("boli-fx-deal-" + std::to_string(seat), f->center, visual.boxSize(), visual.build(), 1, f->opacity));
  }
}

void BoliFxLayer::bidChipAndOrb(double t, std::vector<NodePtr>& out) const {
  const int seat = *config_.play->seat;
  const bool ownManual = seat == config_.mySeat && !config_.play->autoPlayed;
  const auto f = BoliBidFrame::at(t, ownManual);
  const auto& g = config_.geometry;
  // The role spot is needed in both stages: the chip lands there and the orb leaves from there,
  // which joins the two into one path.
  auto role = g.roleCenter ? g.roleCenter(seat) : std::nullopt;
  if (!role) return;
  if (f.stage == BoliBidFrame::Stage::chip) {
    auto ring = g.ringCenter ? g.ringCenter(seat) : std::nullopt;
    if (!ring) return;
    table::TrumpFlyOverlay chip;
    chip.amount = *config_.play->amount;
    chip.progress = f.progress;
    chip.from = *ring;
    chip.to = *role;
    chip.badgeSize = config_.layout.badgeSize;
    out.push_back(ui::Positioned::fill(chip.build()));
  } else if (f.stage == BoliBidFrame::Stage::orb) {
    auto badge = g.badgeCenter ? g.badgeCenter() : std::nullopt;
    if (!badge) return;
    out.push_back(ui::Positioned::fill(table::BidOrbFlyOverlay{f.progress, *role, *badge}.build()));
  }
}

void BoliFxLayer::speechChip(double t, const std::string& text, bool fadeOut, std::vector<NodePtr>& out) const {
  const auto& g = config_.geometry;
  auto ring = g.ringCenter ? g.ringCenter(*config_.play->seat) : std::nullopt;
  if (!ring) return;
  const auto f = BoliSpeechChipFrame::at(t, fadeOut);
  const ui::Size box{BoliSpeechChipFrame::boxWidth(text), fx::kSpeechChipHeight};
  out.push_back(
      placed("boli-fx-speech", BoliSpeechChipFrame::center(*ring), box, boliSpeechChip(text), f.scale, f.opacity));
}

void BoliFxLayer::trumpFlight(double t, std::vector<NodePtr>& out) const {
  // The flight is removed on the last frame, so no badge is left lying on the target.
  if (t >= 1) return;
  const auto& g = config_.geometry;
  auto ring = g.ringCenter ? g.ringCenter(*config_.play->bidderSeat) : std::nullopt;
  auto badge = g.badgeCenter ? g.badgeCenter() : std::nullopt;
  if (!ring || !badge) return;
  table::TrumpFlyOverlay flight;
  flight.suit = *config_.play->suit;
  flight.progress = t;
  flight.from = *ring;
  flight.to = *badge;
  flight.badgeSize = config_.layout.badgeSize;
  out.push_back(ui::Positioned::fill(flight.build()));
}

}  // namespace zepo::tablescreens
