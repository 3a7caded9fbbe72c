#!/usr/bin/env bash
# Two users onboard in two real windows side by side, each signed in through
# the browser against one loopback account server: a private session bus
# and home per window on one virtual display, the account server with its
# test controls naming the account the consent page signs in, and a stand-in
# browser that follows the authorize address and hands the return link to
# `zepo`, as a browser would.
#
#   two_user_onboarding_window_test.sh ZEPO FAKEAUTH ASSETS_DIR
#
# For each user: "Play Online" shows the sign-in page; after "Continue with
# Google" the online entry shows onboarding (while the friends tab and the
# settings have theirs too, hidden); the display name and the username are
# typed, the username is reported available, and "Get Started" saves exactly
# what was typed; the entry then moves on to the game chooser. The other
# window is open all along. Exit 77: a tool is missing (skipped).
#
# ZEPO_SCREENSHOT_DIR with ZEPO_SCREENSHOT_TOOL (a program that writes a
# picture of the display to the PNG file it is given) keeps pictures of the
# typed forms, the onboarded windows and a failure.
set -uo pipefail

ZEPO=$1
FAKEAUTH=$2
ASSETS=$3
for tool in Xvfb dbus-daemon xdotool; do
  command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/zepo-two-users-XXXXXX")
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[$i]}" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  snapshot failed
  [ -n "${port:-}" ] && echo "account server: $(http GET /_test/stats) $(http GET /_test/profiles)"
  [ -n "${ZEPO_SCREENSHOT_DIR:-}" ] && for u in "${!home[@]}"; do cp "${home[$u]}/keys.json" "$ZEPO_SCREENSHOT_DIR/two-users-$u-keys.json"; done
  for f in "$work"/*/zepo.log "$work/fakeauth"; do [ -f "$f" ] && { echo "--- $f"; tail -n 40 "$f"; }; done
  exit 1
}
# waitfor SECONDS 'COMMAND': polls until the command succeeds, for at most
# SECONDS of wall time; every wait is for a state, the bound is generous.
patience=${ZEPO_TEST_PATIENCE:-120}
waitfor() {
  local end=$((SECONDS + $1)); shift
  until eval "$*" >/dev/null 2>&1; do
    ((SECONDS < end)) || return 1
    sleep 0.1
  done
}
unset WAYLAND_DISPLAY GNOME_KEYRING_CONTROL SSH_AUTH_SOCK

# --- one display for both windows
Xvfb -displayfd 1 -noreset -nolisten tcp -screen 0 1600x900x24 >"$work/display" 2>/dev/null &
pids+=($!)
waitfor $patience grep -q . "$work/display" || fail "Xvfb did not start"
export DISPLAY=:$(head -n1 "$work/display")

# --- the account server and its controls
"$FAKEAUTH" --port 0 --test-controls --profiles "$work/profiles.json" >"$work/fakeauth" 2>&1 &
pids+=($!)
waitfor $patience grep -q listening "$work/fakeauth" || fail "zepo_fakeauth did not start"
base=$(sed -n 's/.*listening on \(http:[^ ]*\).*/\1/p' "$work/fakeauth")
port=${base##*:}
http() {  # http METHOD PATH [BODY]: the reply body
  local body=${3:-}
  exec 7<>"/dev/tcp/127.0.0.1/$port" || return 1
  printf '%s %s HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n%s' \
    "$1" "$2" "${#body}" "$body" >&7
  sed '1,/^\r\{0,1\}$/d' <&7
  exec 7<&-
}

# --- the application's configuration: the assets with a .env of our own
mkdir -p "$work/assets" "$work/bin"
for f in "$ASSETS"/*; do ln -s "$f" "$work/assets/"; done
printf 'SUPABASE_URL=%s\nSUPABASE_ANON_KEY=zepo-dev-anon-key\n' "$base" >"$work/assets/.env"
export ZEPO_ASSETS_DIR=$work/assets

# The stand-in browser: follows the consent stand-in's redirect and hands the
# return link to the application of the user it was opened for (its bus).
cat >"$work/bin/fakebrowser" <<SCRIPT
#!/usr/bin/env bash
url=\$1
echo "\$url" >>"\$HOME/browser.log"
rest=\${url#http://}; hostport=\${rest%%/*}; path=/\${rest#*/}
exec 5<>"/dev/tcp/\${hostport%:*}/\${hostport##*:}"
printf 'GET %s HTTP/1.0\r\nHost: %s\r\n\r\n' "\$path" "\$hostport" >&5
location=\$(tr -d '\r' <&5 | sed -n 's/^[Ll]ocation: //p' | head -n1)
exec 5<&-
exec "$ZEPO" "\$location"
SCRIPT
chmod +x "$work/bin/fakebrowser"
export PATH=$work/bin:$PATH

