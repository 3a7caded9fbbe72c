/*
 * Turns the presented state of a card table into one player's screen and passes that player's
 * input back as actions. The event player works on the shared state_; a listener decodes it into
 * presented_, restarts the beat clock when the beat number changes and asks for a rebuild. build()
 * derives one set of conditions from presented_ and updates the long-lived nodes held in parts_,
 * while clock ticks touch just the parts that move. Facts that must outlast a rebuild, such as
 * which round was already reported, sit in memory_. Mounting attaches the listener and then starts
 * the player; unmounting disposes of it.
 */
#include "app/tablescreens/quelt_table_screen.hpp"

#include <algorithm>
#include <cmath>

#include "app/chrome/chrome_buttons.hpp"
#include "app/chrome/theme.hpp"
#include "app/game/quelt_model.hpp"
#include "app/player/actions.hpp"
#include "app/shell/analytics.hpp"
#include "app/shell/haptics.hpp"
#include "app/shell/reactions.hpp"
#include "app/shell/sounds.hpp"
#include "app/table/backdrops.hpp"
#include "app/table/card_faces.hpp"
#include "app/table/cut_deck.hpp"
#include "app/table/game_layout.hpp"
#include "app/table/interactive_hand.hpp"
#include "app/table/options_menu.hpp"
#include "app/table/reaction_picker.hpp"
#include "app/table/score_line.hpp"
#include "app/table/score_panel.hpp"
#include "app/table/suit_select.hpp"
#include "app/table/sweep_celebration.hpp"
#include "app/table/table_texts.hpp"
#include "app/table/top_toast.hpp"
#include "app/tablescreens/quelt_effects.hpp"
#include "app/tablescreens/result_capture.hpp"
#include "app/tablescreens/table_screen_common.hpp"
#include "app/table/voice_chat_button.hpp"
#include "app/online/voice_chat_controller.hpp"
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
// These keys tie layout to geometry: buildColumn gives them to the table area, and centerOf,
// flightOrigin and betweenNames look up the same strings. A changed format must change for both
// sides, and also for the "-label" suffix that is appended to a seat key.
std::string seat(int s) { return "quelt-seat-" + std::to_string(s); }
std::string slot(int s) { return "quelt-slot-" + std::to_string(s); }
// The number is a side, not a team: 0 is the user's own stack and 1 the opponents'. Callers
// translate first, so for a user in seat 3 (team 1) the stack of team 1 is stack(0).
std::string stack(int t) { return "quelt-stack-" + std::to_string(t); }
}  // namespace quelt_keys

namespace {

constexpr Color kText = Color(0xFFF2F0EB);
constexpr Color kSpinnerColor = Color(0xFFFFCF40);
constexpr Color kDismissGrey = Color(0xFF8A8F99);
constexpr Color kSweepTeal = Color(0xFF4FD1C5);
constexpr Color kSweepGrey = Color(0xFF565C68);
constexpr double kTopGap = 8;
constexpr double kLineGap = 8;
constexpr double kBottomGap = 6;
constexpr double kOptionsRight = 4;
constexpr double kBannerGap = 4;  // between the partner's name and a banner
// Without a cut point on the event, the cut is shown at the middle of the deck.
constexpr int kDefaultCutIndex = game::quelt::kDeckLength / 2;
// Floor for the length of a beat: syncBeatClock raises shorter durations to it, so the animation
// controller is not given a zero or negative length.
constexpr rt::Micros kMinimumClock = std::chrono::milliseconds(1);

ui::TextStyle style(double size, int weight, Color color) { return ui::TextStyle{}.with(size, weight, color); }

// The glow is the text colour at 55 % opacity, so one colour argument sets both.
ui::TextStyle glowing(double size, int weight, Color color, double glowSigma) {
  auto s = style(size, weight, color);
  s.glowColor = color.withOpacity(0.55);
  s.glowSigma = glowSigma;
  return s;
}

// The minimum main-axis size makes the column as tall as its children; a card around it then hugs
// the content and can be centred by its real height.
NodePtr column(std::vector<NodePtr> children) {
  return make<ui::Column>(std::move(children), ui::FlexOptions{ui::MainAxisAlignment::start,
                                                               ui::CrossAxisAlignment::center,
                                                               ui::MainAxisSize::min});
}

NodePtr gap(double h) { return make<ui::SizedBox>(std::nullopt, h); }

// A button label as wide as its text (a centred text would take the whole
// width the banner offers).
chrome::ButtonChild snugLabel(std::string text, ui::TextStyle base) {
  return [text = std::move(text), base](const chrome::ButtonContentStyle& s) -> NodePtr {
    ui::TextStyle style = base;
    // The button's own content style decides the colour and overwrites the one in base; the size
    // and weight of base stay.
    style.color = s.color;
    return make<ui::Row>(std::vector<NodePtr>{make<ui::Text>(text, style, ui::TextAlign::start)},
                         ui::FlexOptions{ui::MainAxisAlignment::center, ui::CrossAxisAlignment::center,
                                         ui::MainAxisSize::min});
  };
}

// A chrome secondary button of the banners, fully rounded; ignores input
// while a share runs.
NodePtr bannerButton(const char* key, std::function<void()> onTap, chrome::ButtonChild child, double height,
                     ui::EdgeInsets padding, std::optional<Color> foreground, bool busy) {
  chrome::ChromeSecondaryOptions o;
  o.height = height;
  o.radius = height / 2;
  o.padding = padding;
  o.foreground = foreground;
  auto button = chrome::ChromeSecondaryButton(std::move(onTap), std::move(child), o);
  button->setKey(key);
  // The key sits on the button and not on this wrapper, so a lookup by key finds the button itself
  // whether or not it is busy.
  return make<ui::IgnorePointer>(button, busy);
}

NodePtr resultShareButton(std::function<void()> onTap, bool busy, Color color) {
  return bannerButton(quelt_keys::kBannerShare, std::move(onTap), snugLabel("Share", style(15, 800, color)),
                      40, ui::EdgeInsets::symmetric(24, 0), color, busy);
}

// The close icon of 20 px in a 40 x 40 box.
NodePtr resultDismissButton(std::function<void()> onTap, bool busy) {
  auto icon = [](const chrome::ButtonContentStyle& s) -> NodePtr {
    return make<ui::SizedBox>(40.0, 40.0, make<ui::Center>(make<ui::Text>("✕", style(20, 700, s.color))));
  };
  return bannerButton(quelt_keys::kBannerClose, std::move(onTap), icon, 40, ui::EdgeInsets::all(0), kDismissGrey,
                      busy);
}

// The trick score of a kot or g-kot: the side with more tricks in teal with
// a glow, the other grey; my side wins a tie.
NodePtr sweepScore(int mine, int theirs) {
  // The user's tricks stand on the left whoever leads: 7 to 0 gives a teal 7 and a grey 0, while 0
  // to 7 gives a grey 0 and a teal 7.
  bool mineLeads = mine >= theirs;
  auto digit = [](int n, bool lead) {
    auto s = lead ? glowing(26, 900, kSweepTeal, 12) : style(26, 900, kSweepGrey);
    s.letterSpacing = 0.5;
    s.height = 1.0;
    return make<ui::Text>(std::to_string(n), s);
  };
  return make<ui::Row>(
      std::vector<NodePtr>{digit(mine, mineLeads),
                           make<ui::Padding>(ui::EdgeInsets::symmetric(8, 0),
                                             make<ui::Text>("–", style(20, 600, kSweepGrey))),
                           digit(theirs, !mineLeads)},
      ui::FlexOptions{ui::MainAxisAlignment::center, ui::CrossAxisAlignment::center, ui::MainAxisSize::min});
}

}  // namespace

