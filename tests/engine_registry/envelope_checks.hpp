// Checks on the raw text of envelopes: the order of keys as printed.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace registry_test {

// Keeps the printed key order.
using Ordered = nlohmann::ordered_json;

inline std::vector<std::string> keys_of(const Ordered& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

// True when every object at every depth prints its keys in ascending byte order.
inline bool keys_sorted(const Ordered& v) {
  if (v.is_object()) {
    std::string previous;
    bool first = true;
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (!first && !(previous < it.key())) return false;
      previous = it.key();
      first = false;
      if (!keys_sorted(it.value())) return false;
    }
  } else if (v.is_array()) {
    for (const auto& e : v)
      if (!keys_sorted(e)) return false;
  }
  return true;
}

}  // namespace registry_test
