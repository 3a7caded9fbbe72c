/*
 * Builds the page from two sources: the offline draft handed in through the options, and the
 * online list, which is read again from the store on each build. The constructor subscribes to
 * that store, so a change marks the page for rebuilding, and the new build lays out the sections,
 * their cards and the gaps afresh. A tap on a card runs from its gesture detector to a closure
 * holding a copy of the match or draft, and from there to the callback in the options, if one is
 * set. Cards look after their own pressed and hovered state and rebuild without the page. The
 * options' scheduler and store must both be set, as they are used without a check.
 */
#include "app/onlinescreens/recent_matches_screen.hpp"

#include <cairo.h>

#include "app/chrome/chrome_scaffold.hpp"
#include "app/chrome/theme.hpp"
#include "app/paint/suit_paths.hpp"
#include "app/screens/layout_parts.hpp"
#include "app/shell/haptics.hpp"
#include "app/ui/effects.hpp"
#include "app/ui/gestures.hpp"
#include "app/ui/scroll.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::onlinescreens {

using screens::gap;
using screens::keyed;
using session::GameType;
using ui::Color;
using ui::make;
using ui::NodePtr;

namespace {

// Used for both the clip and the glass decoration, so the drawn border follows the cut corners.
constexpr double kCardRadius = 16;
constexpr double kPressedScale = 0.985;

NodePtr text(const std::string& s, double size, int weight, Color color, ui::TextAlign align = ui::TextAlign::start) {
  return make<ui::Text>(s, ui::TextStyle{}.with(size, weight, color), align);
}

// The game's suit: the spade for Quelt, the club for Boli.
game::Suit suitOf(GameType game) { return game == GameType::boli ? game::Suit::c : game::Suit::s; }

// The suit outline is laid out in a 100-unit box, hence the scaling by size / 100: a 20 px glyph
// is drawn at 0.2. The save and restore keep that scale from reaching whatever is painted next.
NodePtr suitGlyph(game::Suit suit, double size, Color color) {
  return make<ui::CustomPaint>(
      [suit, size, color](cairo_t* cr, ui::Size) {
        cairo_save(cr);
        cairo_scale(cr, size / 100, size / 100);
        paint::suitPath(suit).addTo(cr);
        cairo_set_source_rgba(cr, color.r(), color.g(), color.b(), color.a());
        cairo_fill(cr);
        cairo_restore(cr);
      },
      ui::Size{size, size});
}

// One frosted card: the mode glyph, the lines, "Continue ›"; pressed moves
// it 1 px down and shrinks it a little, hovered lifts it 1 px.
class RecentCard : public ui::Component {
 public:
  RecentCard(GameType game, std::vector<NodePtr> lines, std::function<void()> onTap)
      : game_(game), lines_(std::move(lines)), onTap_(std::move(onTap)) {
    // The detector and the mouse region are made once and kept for the card's life. A press causes
    // a rebuild, and replacing them there would drop the gesture in progress, so build() only
    // swaps the detector's child, which is null until then.
    detector_ = make<ui::GestureDetector>(nullptr, ui::HitBehavior::opaque);
    detector_->onTapDown = [this](ui::Point) { setPressed(true); };
    detector_->onTapCancel = [this] { setPressed(false); };
    detector_->onTap = [this] {
      // The pressed look is ended before the callback runs, since the callback may lead away from
      // this page.
      setPressed(false);
      shell::haptics().lightImpact();
      if (onTap_) onTap_();
    };
    mouse_ = make<ui::MouseRegion>(detector_, "pointer");
    mouse_->onEnter = [this](const ui::PointerEvent&) { setHovered(true); };
    mouse_->onExit = [this](const ui::PointerEvent&) {
      setHovered(false);
      // A pointer that leaves while held down also ends the pressed look, so a card can't stay
      // shrunken behind it.
      setPressed(false);
    };
  }
  bool pressed() const { return pressed_; }
  std::string typeName() const override { return "RecentCard"; }

