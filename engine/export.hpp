// Marks a function as part of the engine library's C interface. Everything
// else in the library is hidden.
#pragma once

#define ZEPO_EXPORT extern "C" __attribute__((visibility("default")))
