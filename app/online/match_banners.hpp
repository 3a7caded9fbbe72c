// The notices drawn around an online match: the cream `TopBanner` card
// across the top, the `ConnectionBanner` with the socket's status in it, the
// `TopToastBanner` for short messages, the kicked dialog, the connection-lost
// overlay of a game host, and the application-wide route observer through
// which a lobby notices a page pushed above it.
//
// What each notice says comes from match_notices.hpp; these only draw it.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/rt/future.hpp"
#include "app/session/stream.hpp"
#include "app/ui/navigator.hpp"
#include "app/ui/node.hpp"

namespace zepo::online {

inline constexpr const char* kConnectionBannerKey = "connection-banner";
inline constexpr const char* kConnectionBannerTextKey = "connection-banner-text";
inline constexpr const char* kConnectionRetryKey = "connection-banner-retry";
inline constexpr const char* kTopToastKey = "top-toast";
inline constexpr const char* kKickedDialogKey = "kicked-dialog";
inline constexpr const char* kKickedDialogOkKey = "kicked-dialog-ok";
inline constexpr const char* kKickedDialogTitleKey = "kicked-dialog-title";
inline constexpr const char* kConnectionLostKey = "connection-lost";
inline constexpr const char* kConnectionLostRetryKey = "connection-lost-retry";
inline constexpr const char* kConnectionLostQuitKey = "connection-lost-quit";
inline constexpr const char* kMatchGoneDialogKey = "match-gone-dialog";
inline constexpr const char* kMatchGoneDialogTextKey = "match-gone-dialog-text";

// A raised cream card whose content sits below the top edge, 16 px in from
// the sides, 8 px above and 16 px below.
ui::NodePtr TopBanner(ui::NodePtr content);

// Nothing (a zero-size box) while connected or disconnected; otherwise the
// status line in a TopBanner, with the loader while connecting and a
// "Retry" button once the connection has failed.
ui::NodePtr ConnectionBanner(session::SocketConnectionStatus status, std::function<void()> onRetry);

// One short message centred in a TopBanner.
ui::NodePtr TopToastBanner(const std::string& message);

// The dialog after this player was removed from the match: a tap outside does
// not close it; "OK" does. Completes when it is closed.
rt::Future<void> showKickedDialog(ui::Navigator& navigator, const std::optional<std::string>& reason);

// The dialog after the server refused this table for good (the host has
// left it by then): the same dark dialog as the kicked one, with
// `matchGoneDialogTitle` and the server's own words under it. "OK" closes it.
rt::Future<void> showMatchGoneDialog(ui::Navigator& navigator, const std::string& serverText);
// The same dialog with another title (a saved match that could not be
// resumed); the keys are those of the match-gone dialog.
rt::Future<void> showMatchNoticeDialog(ui::Navigator& navigator, const std::string& title, const std::string& text);

// The game host's cover once the connection has failed for good: "Retry"
// and "Quit".
ui::NodePtr ConnectionLostOverlay(std::function<void()> onRetry, std::function<void()> onQuit);

// The one route observer of the application's navigator (registered by the
// root app); lobbies subscribe to it to notice a page pushed above theirs.
ui::RouteAwareObserver& matchRouteObserver();

}  // namespace zepo::online
