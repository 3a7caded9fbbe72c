// Cost of one server frame through the socket and the match session
// controller (decode, sequence check, payload read, delivery to the table),
// and of writing one game action.
#include <benchmark/benchmark.h>

#include "app/net/match_session_controller.hpp"
#include "app/net/scripted_transport.hpp"
#include "app/rt/virtual_scheduler.hpp"

using namespace zepo;
using namespace zepo::net;

namespace {

GameServerConfig benchConfig() {
  GameServerConfig c;
  c.url = "ws://bench.test/ws?client=desktop";
  c.httpBase = [] { return std::string("http://bench.test"); };
  c.urlWithClient = [] { return std::string(); };
  return c;
}

// A Quelt seat view of about the size the server sends mid-round.
Json benchView() {
  Json hand = Json::array();
  // Suits cycle through S, H, D, C while the rank climbs from 2 to 14, so the 13 cards all differ:
  // i = 0 gives the 2 of S, i = 5 the 7 of H, i = 12 the 14 of S.
  for (int i = 0; i < 13; ++i) hand.push_back({{"suit", std::string(1, "SHDC"[i % 4])}, {"rank", 2 + i}});
  Json players = Json::array();
  for (int seat = 0; seat < 4; ++seat) players.push_back({{"seat", seat}, {"isBot", seat != 0}});
  return {{"players", players},      {"dealerSeat", 1},          {"roundWins", {3, 2}},
          {"roundNumber", 6},        {"status", "in_progress"},  {"winner", nullptr},
          {"hand", hand},            {"phase", "playing"},       {"turnSeat", 0},
          {"trumpSuit", "S"},        {"tricksWon", {4, 3}},      {"currentTrick", {{"leadSeat", 2}, {"plays", Json::array()}}}};
}

// Member order matters: the controller is built from the scheduler, transport and tokens, so they
// are declared before it and destroyed after it.
struct Connected {
  rt::VirtualScheduler s;
  ScriptedTransport transport{s};
  FixedAccessTokenSource tokens{true, std::string("bench-token")};
  MatchSessionController controller{s, transport, tokens, benchConfig()};
  std::size_t delivered = 0;
  session::Detach detach;

  Connected() {
    controller.start();
    s.runUntilIdle();
    // The channel is used only after start() and a drain of the scheduler; the second drain lets
    // the reply be handled before the handlers are set.
    transport.channel()->serverSend({{"type", "authed"}});
    s.runUntilIdle();
    // The handler captures this, so a Connected must stay where it was built.
    detach = controller.setStreamHandlers(
        {nullptr, [this](const session::StreamMessage&) { ++delivered; }, nullptr, nullptr});
  }
};

void BM_EventFrameIntake(benchmark::State& state) {
  Connected c;
  Json payload = {{"view", benchView()}, {"status", "in_progress"}, {"log", Json::array({"Round 6"})},
                  {"stateVersion", 120},
                  {"turn", {{"turnId", 77}, {"seat", 0}, {"phase", "awaiting_move"}, {"expiresAt", 0}, {"durationMs", 0}}}};
  Json frame = {{"type", "event"},
                {"replay", true},
                {"event", {{"type", "card_played"}, {"seat", 2}, {"card", {{"suit", "H"}, {"rank", 9}}}}},
                {"payload", payload}};
  // Serialised once outside the loop, so building the JSON text is not timed.
  const std::string text = frame.dump();
  for (auto _ : state) {
    c.transport.channel()->serverSendText(text);
    // Draining inside the loop counts the work this frame queued in its own iteration.
    c.s.runUntilIdle();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
  benchmark::DoNotOptimize(c.delivered);
}
BENCHMARK(BM_EventFrameIntake);

void BM_ActionWrite(benchmark::State& state) {
  Connected c;
  std::size_t n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(c.controller.sendPlayCard(game::Card{game::Suit::d, 11}));
    // The pre-increment makes the first clear follow the 1024th send. Clearing is timed too, but
    // its cost is spread over 1024 actions.
    if (++n % 1024 == 0) c.transport.channel()->clearSent();
  }
}
BENCHMARK(BM_ActionWrite);

}  // namespace

BENCHMARK_MAIN();
