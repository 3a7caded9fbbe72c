/*
 * Puts the handler interface of a game session on top of one match session controller. The
 * handlers a session installs are kept in shared pointers, and each change to them goes through
 * rewire, which hands the controller a freshly built record. Stream messages come back through
 * forward, which looks up the current handler at delivery. The roster and seat maps hold no state
 * of their own: they are computed from the controller's seats on each call. Once dispose has run,
 * late callbacks and old detach functions do nothing.
 */
#include "app/session/online_sessions.hpp"

#include "app/session/bot_avatars.hpp"

namespace zepo::session {

std::vector<game::PlayerInfo> onlineRoster(const std::vector<LobbySeat>& seats, int ownSeat,
                                           const std::optional<std::string>& inviteCode, const std::string& matchId) {
  const std::string seed = inviteCode ? *inviteCode : matchId;
  std::vector<BotSeat> bots;
  std::vector<std::string> taken;
  for (const auto& s : seats) {
    // With seat 1 a computer player and the user's own seat 2 marked as a bot, only seat 1 enters
    // the draw; the loop below then lists seat 2 as a human with its own avatar.
    if (s.isBot && s.seat != ownSeat) bots.push_back(BotSeat{s.displayName, s.seat});
    if (!s.isBot && s.avatarId) taken.push_back(*s.avatarId);
  }
  auto avatars = assignBotAvatarsForMatch(bots, taken, seed);
  std::vector<game::PlayerInfo> roster;
  for (const auto& s : seats) {
    if (!s.isBot || s.seat == ownSeat) {
      roster.push_back(game::PlayerInfo{s.seat, s.displayName, false, s.avatarId});
    } else {
      auto it = avatars.find(s.seat);
      roster.push_back(game::PlayerInfo{s.seat, s.displayName, true,
                                        it != avatars.end() ? std::optional<std::string>(it->second) : std::nullopt});
    }
  }
  return roster;
}

OnlineSessionWiring::OnlineSessionWiring(MatchSessionController& controller, std::optional<std::string> inviteCode,
                                         std::string matchId, int seat, rt::ChangeNotifier& owner)
    : controller_(controller), inviteCode_(std::move(inviteCode)), matchId_(std::move(matchId)), seat_(seat) {
  // The listener holds the owner by reference, so the owner must live until dispose drops the
  // subscription.
  controllerListener_ = controller_.listen([this, &owner] {
    if (!disposed()) owner.notifyListeners();
  });
}

OnlineSessionWiring::~OnlineSessionWiring() { dispose(); }

std::vector<game::PlayerInfo> OnlineSessionWiring::players() const {
  return onlineRoster(controller_.seats(), seat_, inviteCode_, matchId_);
}

std::map<int, std::string> OnlineSessionWiring::seatUserIds() const {
  std::map<int, std::string> out;
  for (const auto& s : controller_.seats()) {
    // Goes by the bot mark alone, so an own seat marked as a bot is missing here although the
    // roster shows it as human. If a seat number occurs twice, emplace keeps the first entry.
    if (!s.isBot) out.emplace(s.seat, s.userId);
  }
  return out;
}

std::map<int, std::string> OnlineSessionWiring::seatUsernames() const {
  std::map<int, std::string> out;
  for (const auto& s : controller_.seats()) {
    if (!s.isBot) out.emplace(s.seat, s.username);
  }
  return out;
}

std::map<int, bool> OnlineSessionWiring::seatMuted() const {
  std::map<int, bool> out;
  for (const auto& s : controller_.seats()) {
    if (!s.isBot) out.emplace(s.seat, s.muted);
  }
  return out;
}

void OnlineSessionWiring::rewire() {
  if (disposed()) return;
  if (controllerDetach_) {
    // The member is emptied before the call, so a nested rewire or dispose cannot run the same
    // detach twice.
    Detach old = std::move(controllerDetach_);
    controllerDetach_ = nullptr;
    old();
  }
  StreamHandlers record;
  auto token = lifetime_.token();
  if (onEmote_) record.onEmote = *onEmote_;
  if (onSeatKicked_) record.onSeatKicked = *onSeatKicked_;
  if (onSticker_) record.onSticker = *onSticker_;
  // The token is tested before the wiring is touched, because the controller may still hold this
  // callback after the wiring is gone.
  record.onMessage = [this, token](const StreamMessage& message) {
    if (token.alive()) forward(message);
  };
  controllerDetach_ = controller_.setStreamHandlers(std::move(record));
}

void OnlineSessionWiring::forward(const StreamMessage& message) {
  if (disposed()) return;
  // The local copy keeps the function alive while it runs, even if it detaches itself or installs
  // a successor.
  std::shared_ptr<StreamHandler> handler = stream_;
  if (handler && *handler) (*handler)(message);
}

Detach OnlineSessionWiring::setStreamHandler(StreamHandler handler) {
  auto installed = std::make_shared<StreamHandler>(std::move(handler));
  stream_ = installed;
  rewire();
  auto token = lifetime_.token();
  return [this, token, installed] {
    if (!token.alive()) return;
    // Compares identity, so a late detach cannot remove a newer handler: after installing A and
    // then B, A's detach finds B here and leaves it in place.
    if (stream_ == installed) stream_.reset();
    rewire();
  };
}

Detach OnlineSessionWiring::setReactionHandler(ReactionHandler onEmote, ReactionHandler onSeatKicked,
                                               ReactionHandler onSticker) {
  // An empty function becomes null, which leaves its place in the record unset. The three are
  // replaced as a set, so passing an empty one drops the handler installed before.
  auto emote = onEmote ? std::make_shared<ReactionHandler>(std::move(onEmote)) : nullptr;
  auto kicked = onSeatKicked ? std::make_shared<ReactionHandler>(std::move(onSeatKicked)) : nullptr;
  auto sticker = onSticker ? std::make_shared<ReactionHandler>(std::move(onSticker)) : nullptr;
  onEmote_ = emote;
  onSeatKicked_ = kicked;
  onSticker_ = sticker;
  rewire();
  auto token = lifetime_.token();
  return [this, token, emote, kicked, sticker] {
    if (!token.alive()) return;
    if (emote && onEmote_ == emote) onEmote_.reset();
    if (kicked && onSeatKicked_ == kicked) onSeatKicked_.reset();
    if (sticker && onSticker_ == sticker) onSticker_.reset();
    rewire();
  };
}

void OnlineSessionWiring::dispose() {
  if (disposed()) return;
  // Ended before anything is released, so a callback fired by the detach below is already ignored.
  lifetime_.end();
  if (controllerDetach_) {
    Detach old = std::move(controllerDetach_);
    controllerDetach_ = nullptr;
    old();
  }
  stream_.reset();
  onEmote_.reset();
  onSeatKicked_.reset();
  onSticker_.reset();
  controllerListener_.reset();
  lifetime_.end();
}

}  // namespace zepo::session
