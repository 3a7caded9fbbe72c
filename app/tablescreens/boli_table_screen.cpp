// The Boli table screen: owns the presented state and the event player of
// one match, decodes what is presented once per change, builds the table
// from it layer by layer and turns the user's input into player actions.
#include "app/tablescreens/boli_table_screen.hpp"

#include <cmath>

#include "app/chrome/theme.hpp"
#include "app/game/boli_model.hpp"
#include "app/game/boli_rules.hpp"
#include "app/game/card_labels.hpp"
#include "app/online/voice_chat_controller.hpp"
#include "app/player/boli_play.hpp"
#include "app/player/event_player.hpp"
#include "app/player/presented_state.hpp"
#include "app/rt/error_sink.hpp"
#include "app/rt/lifetime.hpp"
#include "app/rt/timer.hpp"
#include "app/session/display_adapters.hpp"
#include "app/shell/analytics.hpp"
#include "app/shell/avatar_catalog.hpp"
#include "app/shell/haptics.hpp"
#include "app/shell/image_assets.hpp"
#include "app/shell/sounds.hpp"
#include "app/social/game_center_reporter.hpp"
#include "app/social/share_texts.hpp"
#include "app/table/backdrops.hpp"
#include "app/table/bid_panel.hpp"
#include "app/table/bid_score_line.hpp"
#include "app/table/boli_prompt.hpp"
#include "app/table/bot_face.hpp"
#include "app/table/cut_deck.hpp"
#include "app/table/game_layout.hpp"
#include "app/table/interactive_hand.hpp"
#include "app/table/ledger_panel.hpp"
#include "app/table/options_menu.hpp"
#include "app/table/reaction_controller.hpp"
#include "app/table/reaction_picker.hpp"
#include "app/table/score_line.hpp"
#include "app/tablescreens/boli_banners.hpp"
#include "app/tablescreens/boli_effects.hpp"
#include "app/tablescreens/boli_screen_parts.hpp"
#include "app/tablescreens/boli_screen_rules.hpp"
#include "app/tablescreens/boli_table_area.hpp"
#include "app/tablescreens/result_capture.hpp"
#include "app/tablescreens/table_screen_common.hpp"
#include "app/table/table_texts.hpp"
#include "app/table/top_toast.hpp"
#include "app/table/voice_chat_button.hpp"
#include "app/online/match_notices.hpp"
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
// How long the ledger's glow stays lit. pulseLedgerGlow restarts the full time when a second pulse
// comes before it has run out.
constexpr rt::Millis kGlow{480};
constexpr double kBoliBottomGap = 6;
// The bid panel's full height with its backdrop, and its margin to the seats.
constexpr double kBidPanelFullHeight = 230;
// Kept at both ends of the band, so bidPanelBand needs at least 8 units between the label above
// and the role band below before it gives a band.
constexpr double kBidPanelMargin = 4;
// Between the name of the seat across and a banner.
constexpr double kBannerGap = 4;
constexpr const char* kShareTitle = "3v3";
}  // namespace

// What is presented, decoded once per change of the presented state.
struct BoliFrame {
  // Borrowed from the presented state. Each notification builds a new frame, or drops the old one,
  // so the pointer is read from the current frame and not kept elsewhere.
  const session::MatchViewPayload* payload = nullptr;
  game::boli::PlayerView view;
  std::vector<game::PlayerInfo> players;
  game::boli::MatchState display;  // lead and leader before a running hand_won beat
  int me = 0;
  // The seat's parity: seats 0, 2 and 4 are team 0, seats 1, 3 and 5 are team 1.
  int myTeam = 0;
  // The running beat.
  bool tweenActive = false;
  // Stays -1 when no beat runs. The match memory stores this number to tell a repeated
  // notification of one beat from a new beat.
  int beatNumber = -1;
  rt::Micros duration{0};
  BoliPlayPtr beat;
  // Empty without a beat, and also when the target's view could not be decoded, so readers check
  // it even while tweenActive is true.
  std::optional<game::boli::PlayerView> target;  // the view the beat leads to
  const session::MatchViewPayload* targetPayload = nullptr;
  bool handWonBeat = false;
  bool trickWonBeat = false;
  // Can already be true while a beat is still running. matchIdle is the stricter flag: the match
  // is complete and nothing is being animated, which is when the match banner takes over from the
  // hand banner.
  bool complete = false;
  bool matchIdle = false;
  // Implies that the beat has both an amount and a seat; syncBidCaps dereferences them on the
  // strength of this flag.
  bool bidCapAnimating = false;
  bool ownManualBid = false;
  // Derived from the view.
  std::vector<game::Card> hand;   // in the display order of its suits
  std::vector<game::Card> legal;  // on the user's turn to play
  // The user's own card while its card_played beat runs. The hand is told of it because the card
  // is in flight and not yet settled on the table.
  std::optional<game::Card> pendingCard;
  std::optional<BidCaps> stackCaps;
  // Filled during a hand_won beat only, and left empty if working it out threw. The report, the
  // flight and the banner each take it as optional.
  std::optional<HandOverInfo> handOver;
  bool showReplay = false;
  std::optional<int> winningSeat;       // the trick's leader the table highlights
  std::optional<int> targetLeaderSeat;  // leads the trick once a flying card lands

  // Null outside a hand_won beat, so a caller can test one pointer instead of the flag and the
  // kind.
  const BoliPlay* handWonPlay() const { return handWonBeat ? beat.get() : nullptr; }
};

// The order of the members matters at destruction, which runs backwards: the subscriptions go
// before the objects they listen to, and the event player goes before the presented state it was
// built on.
struct BoliPlayerGameScreen::State {
  // ---- owned for the screen's life
  rt::Scheduler* scheduler = nullptr;
  std::unique_ptr<player::PresentedState> presented;
  std::unique_ptr<player::EventPlayer> player;
  std::unique_ptr<table::ReactionController> reactions;
  std::unique_ptr<online::TimedToast> toast;  // the kick toast
  rt::ListenerSubscription presentedSub, reactionsSub, voiceSub, toastSub;
  session::Detach detachReactions;
  // Told after each presented change whether the user has something to play, bid or name.
  shell::TurnPlayHaptic turnHaptic;
  game::HandSuitOrder suitOrder;
  // Source of the tokens given to after-frame callbacks and to the share. dispose ends it, and a
  // callback that runs later sees its token as dead and returns before touching the screen.
  rt::Lifetime lifetime;
  std::shared_ptr<const void> soundPlayersKept;  // while mounted
  bool disposed = false;
  struct Timers {
    std::unique_ptr<rt::Timer> flight, glow;
    // The timers exist only once didMount has got a scheduler, so each is checked for null;
    // dispose may run on a screen that was never mounted.
    void cancelAll() {
      for (auto* t : {flight.get(), glow.get()})
        if (t) t->cancel();
    }
  } timers;

  // ---- keys of the boxes flights start from or land on
  struct Keys {
    // The same strings are set on the boxes in build and looked up in the tree when a flight or a
    // panel is measured. A name label's key is the seat key with "-label" appended.
    std::string boundary = "boli-boundary", root = "boli-root", hand = "boli-hand", badge = "boli-badge",
                ledger = "boli-ledger", banner = "boli-banner", effect = "boli-effect";
    std::array<std::string, 6> seat, role, slot;
    std::array<std::string, 2> stack{"boli-stack-0", "boli-stack-1"};
    Keys() {
      for (int s = 0; s < 6; ++s) {
        seat[s] = "boli-seat-" + std::to_string(s);
        role[s] = "boli-role-" + std::to_string(s);
        slot[s] = "boli-slot-" + std::to_string(s);
      }
    }
  } keys;

  // ---- what is presented now
  std::optional<BoliFrame> frame;

  // ---- the user's view of the screen
  bool menuOpen = false;
  bool shareBusy = false;
  // In the root's coordinates: where the user last let go of a played card. It is empty when that
  // play came without a point, and flightOrigin then falls back to the hand.
  std::optional<Point> releasePoint;  // kept across restarts
  std::optional<ui::Rect> bidBand;    // where the bid panel goes (bidPanelBand)

