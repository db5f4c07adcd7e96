#!/usr/bin/env bash
# First command of a newcomer: set everything up, prepare the data folder
# ./DB, then start the desktop on it when there is a display to show it
# (DISPLAY or WAYLAND_DISPLAY set, not CI); without one, run the program's
# main job on the bundled sample in the terminal.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
if [ ! -f DB/UPDATE.FDB ]; then
  ./kalvix db init
fi
./kalvix catalogue build
if [ -z "${CI:-}" ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
  exec "${BUILD_DIR:-build}/gui/kalvix-desktop"
fi
scripts/demo.sh
