// What the sessions, ports and hosts use of one online match's session
// controller (the client side of the game-server protocol). Online play
// implements it; tests use a fake.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/game/cards.hpp"
#include "app/rt/change_notifier.hpp"
#include "app/rt/future.hpp"
#include "app/session/game_session.hpp"
#include "app/session/stream.hpp"

namespace zepo::session {

// The four optional handlers a controller calls. onMessage gets snapshots and
// events in order; while it is missing the controller holds the newest
// snapshot and buffers events, handing them over when one is installed.
struct StreamHandlers {
  ReactionHandler onEmote;
  StreamHandler onMessage;
  ReactionHandler onSeatKicked;
  ReactionHandler onSticker;
};

class MatchSessionController : public rt::ChangeNotifier {
 public:
  // Seats in the server's order; replaced by lobby and roster messages.
  virtual std::vector<LobbySeat> seats() const = 0;
  virtual std::optional<std::string> inviteCode() const = 0;
  virtual bool kicked() const = 0;
  virtual std::optional<std::string> kickReason() const = 0;
  // The server's text once it has refused this table for good (its match
  // ended or was forgotten, or this player is no longer seated); none while
  // the table lasts.
  virtual std::optional<std::string> matchGone() const { return std::nullopt; }
  virtual std::optional<MatchRejection> lastRejection() const = 0;
  virtual SocketConnectionStatus connectionStatus() const = 0;

  // Sends "quit" when in a match or lobby, waits for the reply or the request
  // time-out, ignores failures, resets locally; always completes normally.
  virtual rt::Future<void> quit() = 0;
  // Asks the socket to reconnect at once.
  virtual void retry() = 0;

  // Each sends one action message and returns its request id ("1", "2", ...).
  virtual std::string sendPlayCard(const game::Card& card) = 0;
  virtual std::string sendCutDeck(int cutIndex) = 0;
  virtual std::string sendDeclareTrump(game::Suit suit) = 0;
  virtual std::string sendDeferTrump(int position) = 0;
  virtual std::string sendPlaceBid(int amount) = 0;
  virtual std::string sendPassBid() = 0;
  virtual std::string sendDeclareQuelt(game::Suit suit) = 0;
  virtual void sendReady(std::int64_t turnId) = 0;
  virtual void sendEmote(const std::string& code) = 0;
  virtual void sendSticker(const std::string& code) = 0;

  // Replaces the handler record (handing over what was held back when
  // onMessage is set). The returned detach resets to an empty record only
  // while this record is still the installed one.
  virtual Detach setStreamHandlers(StreamHandlers handlers) = 0;
};

}  // namespace zepo::session
