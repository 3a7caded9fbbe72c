#!/usr/bin/env bash
# The sign-in end to end in the real window: a private session bus, a Secret
# Service (gnome-keyring-daemon, unlocked here), a virtual display, the
# loopback account server and a stand-in browser that follows the authorize
# address and hands the return link to `zepo`, as a browser would.
#
#   sign_in_window_test.sh ZEPO FAKEAUTH ASSETS_DIR
#
# Shows: "Continue with Google" opens the browser; the running instance signs
# in and shows onboarding; a taken username is reported, a free one is saved
# and the settings page follows; a restart is still signed in (the session
# from the keyring, refreshed); sign-out removes the kept entry; a return link
# with an unknown code, a failing code exchange and a refused refresh are each
# a message on the sign-in page and keep nothing; no token in the preference
# file, the logs or a crash report, and no sign-in code in the log. Exit 77:
# a tool is missing (skipped).
set -uo pipefail

ZEPO=$1
FAKEAUTH=$2
ASSETS=$3
source "$(dirname "${BASH_SOURCE[0]}")/../support/window_test_lib.sh"
need_tools Xvfb dbus-daemon dbus-send gnome-keyring-daemon xdotool secret-tool

work=$(mktemp -d "${TMPDIR:-/tmp}/zepo-signin-XXXXXX")
pids=()
zepo_pid=""
cleanup() {
  [ -n "$zepo_pid" ] && kill "$zepo_pid" 2>/dev/null
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[$i]}" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  for f in "$work"/zepo-*.log; do [ -f "$f" ] && { echo "--- $f"; tail -n 40 "$f"; }; done
  exit 1
}

export HOME=$work/home
export XDG_DATA_HOME=$HOME/data XDG_CONFIG_HOME=$HOME/config XDG_STATE_HOME=$HOME/state XDG_CACHE_HOME=$HOME/cache
export XDG_RUNTIME_DIR=$work/run
mkdir -p "$XDG_DATA_HOME/applications" "$XDG_DATA_HOME/zepo" "$XDG_CONFIG_HOME" "$XDG_STATE_HOME" "$XDG_CACHE_HOME" \
  "$XDG_RUNTIME_DIR" "$work/bin"
chmod 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY GNOME_KEYRING_CONTROL SSH_AUTH_SOCK

# --- display and session bus
start_display 1280x800x24
dbus-daemon --session --nofork --print-address=1 >"$work/bus" 2>/dev/null &
pids+=($!)
waitfor $patience grep -q . "$work/bus" || fail "dbus-daemon did not start"
export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus")

# --- the Secret Service, unlocked with a password given here
printf 'zepo-test' | gnome-keyring-daemon --foreground --unlock --components=secrets >"$work/keyring" 2>&1 &
pids+=($!)
secrets_owned() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'
}
waitfor $patience secrets_owned || fail "the keyring daemon did not take the Secret Service name"
schema=app.zepo.Zepo.AccountSession
kept_entries() { secret-tool search --all xdg:schema "$schema" 2>&1 | grep -c '^\[/' ; }
printf 'probe' | secret-tool store --label probe zepo-test probe >/dev/null 2>&1 || fail "the keyring does not store secrets"
secret-tool clear zepo-test probe

# --- the account server and its control endpoints
start_fakeauth --test-controls
http POST /_test/seed-user '{"email":"alice@zepo.test","username":"alice","display_name":"Alice","onboarded":true}' >/dev/null
token_posts() { http GET /_test/stats | grep -o '"POST /auth/v1/token":[0-9]*' | grep -o '[0-9]*$' || echo 0; }

# --- the stand-in browser, the default for links
write_fakebrowser "$work/browser.log"
export PATH=$work/bin:$PATH
use_fakebrowser "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"

# --- the application's configuration: the assets with a .env of our own
use_assets "SUPABASE_URL=$base
SUPABASE_ANON_KEY=zepo-dev-anon-key"
printf '{\n  "quelt:tutorialCompleted": "1"\n}\n' >"$XDG_DATA_HOME/zepo/preferences.json"
# Animations off in GTK's settings, as a user may have them: a page stands
# where its keys say as soon as they are written, with no transition to wait
# out before a click (or a check that the previous page is gone).
mkdir -p "$XDG_CONFIG_HOME/gtk-3.0"
printf '[Settings]\ngtk-enable-animations=0\n' >"$XDG_CONFIG_HOME/gtk-3.0/settings.ini"
export ZEPO_KEYS_FILE=$work/keys.json

# --- driving the window through its keyed boxes
rect() {  # rect KEY: "x y" of the box's centre
  grep -o "\"$1\":{[^}]*}" "$ZEPO_KEYS_FILE" 2>/dev/null | head -n1 |
    sed 's/.*"left":\([-0-9.e]*\),"top":\([-0-9.e]*\),"width":\([-0-9.e]*\),"height":\([-0-9.e]*\).*/\1 \2 \3 \4/' |
    awk '{ printf "%d %d\n", $1 + $3 / 2, $2 + $4 / 2 }'
}
shown() { [ -n "$(rect "$1")" ]; }
window_origin() { xdotool search --onlyvisible --name '^Zepo$' getwindowgeometry 2>/dev/null | sed -n 's/.*Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p' | head -n1; }
# settled KEY: the box is shown and stands where it stood at the previous
# look (kept in $last_rect).
last_rect=""
settled() {
  local now
  now=$(rect "$1")
  [ -n "$now" ] && [ "$now" = "$last_rect" ] && return 0
  last_rect=$now
  return 1
}
click() {  # click KEY: once the window is on screen and the box stands still
  waitfor $patience 'test -n "$(window_origin)"' || fail "the window is not on screen"
  last_rect=""
  waitfor $patience settled "$1" || fail "no $1 on screen"
  local xy origin
  xy=$(rect "$1"); origin=$(window_origin)
  set -- $xy $origin
  xdotool mousemove --sync $(($1 + ${3:-0})) $(($2 + ${4:-0})) click 1
}
type_into() {  # type_into KEY TEXT: replaces the field's text
  click "$1"
  xdotool key --clearmodifiers ctrl+a BackSpace
  xdotool type --delay 40 "$2"
}
snapshot() { import -window root "$work/$1.png" 2>/dev/null && cp "$work/$1.png" "${ZEPO_SCREENSHOT_DIR:-/nonexistent}/" 2>/dev/null; true; }