# setup_user USER: a home of the user's own with its own session bus.
declare -A home bus zepo_pid
setup_user() {
  local u=$1 h=$work/$1
  home[$u]=$h
  mkdir -p "$h/data/applications" "$h/data/zepo" "$h/config/gtk-3.0" "$h/state" "$h/cache" "$h/run"
  chmod 700 "$h/run"
  cat >"$h/data/applications/fakebrowser.desktop" <<ENTRY
[Desktop Entry]
Type=Application
Name=Browser
Exec=fakebrowser %u
MimeType=x-scheme-handler/http;x-scheme-handler/https;
ENTRY
  printf '[Default Applications]\nx-scheme-handler/http=fakebrowser.desktop\nx-scheme-handler/https=fakebrowser.desktop\n' \
    >"$h/config/mimeapps.list"
  printf '{\n  "quelt:tutorialCompleted": "1"\n}\n' >"$h/data/zepo/preferences.json"
  # Animations off, as a user may have them: a page stands where its keys
  # say as soon as they are written.
  printf '[Settings]\ngtk-enable-animations=0\n' >"$h/config/gtk-3.0/settings.ini"
  # A bus that starts no services: no keyring daemon comes up to ask for a
  # password over the windows (the sign-in is then kept for the run only).
  cat >"$h/bus.conf" <<CONF
<busconfig>
  <type>session</type>
  <listen>unix:dir=$h/run</listen>
  <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>
CONF
  dbus-daemon --config-file="$h/bus.conf" --nofork --print-address=1 >"$h/bus" 2>/dev/null &
  pids+=($!)
  waitfor $patience grep -q . "$h/bus" || fail "dbus-daemon did not start for $u"
  bus[$u]=$(head -n1 "$h/bus")
}
user_env() {  # user_env USER: the user's environment, for env(1) (the paths hold no blanks)
  local h=${home[$1]}
  echo "HOME=$h XDG_DATA_HOME=$h/data XDG_CONFIG_HOME=$h/config XDG_STATE_HOME=$h/state XDG_CACHE_HOME=$h/cache" \
    "XDG_RUNTIME_DIR=$h/run DBUS_SESSION_BUS_ADDRESS=${bus[$1]} ZEPO_KEYS_FILE=$h/keys.json"
}

