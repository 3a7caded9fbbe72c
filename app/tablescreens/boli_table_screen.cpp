// The Boli table screen: owns the presented state and the event player of
// one match, rebuilds the table from what is presented and turns the user's
// input into player actions.
#include "app/tablescreens/boli_table_screen.hpp"

#include <cmath>

#include "app/chrome/chrome_buttons.hpp"
#include "app/chrome/theme.hpp"
#include "app/game/boli_rules.hpp"
#include "app/game/card_labels.hpp"
#include "app/online/voice_chat_controller.hpp"
#include "app/player/boli_play.hpp"
#include "app/player/event_player.hpp"
#include "app/player/presented_state.hpp"
#include "app/rt/timer.hpp"
#include "app/session/display_adapters.hpp"
#include "app/shell/analytics.hpp"
#include "app/shell/haptics.hpp"
#include "app/shell/reactions.hpp"
#include "app/social/game_center_reporter.hpp"
#include "app/table/backdrops.hpp"
#include "app/table/bid_panel.hpp"
#include "app/table/bid_score_line.hpp"
#include "app/table/boli_prompt.hpp"
#include "app/table/card_faces.hpp"
#include "app/table/cut_deck.hpp"
#include "app/table/game_layout.hpp"
#include "app/table/interactive_hand.hpp"
#include "app/table/ledger_panel.hpp"
#include "app/table/score_line.hpp"
#include "app/tablescreens/boli_screen_parts.hpp"
#include "app/tablescreens/boli_screen_rules.hpp"
#include "app/tablescreens/boli_table_area.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::tablescreens {

using game::boli::RoundPhase;
using player::BoliPlay;
using player::BoliPlayKind;
using player::BoliPlayPtr;
using table::BidCaps;
using ui::make;
using ui::NodePtr;
using ui::Point;

namespace {
constexpr rt::Millis kToast{4000};
constexpr rt::Millis kGlow{480};
constexpr rt::Millis kFlight{550};
}  // namespace

struct BoliPlayerGameScreen::State {
  rt::Scheduler* scheduler = nullptr;
  std::unique_ptr<player::PresentedState> presented;
  std::unique_ptr<player::EventPlayer> player;
  rt::ChangeNotifier::ListenerId presentedListener = 0;
  std::optional<rt::ChangeNotifier::ListenerId> voiceListener;
  session::Detach detachReactions;
  std::map<int, table::ActiveEmote> emotes;
  std::map<int, table::ActiveSticker> stickers;
  int reactionSerial = 0;
  shell::TurnPlayHaptic turnHaptic;
  game::HandSuitOrder suitOrder;

  bool menuOpen = false;
  bool shareBusy = false;
  std::optional<std::string> toast;
  std::unique_ptr<rt::Timer> toastTimer, flightTimer, glowTimer;
  std::optional<int> replayedCutBeat;
  std::optional<int> reportedHandBeat;
  std::optional<int> lastHandWonBeat;
  bool manualFlight = false;
  std::optional<int> flightBeat;
  bool ledgerGlow = false;
  bool handWonSeen = false;
  std::optional<BidCaps> settledCaps;
  std::optional<int> capBeat;
  std::optional<BidCaps> capsBefore;
  std::optional<BidCaps> capsAfter;
  std::optional<Point> releasePoint;
  bool disposed = false;
  // The points of the hand being shown and their flight into the ledger.
  struct EffectFlight {
    Point from, to;
    std::string text;
    ui::Color color;
  };
  std::optional<EffectFlight> effectFlight;
  std::string effectText;
  ui::Color effectColor;
  std::shared_ptr<BoliEffectFlight> effectFly;
  std::string effectFlyIdentity;

  // Keys of the parts flights and the screenshot look for.
  std::string boundaryKey = "boli-boundary", rootKey = "boli-root", handKey = "boli-hand",
              badgeKey = "boli-badge", ledgerKey = "boli-ledger", bannerKey = "boli-banner",
              effectKey = "boli-effect";
  std::array<std::string, 6> seatKeys, roleKeys, slotKeys;
  std::array<std::string, 2> stackKeys{"boli-stack-0", "boli-stack-1"};

  // Child components kept across rebuilds.
  std::shared_ptr<table::InteractiveHand> hand;
  std::shared_ptr<table::LedgerPanel> ledger;
  std::shared_ptr<BoliTableArea> area;
  std::shared_ptr<table::CutDeckOverlay> cut;
  std::string cutIdentity;
  std::shared_ptr<table::BidPanel> bidPanel;
  int bidPanelBeat = -1;
  std::shared_ptr<table::SuitSelectPrompt> queltPrompt;
  int queltPromptBeat = -1;
  std::shared_ptr<table::BidScoreLine> scoreLine;
  int scoreLineHand = -1;
  std::shared_ptr<table::RoundScoreLine> roundLine;
  std::shared_ptr<BoliCrossFade> lineFade;
  std::shared_ptr<BoliFlyingCard> flyingCard;
  int flyingCardBeat = -1;
  std::shared_ptr<BoliHandOverLayer> handOver;
  std::shared_ptr<BoliOptionsMenu> menu;
  std::shared_ptr<chrome::PhysicalButton> optionsCorner;

