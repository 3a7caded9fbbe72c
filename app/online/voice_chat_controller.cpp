/*
 * Keeps one voice room in step with presence, the enabled setting and the user's mute taps.
 * connect moves the state to connecting and runs join attempts, each getting credentials, creating
 * a room and connecting it; the room becomes the controller's own when it lands. leave empties
 * that state at once and tears the room down afterwards. Two guards cover late replies: the
 * lifetime token shows whether the controller still exists, and generation_, raised by connect and
 * leave, whether the join is still wanted. userMuted_ holds what the user wants and selfMuted_
 * what the microphone does.
 */
#include "app/online/voice_chat_controller.hpp"

#include <stdexcept>
#include <vector>

#include "app/game/errors.hpp"
#include "app/rt/log.hpp"

namespace zepo::online {

namespace {

// Not owned. Set when a join lands and cleared by that controller's leave or destructor, so it
// does not outlast the controller it points to.
VoiceChatController* gLiveInstance = nullptr;

std::string boolText(bool value) { return value ? "true" : "false"; }

std::string stateText(VoiceConnectionState state) {
  return std::string("VoiceConnectionState.") + voiceConnectionStateName(state);
}

void log(const std::string& line) { rt::debugPrint("VoiceChat: " + line); }

// The room and listener one join attempt created, until it hands them over.
struct AttemptRoom {
  std::shared_ptr<VoiceRoom> room;
  std::shared_ptr<VoiceRoomListener> listener;
  bool handedOver = false;

  // Does nothing once the controller holds the room, whose teardown is then the work of leave or
  // the destructor. Clearing both pointers makes a second call a no-op.
  void discard() {
    if (handedOver) return;
    if (listener) listener->dispose().ignore();
    if (room) room->dispose().ignore();
    listener.reset();
    room.reset();
  }
};

// A join whose controller went away meanwhile.
class Abandoned : public std::runtime_error {
 public:
  // Thrown to skip the rest of the chain; the error handler then finds the token dead and discards
  // the room without a retry.
  Abandoned() : std::runtime_error("voice controller gone") {}
};

}  // namespace

const char* voiceConnectionStateName(VoiceConnectionState state) {
  switch (state) {
    case VoiceConnectionState::idle:
      return "idle";
    case VoiceConnectionState::connecting:
      return "connecting";
    case VoiceConnectionState::connected:
      return "connected";
    case VoiceConnectionState::error:
      return "error";
  }
  return "idle";
}

VoiceChatController::VoiceChatController(rt::Scheduler& scheduler, VoiceRoomFactory& rooms,
                                         VoiceCredentialsSource& credentials, bool enabled, MuteReporter reportMute,
                                         CrashCapture& crashes)
    : scheduler_(scheduler),
      rooms_(rooms),
      credentials_(credentials),
      crashes_(crashes),
      enabled_(enabled),
      reportMute_(std::move(reportMute)) {}

VoiceChatController::~VoiceChatController() {
  lifetime_.end();
  if (gLiveInstance == this) gLiveInstance = nullptr;
  // A room still held is let go quietly.
  if (roomListener_) roomListener_->dispose().ignore();
  if (room_) {
    std::shared_ptr<VoiceRoom> room = room_;
    room->disconnect().then([room] { return room->dispose(); }).ignore();
  }
}

VoiceChatController* VoiceChatController::liveInstance() { return gLiveInstance; }

void VoiceChatController::notify() {
  if (!notifierDisposed()) notifyListeners();
}

void VoiceChatController::updatePresence(bool otherHumanPresent, const std::string& matchId) {
  // Recorded even while disabled, because setEnabled(true) joins from matchId_ and othersPresent_.
  matchId_ = matchId;
  const bool presenceChanged = otherHumanPresent != othersPresent_;
  if (presenceChanged) {
    othersPresent_ = otherHumanPresent;
    notify();
  }
  if (!enabled_) return;
  if (otherHumanPresent) {
    // A failed join is tried again only when the company changes (or on a
    // tap), not on every lobby update or move.
    if (state_ == VoiceConnectionState::idle || (state_ == VoiceConnectionState::error && presenceChanged)) {
      log("updatePresence(" + matchId + ") — other human present, connecting");
      connect(matchId).ignore();
    }
  } else if (state_ != VoiceConnectionState::idle) {
    // Error counts here too: leaving returns it to idle, so the next human to arrive starts a new
    // join.
    log("updatePresence(" + matchId + ") — alone in match, leaving");
    leave(/*preserveMuteIntent=*/true).ignore();
  }
}

void VoiceChatController::setEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  log("setEnabled(" + boolText(enabled) + ")");
  if (enabled) {
    if (matchId_ && othersPresent_) connect(*matchId_).ignore();
  } else {
    leave().ignore();
  }
  notify();
}

