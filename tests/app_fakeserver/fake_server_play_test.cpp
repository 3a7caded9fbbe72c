// The real client (match session controller over the libsoup transport, on a
// GLib main loop) against the fake game server on 127.0.0.1 with a random
// port: authenticate, open a table, start it with computer players, take the
// snapshot, play the user's turns with legal moves until a round ends, and
// have an illegal move refused with a fresh snapshot. Every wait is bounded.
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/net/match_session_controller.hpp"
#include "app/net/soup_transport.hpp"
#include "app/rt/glib_scheduler.hpp"
#include "tools/fakeserver/fake_server.hpp"

using namespace zepo;
using namespace zepo::net;
using session::StreamEvent;
using session::StreamMessage;
using session::StreamSnapshot;

namespace {

// Runs the default main context until `done` or `seconds` of real time.
bool pumpUntil(const std::function<bool()>& done, int seconds = 10) {
  const gint64 deadline = g_get_monotonic_time() + seconds * G_USEC_PER_SEC;
  guint tick = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!done() && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tick);
  return done();
}

fakeserver::FakeServerOptions fastOptions() {
  fakeserver::FakeServerOptions options;
  options.enginePath = ZEPO_ENGINE_PATH;
  options.botLevel = 1;
  options.botDelayMs = 0;
  options.turnMs = 60000;
  return options;
}

const session::MatchViewPayload& payloadOf(const StreamMessage& m) {
  if (const auto* s = std::get_if<StreamSnapshot>(&m)) return s->payload;
  return std::get<StreamEvent>(m).payload;
}

// One client against one fresh server.
struct Rig {
  fakeserver::FakeServer server{fastOptions()};
  std::optional<rt::GlibScheduler> scheduler;
  std::optional<SoupTransport> transport;
  FixedAccessTokenSource tokens{true, std::string("user-ana")};
  std::optional<MatchSessionController> controller;
  std::vector<StreamMessage> stream;
  session::Detach detach;

  Rig() {
    server.start();
    scheduler.emplace();
    transport.emplace(*scheduler);
    GameServerConfig config;
    config.url = server.wsUrl();
    config.httpBase = [this] { return server.httpBase(); };
    config.urlWithClient = [this] { return server.wsUrl() + "?client=desktop&clientVersion=1.0.0"; };
    controller.emplace(*scheduler, *transport, tokens, config);
    detach = controller->setStreamHandlers(
        {nullptr, [this](const StreamMessage& m) { stream.push_back(m); }, nullptr, nullptr});
  }
  ~Rig() {
    if (detach) detach();
    controller->dispose();
    pumpUntil([] { return false; }, 0);
  }

  void openAndStart(session::GameType type) {
    auto created = controller->create(type, "male_1", std::string("Ana"));
    ASSERT_TRUE(pumpUntil([&] { return created.ready(); }));
    ASSERT_TRUE(created.succeeded()) << rt::describeError(created.error());
    EXPECT_EQ(controller->phase(), MatchPhase::lobby);
    ASSERT_TRUE(controller->inviteCode().has_value());
    EXPECT_EQ(controller->inviteCode()->size(), 6u);
    EXPECT_EQ(controller->seat(), 0);
    EXPECT_EQ(server.lastSocketQuery(), "client=desktop&clientVersion=1.0.0");
    EXPECT_GE(server.wakeUps(), 1);

    auto started = controller->startMatch();
    ASSERT_TRUE(pumpUntil([&] { return started.ready() && !stream.empty(); }));
    ASSERT_TRUE(started.succeeded()) << rt::describeError(started.error());
    EXPECT_EQ(controller->phase(), MatchPhase::playing);
    ASSERT_TRUE(std::holds_alternative<StreamSnapshot>(stream.front()));
    const auto seats = controller->seats();
    ASSERT_EQ(seats.size(), type == session::GameType::quelt ? 4u : 6u);
    EXPECT_FALSE(seats[0].isBot);
    for (std::size_t s = 1; s < seats.size(); ++s) EXPECT_TRUE(seats[s].isBot) << s;
  }

