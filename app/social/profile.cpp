/*
 * Reads and writes the profile row of the signed-in user and keeps the loaded copy in step with
 * the auth state. The free functions each build one request, or a short chain in which a later
 * step runs only if the earlier one succeeded. The controller refetches when the auth state names
 * a user it has not loaded, and clears itself on sign-out. Replies arrive later, so they are
 * checked against a lifetime token and the current user id before they change anything. A loaded
 * profile also decides which account the local avatar belongs to.
 */
#include "app/social/profile.hpp"

#include "app/rt/error_sink.hpp"
#include "app/shell/log.hpp"

namespace zepo::social {

Profile Profile::fromRow(const Json& row) {
  game::expectObject(row, "profile row");
  Profile profile;
  profile.id = game::requireString(row, "id");
  profile.username = game::requireString(row, "username");
  profile.displayName = game::requireString(row, "display_name");
  profile.avatarId = game::optionalString(row, "avatar_url");
  profile.onboarded = game::optionalBool(row, "onboarded", false);
  return profile;
}

rt::Future<std::optional<Profile>> fetchProfile(SupabaseClient& client, const std::string& userId) {
  return client.selectMaybeSingle(kProfilesTable, kProfileColumns, "id", userId)
      .then([](const std::optional<Json>& row) -> std::optional<Profile> {
        // A missing row is a normal result, while a row that does not read throws and fails the
        // future.
        if (!row) return std::nullopt;
        return Profile::fromRow(*row);
      });
}

rt::Future<void> saveProfile(SupabaseClient& client, rt::Scheduler& scheduler, const std::string& userId,
                             std::optional<std::string> displayName, std::optional<bool> onboarded,
                             std::optional<std::string> username) {
  Json values = Json::object();
  if (username) values["username"] = *username;
  if (displayName) values["display_name"] = *displayName;
  if (onboarded) values["onboarded"] = *onboarded;
  // An update without columns would be pointless, so the call completes without contacting the
  // service.
  if (values.empty()) return rt::makeReadyFuture(scheduler);
  SupabaseClient* c = &client;
  rt::Scheduler* s = &scheduler;
  // The metadata follows the row, so a username the table refuses, such as one already taken,
  // never reaches the auth user. The continuation runs after this function has returned, hence the
  // pointers and the copied username.
  return client.update(kProfilesTable, values, "id", userId).then([c, s, username]() -> rt::Future<void> {
    if (!username) return rt::makeReadyFuture(*s);
    return c->updateUserMetadata(Json{{"username", *username}});
  });
}

rt::Future<void> setInitialDisplayName(SupabaseClient& client, const std::string& userId,
                                       const std::string& displayName) {
  return client.update(kProfilesTable, Json{{"display_name", displayName}}, "id", userId);
}

rt::Future<void> saveProfileAvatar(SupabaseClient& client, const std::string& userId, const std::string& avatarId) {
  return client.update(kProfilesTable, Json{{"avatar_url", avatarId}}, "id", userId);
}

rt::Future<bool> isUsernameAvailable(SupabaseClient& client, const std::string& username) {
  return client.rpc("is_username_available", Json{{"p_username", username}}).then([](const Json& reply) {
    if (!reply.is_boolean()) {
      throw game::TypeError(std::string("is_username_available: expected a bool, got ") + game::jsonTypeName(reply));
    }
    return reply.get<bool>();
  });
}

rt::Future<void> deleteAccount(GameServerClient& server) {
  return server.postText("/v1/account-delete", "{}", "Delete failed").then([](const Json&) {});
}

rt::Future<void> deleteAccountAndSignOut(GameServerClient& server, platform::PreferenceStore& preferences,
                                         AuthController& auth) {
  platform::PreferenceStore* store = &preferences;
  AuthController* controller = &auth;
  // The server goes first: if it refuses the deletion, the local state and the session are left as
  // they were.
  return deleteAccount(server)
      .then([store] { return clearAppLocalState(*store); })
      .then([controller] { return controller->signOut(); });
}

ProfileController::ProfileController(rt::Scheduler& scheduler, AuthController& auth)
    : scheduler_(scheduler), auth_(auth), authSubscription_(auth.listen([this] { followAuth(); })) {}

ProfileController::~ProfileController() {
  // Ending the lifetime first makes late replies and posted avatar checks do nothing once the
  // controller is gone.
  lifetime_.end();
  authSubscription_.reset();
  avatarSubscription_.reset();
}

void ProfileController::followAvatar(shell::UserAvatarPreference& avatar) {
  avatar_ = &avatar;
  // After the change's own writes were asked, so that a claim lands last.
  avatarSubscription_ = avatar.listen([this] { scheduler_.post(lifetime_.guard([this] { matchAvatarToAccount(); })); });
}

void ProfileController::matchAvatarToAccount() {
  // Without a profile loaded for the current user there is no account to match the avatar against,
  // for instance while a new user's fetch is still running.
  if (avatar_ == nullptr || !profile_ || auth_.userId() != profile_->id) return;
  const std::string& account = profile_->id;
  if (!avatar_->account()) {
    avatar_->claimFor(account).ignore();
  } else if (*avatar_->account() != account) {
    avatar_->wearAccountAvatar(account, profile_->avatarId).ignore();
  }
}

void ProfileController::followAuth() {
  std::optional<std::string> userId = auth_.userId();
  if (!userId) {
    profile_.reset();
    loadedUserId_.reset();
    loading_ = false;
    notifyListeners();
    return;
  }
  // Auth notifications that leave the user unchanged cause no new fetch. The id is recorded only
  // by a successful reply, so after a user's first fetch fails the next notification tries again.
  if (userId == loadedUserId_) return;
  refetch().ignore();
}

rt::Future<void> ProfileController::start() {
  followAuth();
  // refetch() sets loading_ before it returns, so a fetch begun by followAuth() is seen here and
  // not doubled.
  if (auth_.session() && !profile_ && !loading_) return refetch();
  return rt::makeReadyFuture(scheduler_);
}

rt::Future<void> ProfileController::refetch() {
  std::optional<std::string> userId = auth_.userId();
  auto token = lifetime_.token();
  auto finish = [this, token] {
    if (!token.alive()) return;
    loading_ = false;
    notifyListeners();
  };
  if (!userId || !isSupabaseReady()) {
    profile_.reset();
    loadedUserId_.reset();
    finish();
    return rt::makeReadyFuture(scheduler_);
  }
  loading_ = true;
  notifyListeners();
  const std::string id = *userId;
  return fetchProfile(supabase(), id)
      .then([this, token, id](const std::optional<Profile>& fetched) {
        if (!token.alive()) return;
        // A reply for a user who has signed out (or been replaced) since
        // the fetch began is dropped: it would bring back their profile.
        if (auth_.userId() != id) {
          shell::logDebug("fetchProfile: dropped a reply for a user no longer signed in");
          return;
        }
        profile_ = fetched;
        loadedUserId_ = id;
        matchAvatarToAccount();
      })
      .onError([this, token, id](std::exception_ptr error) {
        shell::logDebug("fetchProfile failed: " + rt::describeError(error));
        // A failure that belongs to a previous user must not clear the profile of the one signed
        // in now.
        if (token.alive() && auth_.userId() == id) profile_.reset();
      })
      .whenComplete(finish);
}

rt::Future<void> ProfileController::storeAvatar(const std::string& avatarId) {
  if (!profile_ || !isSupabaseReady()) return rt::makeReadyFuture(scheduler_);
  if (avatar_ != nullptr) {
    // Matching comes first so that an unclaimed avatar can be claimed for this account. If the
    // avatar still belongs to another account, or is no longer the one asked for, nothing is sent:
    // a face chosen under "u2" is not written to the row of "u1".
    matchAvatarToAccount();
    if (avatar_->account() != profile_->id || avatar_->avatarId() != avatarId) return rt::makeReadyFuture(scheduler_);
  }
  std::pair<std::string, std::string> wanted{profile_->id, avatarId};
  if (storedAvatar_ == wanted) return rt::makeReadyFuture(scheduler_);
  // Recorded before the write is sent, so a repeated call with the same pair returns early even
  // while the first is under way.
  storedAvatar_ = wanted;
  auto token = lifetime_.token();
  return saveProfileAvatar(supabase(), wanted.first, avatarId).onError([this, token, wanted](std::exception_ptr error) {
    shell::logDebug("saveProfileAvatar failed: " + rt::describeError(error));
    // Only the pair that failed is forgotten. If avatar "a" fails after "b" was requested, the
    // record of "b" stays and "b" is not sent twice.
    if (token.alive() && storedAvatar_ == wanted) storedAvatar_.reset();
  });
}

}  // namespace zepo::social
