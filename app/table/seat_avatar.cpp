/*
 * Draws a seat as a picture in a circle with its border, badges, countdown ring, name label, role
 * mark and reaction bubbles. Small rule functions turn the config into a label, colours and icons,
 * and build and avatarStack assemble nodes from their answers. A new config enters through update,
 * which restarts or drops the two animations and asks for a rebuild. The speaking pulse rebuilds
 * the seat on its ticks, while the celebrate pulse adjusts nodes kept from the last build and
 * repaints them. Those kept nodes are therefore shared state between build, showCelebrate and
 * paint.
 */
#include "app/table/seat_avatar.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "app/table/bot_face.hpp"
#include "app/table/seat_marks.hpp"
#include "app/ui/effects.hpp"

namespace zepo::table {

using ui::make;
using ui::NodePtr;
using ui::Rect;
using ui::Size;

// ---------------------------------------------------------------- icons

namespace {

// Leaves the outline as the current path for the caller to stroke or fill. The new sub-path stops
// cairo from joining an earlier point to the first arc, and the straight sides come from cairo
// linking one arc to the next. The radius must not exceed half the shorter side; at exactly half,
// as with the 6 wide microphone and radius 3, the ends become semicircles.
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

void micStand(cairo_t* cr) {
  cairo_new_path(cr);
  // With y pointing down, running the angle backwards from pi to 0 passes the bottom, giving a
  // cradle from (5.5, 11) through (12, 17.5) to (18.5, 11). A plain cairo_arc would bow over the
  // top instead. The stem then starts at 17.5, which is 11 + 6.5, so it meets the cradle.
  cairo_arc_negative(cr, 12, 11, 6.5, M_PI, 0);
  cairo_stroke(cr);
  cairo_move_to(cr, 12, 17.5);
  cairo_line_to(cr, 12, 21);
  cairo_move_to(cr, 8.5, 21);
  cairo_line_to(cr, 15.5, 21);
  cairo_stroke(cr);
}

void strike(cairo_t* cr) {
  cairo_move_to(cr, 4, 3);
  cairo_line_to(cr, 20, 21);
  cairo_stroke(cr);
}

}  // namespace

// Icons are drawn in a 24 by 24 grid and scaled to `size`, so coordinates and line width are in
// grid units: at size 18 the 1.8 line comes out 1.35 wide. The save and restore pair keeps the
// scale, colour and line style from leaking to the caller.
void paintSeatIcon(cairo_t* cr, SeatIcon icon, double size, Color color) {
  cairo_save(cr);
  cairo_scale(cr, size / 24, size / 24);
  color.apply(cr);
  cairo_set_line_width(cr, 1.8);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  switch (icon) {
    case SeatIcon::robot:
      roundedRect(cr, 4, 7, 16, 13, 3);
      cairo_stroke(cr);
      cairo_move_to(cr, 12, 7);
      cairo_line_to(cr, 12, 4);
      cairo_stroke(cr);
      // The stroke before this emptied the path; with a point left over, the arc would begin with
      // a line from it.
      cairo_arc(cr, 12, 3.2, 1.3, 0, 2 * M_PI);
      cairo_fill(cr);
      cairo_arc(cr, 9, 12.5, 1.6, 0, 2 * M_PI);
      cairo_fill(cr);
      cairo_arc(cr, 15, 12.5, 1.6, 0, 2 * M_PI);
      cairo_fill(cr);
      cairo_move_to(cr, 9, 16.5);
      cairo_line_to(cr, 15, 16.5);
      cairo_stroke(cr);
      break;
    case SeatIcon::micOutline:
    case SeatIcon::micOff:
      roundedRect(cr, 9, 3, 6, 11, 3);
      cairo_stroke(cr);
      micStand(cr);
      if (icon == SeatIcon::micOff) strike(cr);
      break;
    case SeatIcon::micFilled:
      roundedRect(cr, 9, 3, 6, 11, 3);
      cairo_fill(cr);
      micStand(cr);
      break;
    case SeatIcon::speakerOff:
      cairo_move_to(cr, 4, 9);
      cairo_line_to(cr, 8, 9);
      cairo_line_to(cr, 13, 4.5);
      cairo_line_to(cr, 13, 19.5);
      cairo_line_to(cr, 8, 15);
      cairo_line_to(cr, 4, 15);
      cairo_close_path(cr);
      cairo_stroke(cr);
      strike(cr);
      break;
  }
  cairo_restore(cr);
}

// ---------------------------------------------------------------- rules

double seatHaloOverhang(double avatarScale) {
  // Gives how far the halo mark rises above the seat's top edge. It repeats the halo numbers of
  // build (56 units wide, 0.85 as high, 6 down into the circle), so the two must change together.
  // A band tall enough to hold the mark gives 0.
  const SeatGeometry g = SeatGeometry::of(avatarScale);
  const double mw = 56 * g.unit, mh = 0.85 * mw;
  return std::max(0.0, mh - 6 - g.band());
}

std::string seatLabel(const std::string& name, bool isSelf, bool isTurn) {
  if (isSelf && isTurn) return "Your turn";
  // Count characters, not bytes.
  std::vector<std::size_t> starts;
  // A UTF-8 continuation byte has the form 10xxxxxx, so every other byte begins a code point and
  // its offset is recorded.
  for (std::size_t i = 0; i < name.size(); ++i)
    if ((static_cast<unsigned char>(name[i]) & 0xC0) != 0x80) starts.push_back(i);
  // Ten characters fit unchanged. With eleven or more, starts[9] is the byte offset of the tenth,
  // so the cut keeps nine whole characters and the ellipsis makes ten.
  if (starts.size() <= 10) return name;
  return name.substr(0, starts[9]) + "\u2026";
}

// A missing or zero duration, or an expiry below 1, means no ring. avatarStack dereferences both
// optionals on the strength of this test, so it must keep checking that they are set.
bool seatShowsTurnRing(const SeatAvatarConfig& c) {
  return c.isTurn && c.expiresAt && *c.expiresAt >= 1 && c.durationMs && *c.durationMs > 0;
}

// Celebrating wins over the turn. The light border marks a turn that has no countdown ring; when
// the ring shows, the border stays dark beneath it.
Color seatBorderColor(const SeatAvatarConfig& c) {
  if (c.celebrate) return kCelebrateColor;
  return c.isTurn && !seatShowsTurnRing(c) ? kSeatBorderLight : kSeatBorderDark;
}

double seatBorderWidth(const SeatAvatarConfig& c) { return c.celebrate ? 2.5 : 2; }

// The order is the priority: a local mute hides the player's own mute, and either hides speaking.
// Bots and seats without active voice get no icon.
std::optional<SeatIcon> seatVoiceIcon(const SeatAvatarConfig& c) {
  if (c.isBot || !c.voiceActive) return std::nullopt;
  if (c.isLocallyMuted) return SeatIcon::speakerOff;
  if (c.isMuted) return SeatIcon::micOff;
  if (c.isSpeaking) return SeatIcon::micFilled;
  return SeatIcon::micOutline;
}

// Keeps the direction but fixes the length at 28 units: (3, 4) at unit 1 becomes (16.8, 22.4). A
// direction of almost no length gives no nudge, which avoids dividing by zero.
Point seatReactionNudge(Point direction, double unit) {
  const double len = direction.distance();
  if (len < 0.000001) return {};
  return direction / len * (28 * unit);
}

// ---------------------------------------------------------------- seat

SeatAvatar::SeatAvatar(const rt::Clock& clock, SeatAvatarConfig config) : clock_(clock), config_(std::move(config)) {
  emote_ = make<EmoteBubble>(config_.activeEmote);
  sticker_ = make<StickerBubble>(config_.activeSticker);
  syncCelebrate();
  syncSpeaking();
}

SeatAvatar::~SeatAvatar() = default;

void SeatAvatar::update(SeatAvatarConfig config) {
  // Both comparisons must come before the move below, which replaces the old config they compare
  // against.
  const bool celebrateChanged = config.celebrate != config_.celebrate;
  const bool speakingChanged = config.isSpeaking != config_.isSpeaking;
  config_ = std::move(config);
  if (celebrateChanged) syncCelebrate();
  if (speakingChanged) syncSpeaking();
  emote_->update(config_.activeEmote);
  sticker_->update(config_.activeSticker);
  markNeedsBuild();
}

namespace {
// The rung of t nearest the loop's value on a ladder of `steps`.
double celebrateStep(double value, double steps) {
  // Eases first, then rounds, so many loop values share one rung: an eased 0.30 on 16 steps gives
  // round(4.8) / 16 = 0.3125.
  return std::round(ui::curves::easeInOut(value) * steps) / steps;
}
}  // namespace

void SeatAvatar::syncCelebrate() {
  if (!config_.celebrate) {
    celebrate_.reset();
    shownT_ = 0;
    return;
  }
  // The pulse runs on the tree's scheduler: it starts once mounted.
  rt::Scheduler* scheduler = tree() ? tree()->scheduler() : nullptr;
  // A loop that already exists is left alone, so a repeated call does not restart the pulse.
  if (celebrate_ || !scheduler) return;
  shownT_ = 0;
  celebrate_ = std::make_unique<ui::SteppedLoop>(
      *scheduler, std::chrono::duration_cast<rt::Micros>(kCelebratePeriod),
      [this](double value) { return celebrateChanged(value); },
      [this](double value) {
        shownT_ = celebrateStep(value, celebrateSteps());
        showCelebrate();
      });
  // Muting is settled before the start, so a loop made while tickers are off does not begin
  // unmuted. With animations disabled the loop exists but is not started: the seat keeps the
  // celebrate look at t = 0.
  celebrate_->setMuted(!tickersEnabled());
  if (!ui::animationsDisabled()) celebrate_->start();
}

// Halves the ladder when the tree keeps the backdrop over the window, so the pulse has fewer
// distinct looks to paint.
double SeatAvatar::celebrateSteps() const {
  return tree() && tree()->backdropKeptOverWindow() ? kCelebrateSteps / 2 : kCelebrateSteps;
}

// Exact comparison of doubles works here because the shown value came from the same rounding.
// While the eased value stays on one rung, the loop is told nothing has changed.
bool SeatAvatar::celebrateChanged(double value) const {
  return celebrateStep(value, celebrateSteps()) != celebrateT();
}

void SeatAvatar::tickerModeChanged(bool enabled) {
  if (celebrate_) celebrate_->setMuted(!enabled);
}

void SeatAvatar::syncSpeaking() {
  if (config_.isSpeaking) {
    // Keeps a running pulse in its phase when speaking is confirmed again.
    if (speaking_) return;
    speaking_ = std::make_unique<ui::AnimationController>(std::chrono::duration_cast<ui::Micros>(kSpeakingPeriod));
    // The microphone's scale is read while building, so a tick has to rebuild. The listener holds
    // `this`, and the controller that holds the listener belongs to this seat.
    speaking_->addListener([this] { markNeedsBuild(); });
    if (!ui::animationsDisabled()) speaking_->repeat(true);
  } else {
    speaking_.reset();
  }
}

void SeatAvatar::didUnmount() {
  // The loop was made with a reference to the tree's scheduler, so it is dropped when the seat
  // leaves that tree.
  celebrate_.reset();
  speaking_.reset();
}

namespace {
// How far the celebrate glow reaches past its box at pulse t: its spread and
// three sigmas of its blur, both growing with t, and a pixel where it meets
// whole device pixels. A step repaints the glow's reach at the two steps'
// larger t, not always at the widest.
double celebrateGlowOverflow(double t) { return 2 + 2 * t + 3 * ui::sigmaForRadius(18 + 10 * t) + 2; }
}  // namespace

void SeatAvatar::showCelebrate() {
  // Before the first celebrating build there are no kept nodes to adjust. Build creates the block,
  // the glow and its scale together, so testing the block covers all three.
  if (!celebrateBlock_) return markNeedsBuild();
  const double s = blockScale();
  // The block and the glow take the same scale, or the glow would drift off the circle as the
  // block grows.
  celebrateBlock_->setLook(1, s);
  celebrateGlowScale_->setMatrix(ui::Matrix::scaling(s));
  celebrateGlow_->setPaintOverflow(celebrateGlowOverflow(celebrateT()));
  celebrateGlow_->markNeedsPaint();
}

// From t = 0 to 1 the disc grows from 1.18 to 1.26 times the circle, opacity from 0.35 to 0.85,
// blur from 18 to 28 and spread from 2 to 4. The disc is centred in a box of the widest size, so
// it grows evenly about the circle's centre.
void SeatAvatar::paintCelebrateGlow(cairo_t* cr) const {
  const auto g = geometry();
  const double a = g.avatar, t = celebrateT();
  const double d = a * (1.18 + 0.08 * t);
  const ui::BoxShadow glow{kCelebrateColor.withOpacity(0.35 + 0.5 * t), {0, 0}, 18 + 10 * t, 2 + 2 * t};
  const double widest = a * 1.26;
  // Its 17 steps come round every pulse: their masks are kept.
  ui::paintBoxShadow(cr, Rect::fromCenter({widest / 2, widest / 2}, d, d), d / 2, glow, true);
}

double SeatAvatar::celebrateT() const { return celebrate_ ? shownT_ : 0; }

// Celebrating enlarges the block even at t = 0: the scale runs from 1.06 to 1.11. The largest
// value is repeated in paint and must match.
double SeatAvatar::blockScale() const { return celebrate_ ? 1.06 + 0.05 * celebrateT() : 1; }

double SeatAvatar::micScale() const { return speaking_ ? 1 + 0.2 * speaking_->value() : 1; }

// Layers go from bottom to top: picture, border, robot badge, voice icon, ring. The badge and icon
// hang past the circle, so they are siblings of the clipped picture and not inside the clip.
NodePtr SeatAvatar::avatarStack() {
  const auto g = geometry();
  const double a = g.avatar;
  std::vector<NodePtr> layers;

  // The celebrate glow lies behind the whole block (see build).

  // The circle with its picture.
  NodePtr picture;
  // A picture wins over the bot face, and a player with neither gets a question mark.
  if (config_.avatarImage)
    picture = make<ui::ImageNode>(config_.avatarImage, Size(a, a), ui::BoxFit::cover);
  else if (config_.isBot)
    picture = BotFace{config_.name}.build();
  else
    picture = make<ui::Center>(
        make<ui::Text>("?", ui::TextStyle{}.with(18, 800, config_.accentColor), ui::TextAlign::center, 1));
  auto clipped = make<ui::ClipPath>(
      [](Size s) {
        ui::Path p;
        p.addOval(Rect({0, 0}, s));
        return p;
      },
      make<ui::SizedBox>(a, a, picture));
  ui::Decoration border;
  border.circle = true;
  border.borderColor = seatBorderColor(config_);
  border.borderWidth = seatBorderWidth(config_);
  layers.push_back(make<ui::SizedBox>(a, a, clipped));
  layers.push_back(make<ui::IgnorePointer>(make<ui::SizedBox>(a, a, make<ui::Box>(border))));

  if (config_.isBot) {
    // The 18 wide badge ends 4 past the circle's lower right: for a circle of 64 it spans 50 to
    // 68. The voice icon mirrors this at the lower left.
    layers.push_back(make<ui::Positioned>(
        ui::Positioned::Edges{a + 4 - 18, a + 4 - 18, {}, {}, 18, 18},
        make<ui::CustomPaint>([](cairo_t* cr, Size) { paintSeatIcon(cr, SeatIcon::robot, 18, kSeatIconColor); })));
  }
  if (auto icon = seatVoiceIcon(config_)) {
    const SeatIcon ic = *icon;
    const Color color = ic == SeatIcon::micFilled ? config_.accentColor
                        : ic == SeatIcon::micOutline ? kSeatIconColor
                                                      : kSeatIconMutedColor;
    NodePtr node = make<ui::CustomPaint>([ic, color](cairo_t* cr, Size) { paintSeatIcon(cr, ic, 22, color); });
    if (ic == SeatIcon::micFilled) node = ui::Transform::scale(micScale(), node);
    layers.push_back(make<ui::Positioned>(ui::Positioned::Edges{-4, a + 4 - 22, {}, {}, 22, 22}, node));
  }
  if (seatShowsTurnRing(config_)) {
    TurnRingConfig rc;
    rc.expiresAt = *config_.expiresAt;
    rc.durationMs = *config_.durationMs;
    rc.size = a;
    rc.strokeWidth = 2;
    // The ring node is kept across rebuilds and updated, so it is not recreated on each one. Once
    // the ring is no longer due it is dropped, and the next countdown gets a new node.
    if (!ring_)
      ring_ = make<TurnCountdownRing>(clock_, rc);
    else
      ring_->update(rc);
    layers.push_back(make<ui::Positioned>(ui::Positioned::Edges{0, 0, {}, {}, a, a}, ring_));
  } else {
    ring_.reset();
  }
  auto box = make<ui::SizedBox>(a, a, make<ui::Stack>(std::move(layers), ui::Alignment::center()));
  if (!config_.avatarKey.empty()) box->setKey(config_.avatarKey);
  return box;
}

NodePtr SeatAvatar::build() {
  const auto g = geometry();
  const double a = g.avatar, u = g.unit, width = g.width(), band = g.band();

  auto bandBox = make<ui::SizedBox>(width, band);
  if (!config_.markKey.empty()) bandBox->setKey(config_.markKey);
  auto label = make<ui::Text>(seatLabel(config_.name, config_.isSelf, config_.isTurn),
                              ui::TextStyle{}.with(12, 700, config_.accentColor), ui::TextAlign::center, 1);
  if (!config_.avatarKey.empty()) label->setKey(config_.avatarKey + "-label");
  auto column = make<ui::SizedBox>(
      width, std::nullopt,
      make<ui::Column>(std::vector<NodePtr>{bandBox, avatarStack(), make<ui::SizedBox>(std::nullopt, 8.0), label},
                       ui::FlexOptions{ui::MainAxisAlignment::start, ui::CrossAxisAlignment::center,
                                       ui::MainAxisSize::min}));

  std::vector<NodePtr> over{column};
  if (config_.showRole) {
    const bool halo = !config_.roleAmount;
    // A seat without an amount gets the large halo, otherwise the mark is half as wide. At unit 1
    // the halo is 56 by 47.6 and its top lies at band - 41.6, so its foot overlaps the circle by
    // 6. It is positioned over the column and takes no room in it.
    const double mw = halo ? 56 * u : 28 * u, mh = 0.85 * mw;
    const double shift = halo ? 6 : 2;
    NodePtr mark = halo ? RoleHaloMark{mw}.build() : RoleAmountMark{*config_.roleAmount, mw}.build();
    if (!config_.avatarKey.empty()) mark->setKey(config_.avatarKey + "-role");
    over.push_back(make<ui::Positioned>(
        ui::Positioned::Edges{(width - mw) / 2, band - mh + shift, {}, {}, mw, mh}, make<ui::IgnorePointer>(mark)));
  }
  const Point n = seatReactionNudge(config_.reactionDirection, u);
  // Centres a bubble of any size on the circle, then adds the nudge; a box wider than the seat
  // simply gets a negative left edge.
  auto bubble = [&](double box, NodePtr node) {
    return make<ui::Positioned>(
        ui::Positioned::Edges{(width - box) / 2 + n.x, band + (a - box) / 2 + n.y, {}, {}, box, box}, node);
  };
  over.push_back(bubble(kEmoteBubbleBox, emote_));
  over.push_back(bubble(kStickerBubbleBox, sticker_));
  NodePtr block = make<ui::Stack>(std::move(over), ui::Alignment::topLeft());
  if (!celebrate_) {
    // showCelebrate and paint take these pointers as the sign that a celebrating tree exists, so
    // they are cleared with the loop gone.
    celebrateBlock_.reset();
    celebrateGlow_.reset();
    celebrateGlowScale_.reset();
    celebrateStack_.reset();
    return block;
  }
  // Celebrating: the glow behind the block, then the block, both scaled
  // about the block's centre. The block's pixels do not change with the
  // pulse, so they are kept as a picture and only scaled.
  const double s = blockScale();
  celebrateBlock_ = make<ui::KeptPicture>(1.0, s, block);
  celebrateBlock_->setKeeping(ui::KeptPicture::Keeping::always);
  // The glow's box is the disc at its widest, centred on the circle; its
  // shadow reaches past it by the widest spread and three sigmas of the
  // widest blur.
  const double widest = a * 1.26;
  // The painter reads the pulse when it paints, so a step needs a repaint and no new node.
  celebrateGlow_ = make<ui::CustomPaint>([this](cairo_t* cr, Size) { paintCelebrateGlow(cr); });
  celebrateGlow_->setPaintOverflow(celebrateGlowOverflow(celebrateT()));
  const Point centre{width / 2, band + a / 2};
  auto glowBox = make<ui::Positioned>(
      ui::Positioned::Edges{centre.x - widest / 2, centre.y - widest / 2, {}, {}, widest, widest}, celebrateGlow_);
  // Scaled about the block's centre like the block: the glow's layer spans
  // the block.
  celebrateGlowScale_ = ui::Transform::scale(s, make<ui::Stack>(std::vector<NodePtr>{glowBox}, ui::Alignment::topLeft(),
                                                                  ui::StackFit::expand));
  // The block alone sets the stack's size and the glow layer fills it, which gives both the same
  // centre to scale about.
  celebrateStack_ = make<ui::Stack>(std::vector<NodePtr>{ui::Positioned::fill(celebrateGlowScale_), celebrateBlock_},
                                    ui::Alignment::topLeft());
  return celebrateStack_;
}

void SeatAvatar::paint(ui::PaintContext& ctx) {
  if (ctx.tree && celebrateStack_) {
    // The backdrop is held only while the pulse really moves and the stack is attached here and
    // laid out, since its size and transform are needed below.
    if (celebrate_ && celebrate_->running() && !celebrate_->muted() && celebrateStack_->parent() == this &&
        celebrateStack_->hasSize()) {
      // All the pulse may cover, the same at every step: the block as it
      // paints unscaled and the glow at its widest, grown from the block's
      // centre by the largest scale.
      const auto g = geometry();
      const double widest = g.avatar * 1.26 + 2 * celebrateGlowOverflow(1);
      const Point centre{g.width() / 2, g.band() + g.avatar / 2};
      const Rect box = Rect({0, 0}, celebrateStack_->size());
      const Rect block = celebrateBlock_ ? celebrateBlock_->transformToParent().mapRect(celebrateBlock_->subtreeBounds())
                                         : box;
      const Rect all = ui::join(ui::join(box, block), Rect::fromCenter(centre, widest, widest));
      const Point c = box.center();
      const double most = 1.06 + 0.05;
      // Each edge moves away from the centre by the largest scale: with the centre at 50, a left
      // edge at 0 goes to 50 - 50 * 1.11 = -5.5.
      const Rect reach = Rect::fromLTRB(c.x + (all.left - c.x) * most, c.y + (all.top - c.y) * most,
                                        c.x + (all.right() - c.x) * most, c.y + (all.bottom() - c.y) * most);
      ctx.tree->keepInnerBackdropUnder(celebrateStack_.get(),
                                       (ctx.toRoot * celebrateStack_->transformToParent()).mapRect(reach), ctx.cr);
    } else {
      // A stopped or muted pulse no longer repaints in steps, so the kept backdrop is given back.
      ctx.tree->releaseInnerBackdrop(celebrateStack_.get());
    }
  }
  // Comes after the backdrop call, so the seat's own pixels are not yet drawn when the tree
  // receives the context.
  Component::paint(ctx);
}

}  // namespace zepo::table
