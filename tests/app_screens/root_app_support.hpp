// What the tests that mount the root application share: the app-wide
// preference objects it is handed, and a memory store with a signed-out
// account service for the tests that need nothing else.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "app/online/app_lifecycle.hpp"
#include "app/platform/memory_preference_store.hpp"
#include "app/screens/root_app.hpp"
#include "app/session/offline_match_store.hpp"
#include "app/shell/preferences.hpp"
#include "app/social/auth_controller.hpp"
#include "app/social/profile.hpp"
#include "app/social/saved_matches.hpp"
#include "app/social/supabase/fake_supabase_client.hpp"

namespace zepo::testing {

// The app-wide preference objects over one store, made in the order the
// application makes them.
struct AppPreferenceObjects {
  AppPreferenceObjects(rt::Scheduler& scheduler, platform::PreferenceStore& store)
      : difficulty{scheduler, store},
        background{scheduler, store},
        avatar{scheduler, store},
        sound{scheduler, store},
        voice{scheduler, store},
        push{scheduler, store},
        saved{scheduler, store},
        drafts{scheduler, store} {}

  // The root's objects: these preferences over `store`, the given accounts,
  // no update chip and no social objects.
  screens::AppObjects appObjects(rt::Scheduler& scheduler, platform::PreferenceStore& store,
                                 social::AuthController& auth, social::ProfileController& profiles,
                                 online::AppLifecycle* lifecycle = nullptr,
                                 std::function<void(const std::string&)> onJoinCode = {}) {
    return screens::AppObjects{&scheduler, &store,  &difficulty, &background, &avatar,
                               &sound,     &voice,  &saved,      &drafts,     &auth,
                               &profiles,  &push,   nullptr,     lifecycle,   std::move(onJoinCode)};
  }

  shell::OfflineAiDifficulty difficulty;
  shell::TableBackgroundPreference background;
  shell::UserAvatarPreference avatar;
  shell::SoundPreference sound;
  shell::VoiceChatPreference voice;
  shell::NotificationPreference push;
  social::LastOnlineMatch saved;
  session::OfflineMatchStore drafts;
};

// The memory store comes first: the preference objects are made over it.
struct MemoryStoreHolder {
  explicit MemoryStoreHolder(rt::Scheduler& scheduler) : store{scheduler} {}
  platform::MemoryPreferenceStore store;
};

// A memory store, the preference objects over it, and a fake account service
// (installed for the process while this lives) with its auth and profile
// controllers, not started.
struct RootAppObjects : MemoryStoreHolder, AppPreferenceObjects {
  explicit RootAppObjects(rt::Scheduler& scheduler)
      : MemoryStoreHolder(scheduler),
        AppPreferenceObjects(scheduler, store),
        client{std::make_shared<social::FakeSupabaseClient>(scheduler)},
        installed{client},
        auth{scheduler},
        profiles{scheduler, auth},
        scheduler_(scheduler) {}

  screens::AppObjects appObjects(online::AppLifecycle* lifecycle = nullptr) {
    return AppPreferenceObjects::appObjects(scheduler_, store, auth, profiles, lifecycle);
  }

  std::shared_ptr<social::FakeSupabaseClient> client;
  social::ScopedSupabaseClient installed;
  social::AuthController auth;
  social::ProfileController profiles;

 private:
  rt::Scheduler& scheduler_;
};

// Every route the root requires, each a plain keyed page ("fake-host",
// "fake-entry", "fake-friends") or a call that does nothing and chooses
// nothing: the tests replace the routes they look at.
inline screens::RootRoutes plainRoutes(rt::Scheduler& scheduler) {
  auto page = [](const std::string& key) {
    auto b = ui::Box::color(ui::Color(0xFF202020));
    b->setKey(key);
    return b;
  };
  screens::RootRoutes r;
  r.offlineHost = [page](const screens::OfflineHostRequest&) -> ui::NodePtr { return page("fake-host"); };
  r.multiplayerEntry = [page](const screens::MultiplayerEntryRequest&) -> ui::NodePtr { return page("fake-entry"); };
  r.recentMatches = [&scheduler](ui::Navigator&) {
    return rt::makeReadyFuture(scheduler, screens::RecentMatchChoice{});
  };
  r.friendsTab = [page](const screens::RootRoutes::FriendsTabHooks&) -> ui::NodePtr { return page("fake-friends"); };
  r.sendFeedback = [] {};
  r.deleteAccount = [&scheduler] { return rt::makeReadyFuture(scheduler); };
  return r;
}

}  // namespace zepo::testing