  // ---- the memory of one match: a restart drops it as a whole
  struct HandEnd {
    // The hand_won beat whose flight state was last reset. Without it a repeated notification of
    // the same beat would wipe a flight that has already been measured.
    std::optional<int> lastHandWonBeat;
    std::optional<BoliHandEffectFlight> effectFlight;
    // True from the user's dismissal of the hand banner until the flight's timer fires. It blocks
    // a second dismissal and keeps the automatic flight from measuring over the manual one.
    bool manualFlight = false;
    // The beat effectFlight was measured for. A flight is used only if this matches, so points
    // measured for one hand are not flown in the next.
    std::optional<int> flightBeat;
    bool ledgerGlow = false;
    // A latch: set while a hand_won beat is presented and cleared once its end has been handled,
    // so that one hand gives one glow.
    bool handWonSeen = false;
  };
  // The capacities of the two stacks around a bid. "settled" is the last state at rest, "before"
  // and "after" are the two ends of the running animation and are empty at other times.
  struct BidCapMemory {
    std::optional<BidCaps> settled;
    std::optional<int> beat;
    std::optional<BidCaps> before, after;
  };
  struct MatchMemory {
    // The cut replay that has run to its end; buildCut leaves that beat's replay out from then on.
    std::optional<int> replayedCutBeat;
    // The hand already reported, so that several notifications during one beat count it once in
    // the analytics and in the game report.
    std::optional<int> reportedHandBeat;
    bool matchCompleteTold = false;
    HandEnd handEnd;
    BidCapMemory caps;
  } match;

  // ---- child components kept across rebuilds, with the identity they show
  struct Children {
    std::shared_ptr<table::TableBackdrop> backdrop;
    std::shared_ptr<table::InteractiveHand> hand;
    std::shared_ptr<table::LedgerPanel> ledger;
    std::shared_ptr<BoliTableArea> area;
    std::shared_ptr<table::CutDeckOverlay> cut;
    std::string cutIdentity;
    std::shared_ptr<table::BidPanel> bidPanel;
    // Compared with the presented state's beat counter, not with the frame's beat number, which is
    // -1 whenever the user can act between beats.
    int bidPanelBeat = -1;
    std::shared_ptr<table::SuitSelectPrompt> queltPrompt;
    int queltPromptBeat = -1;
    std::shared_ptr<table::BidScoreLine> scoreLine;
    int scoreLineHand = -1;
    std::shared_ptr<table::RoundScoreLine> roundLine;
    std::shared_ptr<BoliCrossFade> lineFade;
    std::shared_ptr<BoliFxLayer> fx;
    // The frame's beat number, since the effects exist only while a beat runs; -1 when there is no
    // layer.
    int fxBeat = -1;
    std::shared_ptr<BoliEffectFlyOverlay> effectFly;
    std::string effectFlyIdentity;
    std::shared_ptr<BoliHandOverLayer> handOver;
    std::shared_ptr<table::OptionsMenu> menu;
    std::shared_ptr<table::ReactionPicker> picker;
    NodePtr optionsCorner;
    table::TopToastSlot kickToast;
  } children;
};

// Starts nothing: the scheduler may have to come from the tree, which is there only after
// mounting.
BoliPlayerGameScreen::BoliPlayerGameScreen(BoliTableScreenConfig config)
    : config_(std::move(config)), state_(std::make_unique<State>()) {}

BoliPlayerGameScreen::~BoliPlayerGameScreen() { dispose(); }

// Without a port the seat is 0, so the accessors work on a screen that has no match yet.
int BoliPlayerGameScreen::mySeat() const { return config_.port ? config_.port->mySeat() : 0; }

std::string BoliPlayerGameScreen::nameOf(std::optional<int> seat) const {
  return table::tableSeatName(config_.port ? config_.port->players() : std::vector<game::PlayerInfo>{}, seat);
}

player::EventPlayer* BoliPlayerGameScreen::eventPlayer() const { return state_->player.get(); }
player::PresentedState* BoliPlayerGameScreen::presented() const { return state_->presented.get(); }
// Returns a reference, so the case without a toast object needs a value that outlives the call;
// the static empty optional is that value.
const std::optional<std::string>& BoliPlayerGameScreen::toast() const {
  static const std::optional<std::string> none;
  return state_->toast ? state_->toast->message() : none;
}
bool BoliPlayerGameScreen::menuOpen() const { return state_->menuOpen; }
void BoliPlayerGameScreen::closeMenu() {
  if (state_->menuOpen) setState([this] { state_->menuOpen = false; });
}
// Closes one overlay per call, the menu before the reaction picker, and says whether it closed
// one. With both open, the first call closes the menu and the second the picker.
bool BoliPlayerGameScreen::closeOverlay() {
  if (state_->menuOpen) {
    closeMenu();
    return true;
  }
  if (auto& picker = state_->children.picker; picker && picker->isOpen()) {
    picker->setOpen(false);
    return true;
  }
  return false;
}
// Compares and replaces just the seat maps part of the configuration. Equal maps cause no rebuild,
// so the host may call this as often as it likes.
void BoliPlayerGameScreen::updateSeats(TableSeatMaps seats) {
  if (static_cast<const TableSeatMaps&>(config_) == seats) return;
  static_cast<TableSeatMaps&>(config_) = std::move(seats);
  rebuild();
}
bool BoliPlayerGameScreen::ledgerGlow() const { return state_->match.handEnd.ledgerGlow; }
bool BoliPlayerGameScreen::shareBusy() const { return state_->shareBusy; }
// This and the accessors below give null while their component is not on screen, because build
// resets the pointer when the layer is not needed.
table::CutDeckOverlay* BoliPlayerGameScreen::cutOverlay() const { return state_->children.cut.get(); }
table::BidPanel* BoliPlayerGameScreen::bidPanel() const { return state_->children.bidPanel.get(); }
table::SuitSelectPrompt* BoliPlayerGameScreen::queltPrompt() const { return state_->children.queltPrompt.get(); }
table::InteractiveHand* BoliPlayerGameScreen::hand() const { return state_->children.hand.get(); }
BoliHandOverLayer* BoliPlayerGameScreen::handOver() const { return state_->children.handOver.get(); }
BoliFxLayer* BoliPlayerGameScreen::effects() const { return state_->children.fx.get(); }
BoliEffectFlyOverlay* BoliPlayerGameScreen::effectFlight() const { return state_->children.effectFly.get(); }
table::BidScoreLine* BoliPlayerGameScreen::scoreLine() const { return state_->children.scoreLine.get(); }
table::ReactionController* BoliPlayerGameScreen::reactions() const { return state_->reactions.get(); }
table::OptionsMenu* BoliPlayerGameScreen::optionsMenu() const { return state_->children.menu.get(); }
table::ReactionPicker* BoliPlayerGameScreen::reactionPicker() const { return state_->children.picker.get(); }

// ---------------------------------------------------------------- lifecycle

void BoliPlayerGameScreen::didMount() {
  auto& s = *state_;
  // Taken before the early returns, so a screen that mounts without a port or scheduler holds the
  // sound players too. didUnmount gives them back.
  s.soundPlayersKept = shell::keepSoundPlayers();
  // A second mount keeps the player it has, and a disposed screen is not brought back to life.
  if (s.player || s.disposed) return;
  // The configured scheduler wins over the tree's, so a host can drive the screen's time itself.
  s.scheduler = config_.scheduler ? config_.scheduler : (tree() ? tree()->scheduler() : nullptr);
  // With either missing nothing is started, no frame arrives, and build goes on showing the
  // waiting spinner.
  if (!s.scheduler || !config_.port) return;
  s.toast = std::make_unique<online::TimedToast>(*s.scheduler);
  s.toastSub = s.toast->listen([this] { rebuild(); });
  s.timers.flight = std::make_unique<rt::Timer>(*s.scheduler);
  s.timers.glow = std::make_unique<rt::Timer>(*s.scheduler);
  s.presented = std::make_unique<player::PresentedState>();
  s.player = std::make_unique<player::EventPlayer>(player::boliPlaybook(), *config_.port, *s.presented, *s.scheduler);
  s.reactions = std::make_unique<table::ReactionController>(*s.scheduler);
  s.presentedSub = s.presented->listen([this] { onPresented(); });
  s.reactionsSub = s.reactions->listen([this] { rebuild(); });
  // The seats show who speaks and who is muted.
  if (config_.voiceChat && !config_.voiceChat->notifierDisposed())
    s.voiceSub = config_.voiceChat->listen([this] { rebuild(); });
  s.player->start();
  // The port hands back a function that ends the subscription; dispose calls it. The callbacks go
  // through state_ and check for the controller instead of capturing it.
  s.detachReactions = config_.port->attachReactions(
      [this](int seat, const std::string& code) {
        if (state_->reactions) state_->reactions->showEmote(seat, code);  // unknown codes are dropped
      },
      [this](int seat, const std::string& reason) { showKickedToast(seat, reason); },
      [this](int seat, const std::string& code) {
        if (state_->reactions) state_->reactions->showSticker(seat, code);
      });
}

void BoliPlayerGameScreen::didUnmount() {
  // Released here and not in dispose, since it belongs to being mounted; dispose can also be
  // reached from the destructor.
  state_->soundPlayersKept.reset();
  dispose();
}

