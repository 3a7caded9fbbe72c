// The username rules of the profile form, and the form's state without its
// widgets: live availability of a typed username (format first, then the
// database after a 400 ms pause), when saving is allowed, and the save that
// sends only what changed.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/rt/change_notifier.hpp"
#include "app/rt/future.hpp"
#include "app/rt/lifetime.hpp"
#include "app/rt/timer.hpp"
#include "app/social/profile.hpp"

namespace zepo::social {

inline constexpr std::size_t kUsernameMaxLength = 20;
inline constexpr std::size_t kDisplayNameMaxLength = 40;
inline constexpr const char* kUsernameJustTakenMessage = "That username was just taken \u2014 try another.";

// Lower-cased, with every character outside a-z, 0-9 and "_" removed.
std::string normalizeUsername(const std::string& text);
// 3 to 20 characters of a-z, 0-9 and "_", not beginning with "bot".
bool isValidUsernameFormat(const std::string& text);
// What the username field keeps of typed text: only a-z, A-Z, 0-9 and "_",
// normalised, at most 20 characters.
std::string filterUsernameInput(const std::string& typed);
// Whether a save failure means the username is already held: its text holds
// "23505", or "unique" or "duplicate" in any case.
bool isDuplicateUsernameError(std::exception_ptr error);

enum class UsernameAvailability { unchanged, checking, available, taken, invalid };

class ProfileForm : public rt::ChangeNotifier {
 public:
  struct Config {
    std::string userId;
    std::string initialUsername;
    std::string initialDisplayName;
    std::optional<bool> markOnboarded;  // true during onboarding, none in the settings
    bool usernameEditable = true;
  };
  static constexpr std::chrono::milliseconds kCheckDelay{400};

  ProfileForm(rt::Scheduler& scheduler, SupabaseClient& client, Config config, std::function<void()> onSaved);
  ~ProfileForm() override { dispose(); }

  const std::string& username() const { return username_; }
  const std::string& displayName() const { return displayName_; }
  UsernameAvailability availability() const { return availability_; }
  bool saving() const { return saving_; }
  const std::optional<std::string>& error() const { return error_; }
  bool canSave() const;

  // The username field's text changed (ignored when not editable); the text
  // is filtered as the field does.
  void setUsername(const std::string& typed);
  void setDisplayName(const std::string& text);
  // Fetches the current profile, saves what differs from it (the onboarding
  // mark always), tracks "sign_up_completed" when onboarding, then calls
  // onSaved. A failure is held in error(); never fails.
  rt::Future<void> save();
  // Cancels the pending check; later replies are dropped.
  void dispose();

 private:
  void setAvailability(UsernameAvailability a);

  rt::Scheduler& scheduler_;
  SupabaseClient& client_;
  Config config_;
  std::function<void()> onSaved_;
  std::string username_;
  std::string displayName_;
  UsernameAvailability availability_ = UsernameAvailability::unchanged;
  bool saving_ = false;
  std::optional<std::string> error_;
  rt::Timer checkTimer_;
  rt::Lifetime lifetime_;
};

}  // namespace zepo::social
