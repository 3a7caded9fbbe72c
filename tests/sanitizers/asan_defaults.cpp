// AddressSanitizer's and LeakSanitizer's defaults for the test programs of
// code that uses GLib (tests/CMakeLists.txt links this file into them in the
// asan preset), so that running a program by hand reports what ctest does.
// ASAN_OPTIONS and LSAN_OPTIONS in the environment still override each flag.

// Allocation stacks are unwound in full: GLib and the other system libraries
// have no frame pointers, and a stack cut short at g_malloc could tell
// neither lsan.supp nor a reader whose allocation it was.
extern "C" const char* __asan_default_options() {
  return "fast_unwind_on_malloc=0";
}

// The memory that system libraries keep until the process ends is listed in
// lsan.supp beside this file.
extern "C" const char* __lsan_default_options() {
  return "suppressions=" ZEPO_LSAN_SUPPRESSIONS ":print_suppressions=0";
}