// Can be called from both unmounting and the destructor; the flag makes the second call do
// nothing. It stays set, so the screen cannot be started again afterwards.
void BoliPlayerGameScreen::dispose() {
  auto& s = *state_;
  if (s.disposed) return;
  s.disposed = true;
  // First the tokens die and the timers stop, so that nothing delayed can run into the
  // half-dismantled state below.
  s.lifetime.end();
  s.timers.cancelAll();
  // The listener goes before the toast is cleared, so the clearing does not come back as a request
  // to rebuild.
  s.toastSub.reset();
  if (s.toast) s.toast->clear();
  // The player is disposed before the presented state it works on, and the screen stops listening
  // before that state is disposed.
  if (s.player) s.player->dispose();
  s.presentedSub.reset();
  if (s.presented) s.presented->dispose();
  s.voiceSub.reset();
  if (s.detachReactions) {
    // Moved out and nulled before the call, so a re-entrant path finds no detach function left to
    // call again.
    auto detach = std::move(s.detachReactions);
    s.detachReactions = nullptr;
    detach();
  }
  s.reactionsSub.reset();
  if (s.reactions) s.reactions->dispose();
}

// The one gate for rebuild requests from listeners and delayed work: after unmounting or dispose
// they are dropped here, so callers need no check of their own.
void BoliPlayerGameScreen::rebuild() {
  if (isMounted() && !state_->disposed) markNeedsBuild();
}

// ---------------------------------------------------------------- what is presented

void BoliPlayerGameScreen::onPresented() {
  auto& s = *state_;
  if (s.disposed || !s.presented) return;
  const auto* payload = s.presented->payload();
  if (!payload) {
    s.frame.reset();
    rebuild();
    return;
  }
  BoliFrame f;
  // These decodes are needed for any table at all, so they share one guard and fail together. The
  // later ones are guarded one by one, and a failure there costs just that part of the picture.
  const bool decoded = rt::runGuarded("BoliPlayerGameScreen.present", [&] {
    f.payload = payload;
    f.view = game::boli::PlayerView::fromJson(payload->view);
    f.players = config_.port->players();
    f.display = session::boliToDisplayMatch(f.players, *payload);
  });
  if (!decoded) {
    s.frame.reset();
    rebuild();
    return;
  }
  f.me = mySeat();
  f.myTeam = f.me & 1;
  const auto& tween = s.presented->activeTween();
  f.tweenActive = tween.has_value();
  if (tween) {
    f.beatNumber = tween->beat;
    f.duration = tween->duration;
    // Null when there is no play of this type, although tweenActive is true. That is why the code
    // below tests the beat pointer and not only the flag.
    f.beat = std::dynamic_pointer_cast<const BoliPlay>(tween->play);
    f.targetPayload = &tween->target;
    rt::runGuarded("BoliPlayerGameScreen.present target",
                   [&] { f.target = game::boli::PlayerView::fromJson(tween->target.view); });
  }
  const auto* beat = f.beat.get();
  f.handWonBeat = beat && beat->kind == BoliPlayKind::handWon;
  // Needs a winner as well: a trick_won beat without a seat is treated as an ordinary beat.
  f.trickWonBeat = beat && beat->kind == BoliPlayKind::trickWon && beat->winnerSeat;
  f.complete = payload->status == game::MatchStatus::complete;
  f.matchIdle = f.complete && !f.tweenActive;
  // Tests everything syncBidCaps will dereference, so the flag alone is enough there.
  f.bidCapAnimating = beat && beat->kind == BoliPlayKind::bidMade && beat->amount && beat->seat && f.tweenActive;
  f.ownManualBid = boliOwnManualBid(beat, f.me);
  f.showReplay = f.tweenActive && boliShowsCutReplay(beat, f.beatNumber, f.me, s.match.replayedCutBeat);
  // Playing waits until no trump choice is pending. In any other situation legal stays empty, and
  // buildColumn does not pass it on.
  if (f.view.phase == RoundPhase::playing && !f.view.pendingQueltSeat && f.view.turnSeat == f.me) {
    std::optional<game::Suit> led;
    // The first card laid decides the suit to follow. On an empty trick led stays empty, which
    // tells the rules that the user leads.
    if (!f.view.currentTrick.plays.empty()) led = f.view.currentTrick.plays.front().card.suit;
    // When the engine cannot answer, the whole hand is offered (as on the
    // Quelt table): the engine still refuses a card that may not be played.
    if (!rt::runGuarded("BoliPlayerGameScreen.legalMoves",
                        [&] { f.legal = game::boli::legalMoves(f.view.ownHand, led); }))
      f.legal = f.view.ownHand;
  }
  // Set for the user's own card only; another seat's card has no place in the hand that is drawn
  // here.
  if (beat && beat->kind == BoliPlayKind::cardPlayed && beat->seat == f.me) f.pendingCard = beat->card;
  // The sorter lives in the state and not in the frame, so the same one orders the hand from one
  // change to the next.
  f.hand = s.suitOrder.sort(f.view.ownHand);
  f.stackCaps = table::stackCapacities(f.view, f.myTeam);
  // Fills a table configuration with just the trick's part to ask boliWinningSeat. If the rules
  // throw, winningSeat stays empty and the table is drawn without a highlight.
  rt::runGuarded("BoliPlayerGameScreen.trickLeader", [&] {
    BoliTableAreaConfig trick;
    trick.view = f.view;
    trick.beat = f.beat;
    trick.tweenActive = f.tweenActive;
    trick.trickWonBeat = f.trickWonBeat;
    if (beat && beat->kind == BoliPlayKind::cardPlayed && f.target) {
      trick.targetTrick = f.target->currentTrick;
      // Asked of the target's trick, which includes the flying card, so the answer is who leads
      // after it has landed. winningSeat below is for the table as it is drawn now.
      if (auto leader = game::boli::currentTrickLeader(f.target->currentTrick, f.target->queltSuit))
        f.targetLeaderSeat = leader->seat;
    }
    f.winningSeat = boliWinningSeat(trick);
  });
  if (f.handWonBeat)
    rt::runGuarded("BoliPlayerGameScreen.handOver", [&] {
      // Takes the view and the standing from before the beat, together with the beat itself, so
      // the banner can show the hand's points as a change still to come.
      f.handOver = HandOverInfo::of(beat, f.view, f.display, [this](std::optional<int> seat) { return nameOf(seat); });
    });
  // The local frame is moved from here on, so everything below reads the stored one. The raw beat
  // pointer would still hold, as moving the shared pointer leaves the play where it is.
  s.frame = std::move(f);

  const auto& frame = *s.frame;
  const bool canAct = s.player && s.player->canAct();
  const auto controls = BoliControls::of(frame.view, frame.me, canAct, frame.tweenActive);
  // Called on each change, with false as well, so that it can notice the moment when the turn
  // comes to the user.
  s.turnHaptic.update(controls.canPlay || controls.canBid || controls.canNameTrump);
  syncHandEnd(frame);
  // During the beat and not after it, because the beat's target tells how the match stands after
  // the hand and is gone once the beat ends.
  if (frame.handWonBeat && frame.tweenActive) reportHandIfNeeded(frame);
  if (frame.complete) tellMatchComplete();
  syncBidCaps(frame);
  rebuild();
}

// Follows a hand_won beat through its start and its end. A new beat number clears what the last
// hand left behind; the first change with no beat running after it clears the flight and starts
// the ledger's glow.
void BoliPlayerGameScreen::syncHandEnd(const BoliFrame& f) {
  auto& s = *state_;
  auto& h = s.match.handEnd;
  if (f.handWonBeat) {
    h.handWonSeen = true;
  } else if (h.handWonSeen && !f.tweenActive) {
    // The hand's beat has ended: the ledger takes the new lead and glows.
    h.handWonSeen = false;
    h.manualFlight = false;
    h.flightBeat.reset();
    h.effectFlight.reset();
    // After the frame, so the ledger has been built with the new lead before it lights up. A
    // dismissed banner does not come this way: its flight timer has cleared handWonSeen and pulses
    // the glow itself.
    if (s.scheduler)
      s.scheduler->afterFrame([this, alive = s.lifetime.token()] {
        if (alive) pulseLedgerGlow();
      });
  }
  // With beat 12 presented three times, the first pass stores 12 and resets; the other two find 12
  // already stored and leave a measured flight alone.
  if (f.handWonBeat && h.lastHandWonBeat != f.beatNumber) {
    h.lastHandWonBeat = f.beatNumber;
    h.manualFlight = false;
    h.flightBeat.reset();
    h.effectFlight.reset();
    // A manual flight of the previous hand may still be timed; its callback would finish the new
    // beat early.
    if (s.timers.flight) s.timers.flight->cancel();
  }
}

