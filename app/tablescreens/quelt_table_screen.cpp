#include "app/tablescreens/quelt_table_screen.hpp"

#include <algorithm>
#include <cmath>

#include "app/chrome/chrome_buttons.hpp"
#include "app/chrome/theme.hpp"
#include "app/game/quelt_rules.hpp"
#include "app/player/actions.hpp"
#include "app/shell/analytics.hpp"
#include "app/shell/haptics.hpp"
#include "app/table/backdrops.hpp"
#include "app/table/card_faces.hpp"
#include "app/table/game_layout.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::tablescreens {

using game::quelt::PlayerView;
using game::quelt::RoundPhase;
using player::PlayKind;
using player::QueltPlay;
using ui::Color;
using ui::make;
using ui::NodePtr;
using ui::Point;

namespace quelt_keys {
std::string seat(int s) { return "quelt-seat-" + std::to_string(s); }
std::string slot(int s) { return "quelt-slot-" + std::to_string(s); }
std::string stack(int t) { return "quelt-stack-" + std::to_string(t); }
}  // namespace quelt_keys

namespace {

const QueltPlay* queltPlay(const std::optional<player::ActiveTween>& beat) {
  return beat ? dynamic_cast<const QueltPlay*>(beat->play.get()) : nullptr;
}

std::optional<PlayerView> readView(const game::Json& json) {
  try {
    return PlayerView::fromJson(json);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

constexpr Color kText = Color(0xFFF2F0EB);

ui::TextStyle style(double size, int weight, Color color) { return ui::TextStyle{}.with(size, weight, color); }

}  // namespace

QueltTableConditions queltTableConditions(const player::MatchViewPayload& payload, const PlayerView& view,
                                          const std::optional<player::ActiveTween>& beat, int mySeat, bool canAct,
                                          std::optional<int> replayedCutBeat) {
  QueltTableConditions c;
  const QueltPlay* play = queltPlay(beat);
  auto kind = play ? std::optional<PlayKind>(play->kind) : std::nullopt;
  c.canAct = canAct;
  c.canPlay = canAct && view.phase == RoundPhase::playing;
  c.cutTurn = canAct && view.phase == RoundPhase::awaitingCut;
  c.cutWaiting = !c.cutTurn && !beat && view.phase == RoundPhase::awaitingCut && view.hakemSeat != mySeat;
  c.trumpTurn = canAct && view.phase == RoundPhase::awaitingTrump;
  c.cutReplay = kind == PlayKind::deckCut && !(play->seat == mySeat && !play->autoPlayed) &&
                replayedCutBeat != beat->beat;
  c.roundWon = kind == PlayKind::roundWon;
  c.roundHold = kind == PlayKind::roundOverHold;
  c.matchEnding = (c.roundWon || c.roundHold) && beat->target.status == game::MatchStatus::complete;
  c.idleComplete = payload.status == game::MatchStatus::complete && !beat;
  c.hideTrick = kind == PlayKind::trickWon && play->winnerSeat.has_value();
  return c;
}

std::optional<std::string> queltDeferredLabel(const PlayerView& view) {
  if (view.trumpSuit || !view.deferredTrumpPosition) return std::nullopt;
  return *view.deferredTrumpPosition == 11 ? "11th" : "13th";
}

PlayerGameScreen::PlayerGameScreen(PlayerGameScreenConfig config) : config_(std::move(config)) {
  player_ = std::make_unique<player::EventPlayer>(player::queltPlaybook(), *config_.port, state_, *config_.scheduler);
  hand_ = std::make_shared<table::InteractiveHand>(table::HandConfig{});
  scorePanel_ = std::make_shared<table::ScorePanel>(table::ScorePanelConfig{{0, 0}, 0, {}, {}, std::nullopt});
  scoreLine_ = std::make_shared<table::RoundScoreLine>(table::RoundScoreLineConfig{});
  area_ = std::make_shared<QueltTableArea>(*config_.scheduler, QueltTableAreaConfig{});
}

PlayerGameScreen::~PlayerGameScreen() {
  *alive_ = false;
  disposePlayer();
  state_.dispose();
}

void PlayerGameScreen::disposePlayer() {
  toastTimer_.reset();
  if (detachReactions_) {
    auto detach = std::move(detachReactions_);
    detachReactions_ = nullptr;
    detach();
  }
  if (stateListener_) state_.removeListener(*stateListener_);
  stateListener_.reset();
  if (player_ && !player_->disposed()) player_->dispose();
}

void PlayerGameScreen::didMount() {
  if (stateListener_ || player_->disposed()) return;
  stateListener_ = state_.addListener([this] {
    if (isMounted()) markNeedsBuild();
  });
  player_->start();
  // Emotes and stickers have no picker on this table yet; kicks show a toast.
  detachReactions_ = config_.port->attachReactions(
      [](int, const std::string&) {},
      [this, alive = alive_](int seat, const std::string& reason) {
        if (*alive) showKickedToast(seat, reason);
      },
      [](int, const std::string&) {});
}

void PlayerGameScreen::showKickedToast(int seat, const std::string& reason) {
  if (!isMounted()) return;
  std::string name = "A player";
  for (const auto& p : config_.port->players())
    if (p.seat == seat) name = p.name;
  toastTimer_ = std::make_unique<rt::Timer>(*config_.scheduler);
  toastTimer_->start(std::chrono::seconds(4), [this, alive = alive_] {
    if (*alive && isMounted()) setState([&] { toast_.reset(); });
  });
  setState([&] { toast_ = name + " got kicked" + (reason == "inactivity" ? " (inactivity)" : ""); });
}

void PlayerGameScreen::didUnmount() { disposePlayer(); }

std::string PlayerGameScreen::nameOf(std::optional<int> seat) const {
  if (!seat) return "?";
  for (const auto& p : config_.port->players())
    if (p.seat == *seat) return p.name;
  return "Seat " + std::to_string(*seat);
}

void PlayerGameScreen::onHandPlay(const game::Card& card, std::optional<Point> fromGlobal) {
  releasePoint_ = fromGlobal;
  player_->act(player::PlayCardAction(card));
}

void PlayerGameScreen::handleRestart() {
  menuOpen_ = false;
  replayedCutBeat_.reset();
  reportedRoundBeat_.reset();
  markNeedsBuild();
  if (config_.onRestart) config_.onRestart();
}

void PlayerGameScreen::reportRoundIfNeeded(const QueltPlay& play, int beat, const player::MatchViewPayload& target) {
  if (reportedRoundBeat_ == beat) return;
  reportedRoundBeat_ = beat;
  shell::track("round_completed", {{"game_type", "quelt"}, {"mode", config_.mode}});
  if (target.status != game::MatchStatus::complete) return;
  if (config_.onMatchComplete) config_.onMatchComplete();
  int myTeam = mySeat() & 1;
  int winner = target.winner.value_or(play.team.value_or(0));
  shell::track("game_completed", {{"game_type", "quelt"}, {"mode", config_.mode}, {"won", winner == myTeam}});
}

std::optional<Point> PlayerGameScreen::centerOf(const std::string& key) const {
  if (!tree()) return std::nullopt;
  auto r = tree()->rectOf(key);
  if (!r) return std::nullopt;
  Point c = r->center();
  if (auto mine = rectInRoot()) return Point{c.x - mine->left, c.y - mine->top};
  return c;
}

void PlayerGameScreen::syncBeatClock() {
  const auto& beat = state_.activeTween();
  if (!beat) {
    clockBeat_.reset();
    beatClock_.reset();
    return;
  }
  if (clockBeat_ == beat->beat) return;
  clockBeat_ = beat->beat;
  auto duration = std::max(beat->duration, rt::Micros(1000));
  beatClock_ = std::make_unique<ui::AnimationController>(duration);
  // Only the round-won beat's banner entrance needs the whole table on each
  // tick; card and trick flights redraw their own layer.
  const auto* play = queltPlay(beat);
  bool wholeTable = play && play->kind == PlayKind::roundWon;
  beatClock_->addListener([this, alive = alive_, wholeTable] {
    if (!*alive || !isMounted()) return;
    if (wholeTable) markNeedsBuild();
    else if (flights_) flights_->markNeedsBuild();
  });
  beatClock_->forward(0.0);
}

NodePtr PlayerGameScreen::build() {
  const auto* payload = state_.payload();
  auto backdrop = make<table::TableBackdrop>(config_.tableStyle);
  if (!payload) {
    auto spinner = make<ui::Text>("…", style(28, 800, Color(0xFFFFCF40)));
    spinner->setKey(quelt_keys::kSpinner);
    return make<ui::Stack>(std::vector<NodePtr>{backdrop, ui::Positioned::fill(make<ui::Center>(spinner))},
                           ui::Alignment::topLeft(), ui::StackFit::expand);
  }
  auto view = readView(payload->view);
  if (!view) return make<ui::Stack>(std::vector<NodePtr>{backdrop}, ui::Alignment::topLeft(), ui::StackFit::expand);
  syncBeatClock();
  return buildTable(*payload, *view);
}

NodePtr PlayerGameScreen::buildTable(const player::MatchViewPayload& payload, const PlayerView& view) {
  const auto& beat = state_.activeTween();
  const QueltPlay* play = queltPlay(beat);
  int me = mySeat();
  int myTeam = me & 1;
  QueltTableConditions c = queltTableConditions(payload, view, beat, me, player_->canAct(), replayedCutBeat_);
  table::GameLayout layout = table::GameLayout::of(*this);

  // One light haptic on the edge into the user's turn.
  bool turn = c.canPlay || c.trumpTurn;
  if (turn && !turnHaptic_) shell::haptics().lightImpact();
  turnHaptic_ = turn;

  std::vector<game::Card> legal;
  if (c.canPlay) {
    std::optional<game::Suit> led;
    if (!view.currentTrick.plays.empty()) led = view.currentTrick.plays.front().card.suit;
    try {
      legal = game::quelt::legalMoves(view.ownHand, led);
    } catch (const std::exception&) {
      legal.clear();
    }
  }
  std::optional<game::Card> pending;
  if (play && play->kind == PlayKind::cardPlayed && play->seat == me) pending = play->card;

  const QueltPlay* endPlay = (c.roundWon || c.roundHold) ? play : nullptr;
  if (c.roundWon && beat) reportRoundIfNeeded(*play, beat->beat, beat->target);
  if (c.idleComplete && config_.onMatchComplete) config_.onMatchComplete();

  // Score panel and round score line.
  std::vector<int> wins = view.roundWins.size() >= 2 ? view.roundWins : std::vector<int>{0, 0};
  table::ScorePanelConfig sp{wins, me, quelt_keys::kMyScore, quelt_keys::kTheirScore, std::nullopt};
  if (endPlay) sp.endTeamMine = endPlay->team.value_or(0) == myTeam;
  scorePanel_->update(sp);

  table::RoundScoreLineConfig line;
  line.myColor = chrome::teamColor(0);
  line.theirColor = chrome::teamColor(1);
  std::vector<int> tricks = view.tricksWon.size() >= 2 ? view.tricksWon : std::vector<int>{0, 0};
  if (endPlay && endPlay->tricks && endPlay->tricks->size() >= 2) tricks = *endPlay->tricks;
  line.myTricks = tricks[myTeam];
  line.theirTricks = tricks[1 - myTeam];
  line.trumpSuit = view.trumpSuit;
  line.badgeLabel = queltDeferredLabel(view);
  line.myStackKey = quelt_keys::stack(0);
  line.theirStackKey = quelt_keys::stack(1);
  line.badgeKey = quelt_keys::kBadge;
  line.badgeSize = layout.badgeSize;
  line.dotSize = layout.dotSize;
  line.dotGap = layout.dotGap;
  line.sideGap = layout.badgeGap;
  scoreLine_->update(line);
  bool lineEmpty = c.roundHold || (view.phase == RoundPhase::awaitingCut && !c.roundWon);

  // The seats and the felt.
  QueltTableAreaConfig area;
  area.view = view;
  area.beat = beat;
  area.turn = payload.turn;
  area.mySeat = me;
  area.players = config_.port->players();
  area.myAvatarPath = config_.myAvatarPath;
  for (int s = 0; s < 4; ++s) {
    area.seatKeys[s] = quelt_keys::seat(s);
    area.slotKeys[s] = quelt_keys::slot(s);
  }
  area.hideTrick = c.hideTrick;
  if (endPlay && (endPlay->kot || endPlay->gKot) && endPlay->team) area.celebrateTeam = *endPlay->team;
  area.seatUserIds = config_.seatUserIds;
  area.seatMuted = config_.seatMuted;
  area_->update(std::move(area));

  // The hand.
  table::HandConfig hc;
  hc.cards = suitOrder_.sort(view.ownHand);
  hc.pendingCard = pending;
  hc.legal = legal;
  hc.enabled = c.canPlay;
  hc.onPlay = [this](const game::Card& card, std::optional<Point> from) { onHandPlay(card, from); };
  hand_->update(std::move(hc));
  hand_->setKey(quelt_keys::kHand);

  auto optionsButton = make<ui::GestureDetector>(
      make<ui::Box>(ui::Decoration{Color(0x33000000), {}, 18, true},
                    make<ui::SizedBox>(36.0, 36.0, make<ui::Center>(make<ui::Text>("⋯", style(18, 800, kText))))),
      ui::HitBehavior::opaque);
  optionsButton->onTap = [this] { setState([&] { menuOpen_ = true; }); };
  optionsButton->setKey(quelt_keys::kOptions);

  std::vector<NodePtr> tableStack{ui::Positioned::fill(area_),
                                  make<ui::Positioned>(ui::Positioned::Edges{{}, 0.0, 4.0, {}, {}, {}}, optionsButton)};
  if (endPlay || c.idleComplete) tableStack.push_back(ui::Positioned::fill(buildBanner(payload, view, c)));

  double slotHeight = std::max(layout.badgeSize, layout.dotSize) + 1;
  auto column = make<ui::Column>(
      std::vector<NodePtr>{
          make<ui::SizedBox>(std::nullopt, 8.0), scorePanel_,
          make<ui::SizedBox>(std::nullopt, slotHeight, lineEmpty ? NodePtr{} : NodePtr(scoreLine_)),
          make<ui::SizedBox>(std::nullopt, 8.0),
          make<ui::Expanded>(make<ui::Stack>(tableStack, ui::Alignment::topLeft(), ui::StackFit::expand)), hand_,
          make<ui::SizedBox>(std::nullopt, 6.0)},
      ui::FlexOptions{ui::MainAxisAlignment::start, ui::CrossAxisAlignment::stretch, ui::MainAxisSize::max});

  std::vector<NodePtr> layers{make<table::TableBackdrop>(config_.tableStyle), ui::Positioned::fill(column)};
  if (play) {
    if (!flights_)
      flights_ = std::make_shared<ui::Builder>([this]() -> NodePtr {
        const auto* p = state_.payload();
        auto v = p ? readView(p->view) : std::nullopt;
        if (!v) return make<ui::SizedBox>(0.0, 0.0);
        return buildFlights(*v);
      });
    flights_->markNeedsBuild();
    layers.push_back(ui::Positioned::fill(make<ui::IgnorePointer>(flights_)));
  }
  if (auto cut = buildCutOverlay(view, c)) layers.push_back(ui::Positioned::fill(cut));
  if (c.trumpTurn) {
    layers.push_back(ui::Positioned::fill(buildTrumpPrompt()));
  } else {
    trumpKey_.clear();
    trump_.reset();
  }
  if (menuOpen_) layers.push_back(ui::Positioned::fill(buildMenu()));
  if (toast_) {
    ui::Decoration d;
    d.color = Color(0xE6161A20);
    d.radius = 12;
    auto box = make<ui::Box>(d, make<ui::Text>(*toast_, style(14, 600, kText), ui::TextAlign::center),
                             ui::EdgeInsets::symmetric(16, 10));
    box->setKey(quelt_keys::kKickToast);
    layers.push_back(make<ui::Positioned>(ui::Positioned::Edges{0.0, 12.0, 0.0, {}, {}, {}},
                                          make<ui::IgnorePointer>(make<ui::Align>(ui::Alignment::topCenter(), box,
                                                                                  std::nullopt, 1.0))));
  }
  auto root = make<ui::Stack>(layers, ui::Alignment::topLeft(), ui::StackFit::expand);
  root->setKey(quelt_keys::kRoot);
  return root;
}

NodePtr PlayerGameScreen::buildCutOverlay(const PlayerView& view, const QueltTableConditions& c) {
  std::string key;
  table::CutDeckConfig cfg;
  cfg.deckLength = 52;
  cfg.showPrompt = true;
  cfg.loop = false;
  int dealer = view.dealerSeat;
  auto target = [this, dealer]() -> std::optional<Point> {
    if (!tree()) return std::nullopt;
    auto r = tree()->rectOf(quelt_keys::seat(dealer));
    if (!r) return std::nullopt;
    return r->center();
  };
  const auto& beat = state_.activeTween();
  if (c.cutTurn) {
    key = "cut-" + std::to_string(view.roundNumber);
    cfg.cutterName = nameOf(view.hakemSeat);
    cfg.interactive = true;
    cfg.onCut = [this, alive = alive_](int index) {
      if (*alive) player_->act(player::CutDeckAction(index));
    };
    cfg.handoffTarget = target;
  } else if (c.cutWaiting) {
    key = "cut-waiting-" + std::to_string(view.roundNumber);
    cfg.cutterName = nameOf(view.hakemSeat);
    cfg.waiting = true;
    cfg.onCut = [](int) {};
  } else if (c.cutReplay) {
    const QueltPlay* play = queltPlay(beat);
    int beatNumber = beat->beat;
    key = "cut-replay-" + std::to_string(beatNumber);
    cfg.cutterName = nameOf(play->seat);
    int index = play->cutIndex.value_or(26);
    cfg.cutChooser = [index](int) { return index; };
    cfg.handoffTarget = target;
    cfg.onCut = [this, alive = alive_, beatNumber](int) {
      if (!*alive || !isMounted()) return;
      setState([&] { replayedCutBeat_ = beatNumber; });
    };
  } else {
    cutKey_.clear();
    cut_.reset();
    return nullptr;
  }
  if (key != cutKey_ || !cut_) {
    cutKey_ = key;
    cut_ = std::make_shared<table::CutDeckOverlay>(*config_.scheduler, std::move(cfg));
  }
  return cut_;
}

NodePtr PlayerGameScreen::buildTrumpPrompt() {
  std::string key = "trump-" + std::to_string(state_.beatCounter());
  if (key != trumpKey_ || !trump_) {
    trumpKey_ = key;
    table::SuitSelectConfig cfg;
    cfg.title = "Choose the trump";
    cfg.subtitle = "This suit beats every other suit this round";
    cfg.badgeKey = std::string(quelt_keys::kBadge);
    cfg.onSuit = [this, alive = alive_](game::Suit suit) {
      if (*alive) player_->act(player::DeclareTrumpAction(suit));
    };
    cfg.onDefer = [this, alive = alive_](int position) {
      if (*alive) player_->act(player::DeferTrumpAction(position));
    };
    trump_ = std::make_shared<table::SuitSelectPrompt>(std::move(cfg));
  }
  return trump_;
}

NodePtr PlayerGameScreen::buildMenu() {
  std::vector<NodePtr> items{make<ui::Text>("Options", style(18, 800, kText)), make<ui::SizedBox>(std::nullopt, 12.0)};
  auto button = [&](const char* key, const std::string& label, std::function<void()> onTap) {
    chrome::ChromeSecondaryOptions o;
    o.height = 44;
    o.expand = true;
    auto b = chrome::ChromeSecondaryButton(std::move(onTap), chrome::buttonLabel(label), o);
    b->setKey(key);
    items.push_back(make<ui::SizedBox>(220.0, std::nullopt, b));
    items.push_back(make<ui::SizedBox>(std::nullopt, 8.0));
  };
  if (config_.onRestart) button(quelt_keys::kMenuRestart, "Restart Match", [this] { handleRestart(); });
  button(quelt_keys::kMenuQuit, config_.onRestart ? "Quit" : "Quit to Home", [this] {
    if (config_.onQuit) config_.onQuit();
  });
  button(quelt_keys::kMenuClose, "Close", [this] { setState([&] { menuOpen_ = false; }); });
  auto panel = make<ui::Box>(ui::Decoration{Color(0xF0161A20), {}, 16}, make<ui::Column>(items, ui::FlexOptions{
      ui::MainAxisAlignment::start, ui::CrossAxisAlignment::center, ui::MainAxisSize::min}),
                             ui::EdgeInsets::all(20));
  auto scrim = make<ui::GestureDetector>(ui::Box::color(Color(0x99000000)), ui::HitBehavior::opaque);
  scrim->onTap = [this] { setState([&] { menuOpen_ = false; }); };
  return make<ui::Stack>(std::vector<NodePtr>{ui::Positioned::fill(scrim), ui::Positioned::fill(make<ui::Center>(panel))},
                         ui::Alignment::topLeft(), ui::StackFit::expand);
}

NodePtr PlayerGameScreen::buildBanner(const player::MatchViewPayload& payload, const PlayerView& view,
                                      const QueltTableConditions& c) {
  const auto& beat = state_.activeTween();
  const QueltPlay* play = (c.roundWon || c.roundHold) ? queltPlay(beat) : nullptr;
  int myTeam = mySeat() & 1;
  std::optional<double> progress;
  if (c.roundWon && beatClock_) progress = beatClock_->value();

  bool matchBanner = !play || c.matchEnding;
  int winningTeam = 0;
  std::vector<int> score{0, 0};
  bool sweep = false, gKot = false;
  if (!play) {
    winningTeam = payload.winner.value_or(0);
    if (view.roundWins.size() >= 2) score = view.roundWins;
  } else if (c.matchEnding) {
    winningTeam = beat->target.winner.value_or(play->team.value_or(0));
    if (auto target = readView(beat->target.view); target && target->roundWins.size() >= 2) score = target->roundWins;
  } else {
    winningTeam = play->team.value_or(0);
    score = play->tricks && play->tricks->size() >= 2 ? *play->tricks
                                                       : (view.tricksWon.size() >= 2 ? view.tricksWon : score);
    sweep = play->kot || play->gKot;
    gKot = play->gKot;
  }
  bool won = myTeam == winningTeam;
  Color accent = chrome::teamColor(won ? 0 : 1);
  std::string scoreText = std::to_string(score[myTeam]) + " – " + std::to_string(score[1 - myTeam]);

  std::vector<NodePtr> col;
  auto titleStyle = style(32, 900, accent);
  titleStyle.glowColor = accent.withOpacity(0.55);
  titleStyle.glowSigma = 16;
  if (matchBanner) {
    col.push_back(make<ui::Text>("MATCH COMPLETE", [] {
      auto s = style(13, 700, kText.withOpacity(0.6));
      s.letterSpacing = 1.6;
      return s;
    }()));
    col.push_back(make<ui::SizedBox>(std::nullopt, 8.0));
    col.push_back(make<ui::Text>(won ? "You Win!" : "You Lose", titleStyle));
    col.push_back(make<ui::SizedBox>(std::nullopt, 8.0));
    col.push_back(make<ui::Text>(scoreText, style(22, 700, kText.withOpacity(0.9))));
    col.push_back(make<ui::SizedBox>(std::nullopt, 16.0));
    bool offline = static_cast<bool>(config_.onRestart);
    chrome::ChromeSecondaryOptions o;
    o.height = 44;
    o.radius = 22;
    o.padding = ui::EdgeInsets::symmetric(24, 0);
    auto primary = chrome::ChromeSecondaryButton(
        [this, offline] {
          if (offline) handleRestart();
          else if (config_.onQuit) config_.onQuit();
        },
        chrome::buttonLabel(offline ? "Play Again" : "Back to Home", style(15, 800, kText)), o);
    primary->setKey(quelt_keys::kBannerPrimary);
    col.push_back(primary);
    if (offline) {
      chrome::ChromeSecondaryOptions o2;
      o2.height = 40;
      o2.radius = 20;
      o2.padding = ui::EdgeInsets::symmetric(24, 0);
      o2.foreground = kText.withOpacity(0.7);
      auto secondary = chrome::ChromeSecondaryButton(
          [this] {
            if (config_.onQuit) config_.onQuit();
          },
          chrome::buttonLabel("Back to Home", style(15, 700, kText)), o2);
      secondary->setKey(quelt_keys::kBannerSecondary);
      col.push_back(make<ui::SizedBox>(std::nullopt, 8.0));
      col.push_back(secondary);
    }
  } else {
    if (!sweep) {
      col.push_back(make<ui::Text>(won ? "You Won" : "You Lost", titleStyle));
      col.push_back(make<ui::SizedBox>(std::nullopt, 8.0));
    }
    col.push_back(make<ui::Text>(scoreText, style(22, 700, kText.withOpacity(0.9))));
    col.push_back(make<ui::SizedBox>(std::nullopt, 16.0));
    chrome::ChromeSecondaryOptions o;
    o.height = 40;
    o.radius = 20;
    o.padding = ui::EdgeInsets::all(0);
    o.foreground = Color(0xFF8A8F99);
    auto close = chrome::ChromeSecondaryButton(
        [this] {
          if (player_) player_->finishBeat();
        },
        chrome::buttonLabel("✕", style(20, 700, Color(0xFF8A8F99))), o);
    close->setKey(quelt_keys::kBannerClose);
    col.push_back(make<ui::SizedBox>(40.0, 40.0, close));
  }
  NodePtr content = make<ui::Column>(col, ui::FlexOptions{ui::MainAxisAlignment::start, ui::CrossAxisAlignment::center,
                                                          ui::MainAxisSize::min});
  NodePtr banner;
  if (sweep) {
    // One celebration per round: it survives the hand-over from the
    // round-won beat to the hold.
    if (sweepRound_ != view.roundNumber || !sweep_) {
      sweepRound_ = view.roundNumber;
      sweep_ = std::make_shared<table::SweepCelebration>(gKot, content);
    } else {
      sweep_->setContent(content);
    }
    banner = sweep_;
  } else {
    banner = table::feltPromptBackdrop(content);
    if (progress) {
      double e = ui::curves::easeOut(std::clamp(std::clamp(*progress, 0.0, 1.0) / 0.14, 0.0, 1.0));
      banner = make<ui::Opacity>(e, make<ui::Transform>(ui::Matrix::scaling(0.94 + 0.06 * e, 0.94 + 0.06 * e), banner));
    }
  }
  auto keyed = make<ui::Center>(banner);
  if (!matchBanner) keyed->setKey(quelt_keys::kBanner);
  return keyed;
}

NodePtr PlayerGameScreen::buildFlights(const PlayerView& view) {
  // Stand-in card flights until the effect layer is part of the table: the
  // card of a card-played beat glides from its player's seat to its slot,
  // and the cards of a won trick slide to the winner and fade.
  const auto& beat = state_.activeTween();
  const QueltPlay* play = queltPlay(beat);
  std::vector<NodePtr> children;
  double t = beatClock_ ? beatClock_->value() : 1.0;
  table::CardSize size = table::GameLayout::of(*this).tableCard();
  if (play && play->kind == PlayKind::cardPlayed && play->card && play->seat) {
    auto slot = centerOf(quelt_keys::slot(*play->seat));
    std::optional<Point> from = play->seat == mySeat() && releasePoint_ ? releasePoint_ : centerOf(quelt_keys::seat(*play->seat));
    if (slot && from) {
      if (play->seat == mySeat() && releasePoint_) {
        if (auto mine = rectInRoot()) from = Point{from->x - mine->left, from->y - mine->top};
      }
      double e = ui::curves::easeOutCubic(std::clamp(t, 0.0, 1.0));
      Point p{from->x + (slot->x - from->x) * e, from->y + (slot->y - from->y) * e};
      table::PlayingCardFace f;
      f.card = *play->card;
      f.size = size;
      f.glow = true;
      children.push_back(ui::Positioned::at(p, size.size(), f.build()));
    }
  } else if (play && play->kind == PlayKind::trickWon && play->winnerSeat) {
    auto to = centerOf(quelt_keys::seat(*play->winnerSeat));
    double e = ui::curves::easeInOut(std::clamp((t - 0.35) / 0.65, 0.0, 1.0));
    for (const auto& tp : view.currentTrick.plays) {
      auto from = centerOf(quelt_keys::slot(tp.seat));
      if (!from || !to) continue;
      Point p{from->x + (to->x - from->x) * e, from->y + (to->y - from->y) * e};
      table::PlayingCardFace f;
      f.card = tp.card;
      f.size = size;
      children.push_back(ui::Positioned::at(p, size.size(), make<ui::Opacity>(1.0 - 0.8 * e, f.build())));
    }
  }
  if (play && play->kind != PlayKind::cardPlayed) releasePoint_.reset();
  return make<ui::Stack>(children, ui::Alignment::topLeft(), ui::StackFit::expand);
}

}  // namespace zepo::tablescreens
