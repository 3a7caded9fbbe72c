/*
 * Sends URLs to the desktop's default handler through GIO and holds the process-wide launcher
 * pointer.
 */
#include "app/shell/url_launcher.hpp"

#include <gio/gio.h>

#include "app/shell/log.hpp"

namespace zepo::shell {
namespace {
UrlLauncher* current = nullptr;

void launched(GObject*, GAsyncResult* result, gpointer data) {
  auto* url = static_cast<std::string*>(data);
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
    logDebug("openExternal failed for " + *url + ": " + (error != nullptr ? error->message : "unknown error"));
    g_clear_error(&error);
  }
  delete url;
}
}  // namespace

void GioUrlLauncher::openExternal(const std::string& url) {
  // The launch ends after this call returns, so the callback gets its own heap copy, which
  // launched() deletes on either outcome.
  g_app_info_launch_default_for_uri_async(url.c_str(), nullptr, nullptr, launched, new std::string(url));
}

UrlLauncher& urlLauncher() {
  static GioUrlLauncher gio;
  // Passing null to setUrlLauncher() brings GIO back.
  return current != nullptr ? *current : gio;
}

void setUrlLauncher(UrlLauncher* launcher) { current = launcher; }

}  // namespace zepo::shell