void BoliPlayerGameScreen::syncBidCaps(const BoliFrame& f) {
  auto& caps = state_->match.caps;
  if (f.bidCapAnimating) {
    // "before" and "after" are taken once per bid. A second pass could find "settled" already
    // moved on by the score line's onSettled, and the animation would then start from its own end.
    if (caps.beat == f.beatNumber) return;
    caps.beat = f.beatNumber;
    // The bid is animated from what was last seen at rest, not from the frame's own capacities.
    caps.before = caps.settled;
    caps.after = table::capsForBid(*f.beat->amount, f.myTeam, *f.beat->seat);
    return;
  }
  caps.beat.reset();
  caps.before.reset();
  caps.after.reset();
  // A view without capacities leaves the last settled ones in place.
  if (f.stackCaps) caps.settled = f.stackCaps;
}

void BoliPlayerGameScreen::reportHandIfNeeded(const BoliFrame& f) {
  auto& s = *state_;
  if (s.match.reportedHandBeat == f.beatNumber) return;
  // Marked before the check for handOver, so a hand whose points could not be worked out is passed
  // over once and not tried again on each notification.
  s.match.reportedHandBeat = f.beatNumber;
  if (!f.handOver) return;
  // The presented payload is the state before the beat; whether this hand
  // ends the match, and who won it, is known from the beat's target.
  const auto& after = f.targetPayload ? *f.targetPayload : *f.payload;
  const bool complete = after.status == game::MatchStatus::complete;
  const int team = f.handOver->awardedTeam, points = f.handOver->points;
  shell::track("round_completed", {{"game_type", "boli"}, {"mode", analyticsName(config_.mode)}});
  if (complete) {
    // The host hears of the end while the last hand is still being animated. When the completed
    // payload is presented later, the flag in the match memory keeps it from being told twice.
    tellMatchComplete();
    // A complete match without a named winner is counted for the team that took this last hand.
    const int winner = after.winner ? *after.winner : team;
    shell::track("game_completed",
                 {{"game_type", "boli"}, {"mode", analyticsName(config_.mode)}, {"won", f.myTeam == winner}});
  }
  // The payload still holds the standing before the hand, so the one after it is computed from the
  // hand's team and points. The report carries both, which lets its receiver see a change of lead.
  const BoliStanding before{f.display.lead, f.display.leadingTeam};
  const BoliStanding standing = BoliStanding::after(before, team, points);
  if (auto* reporter = social::gameCenterReporter()) {
    social::BoliHandReport r;
    r.awardedTeam = team;
    r.connectivity = gcConnectivity(config_.mode);
    r.leadAfter = standing.lead;
    r.leadBefore = before.lead;
    r.leadingTeamAfter = standing.leadingTeam;
    r.leadingTeamBefore = before.leadingTeam;
    r.matchComplete = complete;
    r.matchKey = config_.gcMatchKey;
    r.matchWinner = after.winner;
    r.myTeam = f.myTeam;
    r.aiLevel = config_.aiLevel;
    reporter->reportBoliHand(r);
  }
}

// The host hears of the match's end once (a restart lets it hear again).
void BoliPlayerGameScreen::tellMatchComplete() {
  auto& told = state_->match.matchCompleteTold;
  if (told) return;
  // Set before the callback, which may itself lead back here.
  told = true;
  if (config_.onMatchComplete) config_.onMatchComplete();
}

// ---------------------------------------------------------------- actions

void BoliPlayerGameScreen::act(const player::PlayerAction& action) {
  if (state_->player && !state_->disposed) state_->player->act(action);
}

void BoliPlayerGameScreen::showKickedToast(int seat, const std::string& reason) {
  auto& s = *state_;
  if (!isMounted() || s.disposed || !s.toast) return;
  s.toast->showSeatKicked(table::tableKickedToastText(config_.port->players(), seat, reason));
}

void BoliPlayerGameScreen::quit() {
  if (config_.onQuit) config_.onQuit();
}

// Clears what was remembered of the old match before the host is told, so events of the new one
// meet empty memory: its beats are reported again, and its end can be announced again.
void BoliPlayerGameScreen::handleRestart() {
  auto& s = *state_;
  setState([&] {
    s.menuOpen = false;
    s.match = {};
    // Both timers' callbacks write to the match memory and one of them finishes a beat, so neither
    // may outlive the match it was started for.
    if (s.timers.flight) s.timers.flight->cancel();
    if (s.timers.glow) s.timers.glow->cancel();
  });
  if (config_.onRestart) config_.onRestart();
}

// Shown at the user's own seat at once and then sent, so the reaction does not wait for an answer.
// Without a controller nothing is sent either.
void BoliPlayerGameScreen::sendEmote(const std::string& code) {
  if (!state_->reactions) return;
  state_->reactions->showEmote(mySeat(), code);
  config_.port->sendEmote(code);
}

void BoliPlayerGameScreen::sendSticker(const std::string& code) {
  if (!state_->reactions) return;
  state_->reactions->showSticker(mySeat(), code);
  config_.port->sendSticker(code);
}

void BoliPlayerGameScreen::openProfile(int seat) {
  // The user's own seat has no profile to open from the table.
  if (!state_->scheduler || seat == mySeat()) return;
  const auto roster = config_.port->players();
  std::optional<ui::Image> avatar;
  for (const auto& p : roster)
    if (auto path = p.seat == seat ? shell::resolvedAvatarAssetPath(p.avatarId) : std::nullopt)
      avatar = shell::avatarAssetImage(*path, 96, table::kAvatarDecodeRatio);
  // Copies the shared options part of the configuration, then puts in the scheduler actually in
  // use, since the configured one may be null when the tree's was taken.
  TableScreenOptions options = config_;
  options.scheduler = state_->scheduler;
  openSeatProfile(*this, options, roster, seat, avatar);
}

// A share pauses the beat and keeps the banner up until it has finished,
// also after a failed share, whose error then goes to the error sink.
void BoliPlayerGameScreen::shareResult(const std::string& text) {
  auto& s = *state_;
  s.player->pause();
  setState([&] { s.shareBusy = true; });
  shareTableResult(config_.share, *s.scheduler, *tree(), s.keys.boundary, text, kShareTitle, s.lifetime.token(),
                   [this] {
                     setState([this] { state_->shareBusy = false; });
                     if (state_->player) state_->player->resume();
                   });
}

void BoliPlayerGameScreen::shareHandResult() {
  auto& s = *state_;
  if (s.shareBusy || !s.frame || !s.player || !tree()) return;
  const auto& f = *s.frame;
  const auto* play = f.handWonPlay();
  // The text needs both the team and the points, so a play without either has nothing to share.
  if (!play || !play->team || !play->points) return;
  const bool won = f.myTeam == *play->team;
  // Whether the points extend the lead. With a lead of 0 they count as extending it; with team 1
  // in the lead and the hand going to team 0 they cut into it. measureEffectFlight uses the same
  // rule, so the shared text agrees with the banner's flight.
  const bool towardLeader = f.display.lead > 0 ? *play->team == f.display.leadingTeam : true;
  shareResult(social::boliHandShareMessage(table::handEffectCopy(towardLeader, *play->points), won));
}

void BoliPlayerGameScreen::shareMatchResult(int winningTeam) {
  auto& s = *state_;
  if (s.shareBusy || !s.player || !tree()) return;
  // The user's team again by parity: from seat 4, a win of team 0 is the user's own.
  shareResult(social::boliMatchShareMessage(winningTeam == (mySeat() & 1)));
}

// ---------------------------------------------------------------- the hand's points

void BoliPlayerGameScreen::onHandOverDismiss() {
  auto& s = *state_;
  auto& h = s.match.handEnd;
  if (h.manualFlight || s.disposed || !s.player || !s.presented) return;
  const auto& tween = s.presented->activeTween();
  const auto* play = tween ? dynamic_cast<const BoliPlay*>(tween->play.get()) : nullptr;
  // No hand is being shown any more, for example because the beat has moved on since the tap, so
  // there is nothing to fly and the player is just told to finish.
  if (!play || play->kind != BoliPlayKind::handWon) {
    s.player->finishBeat();
    return;
  }
  // Copied out, because the tween is held by reference and belongs to the presented state.
  const int beatNumber = tween->beat;
  // Otherwise the beat's own time could run out during the flight and take away the banner the
  // points are leaving from.
  s.player->pause();
  auto flight = measureEffectFlight();
  if (!flight) {
    s.player->finishBeat();
    pulseLedgerGlow();
    return;
  }
  // Flight, flag and beat are set in one step, as buildEffectFlight needs all three to show the
  // manual flight.
  setState([&] {
    h.effectFlight = flight;
    h.manualFlight = true;
    h.flightBeat = beatNumber;
  });
  s.timers.flight->cancel();
  s.timers.flight->start(kBoliHandEffectFlight, [this] {
    if (!isMounted() || state_->disposed) return;
    auto& hand = state_->match.handEnd;
    setState([&] {
      hand.effectFlight.reset();
      hand.flightBeat.reset();
      hand.manualFlight = false;
    });
    // Cleared before finishBeat: the change it causes would otherwise reach syncHandEnd with the
    // latch still set and start a second glow beside the one below.
    hand.handWonSeen = false;
    state_->player->finishBeat();
    pulseLedgerGlow();
  });
}