  State() {
    for (int s = 0; s < 6; ++s) {
      seatKeys[s] = "boli-seat-" + std::to_string(s);
      roleKeys[s] = "boli-role-" + std::to_string(s);
      slotKeys[s] = "boli-slot-" + std::to_string(s);
    }
  }
};

BoliPlayerGameScreen::BoliPlayerGameScreen(BoliTableScreenConfig config)
    : config_(std::move(config)), state_(std::make_unique<State>()) {}

BoliPlayerGameScreen::~BoliPlayerGameScreen() { dispose(); }

int BoliPlayerGameScreen::mySeat() const { return config_.port ? config_.port->mySeat() : 0; }

std::string BoliPlayerGameScreen::nameOf(std::optional<int> seat) const {
  return boliNameOf(config_.port ? config_.port->players() : std::vector<game::PlayerInfo>{}, seat);
}

player::EventPlayer* BoliPlayerGameScreen::eventPlayer() const { return state_->player.get(); }
player::PresentedState* BoliPlayerGameScreen::presented() const { return state_->presented.get(); }
const std::optional<std::string>& BoliPlayerGameScreen::toast() const { return state_->toast; }
bool BoliPlayerGameScreen::menuOpen() const { return state_->menuOpen; }
void BoliPlayerGameScreen::closeMenu() {
  if (state_->menuOpen) setState([this] { state_->menuOpen = false; });
}
bool BoliPlayerGameScreen::ledgerGlow() const { return state_->ledgerGlow; }
table::CutDeckOverlay* BoliPlayerGameScreen::cutOverlay() const { return state_->cut.get(); }
table::BidPanel* BoliPlayerGameScreen::bidPanel() const { return state_->bidPanel.get(); }
table::SuitSelectPrompt* BoliPlayerGameScreen::queltPrompt() const { return state_->queltPrompt.get(); }
table::InteractiveHand* BoliPlayerGameScreen::hand() const { return state_->hand.get(); }
BoliHandOverLayer* BoliPlayerGameScreen::handOver() const { return state_->handOver.get(); }
BoliFlyingCard* BoliPlayerGameScreen::flyingCards() const { return state_->flyingCard.get(); }
table::BidScoreLine* BoliPlayerGameScreen::scoreLine() const { return state_->scoreLine.get(); }

void BoliPlayerGameScreen::didMount() {
  auto& s = *state_;
  if (s.player || s.disposed) return;
  s.scheduler = config_.scheduler ? config_.scheduler : (tree() ? tree()->scheduler() : nullptr);
  if (!s.scheduler || !config_.port) return;
  s.toastTimer = std::make_unique<rt::Timer>(*s.scheduler);
  s.flightTimer = std::make_unique<rt::Timer>(*s.scheduler);
  s.glowTimer = std::make_unique<rt::Timer>(*s.scheduler);
  s.presented = std::make_unique<player::PresentedState>();
  s.player = std::make_unique<player::EventPlayer>(player::boliPlaybook(), *config_.port, *s.presented, *s.scheduler);
  s.presentedListener = s.presented->addListener([this] { rebuild(); });
  // The seats show who speaks and who is muted.
  if (config_.voiceChat && !config_.voiceChat->notifierDisposed())
    s.voiceListener = config_.voiceChat->addListener([this] { rebuild(); });
  s.player->start();
  s.detachReactions = config_.port->attachReactions(
      [this](int seat, const std::string& code) {
        if (!shell::isEmoteCode(code)) return;
        state_->emotes[seat] = table::ActiveEmote{code, ++state_->reactionSerial};
        rebuild();
      },
      [this](int seat, const std::string& reason) { showKickedToast(seat, reason); },
      [this](int seat, const std::string& code) {
        if (!shell::isStickerCode(code)) return;
        state_->stickers[seat] = table::ActiveSticker{code, ++state_->reactionSerial};
        rebuild();
      });
}

void BoliPlayerGameScreen::didUnmount() { dispose(); }