// ------------------------------------------------------------ life cycle

PlayerGameScreen::PlayerGameScreen(PlayerGameScreenConfig config)
    : config_(std::move(config)), reactions_(*config_.scheduler), toast_(*config_.scheduler) {
  player_ = std::make_unique<player::EventPlayer>(player::queltPlaybook(), *config_.port, state_, *config_.scheduler);
  // The parts are made once with placeholder configs and get their real values from update() in
  // each build. Keeping the same nodes lets them hold their own state, such as a running
  // animation, across rebuilds.
  parts_.hand = std::make_shared<table::InteractiveHand>(table::HandConfig{});
  parts_.scorePanel = std::make_shared<table::ScorePanel>(table::ScorePanelConfig{{0, 0}, 0, {}, {}, std::nullopt});
  parts_.scoreLine = std::make_shared<table::RoundScoreLine>(table::RoundScoreLineConfig{});
  parts_.area = std::make_shared<QueltTableArea>(*config_.scheduler, QueltTableAreaConfig{});
  // The effects layer asks for the beat's progress through this callback instead of being handed a
  // number, so a tick has only to mark the layer for a redraw.
  parts_.fx = std::make_shared<QueltFxLayer>([this] { return beatProgress(); });
  parts_.fx->setKey(quelt_keys::kFx);
  // The banner works out the conditions itself, which lets a clock tick or a share rebuild it
  // alone, without a build of the whole screen.
  parts_.banner = std::make_shared<ui::Builder>([this] { return buildBanner(conditions()); });
  ui::NodePtr voiceButton;
  // Both the controller and the preference are needed; if either is absent the picker receives a
  // null node in place of the button.
  if (config_.voiceChat && config_.voicePreference)
    voiceButton = make<table::VoiceChatButton>(*config_.scheduler, *config_.voiceChat, *config_.voicePreference);
  parts_.picker = std::make_shared<table::ReactionPicker>(
      [this](const std::string& code) {
        // The user's own reaction is shown at once and then sent; it does not wait for an answer
        // from the port.
        reactions_.showEmote(mySeat(), code);
        config_.port->sendEmote(code);
      },
      [this](const std::string& code) {
        reactions_.showSticker(mySeat(), code);
        config_.port->sendSticker(code);
      },
      voiceButton);
  std::vector<std::string> names;
  // These are the label keys of all four seats, in the same form that betweenNames looks up.
  for (int s = 0; s < 4; ++s) names.push_back(quelt_keys::seat(s) + "-label");
  parts_.picker->setKeepClear(std::move(names));
}

void PlayerGameScreen::updateSeats(TableSeatMaps seats) {
  // The casts compare just the seat-map base of the config. Equal maps return early, so a host may
  // call this often without causing rebuilds.
  if (static_cast<const TableSeatMaps&>(config_) == seats) return;
  static_cast<TableSeatMaps&>(config_) = std::move(seats);
  if (isMounted()) markNeedsBuild();
}

// Closes at most one overlay per call, the menu first because build() lays it over the picker.
// False means that neither was open.
bool PlayerGameScreen::closeOverlay() {
  if (overlays_.menuOpen) {
    closeMenu();
    return true;
  }
  if (parts_.picker->isOpen()) {
    parts_.picker->setOpen(false);
    return true;
  }
  return false;
}

PlayerGameScreen::~PlayerGameScreen() {
  // The lifetime behind the guarded callbacks ends first, before the members they use go away.
  // state_ goes last because disposePlayer still removes a listener from it and disposes of the
  // player that was built on it.
  lifetime_.end();
  disposePlayer();
  reactions_.dispose();
  state_.dispose();
}

// Runs on unmount and again from the destructor, so each step must bear repetition: handles are
// emptied after use and an already disposed player is left alone.
void PlayerGameScreen::disposePlayer() {
  toast_.clear();
  if (detachReactions_) {
    // The callback is moved out and the member set to null before the call, so a nested call to
    // disposePlayer finds nothing left to detach. The explicit null is needed because a moved-from
    // std::function has no guaranteed value.
    auto detach = std::move(detachReactions_);
    detachReactions_ = nullptr;
    detach();
  }
  if (stateListener_) state_.removeListener(*stateListener_);
  stateListener_.reset();
  voiceSub_ = {};
  // Dropping the clock destroys its controller, so no beat tick runs on once the player is gone.
  clock_ = {};
  if (player_ && !player_->disposed()) player_->dispose();
}

