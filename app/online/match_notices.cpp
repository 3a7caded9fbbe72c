/*
 * Produces the text and timing of match notices as plain data. TimedToast moves between shown and
 * empty through show, expiry and clear, and notifies its listeners at each change; the other
 * functions map their arguments to text or banner content and keep no state.
 */
#include "app/online/match_notices.hpp"

namespace zepo::online {

void TimedToast::show(std::string message, rt::Micros duration) {
  const std::uint64_t serial = ++serial_;
  message_ = std::move(message);
  timer_.start(duration, [this, serial] {
    if (serial != serial_) return;
    message_.reset();
    notifyListeners();
  });
  notifyListeners();
}

void TimedToast::clear() {
  timer_.cancel();
  // The bump makes an expiry that still runs after the cancel see an old serial and do nothing.
  ++serial_;
  if (!message_) return;
  message_.reset();
  notifyListeners();
}

std::string seatKickedToastText(const std::string& name, const std::string& reason) {
  return (name.empty() ? std::string("A player") : name) + " got kicked" +
         (reason == "inactivity" ? " (inactivity)" : "");
}

std::string kickedDialogTitle(const std::optional<std::string>& reason) {
  if (reason && *reason == "inactivity") return "You've been kicked for inactivity.";
  return "You have been kicked from the match.";
}

ConnectionBannerContent connectionBannerContent(session::SocketConnectionStatus status) {
  using Status = session::SocketConnectionStatus;
  ConnectionBannerContent content;
  switch (status) {
    // Both keep the default content, which is not visible.
    case Status::connected:
    case Status::disconnected:
      break;
    case Status::connecting:
      content = {true, "Connecting…", true, false, 0xFF0B0D10};
      break;
    case Status::reconnecting:
      content = {true, "Reconnecting…", true, false, 0xFFA16207};
      break;
    case Status::failed:
      content = {true, "Connection lost", false, true, 0xFFE2574C};
      break;
  }
  return content;
}

}  // namespace zepo::online
