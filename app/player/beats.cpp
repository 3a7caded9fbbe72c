/*
 * Maps an event type to a beat length in milliseconds. Both tables share the helpers for cards and
 * cuts, and some lengths also depend on whose move it was and whether it was automatic. A type
 * outside the table gives 0, which the event player takes as no beat at all.
 */
#include "app/player/beats.hpp"

#include "app/game/boli_model.hpp"
#include "app/game/quelt_model.hpp"
#include "app/player/event_fields.hpp"

namespace zepo::player {

namespace {

// An event with a missing or unreadable seat counts as another player's and gets the longer
// replay.
bool isOwn(const game::Json& event, const char* seatKey, int mySeat) {
  auto seat = fields::intAt(event, seatKey);
  return seat && *seat == mySeat;
}

bool isOwnManual(bool autoPlayed, const game::Json& event, const char* seatKey, int mySeat) {
  return !autoPlayed && isOwn(event, seatKey, mySeat);
}

int cardPlayedMs(bool autoPlayed, const game::Json& event, int mySeat) {
  // planBoliAct() has already given the user's own card its 400 ms beat, so the event echoing a
  // manual play takes 0; an automatic play had no such beat and gets its 400 ms here.
  if (isOwn(event, "seat", mySeat)) return autoPlayed ? 400 : 0;
  return 650;
}

int deckCutMs(bool autoPlayed, const game::Json& event, int mySeat, int deckLength) {
  if (isOwnManual(autoPlayed, event, "seat", mySeat)) return 0;
  auto cutIndex = fields::intAt(event, "cutIndex");
  // A missing index counts as uncut. Another seat's cut at 17 in a longer deck takes 880 + 700 +
  // 450 + 340 = 2370 ms; at 0 it takes 2280 ms.
  bool uncut = !cutIndex || *cutIndex == 0 || *cutIndex == deckLength;
  return uncut ? kCutReplayUncutMs : kCutReplayCutMs;
}

}  // namespace

int QueltPresentationBeats::durationMsFor(bool autoPlayed, const game::Json& event, int mySeat,
                                          std::string_view type) {
  if (type == "card_played") return cardPlayedMs(autoPlayed, event, mySeat);
  if (type == "trick_won") return 1700;
  if (type == "deck_cut") return deckCutMs(autoPlayed, event, mySeat, game::quelt::kDeckLength);
  if (type == "trump_declared" || type == "trump_deferred") {
    return isOwnManual(autoPlayed, event, "hakemSeat", mySeat) ? 0 : 420;
  }
  if (type == "hands_dealt") return 920;
  if (type == "trump_revealed") return 2150;
  if (type == "round_started") return 250;
  return 0;
}

int BoliPresentationBeats::durationMsFor(bool autoPlayed, const game::Json& event, int mySeat,
                                         std::string_view type) {
  if (type == "card_played") return cardPlayedMs(autoPlayed, event, mySeat);
  if (type == "trick_won") return 1700;
  if (type == "hand_won") return 3900;
  if (type == "no_bid") return 400;
  if (type == "deck_cut") return deckCutMs(autoPlayed, event, mySeat, game::boli::kDeckLength);
  if (type == "hands_dealt") return 1180;
  if (type == "bid_made") return isOwnManual(autoPlayed, event, "seat", mySeat) ? 780 : 1200;
  if (type == "bid_passed") return 630;
  if (type == "quelt_asked") return 1125;
  if (type == "bidding_won") return 250;
  if (type == "hand_started") return 250;
  if (type == "quelt_declared") {
    return isOwnManual(autoPlayed, event, "bidderSeat", mySeat) ? 250 : 420;
  }
  return 0;
}

}  // namespace zepo::player
