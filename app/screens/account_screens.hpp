// The account pages as the settings screen (and other hosts) build them:
// builders that keep one sign-in page, one onboarding page and one profile
// editor alive while they stay on screen, so that a host's rebuild (a token
// refresh, a profile reload) keeps what is being typed and the call in
// flight.
#pragma once

#include "app/rt/scheduler.hpp"
#include "app/screens/settings_screen.hpp"
#include "app/social/auth_controller.hpp"

namespace zepo::screens {

struct AccountScreenBuilders {
  SettingsScreen::SignInScreenBuilder signIn;
  SettingsScreen::OnboardingScreenBuilder onboarding;
  SettingsScreen::ProfileEditorBuilder profileEditor;
};

AccountScreenBuilders makeAccountScreenBuilders(rt::Scheduler& scheduler, social::AuthController& auth);

// Fills whichever of the settings screen's account builders are still empty.
void fillAccountScreens(SettingsScreen::Options& options);

}  // namespace zepo::screens