 protected:
  NodePtr build() override {
    const game::Suit suit = suitOf(game_);
    auto glyphBox = make<ui::Box>(ui::Decoration{.color = Color(0x14FFFFFF), .radius = 10},
                                  make<ui::Center>(suitGlyph(suit, 20, chrome::kTextBright)), ui::EdgeInsets::all(8));
    // Copied, because build() runs again on every press and hover and needs lines_ intact each
    // time.
    std::vector<NodePtr> column = lines_;
    // The expanded column takes the width left over, which pushes "Continue" to the right end of
    // the card.
    auto row = make<ui::Row>(
        std::vector<NodePtr>{glyphBox, make<ui::SizedBox>(12.0, std::nullopt),
                             make<ui::Expanded>(make<ui::Column>(column, ui::FlexOptions{ui::MainAxisAlignment::start,
                                                                                         ui::CrossAxisAlignment::stretch,
                                                                                         ui::MainAxisSize::min})),
                             text("Continue \u203a", 13, 700, chrome::kTextBright)},
        ui::FlexOptions{ui::MainAxisAlignment::start, ui::CrossAxisAlignment::center, ui::MainAxisSize::max});
    // Two of the edges are negative, so the 84 px glyph hangs over the card's border, and the
    // rounded clip below cuts off what sticks out.
    auto watermark = make<ui::Positioned>(ui::Positioned::Edges{{}, {}, -18.0, -22.0, 84.0, 84.0},
                                          suitGlyph(suit, 84, Color(0x0FFFFFFF)));
    // The order is the paint order: blurred backdrop, tinted glass, watermark, then the content on
    // top. The padded row is the only child that isn't pinned to the card's edges.
    auto card = make<ui::ClipRRect>(
        kCardRadius, make<ui::Stack>(std::vector<NodePtr>{
                         ui::Positioned::fill(make<ui::BackdropBlur>(12.0)),
                         ui::Positioned::fill(make<ui::Box>(
                             chrome::ChromeButtonTokens::glassSecondaryDecoration(kCardRadius, pressed_))),
                         watermark, make<ui::Padding>(ui::EdgeInsets::all(14), row)}));
    // Pressed wins over hovered, because a mouse press has both set. A hovered card thus goes from
    // -1 to 1 when pressed, a move of 2 px.
    const double shift = pressed_ ? 1 : hovered_ ? -1 : 0;
    const double scale = pressed_ ? kPressedScale : 1;
    // The transform sits inside the detector, so the card moves and shrinks while the area that
    // takes the tap stays where it was.
    detector_->setChildren({make<ui::Transform>(ui::Matrix::translation(0, shift) * ui::Matrix::scaling(scale, scale),
                                                card, ui::Alignment::center())});
    return mouse_;
  }

 private:
  // The early return matters because onTap and onExit call this whether or not the card was
  // pressed; without it they would cause needless rebuilds.
  void setPressed(bool v) {
    if (v == pressed_) return;
    pressed_ = v;
    markNeedsBuild();
  }
  void setHovered(bool v) {
    if (v == hovered_) return;
    hovered_ = v;
    markNeedsBuild();
  }

  GameType game_;
  std::vector<NodePtr> lines_;
  std::function<void()> onTap_;
  std::shared_ptr<ui::GestureDetector> detector_;
  std::shared_ptr<ui::MouseRegion> mouse_;
  bool pressed_ = false;
  bool hovered_ = false;
};

// Boli is the special case, with "3v3" and a "Bidding" pill; any other game type gets "2v2" alone.
// The radius of 999 is far more than half the pill's height, which makes its ends round.
NodePtr modeLine(GameType game) {
  std::vector<NodePtr> row{text(game == GameType::boli ? "3v3" : "2v2", 15, 800, chrome::kTextBright)};
  if (game == GameType::boli) {
    row.push_back(make<ui::SizedBox>(8.0, std::nullopt));
    row.push_back(make<ui::Box>(ui::Decoration{.color = Color(0x22FFFFFF), .radius = 999},
                                text("Bidding", 11, 700, chrome::kTextBright), ui::EdgeInsets::symmetric(8, 2)));
  }
  return make<ui::Row>(row, ui::FlexOptions{ui::MainAxisAlignment::start, ui::CrossAxisAlignment::center,
                                            ui::MainAxisSize::min});
}

NodePtr sectionLabel(const std::string& label) {
  ui::TextStyle style = ui::TextStyle{}.with(12, 700, chrome::kTextGrey);
  style.letterSpacing = 1;
  return make<ui::Padding>(ui::EdgeInsets{4, 0, 0, 8}, make<ui::Text>(label, style));
}

}  // namespace

// The age is measured against the scheduler's clock at the moment of the call. No timer here
// refreshes the text, so a label grows older only when the page is built again.
std::string joinedLabel(std::int64_t savedAt, rt::Scheduler& scheduler) {
  const std::string ago = social::formatSavedAtRelative(savedAt, scheduler.nowEpochMs());
  return ago == "just now" ? "Joined just now" : "Joined " + ago;
}

RecentMatchesScreen::RecentMatchesScreen(Options options) : options_(std::move(options)) {
  // The subscription is a member, so the page holds it for as long as it lives. The listener does
  // no more than ask for a rebuild; build() fetches the list itself.
  savedSub_ = options_.saved->listen([this] { markNeedsBuild(); });
}

