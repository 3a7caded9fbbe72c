// How the process's heap hands memory back to the system.
#pragma once

namespace zepo::shell {

// Sets glibc's allocator for a long-running window, once, before the first
// threads of the run allocate (call it first thing in main):
// - blocks of kHeapMapThreshold bytes or more (window-sized layers, decoded
//   images, blur buffers) get mappings of their own, returned to the system
//   as soon as they are freed. Left to itself the allocator raises that
//   threshold to the largest block freed so far, after which such blocks
//   stay in the heap and keep its pages resident after a screen has gone;
// - the threads of GStreamer, GIO and GDBus share kHeapArenas arenas rather
//   than one each, which would each keep their own freed pages.
void tuneHeapForLongRun();

inline constexpr int kHeapMapThreshold = 256 * 1024;
inline constexpr int kHeapArenas = 2;

}  // namespace zepo::shell