void PlayerGameScreen::didMount() {
  soundPlayersKept_ = shell::keepSoundPlayers();
  // A second mount must not add a second listener, and a player that was disposed of is not
  // started again.
  if (stateListener_ || player_->disposed()) return;
  // The listener has to be in place before player_->start() below; otherwise a state presented
  // during the start would go unnoticed.
  stateListener_ = state_.addListener([this] { onPresentedChanged(); });
  reactionsSub_ = reactions_.listen([this] {
    if (isMounted()) markNeedsBuild();
  });
  toastSub_ = toast_.listen([this] {
    if (isMounted()) markNeedsBuild();
  });
  // The seats show who speaks and who is muted.
  if (config_.voiceChat && !config_.voiceChat->notifierDisposed())
    voiceSub_ = config_.voiceChat->listen([this] {
      if (isMounted()) markNeedsBuild();
    });
  player_->start();
  // Reactions of the other players arrive here. A code that is not a known emote or sticker is
  // dropped without a message, and the guards tie the callbacks to this screen's lifetime. The
  // returned function is kept for disposePlayer, which calls it once.
  detachReactions_ = config_.port->attachReactions(
      lifetime_.guard([this](int seat, const std::string& code) {
        if (shell::isEmoteCode(code)) reactions_.showEmote(seat, code);
      }),
      lifetime_.guard([this](int seat, const std::string& reason) { showKickedToast(seat, reason); }),
      lifetime_.guard([this](int seat, const std::string& code) {
        if (shell::isStickerCode(code)) reactions_.showSticker(seat, code);
      }));
}

void PlayerGameScreen::didUnmount() {
  soundPlayersKept_.reset();
  disposePlayer();
}

// ------------------------------------------------------------ the payload listener

void PlayerGameScreen::onPresentedChanged() {
  // The order matters: the clock and the conditions both read presented_, so the new state must be
  // decoded before either of them is brought up to date.
  presented_ = decodeQueltPresented(state_);
  syncBeatClock();
  QueltTableConditions c = conditions();
  const QueltPlay* play = presented_.play.get();
  if (c.roundWon && play && presented_.beat) {
    int beat = presented_.beat->beat;
    reportRoundIfNeeded(*play, beat, presented_.beat->target);
    // The feed's path is measured once per round-won beat. The old vector is cleared first, so the
    // tricks do not travel along the previous round's path, and the measuring waits for the frame
    // because the positions of the nodes are known only after layout.
    if (memory_.feedBeat != beat) {
      memory_.feedBeat = beat;
      memory_.feedVector = {};
      memory_.feedMeasured = false;
      config_.scheduler->afterFrame(lifetime_.guard([this, beat] { measureFeedVector(beat); }));
    }
  }
  // A match may be found complete while no round-won beat is showing, so the host is told from
  // here too; tellMatchComplete drops the repeat if the round report has already done it.
  if (c.idleComplete) tellMatchComplete();
  // One light haptic on the edge into the user's turn (a cut turn gives none).
  bool turn = c.canPlay || c.trumpTurn;
  if (turn && !turnHaptic_) shell::haptics().lightImpact();
  turnHaptic_ = turn;
  if (isMounted()) markNeedsBuild();
}

// The state listener can fire several times during one beat. The beat number is stored before
// anything is sent, so a round is reported and counted once, even if a callback leads back here.
void PlayerGameScreen::reportRoundIfNeeded(const QueltPlay& play, int beat, const player::MatchViewPayload& target) {
  if (play.kind != PlayKind::roundWon || memory_.reportedRoundBeat == beat) return;
  memory_.reportedRoundBeat = beat;
  // The lowest bit of a seat is its team: seats 0 and 2 form team 0, seats 1 and 3 team 1. The
  // same rule is used wherever a seat is turned into a team.
  int myTeam = mySeat() & 1;
  auto report = queltRoundReport(play, target, config_.mode, config_.gcMatchKey, myTeam, config_.aiLevel);
  shell::track("round_completed", {{"game_type", "quelt"}, {"mode", analyticsName(config_.mode)}});
  if (report.matchComplete) {
    tellMatchComplete();
    shell::track("game_completed", {{"game_type", "quelt"},
                                    {"mode", analyticsName(config_.mode)},
                                    {"won", report.roundWins[myTeam] >= kRoundsToWinMatch}});
  }
  // A host callback takes the place of the game center reporter, so one round does not go to both.
  // The reporter's result is ignored, and the table does not wait for it.
  if (config_.reportRound) config_.reportRound(report);
  else if (auto* reporter = social::gameCenterReporter()) reporter->reportQueltRound(report).ignore();
}

// The host hears of the match's end once (a restart lets it hear again).
void PlayerGameScreen::tellMatchComplete() {
  if (memory_.matchCompleteTold) return;
  // The flag is set before the callback runs, so a host that reacts by changing the state is not
  // called a second time. handleRestart clears it by replacing memory_.
  memory_.matchCompleteTold = true;
  if (config_.onMatchComplete) config_.onMatchComplete();
}

void PlayerGameScreen::measureFeedVector(int beat) {
  // A frame has passed since this was scheduled: the screen may be unmounted or another beat may
  // be showing, and the measurement would then belong to the wrong round.
  if (!isMounted() || memory_.feedBeat != beat || !presented_.beat || presented_.beat->beat != beat) return;
  const QueltPlay* play = presented_.play.get();
  if (!play || !play->team) return;
  int team = *play->team;
  bool mine = team == (mySeat() & 1);
  // The path runs from the winning side's trick stack to that side's score. With the stack centred
  // at (40, 90) and the score at (60, 30) the vector is (20, -60). If either node cannot be found,
  // the vector stays zero and unmeasured.
  auto a = centerOf(quelt_keys::stack(mine ? 0 : 1));
  auto b = centerOf(mine ? quelt_keys::kMyScore : quelt_keys::kTheirScore);
  if (!a || !b) return;
  memory_.feedVector = *b - *a;
  memory_.feedMeasured = true;
  markNeedsBuild();
}

// ------------------------------------------------------------ the beat clock

double PlayerGameScreen::beatProgress() const { return clock_.controller ? clock_.controller->value() : 0.0; }

