// The voice services the application hands every match: the token request
// over libsoup to the game server and the room client of this build (voice
// rooms are unavailable here, so every join ends in the error state and the
// table works without voice).
#pragma once

#include <memory>

#include "app/online/voice_credentials.hpp"
#include "app/online/voice_room.hpp"

namespace zepo::online {

class DefaultVoiceServices {
 public:
  DefaultVoiceServices(rt::Scheduler& scheduler, const net::AccessTokenSource& tokens)
      : http_(net::makeSoupHttpSender(scheduler)), credentials_(scheduler, *http_, tokens), rooms_(scheduler) {}

  VoiceCredentialsSource& credentials() { return credentials_; }
  VoiceRoomFactory& rooms() { return rooms_; }

 private:
  std::unique_ptr<net::HttpSender> http_;
  LivekitTokenClient credentials_;
  UnavailableVoiceRooms rooms_;
};

}  // namespace zepo::online
