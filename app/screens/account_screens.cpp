/*
 * Builds the account pages on demand and hands back the same page while it is still mounted. The
 * three builders share one Kept record through a shared pointer, so the record lives as long as a
 * copy of one of them does. They hold the scheduler and the auth controller as plain pointers, so
 * both must outlive the builders.
 */
#include "app/screens/account_screens.hpp"

#include <memory>

#include "app/screens/onboarding_screen.hpp"
#include "app/screens/sign_in_screen.hpp"

namespace zepo::screens {

namespace {

// The pages handed out last. The two user ids record whom a page was made for, so that a change of
// account gives a new page.
struct Kept {
  std::shared_ptr<SignInScreen> signIn;
  std::shared_ptr<OnboardingScreen> onboarding;
  std::string onboardingUser;
  std::shared_ptr<UsernameDisplayNameFields> editor;
  std::string editorUser;
};

}  // namespace

AccountScreenBuilders makeAccountScreenBuilders(rt::Scheduler& scheduler, social::AuthController& auth) {
  auto kept = std::make_shared<Kept>();
  rt::Scheduler* loop = &scheduler;
  social::AuthController* controller = &auth;
  AccountScreenBuilders b;
  b.signIn = [kept, controller](std::function<void()> onBack, std::function<void()> onSignedIn) -> ui::NodePtr {
    // A page that is still mounted is returned as it is, and the callbacks passed with this call
    // are dropped in favour of its first ones.
    if (!kept->signIn || !kept->signIn->isMounted())
      kept->signIn = ui::make<SignInScreen>(SignInScreen::Options{controller, std::move(onBack), std::move(onSignedIn)});
    return kept->signIn;
  };
  b.onboarding = [kept, loop](const social::Profile& profile, std::function<void()> onDone) -> ui::NodePtr {
    if (!social::isSupabaseReady()) return nullptr;
    // The same user gets the same page even if other profile fields have changed; a different id
    // replaces it, so one user's input does not show up for another.
    if (!kept->onboarding || !kept->onboarding->isMounted() || kept->onboardingUser != profile.id) {
      kept->onboarding = ui::make<OnboardingScreen>(*loop, social::supabase(), profile, std::move(onDone));
      kept->onboardingUser = profile.id;
    }
    return kept->onboarding;
  };
  b.profileEditor = [kept, loop](const social::Profile& profile, std::function<void()> onSaved) -> ui::NodePtr {
    if (!social::isSupabaseReady()) return nullptr;
    if (!kept->editor || !kept->editor->isMounted() || kept->editorUser != profile.id) {
      UsernameDisplayNameFields::Options o;
      o.scheduler = loop;
      o.client = &social::supabase();
      o.userId = profile.id;
      o.initialUsername = profile.username;
      o.initialDisplayName = profile.displayName;
      o.submitLabel = "Save Changes";
      o.usernameEditable = false;
      o.onSaved = std::move(onSaved);
      kept->editor = ui::make<UsernameDisplayNameFields>(std::move(o));
      kept->editorUser = profile.id;
    }
    return kept->editor;
  };
  return b;
}

void fillAccountScreens(SettingsScreen::Options& options) {
  // Both pointers are dereferenced below, so without either one the options stay as they were.
  if (!options.scheduler || !options.auth) return;
  AccountScreenBuilders built = makeAccountScreenBuilders(*options.scheduler, *options.auth);
  if (!options.signInScreen) options.signInScreen = built.signIn;
  if (!options.onboardingScreen) options.onboardingScreen = built.onboarding;
  if (!options.profileEditor) options.profileEditor = built.profileEditor;
}

}  // namespace zepo::screens