void PlayerGameScreen::syncBeatClock() {
  const auto& beat = presented_.beat;
  if (!beat) {
    clock_ = {};
    return;
  }
  // Several states can be presented within one beat. Comparing the numbers lets the clock run on
  // through them; without this each update would throw the animation back to its start.
  if (clock_.beat == beat->beat) return;
  // Clearing the whole record also resets bannerIn, so the entrance of the next round's banner is
  // drawn again.
  clock_ = {};
  clock_.beat = beat->beat;
  clock_.kind = presented_.kind();
  clock_.controller = std::make_unique<ui::AnimationController>(std::max(beat->duration, kMinimumClock));
  clock_.controller->addListener(lifetime_.guard([this] { onBeatTick(); }));
  clock_.controller->forward(0.0);
}

// Each tick redraws only what follows the beat: the effects, and during a
// round-won beat the banner's entrance and the fed score line.
void PlayerGameScreen::onBeatTick() {
  if (!isMounted()) return;
  if (clock_.kind == PlayKind::roundWon) {
    // The banner follows the beat only while it enters; once in, it stands
    // still and its tick would repaint it and all under it for nothing.
    const auto e = BannerEntrance::at(beatProgress());
    // The quick path changes only the opacity and scale of the picture already in the tree. If the
    // banner has not been built yet, or its picture has left the tree, the builder has to run
    // instead.
    if (!clock_.bannerIn) {
      auto picture = parts_.bannerPicture.lock();
      if (picture && picture->attached()) picture->setLook(e.opacity, e.scale);
      else parts_.banner->markNeedsBuild();
    }
    // Set after the look has been applied, so the tick that first reaches full opacity is still
    // drawn and the later ones are skipped. The score line below keeps moving for the whole beat.
    clock_.bannerIn = e.opacity >= 1;
    updateScoreLine(conditions());
  } else if (clock_.kind && QueltFxLayer::draws(*clock_.kind)) {
    // Other beats leave the layer empty: a cut's overlay moves its own
    // deck, and a hold after a round's banner shows nothing that moves.
    parts_.fx->markNeedsBuild();
  }
}

// ------------------------------------------------------------ input

void PlayerGameScreen::showKickedToast(int seat, const std::string& reason) {
  if (!isMounted()) return;
  toast_.showSeatKicked(table::tableKickedToastText(config_.port->players(), seat, reason));
}

void PlayerGameScreen::onHandPlay(const game::Card& card, std::optional<Point> fromGlobal) {
  // Stored before act(), because the card's beat may be presented during that call and
  // flightOrigin reads this point. A play without a position stores null, which also wipes the
  // point left by an earlier drag.
  memory_.releasePoint = rootLocal(fromGlobal);
  player_->act(player::PlayCardAction(card));
}

void PlayerGameScreen::onSeatTap(int seat) {
  // A tap on the user's own seat opens nothing, and without a tree there is nothing to open a
  // profile over.
  if (seat == mySeat() || !tree()) return;
  openSeatProfile(*this, config_, config_.port->players(), seat, parts_.area->avatar(seat).config().avatarImage);
}

void PlayerGameScreen::handleRestart() {
  overlays_.menuOpen = false;
  // Forgets the reported round, the match-end flag, the measured feed and the replayed cut, so
  // that a beat number which comes up again in the new match is treated as new. The host is called
  // last, when the screen is already reset.
  memory_ = {};
  parts_.menu.reset();
  markNeedsBuild();
  if (config_.onRestart) config_.onRestart();
}

// ------------------------------------------------------------ sharing

void PlayerGameScreen::shareRoundResult(const QueltPlay& play) {
  if (!presented_.view) return;
  shareResult(queltRoundShareText(play, *presented_.view, mySeat() & 1));
}

void PlayerGameScreen::shareMatchResult(std::array<int, 2> roundWins, int winningTeam) {
  shareResult(queltMatchShareText(roundWins, winningTeam, mySeat() & 1));
}

// Holds the table still (the running beat and its banner) until the share
// has finished; after a failure too, whose error then reaches the error sink.
void PlayerGameScreen::shareResult(const std::string& text) {
  // One share at a time keeps pause() and resume() in pairs: a second tap during a share must not
  // pause the player again.
  if (overlays_.shareBusy || !tree()) return;
  player_->pause();
  overlays_.shareBusy = true;
  // Rebuilding the banner makes its buttons ignore input while the share runs.
  parts_.banner->markNeedsBuild();
  shareTableResult(config_.share, *config_.scheduler, *tree(), quelt_keys::kBoundary, text, "Zepo",
                   lifetime_.token(), [this] {
                     // The player may have been disposed of while the share was open, so it is
                     // resumed only if it still exists in a usable state. The busy flag falls
                     // first, and the rebuilt banner then takes input again.
                     overlays_.shareBusy = false;
                     if (!player_->disposed()) player_->resume();
                     if (isMounted()) parts_.banner->markNeedsBuild();
                   });
}

// ------------------------------------------------------------ geometry

std::optional<Point> PlayerGameScreen::rootLocal(std::optional<Point> global) const {
  if (!global) return std::nullopt;
  auto mine = rectInRoot();
  if (!mine) return std::nullopt;
  // Root coordinates become coordinates of this screen: with the screen's corner at (0, 50), the
  // root point (100, 250) becomes (100, 200).
  return Point{global->x - mine->left, global->y - mine->top};
}

// Gives null when the screen is not in a tree, when no node with a known rectangle has the key, or
// when the screen itself has no rectangle yet. Callers must be ready for that, above all before
// the first layout.
std::optional<Point> PlayerGameScreen::centerOf(const std::string& key) const {
  if (!tree()) return std::nullopt;
  auto r = tree()->rectOf(key);
  if (!r) return std::nullopt;
  return rootLocal(r->center());
}

// Where a card starts its flight. Another player's card leaves from the seat. The user's own
// leaves from the point where it was released, but just during the beat of that card, and
// otherwise from the centre of the hand.
std::optional<Point> PlayerGameScreen::flightOrigin(int seat) const {
  if (seat != mySeat()) return centerOf(quelt_keys::seat(seat));
  const QueltPlay* play = presented_.play.get();
  bool myCardBeat = play && play->kind == PlayKind::cardPlayed && play->seat == seat;
  if (myCardBeat && memory_.releasePoint) return memory_.releasePoint;
  return centerOf(quelt_keys::kHand);
}

