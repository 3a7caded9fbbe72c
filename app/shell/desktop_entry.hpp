// Registers the application as the desktop's handler of its "mirvanta" URL
// scheme by writing a desktop entry to the user's applications folder.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/command_runner.hpp"

namespace zepo::shell {

inline constexpr const char* kUrlScheme = "mirvanta";

// The application identifier, which names the desktop entry file (the
// launcher uses it as its application id too).
const char* applicationId();

// `path` as one argument of an Exec line: in double quotes, with the quoting
// and string escapes of the Desktop Entry format ("%" doubled).
std::string quoteExecArgument(const std::string& path);

// The whole desktop entry for an executable, each line ending in "\n".
std::string desktopEntryContent(const std::string& executablePath);

// $XDG_DATA_HOME/applications when XDG_DATA_HOME is set to an absolute path,
// else $HOME/.local/share/applications; none when neither can be used.
std::optional<std::string> userApplicationsDir();

// The running executable's absolute path, symbolic links resolved.
std::string runningExecutablePath();

struct DesktopRegistration {
  std::string executablePath;  // empty: the running executable
  std::string appId;           // empty: applicationId()
  CommandRunner* runner = nullptr;  // null: the process-wide one
};

// Writes the entry and runs "update-desktop-database" and "xdg-mime" when
// the file is missing or differs; nothing when it is already right. Never
// fails: a failure is written to the debug log. `done` runs at the end.
void registerDesktopUrlSchemeIfNeeded(DesktopRegistration options = {}, std::function<void()> done = {});

}  // namespace zepo::shell