run=0
start_zepo() {
  run=$((run + 1))
  rm -f "$ZEPO_KEYS_FILE"
  "$ZEPO" >"$work/zepo-$run.log" 2>&1 &
  zepo_pid=$!
  waitfor $patience shown main-tab-settings || fail "the window did not come up (run $run)"
}
stop_zepo() {
  kill "$zepo_pid"; wait "$zepo_pid" 2>/dev/null; zepo_pid=""
}

# 1. Sign in through the browser.
start_zepo
click main-tab-settings
click settings-sign-in
click sign-in-google
waitfor $patience 'grep -q "/auth/v1/authorize?provider=google&redirect_to=mirvanta%3A%2F%2Flogin-callback&code_challenge=.*&code_challenge_method=s256" "$work/browser.log"' \
  || fail "the browser was not opened at the authorize address"
waitfor $patience shown profile-username || fail "onboarding did not follow the sign-in"
waitfor $patience 'test "$(kept_entries)" = 1' || fail "the session is not in the keyring"
snapshot onboarding

# 2. A taken username, then a free one.
type_into profile-username alice
waitfor $patience shown profile-status-taken || fail "the taken username was not reported"
snapshot username-taken
# Typed with capitals and a dash: the field keeps a-z, 0-9 and "_", lower-cased.
type_into profile-username Zepo-_Tester
waitfor $patience shown profile-status-available || fail "the free username was not reported available"
click profile-save
waitfor $patience shown settings-account-row || fail "the settings page did not follow the onboarding"
shown profile-username && fail "onboarding is still shown"
http GET /_test/profiles | grep -q '"username":"zepo_tester"' || fail "the username was not saved as typed and filtered"
snapshot onboarded

# 3. A restart: still signed in, the session refreshed.
posts=$(token_posts)
stop_zepo
start_zepo
click main-tab-settings
waitfor $patience shown settings-account-row || fail "not signed in after the restart"
waitfor $patience 'test "$(token_posts)" -gt "$posts"' || fail "no refresh at start"

# 4. Sign-out removes the kept entry.
click settings-account-row
click settings-sign-out
waitfor $patience shown settings-sign-in || fail "not signed out"
waitfor $patience 'test "$(kept_entries)" = 0' || fail "the kept entry was not removed"

# 5. A return link nobody asked for: a message on the page, nothing kept.
click settings-sign-in
waitfor $patience shown sign-in-google || fail "no sign-in page"
"$ZEPO" "mirvanta://login-callback?code=unknown" >/dev/null 2>&1
waitfor $patience shown sign-in-error || fail "no message for an unknown return link"
snapshot unknown-code
[ "$(kept_entries)" = 0 ] || fail "something was kept after a failed sign-in"

# 6. The account server failing the code exchange: a message, nothing kept.
http POST /_test/fault '{"path":"/auth/v1/token","fault":"500"}' >/dev/null
opened=$(wc -l <"$work/browser.log")
posts=$(token_posts)
click sign-in-google
waitfor $patience 'test "$(token_posts)" -gt "$posts"' || fail "the failing exchange was not tried"
waitfor $patience shown sign-in-error || fail "no message for a failing exchange"
[ "$(wc -l <"$work/browser.log")" -gt "$opened" ] || fail "the browser was not opened again"
[ "$(kept_entries)" = 0 ] || fail "something was kept after a failing exchange"
snapshot exchange-failed

# 7. Signed in again (the profile is onboarded now), then the account server
# refuses the refresh at the next start: signed out, the entry removed, and
# the sign-in page says why.
click sign-in-google
waitfor $patience shown settings-account-row || fail "the second sign-in did not complete"
waitfor $patience 'test "$(kept_entries)" = 1' || fail "the second session is not in the keyring"
http POST /_test/fault '{"path":"/auth/v1/token","fault":"refuse"}' >/dev/null
stop_zepo
start_zepo
click main-tab-settings
waitfor $patience 'test "$(kept_entries)" = 0' || fail "the refused session is still kept"
waitfor $patience shown settings-sign-in || fail "still signed in after a refused refresh"
click settings-sign-in
waitfor $patience shown sign-in-error || fail "the sign-in page does not say the sign-in ended"
snapshot session-ended
stop_zepo

# 6. No token anywhere it should not be.
tokens=$(http GET /_test/issued | grep -o '"[^"]*"' | tr -d '"')
[ -n "$tokens" ] || fail "no tokens were issued"
crash_dir=$XDG_STATE_HOME/zepo/crash-reports
for token in $tokens; do
  if grep -rqF -- "$token" "$XDG_DATA_HOME/zepo" "$work"/zepo-*.log "$crash_dir" 2>/dev/null; then
    fail "a token was found in the preferences, the logs or a crash report"
  fi
done
grep -q "login-callback?code=" "$work"/zepo-*.log && fail "a sign-in code was written to the log"
echo "PASS"