// The geometry is made of callbacks rather than fixed points, so each position is looked up at the
// moment it is asked for and follows the current layout.
QueltFxGeometry PlayerGameScreen::fxGeometry() const {
  QueltFxGeometry g;
  g.flightOrigin = [this](int seat) { return flightOrigin(seat); };
  g.slotCenter = [this](int seat) { return centerOf(quelt_keys::slot(seat)); };
  g.ringCenter = [this](int seat) { return centerOf(quelt_keys::seat(seat)); };
  g.badgeCenter = [this] { return centerOf(quelt_keys::kBadge); };
  g.handCenter = [this] { return centerOf(quelt_keys::kHand); };
  g.stackDotCenter = [this](int team, int dotIndex, int slots, bool alignEnd) -> std::optional<Point> {
    if (!tree()) return std::nullopt;
    // The effects speak of teams and the keys of sides. For a user in seat 1, team 1 is mapped to
    // stack 0 and team 0 to stack 1.
    bool mine = team == (mySeat() & 1);
    return rootLocal(table::teamStackDotCenterGlobal(*tree(), alignEnd, dotIndex, slots,
                                                     quelt_keys::stack(mine ? 0 : 1)));
  };
  return g;
}

// ------------------------------------------------------------ build

QueltTableConditions PlayerGameScreen::conditions() const {
  // Without a decoded payload and view the result is a default value, so callers may ask before
  // the first state has arrived.
  if (!presented_.payload || !presented_.view) return {};
  return queltTableConditions(*presented_.payload, *presented_.view, presented_.beat, mySeat(), player_->canAct(),
                              memory_.replayedCutBeat);
}

NodePtr PlayerGameScreen::build() {
  // In the stack below, later layers cover earlier ones: backdrop, table column, reaction picker,
  // effects, cut overlay, trump prompt, menu and last the toast. Moving a layer changes what it
  // covers.
  auto backdrop = table::keptTableBackdrop(parts_.backdrop, config_.tableStyle);
  if (!presented_.payload || !presented_.view) {
    auto spinner = make<ui::Text>("…", style(28, 800, kSpinnerColor));
    spinner->setKey(quelt_keys::kSpinner);
    return make<ui::Stack>(std::vector<NodePtr>{backdrop, ui::Positioned::fill(make<ui::Center>(spinner))},
                           ui::Alignment::topLeft(), ui::StackFit::expand);
  }
  QueltTableConditions c = conditions();
  std::vector<NodePtr> layers{backdrop, ui::Positioned::fill(buildColumn(c))};
  // The picker is left out while the user's own reaction is showing and comes back with the
  // rebuild that follows a change in reactions_.
  if (!reactions_.hasActiveReaction(mySeat())) layers.push_back(ui::Positioned::fill(parts_.picker));
  if (presented_.play) {
    updateEffects();
    layers.push_back(ui::Positioned::fill(parts_.fx));
  }
  if (auto cut = buildCutOverlay(c)) layers.push_back(ui::Positioned::fill(cut));
  if (c.trumpTurn) {
    layers.push_back(ui::Positioned::fill(buildTrumpPrompt()));
  } else {
    // Forgetting the prompt when the turn is over makes the next trump turn start with a new one
    // instead of reviving the old node and whatever state it held.
    parts_.trumpKey.clear();
    parts_.trump.reset();
  }
  if (overlays_.menuOpen) layers.push_back(ui::Positioned::fill(buildMenu()));
  else parts_.menu.reset();
  if (auto toast = kickToastCard_.node(toast_.message(), table::kKickToastKey)) layers.push_back(toast);
  auto root = make<ui::Stack>(layers, ui::Alignment::topLeft(), ui::StackFit::expand);
  root->setKey(quelt_keys::kRoot);
  // The boundary encloses the whole screen, and its key is the one shareResult names as the area
  // to share.
  auto boundary = make<ResultCapture>(root);
  boundary->setKey(quelt_keys::kBoundary);
  return boundary;
}

// Runs from build() and also from each tick of a round-won beat, so the config is put together
// from scratch every time. It needs a decoded view.
void PlayerGameScreen::updateScoreLine(const QueltTableConditions& c) {
  const PlayerView& view = *presented_.view;
  table::GameLayout layout = table::GameLayout::of(*this);
  int myTeam = mySeat() & 1;
  auto tricks = queltByTeam(view.tricksWon);
  table::RoundScoreLineConfig line;
  line.myColor = chrome::teamColor(0);
  line.theirColor = chrome::teamColor(1);
  line.myTricks = tricks[myTeam];
  line.theirTricks = tricks[1 - myTeam];
  line.myTarget = quelt_fx::kRoundTarget;
  line.theirTarget = quelt_fx::kRoundTarget;
  // A deferred label takes precedence: the trump suit is filled in only when there is no label, so
  // the badge does not get both.
  line.badgeLabel = queltDeferredLabel(view);
  if (!line.badgeLabel) line.trumpSuit = view.trumpSuit;
  line.myStackKey = quelt_keys::stack(0);
  line.theirStackKey = quelt_keys::stack(1);
  line.badgeKey = quelt_keys::kBadge;
  line.badgeSize = layout.badgeSize;
  line.dotSize = layout.dotSize;
  line.dotGap = layout.dotGap;
  line.sideGap = layout.badgeGap;
  // The feed is set only during the round-won beat; in other states the line keeps the config's
  // default for it. The travel vector is zero until measureFeedVector has run.
  if (c.roundWon && presented_.play) {
    line.feed = beatProgress();
    line.feedMine = presented_.play->team.value_or(0) == myTeam;
  }
  line.feedTravel = memory_.feedVector;
  parts_.scoreLine->update(line);
}

