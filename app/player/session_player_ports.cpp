/*
 * Routes a screen's actions to its session. Each member asks online() which kind of session it
 * wraps: with a link the call goes to the link's controller, without one to the session object
 * itself. A game's send() first offers the action to sendCommon(), which takes the card plays and
 * deck cuts both games share, and then tries the actions of its own game. No routing state is kept
 * between calls.
 */
#include "app/player/session_player_ports.hpp"

#include "app/player/online_session_link.hpp"
#include "app/session/offline_boli_session.hpp"
#include "app/session/offline_quelt_session.hpp"

namespace zepo::player {

// ---- Both games

const OnlineSessionLink* SessionPlayerPort::online() const {
  // A null result is what marks the session as offline. The pointer refers into session_, so it
  // must not outlive it.
  return dynamic_cast<const OnlineSessionLink*>(&session_);
}

session::Detach SessionPlayerPort::attach(session::StreamHandler handler) {
  return session_.setStreamHandler(std::move(handler));
}

// Returns true once the action's type is recognised and forwarded, which says nothing of whether
// the session accepted the move. False tells the caller to try its own game's actions.
bool SessionPlayerPort::sendCommon(const PlayerAction& action) {
  const OnlineSessionLink* link = online();
  if (const auto* play = dynamic_cast<const PlayCardAction*>(&action)) {
    if (link != nullptr) {
      link->controller().sendPlayCard(play->card());
    } else {
      session_.playCard(play->card());
    }
    return true;
  }
  if (const auto* cut = dynamic_cast<const CutDeckAction*>(&action)) {
    if (link != nullptr) {
      link->controller().sendCutDeck(cut->cutIndex());
    } else {
      session_.cutDeck(cut->cutIndex());
    }
    return true;
  }
  return false;
}

void SessionPlayerPort::ready(std::int64_t turnId) {
  if (const OnlineSessionLink* link = online()) link->controller().sendReady(turnId);
}

int SessionPlayerPort::mySeat() const {
  if (const OnlineSessionLink* link = online()) return link->seat();
  // An offline seat is read from the concrete session types, so each kind needs its own cast; a
  // session matching none of them yields seat 0.
  if (const auto* quelt = dynamic_cast<const session::OfflineQueltSession*>(&session_)) return quelt->mySeat();
  if (const auto* boli = dynamic_cast<const session::OfflineBoliSession*>(&session_)) return boli->mySeat();
  return 0;
}

std::vector<game::PlayerInfo> SessionPlayerPort::players() const { return session_.players(); }

void SessionPlayerPort::sendEmote(const std::string& code) {
  if (const OnlineSessionLink* link = online()) link->controller().sendEmote(code);
}

void SessionPlayerPort::sendSticker(const std::string& code) {
  if (const OnlineSessionLink* link = online()) link->controller().sendSticker(code);
}

session::Detach SessionPlayerPort::attachReactions(session::ReactionHandler onEmote,
                                                   session::ReactionHandler onSeatKicked,
                                                   session::ReactionHandler onSticker) {
  // Offline, the handlers are dropped and a callable that does nothing is returned, so the caller
  // can detach without checking the kind of session.
  if (online() == nullptr) return [] {};
  return session_.setReactionHandler(std::move(onEmote), std::move(onSeatKicked), std::move(onSticker));
}

// ---- Quelt

void QueltSessionPlayerPort::send(const PlayerAction& action) {
  // Stopping here keeps a shared action from being looked at twice. What remains is a trump
  // declaration or deferral; another type, such as a bid, matches no branch and is silently
  // dropped.
  if (sendCommon(action)) return;
  const OnlineSessionLink* link = online();
  if (const auto* declare = dynamic_cast<const DeclareTrumpAction*>(&action)) {
    if (link != nullptr) {
      link->controller().sendDeclareTrump(declare->suit());
    } else {
      queltSession_.declareTrump(declare->suit());
    }
  } else if (const auto* defer = dynamic_cast<const DeferTrumpAction*>(&action)) {
    if (link != nullptr) {
      link->controller().sendDeferTrump(defer->position());
    } else {
      queltSession_.deferTrump(defer->position());
    }
  }
}

// ---- Boli

void BoliSessionPlayerPort::send(const PlayerAction& action) {
  // Same order as for Quelt, with bids, passes and Quelt declarations as the remaining actions; a
  // trump action falls through without effect.
  if (sendCommon(action)) return;
  const OnlineSessionLink* link = online();
  if (const auto* bid = dynamic_cast<const PlaceBidAction*>(&action)) {
    if (link != nullptr) {
      link->controller().sendPlaceBid(bid->amount());
    } else {
      boliSession_.placeBid(bid->amount());
    }
  } else if (dynamic_cast<const PassBidAction*>(&action) != nullptr) {
    // A pass carries no data, so the cast above only tests the type.
    if (link != nullptr) {
      link->controller().sendPassBid();
    } else {
      boliSession_.passBid();
    }
  } else if (const auto* declare = dynamic_cast<const DeclareQueltAction*>(&action)) {
    if (link != nullptr) {
      link->controller().sendDeclareQuelt(declare->suit());
    } else {
      boliSession_.declareQuelt(declare->suit());
    }
  }
}

}  // namespace zepo::player
