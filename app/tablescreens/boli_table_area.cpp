/*
 * Lays out the six seats and the current trick around the table, as seen from the user's seat at
 * the bottom. The caller hands over a whole config through update, and each build derives the
 * avatar settings and card slots from it. The helpers turn the beat and view into marks, a leader
 * and visible cards, and keep the top and bottom cards clear of their seats. Slots are stacked
 * after the seats, so cards paint above avatars.
 */
#include "app/tablescreens/boli_table_area.hpp"

#include "app/chrome/theme.hpp"
#include "app/game/boli_rules.hpp"
#include "app/tablescreens/table_screen_common.hpp"
#include "app/shell/avatar_catalog.hpp"
#include "app/shell/image_assets.hpp"
#include "app/table/bot_face.hpp"  // kAvatarDecodeRatio
#include "app/table/card_faces.hpp"
#include "app/table/game_layout.hpp"
#include "app/tablescreens/boli_screen_rules.hpp"
#include "app/ui/gestures.hpp"
#include "app/ui/widgets.hpp"

#include <algorithm>

namespace zepo::tablescreens {

using player::BoliPlayKind;

const BoliPlacement& boliPlacement(BoliPos pos) {
  // The rows must follow the numeric order of BoliPos, because the position is used directly as
  // the index. Each row holds the avatar alignment, the slot alignment and the reaction direction,
  // which points towards the table's middle.
  static const BoliPlacement table[6] = {
      {{0, 0.92}, {0, 0.42}, {0, -1}},          {{0.85, 0.55}, {0.45, 0.28}, {-1, -1}},
      {{0.85, -0.55}, {0.45, -0.28}, {-1, 1}},  {{0, -0.92}, {0, -0.42}, {0, 1}},
      {{-0.85, -0.55}, {-0.45, -0.28}, {1, 1}}, {{-0.85, 0.55}, {-0.45, 0.28}, {1, -1}},
  };
  return table[static_cast<int>(pos)];
}

// Returns a copy, so a seat without a player entry can still be drawn, as a bot named "Seat 3" for
// seat 3.
static game::PlayerInfo playerOf(const BoliTableAreaConfig& c, int seat) {
  for (const auto& p : c.players)
    if (p.seat == seat) return p;
  game::PlayerInfo fallback;
  fallback.seat = seat;
  fallback.name = "Seat " + std::to_string(seat);
  fallback.isBot = true;
  return fallback;
}

table::SeatAvatarConfig boliSeatConfig(const BoliTableAreaConfig& c, int seat, BoliPos pos, double avatarScale) {
  const auto player = playerOf(c, seat);
  const auto active = boliActiveSeat(c.view, c.beat.get(), c.tweenActive);
  table::SeatAvatarConfig s;
  s.name = player.name;
  s.isBot = player.isBot;
  s.isTurn = active == seat;
  // Once the view has a bidder, that seat alone holds the mark; until then the shown highest bid
  // decides.
  bool holdsBid = c.view.bidderSeat ? *c.view.bidderSeat == seat : (c.highestBid && c.highestBid->seat == seat);
  // The mark needs a highest bid because its amount is read next, and it is held back for the seat
  // in flyingBidSeat.
  s.showRole = holdsBid && c.flyingBidSeat != seat && c.highestBid.has_value();
  if (s.showRole) s.roleAmount = c.highestBid->amount;
  s.accentColor = chrome::viewerRelativeSeatColor(seat, c.mySeat);
  s.avatarKey = c.seatKeys[seat];
  s.markKey = c.roleKeys[seat];
  if (auto e = c.emotes.find(seat); e != c.emotes.end()) s.activeEmote = e->second;
  if (auto k = c.stickers.find(seat); k != c.stickers.end()) s.activeSticker = k->second;
  s.reactionDirection = boliPlacement(pos).bubble;
  // The countdown is passed on only when no tween is active, a move is awaited and both times are
  // positive; otherwise the avatar keeps its default times.
  if (s.isTurn && !c.tweenActive && c.turn && c.turn->phase == session::TurnPhase::awaitingMove &&
      c.turn->expiresAt > 0 && c.turn->durationMs > 0) {
    s.expiresAt = c.turn->expiresAt;
    s.durationMs = c.turn->durationMs;
  }
  s.celebrate = false;
  s.isSelf = seat == c.mySeat;
  applySeatVoice(s, seat, c, c.voiceChat);
  s.avatarScale = avatarScale;
  return s;
}

std::optional<int> boliWinningSeat(const BoliTableAreaConfig& c) {
  if (c.trickWonBeat) return std::nullopt;
  // During a cardPlayed beat the leader comes from targetTrick when it is set, so the highlight
  // can differ from the view's own trick. The build reads winningSeat from the config and does not
  // call this.
  const game::CurrentTrick& trick =
      (c.beat && c.beat->kind == BoliPlayKind::cardPlayed && c.targetTrick) ? *c.targetTrick : c.view.currentTrick;
  if (trick.plays.empty()) return std::nullopt;
  // An engine failure reaches the caller, which reports it.
  if (auto lead = game::boli::currentTrickLeader(trick, c.view.queltSuit)) return lead->seat;
  return std::nullopt;
}

// A slot stays empty while its card is flying in or the won trick is being swept, so the card is
// not shown twice.
bool boliSlotShowsCard(const BoliTableAreaConfig& c, int seat) {
  if (c.trickWonBeat) return false;
  if (c.beat && c.beat->kind == BoliPlayKind::cardPlayed && c.beat->seat == seat) return false;
  for (const auto& p : c.view.currentTrick.plays)
    if (p.seat == seat) return true;
  return false;
}

double boliSeatBlockHeight(double avatarScale) {
  const auto g = table::SeatGeometry::of(avatarScale);
  const double label = ui::Text::measure("Ag", ui::TextStyle{}.with(12, 700, ui::Color(0xFFFFFFFF))).height;
  return g.band() + g.avatar + 8 + label;
}

double boliTopSlotAlignmentY(double areaHeight, double seatBlockHeight, double cardHeight) {
  // An aligned child's top lies at (1 + y) / 2 of the free height, which gives the bottom edge of
  // the seat block here.
  const double blockBottom = (1 + kBoliTopSeatY) / 2 * std::max(0.0, areaHeight - seatBlockHeight) + seatBlockHeight;
  const double room = areaHeight - cardHeight;
  if (room <= 0) return kBoliTopSlotY;
  // Solves the same relation for the card's y. If the card must start at 120 px with 400 px of
  // room, y is 2 * 120 / 400 - 1 = -0.4; a start at 240 px gives 0.2, which the clamp cuts to 0,
  // the middle. Room of zero or less returned earlier, so the division is valid.
  const double needed = 2 * (blockBottom + kBoliSlotLabelGap) / room - 1;
  return std::clamp(std::max(kBoliTopSlotY, needed), kBoliTopSlotY, 0.0);
}

double boliBottomSlotAlignmentY(double areaHeight, double seatBlockHeight, double avatarScale, double cardHeight) {
  const double ringTop = (1 + kBoliBottomSeatY) / 2 * std::max(0.0, areaHeight - seatBlockHeight) +
                         table::SeatGeometry::of(avatarScale).band();
  const double room = areaHeight - cardHeight;
  if (room <= 0) return kBoliBottomSlotY;
  // Mirrors the top slot: the card's bottom edge must end above the ring, so its height is
  // subtracted as well. A card top at 280 px with 400 px of room gives 0.4. The clamp keeps the
  // card from rising past the middle.
  const double needed = 2 * (ringTop - kBoliSlotLabelGap - cardHeight) / room - 1;
  return std::clamp(std::min(kBoliBottomSlotY, needed), 0.0, kBoliBottomSlotY);
}

BoliTableArea::BoliTableArea(const rt::Clock& clock, BoliTableAreaConfig config)
    : clock_(clock), config_(std::move(config)) {
  // The avatars are created once and updated by each build, so the same six components live as
  // long as the area.
  for (auto& a : avatars_) a = ui::make<table::SeatAvatar>(clock_, table::SeatAvatarConfig{});
}

BoliTableArea::~BoliTableArea() = default;

void BoliTableArea::update(BoliTableAreaConfig config) {
  config_ = std::move(config);
  markNeedsBuild();
}

ui::NodePtr BoliTableArea::build() {
  const auto layout = table::GameLayout::of(*this);
  const auto& c = config_;
  std::vector<ui::NodePtr> layers;

  // The six seats.
  for (int i = 0; i < 6; ++i) {
    int seat = boliSeatAt(c.mySeat, i);
    auto pos = static_cast<BoliPos>(i);
    auto sc = boliSeatConfig(c, seat, pos, layout.avatarScale);
    const double size = 52.8 * layout.avatarScale;
    std::optional<std::string> path;
    if (seat == c.mySeat) {
      path = c.myAvatarPath;
    } else {
      path = shell::resolvedAvatarAssetPath(playerOf(c, seat).avatarId);
    }
    if (path) sc.avatarImage = shell::avatarAssetImage(*path, size, table::kAvatarDecodeRatio);
    // Avatars are indexed by screen position, while their keys carry the seat number.
    avatars_[i]->update(std::move(sc));
    avatars_[i]->setKey("boli-seatblock-" + std::to_string(seat));
    ui::NodePtr avatar = avatars_[i];
    if (seat != c.mySeat && c.onSeatTap) {
      auto tap = ui::make<ui::GestureDetector>(avatar, ui::HitBehavior::opaque);
      // The callback and seat are captured by value, so the handler does not depend on config_,
      // which update replaces.
      tap->onTap = [f = c.onSeatTap, seat] { f(seat); };
      avatar = tap;
    }
    layers.push_back(ui::Positioned::fill(ui::make<ui::Align>(boliPlacement(pos).avatar, avatar)));
  }

  // The trick, later cards on top.
  std::vector<int> playSeats;
  for (const auto& p : c.view.currentTrick.plays) playSeats.push_back(p.seat);
  std::vector<int> positionSeats;
  for (int i = 0; i < 6; ++i) positionSeats.push_back(boliSeatAt(c.mySeat, i));
  const auto winner = c.winningSeat;
  const auto card = layout.tableCard();
  for (int seat : table::trickCardPaintOrder(playSeats, positionSeats)) {
    // Inverts boliSeatAt. With the user at seat 4, seat 1 gives -3 % 6 = -3, then 3, the top
    // position; adding 6 is needed because the remainder can be negative.
    int position = ((seat - c.mySeat) % 6 + 6) % 6;
    ui::NodePtr face;
    if (boliSlotShowsCard(c, seat)) {
      for (const auto& p : c.view.currentTrick.plays)
        if (p.seat == seat) {
          table::PlayingCardFace f;
          f.card = p.card;
          f.size = card;
          f.glow = true;
          f.cornerIndex = true;
          f.highlighted = winner == seat;
          face = f.build();
        }
    }
    // A slot without a card still gets its sized, keyed box, so its place can be found before a
    // card lands there.
    auto slot = ui::make<ui::SizedBox>(card.width, card.height, face);
    slot->setKey(c.slotKeys[seat]);
    const auto placement = boliPlacement(static_cast<BoliPos>(position)).slot;
    const auto pos = static_cast<BoliPos>(position);
    if (pos == BoliPos::top || pos == BoliPos::bottom) {
      const double block = boliSeatBlockHeight(layout.avatarScale), cardHeight = card.height;
      const double avatarScale = layout.avatarScale;
      const bool top = pos == BoliPos::top;
      // The y of these two slots depends on the area's height, which is known only at layout. The
      // lambda copies what it uses because it can run after this loop's variables are gone.
      layers.push_back(ui::Positioned::fill(ui::make<ui::LayoutBuilder>(
          [slot, placement, block, cardHeight, avatarScale, top](const ui::BoxConstraints& bc) -> ui::NodePtr {
            const double y = top ? boliTopSlotAlignmentY(bc.maxHeight, block, cardHeight)
                                 : boliBottomSlotAlignmentY(bc.maxHeight, block, avatarScale, cardHeight);
            return ui::make<ui::Align>(ui::Alignment{placement.x, y}, slot);
          })));
    } else {
      layers.push_back(ui::Positioned::fill(ui::make<ui::Align>(placement, slot)));
    }
  }
  return ui::make<ui::Stack>(std::move(layers), ui::Alignment::topLeft(), ui::StackFit::expand);
}

}  // namespace zepo::tablescreens
