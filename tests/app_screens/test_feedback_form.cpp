// The feedback form: its texts, the checks on its fields, what a submit hands
// to the crash-report side, cancel, and opening it from the settings tab.
#include "app/screens/feedback_form.hpp"

#include <filesystem>
#include <fstream>

#include "app/platform/memory_preference_store.hpp"
#include "app/rt/error_sink.hpp"
#include "app/screens/root_app.hpp"
#include "app/shell/tutorial.hpp"
#include "app/social/supabase/fake_supabase_client.hpp"
#include "root_app_support.hpp"
#include "screen_harness.hpp"

namespace zepo::screens {
namespace {

using testing::textOf;
using ui::make;

// Keeps every feedback it is given.
struct RecordingFeedbackSink {
  explicit RecordingFeedbackSink(rt::Scheduler& s) : sched(s) {}
  rt::Scheduler& sched;
  std::vector<shell::Feedback> sent;
  FeedbackSink sink() {
    // The sink captures this, so the recorder must outlive any form that was given it.
    return [this](const shell::Feedback& f) {
      // Stored during the call itself, so a test can check sent before callbacks on the returned
      // future have run.
      sent.push_back(f);
      return rt::makeReadyFuture(sched, true);
    };
  }
};

struct FeedbackFormTest : testing::ScreenHarness {
  std::shared_ptr<ui::Navigator> nav = make<ui::Navigator>(sched);
  RecordingFeedbackSink recorder{sched};

  // Puts a page called "below" under the form, so the tests can tell whether the form covers it
  // and whether closing returns to it.
  void SetUp() override {
    nav->push(make<ui::PageRoute>(
                  [] {
                    auto b = ui::Box::color(ui::Color(0xFF101010));
                    b->setKey("below");
                    return b;
                  },
                  false, "below"))
        .ignore();
    mount(nav);
    settle(400);
  }
  // Without an argument the form reports to recorder; a test that needs a failing or a real
  // receiver passes its own sink.
  void open(FeedbackSink sink = nullptr) {
    showFeedbackForm(*nav, sched, sink ? sink : recorder.sink());
    settle(600);
  }
  // Climbs from the keyed title to the nearest enclosing form. It throws when no form is shown, so
  // a test stops there instead of using a null. Fetch it again after each opening, since the form
  // goes with its page.
  FeedbackForm& form() {
    for (ui::Node* n = tree.findByKey("feedback-title"); n; n = n->parent())
      if (auto* found = dynamic_cast<FeedbackForm*>(n)) return *found;
    throw std::logic_error("no feedback form shown");
  }
  // Edits all three fields each time, so an empty argument overwrites what an earlier call typed.
  void fill(const std::string& name, const std::string& email, const std::string& message) {
    form().nameField().textEdited(name);
    form().emailField().textEdited(email);
    form().messageField().textEdited(message);
    tree.flushLayout();
  }
  // Asks for a hit on the submit button, not just for its key, so a form that is covered does not
  // count as shown.
  bool formShown() { return hittable("feedback-submit"); }
};

TEST_F(FeedbackFormTest, OpensAsAFullScreenPageWithTheAppsTexts) {
  open();
  ASSERT_NE(nav->current(), nullptr);
  EXPECT_EQ(nav->current()->name(), "feedback");
  EXPECT_TRUE(nav->current()->fullscreenDialog());
  EXPECT_TRUE(nav->current()->opaque());
  EXPECT_EQ(textOf(tree, "feedback-title"), "Send Feedback");
  EXPECT_EQ(form().messageField().options().placeholder, "What's on your mind?");
  auto* submit = tree.findByKey("feedback-submit");
  ASSERT_NE(submit, nullptr);
  bool found = false;
  // Held in a std::function because it calls itself. The label is a descendant of the keyed button
  // at no fixed depth, so the whole subtree is searched.
  std::function<void(ui::Node*)> walk = [&](ui::Node* n) {
    if (auto* t = dynamic_cast<ui::Text*>(n); t && t->text() == "Submit Request or Feedback") found = true;
    for (auto& c : n->children()) walk(c.get());
  };
  walk(submit);
  EXPECT_TRUE(found);
  EXPECT_FALSE(FeedbackFormOptions{}.showBranding);
  // The other texts are the form's usual ones; the message is the one
  // required field.
  EXPECT_EQ(textOf(tree, "feedback-name-label"), "Name");
  EXPECT_EQ(textOf(tree, "feedback-email-label"), "Email");
  EXPECT_EQ(textOf(tree, "feedback-message-label"), "Description (Required)");
  EXPECT_TRUE(formShown());
  // The page below stays in the navigator but must not receive taps while the form is open.
  EXPECT_FALSE(hittable("below"));
}

// One form stays open for all cases, so each also proves that the errors of the case before are
// gone. The third row, for example, has a message again and must no longer show the message error
// of the second.
TEST_F(FeedbackFormTest, InvalidFieldsShowTheirErrorsAndSendNothing) {
  struct Case {
    std::string name, email, message;
    bool emailError, messageError;
  };
  // A missing e-mail is accepted but a malformed one is not, and a message of only spaces and tabs
  // counts as empty. The last row expects both errors from one submit, so checking must not stop
  // at the first bad field.
  const std::vector<Case> cases = {
      {"", "", "", false, true},
      {"Ann", "ann@example.org", "   \t ", false, true},
      {"", "not-an-address", "Cards stick", true, false},
      {"", "ann@example", "Cards stick", true, false},
      {"", "ann @example.org", "Cards stick", true, false},
      {"", "@example.org", "", true, true},
  };
  open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.email + "|" + c.message);
    fill(c.name, c.email, c.message);
    tap("feedback-submit");
    settle(100);
    EXPECT_TRUE(formShown());
    EXPECT_FALSE(form().submitted());
    EXPECT_EQ(hasKey("feedback-email-error"), c.emailError);
    EXPECT_EQ(hasKey("feedback-message-error"), c.messageError);
    if (c.emailError) {
      EXPECT_EQ(textOf(tree, "feedback-email-error"), "Enter a valid email address");
    }
    if (c.messageError) {
      EXPECT_EQ(textOf(tree, "feedback-message-error"), "Can't be empty");
    }
    // The name has no check of its own, so it never shows an error, whether filled or empty.
    EXPECT_FALSE(hasKey("feedback-name-error"));
  }
  // Six submits were tried by now, and none may have reached the sink.
  EXPECT_TRUE(recorder.sent.empty());
  // Mending the fields clears the errors as they are typed.
  fill("", "", "Cards stick");
  // The last case left both errors showing. They must go on the edit alone, as no submit comes
  // between.
  EXPECT_FALSE(hasKey("feedback-email-error"));
  EXPECT_FALSE(hasKey("feedback-message-error"));
}

