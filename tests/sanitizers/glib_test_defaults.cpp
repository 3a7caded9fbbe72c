// Sanitizer defaults for the test programs of code that uses GLib
// (tests/CMakeLists.txt links this file into them in the asan and tsan
// presets), so that running a program by hand reports what ctest does.
// ASAN_OPTIONS, LSAN_OPTIONS and TSAN_OPTIONS in the environment still
// override each flag.

#if defined(__SANITIZE_ADDRESS__)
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
#endif

#if defined(__SANITIZE_THREAD__)
// GLib, GIO, libsoup, GStreamer and fontconfig hand data to their own worker
// threads under futex locks and atomics that ThreadSanitizer cannot see, so
// the memory those libraries touch through the C library (malloc, free,
// memcpy, strlen) is not checked when they call it; everything this
// project's instrumented code reads or writes still is, and so are all locks.
extern "C" const char* __tsan_default_options() {
  return "ignore_noninstrumented_modules=1:suppressions=" ZEPO_TSAN_SUPPRESSIONS;
}
#endif
