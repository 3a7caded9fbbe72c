// The first-time profile page ("Welcome!") and its form, which is also the
// settings screen's profile editor: the display name and the username as
// real text entries, the username's live status (format, then the database
// 400 ms after typing stops), the error of a failed save, and the save
// button (a spinner while saving). The form's logic is social::ProfileForm.
//
// The text entries float above the drawn window, so a form that is not on
// the page the user sees (its route covered, or its tab page hidden) takes
// them out of the tree: whatever is typed reaches the one form on screen.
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
#include "app/ui/navigator.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::screens {

// Whether `node` lies on the page shown now: in every navigator above it, its
// route is the top one (the overlay counts as shown), and in every indexed
// stack above it, its child is the one shown.
bool onShownPage(const ui::Node& node);

class UsernameDisplayNameFields : public ui::Component, private ui::RouteObserver {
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
  // Whether the entries are in the tree (the form is on the shown page).
  bool fieldsShown() const { return shown_; }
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
  // Takes the entries out of the tree, or puts them back, as the form
  // leaves or comes back to the shown page.
  void followShownPage();
  void didPush(ui::Route&, ui::Route*) override { followShownPage(); }
  void didPop(ui::Route&, ui::Route*) override { followShownPage(); }
  void didReplace(ui::Route&, ui::Route&) override { followShownPage(); }
  void didRemove(ui::Route&, ui::Route*) override { followShownPage(); }

  Options options_;
  std::unique_ptr<social::ProfileForm> form_;
  std::shared_ptr<ui::TextField> displayName_;
  std::shared_ptr<ui::TextField> username_;
  rt::ListenerSubscription formSub_;
  rt::ListenerSubscription tabSub_;
  std::vector<std::pair<ui::Navigator*, std::weak_ptr<ui::Node>>> navigators_;
  bool shown_ = true;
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