rt::Future<void> VoiceChatController::connect(const std::string& matchId) {
  if (state_ == VoiceConnectionState::connecting || state_ == VoiceConnectionState::connected) {
    log("connect(" + matchId + ") no-op, already " + stateText(state_));
    return rt::makeReadyFuture(scheduler_);
  }
  if (!rooms_.available()) {
    matchId_ = matchId;
    ++generation_;
    // No attempt is made: the state goes straight to error, and a repeated call while in error
    // neither logs nor notifies again.
    if (state_ != VoiceConnectionState::error) {
      log(std::string("connect(") + matchId + ") skipped: " + kVoiceUnavailable);
      state_ = VoiceConnectionState::error;
      notify();
    }
    return rt::makeReadyFuture(scheduler_);
  }
  log("connect(" + matchId + ") starting");
  matchId_ = matchId;
  // This join's ticket. If it is 5 and a leave and a new connect raise generation_ to 7, the late
  // result of 5 fails the comparison below and leaves the newer join's state alone.
  const std::uint64_t generation = ++generation_;
  state_ = VoiceConnectionState::connecting;
  notify();
  rt::LifetimeToken alive = lifetime_.token();
  return joinVoice(matchId, generation).then([this, alive, matchId, generation](bool joined) {
    if (!alive) return;
    if (generation == generation_) {
      if (!joined) state_ = VoiceConnectionState::error;
      log("connect(" + matchId + ") finished, joined=" + boolText(joined) + " state=" + stateText(state_));
      notify();
    } else {
      log("connect(" + matchId + ") superseded while joining, ignoring result");
    }
  });
}

rt::Future<bool> VoiceChatController::joinVoice(const std::string& matchId, std::uint64_t generation) {
  return joinAttempt(matchId, generation, 1);
}

