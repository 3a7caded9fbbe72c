/*
 * Ties a match session and its voice chat together for as long as one match lasts. Each session
 * change runs updatePresence, which tells the voice controller whether another human is seated,
 * and then watchMatchOver, which reports the end of the match a single time. The lifecycle hooks
 * drive the same voice controller on pause, resume and exit. Calling end() detaches both sources
 * before it leaves and disposes, so neither can restart voice during teardown.
 */
#include "app/online/match_controller.hpp"

#include "app/rt/log.hpp"

namespace zepo::online {

// With ownSeat 2, a bot in seat 0 and a human in seat 2 give false; a human in seat 1 as well
// gives true. With ownSeat empty no entry is skipped.
bool anotherHumanSeated(const std::vector<session::LobbySeat>& seats, std::optional<int> ownSeat) {
  for (const session::LobbySeat& seat : seats) {
    if (ownSeat && seat.seat == *ownSeat) continue;
    if (!seat.isBot) return true;
  }
  return false;
}

const char* matchOverReasonName(MatchOverReason reason) {
  switch (reason) {
    case MatchOverReason::kicked:
      return "kicked";
    case MatchOverReason::gone:
      return "gone";
    case MatchOverReason::complete:
      return "complete";
    case MatchOverReason::left:
      return "left";
  }
  return "unknown";
}

std::unique_ptr<MatchController> MatchController::create(const MatchServices& services,
                                                         const shell::VoiceChatPreference& voicePreference) {
  net::GameServerConfig config =
      services.serverConfig ? services.serverConfig() : net::GameServerConfig::fromEnv();
  auto session = std::make_shared<net::MatchSessionController>(services.scheduler, services.transport,
                                                               services.tokens, std::move(config));
  // The voice controller holds the callback below, so a weak reference keeps it from prolonging
  // the session's life; a mute change after the session is gone is dropped.
  std::weak_ptr<net::MatchSessionController> reporter = session;
  auto voice = std::make_shared<VoiceChatController>(
      services.scheduler, services.voiceRooms, services.voiceCredentials, voicePreference.enabled(),
      [reporter](bool muted) {
        if (auto s = reporter.lock()) s->sendVoiceMute(muted);
      },
      services.crashes);
  return std::make_unique<MatchController>(services.scheduler, services.lifecycle, std::move(session),
                                           std::move(voice));
}

MatchController::MatchController(rt::Scheduler& scheduler, AppLifecycle& lifecycle,
                                 std::shared_ptr<net::MatchSessionController> session,
                                 std::shared_ptr<VoiceChatController> voice)
    : scheduler_(scheduler), session_(std::move(session)), voice_(std::move(voice)), backgroundTimer_(scheduler) {
  wirePresence();
  lifecycleRegistration_ = lifecycle.add({
      [this] { onPause(); },
      [this] { onResume(); },
      [this] { return onExitRequested(); },
  });
}

MatchController::~MatchController() {
  if (!ended_) end().ignore();
}

void MatchController::wirePresence() {
  presenceSubscription_ = session_->listen([this] {
    // Presence goes first because the match-over handler is outside code that may call end() on
    // this controller.
    updatePresence();
    watchMatchOver();
  });
}

void MatchController::watchMatchOver() {
  // Remembered because the session's id is empty after a quit: holding "m1" and then turning idle
  // without an id gives left for "m1".
  if (const std::optional<std::string>& matchId = session_->matchId()) lastMatchId_ = matchId;
  if (matchOverReported_ || !lastMatchId_) return;
  std::optional<MatchOverReason> reason;
  if (session_->isKicked()) {
    reason = MatchOverReason::kicked;
  } else if (session_->matchGone()) {
    reason = MatchOverReason::gone;
  } else if (session_->matchComplete()) {
    reason = MatchOverReason::complete;
  } else if (session_->phase() == net::MatchPhase::idle && !session_->matchId()) {
    reason = MatchOverReason::left;  // a quit reset the table
  }
  if (!reason) return;
  // Set before the handler runs, so a session change it causes cannot report again.
  matchOverReported_ = true;
  rt::debugPrint(std::string("MatchController: match ") + *lastMatchId_ + " is over (" +
                 matchOverReasonName(*reason) + ")");
  if (onMatchOver_) onMatchOver_(*lastMatchId_, *reason);
}

void MatchController::updatePresence() {
  const std::optional<std::string>& matchId = session_->matchId();
  if (!matchId) return;
  voice_->updatePresence(anotherHumanSeated(session_->seats(), session_->seat()), *matchId);
}

void MatchController::onPause() {
  backgroundTimer_.cancel();
  backgroundTimer_.start(kBackgroundSuspendAfter, [this] {
    voiceSuspended_ = true;
    rt::debugPrint("MatchController: app in background > 45s, suspending voice connection");
    // Keeping the mute intent lets a user who was talking come back unmuted after the rejoin.
    voice_->leave(/*preserveMuteIntent=*/true).ignore();
  });
}

void MatchController::onResume() {
  backgroundTimer_.cancel();
  if (voiceSuspended_) {
    voiceSuspended_ = false;
    rt::debugPrint("MatchController: resumed after suspension, recomputing presence");
  }
  // After 44 s away the room is still held, so the same company at the table changes nothing;
  // after 45 s voice is idle, and another human present makes it connect again if voice is
  // enabled.
  updatePresence();
}

rt::Future<void> MatchController::onExitRequested() {
  backgroundTimer_.cancel();
  return voice_->leave();
}

rt::Future<void> MatchController::end() {
  if (ended_) return rt::makeReadyFuture(scheduler_);
  // Set before the other steps, so a repeated call returns early, with a ready future even while
  // the first leave is still running.
  ended_ = true;
  const std::optional<std::string>& matchId = session_->matchId();
  rt::debugPrint("MatchController.end() matchId=" + (matchId ? *matchId : std::string("null")));
  backgroundTimer_.cancel();
  lifecycleRegistration_.reset();
  presenceSubscription_.reset();
  // The objects are kept by the continuation, so that the end finishes even
  // when this controller goes away first.
  std::shared_ptr<VoiceChatController> voice = voice_;
  std::shared_ptr<net::MatchSessionController> session = session_;
  return voice->leave()
      .onError([](std::exception_ptr error) { rt::errorSink().report("MatchController: voice leave", error); })
      .then([voice, session] {
        // The error handler above turns a failed leave into a normal completion, so both are
        // disposed either way.
        voice->dispose();
        session->dispose();
      });
}

}  // namespace zepo::online