TEST_F(FeedbackFormTest, SubmitSendsTheTrimmedFieldsOnceAndCloses) {
  open();
  fill("  Ann  ", " ann@example.org ", "  The deck froze after a cut.\n");
  tap("feedback-submit");
  // Checked before the long settle below: the report is handed over at the tap, not once the page
  // has finished closing. ASSERT guards the indexing that follows.
  ASSERT_EQ(recorder.sent.size(), 1u);
  EXPECT_EQ(recorder.sent[0].name, "Ann");
  EXPECT_EQ(recorder.sent[0].email, "ann@example.org");
  EXPECT_EQ(recorder.sent[0].message, "The deck froze after a cut.");
  // A second submit in the closing page sends nothing more.
  form().submit();
  // form() still finds the form here because its page is only on its way out. The count must stay
  // at one even though the fields are valid.
  EXPECT_EQ(recorder.sent.size(), 1u);
  settle(600);
  EXPECT_EQ(nav->current()->name(), "below");
  EXPECT_FALSE(hasKey("feedback-submit"));
  EXPECT_TRUE(hittable("below"));
  EXPECT_EQ(textOf(tree, "snack-bar-text"), "Thank you for your report!");
  // Name and e-mail stay optional.
  open();
  fill("", "", "Just the message");
  tap("feedback-submit");
  // The recorder keeps the first report, so the second one is at index 1.
  ASSERT_EQ(recorder.sent.size(), 2u);
  EXPECT_EQ(recorder.sent[1].name, "");
  EXPECT_EQ(recorder.sent[1].email, "");
  EXPECT_EQ(recorder.sent[1].message, "Just the message");
}

// A lost report must look no different from here: the form closes and nothing reaches the error
// sink. The text the user then reads is not checked in this test.
TEST_F(FeedbackFormTest, DeliveryFailuresNeverReachTheUser) {
  rt::RecordingErrorSink errors;
  // Put in place before the form opens, so errors raised at any point of the submit would be
  // recorded.
  rt::ScopedErrorSink scopedErrors{errors};
  // Pass 0 returns a future that fails, pass 1 throws out of the sink before any future exists.
  // The form has to absorb both kinds.
  for (int throwing = 0; throwing < 2; ++throwing) {
    SCOPED_TRACE(throwing);
    open([&](const shell::Feedback&) -> rt::Future<bool> {
      if (throwing) throw std::runtime_error("no network");
      return rt::makeFailedFuture<bool>(sched, std::make_exception_ptr(std::runtime_error("no network")));
    });
    fill("", "", "Hello");
    tap("feedback-submit");
    settle(600);
    EXPECT_EQ(nav->current()->name(), "below");
  }
  // Runs callbacks still waiting, so a late error would be recorded before the check for none.
  sched.runUntilIdle();
  EXPECT_TRUE(errors.entries().empty());
}

