// zepo_signed_in USER [launcher arguments...]
//
// Runs the desktop application exactly as the launcher does, but with the
// account fake installed as the account client and signed in as USER (the
// loopback game server takes the token text as the user id). Its application
// id ends in USER, so two users can run side by side on one display. For
// local runs and manual tests of online play only.
#include <gtk/gtk.h>

#include <cstdio>
#include <memory>
#include <string>

#include "app/rt/glib_scheduler.hpp"
#include "app/social/supabase/fake_supabase_client.hpp"
#include "launcher/my_application.h"

int main(int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '\0' || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: zepo_signed_in USER [launcher arguments...]\n");
    return 2;
  }
  const std::string user = argv[1];
  for (char c : user) {
    if (!g_ascii_isalnum(c)) {
      std::fprintf(stderr, "zepo_signed_in: USER must be letters and digits\n");
      return 2;
    }
  }
  static zepo::rt::GlibScheduler scheduler;
  auto client = std::make_shared<zepo::social::FakeSupabaseClient>(scheduler);
  client->storedSession = zepo::social::AuthSession{user, user, user + "@loopback.test"};
  client->initialize({}).ignore();
  zepo::social::installSupabaseClient(client);

  const std::string id = "app.zepo.Zepo.signedin" + user;
  g_autoptr(MyApplication) app = my_application_new_with_id(id.c_str());
  argv[1] = argv[0];
  return g_application_run(G_APPLICATION(app), argc - 1, argv + 1);
}
