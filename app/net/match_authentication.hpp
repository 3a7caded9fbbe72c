// Authentication of the match session's socket. Every connection that opens
// sends {"type": "auth"} with the signed-in user's access token (refreshed
// first when it is due) and waits for "authed"; a lobby request first waits
// for a connection (polled, at most kConnectTimeout) and then for this (at
// most kAuthTimeout). The token goes nowhere but the "auth" message.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/net/game_socket.hpp"
#include "app/rt/future.hpp"
#include "app/rt/lifetime.hpp"

namespace zepo::net {

// Where the session gets the signed-in user's access token. The account
// service implements it; the token is only ever sent in the "auth" message.
class AccessTokenSource {
 public:
  virtual ~AccessTokenSource() = default;
  // Whether the account service's client is set up.
  virtual bool ready() const = 0;
  // The current session's access token; none when signed out.
  virtual std::optional<std::string> accessToken() const = 0;
  // When the token must be refreshed before it is sent: that refresh (it
  // never fails; accessToken() then gives the new token). None: send it as
  // it is.
  virtual std::optional<rt::Future<void>> refreshIfDue() { return std::nullopt; }
};

// A token source holding fixed values (tests, and hosts that already know).
class FixedAccessTokenSource : public AccessTokenSource {
 public:
  FixedAccessTokenSource(bool ready, std::optional<std::string> token) : ready_(ready), token_(std::move(token)) {}
  bool ready() const override { return ready_; }
  std::optional<std::string> accessToken() const override { return token_; }
  void set(bool ready, std::optional<std::string> token) {
    ready_ = ready;
    token_ = std::move(token);
  }

 private:
  bool ready_;
  std::optional<std::string> token_;
};

class MatchAuthentication {
 public:
  static constexpr rt::Micros kAuthTimeout = std::chrono::seconds(10);
  static constexpr rt::Micros kConnectPollInterval = std::chrono::milliseconds(50);
  static constexpr rt::Micros kConnectTimeout = std::chrono::seconds(10);

  MatchAuthentication(rt::Scheduler& scheduler, GameSocket& socket, AccessTokenSource& tokens)
      : scheduler_(scheduler), socket_(socket), tokens_(tokens) {}
  MatchAuthentication(const MatchAuthentication&) = delete;
  MatchAuthentication& operator=(const MatchAuthentication&) = delete;

  bool authed() const { return authed_; }

  // Waits for a connection, then for its authentication, sending "auth"
  // unless one is already under way. Fails with the reason (no connection,
  // not configured, not signed in, time-out, "Session disposed").
  rt::Future<void> ensureAuthed();

  // A connection opened: it is not authenticated yet.
  void connectionOpened() { authed_ = false; }
  // The connection went (or a new one is being made): not authenticated,
  // and an authentication under way is forgotten.
  void connectionLost();
  // The server's "authed": the waiting requests go on.
  void onAuthed();
  // Ends the work: nothing waits for "authed" any more.
  void end();

 private:
  rt::Future<void> waitForConnection();
  void pollConnection(rt::Promise<void> done, rt::Micros started);
  std::string freshToken() const;
  void removeAuthedCallback(std::uint64_t id);

  rt::Scheduler& scheduler_;
  GameSocket& socket_;
  AccessTokenSource& tokens_;
  bool authed_ = false;
  std::optional<std::pair<std::uint64_t, rt::Promise<void>>> completer_;
  std::uint64_t authCount_ = 0;
  std::vector<std::pair<std::uint64_t, std::function<void()>>> onAuthedCallbacks_;
  std::uint64_t nextCallbackId_ = 0;
  rt::Lifetime lifetime_;
};

}  // namespace zepo::net
