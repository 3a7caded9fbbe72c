// Fuzz target: the pull reader must read every input as nlohmann reads it
// (the same value, number kinds and signs included), refuse what nlohmann
// refuses, and agree with its own isValid. It may refuse more in three
// places only: nesting deeper than its limit, a NUL byte (nlohmann stops
// reading there) and a byte order mark (nlohmann skips it).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/game/json_text.hpp"

namespace {

using zepo::game::Json;
using zepo::game::TextReader;

[[noreturn]] void fault(const char* what, std::string_view text) {
  std::fprintf(stderr, "json_text fuzz: %s for %zu bytes: %.*s\n", what, text.size(),
               static_cast<int>(std::min<size_t>(text.size(), 400)), text.data());
  std::abort();
}

// Equal values with equal number kinds and float signs.
bool same(const Json& a, const Json& b) {
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib)
      if (ia.key() != ib.key() || !same(*ia, *ib)) return false;
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (!same(a[i], b[i])) return false;
    return true;
  }
  if (a.is_number_float()) {
    const double x = a.get<double>(), y = b.get<double>();
    return x == y && std::signbit(x) == std::signbit(y);
  }
  return a == b;
}

// Deeper than the reader's limit, brackets in strings not counted.
bool tooDeep(std::string_view text) {
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > TextReader::kMaxDepth) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

void check(std::string_view text) {
  Json theirs;
  bool theyRead = true;
  try {
    theirs = Json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception&) {
    theyRead = false;
  }
  Json ours;
  bool weRead = true;
  try {
    ours = zepo::game::readWholeText(text, [](TextReader& r) { return zepo::game::readJsonValue(r); });
  } catch (const zepo::game::TypeError&) {
    weRead = false;
  }
  if (weRead != TextReader::isValid(text)) fault("isValid disagrees with reading", text);
  if (weRead && !theyRead) fault("read what nlohmann refuses", text);
  if (weRead && !same(ours, theirs)) fault("read another value", text);
  const bool lenientThere = text.find('\0') != std::string_view::npos || text.substr(0, 3) == "\xef\xbb\xbf";
  if (!weRead && theyRead && !tooDeep(text) && !lenientThere) fault("refused what nlohmann reads", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}

#if ZEPO_FUZZ_DRIVER
// Without libFuzzer: runs the built-in seeds and every file named.
#include <filesystem>
#include <fstream>
#include <sstream>

int main(int argc, char** argv) {
  const char* seeds[] = {R"({"a\u0062":{"c\u0064":1}})", "1e400", "-0.0", "[1e-400,-1e-400]", "18446744073709551616",
                         R"({"a":1,"a":[true,null,"\ud83d\ude00"]})"};
  for (const char* seed : seeds) check(seed);
  size_t files = 0;
  auto run = [&](const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    check(bytes.str());
    ++files;
  };
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path path(argv[i]);
    if (std::filesystem::is_directory(path)) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(path))
        if (entry.is_regular_file()) run(entry.path());
    } else {
      run(path);
    }
  }
  std::printf("json_text fuzz driver: %zu seeds and %zu files agree\n", std::size(seeds), files);
  return 0;
}
#endif
