/*
 * Turns one moment of a prompt's flight into a node by filling a `TrumpFlyOverlay`.
 */
#include "app/table/suit_select_flight.hpp"

#include "app/table/trump_flights.hpp"

namespace zepo::table {

ui::NodePtr defaultPromptFlight(double t, ui::Point from, ui::Point to, const PromptFlightCargo& cargo,
                                double badgeSize) {
  // Local to the call, so each new t needs the cargo and both points passed again.
  TrumpFlyOverlay overlay;
  overlay.suit = cargo.suit;
  overlay.amount = cargo.amount;
  overlay.label = cargo.label;
  overlay.progress = t;
  overlay.from = from;
  overlay.to = to;
  overlay.badgeSize = badgeSize;
  return overlay.build();
}

}  // namespace zepo::table