void BoliPlayerGameScreen::dispose() {
  auto& s = *state_;
  if (s.disposed) return;
  s.disposed = true;
  if (s.toastTimer) s.toastTimer->cancel();
  if (s.flightTimer) s.flightTimer->cancel();
  if (s.glowTimer) s.glowTimer->cancel();
  if (s.player) s.player->dispose();
  if (s.presented) {
    s.presented->removeListener(s.presentedListener);
    s.presented->dispose();
  }
  if (s.voiceListener && config_.voiceChat && !config_.voiceChat->notifierDisposed())
    config_.voiceChat->removeListener(*s.voiceListener);
  s.voiceListener.reset();
  if (s.detachReactions) {
    auto detach = std::move(s.detachReactions);
    s.detachReactions = nullptr;
    detach();
  }
}

void BoliPlayerGameScreen::rebuild() {
  if (isMounted() && !state_->disposed) markNeedsBuild();
}

void BoliPlayerGameScreen::act(const player::PlayerAction& action) {
  if (state_->player && !state_->disposed) state_->player->act(action);
}

void BoliPlayerGameScreen::showKickedToast(int seat, const std::string& reason) {
  auto& s = *state_;
  if (!isMounted() || s.disposed || !s.toastTimer) return;
  auto text = boliKickedToastText(config_.port->players(), seat, reason);
  s.toastTimer->cancel();
  setState([&] { s.toast = text; });
  s.toastTimer->start(kToast, [this] {
    if (isMounted() && !state_->disposed) setState([this] { state_->toast.reset(); });
  });
}

void BoliPlayerGameScreen::quit() {
  if (config_.onQuit) config_.onQuit();
}

void BoliPlayerGameScreen::handleRestart() {
  auto& s = *state_;
  setState([&] {
    s.menuOpen = false;
    s.replayedCutBeat.reset();
    s.lastHandWonBeat.reset();
    s.flightBeat.reset();
    s.effectFlight.reset();
    s.manualFlight = false;
    if (s.flightTimer) s.flightTimer->cancel();
    s.ledgerGlow = false;
    s.handWonSeen = false;
    if (s.glowTimer) s.glowTimer->cancel();
    s.settledCaps.reset();
    s.capBeat.reset();
    s.capsBefore.reset();
    s.capsAfter.reset();
    s.reportedHandBeat.reset();
  });
  if (config_.onRestart) config_.onRestart();
}

std::optional<Point> BoliPlayerGameScreen::rootLocal(std::optional<Point> global) const {
  if (!global || !tree()) return std::nullopt;
  auto* root = tree()->findByKey(state_->rootKey);
  if (!root || !root->hasSize()) return std::nullopt;
  return root->rootToLocal(*global);
}

std::optional<Point> BoliPlayerGameScreen::centerOf(const std::string& key) const {
  if (!tree()) return std::nullopt;
  auto r = tree()->rectOf(key);
  if (!r || r->width <= 0 || r->height <= 0) return std::nullopt;
  return r->center();
}

std::optional<Point> BoliPlayerGameScreen::flightOrigin(int seat, const BoliPlay* beat) const {
  if (seat != mySeat()) return rootLocal(centerOf(state_->seatKeys[seat]));
  if (beat && beat->kind == BoliPlayKind::cardPlayed && beat->seat == seat && state_->releasePoint)
    return state_->releasePoint;
  return rootLocal(centerOf(state_->handKey));
}

void BoliPlayerGameScreen::reportHandIfNeeded(const session::MatchViewPayload& payload,
                                              const game::boli::MatchState& display, const BoliPlay& beat,
                                              int beatNumber, const game::boli::PlayerView& view) {
  auto& s = *state_;
  if (beat.kind != BoliPlayKind::handWon || s.reportedHandBeat == beatNumber) return;
  s.reportedHandBeat = beatNumber;
  std::optional<game::boli::HandOutcome> outcome;
  try {
    outcome = session::boliComputeOutcome(view);
  } catch (const std::exception&) {
  }
  std::optional<int> team = beat.team ? beat.team : (outcome ? std::optional<int>(outcome->awardedTeam) : std::nullopt);
  std::optional<int> points = beat.points ? beat.points : (outcome ? std::optional<int>(outcome->points) : std::nullopt);
  if (!team || !points) return;
  const bool complete = payload.status == game::MatchStatus::complete;
  const int myTeam = mySeat() & 1;
  shell::track("round_completed", {{"game_type", "boli"}, {"mode", config_.mode}});
  if (complete) {
    if (config_.onMatchComplete) config_.onMatchComplete();
    int winner = payload.winner ? *payload.winner : *team;
    shell::track("game_completed", {{"game_type", "boli"}, {"mode", config_.mode}, {"won", myTeam == winner}});
  }
  BoliStanding before{display.lead, display.leadingTeam};
  BoliStanding after = BoliStanding::after(before, *team, *points);
  if (auto* reporter = social::gameCenterReporter()) {
    social::BoliHandReport r;
    r.awardedTeam = *team;
    r.connectivity = config_.mode == "online" ? social::GcConnectivity::online : social::GcConnectivity::offline;
    r.leadAfter = after.lead;
    r.leadBefore = before.lead;
    r.leadingTeamAfter = after.leadingTeam;
    r.leadingTeamBefore = before.leadingTeam;
    r.matchComplete = complete;
    r.matchKey = config_.gcMatchKey;
    r.matchWinner = payload.winner;
    r.myTeam = myTeam;
    r.aiLevel = config_.aiLevel;
    reporter->reportBoliHand(r);
  }
}

