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

// What the desktop says handles the scheme: `known` false when xdg-mime
// cannot be asked (it is not installed), else `desktopFile` is the desktop
// file name xdg-mime names, empty when there is none. `gioHandler` is what
// GIO answers (the id of its default application for the scheme, empty when
// it has none; none when it was not asked): GIO is what hands the return
// link of the browser sign-in over, and it can have no handler while
// xdg-mime names one (the desktop entry is there, but
// update-desktop-database never ran on its folder).
struct SchemeHandlerAnswer {
  bool known = false;
  std::string desktopFile;
  std::optional<std::string> gioHandler;
};

// GIO's default application for the scheme: its id, empty when it has none.
std::string gioSchemeHandler();
using SchemeHandlerQuery = std::function<void(std::function<void(SchemeHandlerAnswer)> answer)>;

// Runs `xdg-mime query default x-scheme-handler/mirvanta` (an argument
// vector, no shell) and answers on the loop with its first output line,
// together with GIO's answer (`gio`; empty: gioSchemeHandler).
void queryDesktopSchemeHandler(std::function<void(SchemeHandlerAnswer)> answer,
                               std::function<std::string()> gio = {});

struct DesktopRegistration {
  std::string executablePath;  // empty: the running executable
  std::string appId;           // empty: applicationId()
  CommandRunner* runner = nullptr;  // null: the process-wide one
  SchemeHandlerQuery queryHandler;  // empty: queryDesktopSchemeHandler
  // What GIO answers, for the default query; empty: gioSchemeHandler.
  std::function<std::string()> gioHandler;
};

// Writes the entry and runs "update-desktop-database" (desktop-file-utils)
// and "xdg-mime default" (xdg-utils) when the file is missing or differs, or
// when xdg-mime or GIO names no handler for the scheme or another one (so
// that a registration that failed before, for want of those tools, is made
// once they are installed); nothing when all are right. When xdg-mime cannot
// be asked, the file and GIO decide. Never fails: a failure, and each missing
// tool with the package that brings it, is written to the debug log. `done`
// runs at the end.
void registerDesktopUrlSchemeIfNeeded(DesktopRegistration options = {}, std::function<void()> done = {});

}  // namespace zepo::shell
