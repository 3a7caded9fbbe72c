// Crash reports: uncaught errors and the feedback form's messages.
//
// Every report is written as one JSON file to the user's state directory
// ($XDG_STATE_HOME/zepo/crash-reports, else ~/.local/state/zepo/...): the
// folder is made (or tightened to) 0700, a link in its place or in that of
// the zepo folder holding it (or a folder of another user) is refused with a
// log line, and each report is written beside the folder and renamed into
// it, so the folder only ever holds complete reports. Only
// when a crash-report address is configured as a deployment setting is it
// also sent there, over HTTPS (plain http is accepted for a loopback host
// only). A report holds the release, the operating system's name and
// version, the client's default personal data (the host name and the
// executable's path), and the error's context, type and message, or the
// feedback's fields; anything that looks like a token is blanked out, in the
// report and in the debug log alike. Its delivery never fails the
// application.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/rt/error_sink.hpp"
#include "app/rt/future.hpp"

typedef struct _SoupSession SoupSession;

namespace zepo::shell {

struct CrashReportSettings {
  std::string reportDir;  // empty: none (reports are not kept on disk)
  std::string address;    // empty: reports are not sent

  // The deployment's settings: the build's ZEPO_CRASH_REPORT_URL, else the
  // environment variable of that name; the user's state directory.
  static CrashReportSettings fromDeployment();
  // $XDG_STATE_HOME/zepo/crash-reports, else $HOME/.local/state/zepo/...
  static std::optional<std::string> defaultReportDir();
};

// Whether reports may be sent to `address`: https, or http to a loopback host.
bool isAllowedReportAddress(const std::string& address);

// `text` with Bearer and Basic credentials, JWTs (wherever they stand) and
// the values of token-, key-, secret-, password-, session-, auth-, jwt-,
// credential-, code_verifier-, auth_code- and nonce-named parameters and of a
// query's or a fragment's "code" (plain, quoted to the closing quote, escaped
// quotes and all, single-quoted or inside escaped JSON, with blanks or line
// breaks around the separator, percent-encoded inside another address, the
// name spelled with \u escapes; also "token <value>" without a separator),
// the credentials of any other scheme of an authorization header, and
// cookie values (every one of a Cookie header, the cookie of a Set-Cookie
// header) replaced by "[redacted]". Linear time and constant stack on any
// length.
std::string redactSecrets(const std::string& text);

struct Feedback {
  std::string name;
  std::string email;
  std::string message;
};

class CrashReporter : public rt::ErrorSink {
 public:
  CrashReporter(rt::Scheduler& scheduler, CrashReportSettings settings);
  ~CrashReporter() override;
  CrashReporter(const CrashReporter&) = delete;
  CrashReporter& operator=(const CrashReporter&) = delete;

  // An uncaught error (the application's error sink): logged, kept, sent.
  void report(std::string_view context, std::exception_ptr error) noexcept override;
  // A message from the feedback form.
  rt::Future<bool> sendFeedback(const Feedback& feedback);

  // The report of an error, as written and sent.
  nlohmann::json errorReport(std::string_view context, std::exception_ptr error) const;
  nlohmann::json feedbackReport(const Feedback& feedback) const;
  // Writes a report file (when a folder is set) and sends it (when an address
  // is set); the future tells whether it was delivered.
  rt::Future<bool> submit(const nlohmann::json& report);
  // Only writes the report file; gives its path.
  std::optional<std::string> keep(const nlohmann::json& report);

  // Files written so far by this reporter.
  const std::vector<std::string>& writtenFiles() const { return written_; }
  const CrashReportSettings& settings() const { return settings_; }

 private:
  rt::Scheduler& scheduler_;
  CrashReportSettings settings_;
  SoupSession* session_ = nullptr;
  std::vector<std::string> written_;
};

// Sets crash reporting up for the whole run: the reporter becomes the
// application's error sink, and a process about to terminate on an uncaught
// exception writes a report first. Returns the reporter (process-wide).
CrashReporter& bootstrapCrashReports(rt::Scheduler& scheduler);

// The start-up's wrapper: sets crash reporting up (bootstrapCrashReports) and
// runs the application runner inside it, so that an exception escaping the
// runner is reported like any other uncaught error instead of ending the
// process.
void bootstrapSentry(rt::Scheduler& scheduler, const std::function<void()>& runner);

}  // namespace zepo::shell
