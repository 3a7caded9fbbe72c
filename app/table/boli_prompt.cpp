/*
 * Fills a suit chooser's configuration with Boli's fixed texts and moves in the caller's callback
 * and two optional keys, leaving the other settings at their defaults.
 */
#include "app/table/boli_prompt.hpp"

namespace zepo::table {

std::shared_ptr<SuitSelectPrompt> BoliQueltPrompt(std::function<void(game::Suit)> onSuit,
                                                  std::optional<std::string> badgeKey,
                                                  std::optional<std::string> askerKey) {
  SuitSelectConfig c;
  c.title = "You're asked for trump";
  c.subtitle = "Choose the trump suit";
  c.onSuit = std::move(onSuit);
  c.badgeKey = std::move(badgeKey);
  c.askerKey = std::move(askerKey);
  c.askerText = "trump?";
  return ui::make<SuitSelectPrompt>(std::move(c));
}

}  // namespace zepo::table
