// Exports shared by every family of the engine's C interface.
#include <cstdlib>
#include <cstring>

#include "engine/export.hpp"

ZEPO_EXPORT void free_string(char* text) noexcept {
  if (text == nullptr) return;
  text[0] = '\0';
  std::free(text);
}
