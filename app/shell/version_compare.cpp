/*
 * Splits two version strings at the dots, turns each part into a number and lets the first
 * difference decide, so "1.10" is newer than "1.9".
 */
#include "app/shell/version_compare.hpp"

#include <charconv>
#include <vector>

#include "app/shell/env.hpp"

namespace zepo::shell {
namespace {
std::vector<std::int64_t> parts(std::string_view version) {
  std::vector<std::int64_t> out;
  while (true) {
    std::size_t dot = version.find('.');
    out.push_back(versionPartValue(version.substr(0, dot)));
    // Without a dot the whole rest was the last part, so even an empty version yields one part, 0.
    if (dot == std::string_view::npos) return out;
    version.remove_prefix(dot + 1);
  }
}
}  // namespace

std::int64_t versionPartValue(std::string_view part) {
  std::string text = trimmed(part);
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return 0;
  // std::from_chars takes a minus sign itself; without this check "--5" would pass as 5.
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
  }
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return 0;
  return negative ? -value : value;
}

bool isNewerVersion(std::string_view candidate, std::string_view installed) {
  std::vector<std::int64_t> a = parts(candidate);
  std::vector<std::int64_t> b = parts(installed);
  std::size_t n = std::max(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Padding with 0 makes "1.2" equal to "1.2.0", so neither is newer.
    std::int64_t x = i < a.size() ? a[i] : 0;
    std::int64_t y = i < b.size() ? b[i] : 0;
    if (x != y) return x > y;
  }
  return false;
}

}  // namespace zepo::shell
