// The feedback form that the settings screen's "Send Feedback" entry opens:
// a full-screen page over the menu backdrop where the user writes a message
// (with an optional name and e-mail address) that goes to the crash-report
// service. The form only collects and checks the fields; delivering them is
// the sink's business. The user is thanked once the sink has answered, in
// words that say whether the report was sent or only kept on this computer
// (no report address configured, or the delivery failed).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/rt/future.hpp"
#include "app/shell/crash_reports.hpp"
#include "app/ui/component.hpp"
#include "app/ui/navigator.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::screens {

// Where a submitted form goes (the crash-report client's sendFeedback); the
// future tells whether it was delivered.
using FeedbackSink = std::function<rt::Future<bool>(const shell::Feedback&)>;

// The form's texts and options. The defaults are the application's own
// choices: the title, the hidden vendor logo, the message placeholder and the
// submit label; the rest are the form's usual texts.
struct FeedbackFormOptions {
  std::string title = "Send Feedback";
  bool showBranding = false;
  std::string nameLabel = "Name";
  std::string namePlaceholder = "Your Name";
  std::string emailLabel = "Email";
  std::string emailPlaceholder = "your.email@example.org";
  std::string messageLabel = "Description";
  std::string messagePlaceholder = "What's on your mind?";
  std::string isRequiredLabel = " (Required)";
  std::string submitButtonLabel = "Submit Request or Feedback";
  std::string cancelButtonLabel = "Cancel";
  std::string validationErrorLabel = "Can't be empty";
  std::string emailErrorLabel = "Enter a valid email address";
  std::string successMessageText = "Thank you for your report!";
  // When the report was kept but not sent.
  std::string keptMessageText = "Thank you! Your report is saved on this computer; it was not sent.";
  bool isNameRequired = false;
  bool isEmailRequired = false;
};

// The colours and shapes of the form, from the shell's palette.
struct FeedbackFormTheme {
  ui::Color pageBackground = ui::Color(0);  // transparent: the backdrop shows
  ui::Color appBarBackground = ui::Color(0);
  ui::TextStyle appBarTitle;  // light, 18 bold
  ui::TextStyle body;         // light
  ui::TextStyle label;        // muted grey
  ui::TextStyle hint;         // muted
  ui::Color fieldFill;
  ui::Color fieldOutline;
  double fieldRadius = 12;
  double fieldPadding = 16;
  ui::Color errorColor;
  double submitHeight = 44;
  ui::Color submitFill;
  ui::Color submitText;
  ui::Color submitOutline;
  ui::Color textButton;  // muted grey
};
const FeedbackFormTheme& feedbackFormTheme();

// Whether `text` reads as an e-mail address (something@host.domain, no spaces).
bool looksLikeEmail(const std::string& text);

// The form itself. A submit with valid fields hands them to the sink once and
// closes the form; a cancel only closes it.
class FeedbackForm : public ui::Component {
 public:
  struct Options {
    rt::Scheduler* scheduler = nullptr;
    FeedbackSink sink;
    FeedbackFormOptions form;
    // Closes the form's page; `sent` tells whether it was submitted.
    std::function<void(bool sent)> onClose;
    // After a submit, once the sink has answered: whether the report was
    // delivered (false also when the sink failed or threw).
    std::function<void(bool delivered)> onDelivered;
  };
  explicit FeedbackForm(Options options);
  ~FeedbackForm() override;

  ui::TextField& nameField() const { return *name_; }
  ui::TextField& emailField() const { return *email_; }
  ui::TextField& messageField() const { return *message_; }

  // The fields as they would be sent (trimmed), and the checks on them: the
  // error shown under each field, empty when it is fine.
  shell::Feedback current() const;
  std::string nameError() const;
  std::string emailError() const;
  std::string messageError() const;
  bool valid() const;

  // What the buttons do. submit() shows the errors instead when a field is
  // not valid; after the first submit nothing more is sent.
  void submit();
  void cancel();
  bool submitted() const { return submitted_; }
  std::string typeName() const override { return "FeedbackForm"; }

 protected:
  ui::NodePtr build() override;

 private:
  Options options_;
  std::shared_ptr<ui::TextField> name_, email_, message_;
  bool showErrors_ = false;
  bool submitted_ = false;
  bool closed_ = false;
};

// The full page: the opaque dark page colour, the menu backdrop with its
// spade watermark and the form on top.
ui::NodePtr feedbackFormPage(FeedbackForm::Options options);

// Opens the feedback form as a full-screen page on the navigator nearest to
// `context`; nothing when `context` is no longer in the tree or has no
// navigator. A sent form shows a short thank-you in a snack bar once the
// sink has answered: successMessageText when delivered, else keptMessageText.
void showFeedbackForm(const ui::Node& context, rt::Scheduler& scheduler, FeedbackSink sink,
                      FeedbackFormOptions options = {});

}  // namespace zepo::screens
