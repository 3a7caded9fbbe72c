#include "app/player/session_player_ports.hpp"

#include "app/player/online_session_link.hpp"
#include "app/session/offline_boli_session.hpp"
#include "app/session/offline_quelt_session.hpp"

namespace zepo::player {

namespace {

// Members shared by both ports; only the actions differ.
template <class OfflineSession>
int mySeatOf(const session::GameSession& session, const OnlineSessionLink* online) {
  if (online != nullptr) return online->seat();
  if (const auto* offline = dynamic_cast<const OfflineSession*>(&session)) return offline->mySeat();
  return 0;
}

session::Detach attachReactionsTo(session::GameSession& session, const OnlineSessionLink* online,
                                  session::ReactionHandler onEmote,
                                  session::ReactionHandler onSeatKicked,
                                  session::ReactionHandler onSticker) {
  if (online == nullptr) return [] {};
  return session.setReactionHandler(std::move(onEmote), std::move(onSeatKicked),
                                    std::move(onSticker));
}

// Cut and card play exist in both games.
template <class Session>
bool sendCommon(Session& session, const OnlineSessionLink* online, const PlayerAction& action) {
  if (const auto* play = dynamic_cast<const PlayCardAction*>(&action)) {
    if (online != nullptr) {
      online->controller().sendPlayCard(play->card());
    } else {
      session.playCard(play->card());
    }
    return true;
  }
  if (const auto* cut = dynamic_cast<const CutDeckAction*>(&action)) {
    if (online != nullptr) {
      online->controller().sendCutDeck(cut->cutIndex());
    } else {
      session.cutDeck(cut->cutIndex());
    }
    return true;
  }
  return false;
}

}  // namespace

// ---- Quelt

const OnlineSessionLink* QueltSessionPlayerPort::online() const {
  return dynamic_cast<const OnlineSessionLink*>(&session_);
}

session::Detach QueltSessionPlayerPort::attach(session::StreamHandler handler) {
  return session_.setStreamHandler(std::move(handler));
}

void QueltSessionPlayerPort::send(const PlayerAction& action) {
  const OnlineSessionLink* link = online();
  if (sendCommon(session_, link, action)) return;
  if (const auto* declare = dynamic_cast<const DeclareTrumpAction*>(&action)) {
    if (link != nullptr) {
      link->controller().sendDeclareTrump(declare->suit());
    } else {
      session_.declareTrump(declare->suit());
    }
  } else if (const auto* defer = dynamic_cast<const DeferTrumpAction*>(&action)) {
    if (link != nullptr) {
      link->controller().sendDeferTrump(defer->position());
    } else {
      session_.deferTrump(defer->position());
    }
  }
  // Boli actions are ignored.
}

void QueltSessionPlayerPort::ready(std::int64_t turnId) {
  if (const OnlineSessionLink* link = online()) link->controller().sendReady(turnId);
}

int QueltSessionPlayerPort::mySeat() const {
  return mySeatOf<session::OfflineQueltSession>(session_, online());
}

std::vector<game::PlayerInfo> QueltSessionPlayerPort::players() const { return session_.players(); }

void QueltSessionPlayerPort::sendEmote(const std::string& code) {
  if (const OnlineSessionLink* link = online()) link->controller().sendEmote(code);
}

void QueltSessionPlayerPort::sendSticker(const std::string& code) {
  if (const OnlineSessionLink* link = online()) link->controller().sendSticker(code);
}

session::Detach QueltSessionPlayerPort::attachReactions(session::ReactionHandler onEmote,
                                                        session::ReactionHandler onSeatKicked,
                                                        session::ReactionHandler onSticker) {
  return attachReactionsTo(session_, online(), std::move(onEmote), std::move(onSeatKicked),
                           std::move(onSticker));
}

// ---- Boli

const OnlineSessionLink* BoliSessionPlayerPort::online() const {
  return dynamic_cast<const OnlineSessionLink*>(&session_);
}

session::Detach BoliSessionPlayerPort::attach(session::StreamHandler handler) {
  return session_.setStreamHandler(std::move(handler));
}

void BoliSessionPlayerPort::send(const PlayerAction& action) {
  const OnlineSessionLink* link = online();
  if (sendCommon(session_, link, action)) return;
  if (const auto* bid = dynamic_cast<const PlaceBidAction*>(&action)) {
    if (link != nullptr) {
      link->controller().sendPlaceBid(bid->amount());
    } else {
      session_.placeBid(bid->amount());
    }
  } else if (dynamic_cast<const PassBidAction*>(&action) != nullptr) {
    if (link != nullptr) {
      link->controller().sendPassBid();
    } else {
      session_.passBid();
    }
  } else if (const auto* declare = dynamic_cast<const DeclareQueltAction*>(&action)) {
    if (link != nullptr) {
      link->controller().sendDeclareQuelt(declare->suit());
    } else {
      session_.declareQuelt(declare->suit());
    }
  }
  // Quelt actions are ignored.
}

void BoliSessionPlayerPort::ready(std::int64_t turnId) {
  if (const OnlineSessionLink* link = online()) link->controller().sendReady(turnId);
}

int BoliSessionPlayerPort::mySeat() const {
  return mySeatOf<session::OfflineBoliSession>(session_, online());
}

std::vector<game::PlayerInfo> BoliSessionPlayerPort::players() const { return session_.players(); }

void BoliSessionPlayerPort::sendEmote(const std::string& code) {
  if (const OnlineSessionLink* link = online()) link->controller().sendEmote(code);
}

void BoliSessionPlayerPort::sendSticker(const std::string& code) {
  if (const OnlineSessionLink* link = online()) link->controller().sendSticker(code);
}

session::Detach BoliSessionPlayerPort::attachReactions(session::ReactionHandler onEmote,
                                                       session::ReactionHandler onSeatKicked,
                                                       session::ReactionHandler onSticker) {
  return attachReactionsTo(session_, online(), std::move(onEmote), std::move(onSeatKicked),
                           std::move(onSticker));
}

}  // namespace zepo::player
