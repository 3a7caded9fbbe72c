// What the tutorial choice and the feedback form say on a desktop where no
// tutorial video or no report address is configured: only what is true.
#include "app/platform/memory_preference_store.hpp"
#include "app/screens/feedback_form.hpp"
#include "app/screens/tutorial_pages.hpp"
#include "app/shell/tutorial.hpp"
#include "app/ui/navigator.hpp"
#include "app/ui/widgets.hpp"
#include "screen_harness.hpp"

namespace zepo::screens {
namespace {

using testing::collectTexts;
using testing::keyedBox;
using testing::textOf;
using ui::make;

// Checks the wording shown when tutorial videos or a report address are not set up. Each test
// opens its dialog or form over a plain page called "below", acts on it by key and compares the
// text on screen. The feedback test replaces the delivery with a chosen answer, so the wording
// depends only on the future the sink returns.
struct Unconfigured : testing::ScreenHarness {
  platform::MemoryPreferenceStore store{sched};
  std::shared_ptr<ui::Navigator> nav = make<ui::Navigator>(sched);

  void SetUp() override {
    nav->push(make<ui::PageRoute>([] { return keyedBox("below"); }, false, "below")).ignore();
    mount(nav);
    settle(400);
  }
};

TEST_F(Unconfigured, TheTutorialChoiceWithoutAVideoSaysSoAndLetsTheUserPlay) {
  int done = 0;
  TutorialChoiceOptions o{"home", [&] { ++done; }, std::vector<shell::TutorialVideo>{{"2v2", ""}, {"3v3", ""}},
                          nullptr};
  showTutorialChoiceDialog(*nav, store, o).ignore();
  settle(400);
  std::vector<std::string> texts;
  collectTexts(*tree.root(), texts);
  // Compares all texts on screen, so a leftover mode prompt or watch button would fail the test
  // too.
  EXPECT_EQ(texts, (std::vector<std::string>{"How to play",
                                             "No how-to-play videos are set up on this computer. The table shows "
                                             "what you may do on each turn, so you can learn as you play.",
                                             "Start playing"}));
  EXPECT_FALSE(hasKey("tutorial-watch-2v2"));
  // The "Start playing" button carries the same key as the usual skip button, so it also leads to
  // the done callback.
  tap(kTutorialSkipKey);
  settle(400);
  EXPECT_EQ(done, 1);
}

TEST_F(Unconfigured, TheFeedbackFormThanksByWhatBecameOfTheReport) {
  struct Case {
    const char* name;
    std::function<rt::Future<bool>()> answer;
    std::string snack;
  };
  const std::string kept = "Thank you! Your report is saved on this computer; it was not sent.";
  // A future that yields false and one that fails must give the same text: in both cases the
  // report was kept but not sent.
  for (const Case& c :
       {Case{"sent", [&] { return rt::makeReadyFuture(sched, true); }, "Thank you for your report!"},
        Case{"kept, no address", [&] { return rt::makeReadyFuture(sched, false); }, kept},
        Case{"kept, delivery failed",
             [&] {
               return rt::makeFailedFuture<bool>(sched, std::make_exception_ptr(std::runtime_error("offline")));
             },
             kept}}) {
    SCOPED_TRACE(c.name);
    // The report's content is ignored here; only the returned future matters. c is captured by
    // reference and stays valid, as the submit happens within this pass of the loop.
    showFeedbackForm(*nav, sched, [&](const shell::Feedback&) { return c.answer(); });
    settle(600);
    for (ui::Node* n = tree.findByKey("feedback-title"); n; n = n->parent())
      if (auto* form = dynamic_cast<FeedbackForm*>(n)) {
        form->messageField().textEdited("The deck froze.");
        tree.flushLayout();
        // The nearest form is the one wanted, so the climb ends there.
        break;
      }
    tap("feedback-submit");
    settle(600);
    EXPECT_EQ(textOf(tree, "snack-bar-text"), c.snack);
    // Waits for this case's snack bar to go, because the next case reads its text under the same
    // key.
    settle(6000);
  }
}

}  // namespace
}  // namespace zepo::screens
