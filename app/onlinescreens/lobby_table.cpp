/*
 * Turns the session's seat list into a node tree: a felt in the middle with one chip per seat
 * placed around it. buildLobbyTable takes the seats, the bot avatars and the busy flag as they are
 * now and passes them, seat by seat, to chipOf, which adds role label, avatar, name and tap
 * action. Nothing is kept between builds, so a change shows up when the table is built again. Tap
 * handlers outlive the build, which is why they copy the occupant and capture the controllers
 * instead of the per-seat inputs.
 */
#include "app/onlinescreens/lobby_table.hpp"

#include <cairo.h>

#include <cmath>
#include <set>
#include <vector>

#include "app/chrome/theme.hpp"
#include "app/paint/suit_paths.hpp"
#include "app/screens/layout_parts.hpp"
#include "app/session/bot_avatars.hpp"
#include "app/shell/avatar_catalog.hpp"
#include "app/shell/image_assets.hpp"
#include "app/table/bot_face.hpp"
#include "app/table/profile_sheet.hpp"
#include "app/table/seat_avatar.hpp"
#include "app/ui/gestures.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::onlinescreens {

using screens::keyed;
using session::GameType;
using session::LobbySeat;
using ui::Color;
using ui::make;
using ui::NodePtr;

namespace {

constexpr double kChipWidth = 92;
constexpr double kAvatar = 44;
// Also the side of the avatar box for taken seats, so a chip's avatar area stays 52 units square
// when somebody sits down or leaves.
constexpr double kEmptyDisc = 52;
constexpr Color kFaceBackground = 0xFF15181D;
constexpr Color kVoiceGrey = 0xFF8A8F99;
constexpr Color kVoiceTeal = 0xFF4FD1C5;
constexpr double kDevicePixelRatio = 2;

struct Position {
  int seat;
  ui::Alignment alignment;
};

// Seat 0 always at the bottom; play order runs the same way round in both games.
const std::vector<Position>& positionsOf(GameType game) {
  // Alignments run from -1 to 1 with y growing downwards, so {0, -0.88} is close to the top edge.
  // The order of the entries is the stacking order, not the seat order; code must read the seat
  // from the entry and not from its index.
  static const std::vector<Position> quelt = {
      {2, {0, -0.88}}, {1, {-0.88, 0}}, {3, {0.88, 0}}, {0, {0, 0.88}}};
  static const std::vector<Position> boli = {{0, {0, 0.92}},     {1, {0.82, 0.52}},  {2, {0.82, -0.52}},
                                             {3, {0, -0.92}},    {4, {-0.82, -0.52}}, {5, {-0.82, 0.52}}};
  return game == GameType::boli ? boli : quelt;
}

// The radius is half the height in both games (120 and 60, 100 and 50), which gives the felt fully
// round ends. The spade value is the side of the square mark in the middle.
struct Felt {
  double width, height, radius, spade;
};
Felt feltOf(GameType game) { return game == GameType::boli ? Felt{188, 120, 60, 32} : Felt{168, 100, 50, 28}; }

// The names follow the fixed Quelt positions: seat 0 at the bottom is South, seat 1 on the left is
// West. They don't turn with the user's seat. A seat outside 0 to 3 gives null, which the caller
// has to check.
const char* compass(int seat) {
  static const char* names[] = {"South", "West", "North", "East"};
  return seat >= 0 && seat < 4 ? names[seat] : nullptr;
}

// A user without a seat has no side to compare with, so the colour then depends on the seat number
// alone.
Color ringColor(int seat, std::optional<int> mySeat) {
  return mySeat ? chrome::viewerRelativeSeatColor(seat, *mySeat) : chrome::seatColor(seat);
}

// The oval fills whatever size the node is laid out with, so the result is a circle only for a
// square; avatarOf wraps it in square boxes for that reason.
NodePtr circleClip(NodePtr child) {
  return make<ui::ClipPath>(
      [](ui::Size s) {
        ui::Path p;
        p.addOval(ui::Rect({0, 0}, s));
        return p;
      },
      std::move(child));
}

NodePtr catalogImage(const std::string& path) {
  return make<ui::ImageNode>(shell::avatarAssetImage(path, kAvatar, kDevicePixelRatio), ui::Size(kAvatar, kAvatar),
                             ui::BoxFit::cover);
}

NodePtr iconNode(table::SeatIcon icon, double size, Color color) {
  return make<ui::CustomPaint>([icon, size, color](cairo_t* cr, ui::Size) { table::paintSeatIcon(cr, icon, size, color); },
                               ui::Size{size, size});
}

NodePtr feltNode(GameType game) {
  const Felt f = feltOf(game);
  ui::Decoration d;
  d.gradient = ui::Gradient::linear({0, -1}, {0, 1}, {Color(0xFF2A2F38), Color(0xFF15181D)});
  d.radius = f.radius;
  d.borderColor = Color(0x33FFFFFF);
  d.borderWidth = 1;
  d.shadows = {ui::BoxShadow{Color(0x80000000), ui::Point{0, 6}, 18, 0}};
  const double spade = f.spade;
  auto mark = make<ui::CustomPaint>(
      [spade](cairo_t* cr, ui::Size) {
        // The scale maps 100 path units to the mark's side, a factor of 0.32 for Boli and 0.28 for
        // Quelt. Save and restore keep that scale and the faint white source from affecting what
        // is painted afterwards on the same context.
        cairo_save(cr);
        cairo_scale(cr, spade / 100, spade / 100);
        paint::brandSpadePath().addTo(cr);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.12);
        cairo_fill(cr);
        cairo_restore(cr);
      },
      ui::Size{spade, spade});
  return make<ui::SizedBox>(f.width, f.height, make<ui::Box>(d, make<ui::Center>(mark)));
}