rt::Future<bool> VoiceChatController::joinAttempt(const std::string& matchId, std::uint64_t generation,
                                                  int attempt) {
  // A leave during an attempt that then fails shows up here and ends the retries with false.
  if (generation != generation_) {
    log("_joinVoice(" + matchId + ") aborting — superseded before attempt " + std::to_string(attempt));
    return rt::makeReadyFuture(scheduler_, false);
  }
  log("_joinVoice(" + matchId + ") attempt " + std::to_string(attempt) + "/" + std::to_string(kJoinAttempts));

  rt::LifetimeToken alive = lifetime_.token();
  auto made = std::make_shared<AttemptRoom>();
  // The first attempt may reuse cached credentials; a retry fetches new ones in case the old ones
  // caused the failure.
  return ensureCredentials(matchId, /*force=*/attempt > 1)
      .then([this, alive, made, matchId](const VoiceCredentials& credentials) {
        if (!alive) throw Abandoned();
        log("got credentials for " + matchId + ", url=" + credentials.url);
        made->room = rooms_.createRoom();
        made->listener = std::shared_ptr<VoiceRoomListener>(made->room->createListener());
        // Handlers go in before connect, so events raised while connecting are not missed.
        wireListener(made->room, *made->listener);
        return made->room->connect(credentials.url, credentials.token);
      })
      .then([this, alive, made, matchId, generation, attempt]() -> rt::Future<bool> {
        if (!alive) throw Abandoned();
        log("room.connect succeeded for " + matchId + " (attempt " + std::to_string(attempt) + ")");
        // A leave during the connect could not reach this room, because room_ was not set yet, so
        // the attempt has to discard it itself.
        if (generation != generation_) {
          log("_joinVoice(" + matchId + ") superseded after connect, discarding room");
          made->discard();
          return rt::makeReadyFuture(scheduler_, false);
        }
        if (gLiveInstance != nullptr && gLiveInstance != this) {
          VoiceChatController* stale = gLiveInstance;
          const std::string staleId = stale->matchId_ ? *stale->matchId_ : "null";
          // Thrown and caught on the spot to give the crash report an exception pointer; the join
          // itself goes on.
          try {
            throw game::StateError("Two VoiceChatController instances went live at once (stale matchId=" + staleId +
                                   ", new matchId=" + matchId +
                                   ") — each MatchController owning a fresh instance should have prevented this.");
          } catch (...) {
            crashes_.capture(std::current_exception(), CrashLevel::fatal);
          }
          stale->leave().ignore();
        }
        gLiveInstance = this;
        // From here an error must not discard the room, which the controller is about to hold.
        made->handedOver = true;
        room_ = made->room;
        roomListener_ = made->listener;
        state_ = VoiceConnectionState::connected;
        notify();
        // An unmute wish can come from a tap during the join or from a leave that preserved the
        // intent. Otherwise the current mute state is reported, so the session learns it for this
        // join as well.
        if (pendingUnmute_ || !userMuted_) {
          pendingUnmute_ = false;
          return attemptUnmute().then([] { return true; });
        }
        pendingUnmute_ = false;
        if (reportMute_) reportMute_(selfMuted_);
        return rt::makeReadyFuture(scheduler_, true);
      })
      .onError([this, scheduler = &scheduler_, alive, made, matchId, generation,
                attempt](std::exception_ptr error) -> rt::Future<bool> {
        // The controller may be gone here, so this branch uses the captured scheduler and touches
        // no member.
        if (!alive) {
          made->discard();
          return rt::makeReadyFuture(*scheduler, false);
        }
        if (made->handedOver) {
          // The room is held; what failed came after the join itself.
          rt::errorSink().report("VoiceChat: after joining", error);
          return rt::makeReadyFuture(scheduler_, true);
        }
        made->discard();
        log("_joinVoice(" + matchId + ") attempt " + std::to_string(attempt) +
            " failed: " + rt::describeError(error));
        if (attempt >= kJoinAttempts) {
          log("_joinVoice(" + matchId + ") giving up after " + std::to_string(attempt) + " attempts");
          crashes_.capture(error, CrashLevel::error, {{"voice_join_attempts", std::to_string(attempt)}});
          return rt::makeReadyFuture(scheduler_, false);
        }
        // The returned future settles with the last attempt, so connect waits for the whole
        // series.
        return joinAttempt(matchId, generation, attempt + 1);
      });
}

rt::Future<VoiceCredentials> VoiceChatController::ensureCredentials(const std::string& matchId, bool force) {
  // Age is measured on the monotonic clock, which wall clock changes do not affect; credentials
  // exactly kCredentialsReuse old are fetched again.
  if (!force && cachedCredentials_ && credentialsFetchedAt_ &&
      scheduler_.monotonic() < *credentialsFetchedAt_ + kCredentialsReuse) {
    return rt::makeReadyFuture(scheduler_, *cachedCredentials_);
  }
  rt::LifetimeToken alive = lifetime_.token();
  return credentials_.fetch(matchId).then([this, alive](const VoiceCredentials& credentials) {
    if (alive) {
      cachedCredentials_ = credentials;
      credentialsFetchedAt_ = scheduler_.monotonic();
    }
    return credentials;
  });
}

