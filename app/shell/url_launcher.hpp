// Opening a URL in the user's browser, outside the application.
#pragma once

#include <string>
#include <vector>

namespace zepo::shell {

class UrlLauncher {
 public:
  virtual ~UrlLauncher() = default;
  // Starts the launch and returns at once; a failure is only logged.
  virtual void openExternal(const std::string& url) = 0;
};

// Through GIO's default handler for the URL's scheme.
class GioUrlLauncher : public UrlLauncher {
 public:
  void openExternal(const std::string& url) override;
};

// Records what would have been opened (tests).
class RecordingUrlLauncher : public UrlLauncher {
 public:
  void openExternal(const std::string& url) override { opened.push_back(url); }
  std::vector<std::string> opened;
};

// The application's launcher: GIO unless replaced (tests).
UrlLauncher& urlLauncher();
void setUrlLauncher(UrlLauncher* launcher);

}  // namespace zepo::shell