// Called by the flying overlay when it needs its end points. It gives the automatic flight of the
// running beat its measured path, once per beat, and keeps out of the way of a manual flight.
void BoliPlayerGameScreen::ensureEffectFlight() {
  auto& s = *state_;
  auto& h = s.match.handEnd;
  if (!s.frame || h.manualFlight || !s.scheduler) return;
  const int beatNumber = s.frame->beatNumber;
  if (h.effectFlight && h.flightBeat == beatNumber) return;
  // The banner's points must be laid out: measure after this frame.
  s.scheduler->afterFrame([this, beatNumber, alive = s.lifetime.token()] {
    if (!alive || !isMounted()) return;
    auto& hand = state_->match.handEnd;
    // The same conditions again, since a dismissal or another measurement may have come between
    // the request and the end of the frame.
    if (hand.manualFlight || (hand.effectFlight && hand.flightBeat == beatNumber)) return;
    // The beat may have changed in the meantime, and the boxes now on screen would then belong to
    // something else.
    if (!state_->frame || state_->frame->beatNumber != beatNumber) return;
    if (auto flight = measureEffectFlight())
      setState([&] {
        hand.effectFlight = flight;
        hand.flightBeat = beatNumber;
        hand.manualFlight = false;
      });
  });
}

// Works out the text, colour and path of the flying points: from the banner's effect text to the
// place on the ledger's track where the filled part will end. Empty if a box is not laid out or
// the track has no width; both callers take that as "no flight".
std::optional<BoliHandEffectFlight> BoliPlayerGameScreen::measureEffectFlight() const {
  const auto& s = *state_;
  if (!s.frame || !s.frame->handOver || !tree()) return std::nullopt;
  const auto& f = *s.frame;
  const auto& info = *f.handOver;
  const int lead = f.display.lead, leader = f.display.leadingTeam;
  BoliHandEffectFlight flight;
  // With no lead yet, or with the leaders winning the hand, the points count towards the lead;
  // otherwise they count against it.
  flight.text = table::handEffectCopy(lead < 1 || leader == info.awardedTeam, info.points);
  // Colours are relative to the user: index 0 for the user's own team, 1 for the other, whatever
  // the real team numbers are.
  flight.color = chrome::teamColor(info.awardedTeam == f.myTeam ? 0 : 1);
  auto from = keyCenter(s.keys.effect);
  auto track = tree()->rectOf(s.keys.ledger);
  if (!from || !track || track->width <= 0) return std::nullopt;
  const auto target = BoliEffectTarget::of(info.awardedTeam, info.points, lead, leader, f.myTeam);
  // The track's rectangle is measured in the whole tree, while the overlay draws inside the root,
  // so the end point is converted before use.
  auto to = rootLocal(boliFilledLedgerCenter(*track, target.fromRight, target.fill));
  if (!to) return std::nullopt;
  flight.from = *from;
  flight.to = *to;
  return flight;
}

void BoliPlayerGameScreen::pulseLedgerGlow() {
  auto& s = *state_;
  if (!isMounted() || s.disposed || !s.timers.glow) return;
  // A glow that is already running would switch the new one off early: a pulse 300 ms after
  // another would last only 180 ms.
  s.timers.glow->cancel();
  setState([&] { s.match.handEnd.ledgerGlow = true; });
  s.timers.glow->start(kGlow, [this] {
    if (isMounted() && !state_->disposed) setState([this] { state_->match.handEnd.ledgerGlow = false; });
  });
}

// ---------------------------------------------------------------- geometry

std::optional<Point> BoliPlayerGameScreen::rootLocal(std::optional<Point> global) const {
  if (!global || !tree()) return std::nullopt;
  auto* root = tree()->findByKey(state_->keys.root);
  if (!root || !root->hasSize()) return std::nullopt;
  return root->rootToLocal(*global);
}

std::optional<Point> BoliPlayerGameScreen::centerOf(const std::string& key) const {
  if (!tree()) return std::nullopt;
  auto r = tree()->rectOf(key);
  // A box without an area counts as not there, so nothing is sent to a collapsed seat.
  if (!r || r->width <= 0 || r->height <= 0) return std::nullopt;
  return r->center();
}

// Where a seat's card starts. Other seats throw from their avatar. The user's card starts where
// the finger let it go, as long as the running beat is that play, and from the middle of the hand
// otherwise.
std::optional<Point> BoliPlayerGameScreen::flightOrigin(int seat) const {
  const auto& s = *state_;
  if (seat != mySeat()) return keyCenter(s.keys.seat[seat]);
  const auto* beat = s.frame ? s.frame->beat.get() : nullptr;
  if (beat && beat->kind == BoliPlayKind::cardPlayed && beat->seat == seat && s.releasePoint) return s.releasePoint;
  return keyCenter(s.keys.hand);
}

// ---------------------------------------------------------------- build

NodePtr BoliPlayerGameScreen::build() {
  auto& s = *state_;
  if (!s.frame || s.disposed) return buildWaiting();
  const auto& f = *s.frame;
  // The layers are listed from back to front. The table comes first, the options menu lies above
  // the game's own layers, and the toast is added last so that nothing covers it.
  std::vector<NodePtr> layers{table::keptTableBackdrop(s.children.backdrop, config_.tableStyle),
                              ui::Positioned::fill(buildColumn(f))};
  // A builder returns null when its layer is not needed now; it has then also dropped the
  // component it kept.
  for (NodePtr layer : {buildReactionPicker(f), buildEffects(f), buildEffectFlight(f), buildCut(f), buildBidding(f),
                        buildTrumpPrompt(f), buildOptionsMenu()})
    if (layer) layers.push_back(ui::Positioned::fill(layer));
  if (auto toast = s.children.kickToast.node(this->toast(), kBoliToastKey)) layers.push_back(toast);
  auto root = make<ui::Stack>(std::move(layers), ui::Alignment::topLeft(), ui::StackFit::expand);
  root->setKey(s.keys.root);
  auto boundary = make<ResultCapture>(root);
  // The share is given this key, so what is captured is the whole screen with its overlays and not
  // the banner alone.
  boundary->setKey(s.keys.boundary);
  return boundary;
}

NodePtr BoliPlayerGameScreen::buildWaiting() {
  // Uses the kept backdrop, so the table does not blink when the first frame arrives or a bad
  // payload sends the screen back here.
  return make<ui::Stack>(std::vector<NodePtr>{table::keptTableBackdrop(state_->children.backdrop, config_.tableStyle),
                                              ui::Positioned::fill(make<ui::Center>(boliSpinner()))},
                         ui::Alignment::topLeft(), ui::StackFit::expand);
}

NodePtr BoliPlayerGameScreen::buildColumn(const BoliFrame& f) {
  auto& s = *state_;
  auto& c = s.children;
  const table::LedgerPanelConfig lc{f.display, f.me, s.keys.ledger, s.match.handEnd.ledgerGlow};
  if (!c.ledger) c.ledger = make<table::LedgerPanel>(lc);
  else c.ledger->update(lc);

  const bool canAct = s.player && s.player->canAct();
  table::HandConfig hc;
  hc.cards = f.hand;
  hc.pendingCard = f.pendingCard;
  hc.enabled = BoliControls::of(f.view, f.me, canAct, f.tweenActive).canPlay;
  // The legal cards are passed on only while the user may play; at other times the hand is
  // disabled as a whole.
  if (hc.enabled) hc.legal = f.legal;
  hc.dragTipUnderCard = true;
  hc.onPlay = [this](const game::Card& card, std::optional<Point> fromGlobal) {
    // Stored before the action is sent, because acting can start the beat whose flight asks
    // flightOrigin for this point.
    state_->releasePoint = rootLocal(fromGlobal);
    act(player::PlayCardAction(card));
  };
  if (!c.hand) {
    c.hand = make<table::InteractiveHand>(hc);
    c.hand->setKey(s.keys.hand);
  } else {
    c.hand->update(hc);
  }
  // Room for the selected card above the hand and the disabled hand's drop
  // below it: no card covers the user's label or leaves the window.
  const auto layout = table::GameLayout::of(*this);
  const double aboveHand = table::InteractiveHand::selectedOverhang(layout);
  const double belowHand = kBoliBottomGap + table::InteractiveHand::disabledDrop(layout);
  return make<ui::Column>(std::vector<NodePtr>{make<ui::SizedBox>(std::nullopt, 8.0), c.ledger, buildScoreLine(f),
                                               make<ui::SizedBox>(std::nullopt, 8.0),
                                               make<ui::Expanded>(buildTableStack(f)),
                                               make<ui::SizedBox>(std::nullopt, aboveHand), c.hand,
                                               make<ui::SizedBox>(std::nullopt, belowHand)},
                          ui::FlexOptions{ui::MainAxisAlignment::start, ui::CrossAxisAlignment::stretch});
}