  // The open turn of the user's seat shown by the latest payload, if any.
  std::optional<session::TurnInfo> myTurn() const {
    if (stream.empty()) return std::nullopt;
    const auto& turn = payloadOf(stream.back()).turn;
    if (!turn || turn->seat != 0) return std::nullopt;
    return turn;
  }

  bool sawEvent(const std::string& type) const {
    for (const auto& m : stream) {
      if (const auto* e = std::get_if<StreamEvent>(&m); e && e->event.value("type", "") == type) return true;
    }
    return false;
  }

  // Sends `send()` and waits for it to be taken (the stream moves past the
  // turn) or refused; true when taken.
  bool act(const std::function<std::string()>& send) {
    const std::size_t before = stream.size();
    const std::string id = send();
    const bool done = pumpUntil([&] {
      if (controller->lastRejection() && controller->lastRejection()->requestId == id) return true;
      return stream.size() > before && std::holds_alternative<StreamEvent>(stream.back());
    });
    EXPECT_TRUE(done) << "no answer to request " << id;
    return !(controller->lastRejection() && controller->lastRejection()->requestId == id);
  }
};

// The cards of the hand in the order to try: the led suit first.
std::vector<game::Card> candidates(const Json& view) {
  std::vector<game::Card> hand;
  for (const Json& c : view.at("ownHand")) hand.push_back(game::Card::fromJson(c));
  const Json& plays = view.at("currentTrick").at("plays");
  if (!plays.empty()) {
    const game::Suit led = game::Card::fromJson(plays.front().at("card")).suit;
    std::stable_partition(hand.begin(), hand.end(), [&](const game::Card& c) { return c.suit == led; });
  }
  return hand;
}

// A card the user does not hold.
game::Card cardNotHeld(const Json& view) {
  std::set<std::pair<int, int>> held;
  for (const Json& c : view.at("ownHand")) {
    const game::Card card = game::Card::fromJson(c);
    held.insert({static_cast<int>(card.suit), card.rank});
  }
  for (game::Suit suit : {game::Suit::s, game::Suit::h, game::Suit::d, game::Suit::c}) {
    for (int rank = 2; rank <= 14; ++rank) {
      if (!held.count({static_cast<int>(suit), rank})) return game::Card{suit, rank};
    }
  }
  return game::Card{game::Suit::s, 2};
}

// Plays the user's current turn with the first legal candidate card; the
// refusals on the way are the server telling which cards break the rules.
bool playSomeCard(Rig& rig, const Json& view) {
  for (const game::Card& card : candidates(view)) {
    if (rig.act([&] { return rig.controller->sendPlayCard(card); })) return true;
  }
  return false;
}

void expectRefusedWithSnapshot(Rig& rig, const std::function<std::string()>& send) {
  const std::size_t before = rig.stream.size();
  const std::int64_t version = payloadOf(rig.stream.back()).stateVersion;
  EXPECT_FALSE(rig.act(send));
  ASSERT_TRUE(rig.controller->lastRejection().has_value());
  EXPECT_EQ(rig.controller->lastRejection()->reason, "illegal");
  EXPECT_TRUE(rig.controller->lastRejection()->error.has_value());
  ASSERT_TRUE(pumpUntil([&] { return rig.stream.size() > before; }));
  ASSERT_TRUE(std::holds_alternative<StreamSnapshot>(rig.stream.back()));
  EXPECT_EQ(payloadOf(rig.stream.back()).stateVersion, version);
  EXPECT_EQ(rig.controller->baseVersion(), version);
}

