/*
 * Keeps the list of players recently met, newest first, in memory and as JSON text in the
 * preference store. Two lists are held: the kept one, tagged with the account it belongs to, and
 * the one shown, which is empty when the signed-in user may not see the kept one. Loading fills
 * both from the store, an auth change recomputes the shown list, and recording a match merges into
 * the shown list and makes the result the kept one. Listeners are told through the change
 * notifier.
 */
#include "app/social/recent_players.hpp"

#include <algorithm>
#include <climits>

#include "app/rt/error_sink.hpp"
#include "app/rt/log.hpp"

namespace zepo::social {

namespace {

std::int64_t optionalInt64(const Json& json, const char* key) {
  auto it = json.find(key);
  if (it == json.end() || it->is_null()) return 0;
  if (it->is_number_unsigned()) {
    auto v = it->get<std::uint64_t>();
    // The parser stores non-negative integers as unsigned, so the range is checked before the
    // cast. 9223372036854775808, one above the signed maximum, falls through to the error below,
    // as do fractions and texts.
    if (v <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(v);
  } else if (it->is_number_integer()) {
    return it->get<std::int64_t>();
  }
  throw game::TypeError(std::string("key \"") + key + "\": expected integer, got " + game::jsonTypeName(*it));
}

Json optionalText(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

}  // namespace

Json RecentPlayer::toJson() const {
  Json json = Json::object();
  json["userId"] = userId;
  json["username"] = optionalText(username);
  json["displayName"] = displayName;
  json["avatarUrl"] = optionalText(avatarUrl);
  json["lastPlayedAt"] = lastPlayedAt;
  return json;
}

RecentPlayer RecentPlayer::fromJson(const Json& json) {
  RecentPlayer player;
  player.userId = game::requireString(json, "userId");
  player.username = game::optionalString(json, "username");
  player.displayName = game::optionalString(json, "displayName").value_or("Player");
  player.avatarUrl = game::optionalString(json, "avatarUrl");
  player.lastPlayedAt = optionalInt64(json, "lastPlayedAt");
  return player;
}

std::vector<RecentPlayer> mergeRecentPlayers(const std::vector<RecentPlayer>& current,
                                             const std::vector<RecentPlayer>& met) {
  std::vector<RecentPlayer> result = current;
  // Walking backwards while inserting at the front keeps the order of the met players. With
  // current [A, B] and met [C, B], B moves first to give [B, A], then C gives [C, B, A]. Erasing
  // by id first keeps one entry per player, with the newly met data replacing the old.
  for (auto it = met.rbegin(); it != met.rend(); ++it) {
    const std::string& id = it->userId;
    result.erase(std::remove_if(result.begin(), result.end(), [&](const RecentPlayer& p) { return p.userId == id; }),
                 result.end());
    result.insert(result.begin(), *it);
  }
  // The front is newest, so the cut drops the players met longest ago.
  if (result.size() > RecentPlayersStore::kMaxPlayers) result.resize(RecentPlayersStore::kMaxPlayers);
  return result;
}

std::vector<RecentPlayer> decodeRecentPlayers(const std::string& text) {
  Json json;
  try {
    json = Json::parse(text);
  } catch (const nlohmann::json::exception& error) {
    // Parse errors are turned into the same error type as a wrong shape, so callers handle one
    // kind of damage.
    throw game::TypeError(std::string("stored text is not valid JSON: ") + error.what());
  }
  game::expectList(json, "recent players");
  std::vector<RecentPlayer> players;
  for (const Json& element : json) {
    game::expectObject(element, "recent player");
    players.push_back(RecentPlayer::fromJson(element));
  }
  return players;
}

std::string encodeRecentPlayers(const std::vector<RecentPlayer>& players) {
  Json array = Json::array();
  for (const RecentPlayer& player : players) array.push_back(player.toJson());
  return array.dump();
}

RecentPlayersStore::RecentPlayersStore(rt::Scheduler& scheduler, platform::PreferenceStore& preferences,
                                       AuthController* auth)
    : scheduler_(scheduler), preferences_(preferences), auth_(auth) {
  if (auth_ != nullptr) authSubscription_ = auth_->listen([this] { followAuth(); });
}

RecentPlayersStore::~RecentPlayersStore() {
  lifetime_.end();
  authSubscription_.reset();
}

std::vector<RecentPlayer> RecentPlayersStore::visible() const {
  if (auth_ == nullptr) return kept_;
  const std::optional<std::string> user = auth_->userId();
  // Signed out, nothing is shown. A list without a recorded account is shown to whichever user is
  // signed in, while one tagged "u1" is hidden from "u2" but stays in kept_.
  if (!user || (account_ && account_ != user)) return {};
  return kept_;
}

void RecentPlayersStore::followAuth() {
  std::vector<RecentPlayer> now = visible();
  // Auth changes that do not alter what is shown stay silent.
  if (now == players_) return;
  players_ = std::move(now);
  notifyListeners();
}

rt::Future<void> RecentPlayersStore::load() {
  auto token = lifetime_.token();
  // Shared between the two continuations: the first stores the account it read, the second uses it
  // once the list has arrived.
  auto account = std::make_shared<std::optional<std::string>>();
  rt::Future<std::optional<std::string>> owner =
      auth_ != nullptr ? preferences_.getString(kAccountKey)
                       : rt::makeReadyFuture(scheduler_, std::optional<std::string>());
  return owner
      .then([this, account](const std::optional<std::string>& stored) {
        *account = stored;
        return preferences_.getString(kKey);
      })
      .then([this, token, account](const std::optional<std::string>& stored) {
        if (!stored || !token.alive()) return;
        // Decoding comes before the other assignments, so a damaged text throws while the list,
        // its account and the shown players are still unchanged.
        kept_ = decodeRecentPlayers(*stored);
        account_ = *account;
        players_ = visible();
        notifyListeners();
      })
      .onError([](std::exception_ptr error) {
        // A damaged value or a store that cannot be read leaves the list as
        // it was; the next recording writes a good value.
        if (!platform::isStoreUnavailable(error)) {
          rt::debugPrint("RecentPlayersStore.load failed: " + rt::describeError(error));
        }
      });
}

rt::Future<void> RecentPlayersStore::recordMatch(const std::vector<RecentPlayer>& met) {
  if (met.empty()) return rt::makeReadyFuture(scheduler_);
  // Recorded into what the signed-in account sees: its own list, or a new
  // one that replaces another account's.
  players_ = mergeRecentPlayers(players_, met);
  kept_ = players_;
  if (auth_ != nullptr) account_ = auth_->userId();
  // Posted rather than called, so listeners run after this method has returned, and not at all if
  // the store is gone by then.
  scheduler_.post(lifetime_.guard([this] { notifyListeners(); }));
  // The write starts after the notification and stores the list as it is
  // then, so of two quick recordings the newer list is the one kept.
  auto token = lifetime_.token();
  return rt::runAsync(scheduler_,
                      [this, token, loop = &scheduler_]() -> rt::Future<void> {
                        if (!token.alive()) return rt::makeReadyFuture(*loop);
                        std::vector<rt::Future<void>> writes{preferences_.setString(kKey, encodeRecentPlayers(kept_))};
                        if (auth_ != nullptr) {
                          // The account key is written with the list. When no user is signed in it
                          // is removed, since an old id left there would tag the new list with the
                          // wrong account.
                          writes.push_back(account_ ? preferences_.setString(kAccountKey, *account_)
                                                    : preferences_.remove(kAccountKey));
                        }
                        return rt::whenAll(*loop, std::move(writes));
                      })
      .onError([](std::exception_ptr error) {
        // An unavailable store is tolerated and the list lives on in memory; other write failures
        // reach the caller.
        if (!platform::isStoreUnavailable(error)) std::rethrow_exception(error);
      });
}

}  // namespace zepo::social
