// The product's preference store: one JSON object in a file, by default
// $XDG_DATA_HOME/zepo/preferences.json (or ~/.local/share/zepo/...).
//
// The file is read once, at the first operation, and kept in memory; every
// change rewrites the whole file through a temporary file and a rename, so a
// crash leaves either the old or the new file, never a torn one. A change
// whose write fails is undone in memory and fails with PreferenceStoreError.
// A file that is not a JSON object, is larger than kMaxFileBytes or nests
// deeper than kMaxNesting is moved aside to "<file>.corrupt" (and logged) and
// the store starts empty; a change that would make such a file fails. The
// temporary file has a unique name and is created exclusively (never through
// a planted link); the folder is synced after the rename. Temporary files a
// killed writer left behind (".<name>.zepo-tmp-<pid>-XXXXXX" of a process
// that is gone, mode 0600) are removed when the file is first read; no other
// file is ever removed, whatever its name. Without a data
// directory (no XDG_DATA_HOME and no HOME) the store is unavailable.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "app/platform/preference_store.hpp"

namespace zepo::platform {

class FilePreferenceStore : public PreferenceStore {
 public:
  // Far above what the product stores (short strings, numbers, lists and a
  // serialized match or two) and low enough to load in a blink.
  static constexpr std::size_t kMaxFileBytes = std::size_t{4} << 20;
  // The product's values nest a few levels; deeper files are refused before
  // parsing (a deep value would be copied recursively).
  static constexpr std::size_t kMaxNesting = 64;

  // The store at the default location.
  explicit FilePreferenceStore(rt::Scheduler& scheduler);
  FilePreferenceStore(rt::Scheduler& scheduler, std::filesystem::path file);

  // $XDG_DATA_HOME/zepo/preferences.json, else $HOME/.local/share/zepo/...;
  // none when neither variable is set to an absolute path.
  static std::optional<std::filesystem::path> defaultPath();

  rt::Future<std::optional<Value>> get(const std::string& key) override;
  rt::Future<void> set(const std::string& key, Value value) override;
  rt::Future<void> remove(const std::string& key) override;
  rt::Future<std::vector<std::string>> keys() override;
  rt::Future<void> removeWithPrefix(const std::string& prefix) override;

  const std::optional<std::filesystem::path>& path() const { return file_; }

 private:
  void ensureLoaded();                                 // throws
  void writeFile(const std::map<std::string, Value>&);  // throws
  template <class F>
  auto run(F f);

  rt::Scheduler& scheduler_;
  std::optional<std::filesystem::path> file_;
  bool loaded_ = false;
  std::map<std::string, Value> data_;
};

}  // namespace zepo::platform