void BoliPlayerGameScreen::syncBidCapAnimation(int myTeam, const BoliPlay* beat, bool tweenActive, int beatNumber,
                                               const game::boli::PlayerView& view) {
  auto& s = *state_;
  if (beat && beat->kind == BoliPlayKind::bidMade && beat->amount && beat->seat && tweenActive) {
    if (s.capBeat == beatNumber) return;
    s.capBeat = beatNumber;
    s.capsBefore = s.settledCaps;
    s.capsAfter = table::capsForBid(*beat->amount, myTeam, *beat->seat);
    return;
  }
  s.capBeat.reset();
  s.capsBefore.reset();
  s.capsAfter.reset();
  if (auto caps = table::stackCapacities(view, myTeam)) s.settledCaps = caps;
}

NodePtr BoliPlayerGameScreen::build() {
  auto& s = *state_;
  std::vector<NodePtr> layers;
  layers.push_back(make<table::TableBackdrop>(config_.tableStyle));
  const session::MatchViewPayload* payload = s.presented ? s.presented->payload() : nullptr;
  if (!payload || s.disposed) {
    layers.push_back(ui::Positioned::fill(make<ui::Center>(boliSpinner())));
    return make<ui::Stack>(std::move(layers), ui::Alignment::topLeft(), ui::StackFit::expand);
  }

  // What is presented.
  game::boli::PlayerView view;
  try {
    view = game::boli::PlayerView::fromJson(payload->view);
  } catch (const std::exception&) {
    layers.push_back(ui::Positioned::fill(make<ui::Center>(boliSpinner())));
    return make<ui::Stack>(std::move(layers), ui::Alignment::topLeft(), ui::StackFit::expand);
  }
  const auto& tween = s.presented->activeTween();
  const bool tweenActive = tween.has_value();
  BoliPlayPtr beat = tween ? std::dynamic_pointer_cast<const BoliPlay>(tween->play) : nullptr;
  const int beatNumber = tween ? tween->beat : -1;
  const auto players = config_.port->players();
  game::boli::MatchState display;
  try {
    display = session::boliToDisplayMatch(players, *payload);
  } catch (const std::exception&) {
  }
  const int me = mySeat();
  const int myTeam = me & 1;
  const bool canAct = s.player && s.player->canAct();

  // The controls on offer.
  const auto controls = BoliControls::of(view, me, canAct, tweenActive);
  s.turnHaptic.update(controls.canPlay || controls.canBid || controls.canNameTrump);
  const bool showReplay = tweenActive && boliShowsCutReplay(beat.get(), beatNumber, me, s.replayedCutBeat);

  std::vector<game::Card> legal;
  if (controls.canPlay) {
    std::optional<game::Suit> led;
    if (!view.currentTrick.plays.empty()) led = view.currentTrick.plays.front().card.suit;
    try {
      legal = game::boli::legalMoves(view.ownHand, led);
    } catch (const std::exception&) {
      legal = view.ownHand;
    }
  }
  std::optional<game::Card> pendingCard;
  if (beat && beat->kind == BoliPlayKind::cardPlayed && beat->seat == me) pendingCard = beat->card;

  // The end of a hand.
  const BoliPlay* handWonBeat = (beat && beat->kind == BoliPlayKind::handWon) ? beat.get() : nullptr;
  const bool complete = payload->status == game::MatchStatus::complete;
  const bool matchIdle = complete && !tweenActive;
  const bool trickWonBeat = beat && beat->kind == BoliPlayKind::trickWon && beat->winnerSeat;
  if (handWonBeat) {
    s.handWonSeen = true;
  } else if (s.handWonSeen && !tweenActive) {
    s.handWonSeen = false;
    s.manualFlight = false;
    s.flightBeat.reset();
    s.effectFlight.reset();
    if (s.scheduler) {
      std::weak_ptr<ui::Node> self = weak_from_this();
      s.scheduler->afterFrame([self] {
        if (auto node = self.lock()) static_cast<BoliPlayerGameScreen*>(node.get())->pulseLedgerGlow();
      });
    }
  }
  // The presented payload is the state before the beat; whether this hand
  // ends the match, and who won it, is known from the beat's target.
  if (handWonBeat && tweenActive) reportHandIfNeeded(tween->target, display, *handWonBeat, beatNumber, view);
  if (complete && config_.onMatchComplete) config_.onMatchComplete();
  if (handWonBeat && s.lastHandWonBeat != beatNumber) {
    s.lastHandWonBeat = beatNumber;
    s.manualFlight = false;
    s.flightBeat.reset();
    s.effectFlight.reset();
    if (s.flightTimer) s.flightTimer->cancel();
  }

  if (handWonBeat && handWonBeat->team && handWonBeat->points) {
    const bool towardLeader = display.lead > 0 ? *handWonBeat->team == display.leadingTeam : true;
    s.effectText = table::handEffectCopy(towardLeader, *handWonBeat->points);
    s.effectColor = chrome::teamColor(*handWonBeat->team == myTeam ? 0 : 1);
  } else if (!handWonBeat) {
    s.effectText.clear();
  }

  // The trick targets.
  syncBidCapAnimation(myTeam, beat.get(), tweenActive, beatNumber, view);
  const bool bidCapAnimating =
      beat && beat->kind == BoliPlayKind::bidMade && beat->amount && beat->seat && tweenActive;
  const bool ownManualBid = boliOwnManualBid(beat.get(), me);

  const auto layout = table::GameLayout::of(*this);

  // ---- the column: ledger, score line, table, hand
  if (!s.ledger) s.ledger = make<table::LedgerPanel>(table::LedgerPanelConfig{display, me, s.ledgerKey, s.ledgerGlow});
  s.ledger->update(table::LedgerPanelConfig{display, me, s.ledgerKey, s.ledgerGlow});

  const double lineHeight = std::max(layout.badgeSize, layout.dotSize) + 1;
  NodePtr lineContent;
  const bool lineEmpty =
      (view.phase == RoundPhase::awaitingCut || view.phase == RoundPhase::noBid) && !handWonBeat;
  if (!lineEmpty) {
    // A hand's line is fresh: the old one may still be fading out.
    if (!s.roundLine || s.scoreLineHand != view.handNumber)
      s.roundLine = make<table::RoundScoreLine>(table::RoundScoreLineConfig{});
    table::BoliScoreLineKeys keys{s.stackKeys[0], s.stackKeys[1], s.badgeKey};
    auto roundLine = s.roundLine;
    table::BidScoreLineConfig lc;
    lc.beatNumber = tweenActive ? std::optional<int>(beatNumber) : std::nullopt;
    lc.animating = bidCapAnimating;
    lc.duration = tween ? std::chrono::duration_cast<rt::Millis>(tween->duration) : rt::Millis(0);
    lc.ownNonAutoBid = ownManualBid;
    lc.capsBefore = bidCapAnimating ? s.capsBefore : table::stackCapacities(view, myTeam);
    lc.capsAfter = bidCapAnimating ? s.capsAfter : std::nullopt;
    lc.onSettled = [this](const BidCaps& caps) { state_->settledCaps = caps; };
    lc.line = [roundLine, view, myTeam, keys, layout](const BidCaps& caps, std::optional<double> progress) -> NodePtr {
      roundLine->update(table::boliRoundScoreLineConfig(view, myTeam, caps, progress, keys, layout));
      return roundLine;
    };
    if (!s.scoreLine || s.scoreLineHand != view.handNumber) {
      s.scoreLine = make<table::BidScoreLine>(lc);
      s.scoreLineHand = view.handNumber;
    } else {
      s.scoreLine->update(lc);
    }
    lineContent = s.scoreLine;
  }
  if (!s.lineFade) s.lineFade = make<BoliCrossFade>();
  s.lineFade->show(lineContent ? "line-" + std::to_string(view.handNumber) : "empty", lineContent);
  auto lineRow = make<ui::SizedBox>(std::nullopt, lineHeight, s.lineFade);

  // The middle of the table.
  BoliTableAreaConfig ac;
  ac.view = view;
  ac.beat = beat;
  ac.tweenActive = tweenActive;
  if (beat && beat->kind == BoliPlayKind::cardPlayed && tween) {
    try {
      ac.targetTrick = game::boli::PlayerView::fromJson(tween->target.view).currentTrick;
    } catch (const std::exception&) {
    }
  }
  ac.turn = payload->turn;
  ac.mySeat = me;
  ac.players = players;
  ac.myAvatarPath = config_.myAvatarPath;
  ac.seatKeys = s.seatKeys;
  ac.roleKeys = s.roleKeys;
  ac.slotKeys = s.slotKeys;
  ac.trickWonBeat = trickWonBeat;
  ac.highestBid = boliPresentedHighestBid(view, beat.get());
  if (beat && beat->kind == BoliPlayKind::bidMade && beat->seat && !ownManualBid) ac.flyingBidSeat = beat->seat;
  ac.emotes = s.emotes;
  ac.stickers = s.stickers;
  ac.voiceChat = config_.voiceChat;
  ac.seatUserIds = config_.seatUserIds;
  ac.seatUsernames = config_.seatUsernames;
  ac.seatMuted = config_.seatMuted;
  if (!s.area) s.area = make<BoliTableArea>(*s.scheduler, ac);
  else s.area->update(ac);

  if (!s.optionsCorner) {
    chrome::PhysicalButton::Options o;
    o.onTap = [this] { setState([this] { state_->menuOpen = true; }); };
    o.child = chrome::buttonLabel("\u22EF", ui::TextStyle{}.with(20, 700, chrome::kTextBright));
    o.padding = ui::EdgeInsets::symmetric(10, 2);
    o.radius = 10;
    s.optionsCorner = make<chrome::PhysicalButton>(o);
    s.optionsCorner->setKey("boli-options");
  }
  std::vector<NodePtr> tableLayers{ui::Positioned::fill(s.area),
                                   make<ui::Positioned>(ui::Positioned::Edges{{}, 0, 4, {}, {}, {}}, s.optionsCorner)};
  if (handWonBeat || matchIdle) {
    BoliHandOverConfig hc;
    hc.handWon = handWonBeat != nullptr && !matchIdle;
    hc.matchOver = matchIdle;
    hc.myTeam = myTeam;
    if (handWonBeat) {
      hc.team = handWonBeat->team;
      hc.points = handWonBeat->points;
      hc.bidderSucceeded = handWonBeat->bidderSucceeded;
    }
    hc.winner = payload->winner ? payload->winner : (handWonBeat ? handWonBeat->team : std::nullopt);
    hc.lead = display.lead;
    hc.leadingTeam = display.leadingTeam;
    hc.bannerKey = s.bannerKey;
    hc.effectKey = s.effectKey;
    hc.busy = s.shareBusy;
    hc.beatNumber = beatNumber;
    hc.beatDuration = tween ? std::chrono::duration_cast<rt::Millis>(tween->duration) : rt::Millis(0);
    hc.manualFlight = s.manualFlight;
    if (handWonBeat && !matchIdle) {
      hc.onDismiss = [this] { onHandOverDismiss(); };
    } else {
      hc.onDismiss = [this] {
        if (state_->player) state_->player->finishBeat();
      };
    }
    if (config_.mode == "online") {
      hc.primaryLabel = "Back to Home";
      hc.onPrimary = [this] { quit(); };
    } else {
      hc.primaryLabel = "Play Again";
      hc.onPrimary = [this] { handleRestart(); };
      hc.onSecondary = [this] { quit(); };
    }
    if (!s.handOver) s.handOver = make<BoliHandOverLayer>(hc);
    else s.handOver->update(hc);
    tableLayers.push_back(ui::Positioned::fill(s.handOver));
  } else {
    s.handOver.reset();
  }
  auto tableStack = make<ui::Stack>(std::move(tableLayers), ui::Alignment::topLeft(), ui::StackFit::expand);

  table::HandConfig handConfig;
  handConfig.cards = s.suitOrder.sort(view.ownHand);
  handConfig.pendingCard = pendingCard;
  handConfig.legal = legal;
  handConfig.enabled = controls.canPlay;
  handConfig.onPlay = [this](const game::Card& card, std::optional<Point> fromGlobal) {
    state_->releasePoint = rootLocal(fromGlobal);
    act(player::PlayCardAction(card));
  };
  if (!s.hand) {
    s.hand = make<table::InteractiveHand>(handConfig);
    s.hand->setKey(s.handKey);
  } else {
    s.hand->update(handConfig);
  }

  auto column = make<ui::Column>(std::vector<NodePtr>{
      make<ui::SizedBox>(std::nullopt, 8.0), s.ledger, lineRow, make<ui::SizedBox>(std::nullopt, 8.0),
      make<ui::Expanded>(tableStack), s.hand, make<ui::SizedBox>(std::nullopt, 6.0)},
      ui::FlexOptions{ui::MainAxisAlignment::start, ui::CrossAxisAlignment::stretch});
  layers.push_back(ui::Positioned::fill(column));

  // ---- the beat's flying cards: a card played, or the trick swept away
  const bool cardBeat = beat && tweenActive && beat->kind == BoliPlayKind::cardPlayed && beat->seat && beat->card;
  const bool sweepBeat = trickWonBeat && tweenActive && !view.currentTrick.plays.empty();
  if (cardBeat || sweepBeat) {
    if (!s.flyingCard || s.flyingCardBeat != beatNumber) {
      BoliFlyingCardConfig fc;
      fc.size = layout.tableCard();
      fc.duration = std::chrono::duration_cast<rt::Millis>(tween->duration);
      if (cardBeat) {
        int seat = *beat->seat;
        fc.cards.push_back({*beat->card, [this, seat, beat] { return flightOrigin(seat, beat.get()); },
                            [this, seat] { return rootLocal(centerOf(state_->slotKeys[seat])); }});
      } else {
        fc.sweep = true;
        int winner = *beat->winnerSeat;
        for (const auto& p : view.currentTrick.plays)
          fc.cards.push_back({p.card, [this, seat = p.seat] { return rootLocal(centerOf(state_->slotKeys[seat])); },
                              [this, winner] { return rootLocal(centerOf(state_->seatKeys[winner])); }});
      }
      s.flyingCard = make<BoliFlyingCard>(fc);
      s.flyingCardBeat = beatNumber;
    }
    layers.push_back(ui::Positioned::fill(make<ui::IgnorePointer>(s.flyingCard)));
  } else {
    s.flyingCard.reset();
  }

  // ---- the hand's points flying into the ledger
  std::string flyIdentity;
  BoliEffectFlightConfig ec;
  if (s.manualFlight && s.effectFlight && s.flightBeat) {
    flyIdentity = "manual-" + std::to_string(*s.flightBeat);
    ec.text = s.effectFlight->text;
    ec.color = s.effectFlight->color;
    ec.duration = BoliEffectFlight::kFlight;
    ec.start = 0;
    ec.from = [f = s.effectFlight->from] { return std::optional<Point>(f); };
    ec.to = [t = s.effectFlight->to] { return std::optional<Point>(t); };
  } else if (handWonBeat && tweenActive && !matchIdle && !s.effectText.empty()) {
    flyIdentity = "auto-" + std::to_string(beatNumber);
    ec.text = s.effectText;
    ec.color = s.effectColor;
    ec.duration = std::chrono::duration_cast<rt::Millis>(tween->duration);
    ec.start = BoliHandOverPhases::of(double(ec.duration.count())).flightStart;
    ec.from = [this] { return rootLocal(centerOf(state_->effectKey)); };
    ec.to = [this] { return rootLocal(centerOf(state_->ledgerKey)); };
  }
  if (flyIdentity.empty()) {
    s.effectFly.reset();
    s.effectFlyIdentity.clear();
  } else {
    if (!s.effectFly || s.effectFlyIdentity != flyIdentity) {
      s.effectFly = make<BoliEffectFlight>(ec);
      s.effectFlyIdentity = flyIdentity;
    }
    layers.push_back(ui::Positioned::fill(make<ui::IgnorePointer>(s.effectFly)));
  }

  // ---- the cut
  std::string cutIdentity;
  table::CutDeckConfig cc;
  cc.deckLength = 48;
  auto dealerCentre = [this, dealer = view.dealerSeat] { return centerOf(state_->seatKeys[dealer]); };
  if (controls.canCut) {
    cutIdentity = "own-" + std::to_string(view.handNumber);
    cc.cutterName = nameOf(view.turnSeat);
    cc.interactive = true;
    cc.onCut = [this](int index) { act(player::CutDeckAction(index)); };
    cc.handoffTarget = dealerCentre;
  } else if (controls.waitingForCut) {
    cutIdentity = "wait-" + std::to_string(view.handNumber);
    cc.cutterName = nameOf(view.turnSeat);
    cc.waiting = true;
    cc.onCut = [](int) {};
  } else if (showReplay) {
    cutIdentity = "replay-" + std::to_string(beatNumber);
    cc.cutterName = nameOf(beat->seat);
    int index = beat->cutIndex.value_or(24);
    cc.cutChooser = [index](int) { return index; };
    cc.handoffTarget = dealerCentre;
    cc.onCut = [this, beatNumber](int) {
      if (isMounted() && !state_->disposed) setState([this, beatNumber] { state_->replayedCutBeat = beatNumber; });
    };
  }
  if (cutIdentity.empty()) {
    s.cut.reset();
    s.cutIdentity.clear();
  } else {
    if (!s.cut || s.cutIdentity != cutIdentity) {
      s.cut = make<table::CutDeckOverlay>(*s.scheduler, cc);
      s.cutIdentity = cutIdentity;
    }
    layers.push_back(ui::Positioned::fill(s.cut));
  }

  // ---- bidding
  if (view.phase == RoundPhase::bidding && !handWonBeat && !matchIdle && !controls.canBid) {
    auto label = make<ui::Text>("Bidding\u2026", [] {
      auto t = ui::TextStyle{}.with(13, 600, ui::Color(0xFF8A8F99));
      t.letterSpacing = 0.5;
      return t;
    }());
    label->setKey("boli-bidding-label");
    layers.push_back(ui::Positioned::fill(make<ui::IgnorePointer>(make<ui::Center>(label))));
  }
  if (controls.canBid) {
    table::BidPanelConfig bc;
    bc.biddingRound = view.biddingRound;
    bc.minimum = view.highestBid ? view.highestBid->amount + 1 : view.bidMinimum;
    bc.highestBid = view.highestBid;
    if (view.highestBid) bc.bidderName = nameOf(view.highestBid->seat);
    bc.onBid = [this](int amount) { act(player::PlaceBidAction(amount)); };
    bc.onPass = [this] { act(player::PassBidAction::instance()); };
    bc.flightTarget = s.roleKeys[me];
    if (!s.bidPanel || s.bidPanelBeat != s.presented->beatCounter()) {
      s.bidPanel = make<table::BidPanel>(bc);
      s.bidPanelBeat = s.presented->beatCounter();
    } else {
      s.bidPanel->update(bc);
    }
    layers.push_back(ui::Positioned::fill(make<ui::Align>(ui::Alignment{0, 0.4}, s.bidPanel)));
  } else {
    s.bidPanel.reset();
  }

  // ---- the trump the bidder is asked for
  if (controls.canNameTrump) {
    if (!s.queltPrompt || s.queltPromptBeat != s.presented->beatCounter()) {
      s.queltPrompt = table::BoliQueltPrompt(
          [this](game::Suit suit) { act(player::DeclareQueltAction(suit)); }, s.badgeKey,
          s.seatKeys[*view.pendingQueltSeat]);
      s.queltPromptBeat = s.presented->beatCounter();
    }
    layers.push_back(ui::Positioned::fill(s.queltPrompt));
  } else {
    s.queltPrompt.reset();
  }

  // ---- options menu and toast
  if (s.menuOpen) {
    BoliOptionsMenuConfig mc;
    mc.online = config_.mode == "online";
    mc.onClose = [this] { setState([this] { state_->menuOpen = false; }); };
    if (config_.onShareInvite) mc.onShareInvite = config_.onShareInvite;
    if (!mc.online && config_.onRestart) mc.onRestart = [this] { handleRestart(); };
    mc.onQuit = [this] { quit(); };
    if (!s.menu) s.menu = make<BoliOptionsMenu>(mc);
    else s.menu->update(mc);
    layers.push_back(ui::Positioned::fill(s.menu));
  } else {
    s.menu.reset();
  }
  if (s.toast) layers.push_back(make<ui::Positioned>(ui::Positioned::Edges{0, 0, 0, {}, {}, {}}, boliToast(*s.toast)));

  auto root = make<ui::Stack>(std::move(layers), ui::Alignment::topLeft(), ui::StackFit::expand);
  root->setKey(s.rootKey);
  auto boundary = make<ui::RepaintBoundary>(root);
  boundary->setKey(s.boundaryKey);
  return boundary;
}

