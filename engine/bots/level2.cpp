/*
 * Binds the level-2 rules, written as templates, to the four-seat game. Each function hands its
 * arguments to the template of the same name with QueltGame as the traits, so the rules reach the
 * view through those traits. A change to a rule belongs in the template, not here.
 */
#include "engine/bots/level2.hpp"

#include "engine/bots/detail/level2_impl.hpp"
#include "engine/bots/level1.hpp"

namespace zepo::bots::level2 {

Card choose_card_level2(const View& v) {
  // Checked before the shared rules run, as an empty hand has no card to return; the call does not
  // come back.
  if (v.own_hand.empty()) level1::stop_no_card();
  return detail::level2::choose_card_level2<QueltGame>(v);
}

Card follow_or_ruff_medium(const View& v, const std::vector<Card>& legal, Suit lead) {
  return detail::level2::follow_or_ruff_medium<QueltGame>(v, legal, lead);
}

std::optional<Card> trump_draw_lead(const View& v) { return detail::level2::trump_draw_lead<QueltGame>(v); }

Card lead_smart(const View& v) { return detail::level2::lead_smart<QueltGame>(v); }

Card discard_from(const std::vector<Card>& cards) { return detail::level2::discard_from<QueltGame>(cards); }

std::vector<Card> sure_trump_winners(const View& v, const std::vector<Card>& trumps, const std::vector<Card>& played) {
  return detail::level2::sure_trump_winners<QueltGame>(v, trumps, played);
}

Card lead_card_for(const View& v, const std::vector<Card>& cards) {
  return detail::level2::lead_card_for<QueltGame>(v, cards);
}

bool is_king_trap(const View& v, const std::vector<Card>& cards) {
  return detail::level2::is_king_trap<QueltGame>(v, cards);
}

}  // namespace zepo::bots::level2
