/*
 * Builds the trump game's suit chooser by filling a SuitSelectConfig with fixed texts and the
 * caller's callbacks and badge key; fields not set here keep their defaults.
 */
#include "app/table/trump_prompt.hpp"

namespace zepo::table {

std::shared_ptr<SuitSelectPrompt> TrumpPrompt(std::function<void(game::Suit)> onSuit,
                                              std::function<void(int position)> onDefer,
                                              std::optional<std::string> badgeKey) {
  SuitSelectConfig c;
  c.title = kTrumpPromptTitle;
  c.subtitle = kTrumpPromptSubtitle;
  c.onSuit = std::move(onSuit);
  c.onDefer = std::move(onDefer);
  c.badgeKey = std::move(badgeKey);
  c.askerText = "trump?";
  return ui::make<SuitSelectPrompt>(std::move(c));
}

}  // namespace zepo::table