void VoiceChatController::wireListener(const std::shared_ptr<VoiceRoom>& room, VoiceRoomListener& listener) {
  rt::LifetimeToken alive = lifetime_.token();
  // The room may hold these handlers through its listener, so a strong reference could form a
  // cycle that keeps it alive.
  std::weak_ptr<VoiceRoom> weakRoom = room;
  VoiceRoomEvents events;
  events.participantConnected = [this, alive, weakRoom](const std::string& identity) {
    if (!alive) return;
    if (auto r = weakRoom.lock()) applyMuteStateTo(*r, identity);
    notify();
  };
  events.participantDisconnected = [this, alive](const std::string& identity) {
    if (!alive) return;
    activeSpeakers_.erase(identity);
    notify();
  };
  events.activeSpeakersChanged = [this, alive](const std::vector<std::string>& speakers) {
    if (!alive) return;
    activeSpeakers_ = std::set<std::string>(speakers.begin(), speakers.end());
    notify();
  };
  // A new track can arrive subscribed, so a locally muted member must be unsubscribed again for
  // it.
  events.trackSubscribed = [this, alive, weakRoom](const std::string& identity) {
    if (!alive) return;
    if (auto r = weakRoom.lock()) applyMuteStateTo(*r, identity);
  };
  listener.setHandlers(std::move(events));
  // Members present before the handlers were set may get no event, so they are handled directly.
  for (const std::string& identity : room->remoteIdentities()) applyMuteStateTo(*room, identity);
}

void VoiceChatController::applyMuteStateTo(VoiceRoom& room, const std::string& identity) {
  const bool muted = isLocallyMuted(identity);
  for (const auto& publication : room.audioPublications(identity)) {
    if (muted) {
      publication->unsubscribe();
    } else {
      publication->subscribe();
    }
  }
}

rt::Future<void> VoiceChatController::toggleSelfMute() {
  log("toggleSelfMute() tapped, state=" + stateText(state_) + " selfMuted=" + boolText(selfMuted_) +
      " userMuted=" + boolText(userMuted_));
  // Without a room there is no microphone to mute, so a tap here means the wish to be heard,
  // whatever userMuted_ was.
  if (state_ != VoiceConnectionState::connected) {
    userMuted_ = false;
    if (!matchId_) {
      log("toggleSelfMute() recorded unmuted intent, but no matchId yet");
      notify();
      return rt::makeReadyFuture(scheduler_);
    }
    if (state_ == VoiceConnectionState::connecting) {
      log("toggleSelfMute() while connecting — will unmute on landing");
      pendingUnmute_ = true;
      return rt::makeReadyFuture(scheduler_);
    }
    log("toggleSelfMute() while disconnected — connecting to unmute");
    pendingUnmute_ = true;
    return connect(*matchId_);
  }
  if (selfMuted_) {
    userMuted_ = false;
    return attemptUnmute();
  }
  // The intent changes at once but selfMuted_ waits for the microphone; if turning it off fails,
  // selfMuted_ stays false and the error reaches the caller.
  userMuted_ = true;
  rt::Future<void> off = room_ && room_->hasLocalParticipant() ? room_->setMicrophoneEnabled(false)
                                                               : rt::makeReadyFuture(scheduler_);
  rt::LifetimeToken alive = lifetime_.token();
  return off.then([this, alive] {
    if (!alive) return;
    selfMuted_ = true;
    log("muted local mic");
    if (reportMute_) reportMute_(true);
    notify();
  });
}