// The line between ledger and table with the bid and the two stacks. Its box keeps one height even
// when empty, so the table below does not jump as the line comes and goes.
NodePtr BoliPlayerGameScreen::buildScoreLine(const BoliFrame& f) {
  auto& s = *state_;
  auto& c = s.children;
  const auto layout = table::GameLayout::of(*this);
  const double lineHeight = std::max(layout.badgeSize, layout.dotSize) + 1;
  // Nothing is bid or won in these phases. A running hand_won beat keeps the line, so the result
  // stays readable behind the banner.
  const bool empty = (f.view.phase == RoundPhase::awaitingCut || f.view.phase == RoundPhase::noBid) && !f.handWonBeat;
  NodePtr content;
  if (!empty) {
    // A hand's line is fresh: the old one may still be fading out.
    if (!c.roundLine || c.scoreLineHand != f.view.handNumber)
      c.roundLine = make<table::RoundScoreLine>(table::RoundScoreLineConfig{});
    const table::BoliScoreLineKeys keys{s.keys.stack[0], s.keys.stack[1], s.keys.badge};
    table::BidScoreLineConfig lc;
    lc.beatNumber = f.tweenActive ? std::optional<int>(f.beatNumber) : std::nullopt;
    lc.animating = f.bidCapAnimating;
    lc.duration = std::chrono::duration_cast<rt::Millis>(f.duration);
    lc.ownNonAutoBid = f.ownManualBid;
    // At rest the line shows the frame's capacities. During a bid it shows the remembered pair and
    // counts from one to the other.
    lc.capsBefore = f.bidCapAnimating ? s.match.caps.before : f.stackCaps;
    lc.capsAfter = f.bidCapAnimating ? s.match.caps.after : std::nullopt;
    // The line reports where its animation came to rest, and the next bid starts from there. This
    // writes the memory without a rebuild.
    lc.onSettled = [this](const BidCaps& caps) { state_->match.caps.settled = caps; };
    // Captures copies, and the shared round line itself, because the line calls this on its own
    // during an animation. A fading old line thus goes on drawing its own hand.
    lc.line = [roundLine = c.roundLine, view = f.view, myTeam = f.myTeam, keys, layout](
                  const BidCaps& caps, std::optional<double> progress) -> NodePtr {
      roundLine->update(table::boliRoundScoreLineConfig(view, myTeam, caps, progress, keys, layout));
      return roundLine;
    };
    if (!c.scoreLine || c.scoreLineHand != f.view.handNumber) {
      c.scoreLine = make<table::BidScoreLine>(lc);
      // Updated only after both comparisons with it: the round line above was checked against the
      // old number, so a new hand renews both components.
      c.scoreLineHand = f.view.handNumber;
    } else {
      c.scoreLine->update(lc);
    }
    content = c.scoreLine;
  }
  if (!c.lineFade) c.lineFade = make<BoliCrossFade>();
  // The name decides whether there is a fade: "line-3" to "line-3" is an update, while "line-3" to
  // "empty" or "line-4" changes what is shown.
  c.lineFade->show(content ? "line-" + std::to_string(f.view.handNumber) : "empty", content);
  return make<ui::SizedBox>(std::nullopt, lineHeight, c.lineFade);
}

NodePtr BoliPlayerGameScreen::buildTableStack(const BoliFrame& f) {
  auto& s = *state_;
  auto& c = s.children;
  BoliTableAreaConfig ac;
  ac.view = f.view;
  ac.beat = f.beat;
  ac.tweenActive = f.tweenActive;
  // Set for card_played beats only, as the table needs to know what the trick will be once the
  // card in flight has landed.
  if (f.beat && f.beat->kind == BoliPlayKind::cardPlayed && f.target) ac.targetTrick = f.target->currentTrick;
  ac.winningSeat = f.winningSeat;
  ac.turn = f.payload->turn;
  ac.mySeat = f.me;
  ac.players = f.players;
  ac.myAvatarPath = config_.myAvatarPath;
  ac.seatKeys = s.keys.seat;
  ac.roleKeys = s.keys.role;
  ac.slotKeys = s.keys.slot;
  ac.trickWonBeat = f.trickWonBeat;
  // The bid to show during the running beat, which can differ from the one in the view before the
  // beat.
  ac.highestBid = boliPresentedHighestBid(f.view, f.beat.get());
  // A bid the user has just placed by hand is left out here, as is every beat that is not a bid.
  if (f.beat && f.beat->kind == BoliPlayKind::bidMade && f.beat->seat && !f.ownManualBid)
    ac.flyingBidSeat = f.beat->seat;
  if (s.reactions) {
    ac.emotes = s.reactions->emotes();
    ac.stickers = s.reactions->stickers();
  }
  ac.voiceChat = config_.voiceChat;
  static_cast<TableSeatMaps&>(ac) = config_;
  ac.onSeatTap = [this](int seat) { openProfile(seat); };
  if (!c.area) c.area = make<BoliTableArea>(*s.scheduler, ac);
  else c.area->update(ac);

  // Made once and kept: its handler depends on nothing in the frame.
  if (!c.optionsCorner)
    c.optionsCorner = table::GameOptionsCorner([this] { setState([this] { state_->menuOpen = true; }); });
  std::vector<NodePtr> layers{ui::Positioned::fill(c.area),
                              make<ui::Positioned>(ui::Positioned::Edges{{}, 0, 4, {}, {}, {}}, c.optionsCorner)};
  // On top of the seats and the options corner, and last in the stack, so the seats' boxes are
  // laid out before the banner asks for them.
  if (auto banner = buildHandOver(f)) layers.push_back(ui::Positioned::fill(banner));
  return make<ui::Stack>(std::move(layers), ui::Alignment::topLeft(), ui::StackFit::expand);
}

NodePtr BoliPlayerGameScreen::buildHandOver(const BoliFrame& f) {
  auto& s = *state_;
  auto& c = s.children;
  if (!f.handWonBeat && !f.matchIdle) {
    c.handOver.reset();
    return nullptr;
  }
  BoliHandOverConfig hc;
  // While the deciding hand's beat runs this is the hand's banner. When the beat has ended and the
  // match is complete, the same layer goes on with the match result.
  const bool hand = f.handWonBeat && !f.matchIdle;
  if (hand) {
    hc.play = f.beat;
    hc.info = f.handOver;
    hc.onDismiss = [this] { onHandOverDismiss(); };
    // The button is offered only where sharing is possible; without the callback the banner has
    // nothing to call.
    if (offersResultShare(config_.share)) hc.onShareHand = [this] { shareHandResult(); };
  } else {
    hc.onDismiss = [this] {
      if (state_->player) state_->player->finishBeat();
    };
  }
  hc.beatNumber = f.beatNumber;
  hc.beatDuration = f.duration;
  hc.mySeat = f.me;
  // The decoded match is asked first and the raw payload second.
  hc.winner = f.display.winner ? f.display.winner : f.payload->winner;
  hc.roster = f.players;
  hc.bannerKey = s.keys.banner;
  hc.effectKey = s.keys.effect;
  hc.manualFlight = s.match.handEnd.manualFlight;
  hc.shareBusy = s.shareBusy;
  // A host that can restart gets "Play Again" with quitting as the second choice; otherwise the
  // one button leads home.
  if (config_.onRestart) {
    hc.primaryLabel = "Play Again";
    hc.onPrimary = [this] { handleRestart(); };
    hc.onSecondary = [this] { quit(); };
  } else {
    hc.primaryLabel = "Back to Home";
    hc.onPrimary = [this] { quit(); };
  }
  // Falls back from the payload's winner to the team of the running beat, and then to team 0, so
  // the share callback has a definite team to work with.
  const int winner = f.payload->winner ? *f.payload->winner : (f.beat && f.beat->team ? *f.beat->team : 0);
  if (offersResultShare(config_.share)) hc.onShareMatch = [this, winner] { shareMatchResult(winner); };
  if (!c.handOver) c.handOver = make<BoliHandOverLayer>(hc);
  else c.handOver->update(hc);
  // Placed once the seats are laid out in this frame (they come first in the
  // table's stack).
  return make<ui::LayoutBuilder>(
      [this, banner = NodePtr(c.handOver), me = f.me](const ui::BoxConstraints&) { return betweenAcrossAndMe(banner, me); });
}

