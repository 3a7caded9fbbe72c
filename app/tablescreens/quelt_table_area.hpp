// The middle of the Quelt table: the four seats around the felt, placed
// relative to the user, and on the felt the cards of the trick in progress
// with the card that wins so far marked. The avatar rings and the trick
// slots carry the screen's keys, so flights can find them.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/game/quelt_model.hpp"
#include "app/player/playbook.hpp"
#include "app/rt/scheduler.hpp"
#include "app/session/stream.hpp"
#include "app/table/game_layout.hpp"
#include "app/table/seat_avatar.hpp"
#include "app/tablescreens/table_screen_options.hpp"
#include "app/ui/component.hpp"
#include "app/ui/gestures.hpp"

namespace zepo::tablescreens {

struct SeatPlacement {
  int top = 2, left = 1, right = 3, bottom = 0;
};
// Partner on top, the next seat on the left, the previous on the right.
SeatPlacement queltSeatPlacement(int mySeat);

// The centre of a trick card on a felt of `felt` size: the shared trick
// offset, held inside the felt so that the card covers no seat (the bottom
// edge also keeps clear of `bottomReserve`, the user's halo rising into it).
ui::Point queltTrickCardCenter(const table::CardSize& card, ui::Alignment alignment, ui::Size felt,
                               double bottomReserve);

// The seat that must act while no beat runs: the hakem while the deck is cut
// or the trump chosen, the turn seat while playing; none otherwise.
std::optional<int> queltHighlightedSeat(const game::quelt::PlayerView& view, bool beatRunning);

// The seat whose card wins the trick so far, from the beat's target view
// while a card-played beat runs (the mark moves with the card), else from
// the presented view; none while the trick is hidden or empty.
std::optional<int> queltWinningSeat(const game::quelt::PlayerView& view, const std::optional<player::ActiveTween>& beat,
                                    bool hideTrick);

// The seat whose card is still in flight: the seat of a running card-played
// beat.
std::optional<int> queltFlyingSeat(const std::optional<player::ActiveTween>& beat);

// The seats' maps (online identities and mute flags) and what the area draws.
struct QueltTableAreaConfig : TableSeatMaps {
  game::quelt::PlayerView view;
  std::optional<player::ActiveTween> beat;
  std::optional<session::TurnInfo> turn;
  int mySeat = 0;
  std::vector<game::PlayerInfo> players;
  std::optional<std::string> myAvatarPath;
  std::array<std::string, 4> seatKeys;
  std::array<std::string, 4> slotKeys;
  bool hideTrick = false;
  // The seat whose card wins the trick so far (queltWinningSeat, decoded
  // by the screen once per presented change).
  std::optional<int> leaderSeat;
  std::optional<int> celebrateTeam;
  online::VoiceChatController* voiceChat = nullptr;  // the speaking marks
  std::map<int, table::ActiveEmote> emotes;
  std::map<int, table::ActiveSticker> stickers;
  // A tap on any seat but the user's own (the screen opens the profile).
  std::function<void(int seat)> onSeatTap;
};

class QueltTableArea : public ui::Component {
 public:
  static constexpr double kFeltInsetX = 8;
  static constexpr double kFeltInsetY = 16;

  QueltTableArea(const rt::Clock& clock, QueltTableAreaConfig config);

  void update(QueltTableAreaConfig config);
  const QueltTableAreaConfig& config() const { return config_; }
  // The avatar's configuration of a seat as this area sets it.
  table::SeatAvatarConfig seatConfig(int seat) const;
  table::SeatAvatar& avatar(int seat) { return *avatars_[seat]; }
  std::string typeName() const override { return "QueltTableArea"; }

 protected:
  ui::NodePtr build() override;

 private:
  ui::NodePtr felt(ui::Size size) const;
  ui::Image avatarImageFor(int seat, const game::PlayerInfo& player) const;

  ui::NodePtr seat(int seat) const;

  const rt::Clock& clock_;
  QueltTableAreaConfig config_;
  std::array<std::shared_ptr<table::SeatAvatar>, 4> avatars_;
  mutable std::array<std::shared_ptr<ui::GestureDetector>, 4> taps_;
  mutable std::map<std::string, ui::Image> imageCache_;
};

}  // namespace zepo::tablescreens
