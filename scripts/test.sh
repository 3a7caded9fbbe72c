#!/usr/bin/env bash
# Installs what is missing, builds the release preset and runs every test.
# Tests that open windows get a virtual display when none is set.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"

xvfb_pid=""
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
  # Xvfb picks a free display number and prints it once it accepts clients;
  # -noreset keeps it from resetting (and refusing clients) whenever the
  # last client of the moment leaves between two tests.
  display_file=$(mktemp)
  Xvfb -displayfd 1 -noreset -screen 0 1600x1000x24 -nolisten tcp >"$display_file" 2>/dev/null &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$display_file" ] && break
    sleep 0.1
  done
  export DISPLAY=":$(head -n1 "$display_file")"
  rm -f "$display_file"
fi
cleanup() { if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi; }
trap cleanup EXIT

ctest --preset release -j "$(nproc)"
