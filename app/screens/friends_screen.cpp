#include "app/screens/friends_screen.hpp"

#include <cairo.h>

#include <cmath>
#include <stdexcept>

#include "app/chrome/chrome_buttons.hpp"
#include "app/chrome/chrome_scaffold.hpp"
#include "app/chrome/theme.hpp"
#include "app/screens/layout_parts.hpp"
#include "app/screens/main_tab_shell.hpp"
#include "app/screens/social_parts.hpp"
#include "app/ui/navigator.hpp"

namespace zepo::screens {

using social::FriendCardStatus;
using social::FriendEntry;
using ui::Color;
using ui::make;
using ui::NodePtr;
using ui::Size;

// ---------------------------------------------------------------- request flag

void FriendsRequestsTabFlag::set(bool value) {
  if (value == value_) return;
  value_ = value;
  notifyListeners();
}

FriendsRequestsTabFlag& requestedFriendsRequestsTab() {
  static FriendsRequestsTabFlag flag;
  return flag;
}

// ---------------------------------------------------------------- small parts

namespace {

constexpr double kPagePadding = 24;
constexpr double kHeaderGap = 24;
constexpr double kChipsGap = 16;
constexpr double kChipGap = 8;
constexpr double kChipHeight = 36;
constexpr double kDotSize = 6;
constexpr double kRowAvatar = 44;
constexpr double kRowGap = 8;
constexpr double kTrailingHeight = 36;
constexpr double kEmptyIcon = 40;
constexpr Color kRowFill = 0xFF14171C;
constexpr Color kSelectedChipFill = 0x33FF3B7A;

std::string trimmed(const std::string& s) {
  const char* ws = " \t\n\r\f\v";
  auto b = s.find_first_not_of(ws);
  if (b == std::string::npos) return "";
  auto e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

NodePtr hgap(double w) { return make<ui::SizedBox>(w, 0.0); }

NodePtr label(const std::string& s, double size, int weight, Color color, int maxLines = 0,
              ui::TextAlign align = ui::TextAlign::start) {
  return make<ui::Text>(s, ui::TextStyle{}.with(size, weight, color), align, maxLines);
}

NodePtr column(std::vector<NodePtr> items, ui::CrossAxisAlignment cross = ui::CrossAxisAlignment::stretch) {
  return make<ui::Column>(std::move(items), ui::FlexOptions{ui::MainAxisAlignment::start, cross, ui::MainAxisSize::min});
}

// The icons of the tab, drawn on a 24-unit grid.
enum class Icon { search, back, close, more, people, mail, history, personSearch, error };

void strokeStyle(cairo_t* cr, double u, Color color) {
  cairo_set_line_width(cr, 2 * u);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  color.apply(cr);
}

void drawIcon(cairo_t* cr, Icon icon, double u, Color color) {
  strokeStyle(cr, u, color);
  switch (icon) {
    case Icon::search:
      cairo_arc(cr, 10.5 * u, 10.5 * u, 6 * u, 0, 2 * M_PI);
      cairo_move_to(cr, 15 * u, 15 * u);
      cairo_line_to(cr, 20 * u, 20 * u);
      cairo_stroke(cr);
      return;
    case Icon::back:
      cairo_move_to(cr, 19 * u, 12 * u);
      cairo_line_to(cr, 5 * u, 12 * u);
      cairo_move_to(cr, 11 * u, 6 * u);
      cairo_line_to(cr, 5 * u, 12 * u);
      cairo_line_to(cr, 11 * u, 18 * u);
      cairo_stroke(cr);
      return;
    case Icon::close:
      cairo_move_to(cr, 6 * u, 6 * u);
      cairo_line_to(cr, 18 * u, 18 * u);
      cairo_move_to(cr, 18 * u, 6 * u);
      cairo_line_to(cr, 6 * u, 18 * u);
      cairo_stroke(cr);
      return;
    case Icon::more:
      for (double y : {6.0, 12.0, 18.0}) {
        cairo_new_sub_path(cr);
        cairo_arc(cr, 12 * u, y * u, 1.8 * u, 0, 2 * M_PI);
      }
      cairo_fill(cr);
      return;
    case Icon::people:
      cairo_arc(cr, 9 * u, 8 * u, 3.5 * u, 0, 2 * M_PI);
      cairo_stroke(cr);
      cairo_arc(cr, 9 * u, 20 * u, 6.5 * u, M_PI, 2 * M_PI);
      cairo_stroke(cr);
      cairo_arc(cr, 17 * u, 9 * u, 2.8 * u, 0, 2 * M_PI);
      cairo_stroke(cr);
      cairo_arc(cr, 18 * u, 19.5 * u, 4.5 * u, 1.25 * M_PI, 2 * M_PI);
      cairo_stroke(cr);
      return;
    case Icon::mail:
      cairo_rectangle(cr, 3 * u, 6 * u, 18 * u, 13 * u);
      cairo_move_to(cr, 3 * u, 7 * u);
      cairo_line_to(cr, 12 * u, 13.5 * u);
      cairo_line_to(cr, 21 * u, 7 * u);
      cairo_stroke(cr);
      return;
    case Icon::history:
      cairo_arc(cr, 12 * u, 12 * u, 8.5 * u, 0, 2 * M_PI);
      cairo_move_to(cr, 12 * u, 7 * u);
      cairo_line_to(cr, 12 * u, 12 * u);
      cairo_line_to(cr, 15.5 * u, 14 * u);
      cairo_stroke(cr);
      return;
    case Icon::personSearch:
      cairo_arc(cr, 9 * u, 8 * u, 3.5 * u, 0, 2 * M_PI);
      cairo_stroke(cr);
      cairo_arc(cr, 9 * u, 20 * u, 6.5 * u, M_PI, 1.7 * M_PI);
      cairo_stroke(cr);
      cairo_arc(cr, 16.5 * u, 15.5 * u, 3 * u, 0, 2 * M_PI);
      cairo_move_to(cr, 18.8 * u, 17.8 * u);
      cairo_line_to(cr, 21.5 * u, 20.5 * u);
      cairo_stroke(cr);
      return;
    case Icon::error:
      cairo_arc(cr, 12 * u, 12 * u, 9 * u, 0, 2 * M_PI);
      cairo_move_to(cr, 12 * u, 7.5 * u);
      cairo_line_to(cr, 12 * u, 13 * u);
      cairo_stroke(cr);
      cairo_arc(cr, 12 * u, 16.5 * u, 1.2 * u, 0, 2 * M_PI);
      cairo_fill(cr);
      return;
  }
}

NodePtr iconNode(Icon icon, double size, Color color) {
  return make<ui::CustomPaint>([icon, color](cairo_t* cr, Size s) { drawIcon(cr, icon, s.width / 24, color); },
                               Size(size, size));
}

// A round icon button (40 px target) with a tooltip text kept for tests
// and screen readers; keyed by `key`.
NodePtr iconButton(Icon icon, std::function<void()> onTap, const std::string& key) {
  auto button = make<ui::GestureDetector>(make<ui::SizedBox>(40.0, 40.0, make<ui::Center>(iconNode(icon, 22, chrome::kTextBright))),
                                          ui::HitBehavior::opaque);
  button->onTap = std::move(onTap);
  button->setKey(key);
  return make<ui::MouseRegion>(button, "pointer");
}

// A trailing button of a row: 36 px high, fully rounded, 13 px text.
NodePtr trailingButton(const std::string& text, std::function<void()> onTap, bool inverted, const std::string& key) {
  chrome::ChromeSecondaryOptions o{.height = kTrailingHeight, .radius = 999,
                                   .padding = ui::EdgeInsets::symmetric(14, 0), .inverted = inverted};
  auto b = chrome::ChromeSecondaryButton(std::move(onTap),
                                         chrome::buttonLabel(text, ui::TextStyle{}.with(13, 700, Color(0xFFFFFFFF))), o);
  b->setKey(key);
  return b;
}

NodePtr statusWord(const std::string& text, const std::string& key) {
  return keyed(label(text, 13, 600, chrome::kTextGrey), key);
}

NodePtr trailingRow(std::vector<NodePtr> items) {
  return make<ui::Row>(std::move(items), ui::FlexOptions{ui::MainAxisAlignment::end, ui::CrossAxisAlignment::center,
                                                         ui::MainAxisSize::min, kRowGap});
}

// One person on a rounded card: avatar, name, "@username", trailing control.
NodePtr personRow(const std::optional<std::string>& avatarId, const std::string& name,
                  const std::optional<std::string>& username, NodePtr trailing, const std::string& key) {
  std::vector<NodePtr> texts{label(name, 15, 700, chrome::kTextBright, 1)};
  if (username && !username->empty()) {
    texts.push_back(gap(2));
    texts.push_back(label("@" + *username, 13, 400, chrome::kTextGrey, 1));
  }
  auto row = make<ui::Row>(
      std::vector<NodePtr>{personAvatar(avatarId, name, kRowAvatar, 18), hgap(12),
                           make<ui::Expanded>(column(std::move(texts), ui::CrossAxisAlignment::start)), hgap(8),
                           trailing},
      ui::FlexOptions{ui::MainAxisAlignment::start, ui::CrossAxisAlignment::center});
  ui::Decoration d;
  d.color = kRowFill;
  d.radius = 16;
  d.borderColor = kSocialOutline;
  d.borderWidth = 1;
  return make<ui::Padding>(ui::EdgeInsets::only(0, 0, 0, kRowGap),
                           keyed(make<ui::Box>(d, row, ui::EdgeInsets::all(12)), key));
}

NodePtr caption(const std::string& text, const std::string& key) {
  ui::TextStyle st = ui::TextStyle{}.with(11, 700, chrome::kTextDim);
  st.letterSpacing = 1.6;
  return make<ui::Padding>(ui::EdgeInsets::only(4, 0, 0, 8), keyed(make<ui::Text>(text, st), key));
}

NodePtr emptyState(Icon icon, const std::string& title, const std::string& explanation) {
  auto content = column({make<ui::Center>(iconNode(icon, kEmptyIcon, chrome::kTextGrey)), gap(12),
                         keyed(label(title, 17, 800, chrome::kTextBright, 0, ui::TextAlign::center), "friends-empty-title"),
                         gap(6),
                         keyed(label(explanation, 14, 400, chrome::kTextGrey, 0, ui::TextAlign::center),
                               "friends-empty-text")},
                        ui::CrossAxisAlignment::center);
  return keyed(make<ui::Center>(make<ui::Padding>(ui::EdgeInsets::symmetric(16, 0), content)), "friends-empty");
}

NodePtr centredSpinner() { return keyed(make<ui::Center>(socialSpinner(28)), "friends-spinner"); }

}  // namespace

// ---------------------------------------------------------------- screen

FriendsScreen::FriendsScreen(Options options) : options_(std::move(options)), debounce_(*options_.scheduler) {
  const auto& o = options_;
  if (!o.scheduler || !o.auth || !o.profile || !o.friends || !o.invites || !o.recentPlayers || !o.server)
    throw std::invalid_argument("FriendsScreen needs the account controllers, the recent players and the server");
  ui::TextField::Options fo;
  fo.placeholder = "Search username";
  fo.style = ui::TextStyle{}.with(16, 600, chrome::kTextBright);
  searchField_ = make<ui::TextField>(fo);
  searchField_->setKey("friends-search-field");
  searchField_->onChanged = [this](const std::string& text) { onSearchChanged(text); };
  listScroll_ = make<ui::ScrollView>(make<ui::SizedBox>());
  listScroll_->setKey("friends-list");
  searchScroll_ = make<ui::ScrollView>(make<ui::SizedBox>());
  searchScroll_->setKey("friends-search-results");
  pullDetector_ = make<ui::GestureDetector>(nullptr, ui::HitBehavior::translucent);
  pullDetector_->dragAxis = ui::DragAxis::vertical;
  pullDetector_->onDragStart = [this](const ui::DragStart&) { pull_ = 0; };
  pullDetector_->onDragUpdate = [this](const ui::DragUpdate& d) {
    if (listScroll_->offset() <= 0) pull_ += d.delta.y;
  };
  pullDetector_->onDragEnd = [this](const ui::DragEnd&) {
    if (pull_ >= kPullToRefresh) refreshSelected().ignore();
    pull_ = 0;
  };
  pullDetector_->setKey("friends-pull");
  wheel_ = make<ui::Listener>(pullDetector_);
  wheel_->onScroll = [this](const ui::PointerEvent& e) { onWheel(e); };
}

FriendsScreen::~FriendsScreen() { lifetime_.end(); }

void FriendsScreen::didMount() {
  auto rebuild = [this] { markNeedsBuild(); };
  subscriptions_.push_back(options_.auth->listen(rebuild));
  subscriptions_.push_back(options_.profile->listen(rebuild));
  subscriptions_.push_back(options_.friends->listen([this] {
    if (!options_.friends->loading()) friendsLoadedAt_ = options_.scheduler->monotonic();
    markNeedsBuild();
  }));
  subscriptions_.push_back(options_.invites->listen([this] {
    if (!options_.invites->loading()) invitesLoadedAt_ = options_.scheduler->monotonic();
    markNeedsBuild();
  }));
  subscriptions_.push_back(options_.recentPlayers->listen(rebuild));
  auto follow = [this] {
    auto& flag = requestedFriendsRequestsTab();
    if (!flag.value()) return;
    flag.set(false);
    selectTab(FriendsTab::requests);
  };
  requestsTabSubscription_ = requestedFriendsRequestsTab().listen(follow);
  follow();
  // No push messages here: the lists are fetched again whenever the tab
  // comes into view and whenever the window gets the focus back.
  shownTabSubscription_ = shownMainTab().listen([this] {
    if (shownMainTab().value() == MainTab::friends) refreshSoon(true);
  });
  watchWindowFocus();
  focusSubscription_ = windowFocus().listen([this] {
    if (shownInShell()) refreshSoon(true);
  });
}

void FriendsScreen::didUnmount() {
  subscriptions_.clear();
  requestsTabSubscription_.reset();
  shownTabSubscription_.reset();
  focusSubscription_.reset();
  debounce_.cancel();
}

void FriendsScreen::selectTab(FriendsTab tab) {
  if (tab == tab_) return;
  listScroll_->jumpTo(0);
  setState([&] { tab_ = tab; });
  refreshSoon(false);
}

bool FriendsScreen::shownInShell() const {
  const std::optional<MainTab>& shown = shownMainTab().value();
  return !shown || *shown == MainTab::friends;  // no shell: the screen is the page
}

void FriendsScreen::refreshSoon(bool all) {
  options_.scheduler->post([this, all, token = lifetime_.token()] {
    if (!alive(token) || !options_.auth->session()) return;
    const rt::Micros now = options_.scheduler->monotonic();
    auto due = [&](const std::optional<rt::Micros>& loadedAt) { return !loadedAt || now - *loadedAt >= kRefreshAfter; };
    const bool friendsDue = due(friendsLoadedAt_), invitesDue = due(invitesLoadedAt_);
    if (!all) {
      const bool selectedDue = tab_ == FriendsTab::invites ? invitesDue : friendsDue;
      if (selectedDue) refreshSelected().ignore();
      return;
    }
    if (friendsDue) options_.friends->refetch().ignore();
    if (invitesDue) options_.invites->refetch().ignore();
    if (friendsDue && tab_ == FriendsTab::recent) options_.recentPlayers->load().ignore();
  });
}

// ---------------------------------------------------------------- gates

NodePtr FriendsScreen::build() {
  const auto& session = options_.auth->session();
  if (!session) {
    onboardingScreen_.reset();
    if (!signInScreen_) signInScreen_ = buildSignIn();
    return signInScreen_;
  }
  signInScreen_.reset();
  const auto& profile = options_.profile->profile();
  if (!profile && options_.profile->loading()) return buildPage(true);
  if (profile && !profile->onboarded) {
    if (!onboardingScreen_ || onboardingFor_ != profile->id) {
      onboardingFor_ = profile->id;
      auto done = lifetime_.guard([this] { options_.profile->refetch().ignore(); });
      NodePtr screen = options_.onboardingScreen ? options_.onboardingScreen(*profile, done) : nullptr;
      if (!screen) screen = make<ui::Center>(label("Finish setting up your profile.", 15, 400, chrome::kTextGrey));
      onboardingScreen_ = keyed(make<ui::SizedBox>(INFINITY, INFINITY, screen), "friends-onboarding-screen");
    }
    return onboardingScreen_;
  }
  onboardingScreen_.reset();
  return buildPage(false);
}

NodePtr FriendsScreen::buildSignIn() {
  NodePtr screen = options_.signInScreen ? options_.signInScreen(nullptr, [] {}) : nullptr;
  if (!screen) {
    // Until the sign-in screen exists: what the tab needs and where to go.
    screen = make<chrome::ChromeScaffold>(make<ui::Padding>(
        ui::EdgeInsets::all(kPagePadding),
        column({label("Friends", 28, 800, chrome::kTextBright), gap(16),
                label("Sign in from Settings to add friends and play with them.", 15, 400, chrome::kTextGrey)})));
  }
  return keyed(make<ui::SizedBox>(INFINITY, INFINITY, screen), "friends-sign-in-screen");
}

// ---------------------------------------------------------------- page

NodePtr FriendsScreen::buildPage(bool loadingProfile) {
  const double inset = chrome::MainTabShellScope::scrollBottomInsetOf(this, this);
  NodePtr content;
  if (loadingProfile) {
    content = centredSpinner();
  } else if (searchOpen_) {
    content = buildSearch();
  } else {
    content = make<ui::Column>(std::vector<NodePtr>{buildChips(), gap(kChipsGap), make<ui::Expanded>(buildTabBody())},
                               ui::FlexOptions{ui::MainAxisAlignment::start, ui::CrossAxisAlignment::stretch});
  }
  auto page = make<ui::Padding>(
      ui::EdgeInsets::only(kPagePadding, kPagePadding, kPagePadding, kPagePadding + inset),
      make<ui::Column>(std::vector<NodePtr>{buildHeader(!loadingProfile), gap(kHeaderGap), make<ui::Expanded>(content)},
                       ui::FlexOptions{ui::MainAxisAlignment::start, ui::CrossAxisAlignment::stretch}));
  if (!scaffold_) {
    scaffoldBody_ = make<ui::Positioned>(ui::Positioned::Edges{0, 0, 0, 0, {}, {}}, nullptr);
    scaffold_ = make<chrome::ChromeScaffold>(
        make<ui::Stack>(std::vector<NodePtr>{scaffoldBody_}, ui::Alignment::topLeft(), ui::StackFit::expand));
    scaffold_->setKey("friends-page");
  }
  scaffoldBody_->setChildren({page});
  return scaffold_;
}

NodePtr FriendsScreen::buildHeader(bool withSearch) {
  if (!searchOpen_ || !withSearch) {
    std::vector<NodePtr> items{make<ui::Expanded>(keyed(label("Friends", 28, 800, chrome::kTextBright), "friends-title"))};
    if (withSearch) items.push_back(iconButton(Icon::search, [this] { openSearch(); }, "friends-search-open"));
    return make<ui::SizedBox>(std::nullopt, 44.0,
                              make<ui::Row>(std::move(items), ui::FlexOptions{ui::MainAxisAlignment::start,
                                                                              ui::CrossAxisAlignment::center}));
  }
  ui::Decoration fieldDeco;
  fieldDeco.color = Color(0xFF0E1014);
  fieldDeco.radius = 12;
  fieldDeco.borderColor = kSocialOutline;
  fieldDeco.borderWidth = 1;
  auto field = make<ui::Box>(fieldDeco, make<ui::SizedBox>(std::nullopt, 24.0, searchField_),
                             ui::EdgeInsets::symmetric(12, 10));
  std::vector<NodePtr> items{iconButton(Icon::back, [this] { closeSearch(); }, "friends-search-close"), hgap(4),
                             make<ui::Expanded>(field)};
  if (!searchField_->text().empty()) {
    items.push_back(hgap(4));
    items.push_back(iconButton(Icon::close,
                               [this] {
                                 searchField_->setText("");
                                 onSearchChanged("");
                               },
                               "friends-search-clear"));
  }
  return make<ui::SizedBox>(std::nullopt, 44.0,
                            make<ui::Row>(std::move(items), ui::FlexOptions{ui::MainAxisAlignment::start,
                                                                            ui::CrossAxisAlignment::center}));
}

NodePtr FriendsScreen::buildChips() {
  struct Chip {
    FriendsTab tab;
    const char* text;
    const char* key;
    bool dot;
  };
  const Chip chips[] = {
      {FriendsTab::friends, "Friends", "friends-chip-friends", false},
      {FriendsTab::requests, "Requests", "friends-chip-requests", !options_.friends->incoming().empty()},
      {FriendsTab::invites, "Invites", "friends-chip-invites", !options_.invites->invites().empty()},
      {FriendsTab::recent, "Recent", "friends-chip-recent", false}};
  std::vector<NodePtr> row;
  for (const auto& c : chips) {
    const bool selected = c.tab == tab_;
    if (!row.empty()) row.push_back(hgap(kChipGap));
    ui::Decoration d;
    d.radius = 999;
    d.borderWidth = 1;
    d.borderColor = selected ? chrome::kAccentColor : kSocialOutline;
    d.color = selected ? kSelectedChipFill : Color(0);
    std::vector<NodePtr> inside{label(c.text, 13, 700, selected ? chrome::kAccentColor : chrome::kTextBright, 1)};
    if (c.dot) {
      inside.push_back(hgap(5));
      inside.push_back(keyed(make<ui::SizedBox>(kDotSize, kDotSize, chrome::accentDot(kDotSize)),
                             std::string(c.key) + "-dot"));
    }
    auto body = make<ui::Box>(d, make<ui::Center>(make<ui::Row>(
                                     std::move(inside), ui::FlexOptions{ui::MainAxisAlignment::center,
                                                                        ui::CrossAxisAlignment::center,
                                                                        ui::MainAxisSize::min})));
    auto tap = make<ui::GestureDetector>(make<ui::SizedBox>(std::nullopt, kChipHeight, body), ui::HitBehavior::opaque);
    tap->onTap = [this, t = c.tab] { selectTab(t); };
    tap->setKey(c.key);
    row.push_back(make<ui::Expanded>(make<ui::MouseRegion>(tap, "pointer")));
  }
  return make<ui::Row>(std::move(row), ui::FlexOptions{ui::MainAxisAlignment::start, ui::CrossAxisAlignment::center});
}

// ---------------------------------------------------------------- sub-tabs

NodePtr FriendsScreen::refreshable(NodePtr content, bool scrolls) {
  // Lists and empty states keep their last item clear of the floating tab bar.
  const double inset = chrome::MainTabShellScope::scrollBottomInsetOf(this, this);
  NodePtr body;
  if (scrolls) {
    listScroll_->setChildren({column({content, gap(inset)})});
    body = listScroll_;
  } else {
    listScroll_->jumpTo(0);
    body = make<ui::Padding>(ui::EdgeInsets::only(0, 0, 0, inset), content);
  }
  std::vector<NodePtr> layers{ui::Positioned::fill(body)};
  if (refreshing_)
    layers.push_back(make<ui::Positioned>(ui::Positioned::Edges{0, 0, 0, {}, {}, 32.0},
                                          keyed(make<ui::Center>(socialSpinner(20)), "friends-refreshing")));
  pullDetector_->setChildren(
      {make<ui::Stack>(std::move(layers), ui::Alignment::topLeft(), ui::StackFit::expand)});
  return wheel_;
}

void FriendsScreen::onWheel(const ui::PointerEvent& e) {
  const bool up = e.scrollDelta.y < 0;
  if (!up || listScroll_->offset() > 0 || refreshing_) {
    overscroll_ = 0;
    return;
  }
  if (e.time - lastWheel_ > kWheelPause) overscroll_ = 0;
  lastWheel_ = e.time;
  overscroll_ -= e.scrollDelta.y;
  if (overscroll_ < kPullToRefresh) return;
  overscroll_ = 0;
  refreshSelected().ignore();
}

NodePtr FriendsScreen::buildTabBody() {
  switch (tab_) {
    case FriendsTab::friends: return buildFriends();
    case FriendsTab::requests: return buildRequests();
    case FriendsTab::invites: return buildInvites();
    case FriendsTab::recent: return buildRecent();
  }
  return buildFriends();
}

NodePtr FriendsScreen::subList(std::vector<NodePtr> rows, bool loading, NodePtr empty) {
  if (rows.empty()) return refreshable(loading ? centredSpinner() : std::move(empty), false);
  return refreshable(column(std::move(rows)), true);
}

NodePtr FriendsScreen::buildFriends() {
  std::vector<NodePtr> rows;
  for (const auto& f : options_.friends->friends()) {
    auto play = trailingButton(
        "Play",
        [this, userId = f.userId, name = f.displayName] {
          if (options_.onPlayWithFriend) options_.onPlayWithFriend(userId, name);
        },
        true, "friend-play-" + f.userId);
    auto more = iconButton(Icon::more, [this, f] { confirmUnfriend(f); }, "friend-more-" + f.userId);
    rows.push_back(personRow(f.avatarUrl, f.displayName, f.username, trailingRow({play, more}), "friend-row-" + f.userId));
  }
  return subList(std::move(rows), options_.friends->loading(),
                 emptyState(Icon::people, kNoFriends.title, kNoFriends.explanation));
}

NodePtr FriendsScreen::buildRequests() {
  const auto& incoming = options_.friends->incoming();
  const auto& outgoing = options_.friends->outgoing();
  std::vector<NodePtr> rows;
  if (!incoming.empty()) {
    rows.push_back(caption("REQUESTS", "friends-caption-requests"));
    for (const auto& r : incoming) {
      auto decline = trailingButton(
          "Decline", [this, id = r.friendshipId] { runShowingErrors(options_.friends->decline(id)); }, false,
          "request-decline-" + r.friendshipId);
      auto accept = trailingButton(
          "Accept", [this, id = r.friendshipId] { runShowingErrors(options_.friends->accept(id)); }, true,
          "request-accept-" + r.friendshipId);
      rows.push_back(personRow(r.avatarUrl, r.displayName, r.username, trailingRow({decline, accept}),
                               "request-row-" + r.friendshipId));
    }
    rows.push_back(gap(16));
  }
  if (!outgoing.empty()) {
    rows.push_back(caption("SENT", "friends-caption-sent"));
    for (const auto& r : outgoing)
      rows.push_back(personRow(r.avatarUrl, r.displayName, r.username, statusWord("Pending", "sent-status-" + r.friendshipId),
                               "sent-row-" + r.friendshipId));
  }
  return subList(std::move(rows), options_.friends->loading(),
                 emptyState(Icon::mail, kNoRequests.title, kNoRequests.explanation));
}

NodePtr FriendsScreen::buildInvites() {
  const auto invites = options_.invites->invites();
  std::vector<NodePtr> rows;
  for (const auto& inv : invites) {
    const bool busy = joining(inv.inviteId);
    auto ignore = trailingButton(
        "Ignore", busy ? std::function<void()>() : [this, id = inv.inviteId] { options_.invites->dismiss(id); }, false,
        "invite-ignore-" + inv.inviteId);
    auto join = trailingButton(busy ? "Joining\u2026" : "Join " + social::inviteModeLabel(inv.gameType),
                               busy ? std::function<void()>() : [this, id = inv.inviteId] { joinInvite(id); }, true,
                               "invite-join-" + inv.inviteId);
    rows.push_back(personRow(inv.fromAvatarUrl, inv.fromDisplayName, inv.fromUsername, trailingRow({ignore, join}),
                             "invite-row-" + inv.inviteId));
  }
  return subList(std::move(rows), options_.invites->loading(),
                 emptyState(Icon::mail, kNoInvites.title, kNoInvites.explanation));
}

NodePtr FriendsScreen::addButton(const std::string& userId, const std::string& keyPrefix) {
  const bool busy = adding(userId);
  return trailingButton(busy ? "Adding\u2026" : "Add",
                        busy ? std::function<void()>() : [this, userId] { addFriend(userId); }, true,
                        keyPrefix + userId);
}

NodePtr FriendsScreen::buildRecent() {
  std::vector<NodePtr> rows;
  for (const auto& p : options_.recentPlayers->players()) {
    const auto status = options_.friends->statusFor(p.userId);
    if (status == FriendCardStatus::friend_) continue;
    NodePtr trailing = status == FriendCardStatus::pending ? statusWord("Pending", "recent-status-" + p.userId)
                                                           : addButton(p.userId, "recent-add-");
    rows.push_back(personRow(p.avatarUrl, p.displayName, p.username, trailing, "recent-row-" + p.userId));
  }
  return subList(std::move(rows), /*loading=*/false, emptyState(Icon::history, kNoRecent.title, kNoRecent.explanation));
}

NodePtr FriendsScreen::buildSearch() {
  const double inset = chrome::MainTabShellScope::scrollBottomInsetOf(this, this);
  auto clear = [inset](NodePtr n) -> NodePtr { return make<ui::Padding>(ui::EdgeInsets::only(0, 0, 0, inset), n); };
  const bool empty = trimmed(searchField_->text()).empty();
  if (empty) return clear(emptyState(Icon::search, kSearchPrompt.title, kSearchPrompt.explanation));
  if (searching_ && results_.empty()) return clear(centredSpinner());
  if (searchError_) {
    // The same search once more.
    auto retry = chrome::bareTextButton(
        "Retry",
        [this] {
          const std::string query = trimmed(searchField_->text());
          if (query.empty()) return;
          setState([&] { searching_ = true; });
          runSearch(query);
        },
        chrome::AppChrome::bareTextButtonStyle(chrome::kAccentColor), ui::TextStyle{}.with(15, 700, chrome::kAccentColor));
    retry->setKey("friends-search-retry");
    return clear(make<ui::Center>(column(
        {emptyState(Icon::error, kSearchFailedTitle, *searchError_), gap(12), make<ui::Center>(retry)},
        ui::CrossAxisAlignment::center)));
  }
  if (results_.empty()) return clear(emptyState(Icon::personSearch, kNoUsersFound.title, kNoUsersFound.explanation));
  std::vector<NodePtr> rows;
  for (const auto& r : results_) {
    NodePtr trailing;
    switch (options_.friends->statusFor(r.userId)) {
      case FriendCardStatus::friend_: trailing = statusWord("Friends", "search-status-" + r.userId); break;
      case FriendCardStatus::pending: trailing = statusWord("Pending", "search-status-" + r.userId); break;
      case FriendCardStatus::none: trailing = addButton(r.userId, "search-add-"); break;
    }
    rows.push_back(personRow(r.avatarUrl, r.displayName, r.username, trailing, "search-row-" + r.userId));
  }
  rows.push_back(gap(inset));
  searchScroll_->setChildren({column(std::move(rows))});
  return searchScroll_;
}

// ---------------------------------------------------------------- actions

void FriendsScreen::runShowingErrors(rt::Future<void> action) {
  action
      .onError([this, token = lifetime_.token()](std::exception_ptr error) {
        if (alive(token)) showErrorSnackBar(*this, *options_.scheduler, error);
      })
      .ignore();
}

void FriendsScreen::addFriend(const std::string& userId) {
  if (adding(userId)) return;
  setState([&] { adding_.insert(userId); });
  auto token = lifetime_.token();
  options_.friends->sendRequest(userId)
      .onError([this, token](std::exception_ptr error) {
        if (alive(token)) showErrorSnackBar(*this, *options_.scheduler, error);
      })
      .whenComplete([this, token, userId] {
        if (alive(token)) setState([&] { adding_.erase(userId); });
      })
      .ignore();
}

void FriendsScreen::joinInvite(const std::string& inviteId) {
  if (joining(inviteId)) return;
  setState([&] { joining_.insert(inviteId); });
  auto token = lifetime_.token();
  social::resolveMatchInvite(*options_.server, inviteId)
      .then([this, token](const std::string& code) {
        if (alive(token) && options_.onJoinCode) options_.onJoinCode(code);
      })
      .onError([this, token](std::exception_ptr error) {
        if (alive(token)) showErrorSnackBar(*this, *options_.scheduler, error);
      })
      .whenComplete([this, token, inviteId] {
        if (alive(token)) setState([&] { joining_.erase(inviteId); });
      })
      .ignore();
}

rt::Future<void> FriendsScreen::refreshSelected() {
  rt::Future<void> work = [&]() -> rt::Future<void> {
    switch (tab_) {
      case FriendsTab::invites: return options_.invites->refetch();
      case FriendsTab::recent:
        return rt::whenAll(*options_.scheduler,
                           std::vector<rt::Future<void>>{options_.recentPlayers->load(), options_.friends->refetch()});
      case FriendsTab::friends:
      case FriendsTab::requests: break;
    }
    return options_.friends->refetch();
  }();
  setState([&] { refreshing_ = true; });
  auto token = lifetime_.token();
  return work.whenComplete([this, token] {
    if (alive(token)) setState([&] { refreshing_ = false; });
  });
}

void FriendsScreen::confirmUnfriend(const FriendEntry& entry) {
  auto* nav = ui::Navigator::of(this);
  if (!nav) return;
  auto dialog = [name = entry.displayName]() -> NodePtr {
    auto holder = std::make_shared<std::weak_ptr<ui::Node>>();
    auto popWith = [holder](bool answer) {
      return [holder, answer] {
        if (auto n = holder->lock())
          if (auto* navigator = ui::Navigator::of(n.get())) navigator->pop(answer);
      };
    };
    auto cancel = chrome::ChromeSecondaryButton(popWith(false), chrome::buttonLabel("Cancel"),
                                                chrome::ChromeSecondaryOptions{.height = 44.0, .expand = true});
    cancel->setKey("unfriend-cancel");
    auto remove = chrome::ChromeSecondaryButton(
        popWith(true), chrome::buttonLabel("Remove", ui::TextStyle{}.with(15, 700, kSocialErrorRed)),
        chrome::ChromeSecondaryOptions{.height = 44.0, .foreground = kSocialErrorRed, .expand = true});
    remove->setKey("unfriend-remove");
    auto body = column({label("Remove friend", 18, 800, chrome::kTextBright), gap(10),
                        keyed(label("Remove " + name + " from your friends?", 14, 400, chrome::kTextGrey),
                              "unfriend-text"),
                        gap(20),
                        make<ui::Row>(std::vector<NodePtr>{make<ui::Expanded>(cancel), hgap(12), make<ui::Expanded>(remove)},
                                      ui::FlexOptions{ui::MainAxisAlignment::start, ui::CrossAxisAlignment::center})});
    auto shell = socialDialogShell(body);
    shell->setKey("unfriend-dialog");
    *holder = shell;
    return shell;
  };
  nav->push(make<ui::DialogRoute>(dialog, Color(0x8A000000), true, "remove-friend"))
      .listen([this, userId = entry.userId, token = lifetime_.token()](const rt::Future<std::any>& f) {
        if (!alive(token) || !f.succeeded()) return;
        const std::any& r = f.value();
        if (r.has_value() && r.type() == typeid(bool) && std::any_cast<bool>(r))
          runShowingErrors(options_.friends->removeFriend(userId));
      });
}

// ---------------------------------------------------------------- search

void FriendsScreen::openSearch() {
  setState([&] { searchOpen_ = true; });
  searchField_->requestFocus();
}

void FriendsScreen::closeSearch() {
  debounce_.cancel();
  searchField_->setText("");
  ++searchCounter_;  // a reply still on its way is stale now
  setState([&] {
    searchOpen_ = false;
    results_.clear();
    searching_ = false;
    searchError_.reset();
  });
}

void FriendsScreen::onSearchChanged(const std::string& text) {
  debounce_.cancel();
  const std::string query = trimmed(text);
  if (query.empty()) {
    setState([&] {
      results_.clear();
      searching_ = false;
      searchError_.reset();
    });
    return;
  }
  setState([&] { searching_ = true; });
  debounce_.start(kSearchDebounce, lifetime_.guard([this, query] { runSearch(query); }));
}

void FriendsScreen::runSearch(const std::string& query) {
  const int mine = ++searchCounter_;
  auto token = lifetime_.token();
  auto current = [this, token, mine] { return alive(token) && mine == searchCounter_; };
  social::searchUsers(*options_.server, query)
      .then([this, current](const std::vector<social::UserSearchResult>& results) {
        if (!current()) return;
        setState([&] {
          results_ = results;
          searching_ = false;
          searchError_.reset();
        });
      })
      .onError([this, current](std::exception_ptr error) {
        if (!current()) return;
        setState([&] {
          searching_ = false;
          searchError_ = social::errorDisplayText(error);
        });
      })
      .ignore();
}

}  // namespace zepo::screens
