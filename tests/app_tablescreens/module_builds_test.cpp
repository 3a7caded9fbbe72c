#include <gtest/gtest.h>

// Placeholder until the first screen test lands: the module links.
TEST(TableScreens, ModuleLinks) { SUCCEED(); }
