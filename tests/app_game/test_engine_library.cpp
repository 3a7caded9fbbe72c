// Finding and opening the engine library, lazy binding, and the string
// contract against a real shared library (a stub built for these tests).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/game/boli_rules.hpp"
#include "app/game/engine_bridge.hpp"
#include "app/game/engine_library.hpp"
#include "app/game/quelt_bots.hpp"
#include "app/game/quelt_rules.hpp"
#include "fake_engine.hpp"

namespace zepo::game {
namespace {

namespace fs = std::filesystem;
using testing::HeapCounter;

// Owns a uniquely named temporary directory and deletes it with all its contents when the test's
// scope ends, also when an assertion leaves the test early.
class TempTree {
 public:
  TempTree() {
    std::string pattern = (fs::temp_directory_path() / "zepo-appgame-XXXXXX").string();
    // mkdtemp replaces the X characters in place and returns a pointer into the same buffer. The
    // pattern must therefore be writable, and root_ takes its own copy before the string goes
    // away.
    char* made = mkdtemp(pattern.data());
    if (made == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = made;
  }
  ~TempTree() {
    // The error_code overload keeps a failed cleanup from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  const fs::path& root() const { return root_; }

  // Places a copy of the stub engine (or a file of garbage) at
  // <dir>/<folder>/libzepo_engine.so and returns its path.
  fs::path place(const fs::path& dir, const char* folder, bool valid = true) const {
    fs::path target = dir / folder / kEngineLibraryName;
    fs::create_directories(target.parent_path());
    if (valid) {
      fs::copy_file(ZEPO_STUB_ENGINE_PATH, target, fs::copy_options::overwrite_existing);
    } else {
      // The file has the right name and place, so the search finds it, but the dynamic loader
      // cannot open it.
      std::ofstream(target) << "not a shared library";
    }
    return target;
  }

 private:
  fs::path root_;
};

TEST(EngineLibrarySearch, OrderTable) {
  struct Case {
    const char* name;
    // (ancestor level above the working directory, folder)
    std::vector<std::pair<int, const char*>> builds;
    int expectLevel;  // -1: nothing found
    const char* expectFolder;
  };
  const Case cases[] = {
      {"debug here beats release in parent", {{0, kEngineDebugFolder}, {1, kEngineReleaseFolder}}, 0,
       kEngineDebugFolder},
      {"release beats debug at one level", {{0, kEngineDebugFolder}, {0, kEngineReleaseFolder}}, 0,
       kEngineReleaseFolder},
      {"nearest ancestor wins", {{2, kEngineDebugFolder}, {4, kEngineReleaseFolder}}, 2, kEngineDebugFolder},
      {"fifth ancestor is the last searched", {{5, kEngineReleaseFolder}}, 5, kEngineReleaseFolder},
      {"sixth ancestor is too far", {{6, kEngineReleaseFolder}}, -1, nullptr},
      {"nothing anywhere", {}, -1, nullptr},
  };
  for (const Case& k : cases) {
    TempTree tree;
    // Seven levels deep, so that even the sixth ancestor, "a", still lies inside the temporary
    // tree. All the directories the search may visit are then under the test's control.
    fs::path work = tree.root() / "a" / "b" / "c" / "d" / "e" / "f" / "work";
    fs::create_directories(work);
    auto ancestor = [&](int level) {
      fs::path dir = work;
      for (int i = 0; i < level; ++i) dir = dir.parent_path();
      return dir;
    };
    for (auto [level, folder] : k.builds) tree.place(ancestor(level), folder);
    EngineLibrarySearch search = searchEngineLibrary(work);
    if (k.expectLevel < 0) {
      EXPECT_FALSE(search.found) << k.name;
      // Six directories are the working directory itself plus five ancestors.
      EXPECT_EQ(search.searched.size(), 6u) << k.name;
    } else {
      ASSERT_TRUE(search.found) << k.name;
      EXPECT_EQ(*search.found, ancestor(k.expectLevel) / k.expectFolder / kEngineLibraryName) << k.name;
      // The directory of the hit counts as searched, and nothing above it does: a hit at level 2
      // leaves three entries.
      EXPECT_EQ(search.searched.size(), static_cast<std::size_t>(k.expectLevel + 1)) << k.name;
    }
  }
}

TEST(EngineLibrarySearch, StopsAtTheRoot) {
  // Two levels below the root: three directories, then the plain name.
  EngineLibrarySearch search = searchEngineLibrary("/zepo-no-such-dir/below");
  EXPECT_FALSE(search.found);
  EXPECT_EQ(search.searched,
            (std::vector<fs::path>{"/zepo-no-such-dir/below", "/zepo-no-such-dir", "/"}));
  // A trailing slash must not count as a further directory level.
  EXPECT_EQ(searchEngineLibrary("/zepo-no-such-dir/below/").searched.size(), 3u);
  // The root is its own parent, so the climb has to end there instead of listing it again up to
  // the limit.
  EXPECT_EQ(searchEngineLibrary("/").searched, (std::vector<fs::path>{"/"}));
}

TEST(EngineLibrarySearch, ADirectoryOfTheLibrarysNameIsPassedOver) {
  struct Case {
    const char* name;
    bool debugFileHere;   // besides the directory in the release folder here
    bool releaseFileUp;   // a real file in the parent's release folder
    int expectLevel;      // -1: nothing found
    const char* expectFolder;
  };
  const Case cases[] = {
      {"debug file at the same level", true, false, 0, kEngineDebugFolder},
      {"file in the parent", false, true, 1, kEngineReleaseFolder},
      {"no file anywhere", false, false, -1, nullptr},
  };
  for (const Case& k : cases) {
    TempTree tree;
    fs::path work = tree.root() / "p" / "work";
    // Makes a directory with the library's own name where the release file would be. A check for
    // mere existence would accept it and stop there.
    fs::create_directories(work / kEngineReleaseFolder / kEngineLibraryName);
    if (k.debugFileHere) tree.place(work, kEngineDebugFolder);
    if (k.releaseFileUp) tree.place(work.parent_path(), kEngineReleaseFolder);
    EngineLibrarySearch search = searchEngineLibrary(work);
    if (k.expectLevel < 0) {
      EXPECT_FALSE(search.found) << k.name;
      // Nothing was found, so there is no path to compare, and reading search.found would be
      // invalid.
      continue;
    }
    fs::path dir = k.expectLevel == 0 ? work : work.parent_path();
    ASSERT_TRUE(search.found) << k.name;
    EXPECT_EQ(*search.found, dir / k.expectFolder / kEngineLibraryName) << k.name;
  }
}

TEST(EngineLibrarySearch, AFileSystemFailureEndsTheSearchAndTheCall) {
  TempTree tree;
  fs::path work = tree.root() / "p" / "work";
  fs::create_directories(work);
  // A link to itself cannot be resolved: testing the candidate below it fails
  // with an error other than "not there".
  fs::create_symlink("build", work / "build");
  // A valid copy waits one level up. It would be found if the search treated the failure as "not
  // there" and went on climbing.
  tree.place(work.parent_path(), kEngineReleaseFolder);
  EXPECT_THROW(searchEngineLibrary(work), fs::filesystem_error);

  std::vector<std::string> tried;
  DynamicEngine::Options options;
  options.workingDirectory = [&] { return work; };
  // Records instead of loading, so the empty list below proves that the error came out before an
  // open was attempted.
  options.open = [&](const std::string& target) -> void* {
    tried.push_back(target);
    return nullptr;
  };
  DynamicEngine engine(options);
  EngineBridge bridge(engine);
  // The same file system error passes through the engine and the bridge unchanged; it is not
  // turned into an EngineLoadError.
  EXPECT_THROW(bridge.getRandomBots(1), fs::filesystem_error);
  EXPECT_TRUE(tried.empty());
  EXPECT_FALSE(engine.isOpen());
}

// Builds options that really open the library while noting each target asked for. The open
// callback holds a pointer to this recorder, so the recorder must stay in place and outlive the
// engine that uses the options.
struct OpenRecorder {
  std::vector<std::string> tried;
  DynamicEngine::Options options(const fs::path& work) {
    DynamicEngine::Options o;
    // Captured by value, because the callback runs after this function has returned and the
    // caller's path may be gone by then.
    o.workingDirectory = [work] { return work; };
    o.open = [this](const std::string& target) -> void* {
      tried.push_back(target);
      // RTLD_NOW makes unresolved symbols fail here and not at a later call. RTLD_LOCAL keeps the
      // library's symbols out of the lookup for libraries loaded afterwards.
      void* handle = dlopen(target.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (handle == nullptr) throw EngineLoadError(dlerror());
      return handle;
    };
    return o;
  }
};

TEST(DynamicEngine, OpensTheFoundCopyLazilyAndOnce) {
  TempTree tree;
  fs::path work = tree.root() / "project" / "sub";
  fs::create_directories(work);
  fs::path debugHere = tree.place(work, kEngineDebugFolder);
  tree.place(work.parent_path(), kEngineReleaseFolder);

  OpenRecorder recorder;
  DynamicEngine engine(recorder.options(work));
  EngineBridge bridge(engine);
  EXPECT_FALSE(engine.isOpen());
  // Freeing null must not trigger the lazy open, as the next check confirms.
  engine.free_string(nullptr);  // needs no library
  EXPECT_FALSE(engine.isOpen());

  // The names returned are the path of the loaded copy, one for each bot asked for, so this shows
  // which file was opened and not just that one was. The debug build here beats the release build
  // in the parent.
  EXPECT_EQ(bridge.getRandomBots(2), (std::vector<std::string>{debugHere.string(), debugHere.string()}));
  EXPECT_TRUE(engine.isOpen());
  EXPECT_EQ(engine.openedFrom(), debugHere.string());
  EXPECT_EQ(quelt::chooseCutPoint(52, bridge), 26);
  EXPECT_EQ(boli::chooseCut(48, bridge), 48);
  // Three calls went through the bridge, yet a single open was recorded, so later calls reuse the
  // first handle.
  EXPECT_EQ(recorder.tried, (std::vector<std::string>{debugHere.string()}));
}

// Changes the process's working directory for one scope.
class WorkingDirectory {
 public:
  // The old directory is saved in the initializer list, before the body changes it; the destructor
  // needs it to go back.
  explicit WorkingDirectory(const fs::path& dir) : previous_(fs::current_path()) { fs::current_path(dir); }
  ~WorkingDirectory() {
    std::error_code ignored;
    fs::current_path(previous_, ignored);
  }

 private:
  fs::path previous_;
};

TEST(DynamicEngine, TheDefaultSearchStartsAtTheProcesssWorkingDirectory) {
  TempTree tree;
  fs::path work = tree.root() / "project" / "sub";
  fs::create_directories(work);
  fs::path debugHere = tree.place(work, kEngineDebugFolder);
  tree.place(work.parent_path(), kEngineReleaseFolder);

  DynamicEngine engine;  // the search and the loader of the application
  EngineBridge bridge(engine);
  {
    // The engine was built before this change of directory, so the test passes only if the
    // directory is read at the first call and not in the constructor.
    WorkingDirectory inWork(work);
    EXPECT_EQ(bridge.getRandomBots(1), (std::vector<std::string>{debugHere.string()}));
  }
  // The path stays recorded after the process has gone back to its previous directory.
  EXPECT_EQ(engine.openedFrom(), debugHere.string());
}

TEST(DynamicEngine, FallsBackToThePlainName) {
  TempTree tree;
  std::vector<std::string> tried;
  DynamicEngine::Options options;
  options.workingDirectory = [&] { return tree.root(); };
  options.open = [&](const std::string& target) -> void* {
    tried.push_back(target);
    // Throwing here stands for a loader that cannot find the library either, without depending on
    // what is installed on the machine.
    throw EngineLoadError("no such library: " + target);
  };
  DynamicEngine engine(options);
  EngineBridge bridge(engine);
  EXPECT_THROW(bridge.getRandomBots(1), EngineLoadError);
  // With no file found, the bare name is the single target. A name without a slash lets the system
  // loader use its own search path.
  EXPECT_EQ(tried, (std::vector<std::string>{"libzepo_engine.so"}));
  EXPECT_FALSE(engine.isOpen());
}

TEST(DynamicEngine, AFailedOpenIsTheResultWithoutTryingOtherCandidates) {
  TempTree tree;
  fs::path work = tree.root() / "w";
  // The broken release file comes before the valid debug file of the same directory. Opening the
  // debug copy instead would hide the broken build, so the first failure must be final.
  tree.place(work, kEngineReleaseFolder, /*valid=*/false);
  tree.place(work, kEngineDebugFolder);
  OpenRecorder recorder;
  DynamicEngine engine(recorder.options(work));
  EngineBridge bridge(engine);
  EXPECT_THROW(bridge.getRandomBots(1), EngineLoadError);
  // Fatal on purpose, since the next line reads the first entry.
  ASSERT_EQ(recorder.tried.size(), 1u);
  EXPECT_NE(recorder.tried[0].find(kEngineReleaseFolder), std::string::npos);
}

// Gives tests a second way into the stub library, to set its reply and read its counters. Loading
// the same file twice in a process yields the same instance, so what is set here is seen by the
// engine under test.
class StubEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    control_ = dlopen(ZEPO_STUB_ENGINE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(control_, nullptr) << dlerror();
    // dlsym returns an untyped pointer, so these casts must match the signatures of the stub's
    // functions exactly.
    setReply = reinterpret_cast<void (*)(const char*)>(dlsym(control_, "stub_set_reply"));
    given = reinterpret_cast<int (*)()>(dlsym(control_, "stub_results_given"));
    freed = reinterpret_cast<int (*)()>(dlsym(control_, "stub_results_freed"));
    badFrees = reinterpret_cast<int (*)()>(dlsym(control_, "stub_bad_frees"));
    // The argument counters start at zero for each test, which lets the tests compare them with
    // absolute numbers.
    HeapCounter::reset();
  }
  void TearDown() override { setReply("{}"); }

  DynamicEngine::Options atStub() {
    DynamicEngine::Options o;
    o.libraryPath = fs::path(ZEPO_STUB_ENGINE_PATH);
    return o;
  }

  void* control_ = nullptr;
  void (*setReply)(const char*) = nullptr;
  int (*given)() = nullptr;
  int (*freed)() = nullptr;
  int (*badFrees)() = nullptr;
};

TEST_F(StubEngine, EachResultFreedOnceEachArgumentReleasedOnceEvenWhenDecodingThrows) {
  DynamicEngine engine(atStub());
  EngineBridge bridge(engine, ArgumentHeap{HeapCounter::allocate, HeapCounter::release});
  // The fixture does not reset the stub's own counters, so the test compares differences from
  // these starting values.
  int givenBefore = given();
  int freedBefore = freed();

  // Text that is not JSON at all surfaces as TypeError too, the same type as a reply of the wrong
  // shape.
  setReply("this is not json");
  quelt::RoundState round;
  EXPECT_THROW(quelt::cutDeck(round, 0, 3, bridge), TypeError);
  EXPECT_THROW(quelt::playCard(round, 0, Card{Suit::s, 3}, bridge), TypeError);
  // The reply parses and says ok, but its round lacks required fields, so decoding fails later
  // than in the two calls above.
  setReply(R"({"ok":true,"round":{"roundNumber":1}})");
  EXPECT_THROW(quelt::revealDeferredTrump(round, bridge), TypeError);
  // A refusal that carries a message is a normal result holding that error, not an exception. The
  // next reply has no message and therefore throws.
  setReply(R"({"ok":false,"error":"It is not your turn."})");
  EXPECT_EQ(quelt::declareTrump(round, 1, Suit::h, bridge).error(), "It is not your turn.");
  setReply(R"({"ok":false})");
  EXPECT_THROW(boli::applyHandResult(boli::MatchState{}, bridge), TypeError);

  // Five calls reached the library, four of which threw, and each of the five results must have
  // been freed.
  EXPECT_EQ(given() - givenBefore, 5);
  EXPECT_EQ(freed() - freedBefore, 5);
  EXPECT_EQ(badFrees(), 0);
  // One term per call, in order: the round; round and card; the round; round and suit; the match.
  // The integer arguments add nothing to the count.
  EXPECT_EQ(HeapCounter::allocated, 1 + 2 + 1 + 2 + 1);
  EXPECT_EQ(HeapCounter::released, HeapCounter::allocated);
}

TEST_F(StubEngine, AMissingSymbolBreaksOnlyItsOwnExport) {
  DynamicEngine engine(atStub());
  EngineBridge bridge(engine, ArgumentHeap{HeapCounter::allocate, HeapCounter::release});
  // Caught by hand and not with EXPECT_THROW, because the message is checked as well: it has to
  // name the missing symbol.
  try {
    boli::chooseQuelt({{Suit::s, 9}}, bridge);
    ADD_FAILURE() << "expected a lookup failure";
  } catch (const EngineLoadError& error) {
    EXPECT_NE(std::string(error.what()).find("boli_choose_quelt_json"), std::string::npos);
  }
  // The arguments must be released even though the call never reached the library.
  EXPECT_EQ(HeapCounter::released, HeapCounter::allocated);
  // A repeated call fails the same way, so the first failure leaves no half-bound function behind.
  EXPECT_THROW(boli::chooseQuelt({{Suit::s, 9}}, bridge), EngineLoadError);
  setReply(R"("H")");
  EXPECT_EQ(bridge.getRandomBots(1).size(), 1u);
  // The other exports still work on the same engine after the failed lookup, and this reply is
  // decoded into the expected card.
  setReply(R"([{"suit":"S","rank":9}])");
  EXPECT_EQ(boli::legalMoves({{Suit::s, 9}}, Suit::s, bridge), (std::vector<Card>{{Suit::s, 9}}));
}

}  // namespace
}  // namespace zepo::game
