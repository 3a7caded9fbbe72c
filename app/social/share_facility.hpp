// The share facility: hands a text, or files with a text, to the user's way
// of sharing. On this desktop a text opens a mail draft through a "mailto"
// link with the system's URL handler; files cannot be shared.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/rt/future.hpp"

namespace zepo::social {

struct ShareFile {
  std::string path;
  std::string mimeType;
  bool operator==(const ShareFile&) const = default;
};

struct ShareRequest {
  std::string text;
  std::optional<std::string> title;
  std::optional<std::string> subject;
  std::vector<ShareFile> files;
  bool operator==(const ShareRequest&) const = default;
};

// A share that could not be made; what() is the text shown to the user.
class ShareError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ShareFacility {
 public:
  virtual ~ShareFacility() = default;
  // Completes when the share has been handed over; fails with ShareError.
  virtual rt::Future<void> share(const ShareRequest& request) = 0;
  // Whether a request with files can be handed over at all (a facility that
  // cannot is not offered for pictures).
  virtual bool sharesFiles() const { return true; }
};

// "mailto:?subject=...&body=..." with both values percent-encoded (every
// byte but the unreserved characters); "subject" only when given.
std::string mailtoShareLink(const std::string& body, const std::optional<std::string>& subject);

// Opens a link with the system's handler; false when it could not.
using LinkOpener = std::function<bool(const std::string& link)>;
// GIO's default handler for the link's scheme.
bool openLinkWithSystemHandler(const std::string& link);

// The desktop's facility. Empty texts are rejected; a share with files fails
// with "Sharing files not supported on Linux"; a text share opens the mail
// link and fails with "Failed to launch " + link when that cannot be opened.
class DesktopShareFacility : public ShareFacility {
 public:
  explicit DesktopShareFacility(rt::Scheduler& scheduler, LinkOpener opener = openLinkWithSystemHandler)
      : scheduler_(scheduler), opener_(std::move(opener)) {}
  rt::Future<void> share(const ShareRequest& request) override;
  bool sharesFiles() const override { return false; }

 private:
  rt::Scheduler& scheduler_;
  LinkOpener opener_;
};

// Remembers every request (tests). Completes each at once, or fails with
// `failWith` when set.
class RecordingShareFacility : public ShareFacility {
 public:
  explicit RecordingShareFacility(rt::Scheduler& scheduler) : scheduler_(scheduler) {}
  rt::Future<void> share(const ShareRequest& request) override;

  std::vector<ShareRequest> requests;
  std::optional<std::string> failWith;
  // When set, share() throws instead of returning a future.
  bool throwOnShare = false;

 private:
  rt::Scheduler& scheduler_;
};

}  // namespace zepo::social
