// Quelt's stateless exports and the exports shared by every family.
#include "engine/ffi.hpp"

#include <cstdlib>
#include <cstring>

#include "engine/export.hpp"
#include "engine/types.hpp"

using namespace zepo;

ZEPO_EXPORT void free_string(char* text) noexcept {
  if (text == nullptr) return;
  text[0] = '\0';
  std::free(text);
}

// ---- seat arithmetic ----

ZEPO_EXPORT uint8_t team_of_ffi(uint8_t seat) noexcept { return types::team_of(seat); }
ZEPO_EXPORT uint8_t boli_team_of_ffi(uint8_t seat) noexcept { return types::team_of(seat); }
ZEPO_EXPORT uint8_t partner_of_ffi(uint8_t seat) noexcept { return types::partner_of(seat); }
ZEPO_EXPORT uint8_t left_of_ffi(uint8_t seat) noexcept { return types::left_of(seat); }
ZEPO_EXPORT uint8_t counter_clockwise_of_ffi(uint8_t seat) noexcept {
  return types::counter_clockwise_of(seat);
}
ZEPO_EXPORT uint8_t seat_after_ffi(uint8_t seat, uint8_t n) noexcept {
  return types::seat_after(seat, n);
}
ZEPO_EXPORT bool same_card_ffi(const char* first, const char* second) noexcept {
  const auto a = ffi::read_json_arg<types::Card>(first);
  const auto b = ffi::read_json_arg<types::Card>(second);
  return a == b;
}
