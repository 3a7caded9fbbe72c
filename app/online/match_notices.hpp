// What the notices around an online match show, without their widgets:
// the timed toast across the top (a rejected move for 3 s, another seat's
// kick for 4 s), the kicked dialog's title and the connection banner's
// content for each socket status.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/rt/change_notifier.hpp"
#include "app/rt/timer.hpp"
#include "app/session/stream.hpp"

namespace zepo::online {

inline constexpr rt::Micros kRejectedMoveToastDuration = std::chrono::seconds(3);
inline constexpr rt::Micros kSeatKickedToastDuration = std::chrono::seconds(4);

// One toast at a time. A new one replaces the text and restarts the time;
// each carries a serial number so that an older toast's expiry never clears
// a newer one.
class TimedToast : public rt::ChangeNotifier {
 public:
  explicit TimedToast(rt::Scheduler& scheduler) : timer_(scheduler) {}

  const std::optional<std::string>& message() const { return message_; }
  std::uint64_t serial() const { return serial_; }

  void show(std::string message, rt::Micros duration);
  void showRejectedMove(std::string message) { show(std::move(message), kRejectedMoveToastDuration); }
  void showSeatKicked(std::string message) { show(std::move(message), kSeatKickedToastDuration); }
  void clear();

 private:
  rt::Timer timer_;
  std::optional<std::string> message_;
  std::uint64_t serial_ = 0;
};

// The toast for another seat's removal: the name ("A player" when empty)
// and " got kicked", with " (inactivity)" for that reason.
std::string seatKickedToastText(const std::string& name, const std::string& reason);

// The kicked dialog's title.
std::string kickedDialogTitle(const std::optional<std::string>& reason);

// The title of the dialog after the server refused this table for good.
inline constexpr const char* kMatchGoneTitle = "This match is no longer available.";
inline std::string matchGoneDialogTitle() { return kMatchGoneTitle; }

// The connection banner's content for a socket status.
struct ConnectionBannerContent {
  bool visible = false;
  std::string text;
  bool loader = false;
  bool retry = false;
  std::uint32_t textColor = 0;
};
ConnectionBannerContent connectionBannerContent(session::SocketConnectionStatus status);

}  // namespace zepo::online
