/*
 * Turns asset keys into file paths and reads whole files. The folder is chosen afresh on each
 * call: the override first, then the environment, then the build's default.
 */
#include "app/shell/assets.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include <glib.h>

#ifndef ZEPO_DEFAULT_ASSETS_DIR
#define ZEPO_DEFAULT_ASSETS_DIR "assets"
#endif

namespace zepo::shell {
namespace {
std::optional<std::string>& assetsOverride() {
  static std::optional<std::string> dir;
  return dir;
}
}  // namespace

std::string assetsDir() {
  if (assetsOverride()) return *assetsOverride();
  const char* fromEnv = g_getenv("ZEPO_ASSETS_DIR");
  if (fromEnv != nullptr && *fromEnv != '\0') return fromEnv;
  return ZEPO_DEFAULT_ASSETS_DIR;
}

std::string assetFile(std::string_view key) {
  constexpr std::string_view prefix = "assets/";
  // With the folder "/opt/a", both "assets/images/x.png" and "images/x.png" give
  // "/opt/a/images/x.png"; one leading prefix is dropped, not repeated ones.
  if (key.substr(0, prefix.size()) == prefix) key.remove_prefix(prefix.size());
  std::string dir = assetsDir();
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir + std::string(key);
}

void overrideAssetsDirForTesting(std::optional<std::string> dir) { assetsOverride() = std::move(dir); }

std::string readTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::ostringstream out;
  // An empty file sets the fail bit on out, not on in, so it yields an empty string instead of an
  // error.
  out << in.rdbuf();
  if (in.bad()) throw std::runtime_error("cannot read " + path);
  return out.str();
}

}  // namespace zepo::shell