rt::Future<void> VoiceChatController::attemptUnmute() {
  log("_attemptUnmute() usesPermissionHandler=false");
  const bool hasRoom = room_ != nullptr;
  const bool hasLocal = hasRoom && room_->hasLocalParticipant();
  log("calling setMicrophoneEnabled(true), room=" + boolText(hasRoom) + " localParticipant=" + boolText(hasLocal));
  rt::Future<void> on = hasLocal ? room_->setMicrophoneEnabled(true) : rt::makeReadyFuture(scheduler_);
  rt::LifetimeToken alive = lifetime_.token();
  return on
      .then([this, alive] {
        if (!alive) return;
        microphoneDenied_ = false;
        selfMuted_ = false;
        log("setMicrophoneEnabled(true) succeeded, selfMuted=false");
      })
      .onError([this, alive](std::exception_ptr error) {
        if (!alive) return;
        // The failure ends here, so a join that lands without microphone access still counts as
        // joined.
        microphoneDenied_ = true;
        log("setMicrophoneEnabled(true) threw: " + rt::describeError(error));
        crashes_.capture(error, CrashLevel::error);
      })
      .then([this, alive] {
        if (!alive) return;
        // Runs after success and failure: false is reported once the microphone is on, and the
        // unchanged value after an error.
        if (reportMute_) reportMute_(selfMuted_);
        notify();
      });
}

rt::Future<void> VoiceChatController::leave(bool preserveMuteIntent) {
  // Outdates a join in progress, which then discards its room when it lands.
  ++generation_;
  if (gLiveInstance == this) gLiveInstance = nullptr;

  // Read before selfMuted_ is reset; a second leave finds it muted and reports nothing.
  const bool microphoneWasOn = !selfMuted_;
  std::shared_ptr<VoiceRoom> room = std::move(room_);
  room_.reset();
  // Taken now, so that a join landing after this leave keeps its own listener.
  std::shared_ptr<VoiceRoomListener> listener = std::move(roomListener_);
  roomListener_.reset();
  state_ = VoiceConnectionState::idle;
  selfMuted_ = true;
  // With userMuted_ false, a preserved intent makes the next join unmute; otherwise it is reset to
  // muted.
  if (!preserveMuteIntent) userMuted_ = true;
  activeSpeakers_.clear();
  notify();

  if (microphoneWasOn && reportMute_) reportMute_(true);

  // The listener goes first, so the room's disconnect raises no events in this controller.
  rt::Future<void> listenerGone = listener ? listener->dispose() : rt::makeReadyFuture(scheduler_);
  // The controller may be destroyed before the continuation runs, so it captures the scheduler,
  // room and listener instead of this.
  rt::Scheduler* scheduler = &scheduler_;
  return listenerGone.then([listener, room, scheduler]() -> rt::Future<void> {
    if (!room) return rt::makeReadyFuture(*scheduler);
    return room->disconnect().then([room] { return room->dispose(); });
  });
}

bool VoiceChatController::isSelfSpeaking() const {
  if (!room_ || !room_->hasLocalParticipant()) return false;
  std::optional<std::string> identity = room_->localIdentity();
  return identity && activeSpeakers_.count(*identity) > 0;
}

void VoiceChatController::toggleParticipantMute(const std::string& userId) {
  // The set outlives the room: a choice made while disconnected is applied by wireListener and its
  // handlers at the next join.
  if (locallyMuted_.count(userId) > 0) {
    locallyMuted_.erase(userId);
  } else {
    locallyMuted_.insert(userId);
  }
  if (room_) {
    for (const std::string& identity : room_->remoteIdentities()) {
      if (identity == userId) {
        applyMuteStateTo(*room_, userId);
        break;
      }
    }
  }
  notify();
}

void VoiceChatController::dispose() {
  // Replies still on their way (a join, a mute change) are dropped: after the
  // leave below nothing may reconnect or report the microphone again. The
  // room's own teardown in leave() does not depend on this lifetime.
  lifetime_.end();
  // Comes before disposeNotifier, so listeners still hear of the change to idle.
  leave().ignore();
  disposeNotifier();
}

}  // namespace zepo::online
