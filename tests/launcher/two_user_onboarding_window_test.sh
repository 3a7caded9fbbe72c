#!/usr/bin/env bash
# Two users onboard in two real windows side by side, each signed in through
# the browser against one loopback account server: a private session bus
# and home per window on one virtual display, the account server with its
# test controls naming the account the consent page signs in, and a stand-in
# browser that follows the authorize address and hands the return link to
# `zepo`, as a browser would.
#
#   two_user_onboarding_window_test.sh ZEPO FAKEAUTH ASSETS_DIR FAKESERVER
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
FAKESERVER=$4
source "$(dirname "${BASH_SOURCE[0]}")/../support/window_test_lib.sh"
need_tools Xvfb dbus-daemon xdotool python3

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
  for u in "${!home[@]}"; do echo "--- $u's preferences"; cat "${home[$u]}/data/zepo/preferences.json"; done
  for f in "$work"/*/zepo.log "$work/fakeauth" "$work/fakeserver"; do [ -f "$f" ] && { echo "--- $f"; tail -n 40 "$f"; }; done
  exit 1
}
unset WAYLAND_DISPLAY GNOME_KEYRING_CONTROL SSH_AUTH_SOCK

# --- one display for both windows
start_display 1600x900x24

# --- the account server and its controls
start_fakeauth --test-controls --profiles "$work/profiles.json"

# --- the game server, knowing the accounts by the same profile store
"$FAKESERVER" --port 0 --kick-after 0 --profiles "$work/profiles.json" >"$work/fakeserver" 2>&1 &
pids+=($!)
waitfor $patience grep -q listening "$work/fakeserver" || fail "zepo_fakeserver did not start"
game=$(sed -n 's/.*listening on http:\/\/\([^ ]*\).*/\1/p' "$work/fakeserver")

# --- the application's configuration: the assets with a .env of our own
use_assets "SUPABASE_URL=$base
SUPABASE_ANON_KEY=zepo-dev-anon-key
GAME_WS_URL=ws://$game/ws
GAME_HTTP_URL=http://$game"

# The stand-in browser: follows the consent stand-in's redirect and hands the
# return link to the application of the user it was opened for (its bus).
write_fakebrowser '$HOME/browser.log'

# Pictures of the display through Xlib: "xshot png FILE", "xshot crop X Y W H
# FILE", "xshot diff A B" (the mean difference of two pictures of one size,
# 0 to 255 per channel) and "xshot spread FILE" (how far its pixels lie from
# their mean: near 0 for a blank area).
cat >"$work/bin/xshot" <<'PY'
#!/usr/bin/env python3
# xshot png FILE | xshot crop X Y W H FILE | xshot diff A B | xshot spread FILE
import ctypes, ctypes.util, struct, sys, zlib

class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]

def grab(x, y, w, h):
    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XGetImage.restype = ctypes.POINTER(XImage)
    x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                              ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    d = x11.XOpenDisplay(None)
    if not d:
        sys.exit("no display")
    root = x11.XDefaultRootWindow(d)
    if w <= 0:
        attrs = (ctypes.c_int * 64)()
        x11.XGetWindowAttributes(ctypes.c_void_p(d), ctypes.c_ulong(root), attrs)
        w, h = attrs[2], attrs[3]
    img = x11.XGetImage(d, root, x, y, w, h, 0xFFFFFFFF, 2).contents
    if img.bits_per_pixel != 32:
        sys.exit("unexpected pixel format")
    raw = ctypes.string_at(img.data, img.bytes_per_line * h)
    rows = []
    for r in range(h):
        line = raw[r * img.bytes_per_line: r * img.bytes_per_line + 4 * w]
        rgb = bytearray(3 * w)
        rgb[0::3] = line[2::4]
        rgb[1::3] = line[1::4]
        rgb[2::3] = line[0::4]
        rows.append(bytes(rgb))
    return w, h, rows

