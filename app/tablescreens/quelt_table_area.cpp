/*
 * Builds the four seats and the felt between them from one stored config. The screen hands over a
 * new config through update, which refreshes the lasting avatars and then asks for a rebuild;
 * build arranges those avatars and lets the felt place its cards once its size is known. A card in
 * flight is left out of its slot, but the keyed slot stays in the layout so the flight still has a
 * goal to measure. The free functions derive seats and card positions from a view or a beat
 * without touching the component.
 */
#include "app/tablescreens/quelt_table_area.hpp"

#include <algorithm>

#include "app/chrome/theme.hpp"
#include "app/game/quelt_rules.hpp"
#include "app/player/quelt_play.hpp"
#include "app/rt/error_sink.hpp"
#include "app/shell/avatar_catalog.hpp"
#include "app/shell/image_assets.hpp"
#include "app/table/card_faces.hpp"
#include "app/table/game_layout.hpp"
#include "app/tablescreens/table_screen_common.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::tablescreens {

using game::quelt::PlayerView;
using game::quelt::RoundPhase;
using ui::make;
using ui::NodePtr;

namespace {

constexpr double kHaloClearance = 4;

// The pointer is borrowed from the beat and must not be kept longer than the beat's play lives.
const player::QueltPlay* queltPlayOf(const std::optional<player::ActiveTween>& beat) {
  return beat ? dynamic_cast<const player::QueltPlay*>(beat->play.get()) : nullptr;
}

}  // namespace

ui::Point queltTrickCardCenter(const table::CardSize& card, ui::Alignment alignment, ui::Size felt,
                               double bottomReserve) {
  ui::Point offset = table::trickSlotOffset(card, alignment, felt);
  ui::Point c{felt.width / 2 + offset.x, felt.height / 2 + offset.y};
  // On a felt 200 high with a card 90 high and a reserve of 20, the centre stays between 45 and
  // 135. The max matters on a felt too small for the card: std::clamp needs an upper bound that is
  // not below the lower one. The x axis is guarded in the same way.
  double bottom = std::max(card.height / 2, felt.height - bottomReserve - card.height / 2);
  c.x = std::clamp(c.x, card.width / 2, std::max(card.width / 2, felt.width - card.width / 2));
  c.y = std::clamp(c.y, card.height / 2, bottom);
  return c;
}

// For seat 1 this gives top 3, left 2, right 0 and bottom 1. The slot alignments in felt use the
// same turn order, so a change here must be made there too.
SeatPlacement queltSeatPlacement(int me) { return {(me + 2) & 3, (me + 1) & 3, (me + 3) & 3, me & 3}; }

std::optional<int> queltHighlightedSeat(const PlayerView& view, bool beatRunning) {
  // While a beat runs the view still shows the state before it, so no seat is marked as due.
  if (beatRunning) return std::nullopt;
  switch (view.phase) {
    case RoundPhase::awaitingCut:
    case RoundPhase::awaitingTrump:
      return view.hakemSeat;
    case RoundPhase::playing:
      return view.turnSeat;
    default:
      return std::nullopt;
  }
}

std::optional<int> queltFlyingSeat(const std::optional<player::ActiveTween>& beat) {
  const auto* play = queltPlayOf(beat);
  if (play && play->kind == player::PlayKind::cardPlayed) return play->seat;
  return std::nullopt;
}

std::optional<int> queltWinningSeat(const PlayerView& view, const std::optional<player::ActiveTween>& beat,
                                    bool hideTrick) {
  // A hidden trick returns before any JSON is parsed.
  if (hideTrick) return std::nullopt;
  std::optional<PlayerView> target;
  const auto* play = queltPlayOf(beat);
  if (play && play->kind == player::PlayKind::cardPlayed)
    rt::runGuarded("QueltTable.decodeView", [&] { target = PlayerView::fromJson(beat->target.view); });
  // A target that does not read leaves the mark on the presented view.
  const PlayerView& source = target ? *target : view;
  if (source.currentTrick.plays.empty()) return std::nullopt;
  // No mark rather than no table when the engine cannot answer; the failure
  // goes to the error sink.
  std::optional<int> seat;
  rt::runGuarded("QueltTable.trickLeader", [&] {
    if (auto leader = game::quelt::currentTrickLeader(source.currentTrick, source.trumpSuit)) seat = leader->seat;
  });
  return seat;
}