NodePtr RecentMatchesScreen::build() {
  rt::Scheduler& sched = *options_.scheduler;
  const auto matches = options_.saved->matches();
  std::vector<NodePtr> list;
  if (options_.draft) {
    list.push_back(sectionLabel("Offline"));
    // The closure below takes its own copy of the draft, so a tap doesn't depend on this build's
    // locals.
    const session::OfflineMatchDraft draft = *options_.draft;
    auto onTap = [this, draft] {
      if (options_.onResumeOffline) options_.onResumeOffline(draft);
    };
    list.push_back(keyed(make<RecentCard>(draft.gameType, std::vector<NodePtr>{modeLine(draft.gameType), gap(2),
                                                                              text("Offline \u00b7 " +
                                                                                       social::formatSavedAtRelative(
                                                                                           draft.savedAt, sched.nowEpochMs()),
                                                                                   12, 400, chrome::kTextGrey)},
                                           onTap),
                         "recent-offline"));
  }
  if (!matches.empty()) {
    // The wide gap separates two sections, so it is needed only when the offline one stands above.
    if (options_.draft) list.push_back(gap(24));
    list.push_back(sectionLabel("Online"));
    bool first = true;
    for (const auto& m : matches) {
      // Gaps go between cards: three matches give two gaps, and none follows the section label.
      if (!first) list.push_back(gap(8));
      first = false;
      // The match id is what tells the cards and their lines apart, so it has to be unique within
      // the list.
      const std::string key = "recent-online-" + m.matchId;
      ui::TextStyle codeStyle = ui::TextStyle{}.with(13, 700, chrome::kTextBright);
      codeStyle.letterSpacing = 2;
      std::vector<NodePtr> lines{modeLine(m.gameType), gap(2), make<ui::Text>(m.inviteCode, codeStyle)};
      // Seats are stored from 0 and shown from 1, so seat 0 reads "Seat 1". A match without a seat
      // simply has no such line.
      if (m.seat) lines.push_back(keyed(text("Seat " + std::to_string(*m.seat + 1), 12, 400, chrome::kTextGrey), key + "-seat"));
      lines.push_back(keyed(text(joinedLabel(m.savedAt, sched), 12, 400, chrome::kTextGrey), key + "-joined"));
      // The match is captured by value: m refers into the local list, which is gone by the time a
      // card is tapped.
      auto onTap = [this, m] {
        if (options_.onResumeOnline) options_.onResumeOnline(m);
      };
      list.push_back(keyed(make<RecentCard>(m.gameType, lines, onTap), key));
    }
  }
  NodePtr body;
  // Labels are added only together with cards, so an empty list means there is neither a draft nor
  // a saved match.
  if (list.empty()) {
    body = keyed(make<ui::Center>(make<ui::Column>(
                     std::vector<NodePtr>{suitGlyph(game::Suit::s, 36, Color(0x33FFFFFF)), gap(12),
                                          text("No active tables", 16, 800, chrome::kTextBright, ui::TextAlign::center),
                                          gap(6),
                                          text("Tables you join online appear here so you can jump back in.", 13, 400,
                                               chrome::kTextGrey, ui::TextAlign::center)},
                     ui::FlexOptions{ui::MainAxisAlignment::center, ui::CrossAxisAlignment::center,
                                     ui::MainAxisSize::min})),
                 "recent-empty");
  } else {
    // The cards fill the width up to 320 and then stay centred at the top. The height has no
    // limit, because the scroll view takes care of a long list.
    body = make<ui::ScrollView>(make<ui::Align>(
        ui::Alignment::topCenter(),
        make<ui::ConstrainedBox>(ui::BoxConstraints{0, 320, 0, INFINITY},
                                 make<ui::Column>(list, ui::FlexOptions{ui::MainAxisAlignment::start,
                                                                        ui::CrossAxisAlignment::stretch,
                                                                        ui::MainAxisSize::min})),
        std::nullopt, 1.0));
  }
  // The arrow is small, so it sits in a 44 by 44 box, and the opaque hit behaviour makes all of
  // that box tappable.
  auto back = make<ui::GestureDetector>(
      make<ui::SizedBox>(44.0, 44.0, make<ui::Center>(text("\u2190", 22, 700, chrome::kTextBright))),
      ui::HitBehavior::opaque);
  back->onTap = [this] {
    if (options_.onBack) options_.onBack();
  };
  // A stack instead of a row keeps the title centred on the full width; beside the arrow in a row
  // it would be pushed to the right.
  auto header = make<ui::Stack>(
      std::vector<NodePtr>{make<ui::Center>(text("Continue Playing", 20, 800, chrome::kTextBright, ui::TextAlign::center)),
                           make<ui::Align>(ui::Alignment::centerLeft(), keyed(make<ui::MouseRegion>(back, "pointer"), "recent-back"))},
      ui::Alignment::center(), ui::StackFit::loose);
  // The body gets the height that the header and subtitle leave, so those two stay in place while
  // the cards scroll.
  auto page = make<ui::Padding>(
      ui::EdgeInsets::all(24),
      make<ui::Column>(std::vector<NodePtr>{make<ui::SizedBox>(std::nullopt, 44.0, header), gap(6),
                                            text("Your active tables \u2014 tap to rejoin", 14, 400, chrome::kTextGrey,
                                                 ui::TextAlign::center),
                                            gap(16), make<ui::Expanded>(body)},
                       ui::FlexOptions{ui::MainAxisAlignment::start, ui::CrossAxisAlignment::stretch,
                                       ui::MainAxisSize::max}));
  return make<chrome::ChromeScaffold>(page);
}

}  // namespace zepo::onlinescreens
