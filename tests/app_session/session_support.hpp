// Helpers for the session tests: the real engine library, a forwarding
// engine with fault injection, and a recorder that checks the stream's shape.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/game/engine_bridge.hpp"
#include "app/game/engine_library.hpp"
#include "app/session/stream.hpp"

namespace zepo::test {

// The built engine library, opened once for the test process.
inline game::DynamicEngine& realEngine() {
  static game::DynamicEngine engine([] {
    game::DynamicEngine::Options options;
    options.libraryPath = ZEPO_ENGINE_PATH;
    return options;
  }());
  return engine;
}

inline game::EngineBridge& realBridge() {
  static game::EngineBridge bridge(realEngine());
  return bridge;
}

// Seeds the engine's random source of this thread.
inline void seedEngine(std::uint64_t seed) {
  static auto* fn = [] {
    void* handle = ::dlopen(ZEPO_ENGINE_PATH, RTLD_NOW);
    return reinterpret_cast<void (*)(std::uint64_t)>(handle ? ::dlsym(handle, "seed_engine_rng") : nullptr);
  }();
  ASSERT_NE(fn, nullptr);
  fn(seed);
}

// Forwards every call to the real engine unless a replacement is installed
// for that export; replacements return text that this wrapper frees.
class FaultyEngine : public game::EngineApi {
 public:
  using Replacement = std::function<std::string()>;
  explicit FaultyEngine(game::EngineApi& inner) : inner_(inner) {}
  // The nth call (1-based, counted from now) of `symbol` answers `text`.
  void replaceCall(const std::string& symbol, int nth, std::string text) {
    faults_[symbol] = Fault{nth, std::move(text)};
    counts_[symbol] = 0;
  }

#define ZEPO_FWD_ARGS_T const char* a
#define ZEPO_FWD_CALL_T a
#define ZEPO_FWD_ARGS_TT const char* a, const char* b
#define ZEPO_FWD_CALL_TT a, b
#define ZEPO_FWD_ARGS_TS const char* a, std::uint8_t b
#define ZEPO_FWD_CALL_TS a, b
#define ZEPO_FWD_ARGS_TST const char* a, std::uint8_t b, const char* c
#define ZEPO_FWD_CALL_TST a, b, c
#define ZEPO_FWD_ARGS_TSS const char* a, std::uint8_t b, std::uint8_t c
#define ZEPO_FWD_CALL_TSS a, b, c
#define ZEPO_FWD_ARGS_TSN const char* a, std::uint8_t b, std::uint32_t c
#define ZEPO_FWD_CALL_TSN a, b, c
#define ZEPO_FWD_ARGS_N std::uint32_t a
#define ZEPO_FWD_CALL_N a
#define ZEPO_FWD_TEXT(name, kind)                                 \
  char* name(ZEPO_FWD_ARGS_##kind) override {                     \
    if (char* replaced = replacement(#name)) return replaced;     \
    return inner_.name(ZEPO_FWD_CALL_##kind);                     \
  }
#define ZEPO_FWD_T(name) ZEPO_FWD_TEXT(name, T)
#define ZEPO_FWD_TT(name) ZEPO_FWD_TEXT(name, TT)
#define ZEPO_FWD_TS(name) ZEPO_FWD_TEXT(name, TS)
#define ZEPO_FWD_TST(name) ZEPO_FWD_TEXT(name, TST)
#define ZEPO_FWD_TSS(name) ZEPO_FWD_TEXT(name, TSS)
#define ZEPO_FWD_TSN(name) ZEPO_FWD_TEXT(name, TSN)
#define ZEPO_FWD_N(name) ZEPO_FWD_TEXT(name, N)
#define ZEPO_FWD_NN(name) \
  std::uint32_t name(std::uint32_t a) override { return inner_.name(a); }
#define ZEPO_FWD_FREE(name)                  \
  void name(char* text) override {           \
    if (owned_.erase(text) > 0) {            \
      std::free(text);                       \
      return;                                \
    }                                        \
    inner_.name(text);                       \
  }
#define ZEPO_FWD(name, kind) ZEPO_FWD_##kind(name)
  ZEPO_ENGINE_SYMBOLS(ZEPO_FWD)
#undef ZEPO_FWD

 protected:
  char* own(const std::string& text) {
    char* out = static_cast<char*>(std::malloc(text.size() + 1));
    std::memcpy(out, text.c_str(), text.size() + 1);
    owned_.insert(out);
    return out;
  }
  game::EngineApi& inner() { return inner_; }

 private:
  struct Fault {
    int nth;
    std::string text;
  };
  char* replacement(const std::string& symbol) {
    auto it = faults_.find(symbol);
    if (it == faults_.end()) return nullptr;
    if (++counts_[symbol] != it->second.nth) return nullptr;
    std::string text = std::move(it->second.text);
    faults_.erase(it);
    return own(text);
  }
  game::EngineApi& inner_;
  std::map<std::string, Fault> faults_;
  std::map<std::string, int> counts_;
  std::set<char*> owned_;
};

// Boli computer players with a fixed, simple policy, over the real rule
// exports: they always pass, cut in the middle, name the first card's suit
// and play the first legal card. The tests script the user around them.
class SimpleBoliBots : public FaultyEngine {
 public:
  using FaultyEngine::FaultyEngine;
  char* boli_choose_bid_json(const char*) override { return own("null"); }
  char* boli_choose_quelt_json(const char* hand) override {
    auto cards = nlohmann::json::parse(hand);
    return own(cards.empty() ? "\"S\"" : cards[0]["suit"].dump());
  }
  char* boli_choose_card_level1_json(const char* view) override { return firstLegal(view); }
  char* boli_choose_card_level2_json(const char* view) override { return firstLegal(view); }
  char* boli_choose_card_level3_json(const char* view) override { return firstLegal(view); }
  std::uint32_t boli_choose_cut_ffi(std::uint32_t deckLength) override { return deckLength / 2; }

 private:
  char* firstLegal(const char* viewText) {
    auto view = nlohmann::json::parse(viewText);
    std::string lead = "null";
    if (!view["currentTrick"]["plays"].empty()) lead = view["currentTrick"]["plays"][0]["card"]["suit"].dump();
    char* legal = inner().boli_legal_moves_json(view["ownHand"].dump().c_str(), lead.c_str());
    auto cards = nlohmann::json::parse(legal);
    inner().free_string(legal);
    return own(cards.at(0).dump());
  }
};

// Whether the engine library has an export (computer players may land later).
inline bool engineHas(const char* symbol) {
  void* handle = ::dlopen(ZEPO_ENGINE_PATH, RTLD_NOW);
  return handle != nullptr && ::dlsym(handle, symbol) != nullptr;
}

// Records a session's stream and checks its shape as it arrives:
// - the first message is a snapshot;
// - the events of one step share one payload, stepEnd only on the last;
// - a payload with an open turn for the user is followed by exactly one
//   "turn_started" (unless it came with a snapshot or the turn is repeated
//   after a refusal);
// - turn ids have no gaps; state versions grow by the engine events counted.
class StreamRecorder {
 public:
  session::StreamHandler handler() {
    return [this](const session::StreamMessage& m) { record(m); };
  }

  const std::vector<session::StreamMessage>& messages() const { return messages_; }
  std::size_t size() const { return messages_.size(); }
  const session::MatchViewPayload& lastPayload() const {
    const auto& m = messages_.back();
    if (const auto* s = std::get_if<session::StreamSnapshot>(&m)) return s->payload;
    return std::get<session::StreamEvent>(m).payload;
  }
  std::vector<std::string> typesSince(std::size_t from) const {
    std::vector<std::string> out;
    for (std::size_t i = from; i < messages_.size(); ++i) {
      if (const auto* e = std::get_if<session::StreamEvent>(&messages_[i])) {
        out.push_back(e->event.value("type", ""));
      } else {
        out.push_back("snapshot");
      }
    }
    return out;
  }
  std::int64_t maxTurnId() const { return maxTurnId_; }
  int engineEvents() const { return engineEvents_; }
  int snapshots() const { return snapshots_; }
  // Tell the checker the next messages answer a refusal (snapshot + repeat).
  void expectRefusal() { refusalPending_ = true; }
  // Turn ids start again at 1 (after a restart).
  void expectRestart() { maxTurnId_ = 0; }

 private:
  void record(const session::StreamMessage& m) {
    SCOPED_TRACE("message " + std::to_string(messages_.size()));
    if (messages_.empty()) {
      EXPECT_TRUE(std::holds_alternative<session::StreamSnapshot>(m)) << "first is a snapshot";
    }
    if (const auto* s = std::get_if<session::StreamSnapshot>(&m)) {
      EXPECT_FALSE(inStep_) << "a snapshot inside a step";
      ++snapshots_;
      version_ = s->payload.stateVersion;
      if (s->payload.turn) noteTurnId(s->payload.turn->turnId, refusalPending_);
      repeatAllowed_ = refusalPending_;
      refusalPending_ = false;
    } else {
      const auto& e = std::get<session::StreamEvent>(m);
      EXPECT_FALSE(e.autoPlayed);
      std::string type = e.event.value("type", "");
      if (type == "turn_started") {
        EXPECT_FALSE(inStep_) << "turn_started inside a step";
        EXPECT_TRUE(e.stepEnd);
        ASSERT_TRUE(e.payload.turn.has_value());
        EXPECT_EQ(e.event.at("turnId").get<std::int64_t>(), e.payload.turn->turnId);
        EXPECT_EQ(e.event.at("seat").get<int>(), e.payload.turn->seat);
        EXPECT_EQ(e.event.at("readyExpiresAt").get<int>(), 0);
        noteTurnId(e.payload.turn->turnId, repeatAllowed_);
        EXPECT_EQ(e.payload.stateVersion, version_);
        pendingTurn_ = false;
      } else {
        EXPECT_FALSE(pendingTurn_) << "an event came where turn_started was due";
        if (!inStep_) {
          stepPayload_ = e.payload;
          stepCount_ = 0;
          inStep_ = true;
        }
        EXPECT_EQ(e.payload, stepPayload_) << "one payload per step";
        ++stepCount_;
        ++engineEvents_;
        if (e.stepEnd) {
          inStep_ = false;
          EXPECT_EQ(e.payload.stateVersion, version_ + stepCount_) << "state version counts the step's events";
          version_ = e.payload.stateVersion;
          pendingTurn_ = e.payload.turn.has_value();
        }
      }
      repeatAllowed_ = false;
    }
    messages_.push_back(m);
  }
  void noteTurnId(std::int64_t id, bool repeated) {
    if (repeated || id == maxTurnId_) {
      EXPECT_EQ(id, maxTurnId_);
    } else {
      EXPECT_EQ(id, maxTurnId_ + 1) << "turn ids without gaps";
      maxTurnId_ = id;
    }
  }

  std::vector<session::StreamMessage> messages_;
  bool inStep_ = false;
  bool pendingTurn_ = false;
  bool refusalPending_ = false;
  bool repeatAllowed_ = false;
  session::MatchViewPayload stepPayload_;
  int stepCount_ = 0;
  std::int64_t version_ = 0;
  std::int64_t maxTurnId_ = 0;
  int engineEvents_ = 0;
  int snapshots_ = 0;
};

// Where a session's stream stood each time its checkpoint handler ran, and
// the checks that it ran exactly once after each step that ended a trick, a
// round or hand, or the match (and never inside a step).
class CheckpointLog {
 public:
  explicit CheckpointLog(const StreamRecorder& rec) : rec_(rec) {}
  std::function<void()> handler() {
    return [this] { at_.push_back(rec_.size()); };
  }
  int calls() const { return static_cast<int>(at_.size()); }

  // Every step's end in the stream that holds an ending event has a call
  // after it (a "turn_started" may come between), and no call comes
  // anywhere else.
  void expectOnePerEndingStep() const {
    const auto& messages = rec_.messages();
    auto typeAt = [&](std::size_t i) {
      const auto* e = std::get_if<session::StreamEvent>(&messages[i]);
      return e == nullptr ? std::string("snapshot") : e->event.value("type", "");
    };
    std::vector<std::size_t> expected;
    bool ends = false;
    for (std::size_t i = 0; i < messages.size(); ++i) {
      const auto* e = std::get_if<session::StreamEvent>(&messages[i]);
      const std::string type = typeAt(i);
      if (e == nullptr || type == "turn_started") {
        ends = false;
        continue;
      }
      ends = ends || type == "trick_won" || type == "round_won" || type == "hand_won" || type == "match_won";
      if (e->stepEnd) {
        if (ends) expected.push_back(i + 1);
        ends = false;
      }
    }
    // Where each call came, not counting the "turn_started" just before it.
    std::vector<std::size_t> actual;
    for (std::size_t at : at_) {
      while (at > 0 && typeAt(at - 1) == "turn_started") --at;
      actual.push_back(at);
    }
    EXPECT_EQ(actual, expected);
  }

 private:
  const StreamRecorder& rec_;
  std::vector<std::size_t> at_;
};

}  // namespace zepo::test
