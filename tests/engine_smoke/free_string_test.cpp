/*
 * Loads the engine library, finds free_string by name and calls it with null, which must not
 * crash.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

TEST(EngineLibrary, OpensAndReleasesNull) {
  void* lib = dlopen(ZEPO_ENGINE_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto free_string = reinterpret_cast<void (*)(char*)>(dlsym(lib, "free_string"));
  ASSERT_NE(free_string, nullptr);
  free_string(nullptr);
  dlclose(lib);
}
