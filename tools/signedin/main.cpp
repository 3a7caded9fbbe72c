// zepo_signed_in USER [launcher arguments...]
//
// Runs the desktop application exactly as the launcher does, but with the
// account fake installed as the account client and signed in as USER with an
// access token signed under the development secret (ZEPO_DEV_TOKEN_SECRET,
// as the loopback game server checks it). Its application id ends in USER,
// so two users can run side by side on one display. For local runs and
// manual tests of online play only; no other server accepts these tokens.
#include <gtk/gtk.h>

#include <cstdio>
#include <memory>
#include <string>

#include "app/rt/glib_scheduler.hpp"
#include "app/social/supabase/fake_supabase_client.hpp"
#include "launcher/my_application.h"
#include "tools/devtoken/dev_token.hpp"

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
  zepo::devtoken::TokenClaims claims;
  claims.subject = user;
  claims.email = user + "@loopback.test";
  claims.issuedAt = zepo::devtoken::nowEpochSeconds();
  claims.expiresAt = claims.issuedAt + 12 * 3600;
  const std::string token = zepo::devtoken::sign(claims, zepo::devtoken::secretFromEnvironment());
  client->storedSession = zepo::social::AuthSession{token, user, claims.email};
  client->initialize({}).ignore();
  zepo::social::installSupabaseClient(client);

  const std::string id = "app.zepo.Zepo.signedin" + user;
  g_autoptr(MyApplication) app = my_application_new_with_id(id.c_str());
  argv[1] = argv[0];
  return g_application_run(G_APPLICATION(app), argc - 1, argv + 1);
}
