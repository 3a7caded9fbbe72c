// The first-time profile page ("Welcome!") and its form, which is also the
// settings screen's profile editor: the display name and the username as
// real text entries, the username's live status (format, then the database
// 400 ms after typing stops), the error of a failed save, and the save
// button (a spinner while saving). The form's logic is social::ProfileForm.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/rt/change_notifier.hpp"
#include "app/rt/lifetime.hpp"
#include "app/rt/scheduler.hpp"
#include "app/social/profile.hpp"
#include "app/social/username_rules.hpp"
#include "app/ui/component.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::screens {

class UsernameDisplayNameFields : public ui::Component {
 public:
  struct Options {
    rt::Scheduler* scheduler = nullptr;       // required
    social::SupabaseClient* client = nullptr;  // required
    std::string userId;
    std::string initialUsername;
    std::string initialDisplayName;
    std::string submitLabel;
    std::optional<bool> markOnboarded;  // true during onboarding, none in the settings
    bool usernameEditable = true;
    std::function<void()> onSaved;
  };
  explicit UsernameDisplayNameFields(Options options);
  ~UsernameDisplayNameFields() override;

  social::ProfileForm& form() { return *form_; }
  ui::TextField& usernameField() { return *username_; }
  ui::TextField& displayNameField() { return *displayName_; }
  // The save button's action.
  void save();
  std::string typeName() const override { return "UsernameDisplayNameFields"; }

 protected:
  ui::NodePtr build() override;
  void didMount() override;
  void didUnmount() override;

 private:
  ui::NodePtr statusLine();
  void usernameTyped(const std::string& text);

  Options options_;
  std::unique_ptr<social::ProfileForm> form_;
  std::shared_ptr<ui::TextField> displayName_;
  std::shared_ptr<ui::TextField> username_;
  rt::ListenerSubscription formSub_;
  rt::Lifetime lifetime_;
};

class OnboardingScreen : public ui::Component {
 public:
  OnboardingScreen(rt::Scheduler& scheduler, social::SupabaseClient& client, const social::Profile& profile,
                   std::function<void()> onDone);
  UsernameDisplayNameFields& fields() { return *fields_; }
  std::string typeName() const override { return "OnboardingScreen"; }

 protected:
  ui::NodePtr build() override;

 private:
  std::shared_ptr<UsernameDisplayNameFields> fields_;
};

}  // namespace zepo::screens
