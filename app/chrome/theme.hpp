// The application's colours and the small shared styles of its chrome: team,
// seat and suit colours, the accent dot, the bare text-button style and the
// decorations of the chrome buttons.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/game/cards.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::chrome {

using ui::Color;

// ---------------------------------------------------------------- palette

inline constexpr Color kTeam0Color = 0xFF4FD1C5;
inline constexpr Color kTeam1Color = 0xFFF472B6;
inline constexpr Color kRedSuitColor = 0xFFE2574C;
inline constexpr Color kBlackSuitColor = 0xFF1C1E22;
inline constexpr Color kAccentColor = 0xFFFF3B7A;       // accent dot, tab-bar glow
inline constexpr Color kAccentGlassColor = 0xFFFF66A3;  // primary glow, tinted secondary fill
inline constexpr Color kTextBright = 0xFFF2F0EB;        // selected icons, titles
inline constexpr Color kTextGrey = 0xFF8A8F99;          // secondary text, bare text buttons
inline constexpr Color kTextDim = 0xFF565C68;           // disabled text, faint labels
inline constexpr Color kPageColor = 0xFF0B0D10;         // behind the backdrop

// ---------------------------------------------------------------- colour rules

// Team 0 or 1 (other values count by their lowest bit).
Color teamColor(int team);
// The colour of the seat's team (seat & 1).
Color seatColor(int seat);
// The viewer's side in team 0's colour, the opponents in team 1's,
// whatever the viewer's own team.
Color viewerRelativeSeatColor(int seat, int viewerSeat);
// Red for hearts and diamonds, near-black for spades and clubs.
Color suitColor(game::Suit suit);

// ---------------------------------------------------------------- small parts

// A `diameter` circle in the accent colour with a soft glow.
ui::NodePtr accentDot(double diameter);
ui::Decoration accentDotDecoration();

// A text button without any chrome: no overlay or splash, no padding, no
// minimum size, a tap target exactly the size of its content.
struct BareTextButtonStyle {
  Color foregroundColor = kTextGrey;
  Color overlayColor = Color(0);
  bool splash = false;
  ui::EdgeInsets padding;
  ui::Size minimumSize;
  bool shrinkTapTarget = true;
};

struct AppChrome {
  static BareTextButtonStyle bareTextButtonStyle(std::optional<Color> foregroundColor = std::nullopt);
};

// A text drawn in the style's foreground colour that calls `onTap`.
ui::NodePtr bareTextButton(const std::string& text, std::function<void()> onTap,
                           const BareTextButtonStyle& style = AppChrome::bareTextButtonStyle(),
                           ui::TextStyle textStyle = {});

// ---------------------------------------------------------------- button decorations

// The chrome buttons' looks; every one has a 1-unit border and the given
// corner radius.
struct ChromeButtonTokens {
  static ui::Decoration decoration(double radius, bool hovered, bool pressed, bool inverted = false);
  static ui::Decoration invertedDecoration(double radius, bool hovered, bool pressed);
  static ui::Decoration glassDecoration(double radius);
  static ui::BoxShadow glassShadow(bool pressed);
  static ui::Decoration glassSecondaryDecoration(double radius, bool pressed, bool tinted = false);
};

// The decoration between `a` and `b` at t: fills (a flat fill counts as a
// gradient of one colour), borders and shadows (a missing shadow counts as a
// transparent one) are blended.
ui::Decoration lerpDecoration(const ui::Decoration& a, const ui::Decoration& b, double t);

}  // namespace zepo::chrome