TEST(FakeServerPlay, QueltRoundAgainstComputerPlayers) {
  Rig rig;
  rig.openAndStart(session::GameType::quelt);
  if (HasFatalFailure()) return;

  bool refusedOnce = false;
  int myMoves = 0;
  std::optional<std::int64_t> lastTurn;
  for (int step = 0; step < 200 && !rig.sawEvent("round_won"); ++step) {
    ASSERT_TRUE(pumpUntil([&] {
      return rig.sawEvent("round_won") || (rig.myTurn() && rig.myTurn()->turnId != lastTurn);
    })) << "the match stalled";
    if (rig.sawEvent("round_won")) break;
    const session::TurnInfo turn = *rig.myTurn();
    EXPECT_GT(turn.expiresAt, 0);
    EXPECT_EQ(turn.durationMs, 60000);
    lastTurn = turn.turnId;
    const Json view = payloadOf(rig.stream.back()).view;
    const std::string phase = view.at("phase");
    if (phase == "awaiting_cut") {
      EXPECT_TRUE(rig.act([&] { return rig.controller->sendCutDeck(10); }));
    } else if (phase == "awaiting_trump") {
      const game::Suit suit = game::Card::fromJson(view.at("ownHand").at(0)).suit;
      EXPECT_TRUE(rig.act([&] { return rig.controller->sendDeclareTrump(suit); }));
    } else {
      ASSERT_EQ(phase, "playing");
      if (!refusedOnce) {
        refusedOnce = true;
        const game::Card wrong = cardNotHeld(view);
        expectRefusedWithSnapshot(rig, [&] { return rig.controller->sendPlayCard(wrong); });
      }
      ASSERT_TRUE(playSomeCard(rig, view));
    }
    ++myMoves;
  }
  EXPECT_TRUE(rig.sawEvent("round_won"));
  EXPECT_TRUE(refusedOnce);
  EXPECT_GT(myMoves, 0);

  // Events arrive in sequence: the controller never had to ask again.
  EXPECT_FALSE(rig.controller->resyncing());
  EXPECT_EQ(rig.controller->baseVersion(), payloadOf(rig.stream.back()).stateVersion);
}

TEST(FakeServerPlay, BoliBiddingAndFirstMoves) {
  Rig rig;
  rig.openAndStart(session::GameType::boli);
  if (HasFatalFailure()) return;

  bool refusedOnce = false;
  int myMoves = 0;
  std::optional<std::int64_t> lastTurn;
  for (int step = 0; step < 40 && myMoves < 4; ++step) {
    const bool ended = [&] { return rig.sawEvent("hand_won") || rig.sawEvent("no_bid"); }();
    if (ended) break;
    ASSERT_TRUE(pumpUntil([&] {
      return rig.sawEvent("hand_won") || rig.sawEvent("no_bid") || (rig.myTurn() && rig.myTurn()->turnId != lastTurn);
    })) << "the match stalled";
    if (!rig.myTurn() || rig.myTurn()->turnId == lastTurn) break;
    lastTurn = rig.myTurn()->turnId;
    const Json view = payloadOf(rig.stream.back()).view;
    const std::string phase = view.at("phase");
    if (phase == "awaiting_cut") {
      EXPECT_TRUE(rig.act([&] { return rig.controller->sendCutDeck(10); }));
    } else if (phase == "bidding") {
      if (!refusedOnce) {
        refusedOnce = true;
        expectRefusedWithSnapshot(rig, [&] { return rig.controller->sendPlaceBid(1); });
      }
      if (!rig.act([&] { return rig.controller->sendPassBid(); })) {
        const int minimum = view.at("bidMinimum");
        EXPECT_TRUE(rig.act([&] { return rig.controller->sendPlaceBid(minimum); }));
      }
    } else if (phase == "playing" && view.value("pendingQueltSeat", Json()) == Json(0)) {
      const game::Suit suit = game::Card::fromJson(view.at("ownHand").at(0)).suit;
      EXPECT_TRUE(rig.act([&] { return rig.controller->sendDeclareQuelt(suit); }));
    } else {
      ASSERT_EQ(phase, "playing");
      ASSERT_TRUE(playSomeCard(rig, view));
    }
    ++myMoves;
  }
  EXPECT_GT(myMoves, 0);
  EXPECT_TRUE(rig.sawEvent("hand_started") || rig.sawEvent("deck_cut"));
  EXPECT_FALSE(rig.controller->resyncing());
}

}  // namespace