// The banners are centred in the table, moved as little as it takes to keep
// clear of the name of the seat across and, while they fit between the two,
// of the user's own seat (on a short window the centre of the table lies too
// high for them). A taller banner may lie over the top of the user's avatar,
// keeping clear of the name, and one taller still shrinks to that room.
NodePtr BoliPlayerGameScreen::betweenAcrossAndMe(NodePtr banner, int me) const {
  auto area = state_->children.area ? state_->children.area->rectInRoot() : std::nullopt;
  // Three seats on is the seat opposite: from seat 1 it is 4, from seat 4 it is 1.
  auto label = tree() ? tree()->rectOf(state_->keys.seat[(me + 3) % 6] + "-label") : std::nullopt;
  auto seat = tree() ? tree()->rectOf(state_->keys.seat[me]) : std::nullopt;
  auto name = tree() ? tree()->rectOf(state_->keys.seat[me] + "-label") : std::nullopt;
  if (!area || !label) return banner;
  // Space to keep free at the top, counted from the table's edge: a label ending at 90 in a table
  // starting at 40 gives 90 - 40 + 4 = 54. A label wholly above the table gives 0.
  const double top = std::max(0.0, label->bottom() - area->top + kBannerGap);
  auto above = [&](const std::optional<ui::Rect>& r) {
    return r ? std::max(0.0, area->bottom() - r->top + kBannerGap) : 0.0;
  };
  // The rooms go from the strictest to the widest: first clear of the user's whole seat, then
  // clear of the name only. A room with no height left is not offered, and without any room the
  // banner is returned unplaced.
  std::vector<ui::EdgeInsets> rooms;
  for (double bottom : {above(seat), above(name)})
    if (top + bottom < area->height) rooms.push_back(ui::EdgeInsets::only(0, top, 0, bottom));
  if (rooms.empty()) return banner;
  return make<ui::CenterInFirstRoom>(std::move(rooms), std::move(banner));
}

// Hands the running beat to the effects layer together with functions that find the boxes it flies
// between. Without a beat the layer is dropped.
NodePtr BoliPlayerGameScreen::buildEffects(const BoliFrame& f) {
  auto& s = *state_;
  auto& c = s.children;
  if (!f.tweenActive || !f.beat) {
    c.fx.reset();
    c.fxBeat = -1;
    return nullptr;
  }
  BoliFxConfig fc;
  fc.beatNumber = f.beatNumber;
  fc.play = f.beat;
  fc.duration = f.duration;
  if (f.target) fc.targetBidderSeat = f.target->bidderSeat;
  fc.targetLeaderSeat = f.targetLeaderSeat;
  fc.mySeat = f.me;
  fc.dealerSeat = f.view.dealerSeat;
  // Both entries are filled even when the view lists fewer teams; a missing one counts as 0
  // tricks.
  for (int team = 0; team < 2; ++team)
    fc.teamTricks[team] = team < int(f.view.tricksWon.size()) ? f.view.tricksWon[team] : 0;
  fc.caps = f.stackCaps;
  std::vector<int> playSeats;
  for (const auto& p : f.view.currentTrick.plays) {
    playSeats.push_back(p.seat);
    fc.trickCards[p.seat] = p.card;
  }
  fc.paintOrder = table::trickCardPaintOrder(playSeats, {0, 1, 2, 3, 4, 5});
  fc.layout = table::GameLayout::of(*this);
  auto& g = fc.geometry;
  // Functions and not points: the boxes are looked up when an effect needs them, after layout,
  // since a build cannot know where this frame will put them.
  g.flightOrigin = [this](int seat) { return flightOrigin(seat); };
  g.slotCenter = [this](int seat) { return keyCenter(state_->keys.slot[seat]); };
  g.ringCenter = [this](int seat) { return keyCenter(state_->keys.seat[seat]); };
  g.roleCenter = [this](int seat) { return keyCenter(state_->keys.role[seat]); };
  g.badgeCenter = [this] { return keyCenter(state_->keys.badge); };
  g.handCenter = [this] { return keyCenter(state_->keys.hand); };
  g.stackDot = [this](int team, int dot, int slots, bool alignEnd) -> std::optional<Point> {
    if (!tree()) return std::nullopt;
    return rootLocal(table::teamStackDotCenterGlobal(*tree(), alignEnd, dot, slots, state_->keys.stack[team]));
  };
  // A new beat gets a new layer, so its effects begin at their start; further builds of the same
  // beat only update it and do not restart the animation.
  if (!c.fx || c.fxBeat != f.beatNumber) {
    c.fx = make<BoliFxLayer>(std::move(fc));
    c.fxBeat = f.beatNumber;
  } else {
    c.fx->update(std::move(fc));
  }
  return make<ui::IgnorePointer>(c.fx);
}

// Shows the hand's points on their way to the ledger, either as part of the beat or, after a
// dismissal, as a flight of its own with its own duration.
NodePtr BoliPlayerGameScreen::buildEffectFlight(const BoliFrame& f) {
  auto& s = *state_;
  auto& c = s.children;
  const auto& h = s.match.handEnd;
  std::string identity;
  BoliEffectFlyOverlay::Config ec;
  if (h.manualFlight && h.effectFlight && h.flightBeat) {
    // A different name from the beat's own flight, so a dismissal replaces the overlay and the
    // manual flight starts from its beginning.
    identity = "effect-fly-manual-" + std::to_string(*h.flightBeat);
    ec.flight = h.effectFlight;
    ec.duration = kBoliHandEffectFlight;
  } else if (f.handWonBeat && f.tweenActive && !f.matchIdle && f.handOver) {
    identity = "effect-fly-" + std::to_string(f.beatNumber);
    ec.duration = std::chrono::duration_cast<rt::Millis>(f.duration);
    const auto phases = BoliHandOverPhases::of(double(ec.duration.count()));
    ec.phases = phases;
    ec.start = phases.flightStart;
    // Left empty until this beat's path is known; the overlay then asks for it through onMeasure.
    if (h.flightBeat == f.beatNumber) ec.flight = h.effectFlight;
    ec.onMeasure = [this] { ensureEffectFlight(); };
  }
  if (identity.empty()) {
    c.effectFly.reset();
    c.effectFlyIdentity.clear();
    return nullptr;
  }
  if (!c.effectFly || c.effectFlyIdentity != identity) {
    c.effectFly = make<BoliEffectFlyOverlay>(std::move(ec));
    c.effectFlyIdentity = identity;
  } else {
    c.effectFly->update(std::move(ec));
  }
  return make<ui::IgnorePointer>(c.effectFly);
}

// Shows one of three decks: the user's own cut, the wait for someone else's, or the replay of a
// cut already made. The identity says which one, and for which hand or beat.
NodePtr BoliPlayerGameScreen::buildCut(const BoliFrame& f) {
  auto& s = *state_;
  auto& c = s.children;
  const bool canAct = s.player && s.player->canAct();
  const auto controls = BoliControls::of(f.view, f.me, canAct, f.tweenActive);
  // Checked again here, since finishing the replay causes a rebuild and not a new frame: the
  // frame's own flag still says yes.
  const bool showReplay = f.showReplay && s.match.replayedCutBeat != f.beatNumber;
  std::string identity;
  table::CutDeckConfig cc;
  cc.deckLength = game::boli::kDeckLength;
  auto dealerCentre = [this, dealer = f.view.dealerSeat] { return centerOf(state_->keys.seat[dealer]); };
  if (controls.canCut) {
    identity = "own-" + std::to_string(f.view.handNumber);
    cc.cutterName = nameOf(f.view.turnSeat);
    cc.interactive = true;
    cc.onCut = [this](int index) { act(player::CutDeckAction(index)); };
    cc.handoffTarget = dealerCentre;
  } else if (controls.waitingForCut) {
    identity = "wait-" + std::to_string(f.view.handNumber);
    cc.cutterName = nameOf(f.view.turnSeat);
    cc.waiting = true;
    // The overlay still wants a callback, but while waiting the cut is not the user's to make.
    cc.onCut = [](int) {};
  } else if (showReplay) {
    const int beatNumber = f.beatNumber;
    identity = "replay-" + std::to_string(beatNumber);
    cc.cutterName = nameOf(f.beat->seat);
    // A cut without a recorded place is replayed in the middle of the deck.
    const int index = f.beat->cutIndex.value_or(game::boli::kDeckLength / 2);
    cc.cutChooser = [index](int) { return index; };
    cc.handoffTarget = dealerCentre;
    // The replay sends no action, as the cut has already happened; its end is just noted, and the
    // next build leaves the deck out.
    cc.onCut = [this, beatNumber](int) {
      if (isMounted() && !state_->disposed)
        setState([this, beatNumber] { state_->match.replayedCutBeat = beatNumber; });
    };
  }
  if (identity.empty()) {
    c.cut.reset();
    c.cutIdentity.clear();
    return nullptr;
  }
  // The deck is not updated while the identity stays the same, so a change that should reach it
  // must change the identity. Going from waiting to cutting in hand 4 does so: "wait-4" becomes
  // "own-4".
  if (!c.cut || c.cutIdentity != identity) {
    c.cut = make<table::CutDeckOverlay>(*s.scheduler, cc);
    c.cutIdentity = identity;
  }
  return c.cut;
}