def png(path, w, h, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    body = zlib.compress(b"".join(b"\0" + r for r in rows), 6)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", body) + chunk(b"IEND", b""))

def read_png(path):
    data = open(path, "rb").read()
    w, h = struct.unpack(">II", data[16:24])
    pos, idat = 8, b""
    while pos < len(data):
        n, = struct.unpack(">I", data[pos:pos + 4])
        if data[pos + 4:pos + 8] == b"IDAT":
            idat += data[pos + 8:pos + 8 + n]
        pos += 12 + n
    raw = zlib.decompress(idat)
    return w, h, b"".join(raw[r * (3 * w + 1) + 1:(r + 1) * (3 * w + 1)] for r in range(h))

cmd = sys.argv[1]
if cmd == "png":
    png(sys.argv[2], *grab(0, 0, 0, 0))
elif cmd == "crop":
    x, y, w, h = (int(v) for v in sys.argv[2:6])
    png(sys.argv[6], *grab(x, y, w, h))
elif cmd == "diff":  # mean absolute difference per channel, 0..255
    a, b = read_png(sys.argv[2]), read_png(sys.argv[3])
    if a[:2] != b[:2]:
        print(255.0)
    else:
        print("%.2f" % (sum(abs(p - q) for p, q in zip(a[2], b[2])) / len(a[2])))
elif cmd == "spread":  # how far the pixels lie from their mean, 0..255
    px = read_png(sys.argv[2])[2]
    mean = sum(px) / len(px)
    print("%.2f" % (sum(abs(p - mean) for p in px) / len(px)))
PY
chmod +x "$work/bin/xshot"
export PATH=$work/bin:$PATH

# setup_user USER: a home of the user's own with its own session bus.
declare -A home bus zepo_pid
setup_user() {
  local u=$1 h=$work/$1
  home[$u]=$h
  mkdir -p "$h/data/zepo" "$h/config/gtk-3.0" "$h/state" "$h/cache" "$h/run"
  chmod 700 "$h/run"
  use_fakebrowser "$h/data" "$h/config"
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
rect() {  # rect USER KEY [start]: "x y" of the box's centre (of the square at its start)
  grep -o "\"$2\":{[^}]*}" "${home[$1]}/keys.json" 2>/dev/null | head -n1 |
    sed 's/.*"left":\([-0-9.e]*\),"top":\([-0-9.e]*\),"width":\([-0-9.e]*\),"height":\([-0-9.e]*\).*/\1 \2 \3 \4/' |
    awk -v start="${3:-}" '{ printf "%d %d\n", $1 + (start ? $4 : $3) / 2, $2 + $4 / 2 }'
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
click() {  # click USER KEY [start]: at the box's centre (with "start": where a back arrow is)
  last_rect=""
  waitfor $patience settled "$1" "$2" || fail "$1: no $2 on screen"
  local xy origin
  xy=$(rect "$1" "$2" "${3:-}"); origin=$(window_origin "$1")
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
# snapshot NAME: a picture of the display into $ZEPO_SCREENSHOT_DIR, when set.
snapshot() {
  [ -n "${ZEPO_SCREENSHOT_DIR:-}" ] && ${ZEPO_SCREENSHOT_TOOL:-xshot png} "$ZEPO_SCREENSHOT_DIR/two-users-$1.png" 2>/dev/null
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

# --- what one account made stays with it on a shared computer
prefs() { cat "${home[$1]}/data/zepo/preferences.json" 2>/dev/null; }
pref_has() { prefs "$1" | grep -qF -- "$2"; }  # pref_has USER TEXT (no blanks)
pref_is() { prefs "$1" | grep -qF -- "\"$2\": \"$3\""; }  # pref_is USER KEY VALUE
user_id() {  # user_id USERNAME: the account's id on the account server
  http GET /_test/profiles | tr '{' '\n' | grep -F "\"username\":\"$1\"" | sed -n 's/.*"id":"\([^"]*\)".*/\1/p' | head -n1
}
row_avatar() {  # row_avatar USERNAME: "avatar_url" of the account's profile row
  http GET /_test/profiles | tr '{' '\n' | grep -F "\"username\":\"$1\"" | sed -n 's/.*"avatar_url":\(null\|"[^"]*"\).*/\1/p' | head -n1
}
anna_id=$(user_id anna)
bert_id=$(user_id bert)
[ -n "$anna_id" ] && [ -n "$bert_id" ] || fail "no user ids on the account server"
# crop_avatar USER NAME: a picture of the avatar at the start of the settings'
# account row (a square as high as the row), kept as $work/NAME.png: taken
# once the window shows something there (not the plain background of the
# page that was on top) and two pictures in a row are alike (and, with LIKE,
# alike $work/LIKE.png: the avatar a window is expected to come to).
crop_avatar() {  # crop_avatar USER NAME [LIKE]
  local like=${3:-}
  last_rect=""
  waitfor $patience settled "$1" settings-account-row || fail "$1: no account row in the settings"
  local box origin
  box=$(grep -o '"settings-account-row":{[^}]*}' "${home[$1]}/keys.json" | head -n1 |
    sed 's/.*"left":\([-0-9.e]*\),"top":\([-0-9.e]*\),"width":[-0-9.e]*,"height":\([-0-9.e]*\).*/\1 \2 \3/' |
    awk '{ printf "%d %d %d\n", $1, $2, $3 }')
  origin=$(window_origin "$1")
  set -- "$1" "$2" $box $origin
  crop_area="$(($3 + $6)) $(($4 + $7)) $5 $5"
  rm -f "$work/$2.png"
  if [ -n "$like" ]; then
    waitfor $patience "steady_crop $2 && ! differs $2 $like" ||
      fail "$1: the account row never showed the avatar of $like (it differs by $(xshot diff "$work/$2.png" "$work/$like.png"))"
  else
    waitfor $patience steady_crop "$2" || fail "$1: no steady picture of the account row"
  fi
  [ -n "${ZEPO_SCREENSHOT_DIR:-}" ] && cp "$work/$2.png" "$ZEPO_SCREENSHOT_DIR/two-users-$2.png"
  true
}
steady_crop() {  # steady_crop NAME: one more picture of $crop_area; true when it is not blank and as the last
  xshot crop $crop_area "$work/$1.next.png" || return 1
  local spread before=1
  spread=$(xshot spread "$work/$1.next.png")
  [ -f "$work/$1.png" ] && before=$(xshot diff "$work/$1.png" "$work/$1.next.png")
  mv "$work/$1.next.png" "$work/$1.png"
  awk -v s="$spread" -v d="$before" 'BEGIN { exit !(s > 8 && d < 0.5) }'
}
differs() {  # differs A B: the pictures $work/A.png and $work/B.png are not alike
  awk -v d="$(xshot diff "$work/$1.png" "$work/$2.png")" 'BEGIN { exit !(d > 6) }'
}

# The keys of the pages below the top one are written too: leaving a page
# is seen by its keys going.
leave_entry() {  # leave_entry USER: from the online entry back home
  click "$1" online-back start
  waitfor $patience "! shown $1 online-title" || fail "$1: the online entry stays after its back arrow"
}

# bert's own window: the account row with the avatar he has (the default).
leave_entry bert
click bert main-tab-settings
crop_avatar bert bert-own-avatar
click bert main-tab-play
click bert home-play-online
waitfor $patience shown bert online-code-field || fail "bert: the online entry has no code field"

# anna picks an avatar in the settings; her row on the account server gets it.
leave_entry anna
click anna main-tab-settings
click anna settings-account-row
click anna settings-avatar-change
click anna avatar-option-female_1
click anna picker-confirm
waitfor $patience pref_is anna quelt:userAvatar female_1 || fail "anna: the picked avatar was not stored"
click anna settings-back start
waitfor $patience '! shown anna settings-sign-out' || fail "anna: the account view stays"
crop_avatar anna anna-avatar
differs anna-avatar bert-own-avatar || fail "anna's account row looks as it did with the default avatar"
snapshot anna-avatar-picked
click anna main-tab-play
click anna home-play-online
waitfor $patience 'test "$(row_avatar anna)" = "\"female_1\""' || fail "anna's row did not get her avatar: $(row_avatar anna)"

# anna opens a private table; bert joins it by the code her lobby copies.
click anna online-start-quelt
waitfor $patience shown anna lobby-start || fail "anna: no lobby"
# (A paste can come before the copy has reached the clipboard: then the
# code is pasted again, as long as bert's entry is still on top.)
both_in_lobby() { shown bert lobby-start && ! shown anna lobby-bots-note; }
for attempt in 1 2 3; do
  click anna lobby-code  # copies the code
  click bert online-code-field
  xdotool windowfocus --sync "$(window_of bert)"
  xdotool key --clearmodifiers ctrl+a ctrl+v
  click bert online-join
  waitfor $((patience / 2)) 'shown bert lobby-start || shown bert online-code-error'
  shown bert lobby-start && break
done
waitfor $patience both_in_lobby || fail "bert did not join anna's table"
snapshot lobby-two-humans
waitfor $patience pref_has anna "quelt:savedMatches:$anna_id" || fail "anna's match was not saved for her"
waitfor $patience pref_has anna "$bert_id" || fail "anna did not keep bert among her recent players"

# anna's window goes away at the table and comes back; without a keyring
# the sign-in lasted for that run only, so she signs in again.
kill -9 "${zepo_pid[anna]}"
wait "${zepo_pid[anna]}" 2>/dev/null
rm -f "${home[anna]}/keys.json"
pref_has anna "quelt:savedMatches:$anna_id" || fail "anna's saved match did not outlive her window"
start_zepo anna 0
sign_in() {  # sign_in USER ACCOUNT: the browser sign-in of ACCOUNT in USER's window, onboarded already
  http POST /_test/next-account "{\"email\":\"$2.trial@zepo.test\"}" >/dev/null
  click "$1" home-play-online
  waitfor $patience shown "$1" sign-in-back || fail "$1: Play Online did not show the sign-in page"
  click "$1" sign-in-google
  waitfor $patience shown "$1" online-title || fail "$1: $2's sign-in did not reach the online entry"
  shown "$1" profile-username && fail "$1: $2 is asked to onboard again"
  leave_entry "$1"
}
sign_in anna anna
waitfor $patience shown anna home-continue || fail "anna's home does not offer to continue her match"
snapshot anna-continue
click anna main-tab-friends
click anna friends-chip-recent
waitfor $patience shown anna "recent-row-$bert_id" || fail "anna's Recent list does not show bert"
snapshot anna-recent

# anna signs out; bert signs in in her home.
click anna main-tab-settings
click anna settings-account-row
click anna settings-sign-out
waitfor $patience shown anna settings-sign-in || fail "anna: still signed in after Sign Out"
click anna main-tab-play
waitfor $patience 'shown anna home-play-online && ! shown anna home-continue' || fail "home offers anna's match signed out"
sign_in anna bert
snapshot bert-in-annas-home
shown anna home-continue && fail "bert is offered anna's match"
click anna main-tab-friends
click anna friends-chip-recent
waitfor $patience shown anna friends-empty || fail "bert's Recent list in anna's home is not empty"
grep -q '"recent-row-' "${home[anna]}/keys.json" && fail "bert sees recent players of anna"
snapshot bert-recent-in-annas-home
click anna main-tab-settings
# bert wears his own avatar: as in his own window, not anna's.
crop_avatar anna bert-avatar-in-annas-home bert-own-avatar
snapshot bert-settings-in-annas-home
differs bert-avatar-in-annas-home anna-avatar || fail "bert's account row in anna's home shows anna's avatar"
waitfor $patience pref_is anna quelt:userAvatarAccount "$bert_id" || fail "the avatar in anna's home is not bert's"
pref_is anna quelt:userAvatar female_1 && fail "bert wears anna's avatar in her home"
# The profile rows: anna's keeps her avatar, bert's never got it.
[ "$(row_avatar anna)" = '"female_1"' ] || fail "anna's row lost her avatar: $(row_avatar anna)"
[ "$(row_avatar bert)" != '"female_1"' ] || fail "bert's row got anna's avatar"
click anna main-tab-play
waitfor $patience shown anna home-play-online || fail "anna's window: not home"
shown anna home-continue && fail "bert is offered anna's match"
echo "anna $anna_id, bert $bert_id; avatars in the rows: anna $(row_avatar anna), bert $(row_avatar bert)"
echo "PASS"