# --- driving a window through its keyed boxes
rect() {  # rect USER KEY: "x y" of the box's centre
  grep -o "\"$2\":{[^}]*}" "${home[$1]}/keys.json" 2>/dev/null | head -n1 |
    sed 's/.*"left":\([-0-9.e]*\),"top":\([-0-9.e]*\),"width":\([-0-9.e]*\),"height":\([-0-9.e]*\).*/\1 \2 \3 \4/' |
    awk '{ printf "%d %d\n", $1 + $3 / 2, $2 + $4 / 2 }'
}
shown() { [ -n "$(rect "$1" "$2")" ]; }
window_of() { xdotool search --all --onlyvisible --pid "${zepo_pid[$1]}" --name '^Zepo$' 2>/dev/null | head -n1; }
window_origin() {
  xdotool getwindowgeometry "$(window_of "$1")" 2>/dev/null | sed -n 's/.*Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p'
}
last_rect=""
settled() {  # settled USER KEY: shown, and where it stood at the previous look
  local now
  now=$(rect "$1" "$2")
  [ -n "$now" ] && [ "$now" = "$last_rect" ] && return 0
  last_rect=$now
  return 1
}
click() {  # click USER KEY
  last_rect=""
  waitfor $patience settled "$1" "$2" || fail "$1: no $2 on screen"
  local xy origin
  xy=$(rect "$1" "$2"); origin=$(window_origin "$1")
  set -- $xy $origin
  xdotool mousemove --sync $(($1 + ${3:-0})) $(($2 + ${4:-0})) click 1
}
type_into() {  # type_into USER KEY TEXT: replaces the field's text
  click "$1" "$2"
  xdotool windowfocus --sync "$(window_of "$1")"
  xdotool key --clearmodifiers ctrl+a BackSpace
  xdotool type --delay 40 "$3"
}
start_zepo() {  # start_zepo USER X: the user's window at x = X
  local u=$1
  # shellcheck disable=SC2046
  env $(user_env "$u") "$ZEPO" >"${home[$u]}/zepo.log" 2>&1 &
  zepo_pid[$u]=$!
  pids+=($!)
  waitfor $patience shown "$u" home-play-online || fail "$u: the window did not come up"
  waitfor $patience 'test -n "$(window_of '"$u"')"' || fail "$u: no window"
  xdotool windowmove "$(window_of "$u")" "$2" 0 windowsize "$(window_of "$u")" 780 860
  waitfor $patience 'test "$(window_origin '"$u"')" = "'"$2"' 0"' || fail "$u: the window was not placed"
  # The page is laid out for the new size once its keys say so.
  waitfor $patience fits "$u" home-play-online 780 ||
    fail "$u: the page never took the window's width: $(grep -o '"home-play-online":{[^}]*}' "${home[$u]}/keys.json")" \
      "$(xdotool getwindowgeometry "$(window_of "$u")")"
}
fits() {  # fits USER KEY WIDTH: the box ends within WIDTH
  grep -o "\"$2\":{[^}]*}" "${home[$1]}/keys.json" 2>/dev/null | head -n1 |
    sed 's/.*"left":\([-0-9.e]*\),"top":[-0-9.e]*,"width":\([-0-9.e]*\).*/\1 \2/' |
    awk -v w="$3" '{ exit !($1 + $2 <= w + 0.5) }'
}
# snapshot NAME: a picture of the display into $ZEPO_SCREENSHOT_DIR, when set
# (and ImageMagick can read the display).
snapshot() {
  [ -n "${ZEPO_SCREENSHOT_DIR:-}" ] && ${ZEPO_SCREENSHOT_TOOL:-false} "$ZEPO_SCREENSHOT_DIR/two-users-$1.png" 2>/dev/null
  true
}
saved_row() {  # saved_row USERNAME DISPLAY: the profile row holds both, onboarded
  http GET /_test/profiles | tr '{' '\n' |
    grep -F "\"username\":\"$1\"" | grep -F "\"display_name\":\"$2\"" | grep -q '"onboarded":true'
}

setup_user anna
setup_user bert
start_zepo anna 0
start_zepo bert 810

# onboard USER DISPLAY: the browser sign-in from the online entry, then the
# names typed and saved with "Get Started".
onboard() {
  local u=$1 name=$2
  http POST /_test/next-account "{\"email\":\"$u.trial@zepo.test\"}" >/dev/null
  click "$u" home-play-online
  waitfor $patience shown "$u" sign-in-back || fail "$u: Play Online did not show the sign-in page"
  click "$u" sign-in-google
  waitfor $patience 'grep -q authorize "${home['"$u"']}/browser.log"' || fail "$u: the browser was not opened"
  waitfor $patience shown "$u" profile-username || fail "$u: onboarding did not follow the sign-in"
  # The pre-filled names are the account's: what is saved must be what is typed.
  type_into "$u" profile-display-name "$name"
  type_into "$u" profile-username "$u"
  waitfor $patience shown "$u" profile-status-available || fail "$u: the typed username was not reported available"
  snapshot "$u-typed"
  click "$u" profile-save
  waitfor $patience saved_row "$u" "$name" || fail "$u: \"Get Started\" did not save the typed names: $(http GET /_test/profiles)"
  waitfor $patience shown "$u" online-title || fail "$u: the online entry did not move on after onboarding"
  shown "$u" profile-username && fail "$u: onboarding is still shown"
  snapshot "$u-onboarded"
}
onboard anna Anna
onboard bert Bert
# Each account kept its own names.
saved_row anna Anna || fail "anna's names changed"
echo "PASS"