// Shows the bid panel on the user's turn and a quiet label while others bid. The panel's place is
// measured after a frame and used by the next build.
NodePtr BoliPlayerGameScreen::buildBidding(const BoliFrame& f) {
  auto& s = *state_;
  auto& c = s.children;
  const bool canAct = s.player && s.player->canAct();
  const auto controls = BoliControls::of(f.view, f.me, canAct, f.tweenActive);
  if (!controls.canBid) {
    c.bidPanel.reset();
    // The label would lie under the result banners, so it is left out while one of them is up.
    if (f.view.phase != RoundPhase::bidding || f.handWonBeat || f.matchIdle) return nullptr;
    auto style = ui::TextStyle{}.with(13, 600, ui::Color(0xFF8A8F99));
    style.letterSpacing = 0.5;
    auto label = make<ui::Text>("Bidding\u2026", style);
    label->setKey("boli-bidding-label");
    return make<ui::IgnorePointer>(make<ui::Center>(label));
  }
  table::BidPanelConfig bc;
  bc.biddingRound = f.view.biddingRound;
  // A bid has to beat the standing one: after a bid of 7 the panel starts at 8. Without a bid the
  // view's own minimum applies.
  bc.minimum = f.view.highestBid ? f.view.highestBid->amount + 1 : f.view.bidMinimum;
  bc.highestBid = f.view.highestBid;
  if (f.view.highestBid) bc.bidderName = nameOf(f.view.highestBid->seat);
  bc.onBid = [this](int amount) { act(player::PlaceBidAction(amount)); };
  bc.onPass = [this] { act(player::PassBidAction::instance()); };
  bc.flightTarget = s.keys.role[f.me];
  bc.alignment = ui::Alignment{0, 0.4};
  // The panel's table: between the name of the seat across and the user's
  // own seat, so that it covers neither; compact when that is short.
  // Measured after the frame the seats were laid out in (a build cannot read
  // this frame's boxes); a change moves the panel there.
  if (s.scheduler)
    s.scheduler->afterFrame([this, alive = s.lifetime.token()] {
      if (!alive || !state_->children.bidPanel) return;
      auto measured = bidPanelBand(mySeat());
      auto& kept = state_->bidBand;
      // Less than half a unit of difference counts as unchanged. Each build schedules this
      // measurement again, so rebuilding on tiny differences could keep the screen building
      // without end.
      const bool same = measured.has_value() == kept.has_value() &&
                        (!measured || (std::abs(measured->top - kept->top) < 0.5 &&
                                       std::abs(measured->height - kept->height) < 0.5));
      if (same) return;
      kept = measured;
      rebuild();
    });
  const auto band = s.bidBand;
  // Until a band is known the panel keeps its full form. A band 200 high is below the 230 the full
  // panel needs, so the compact form is used.
  bc.compact = band && band->height < kBidPanelFullHeight;
  // A new panel for each beat count, so a choice half made in an earlier turn does not carry over
  // to the next.
  if (!c.bidPanel || c.bidPanelBeat != s.presented->beatCounter()) {
    c.bidPanel = make<table::BidPanel>(bc);
    c.bidPanelBeat = s.presented->beatCounter();
  } else {
    c.bidPanel->update(bc);
  }
  if (!band) return c.bidPanel;
  auto root = tree() ? tree()->rectOf(s.keys.root) : std::nullopt;
  // Turns the band's lower end into a distance from the root's bottom: a root 800 high with a band
  // from 120 to 350 gives 450.
  const double bottom = root ? std::max(0.0, root->height - (band->top + band->height)) : 0.0;
  return make<ui::Stack>(std::vector<NodePtr>{make<ui::Positioned>(
                             ui::Positioned::Edges{0.0, band->top, 0.0, bottom, {}, {}}, c.bidPanel)},
                         ui::Alignment::topLeft(), ui::StackFit::expand);
}

// The vertical room for the bid panel in the root's coordinates. Left and width are 0 and carry no
// meaning; the caller reads top and height. It is empty until both boxes are laid out.
std::optional<ui::Rect> BoliPlayerGameScreen::bidPanelBand(int me) const {
  if (!tree()) return std::nullopt;
  const auto& keys = state_->keys;
  auto across = tree()->rectOf(keys.seat[(me + 3) % 6] + "-label");
  // The user's seat block begins with its role band.
  auto mine = tree()->rectOf(keys.role[me]);
  auto top = across ? rootLocal(ui::Point{across->left, across->top + across->height}) : std::nullopt;
  auto bottom = mine ? rootLocal(mine->topLeft()) : std::nullopt;
  if (!top || !bottom || bottom->y - top->y < 2 * kBidPanelMargin) return std::nullopt;
  // With the label ending at 150 and the role band starting at 400, the band starts at 154 and is
  // 400 - 150 - 8 = 242 high.
  return ui::Rect{0, top->y + kBidPanelMargin, 0, bottom->y - top->y - 2 * kBidPanelMargin};
}

NodePtr BoliPlayerGameScreen::buildTrumpPrompt(const BoliFrame& f) {
  auto& s = *state_;
  auto& c = s.children;
  const bool canAct = s.player && s.player->canAct();
  if (!BoliControls::of(f.view, f.me, canAct, f.tweenActive).canNameTrump) {
    c.queltPrompt.reset();
    return nullptr;
  }
  // Kept as it is between rebuilds within one beat count, so a rebuild caused by a reaction or a
  // toast does not reset the prompt.
  if (!c.queltPrompt || c.queltPromptBeat != s.presented->beatCounter()) {
    c.queltPrompt = table::BoliQueltPrompt([this](game::Suit suit) { act(player::DeclareQueltAction(suit)); },
                                           s.keys.badge, s.keys.seat[*f.view.pendingQueltSeat]);
    c.queltPromptBeat = s.presented->beatCounter();
  }
  return c.queltPrompt;
}

NodePtr BoliPlayerGameScreen::buildReactionPicker(const BoliFrame& f) {
  auto& s = *state_;
  auto& c = s.children;
  // While the user's own reaction is showing the picker is away; it comes back as a new, closed
  // one.
  if (!s.reactions || s.reactions->hasActiveReaction(f.me)) {
    c.picker.reset();
    return nullptr;
  }
  if (!c.picker) {
    NodePtr voiceButton;
    // Needs both the controller and the stored preference; offline tables have a picker without
    // this button.
    if (config_.voiceChat && config_.voicePreference)
      voiceButton = make<table::VoiceChatButton>(*s.scheduler, *config_.voiceChat, *config_.voicePreference);
    c.picker = make<table::ReactionPicker>([this](const std::string& code) { sendEmote(code); },
                                           [this](const std::string& code) { sendSticker(code); }, voiceButton);
    std::vector<std::string> names;
    for (const auto& seat : s.keys.seat) names.push_back(seat + "-label");
    // The picker is told the seats' name labels by key, so it can look up their boxes itself when
    // it is laid out.
    c.picker->setKeepClear(std::move(names));
  }
  return c.picker;
}

NodePtr BoliPlayerGameScreen::buildOptionsMenu() {
  auto& s = *state_;
  auto& c = s.children;
  if (!s.menuOpen) {
    c.menu.reset();
    return nullptr;
  }
  // Built when the menu opens and not updated while it is open; closing drops it, so the next
  // opening reads the configuration afresh.
  if (!c.menu) {
    table::OptionsMenu::Options o;
    o.onClose = [this] { setState([this] { state_->menuOpen = false; }); };
    // Inviting and restarting are passed on only where the host supports them.
    if (config_.onShareInvite) o.onShareInvite = config_.onShareInvite;
    if (config_.onRestart) o.onRestart = [this] { handleRestart(); };
    o.onQuit = [this] { quit(); };
    o.quitLabel = config_.online() ? "Quit to Home" : "Quit";
    o.sound = config_.sound;
    o.voice = config_.voiceChat;
    o.voicePreference = config_.voicePreference;
    c.menu = make<table::OptionsMenu>(std::move(o));
  }
  return c.menu;
}

}  // namespace zepo::tablescreens