// Borrowed view of one seat, valid only while buildLobbyTable runs: table points at its argument
// and occupant into its local map. A null occupant means an empty seat, and an unset mySeat means
// the user does not sit at the table.
struct ChipInputs {
  const LobbyTableInputs* table;
  int seat;
  const LobbySeat* occupant;
  std::optional<int> mySeat;
  std::optional<std::string> botAvatar;
  bool canSwitch;
};

NodePtr faceOf(const ChipInputs& c, Color ring) {
  const LobbySeat* o = c.occupant;
  if (!o) {
    return make<ui::Box>(ui::Decoration{.color = kFaceBackground, .circle = true},
                         make<ui::Center>(iconNode(table::SeatIcon::robot, 22, Color(0xB38A8F99))));
  }
  // An unset mySeat is unequal to every seat number, so no chip counts as the user's own before
  // they sit down.
  const bool isMe = c.mySeat == c.seat;
  // The local avatar path comes before the seat list's avatarId, so the user's own chip does not
  // depend on what the session reports for them.
  if (isMe && !c.table->myAvatarPath.empty()) return catalogImage(c.table->myAvatarPath);
  if (o->isBot) {
    // An avatar that does not resolve to a catalog path falls through to a drawn face for a bot,
    // and to a question mark in the ring colour for a human.
    if (auto path = shell::resolvedAvatarAssetPath(c.botAvatar)) return catalogImage(*path);
    return table::BotFace{o->displayName}.build();
  }
  if (auto path = shell::resolvedAvatarAssetPath(o->avatarId)) return catalogImage(*path);
  return make<ui::Box>(ui::Decoration{.color = kFaceBackground, .circle = true},
                       make<ui::Center>(make<ui::Text>("?", ui::TextStyle{}.with(18, 800, ring))));
}

// Needs an occupant, which it dereferences at once; avatarOf calls it for human occupants only.
// Muting a player locally takes priority over that player's own microphone state and shows a
// crossed speaker instead.
NodePtr voiceIconOf(const ChipInputs& c) {
  const LobbySeat& o = *c.occupant;
  const bool isMe = c.mySeat == c.seat;
  online::VoiceChatController* voice = c.table->voice;
  if (!isMe && voice && voice->isLocallyMuted(o.userId)) return iconNode(table::SeatIcon::speakerOff, 14, kVoiceGrey);
  // The user's own state comes from the voice controller, and having no controller counts as
  // muted. For others the flag in the seat list decides.
  const bool muted = isMe ? (!voice || voice->selfMuted()) : o.muted;
  return muted ? iconNode(table::SeatIcon::micOff, 14, kVoiceGrey) : iconNode(table::SeatIcon::micFilled, 14, kVoiceTeal);
}

