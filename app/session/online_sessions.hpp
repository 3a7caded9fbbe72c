// The online sessions: one match session controller adapted to the session
// interfaces, so hosts, ports and screens treat an online match like an
// offline one. The two games differ only in their actions.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/rt/lifetime.hpp"
#include "app/session/game_session.hpp"
#include "app/session/match_session_controller.hpp"
#include "app/session/online_session_link.hpp"

namespace zepo::session {

// The roster of an online table: humans (and the user's own seat, even when
// marked as a bot) with their own avatars, computer players with avatars
// assigned from the invite code (else the match id) so every client agrees.
std::vector<game::PlayerInfo> onlineRoster(const std::vector<LobbySeat>& seats, int ownSeat,
                                           const std::optional<std::string>& inviteCode, const std::string& matchId);

// The part both online sessions share: handler bookkeeping, rewiring into the
// controller, forwarding, roster and seat maps.
class OnlineSessionWiring {
 public:
  OnlineSessionWiring(MatchSessionController& controller, std::optional<std::string> inviteCode,
                      std::string matchId, int seat, rt::ChangeNotifier& owner);
  ~OnlineSessionWiring();

  MatchSessionController& controller() const { return controller_; }
  const std::optional<std::string>& inviteCode() const { return inviteCode_; }
  const std::string& matchId() const { return matchId_; }
  int seat() const { return seat_; }
  bool disposed() const { return !lifetime_.alive(); }

  std::vector<game::PlayerInfo> players() const;
  std::map<int, std::string> seatUserIds() const;
  std::map<int, std::string> seatUsernames() const;
  std::map<int, bool> seatMuted() const;

  Detach setStreamHandler(StreamHandler handler);
  Detach setReactionHandler(ReactionHandler onEmote, ReactionHandler onSeatKicked, ReactionHandler onSticker);
  void dispose();

 private:
  void rewire();
  void forward(const StreamMessage& message);

  MatchSessionController& controller_;
  std::optional<std::string> inviteCode_;
  std::string matchId_;
  int seat_;
  std::shared_ptr<StreamHandler> stream_;
  std::shared_ptr<ReactionHandler> onEmote_;
  std::shared_ptr<ReactionHandler> onSeatKicked_;
  std::shared_ptr<ReactionHandler> onSticker_;
  Detach controllerDetach_;
  rt::ListenerSubscription controllerListener_;
  rt::Lifetime lifetime_;  // ended by dispose()
};

// One game's online session: the game's session interface over the wiring.
// Interface is QueltGameSession or BoliGameSession; the games add only the
// actions of their own.
template <class Interface>
class OnlineSession : public Interface, public OnlineSessionLink {
 public:
  OnlineSession(rt::Scheduler& scheduler, MatchSessionController& controller, std::optional<std::string> inviteCode,
                std::string matchId, int seat)
      : Interface(scheduler), wiring_(controller, std::move(inviteCode), std::move(matchId), seat, *this) {}

  MatchSessionController& controller() const override { return wiring_.controller(); }
  const std::optional<std::string>& inviteCode() const { return wiring_.inviteCode(); }
  const std::string& matchId() const { return wiring_.matchId(); }
  int seat() const override { return wiring_.seat(); }

  std::vector<game::PlayerInfo> players() const override { return wiring_.players(); }
  std::map<int, std::string> seatUserIds() const override { return wiring_.seatUserIds(); }
  std::map<int, std::string> seatUsernames() const override { return wiring_.seatUsernames(); }
  std::map<int, bool> seatMuted() const override { return wiring_.seatMuted(); }
  Detach setStreamHandler(StreamHandler handler) override { return wiring_.setStreamHandler(std::move(handler)); }
  Detach setReactionHandler(ReactionHandler onEmote, ReactionHandler onSeatKicked, ReactionHandler onSticker) override {
    return wiring_.setReactionHandler(std::move(onEmote), std::move(onSeatKicked), std::move(onSticker));
  }
  std::optional<std::string> playCard(const game::Card& card) override { return controller().sendPlayCard(card); }
  std::optional<std::string> cutDeck(int cutIndex) override { return controller().sendCutDeck(cutIndex); }
  rt::Future<void> leaveMatch() override { return controller().quit(); }
  void retryConnection() override { controller().retry(); }
  void dispose() override {
    wiring_.dispose();
    Interface::dispose();
  }

 private:
  OnlineSessionWiring wiring_;
};

class OnlineQueltSession : public OnlineSession<QueltGameSession> {
 public:
  using OnlineSession::OnlineSession;

  std::optional<std::string> declareTrump(game::Suit suit) override { return controller().sendDeclareTrump(suit); }
  std::optional<std::string> deferTrump(int position) override { return controller().sendDeferTrump(position); }
};

class OnlineBoliSession : public OnlineSession<BoliGameSession> {
 public:
  using OnlineSession::OnlineSession;

  std::optional<std::string> placeBid(int amount) override { return controller().sendPlaceBid(amount); }
  std::optional<std::string> passBid() override { return controller().sendPassBid(); }
  std::optional<std::string> declareQuelt(game::Suit suit) override { return controller().sendDeclareQuelt(suit); }
};

}  // namespace zepo::session
