// What the app-wide social controllers that follow the signed-in user share:
// they hold one thing loaded from the game server for that user (the friends
// lists, the match invites) and follow the AuthController.
//
// Sign-out empties what is held at once (and ends any loading); a new user
// id refetches; the same user id asks nothing. A refetch marks loading,
// notifies, and on success keeps what it fetched for the user id it started
// with; a failure is logged as "<fetch name> failed: <error>" and keeps what
// was held. Either way loading ends and listeners hear of it. A reply that
// arrives after its user signed out (or another user signed in) is dropped.
// A refetch never fails, and nothing happens once the controller is gone.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "app/rt/change_notifier.hpp"
#include "app/rt/error_sink.hpp"
#include "app/rt/future.hpp"
#include "app/rt/lifetime.hpp"
#include "app/shell/log.hpp"
#include "app/social/auth_controller.hpp"
#include "app/social/game_server_requests.hpp"

namespace zepo::social {

// Data is what one fetch returns; a default Data is "nothing held".
template <class Data>
class SignedInLoader : public rt::ChangeNotifier {
 public:
  using Fetch = rt::Future<Data> (*)(GameServerClient&);

  bool loading() const { return loading_; }
  const std::optional<std::string>& loadedUserId() const { return loadedUserId_; }

  // Reloads for the signed-in user; signed out, empties what is held.
  rt::Future<void> refetch() {
    std::optional<std::string> userId = auth_.userId();
    if (!userId) {
      loaded_ = Data{};
      loadedUserId_.reset();
      notifyListeners();
      return rt::makeReadyFuture(scheduler_);
    }
    loading_ = true;
    notifyListeners();
    auto token = lifetime_.token();
    const std::string id = *userId;
    return fetch_(server_)
        .then([this, token, id, name = fetchName_](const Data& data) {
          if (!token.alive()) return;
          // A reply for a user who has signed out (or been replaced) since
          // the fetch began is dropped: it would bring back their lists.
          if (auth_.userId() != id) {
            shell::logDebug(name + ": dropped a reply for a user no longer signed in");
            return;
          }
          loaded_ = data;
          loadedUserId_ = id;
        })
        .onError([name = fetchName_](std::exception_ptr error) {
          shell::logDebug(name + " failed: " + rt::describeError(error));
        })
        .whenComplete([this, token] {
          if (!token.alive()) return;
          loading_ = false;
          notifyListeners();
        });
  }

 protected:
  // `fetchName` names the fetch in the failure log.
  SignedInLoader(rt::Scheduler& scheduler, AuthController& auth, GameServerClient& server, Fetch fetch,
                 std::string fetchName)
      : scheduler_(scheduler),
        auth_(auth),
        server_(server),
        fetch_(fetch),
        fetchName_(std::move(fetchName)),
        authSubscription_(auth.listen([this] { followAuth(); })) {}

  ~SignedInLoader() override {
    lifetime_.end();
    authSubscription_.reset();
  }

  // Follows the auth state once.
  void followAuth() {
    std::optional<std::string> userId = auth_.userId();
    if (!userId) {
      loaded_ = Data{};
      loadedUserId_.reset();
      loading_ = false;
      notifyListeners();
      return;
    }
    if (userId == loadedUserId_) return;
    refetch().ignore();
  }

  // What was loaded for loadedUserId() (a default Data when nothing is).
  const Data& loaded() const { return loaded_; }

  rt::Scheduler& scheduler_;
  AuthController& auth_;
  GameServerClient& server_;
  // Ends with the controller; the controllers' own deferred work uses it too.
  rt::Lifetime lifetime_;

 private:
  Fetch fetch_;
  std::string fetchName_;
  Data loaded_{};
  bool loading_ = false;
  std::optional<std::string> loadedUserId_;
  rt::ListenerSubscription authSubscription_;
};

}  // namespace zepo::social
