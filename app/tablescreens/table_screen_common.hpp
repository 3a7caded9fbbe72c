// What both table screens do the same way: the voice marks of a seat, the
// profile sheet of another seat, the table's toast (a kick, a share that
// could not be made) and the sharing of a result picture.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/game/cards.hpp"
#include "app/rt/future.hpp"
#include "app/rt/lifetime.hpp"
#include "app/table/seat_avatar.hpp"
#include "app/tablescreens/table_screen_options.hpp"
#include "app/ui/component.hpp"

namespace zepo::tablescreens {

// The seat's voice marks: speaking and locally muted from the voice
// controller, muted from the server's flags (a seat without a flag counts
// as muted); only for seats with an account.
void applySeatVoice(table::SeatAvatarConfig& seatConfig, int seat, const TableSeatMaps& maps,
                    online::VoiceChatController* voice);

// Opens the profile sheet of another seat: the roster's name (a missing seat
// is a computer player "Seat N"), the seat's account and username when the
// table is online, the friends and voice controllers of the options.
void openSeatProfile(const ui::Component& screen, const TableScreenOptions& options,
                     const std::vector<game::PlayerInfo>& roster, int seat, std::optional<ui::Image> avatar);

// Whether the tables offer sharing a result picture: not with a facility
// that cannot share files (this desktop's), so the user never taps a Share
// that can only fail. Without a facility Share is offered and shares nothing.
bool offersResultShare(const social::ShareFacility* facility);

// Shares a picture of the keyed repaint boundary with `text` and `title`;
// `done` runs while `alive` holds, once the share is over either way. A
// failure goes to the error sink after `done`. Without a facility there is
// nothing to share and `done` runs at once.
void shareTableResult(social::ShareFacility* facility, rt::Scheduler& scheduler, const ui::Tree& tree,
                      const std::string& boundaryKey, const std::string& text, const std::string& title,
                      rt::LifetimeToken alive, std::function<void()> done);

}  // namespace zepo::tablescreens
