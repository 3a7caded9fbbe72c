// The username search of the friends tab: the search field, searched
// kDebounce after its last change (leading and trailing blanks ignored), and
// the newest search's results or error. A reply to an older search, or one
// arriving after the search was closed, is dropped.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/rt/lifetime.hpp"
#include "app/rt/timer.hpp"
#include "app/social/friends.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::screens {

class FriendsSearch {
 public:
  static constexpr rt::Millis kDebounce{300};

  // `changed` runs after every change of what the search shows, while
  // `shown` says the screen is still there to show it.
  FriendsSearch(rt::Scheduler& scheduler, social::GameServerClient& server, std::function<void()> changed,
                std::function<bool()> shown);
  ~FriendsSearch();
  FriendsSearch(const FriendsSearch&) = delete;
  FriendsSearch& operator=(const FriendsSearch&) = delete;

  bool isOpen() const { return open_; }
  bool searching() const { return searching_; }
  const std::optional<std::string>& error() const { return error_; }
  const std::vector<social::UserSearchResult>& results() const { return results_; }
  // The field's text without leading and trailing blanks.
  std::string query() const;
  ui::TextField& field() const { return *field_; }
  const std::shared_ptr<ui::TextField>& fieldNode() const { return field_; }

  // Opens the search and focuses the field.
  void open();
  // Closes it: the field empties, results and errors go.
  void close();
  // The field's text changed (typed, or cleared by the clear button).
  void onChanged(const std::string& text);
  // Empties the field.
  void clear();
  // The same search once more (after an error).
  void retry();
  // Drops a search waiting for its debounce (the screen went).
  void stop() { debounce_.cancel(); }

 private:
  void run(const std::string& query);

  social::GameServerClient& server_;
  std::function<void()> changed_;
  std::function<bool()> shown_;
  std::shared_ptr<ui::TextField> field_;
  rt::Timer debounce_;
  bool open_ = false;
  std::vector<social::UserSearchResult> results_;
  bool searching_ = false;
  std::optional<std::string> error_;
  int counter_ = 0;  // the newest search; replies to older ones are stale
  rt::Lifetime lifetime_;
};

}  // namespace zepo::screens
