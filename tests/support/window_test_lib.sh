# Shared steps of the window tests driven by a shell script: sourced after
# the script has set `work` (its temp dir), `pids` (what cleanup kills) and
# its own `fail`.
#
#   source "$(dirname "${BASH_SOURCE[0]}")/../support/window_test_lib.sh"

# need_tools TOOL...: exit 77 (skipped) when one is not installed.
need_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
  done
}

# waitfor SECONDS 'COMMAND': polls every 0.1 s until the command succeeds,
# for at most SECONDS of wall time (the command is evaluated afresh each
# time, so quote what must not be expanded once). Every wait is for a state;
# the bound only says when to give up, and is generous so that a loaded
# machine or a sanitizer build is slow but does not fail.
patience=${ZEPO_TEST_PATIENCE:-120}
waitfor() {
  local end=$((SECONDS + $1)); shift
  until eval "$*" >/dev/null 2>&1; do
    ((SECONDS < end)) || return 1
    sleep 0.1
  done
}

# start_display WxHxD: a virtual display of that size; exports DISPLAY.
start_display() {
  Xvfb -displayfd 1 -noreset -nolisten tcp -screen 0 "$1" >"$work/display" 2>/dev/null &
  pids+=($!)
  waitfor $patience grep -q . "$work/display" || fail "Xvfb did not start"
  export DISPLAY=:$(head -n1 "$work/display")
}

# start_fakeauth ARG...: the loopback account server with ARGs; sets `base`
# (its address) and `port`, for http below.
start_fakeauth() {
  "$FAKEAUTH" --port 0 "$@" >"$work/fakeauth" 2>&1 &
  pids+=($!)
  waitfor $patience grep -q listening "$work/fakeauth" || fail "zepo_fakeauth did not start"
  base=$(sed -n 's/.*listening on \(http:[^ ]*\).*/\1/p' "$work/fakeauth")
  port=${base##*:}
}
http() {  # http METHOD PATH [BODY]: the reply body of the account server
  local body=${3:-}
  exec 7<>"/dev/tcp/127.0.0.1/$port" || return 1
  printf '%s %s HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n%s' \
    "$1" "$2" "${#body}" "$body" >&7
  sed '1,/^\r\{0,1\}$/d' <&7
  exec 7<&-
}

# write_fakebrowser LOG: $work/bin/fakebrowser, the stand-in browser: it
# appends the address to LOG (taken literally, so '$HOME/browser.log' is the
# log of the home it runs in), follows the consent stand-in's redirect and
# hands the return link to `zepo`, as the desktop would.
write_fakebrowser() {
  mkdir -p "$work/bin"
  cat >"$work/bin/fakebrowser" <<SCRIPT
#!/usr/bin/env bash
url=\$1
echo "\$url" >>"$1"
rest=\${url#http://}; hostport=\${rest%%/*}; path=/\${rest#*/}
exec 5<>"/dev/tcp/\${hostport%:*}/\${hostport##*:}"
printf 'GET %s HTTP/1.0\r\nHost: %s\r\n\r\n' "\$path" "\$hostport" >&5
location=\$(tr -d '\r' <&5 | sed -n 's/^[Ll]ocation: //p' | head -n1)
exec 5<&-
exec "$ZEPO" "\$location"
SCRIPT
  chmod +x "$work/bin/fakebrowser"
}

# use_fakebrowser DATA_HOME CONFIG_HOME: the stand-in browser is the
# default for http and https links in that home.
use_fakebrowser() {
  mkdir -p "$1/applications" "$2"
  cat >"$1/applications/fakebrowser.desktop" <<ENTRY
[Desktop Entry]
Type=Application
Name=Browser
Exec=fakebrowser %u
MimeType=x-scheme-handler/http;x-scheme-handler/https;
ENTRY
  printf '[Default Applications]\nx-scheme-handler/http=fakebrowser.desktop\nx-scheme-handler/https=fakebrowser.desktop\n' \
    >"$2/mimeapps.list"
}

# use_assets ENV_TEXT: $work/assets, the assets with ENV_TEXT as their .env;
# exports ZEPO_ASSETS_DIR.
use_assets() {
  mkdir -p "$work/assets"
  local f
  for f in "$ASSETS"/*; do ln -s "$f" "$work/assets/"; done
  printf '%s\n' "$1" >"$work/assets/.env"
  export ZEPO_ASSETS_DIR=$work/assets
}
