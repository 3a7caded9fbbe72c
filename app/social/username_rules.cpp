/*
 * Filters and checks usernames and drives the profile form that edits them. Each edit of the
 * username either settles its availability at once or leaves it at checking until a delayed lookup
 * answers, and canSave() reads that state. save() works on copies of the form's values, compares
 * them with the stored profile and passes on only what differs. Callbacks that touch the form test
 * a lifetime token first, so an answer arriving after dispose() changes nothing in it.
 */
#include "app/social/username_rules.hpp"

#include <algorithm>
#include <cctype>
#include <regex>

#include "app/shell/analytics.hpp"
#include "app/shell/env.hpp"

namespace zepo::social {

namespace {

bool isUsernameChar(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

// At most `limit` UTF-8 characters of `text`.
std::string firstCharacters(const std::string& text, std::size_t limit) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character, so only first bytes count and a cut never
    // splits one: "aéb" with limit 2 stops at index 3 and gives "aé".
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (count == limit) return text.substr(0, i);
      ++count;
    }
  }
  return text;
}

}  // namespace

// Unusable characters are dropped, not refused: "José_7" becomes "jos_7", since neither byte of
// "é" passes isUsernameChar.
std::string normalizeUsername(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    const unsigned char lower = (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
    if (isUsernameChar(lower)) out.push_back(static_cast<char>(lower));
  }
  return out;
}

bool isValidUsernameFormat(const std::string& text) {
  if (text.size() < 3 || text.size() > 20) return false;
  if (!std::all_of(text.begin(), text.end(), [](unsigned char c) { return isUsernameChar(c); })) return false;
  // rfind from position 0 can match only at the start: "bot_1" is refused, "robot" passes.
  return text.rfind("bot", 0) != 0;
}

// Cutting by bytes is enough here because the normalized text is pure ASCII; filtering first keeps
// dropped characters from using up the length.
std::string filterUsernameInput(const std::string& typed) {
  return normalizeUsername(typed).substr(0, kUsernameMaxLength);
}

bool isDuplicateUsernameError(std::exception_ptr error) {
  std::string text = rt::describeError(error);
  // 23505 is PostgreSQL's code for a unique violation; the wording is searched only when the code
  // is absent.
  if (text.find("23505") != std::string::npos) return true;
  static const std::regex pattern("unique|duplicate", std::regex::icase);
  return std::regex_search(text, pattern);
}

// The initial texts are read from config_, as the parameter has been moved from, so config_ must
// stay declared before username_ and displayName_.
ProfileForm::ProfileForm(rt::Scheduler& scheduler, SupabaseClient& client, Config config, std::function<void()> onSaved)
    : scheduler_(scheduler),
      client_(client),
      config_(std::move(config)),
      onSaved_(std::move(onSaved)),
      username_(config_.initialUsername),
      displayName_(config_.initialDisplayName),
      checkTimer_(scheduler) {}

void ProfileForm::dispose() {
  checkTimer_.cancel();
  lifetime_.end();
}

bool ProfileForm::canSave() const {
  if (saving_ || shell::trimmed(displayName_).empty()) return false;
  if (!config_.usernameEditable) return true;
  return availability_ == UsernameAvailability::unchanged || availability_ == UsernameAvailability::available;
}

void ProfileForm::setAvailability(UsernameAvailability a) {
  availability_ = a;
  notifyListeners();
}

void ProfileForm::setUsername(const std::string& typed) {
  if (!config_.usernameEditable || !lifetime_.alive()) return;
  username_ = filterUsernameInput(typed);
  checkTimer_.cancel();
  // Tested before the format, so an initial name such as "bot_7" stays acceptable although the
  // format check refuses it.
  if (username_ == config_.initialUsername) {
    setAvailability(UsernameAvailability::unchanged);
  } else if (isValidUsernameFormat(username_)) {
    setAvailability(UsernameAvailability::checking);
    const std::string checked = username_;
    auto token = lifetime_.token();
    checkTimer_.start(kCheckDelay, [this, token, checked] {
      if (!token.alive()) return;
      isUsernameAvailable(client_, checked).then([this, token, checked](bool free) {
        // Cancelling the timer does not recall a lookup already sent: if "anna" became "anna1"
        // meanwhile, the answer for "anna" is dropped.
        if (!token.alive() || username_ != checked) return;
        setAvailability(free ? UsernameAvailability::available : UsernameAvailability::taken);
      });
    });
  } else {
    setAvailability(UsernameAvailability::invalid);
  }
}

void ProfileForm::setDisplayName(const std::string& text) {
  if (!lifetime_.alive()) return;
  displayName_ = firstCharacters(text, kDisplayNameMaxLength);
  notifyListeners();
}

rt::Future<void> ProfileForm::save() {
  saving_ = true;
  error_.reset();
  notifyListeners();
  auto token = lifetime_.token();
  // The form may be edited or disposed while the requests run, so the write uses these copies and
  // no members. The client and the scheduler are held by plain pointer and must outlive the chain.
  const Config config = config_;
  const std::string displayText = shell::trimmed(displayName_);
  const std::string usernameText = username_;
  SupabaseClient* client = &client_;
  rt::Scheduler* scheduler = &scheduler_;
  return fetchProfile(client_, config.userId)
      .then([=](const std::optional<Profile>& current) {
        // Without a stored profile the initial values are the baseline. A value equal to its
        // baseline stays an empty optional.
        const std::string currentUsername = current ? current->username : config.initialUsername;
        const std::string currentDisplayName = current ? current->displayName : config.initialDisplayName;
        std::optional<std::string> displayName;
        if (displayText != currentDisplayName) displayName = displayText;
        std::optional<std::string> username;
        if (config.usernameEditable && usernameText != currentUsername) username = usernameText;
        return saveProfile(*client, *scheduler, config.userId, displayName, config.markOnboarded, username);
      })
      .then([this, token, config] {
        // Recorded even when the form is already disposed, because the save itself succeeded.
        if (config.markOnboarded == true) shell::track("sign_up_completed");
        if (token.alive() && onSaved_) onSaved_();
      })
      .onError([this, token](std::exception_ptr error) {
        if (!token.alive()) return;
        if (isDuplicateUsernameError(error)) {
          // The name can be taken between the lookup and the save; this state keeps canSave()
          // false until the username is edited. It is set directly because the completion step
          // below notifies.
          availability_ = UsernameAvailability::taken;
          error_ = kUsernameJustTakenMessage;
        } else {
          std::string text = errorDisplayText(error);
          error_ = text.empty() ? "Could not save profile" : text;
        }
      })
      .whenComplete([this, token] {
        // Tested again because onSaved_ may have disposed the form. Runs after success and failure
        // alike, so listeners see the error and the end of saving together.
        if (!token.alive()) return;
        saving_ = false;
        notifyListeners();
      });
}

}  // namespace zepo::social
