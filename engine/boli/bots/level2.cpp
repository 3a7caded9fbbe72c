/*
 * Binds the shared level-2 rules to the six-seat game: each function instantiates its engine
 * template with BoliGame and returns the result unchanged. The quelt takes the place of the trump
 * suit in those templates. Nothing is stored here between calls, and just the main card choice
 * looks for an empty hand before it forwards.
 */
#include "engine/boli/bots/level2.hpp"

#include "engine/bots/detail/level2_impl.hpp"
#include "engine/bots/level1.hpp"

namespace boli::bots::level2 {

namespace impl = zepo::bots::detail::level2;

Card choose_card_level2(const View& v) {
  if (v.own_hand.empty()) zepo::bots::level1::stop_no_card();
  return impl::choose_card_level2<BoliGame>(v);
}

Card follow_or_ruff_medium(const View& v, const std::vector<Card>& legal, Suit lead) {
  return impl::follow_or_ruff_medium<BoliGame>(v, legal, lead);
}

std::optional<Card> quelt_draw_lead(const View& v) { return impl::trump_draw_lead<BoliGame>(v); }

Card lead_smart(const View& v) { return impl::lead_smart<BoliGame>(v); }

Card discard_from(const std::vector<Card>& cards) { return impl::discard_from<BoliGame>(cards); }

std::vector<Card> sure_quelt_winners(const View& v, const std::vector<Card>& quelt_cards,
                                     const std::vector<Card>& played) {
  return impl::sure_trump_winners<BoliGame>(v, quelt_cards, played);
}

Card lead_card_for(const View& v, const std::vector<Card>& cards) { return impl::lead_card_for<BoliGame>(v, cards); }

bool is_king_trap(const View& v, const std::vector<Card>& cards) { return impl::is_king_trap<BoliGame>(v, cards); }

}  // namespace boli::bots::level2
