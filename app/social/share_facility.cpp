/*
 * Turns a text share into a percent-encoded mailto link and hands it to a link opener. A refused
 * request or a failed launch comes back as a failed future carrying a ShareError. The recording
 * facility opens nothing: it keeps the requests and answers from its flags.
 */
#include "app/social/share_facility.hpp"

#include <gio/gio.h>

namespace zepo::social {

namespace {

std::string percentEncode(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // The bytes are taken as unsigned so that UTF-8 bytes above 0x7F give a valid index into the hex
  // table: an en dash, E2 80 93, becomes %E2%80%93.
  for (unsigned char c : text) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                            c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
  return out;
}

rt::Future<void> failed(rt::Scheduler& scheduler, const std::string& message) {
  return rt::makeFailedFuture<void>(scheduler, std::make_exception_ptr(ShareError(message)));
}

}  // namespace

std::string mailtoShareLink(const std::string& body, const std::optional<std::string>& subject) {
  std::string query;
  if (subject) query = "subject=" + percentEncode(*subject) + "&";
  query += "body=" + percentEncode(body);
  return "mailto:?" + query;
}

bool openLinkWithSystemHandler(const std::string& link) {
  GError* error = nullptr;
  const bool ok = g_app_info_launch_default_for_uri(link.c_str(), nullptr, &error);
  if (error) g_error_free(error);
  return ok;
}

rt::Future<void> DesktopShareFacility::share(const ShareRequest& request) {
  if (request.text.empty()) return failed(scheduler_, "Empty text is not allowed");
  if (!request.files.empty()) return failed(scheduler_, "Sharing files not supported on Linux");
  const std::string link = mailtoShareLink(request.text, request.subject);
  // An empty opener counts as a failed launch, since calling an empty std::function would throw.
  if (!opener_ || !opener_(link)) return failed(scheduler_, "Failed to launch " + link);
  return rt::makeReadyFuture(scheduler_);
}

rt::Future<void> RecordingShareFacility::share(const ShareRequest& request) {
  // Recorded first, so that a request that then throws or fails is still kept.
  requests.push_back(request);
  if (throwOnShare) throw ShareError("share failed");
  if (failWith) return failed(scheduler_, *failWith);
  return rt::makeReadyFuture(scheduler_);
}

}  // namespace zepo::social