QueltTableArea::QueltTableArea(const rt::Clock& clock, QueltTableAreaConfig config)
    : clock_(clock), config_(std::move(config)) {
  // seatConfig reads config_, so the config has to be in place before the avatars are made. The
  // clock is held by reference and must outlive this component.
  for (int s = 0; s < 4; ++s) avatars_[s] = std::make_shared<table::SeatAvatar>(clock_, seatConfig(s));
}

void QueltTableArea::update(QueltTableAreaConfig config) {
  // The new config is stored first because seatConfig reads it. The avatars are updated rather
  // than replaced, so the same objects carry on across configs.
  config_ = std::move(config);
  for (int s = 0; s < 4; ++s) avatars_[s]->update(seatConfig(s));
  markNeedsBuild();
}

ui::Image QueltTableArea::avatarImageFor(int seat, const game::PlayerInfo& player) const {
  std::optional<std::string> path;
  // The user's own picture path takes precedence over the avatar id, and only at the user's seat.
  if (seat == config_.mySeat && config_.myAvatarPath) path = config_.myAvatarPath;
  if (!path) path = shell::resolvedAvatarAssetPath(player.avatarId);
  if (!path || path->empty()) return {};
  // Every update asks for all four seats, so a picture already loaded is reused by its path.
  auto it = imageCache_.find(*path);
  if (it != imageCache_.end()) return it->second;
  double scale = table::GameLayout::of(*this).avatarScale;
  ui::Image image = shell::avatarAssetImage(*path, 52.8 * scale, 2.0);
  imageCache_[*path] = image;
  return image;
}

table::SeatAvatarConfig QueltTableArea::seatConfig(int seat) const {
  const auto& c = config_;
  // A seat missing from the player list still gets an avatar, under a name such as "Seat 2".
  game::PlayerInfo player{seat, "Seat " + std::to_string(seat), true, std::nullopt};
  for (const auto& p : c.players)
    if (p.seat == seat) {
      player = p;
      break;
    }
  bool beatRunning = c.beat.has_value();
  auto highlighted = queltHighlightedSeat(c.view, beatRunning);
  SeatPlacement place = queltSeatPlacement(c.mySeat);

  table::SeatAvatarConfig a;
  a.name = player.name;
  a.isBot = player.isBot;
  // An empty highlight equals no seat number, so during a beat no avatar shows the turn.
  a.isTurn = highlighted == seat;
  a.showRole = c.view.hakemSeat == seat;
  a.accentColor = chrome::viewerRelativeSeatColor(seat, c.mySeat);
  a.avatarKey = c.seatKeys[seat];
  a.avatarImage = avatarImageFor(seat, player);
  // The direction points from the seat towards the felt, with y growing downwards: the top seat
  // reacts down, the left one to the right.
  if (seat == place.top) a.reactionDirection = {0, 1};
  else if (seat == place.left) a.reactionDirection = {1, 0};
  else if (seat == place.right) a.reactionDirection = {-1, 0};
  else a.reactionDirection = {0, -1};
  // The countdown is set only for the seat that is due, between beats, while a move is awaited and
  // with both times positive. Otherwise the avatar keeps its default timing fields.
  if (!beatRunning && highlighted == seat && c.turn && c.turn->phase == session::TurnPhase::awaitingMove &&
      c.turn->expiresAt > 0 && c.turn->durationMs > 0) {
    a.expiresAt = c.turn->expiresAt;
    a.durationMs = c.turn->durationMs;
  }
  // Seats 0 and 2 are team 0, seats 1 and 3 team 1.
  a.celebrate = c.celebrateTeam && *c.celebrateTeam == (seat & 1);
  a.isSelf = seat == c.mySeat;
  if (auto e = c.emotes.find(seat); e != c.emotes.end()) a.activeEmote = e->second;
  if (auto st = c.stickers.find(seat); st != c.stickers.end()) a.activeSticker = st->second;
  applySeatVoice(a, seat, c, c.voiceChat);
  a.avatarScale = table::GameLayout::of(*this).avatarScale;
  return a;
}