NodePtr PlayerGameScreen::buildColumn(const QueltTableConditions& c) {
  const PlayerView& view = *presented_.view;
  const auto& beat = presented_.beat;
  const QueltPlay* play = presented_.play.get();
  int me = mySeat();
  int myTeam = me & 1;
  table::GameLayout layout = table::GameLayout::of(*this);
  // The play that ended the round, for the beat itself and for the hold after it, and null
  // otherwise. The score panel, the celebration and the banner below all depend on it.
  const QueltPlay* endPlay = (c.roundWon || c.roundHold) ? play : nullptr;

  // A view with fewer than two round-win entries is shown as 0 to 0, so the panel can count on one
  // number per team.
  table::ScorePanelConfig sp{view.roundWins.size() >= 2 ? view.roundWins : std::vector<int>{0, 0}, me,
                             quelt_keys::kMyScore, quelt_keys::kTheirScore, std::nullopt};
  if (endPlay) sp.endTeamMine = endPlay->team.value_or(0) == myTeam;
  parts_.scorePanel->update(sp);
  updateScoreLine(c);
  // The line is blank during a hold and while a cut is awaited. The round-won beat is excepted
  // because the view can already be waiting for the next cut while the tricks of the finished
  // round are still being fed to the score.
  bool lineEmpty = c.roundHold || (view.phase == RoundPhase::awaitingCut && !c.roundWon);

  QueltTableAreaConfig area;
  area.view = view;
  area.beat = beat;
  area.turn = presented_.payload->turn;
  area.mySeat = me;
  area.players = config_.port->players();
  area.myAvatarPath = config_.myAvatarPath;
  for (int s = 0; s < 4; ++s) {
    area.seatKeys[s] = quelt_keys::seat(s);
    area.slotKeys[s] = quelt_keys::slot(s);
  }
  area.hideTrick = c.hideTrick;
  area.leaderSeat = presented_.leaderSeat;
  if (endPlay && (endPlay->kot || endPlay->gKot) && endPlay->team) area.celebrateTeam = *endPlay->team;
  // Copies only the seat-map base of the screen's config into the area's config; the other fields
  // of the area are set one by one.
  static_cast<TableSeatMaps&>(area) = config_;
  area.voiceChat = config_.voiceChat;
  area.emotes = reactions_.emotes();
  area.stickers = reactions_.stickers();
  area.onSeatTap = [this](int seat) { onSeatTap(seat); };
  parts_.area->update(std::move(area));

  table::HandConfig hc;
  hc.cards = suitOrder_.sort(view.ownHand);
  if (play && play->kind == PlayKind::cardPlayed && play->seat == me) hc.pendingCard = play->card;
  // Legal cards are passed on only while the user can play; at other times the hand is disabled
  // and the field keeps its default.
  if (c.canPlay) hc.legal = presented_.legal;
  hc.enabled = c.canPlay;
  hc.dragTipUnderCard = true;
  hc.onPlay = [this](const game::Card& card, std::optional<Point> from) { onHandPlay(card, from); };
  parts_.hand->update(std::move(hc));
  parts_.hand->setKey(quelt_keys::kHand);

  std::vector<NodePtr> tableStack{
      ui::Positioned::fill(parts_.area),
      make<ui::Positioned>(ui::Positioned::Edges{{}, 0.0, kOptionsRight, {}, {}, {}},
                           table::GameOptionsCorner([this] { setState([&] { overlays_.menuOpen = true; }); }))};
  if (endPlay || c.idleComplete) {
    // The builder node is the same object in each build, so it has to be marked to take in the new
    // conditions.
    parts_.banner->markNeedsBuild();
    tableStack.push_back(ui::Positioned::fill(parts_.banner));
  }
  // The slot takes the taller of badge and dots plus one: a badge of 22 and dots of 8 give 23. It
  // keeps this height when the line is blank, so the table below does not jump.
  double slotHeight = std::max(layout.badgeSize, layout.dotSize) + 1;
  // Room for the selected card above the hand and the disabled hand's drop
  // below it: no card covers the user's label or leaves the window.
  double aboveHand = table::InteractiveHand::selectedOverhang(layout);
  double belowHand = kBottomGap + table::InteractiveHand::disabledDrop(layout);
  return make<ui::Column>(
      std::vector<NodePtr>{gap(kTopGap), parts_.scorePanel,
                           make<ui::SizedBox>(std::nullopt, slotHeight, lineEmpty ? NodePtr{} : NodePtr(parts_.scoreLine)),
                           gap(kLineGap),
                           make<ui::Expanded>(make<ui::Stack>(tableStack, ui::Alignment::topLeft(), ui::StackFit::expand)),
                           gap(aboveHand), parts_.hand, gap(belowHand)},
      ui::FlexOptions{ui::MainAxisAlignment::start, ui::CrossAxisAlignment::stretch, ui::MainAxisSize::max});
}

void PlayerGameScreen::updateEffects() {
  const PlayerView& view = *presented_.view;
  QueltFxConfig fx;
  fx.play = presented_.play;
  // The length is handed over as fractional milliseconds, 1500.0 for a beat of a second and a
  // half, and as 0 when no beat is running.
  fx.durationMs = presented_.beat ? std::chrono::duration<double, std::milli>(presented_.beat->duration).count() : 0;
  fx.mySeat = mySeat();
  fx.dealerSeat = view.dealerSeat;
  fx.hakemSeat = view.hakemSeat;
  fx.tricksWon = queltByTeam(view.tricksWon);
  // Seats are gathered in the order of play because the paint order is worked out from it, while
  // the cards themselves are filed by seat.
  std::vector<int> playSeats;
  for (const auto& p : view.currentTrick.plays) {
    playSeats.push_back(p.seat);
    fx.trickCards[p.seat] = p.card;
  }
  fx.paintOrder = table::trickCardPaintOrder(playSeats, {0, 1, 2, 3});
  fx.flightLeader = presented_.leaderSeat;
  fx.geometry = fxGeometry();
  parts_.fx->update(std::move(fx));
}

