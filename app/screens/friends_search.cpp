/*
 * Turns what is typed into the username field into searches on the game server. Each edit restarts
 * the debounce timer; run() then sends the query under a fresh number from counter_, and its reply
 * counts only while that number is the newest. Every change of state ends in changed_(), which
 * lets the owner redraw.
 */
#include "app/screens/friends_search.hpp"

#include <utility>

#include "app/chrome/theme.hpp"
#include "app/shell/env.hpp"
#include "app/social/game_server_requests.hpp"

namespace zepo::screens {

FriendsSearch::FriendsSearch(rt::Scheduler& scheduler, social::GameServerClient& server,
                             std::function<void()> changed, std::function<bool()> shown)
    : server_(server),
      changed_(std::move(changed)),
      shown_(std::move(shown)),
      debounce_(scheduler) {
  ui::TextField::Options fo;
  fo.placeholder = "Search username";
  fo.style = ui::TextStyle{}.with(16, 600, chrome::kTextBright);
  field_ = ui::make<ui::TextField>(fo);
  field_->setKey("friends-search-field");
  field_->onChanged = [this](const std::string& text) { onChanged(text); };
}

FriendsSearch::~FriendsSearch() { lifetime_.end(); }

std::string FriendsSearch::query() const { return shell::trimmed(field_->text()); }

void FriendsSearch::open() {
  open_ = true;
  changed_();
  field_->requestFocus();
}

void FriendsSearch::close() {
  debounce_.cancel();
  field_->setText("");
  ++counter_;  // a reply still to come is stale now
  open_ = false;
  results_.clear();
  searching_ = false;
  error_.reset();
  changed_();
}

void FriendsSearch::onChanged(const std::string& text) {
  debounce_.cancel();
  const std::string q = shell::trimmed(text);
  if (q.empty()) {
    results_.clear();
    searching_ = false;
    error_.reset();
    changed_();
    return;
  }
  // Set before the wait begins, so searching() is already true during the debounce and not just
  // while the request runs.
  searching_ = true;
  changed_();
  debounce_.start(kDebounce, lifetime_.guard([this, q] { run(q); }));
}

void FriendsSearch::clear() {
  field_->setText("");
  onChanged("");
}

// Skips the debounce and reads the field again, so it searches for what the field holds now.
void FriendsSearch::retry() {
  const std::string q = query();
  if (q.empty()) return;
  searching_ = true;
  changed_();
  run(q);
}

void FriendsSearch::run(const std::string& q) {
  const int mine = ++counter_;
  // The token comes first: once the lifetime has ended, shown_ and counter_ must not be read. With
  // searches 4 and 5 under way, reply 4 finds counter_ at 5 and is dropped.
  auto current = [this, token = lifetime_.token(), mine] { return token.alive() && shown_() && mine == counter_; };
  social::searchUsers(server_, q)
      .then([this, current](const std::vector<social::UserSearchResult>& results) {
        if (!current()) return;
        results_ = results;
        searching_ = false;
        error_.reset();
        changed_();
      })
      .onError([this, current](std::exception_ptr error) {
        // A failure leaves results_ as they were; success replaces them.
        if (!current()) return;
        searching_ = false;
        error_ = social::errorDisplayText(error);
        changed_();
      })
      .ignore();
}

}  // namespace zepo::screens
