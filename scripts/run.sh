#!/usr/bin/env bash
# Installs what is missing, builds the release preset and opens the desktop
# window. (The engine's command-line demo: build/release/tools/zepo_demo.)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: set DISPLAY (or run under xvfb-run) to open the window." >&2
fi
exec build/release/launcher/zepo "$@"