// Shows one of three cases: the user cuts, the user waits for another player's cut, or a finished
// cut is replayed. Each case builds a key, and the overlay is replaced only when the key changes,
// for example from "cut-waiting-3" to "cut-replay-41". Returns null when no cut is to be shown.
NodePtr PlayerGameScreen::buildCutOverlay(const QueltTableConditions& c) {
  const PlayerView& view = *presented_.view;
  std::string key;
  table::CutDeckConfig cfg;
  cfg.deckLength = game::quelt::kDeckLength;
  cfg.showPrompt = true;
  cfg.loop = false;
  int dealer = view.dealerSeat;
  // The dealer's seat is looked up when the overlay asks, not now, because this build has not been
  // laid out yet. The point is left in root coordinates, unlike those from centerOf.
  auto target = [this, dealer]() -> std::optional<Point> {
    if (!tree()) return std::nullopt;
    auto r = tree()->rectOf(quelt_keys::seat(dealer));
    if (!r) return std::nullopt;
    return r->center();
  };
  const auto players = config_.port->players();
  if (c.cutTurn) {
    key = "cut-" + std::to_string(view.roundNumber);
    cfg.cutterName = table::tableSeatName(players, view.hakemSeat);
    cfg.interactive = true;
    cfg.onCut = lifetime_.guard([this](int index) { player_->act(player::CutDeckAction(index)); });
    cfg.handoffTarget = target;
  } else if (c.cutWaiting) {
    key = "cut-waiting-" + std::to_string(view.roundNumber);
    cfg.cutterName = table::tableSeatName(players, view.hakemSeat);
    cfg.waiting = true;
    // The waiting overlay sends nothing: the cut belongs to another player.
    cfg.onCut = [](int) {};
  } else if (c.cutReplay) {
    const QueltPlay* play = presented_.play.get();
    int beatNumber = presented_.beat->beat;
    key = "cut-replay-" + std::to_string(beatNumber);
    cfg.cutterName = table::tableSeatName(players, play->seat);
    int index = play->cutIndex.value_or(kDefaultCutIndex);
    // The replay repeats the recorded cut, so the chooser ignores its argument and returns the
    // index from the event.
    cfg.cutChooser = [index](int) { return index; };
    cfg.handoffTarget = target;
    cfg.onCut = lifetime_.guard([this, beatNumber](int) {
      // Remembering the beat number tells the next call of conditions() that this replay has been
      // seen. Without it the overlay could not give way while the same beat is still presented.
      if (isMounted()) setState([&] { memory_.replayedCutBeat = beatNumber; });
    });
  } else {
    parts_.cutKey.clear();
    parts_.cut.reset();
    return nullptr;
  }
  // With an unchanged key the new config is dropped and the running overlay kept, so a rebuild
  // does not restart its animation. Anything that must reach a live overlay has to go through a
  // setter, as the room does.
  if (key != parts_.cutKey || !parts_.cut) {
    parts_.cutKey = key;
    parts_.cut = std::make_shared<table::CutDeckOverlay>(*config_.scheduler, std::move(cfg));
  }
  // The overlay covers the screen; its panel keeps between the names,
  // measured once this build is laid out (the table's seats move with it).
  if (!memory_.cutRoomAsked) {
    memory_.cutRoomAsked = true;
    config_.scheduler->afterFrame(lifetime_.guard([this] {
      memory_.cutRoomAsked = false;
      if (isMounted()) placeCutPanel();
    }));
  }
  return parts_.cut;
}

NodePtr PlayerGameScreen::buildTrumpPrompt() {
  // The beat counter marks one prompt. Rebuilds with the same count reuse the node, while a new
  // count gives a prompt without the earlier state.
  std::string key = "trump-" + std::to_string(presented_.beatCounter);
  if (key != parts_.trumpKey || !parts_.trump) {
    parts_.trumpKey = key;
    table::SuitSelectConfig cfg;
    cfg.title = "Choose the trump";
    cfg.subtitle = "This suit beats every other suit this round";
    cfg.badgeKey = std::string(quelt_keys::kBadge);
    cfg.onSuit = lifetime_.guard([this](game::Suit suit) { player_->act(player::DeclareTrumpAction(suit)); });
    cfg.onDefer = lifetime_.guard([this](int position) { player_->act(player::DeferTrumpAction(position)); });
    parts_.trump = std::make_shared<table::SuitSelectPrompt>(std::move(cfg));
  }
  return parts_.trump;
}

NodePtr PlayerGameScreen::buildMenu() {
  // The menu is built on opening and dropped by build() once closed, so each opening takes up the
  // current config, while rebuilds in between leave the open menu as it is.
  if (!parts_.menu) {
    table::TableMenuInputs in;
    in.onClose = [this] { setState([&] { overlays_.menuOpen = false; }); };
    in.onShareInvite = config_.onShareInvite;
    // The restart entry is handed over only when the host supplied a callback for it.
    if (config_.onRestart) in.onRestart = [this] { handleRestart(); };
    in.onQuit = [this] {
      if (config_.onQuit) config_.onQuit();
    };
    in.sound = config_.sound;
    in.voice = config_.voiceChat;
    in.voicePreference = config_.voicePreference;
    parts_.menu = std::make_shared<table::OptionsMenu>(table::tableOptionsMenu(std::move(in)));
  }
  return parts_.menu;
}

// ------------------------------------------------------------ banners

