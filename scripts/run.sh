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
  # A display this user may not reach (sudo without the X authority, for
  # one) ends the desktop at once: the terminal demo runs instead.
  if "${BUILD_DIR:-build}/gui/kalvix-desktop" --data-dir DB; then
    exit 0
  fi
  echo "A área de trabalho não pôde ser aberta; segue a demonstração no terminal." >&2
fi
scripts/demo.sh