NodePtr avatarOf(const ChipInputs& c, Color ring) {
  const bool isMe = c.mySeat == c.seat;
  std::vector<NodePtr> layers;
  // The dashed look marks a seat that can be taken right now. While a request is in flight, an
  // empty seat drops to the branch below and gets the solid ring.
  if (!c.occupant && c.canSwitch) {
    layers.push_back(make<ui::Center>(make<ui::SizedBox>(
        kEmptyDisc, kEmptyDisc, make<ui::Box>(ui::Decoration{.color = ring.withOpacity(0.12), .circle = true}))));
    const Color dash = ring.withOpacity(0.75);
    layers.push_back(make<ui::Center>(make<ui::CustomPaint>(
        [dash](cairo_t* cr, ui::Size s) {
          constexpr double kDash = 0.28, kStep = 0.44, kStroke = 1.5;
          // A stroke is centred on its path, so the radius gives up half the line width: (44 -
          // 1.5) / 2 = 21.25 puts the outer edge at 22, just inside the box.
          const double r = (std::min(s.width, s.height) - kStroke) / 2;
          cairo_set_line_width(cr, kStroke);
          cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
          cairo_set_source_rgba(cr, dash.r(), dash.g(), dash.b(), dash.a());
          // Dashes begin every 0.44 radians and span 0.28. At radius 21.25 the 0.16 left over is
          // about 3.4 units, of which the round caps take 1.5, so a wider stroke also needs a
          // longer step.
          for (double a = 0; a < 2 * M_PI; a += kStep) {
            // Without a new sub-path cairo_arc would draw a straight line from the end of the
            // previous dash to the start of this one.
            cairo_new_sub_path(cr);
            cairo_arc(cr, s.width / 2, s.height / 2, r, a, a + kDash);
          }
          cairo_stroke(cr);
        },
        ui::Size{kAvatar, kAvatar})));
    // The face is 38 units wide here, which leaves 3 units on each side so that it does not cover
    // the dashes.
    layers.push_back(make<ui::Center>(make<ui::SizedBox>(kAvatar - 6, kAvatar - 6, circleClip(faceOf(c, ring)))));
  } else {
    ui::Decoration ringLook;
    ringLook.circle = true;
    ringLook.borderColor = ring;
    ringLook.borderWidth = isMe ? 3 : 2;
    if (isMe) ringLook.shadows = {ui::BoxShadow{ring.withOpacity(0.35), ui::Point{0, 0}, 8, 0}};
    layers.push_back(make<ui::Center>(make<ui::SizedBox>(kAvatar, kAvatar, circleClip(faceOf(c, ring)))));
    // The ring is a layer of its own, added after the face, so that the picture does not paint
    // over the border.
    layers.push_back(make<ui::Center>(make<ui::SizedBox>(kAvatar, kAvatar, make<ui::Box>(ringLook))));
  }
  if (c.occupant && !c.occupant->isBot) {
    layers.push_back(make<ui::Positioned>(ui::Positioned::Edges{{}, {}, 2.0, 2.0, 7.0, 7.0},
                                          make<ui::Box>(ui::Decoration{.color = chrome::kAccentColor, .circle = true})));
    layers.push_back(make<ui::Positioned>(ui::Positioned::Edges{0.0, {}, {}, 0.0, 14.0, 14.0}, voiceIconOf(c)));
  }
  return make<ui::SizedBox>(kEmptyDisc, kEmptyDisc, make<ui::Stack>(layers));
}

NodePtr chipOf(const ChipInputs& c) {
  const std::string key = "lobby-seat-" + std::to_string(c.seat);
  const bool isMe = c.mySeat == c.seat;
  const Color ring = ringColor(c.seat, c.mySeat);
  const GameType game = c.table->gameType;
  Color labelColor = Color(0xFF565C68);
  if (c.mySeat) {
    if (isMe) {
      labelColor = Color(0xFFF7F3EA);
    } else if ((c.seat % 2) == (*c.mySeat % 2)) {
      labelColor = ring;
    }
  }
  ui::TextStyle labelStyle = ui::TextStyle{}.with(10, 700, labelColor);
  auto label = keyed(make<ui::Text>(lobbyRoleLabel(game, c.seat, c.mySeat), labelStyle, ui::TextAlign::center, 1),
                     key + "-label");
  std::string name = c.occupant ? c.occupant->displayName : (c.canSwitch ? "Tap to sit" : "Empty");
  const Color nameColor = c.occupant ? chrome::kTextBright : chrome::kTextGrey;
  std::vector<NodePtr> rows{label, make<ui::SizedBox>(std::nullopt, 4.0), make<ui::Center>(avatarOf(c, ring)),
                            make<ui::SizedBox>(std::nullopt, 4.0),
                            keyed(make<ui::Text>(name, ui::TextStyle{}.with(12, 700, nameColor), ui::TextAlign::center, 1),
                                  key + "-name")};
  if (!c.occupant)
    rows.push_back(make<ui::Text>("Bot on start", ui::TextStyle{}.with(9, 400, chrome::kTextGrey.withOpacity(0.85)),
                                  ui::TextAlign::center));
  auto column = make<ui::SizedBox>(
      kChipWidth, std::nullopt,
      make<ui::Column>(rows, ui::FlexOptions{ui::MainAxisAlignment::start, ui::CrossAxisAlignment::stretch,
                                             ui::MainAxisSize::min}));
  auto tap = make<ui::GestureDetector>(column, ui::HitBehavior::opaque);
  const LobbyTableInputs* t = c.table;
  const int seat = c.seat;
  // An empty seat gets the move, another occupant the profile sheet. The user's own chip, and an
  // empty seat while the session is busy, are left without a tap handler.
  if (!c.occupant) {
    if (c.canSwitch) {
      // The handler holds the raw session pointer, so the session has to outlive this node. The
      // outcome of the request is ignored here; the table follows the seat list on the next build.
      net::MatchSessionController* session = t->session;
      tap->onTap = [session, seat] { session->switchSeat(seat).listen([](const rt::Future<game::Json>&) {}); };
    }
  } else if (!isMe) {
    // A copy, because c.occupant points into a map that is gone by the time of the tap.
    const LobbySeat o = *c.occupant;
    std::optional<std::string> photo = o.isBot ? shell::resolvedAvatarAssetPath(c.botAvatar)
                                               : shell::resolvedAvatarAssetPath(o.avatarId);
    rt::Scheduler* scheduler = t->scheduler;
    social::FriendsController* friends = t->friends;
    online::VoiceChatController* voice = t->voice;
    // The handler is stored in the node it refers to. A strong pointer would form a cycle and keep
    // the node alive for good.
    std::weak_ptr<ui::Node> self = tap;
    tap->onTap = [self, scheduler, friends, voice, o, photo] {
      auto node = self.lock();
      if (!node || !scheduler) return;
      std::optional<ui::Image> image;
      // Loaded at the tap and not during the build, at size 80 for the sheet instead of the chip's
      // 44.
      if (photo) image = shell::avatarAssetImage(*photo, 80, kDevicePixelRatio);
      table::showPlayerProfileSheet(*node, *scheduler, o.displayName, friends, o.isBot, image,
                                    o.isBot ? std::nullopt : std::optional<std::string>(o.userId), o.username, voice)
          .ignore();
    };
  }
  return keyed(make<ui::MouseRegion>(tap, c.occupant && isMe ? "" : "pointer"), key);
}

}  // namespace