NodePtr PlayerGameScreen::buildBanner(const QueltTableConditions& c) {
  QueltBanner b = queltBanner(presented_, c);
  if (b.kind == QueltBanner::Kind::none) return make<ui::SizedBox>(0.0, 0.0);
  int myTeam = mySeat() & 1;
  bool won = b.won(myTeam);
  bool busy = overlays_.shareBusy;
  // Colours go by side rather than by team number: 0 is the user's side, so a win takes that
  // colour and a loss the opponents'.
  Color accent = chrome::teamColor(won ? 0 : 1);
  auto scoreText = [&] { return make<ui::Text>(b.scoreText(myTeam), style(22, 700, kText.withOpacity(0.9))); };
  std::vector<NodePtr> col;
  NodePtr banner;
  if (b.kind == QueltBanner::Kind::match) {
    auto caption = style(13, 700, kText.withOpacity(0.6));
    caption.letterSpacing = 1.6;
    col = {make<ui::Text>("MATCH COMPLETE", caption), gap(8),
           make<ui::Text>(won ? "You Win!" : "You Lose", glowing(32, 900, accent, 16)), gap(8), scoreText(), gap(16)};
    // The score and the winner are copied into the tap handler, because b is gone by the time the
    // button is pressed.
    auto roundWins = b.score;
    int winner = b.winningTeam;
    if (offersResultShare(config_.share)) {
      col.push_back(
          resultShareButton([this, roundWins, winner] { shareMatchResult(roundWins, winner); }, busy, accent));
      col.push_back(gap(8));
    }
    // A host that can restart is treated as an offline game: the main button then plays again and
    // a second one leads home. Otherwise the main button itself leads home.
    bool offline = static_cast<bool>(config_.onRestart);
    col.push_back(bannerButton(
        quelt_keys::kBannerPrimary,
        [this, offline] {
          if (offline) handleRestart();
          else if (config_.onQuit) config_.onQuit();
        },
        snugLabel(offline ? "Play Again" : "Back to Home", style(15, 800, kText)), 44,
        ui::EdgeInsets::symmetric(24, 0), std::nullopt, busy));
    if (offline) {
      col.push_back(gap(8));
      col.push_back(bannerButton(
          quelt_keys::kBannerSecondary,
          [this] {
            if (config_.onQuit) config_.onQuit();
          },
          snugLabel("Back to Home", style(15, 700, kText.withOpacity(0.7))), 40,
          ui::EdgeInsets::symmetric(24, 0), kText.withOpacity(0.7), busy));
    }
    auto card = column(std::move(col));
    card->setKey(quelt_keys::kBannerCard);
    banner = table::feltPromptBackdrop(card);
  } else {
    // The tap handler holds its own shared copy of the play, so the shared text describes this
    // round even if presented_ has moved on.
    auto play = presented_.play;
    int mine = b.score[myTeam], theirs = b.score[1 - myTeam];
    col.push_back(b.sweep() ? sweepScore(mine, theirs) : scoreText());
    col.push_back(gap(16));
    if (offersResultShare(config_.share)) {
      col.push_back(resultShareButton(
          [this, play] {
            if (play) shareRoundResult(*play);
          },
          busy, b.sweep() ? kSweepTeal : accent));
      col.push_back(gap(12));
    }
    col.push_back(resultDismissButton(
        [this] {
          // Dismissing ends the beat in the player rather than hiding the banner here; the banner
          // goes when the next presented state no longer calls for it.
          if (!player_->disposed()) player_->finishBeat();
        },
        busy));
    NodePtr content = column(std::move(col));
    if (b.sweep()) {
      // One celebration per round: it survives the hand-over from the
      // round-won beat to the hold, so the slam happens once.
      if (parts_.sweepRound != presented_.view->roundNumber || !parts_.sweep) {
        parts_.sweepRound = presented_.view->roundNumber;
        parts_.sweep = std::make_shared<table::SweepCelebration>(b.gKot, content);
      } else {
        parts_.sweep->setContent(content);
      }
      parts_.sweep->setRoom(betweenNames());
      // A sweep returns here and skips both the felt card and the entrance picture, so it takes no
      // part in the fade and scale driven by the beat clock.
      auto keyed = make<ui::Center>(parts_.sweep);
      keyed->setKey(quelt_keys::kBanner);
      return keyed;
    }
    auto card = column({make<ui::Text>(won ? "You Won" : "You Lost", glowing(32, 900, accent, 16)), gap(8), content});
    card->setKey(quelt_keys::kBannerCard);
    banner = table::feltPromptBackdrop(card);
  }
  if (b.animated) {
    // Starts from the current progress, so a banner rebuilt halfway through its entrance does not
    // begin again. The picture is remembered for onBeatTick, which then alters its look without a
    // rebuild.
    auto e = BannerEntrance::at(beatProgress());
    auto picture = make<ui::KeptPicture>(e.opacity, e.scale, banner, ui::KeptPicture::Around::soft);
    picture->setKeepsBackdrop(true);
    parts_.bannerPicture = picture;
    banner = picture;
  }
  auto placed = betweenPartnerAndMe(banner);
  if (b.kind == QueltBanner::Kind::round) placed->setKey(quelt_keys::kBanner);
  return placed;
}

// Must run after layout, as it reads finished rectangles. The insets are measured within the table
// area but the overlay covers the screen, so the margins around the area are added: insets of 40
// and 90 with an area from 120 to 700 on a screen from 0 to 800 become 160 and 190.
void PlayerGameScreen::placeCutPanel() {
  if (!parts_.cut || !tree()) return;
  auto area = parts_.area->rectInRoot();
  auto screen = rectInRoot();
  if (!area || !screen) return;
  ui::EdgeInsets room = betweenNames();
  room.top += area->top - screen->top;
  room.bottom += screen->bottom() - area->bottom();
  parts_.cut->setRoom(room);
}

ui::EdgeInsets PlayerGameScreen::betweenNames() const {
  // The table from under the partner's name to over the user's own seat,
  // with the seats at rest: a celebrating seat breathes (scaled about its
  // centre), and a banner rebuilt mid-breath would move with it.
  auto area = parts_.area->restingRectInRoot();
  // Before the table has been laid out the insets are zero, and a banner is then centred in the
  // full area.
  if (!area || !tree()) return {};
  const auto placement = queltSeatPlacement(mySeat());
  auto label = tree()->restingRectOf(quelt_keys::seat(placement.top) + "-label");
  auto mine = tree()->restingRectOf(quelt_keys::seat(mySeat()));
  // With the area from 100 to 700, a name ending at 150 and the user's seat starting at 620, the
  // insets are 54 at the top and 84 at the bottom, gap included. They do not go below zero, and a
  // node that is not found gives zero for its edge.
  const double top = label ? std::max(0.0, label->bottom() - area->top + kBannerGap) : 0.0;
  const double bottom = mine ? std::max(0.0, area->bottom() - mine->top + kBannerGap) : 0.0;
  return ui::EdgeInsets::only(0, top, 0, bottom);
}

// A banner is centred in the table, moved as little as it takes to keep
// clear of the partner's name and, while it fits between them, of the user's
// own seat (on a short window the centre of the table lies too high). A
// taller banner (one with more buttons) may lie over the top of the user's
// seat.
NodePtr PlayerGameScreen::betweenPartnerAndMe(NodePtr banner) const {
  ui::EdgeInsets room = betweenNames();
  ui::EdgeInsets belowPartner = ui::EdgeInsets::only(0, room.top, 0, 0);
  // The order of the rooms is the order of preference: the one between both names comes first, and
  // the one bounded by the partner's name alone is the fallback.
  return make<ui::CenterInFirstRoom>(std::vector{room, belowPartner}, std::move(banner));
}

}  // namespace zepo::tablescreens