TEST_F(FeedbackFormTest, CancelClosesWithoutSending) {
  open();
  // The fields are valid, so an empty recorder shows that cancel does not submit, not that a check
  // stopped it.
  fill("Ann", "ann@example.org", "Never mind");
  tap("feedback-cancel");
  settle(600);
  EXPECT_TRUE(recorder.sent.empty());
  EXPECT_EQ(nav->current()->name(), "below");
  // The thanks belong to a submit, so cancelling must not show them.
  EXPECT_FALSE(hasKey("snack-bar"));
  EXPECT_TRUE(hittable("below"));
}

TEST_F(FeedbackFormTest, ContextNoLongerInTheTreeDoesNothing) {
  // A page that was shown and has been closed since.
  auto page = ui::Box::color(ui::Color(0xFF202020));
  nav->push(make<ui::PageRoute>([page] { return page; })).ignore();
  settle(600);
  // This and the later check that the page is detached prove the setup. Without them the test
  // could pass on a page that was never shown or never closed. The local pointer keeps the node
  // alive after the pop.
  ASSERT_TRUE(page->attached());
  nav->pop();
  settle(600);
  ASSERT_FALSE(page->attached());
  showFeedbackForm(*page, sched, recorder.sink());
  // A node never placed in the tree.
  showFeedbackForm(*ui::Box::color(ui::Color(0xFF000000)), sched, recorder.sink());
  settle(600);
  // Only the "below" route is left: neither call pushed a form.
  EXPECT_EQ(nav->routes().size(), 1u);
  EXPECT_FALSE(hasKey("feedback-title"));
}

TEST_F(FeedbackFormTest, SentFeedbackReportHoldsOnlyTheFormsFields) {
  // The process id keeps test runs going on at the same time out of each other's folder. Anything
  // left under that name is removed before the reporter starts.
  auto dir = std::filesystem::temp_directory_path() / ("zepo-feedback-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  shell::CrashReporter reporter(sched, {dir.string(), ""});
  // Uses the real reporter instead of the recorder, so the fields are followed from the form into
  // the file. The lambda refers to the local reporter, which lives until the test ends.
  open([&](const shell::Feedback& f) { return reporter.sendFeedback(f); });
  fill("Ann", "ann@example.org", "Bids skip a seat");
  tap("feedback-submit");
  // The file must exist once the tap has returned, with no further settle.
  ASSERT_EQ(reporter.writtenFiles().size(), 1u);
  std::ifstream in(reporter.writtenFiles()[0]);
  auto report = nlohmann::json::parse(in);
  ASSERT_TRUE(report.contains("feedback"));
  // Compares the whole object, so an extra field under "feedback" fails the test as well as a
  // missing one.
  EXPECT_EQ(report["feedback"], (nlohmann::json{{"name", "Ann"}, {"email", "ann@example.org"},
                                                {"message", "Bids skip a seat"}}));
  std::filesystem::remove_all(dir);
}

// ---------------------------------------------------------------- from the settings tab

struct FeedbackFromSettings : testing::ScreenHarness, testing::RootAppObjects {
  // sched comes from ScreenHarness, the first base, so it already exists when RootAppObjects is
  // constructed with it. The order of the bases matters.
  FeedbackFromSettings() : RootAppObjects(sched) {}

  RecordingFeedbackSink recorder{sched};
  std::shared_ptr<QueltApp> app;
};

TEST_F(FeedbackFromSettings, OpensOverTheSettingsTabAndClosesBackToIt) {
  AppObjects o = appObjects();
  RootRoutes r = testing::plainRoutes(sched);
  // As the entry point fills it.
  r.sendFeedback = [this] {
    // The navigator is looked up when the settings row is tapped. It cannot be captured here,
    // because the app is only made further down from these routes.
    if (auto* navigator = rootNavigator()) showFeedbackForm(*navigator, sched, recorder.sink());
  };
  // A returning user: the tab bar is shown.
  (void)shell::setTutorialCompleted(store);
  // Lets the store finish writing the flag before the app is made.
  sched.runUntilIdle();
  app = make<QueltApp>(o, r);
  mount(app, {420, 1400});
  settle(500);
  tap("main-tab-settings");
  settle(400);
  tap("settings-send-feedback");
  settle(600);
  EXPECT_EQ(app->navigator().current()->name(), "feedback");
  EXPECT_EQ(textOf(tree, "feedback-title"), "Send Feedback");
  // The row is still there under the form but must not take taps. After the cancel it must be
  // reachable again.
  EXPECT_FALSE(hittable("settings-send-feedback"));
  tap("feedback-cancel");
  settle(600);
  EXPECT_TRUE(hittable("settings-send-feedback"));
  EXPECT_TRUE(recorder.sent.empty());
}

}  // namespace
}  // namespace zepo::screens
