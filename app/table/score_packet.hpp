// The glowing orb and the score packet that carries a won trick from the
// table to its team's dot. Pure functions of their inputs; the owner's beat
// supplies the progress.
#pragma once

#include <vector>

#include "app/ui/widgets.hpp"

namespace zepo::table {

using ui::Color;
using ui::Point;
using ui::Size;

// Paints an orb of diameter `size` centred on `center`. Soft: a radial fade of
// the colour from 55 % to 0 % with a faint shadow (25 %, blur 8). Bright:
// white at 95 %, the colour, the colour at 15 % (stops 0, 0.45, 1), with
// shadows of the colour at 70 % (blur 14) and 35 % (blur 26).
void paintEnergyOrb(cairo_t* cr, Point center, double size, Color color, bool soft, double opacity = 1.0);
// How far from its centre an orb of diameter `size` paints: its radius and
// the reach of its widest shadow.
double energyOrbReach(double size, bool soft);
// A child for a Stack that paints the orb centred on `center` (in the
// Stack's coordinates) in a box of whole pixels just holding what it
// paints, so a frame repaints only where the orb was and where it is.
ui::NodePtr positionedEnergyOrb(Point center, double size, Color color, bool soft, double opacity = 1.0);

struct EnergyOrb {
  Color color;
  double size = 22;
  bool soft = false;
  ui::NodePtr build() const;  // a size x size box
};

// One frame of the score packet (in the overlay's coordinates).
struct ScorePacketFrame {
  struct Orb {
    Point topLeft;
    double size = 0;
    double opacity = 0;
    double scale = 1;  // about the orb's centre
    bool soft = false;
  };
  double fade = 0;
  Orb head;
  std::vector<Orb> trail;  // drawn under the head, lag 0.18 first
  static ScorePacketFrame at(Point from, Point travel, double progress);
};

// Ignores input; fills its parent and draws the packet flying from `from`
// by `travel`, each orb in its own box.
struct TrickScorePacketOverlay {
  Point from;
  Point travel;
  Color color;
  double progress = 0;
  ui::NodePtr build() const;
};

}  // namespace zepo::table
