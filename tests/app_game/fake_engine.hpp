// A scripted, counting EngineApi for tests: every text export answers from a
// per-symbol queue of replies (or a default), records its arguments, and
// hands out heap copies whose release through free_string is counted.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/game/engine_api.hpp"

namespace zepo::game::testing {

// Arguments are grouped by kind, not kept in call order: a call of play_card_json with a round,
// seat 3 and a card leaves texts as {round, card} and numbers as {3}.
struct FakeCall {
  std::string symbol;
  std::vector<std::string> texts;
  std::vector<std::uint32_t> numbers;
};

// The symbol list is expanded below into one override per export. Those returning text go through
// answer(), the numeric ones through record() alone, and a failing symbol throws before anything
// is stored or counted.
class FakeEngine : public EngineApi {
 public:
  // Replies are taken in order per symbol; when a queue is empty the default
  // reply is used.
  std::map<std::string, std::deque<std::string>> replies;
  std::string defaultReply = "{}";
  // Symbols that throw instead of answering (a missing export, say).
  std::set<std::string> failing;
  // Exports of kind NN return this number; they take nothing from replies or defaultReply.
  std::uint32_t cutReply = 7;

  std::vector<FakeCall> calls;
  int resultsGiven = 0;
  int resultsFreed = 0;
  // Counts releases of pointers that are not live, which includes a second release of the same
  // result.
  int badFrees = 0;
  int nullFrees = 0;

  void reply(const std::string& symbol, const std::string& text) { replies[symbol].push_back(text); }
  int outstanding() const { return static_cast<int>(live_.size()); }
  // Needs at least one recorded call. The reference may dangle after the next call, since the
  // vector can grow.
  const FakeCall& last() const { return calls.back(); }
  int callsOf(const std::string& symbol) const {
    int n = 0;
    for (const auto& c : calls) n += c.symbol == symbol;
    return n;
  }

  // Frees what the code under test left behind, so a leak shows up through outstanding() and not
  // as lost memory.
  ~FakeEngine() override {
    for (char* p : live_) std::free(p);
  }

#define FAKE_T(name) \
  char* name(const char* a) override { return answer(#name, {a}, {}); }
#define FAKE_TT(name) \
  char* name(const char* a, const char* b) override { return answer(#name, {a, b}, {}); }
#define FAKE_TS(name) \
  char* name(const char* a, std::uint8_t s) override { return answer(#name, {a}, {s}); }
#define FAKE_TST(name)                                             \
  char* name(const char* a, std::uint8_t s, const char* b) override { \
    return answer(#name, {a, b}, {s});                             \
  }
#define FAKE_TSS(name)                                                   \
  char* name(const char* a, std::uint8_t s, std::uint8_t p) override {   \
    return answer(#name, {a}, {s, p});                                   \
  }
// The byte is widened on recording, so a seat passed as 255 is stored as the 32-bit number 255.
#define FAKE_TSN(name)                                                   \
  char* name(const char* a, std::uint8_t s, std::uint32_t n) override {  \
    return answer(#name, {a}, {s, n});                                   \
  }
#define FAKE_N(name) \
  char* name(std::uint32_t n) override { return answer(#name, {}, {n}); }
#define FAKE_NN(name)                            \
  std::uint32_t name(std::uint32_t n) override { \
    record(#name, {}, {n});                      \
    return cutReply;                             \
  }
#define FAKE_FREE(name) \
  void name(char* text) override { release(text); }
// The kind is pasted into a macro name, so kind TST selects FAKE_TST; a new kind in the list needs
// a macro here.
#define FAKE_SYMBOL(name, kind) FAKE_##kind(name)
  ZEPO_ENGINE_SYMBOLS(FAKE_SYMBOL)
#undef FAKE_SYMBOL

 private:
  // The texts are copied at once because the caller may release its buffers after the call. None
  // may be null, as a std::string is built from each.
  void record(const char* symbol, std::vector<const char*> texts, std::vector<std::uint32_t> numbers) {
    if (failing.count(symbol)) throw std::runtime_error(std::string("fake: ") + symbol + " fails");
    FakeCall call{symbol, {}, std::move(numbers)};
    for (const char* t : texts) call.texts.emplace_back(t);
    calls.push_back(std::move(call));
  }

  char* answer(const char* symbol, std::vector<const char*> texts, std::vector<std::uint32_t> numbers) {
    // Recording comes first, so a failing symbol uses up no queued reply and hands out no result.
    record(symbol, std::move(texts), std::move(numbers));
    std::string text = defaultReply;
    auto it = replies.find(symbol);
    if (it != replies.end() && !it->second.empty()) {
      text = it->second.front();
      it->second.pop_front();
    }
    // One extra byte holds the terminator. The memory must come from malloc because release()
    // gives it to std::free.
    char* out = static_cast<char*>(std::malloc(text.size() + 1));
    std::memcpy(out, text.c_str(), text.size() + 1);
    live_.insert(out);
    ++resultsGiven;
    return out;
  }

  void release(char* text) {
    if (text == nullptr) {
      ++nullFrees;
      return;
    }
    // An unknown pointer is counted but not freed, which keeps a double release from corrupting
    // the heap.
    if (live_.erase(text) == 0) {
      ++badFrees;
      return;
    }
    ++resultsFreed;
    std::free(text);
  }

  std::set<char*> live_;
};

// Counts argument buffers handed out and released by a bridge.
struct HeapCounter {
  // The counters are shared by all tests in the process, so each test that reads them has to call
  // reset() first.
  static inline int allocated = 0;
  static inline int released = 0;
  static void reset() { allocated = released = 0; }
  static void* allocate(std::size_t n) {
    ++allocated;
    return std::malloc(n);
  }
  static void release(void* p) {
    // Releasing null is harmless and left uncounted, so the two counters stay comparable.
    if (p != nullptr) ++released;
    std::free(p);
  }
};

}  // namespace zepo::game::testing
