/*
 * Fills in a seat's voice marks, opens a seat's profile sheet and shares a result picture for the
 * table screens. The functions keep no state between calls and work from the maps, options and
 * controllers the caller passes. Only sharing reports back later, through a future whose listener
 * is tied to the caller's lifetime token.
 */
#include "app/tablescreens/table_screen_common.hpp"

#include "app/online/voice_chat_controller.hpp"
#include "app/rt/error_sink.hpp"
#include "app/social/share_actions.hpp"
#include "app/social/share_facility.hpp"
#include "app/table/profile_sheet.hpp"
#include "app/table/table_texts.hpp"

namespace zepo::tablescreens {

void applySeatVoice(table::SeatAvatarConfig& seatConfig, int seat, const TableSeatMaps& maps,
                    online::VoiceChatController* voice) {
  // This depends on the controller alone. For a seat without an account the return below leaves
  // the other marks as the caller set them.
  seatConfig.voiceActive = voice != nullptr;
  auto id = maps.seatUserIds.find(seat);
  if (id == maps.seatUserIds.end()) return;
  auto muted = maps.seatMuted.find(seat);
  seatConfig.isMuted = muted == maps.seatMuted.end() || muted->second;
  seatConfig.isSpeaking = voice && voice->isSpeaking(id->second);
  seatConfig.isLocallyMuted = voice && voice->isLocallyMuted(id->second);
}

void openSeatProfile(const ui::Component& screen, const TableScreenOptions& options,
                     const std::vector<game::PlayerInfo>& roster, int seat, std::optional<ui::Image> avatar) {
  if (!options.scheduler) return;
  game::PlayerInfo player{seat, table::tableSeatName(roster, seat), true, std::nullopt};
  // A roster entry replaces the computer player assumed above; the loop runs to the end, so with
  // duplicate seats the last entry wins.
  for (const auto& p : roster)
    if (p.seat == seat) player = p;
  std::optional<std::string> userId;
  if (auto it = options.seatUserIds.find(seat); it != options.seatUserIds.end()) userId = it->second;
  std::string username;
  if (auto it = options.seatUsernames.find(seat); it != options.seatUsernames.end()) username = it->second;
  table::showPlayerProfileSheet(screen, *options.scheduler, player.name, options.friends, player.isBot,
                                std::move(avatar), userId, username, options.voiceChat)
      .ignore();
}

bool offersResultShare(const social::ShareFacility* facility) { return !facility || facility->sharesFiles(); }

void shareTableResult(social::ShareFacility* facility, rt::Scheduler& scheduler, const ui::Tree& tree,
                      const std::string& boundaryKey, const std::string& text, const std::string& title,
                      rt::LifetimeToken alive, std::function<void()> done) {
  rt::Future<void> shared = facility ? social::captureAndShareResult(*facility, scheduler, tree, boundaryKey, text,
                                                                     title)
                                     : rt::makeReadyFuture(scheduler);
  // The token is tested first because `done` may use a screen that has since gone; nothing is run
  // or reported then. A ready future stands for a missing facility, so both cases pass through
  // this listener.
  shared.listen([alive, done = std::move(done)](const rt::Future<void>& f) {
    if (!alive) return;
    done();
    if (f.failed()) rt::errorSink().report("table result share", f.error());
  });
}

}  // namespace zepo::tablescreens