void BoliPlayerGameScreen::onHandOverDismiss() {
  auto& s = *state_;
  if (s.manualFlight || s.disposed || !s.player || !s.presented) return;
  const auto& tween = s.presented->activeTween();
  if (!tween) return;
  const int beatNumber = tween->beat;
  s.player->pause();
  auto from = rootLocal(centerOf(s.effectKey));
  auto to = rootLocal(centerOf(s.ledgerKey));
  if (!from || !to || s.effectText.empty()) {
    s.player->finishBeat();
    pulseLedgerGlow();
    return;
  }
  setState([&] {
    s.effectFlight = State::EffectFlight{*from, *to, s.effectText, s.effectColor};
    s.manualFlight = true;
    s.flightBeat = beatNumber;
  });
  s.flightTimer->cancel();
  s.flightTimer->start(BoliEffectFlight::kFlight, [this] {
    if (!isMounted() || state_->disposed) return;
    setState([this] {
      state_->effectFlight.reset();
      state_->flightBeat.reset();
      state_->manualFlight = false;
    });
    state_->handWonSeen = false;
    state_->player->finishBeat();
    pulseLedgerGlow();
  });
}

void BoliPlayerGameScreen::pulseLedgerGlow() {
  auto& s = *state_;
  if (!isMounted() || s.disposed || !s.glowTimer) return;
  s.glowTimer->cancel();
  setState([&] { s.ledgerGlow = true; });
  s.glowTimer->start(kGlow, [this] {
    if (isMounted() && !state_->disposed) setState([this] { state_->ledgerGlow = false; });
  });
}

}  // namespace zepo::tablescreens
