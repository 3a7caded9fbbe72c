// The session interfaces between one match (offline or online) and the
// table. A session is a change notifier; its stream goes to one handler.
//
// Detach functions returned by setStreamHandler / setReactionHandler undo
// only their own registration.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/game/cards.hpp"
#include "app/rt/change_notifier.hpp"
#include "app/rt/future.hpp"
#include "app/session/stream.hpp"

namespace zepo::session {

using Detach = std::function<void()>;
// (seat, code or reason)
using ReactionHandler = std::function<void(int seat, const std::string& text)>;

class GameSession : public rt::ChangeNotifier {
 public:
  explicit GameSession(rt::Scheduler& scheduler) : scheduler_(scheduler) {}
  ~GameSession() override = default;

  rt::Scheduler& scheduler() const { return scheduler_; }

  virtual GameType gameType() const = 0;
  // One PlayerInfo per seat (a copy).
  virtual std::vector<game::PlayerInfo> players() const = 0;
  virtual std::map<int, std::string> seatUserIds() const { return {}; }
  virtual std::map<int, std::string> seatUsernames() const { return {}; }
  virtual std::map<int, bool> seatMuted() const { return {}; }

  virtual Detach setStreamHandler(StreamHandler handler) = 0;
  // Default: installs nothing; the detach does nothing.
  virtual Detach setReactionHandler(ReactionHandler onEmote, ReactionHandler onSeatKicked,
                                    ReactionHandler onSticker) {
    (void)onEmote;
    (void)onSeatKicked;
    (void)onSticker;
    return [] {};
  }

  // Actions return the request id of the sent message online, none offline.
  virtual std::optional<std::string> playCard(const game::Card& card) = 0;
  virtual std::optional<std::string> cutDeck(int cutIndex) = 0;

  virtual void restart() {}
  // Default: completes (on the loop) and does nothing else.
  virtual rt::Future<void> leaveMatch() { return rt::makeReadyFuture(scheduler_); }
  virtual void retryConnection() {}
  virtual void dispose() { disposeNotifier(); }

 private:
  rt::Scheduler& scheduler_;
};

class QueltGameSession : public GameSession {
 public:
  using GameSession::GameSession;
  GameType gameType() const override { return GameType::quelt; }
  virtual std::optional<std::string> declareTrump(game::Suit suit) = 0;
  // position 11 or 13
  virtual std::optional<std::string> deferTrump(int position) = 0;
};

class BoliGameSession : public GameSession {
 public:
  using GameSession::GameSession;
  GameType gameType() const override { return GameType::boli; }
  virtual std::optional<std::string> placeBid(int amount) = 0;
  virtual std::optional<std::string> passBid() = 0;
  virtual std::optional<std::string> declareQuelt(game::Suit suit) = 0;
};

}  // namespace zepo::session