NodePtr QueltTableArea::felt(ui::Size size) const {
  const auto& c = config_;
  table::CardSize card = table::GameLayout::of(*this).tableCard();
  std::map<int, game::Card> cards;
  std::vector<int> playSeats;
  for (const auto& p : c.view.currentTrick.plays) {
    cards[p.seat] = p.card;
    playSeats.push_back(p.seat);
  }
  // Hiding the trick also drops the mark; -1 matches no seat in the loop below.
  const int winningSeat = c.hideTrick ? -1 : c.leaderSeat.value_or(-1);  // -1: none highlighted
  auto flying = queltFlyingSeat(c.beat);
  // The user's halo rises from below into the felt's margin.
  double scale = table::GameLayout::of(*this).avatarScale;
  // The felt's own inset already absorbs part of the halo. An overhang of 30 leaves 14 plus the
  // clearance of 4, so 18; an overhang under 16 leaves just the 4.
  double bottomReserve = std::max(0.0, table::seatHaloOverhang(scale) - kFeltInsetY) + kHaloClearance;
  std::vector<NodePtr> slots;
  // Children later in a stack paint over earlier ones, so this order decides which card lies on
  // top where they overlap.
  for (int seat : table::trickCardPaintOrder(playSeats, {0, 1, 2, 3})) {
    // Turns an absolute seat into steps from the user, 0 being the user. For user 3 and seat 0 the
    // mask turns -3 into 1, the left side.
    int r = (seat - c.mySeat) & 3;
    static const ui::Alignment kAlign[] = {ui::Alignment::bottomCenter(), ui::Alignment::centerLeft(),
                                           ui::Alignment::topCenter(), ui::Alignment::centerRight()};
    ui::Point center = queltTrickCardCenter(card, kAlign[r], size, bottomReserve);
    NodePtr face;
    auto it = cards.find(seat);
    // The face stays null when the trick is hidden, the seat has not played or its card is in
    // flight. Drawing a flying card here as well would show it twice.
    if (!c.hideTrick && flying != seat && it != cards.end()) {
      table::PlayingCardFace f;
      f.card = it->second;
      f.size = card;
      f.highlighted = winningSeat == seat;
      f.glow = true;
      face = f.build();
      face->setKey(c.slotKeys[seat] + "-face");
    }
    // The box has a fixed size and the screen's key even without a face, so its centre can be
    // found before the card lands.
    auto slot = make<ui::SizedBox>(card.width, card.height, face);
    slot->setKey(c.slotKeys[seat]);
    slots.push_back(ui::Positioned::at(center, card.size(), slot));
  }
  return make<ui::Stack>(slots, ui::Alignment::topLeft(), ui::StackFit::expand);
}

// Every seat but the user's own opens the player's profile on a tap.
NodePtr QueltTableArea::seat(int s) const {
  if (s == config_.mySeat) return avatars_[s];
  // The detector is made once per seat and reused, so rebuilds return the same node around the
  // same avatar.
  if (!taps_[s]) {
    taps_[s] = make<ui::GestureDetector>(avatars_[s], ui::HitBehavior::opaque);
    taps_[s]->onTap = [this, s] {
      // The config is read at the moment of the tap, so a newer callback applies. The seat is
      // compared again because the detector may have been made under another mySeat.
      if (s != config_.mySeat && config_.onSeatTap) config_.onSeatTap(s);
    };
  }
  return taps_[s];
}

NodePtr QueltTableArea::build() {
  SeatPlacement place = queltSeatPlacement(config_.mySeat);
  // Card positions depend on the felt's real size, which is known only during layout, so the felt
  // is built inside the layout callback.
  auto feltBox = make<ui::LayoutBuilder>([this](const ui::BoxConstraints& bc) -> NodePtr {
    // An unbounded axis reports infinity, which would give the slots unusable positions; 300
    // stands in for it.
    ui::Size size{std::isfinite(bc.maxWidth) ? bc.maxWidth : 300, std::isfinite(bc.maxHeight) ? bc.maxHeight : 300};
    return make<ui::SizedBox>(size.width, size.height, felt(size));
  });
  auto middle = make<ui::Row>(
      std::vector<NodePtr>{seat(place.left),
                           make<ui::Expanded>(make<ui::Padding>(
                               ui::EdgeInsets::symmetric(kFeltInsetX, kFeltInsetY), feltBox)),
                           seat(place.right)},
      ui::FlexOptions{ui::MainAxisAlignment::start, ui::CrossAxisAlignment::center, ui::MainAxisSize::max});
  // The top and bottom seats take their own height and the middle row gets what is left, so the
  // felt is what grows or shrinks with the window.
  return make<ui::Column>(std::vector<NodePtr>{seat(place.top), make<ui::Expanded>(middle), seat(place.bottom)},
                          ui::FlexOptions{ui::MainAxisAlignment::start, ui::CrossAxisAlignment::center,
                                          ui::MainAxisSize::max});
}

}  // namespace zepo::tablescreens
