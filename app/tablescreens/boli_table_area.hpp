// The middle of the Boli table: the six seats around it and the current
// trick in front of them, seen from the user's seat. It does not animate:
// the card in flight and the sweeping trick are drawn on top of it, and
// their places stay empty meanwhile.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/game/boli_model.hpp"
#include "app/player/boli_play.hpp"
#include "app/rt/scheduler.hpp"
#include "app/session/stream.hpp"
#include "app/table/seat_avatar.hpp"
#include "app/tablescreens/table_screen_options.hpp"
#include "app/ui/component.hpp"

namespace zepo::online {
class VoiceChatController;
}

namespace zepo::tablescreens {

// Screen positions of the seats, in this order.
enum class BoliPos { bottom, bottomRight, topRight, top, topLeft, bottomLeft };

struct BoliPlacement {
  ui::Alignment avatar;
  ui::Alignment slot;
  ui::Point bubble;
};
// Where the seat at a position sits, its trick card lies and its reaction
// bubbles point.
const BoliPlacement& boliPlacement(BoliPos pos);

// The seats' maps (online identities and mute flags) and what the area draws.
struct BoliTableAreaConfig : TableSeatMaps {
  game::boli::PlayerView view;
  player::BoliPlayPtr beat;  // the running beat's play
  bool tweenActive = false;
  // During a card_played beat: the trick as it is when the beat ends.
  std::optional<game::CurrentTrick> targetTrick;
  std::optional<session::TurnInfo> turn;
  int mySeat = 0;
  std::vector<game::PlayerInfo> players;
  std::optional<std::string> myAvatarPath;
  std::array<std::string, 6> seatKeys, roleKeys, slotKeys;
  bool trickWonBeat = false;
  std::optional<game::boli::Bid> highestBid;
  std::optional<int> flyingBidSeat;
  std::map<int, table::ActiveEmote> emotes;
  std::map<int, table::ActiveSticker> stickers;
  online::VoiceChatController* voiceChat = nullptr;  // the speaking marks
  // The seat whose card leads the trick (boliWinningSeat), worked out once
  // per presented change: the build asks the rules nothing.
  std::optional<int> winningSeat;
  // A tap on another seat's avatar (the user's own does not react).
  std::function<void(int seat)> onSeatTap;
};

// The top seat's trick slot sits at y alignment -0.42 unless that would
// cover the top seat's name: then it moves down just enough to leave
// kBoliSlotLabelGap between the label and the card.
inline constexpr double kBoliTopSlotY = -0.42;
inline constexpr double kBoliTopSeatY = -0.92;
inline constexpr double kBoliSlotLabelGap = 4;
double boliTopSlotAlignmentY(double areaHeight, double seatBlockHeight, double cardHeight);
// The bottom seat's (the user's) trick slot sits at y alignment 0.42 unless
// its card would reach the user's avatar ring: then it moves up just enough
// to leave kBoliSlotLabelGap between the card and the ring.
inline constexpr double kBoliBottomSlotY = 0.42;
inline constexpr double kBoliBottomSeatY = 0.92;
double boliBottomSlotAlignmentY(double areaHeight, double seatBlockHeight, double avatarScale, double cardHeight);
// Height of a seat's block (role band, avatar, gap, name label).
double boliSeatBlockHeight(double avatarScale);

// What one seat's avatar is given (without its image).
table::SeatAvatarConfig boliSeatConfig(const BoliTableAreaConfig& c, int seat, BoliPos pos, double avatarScale);
// The seat whose trick card is highlighted as winning so far, if any (asks
// the rules; throws what they throw).
std::optional<int> boliWinningSeat(const BoliTableAreaConfig& c);
// Whether a seat's slot shows its card now.
bool boliSlotShowsCard(const BoliTableAreaConfig& c, int seat);

class BoliTableArea : public ui::Component {
 public:
  BoliTableArea(const rt::Clock& clock, BoliTableAreaConfig config);
  ~BoliTableArea() override;
  void update(BoliTableAreaConfig config);
  const BoliTableAreaConfig& config() const { return config_; }
  // The avatar at a position (0 bottom ... 5 bottom left).
  table::SeatAvatar& avatarAt(int position) { return *avatars_[position]; }
  std::string typeName() const override { return "BoliTableArea"; }

 protected:
  ui::NodePtr build() override;

 private:
  const rt::Clock& clock_;
  BoliTableAreaConfig config_;
  std::array<std::shared_ptr<table::SeatAvatar>, 6> avatars_;
};

}  // namespace zepo::tablescreens