// The order of the checks matters: the user's own seat comes first, or in Boli it would read
// "Teammate". In Quelt a user at seat 3 sees seat (3 + 2) % 4 = 1 as "Partner" and seats 0 and 2
// as "South" and "North". Without a seat of their own, the user sees numbers counted from 1, so
// seat 0 is "Seat 1".
std::string lobbyRoleLabel(GameType game, int seat, std::optional<int> mySeat) {
  if (!mySeat) return "Seat " + std::to_string(seat + 1);
  if (seat == *mySeat) return "You";
  if (game == GameType::boli) return (seat % 2) == (*mySeat % 2) ? "Teammate" : "Them";
  if (seat == (*mySeat + 2) % 4) return "Partner";
  if (const char* name = compass(seat)) return name;
  return "Seat " + std::to_string(seat + 1);
}

std::map<int, std::string> lobbyBotAvatars(const net::MatchSessionController& session) {
  std::vector<session::BotSeat> bots;
  std::vector<std::string> taken;
  for (const LobbySeat& s : session.seats()) {
    if (s.isBot) {
      bots.push_back({s.displayName, s.seat});
    } else if (s.avatarId) {
      // Avatars of seated humans are handed to the assignment as taken. A human without an avatar
      // adds nothing.
      taken.push_back(*s.avatarId);
    }
  }
  // The key has to stay the same from build to build for the bots to keep their faces. The invite
  // code comes first, then the match id, then a fixed word for a session that has neither.
  std::string key = session.inviteCode().value_or(session.matchId().value_or("lobby"));
  return session::assignBotAvatarsForMatch(bots, taken, key);
}

// The session must not be null, as it is dereferenced straight away. Voice and scheduler may be:
// the voice icon then relies on the seat flags, and a tap on another occupant does nothing.
NodePtr buildLobbyTable(const LobbyTableInputs& inputs) {
  net::MatchSessionController& session = *inputs.session;
  // The chips point into this map, so it has to be complete before the loop and live until its
  // end. If a seat number occurs twice in the list, the later entry wins; a number without a
  // position in this game is not drawn.
  std::map<int, LobbySeat> bySeat;
  for (const LobbySeat& s : session.seats()) bySeat[s.seat] = s;
  const std::map<int, std::string> botAvatars = lobbyBotAvatars(session);
  const bool canSwitch = !session.busy();
  // The felt is the first child, so the chips are stacked above it.
  std::vector<NodePtr> children{make<ui::Center>(feltNode(inputs.gameType))};
  for (const Position& p : positionsOf(inputs.gameType)) {
    auto occupant = bySeat.find(p.seat);
    auto bot = botAvatars.find(p.seat);
    ChipInputs chip{&inputs, p.seat, occupant == bySeat.end() ? nullptr : &occupant->second, session.seat(),
                    bot == botAvatars.end() ? std::nullopt : std::optional<std::string>(bot->second), canSwitch};
    children.push_back(make<ui::Align>(p.alignment, chipOf(chip)));
  }
  return make<ui::Stack>(children, ui::Alignment::center(), ui::StackFit::expand);
}

}  // namespace zepo::onlinescreens
