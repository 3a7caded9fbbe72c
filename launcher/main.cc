/*
 * Tunes the heap before the application object exists, then runs it and returns its exit status.
 */
#include "app/shell/heap.hpp"
#include "launcher/my_application.h"

int main(int argc, char** argv) {
  zepo::shell::tuneHeapForLongRun();
  g_autoptr(MyApplication) app = my_application_new();
  return g_application_run(G_APPLICATION(app), argc, argv);
}
