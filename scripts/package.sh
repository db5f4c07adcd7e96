#!/usr/bin/env bash
# Builds the Debian package: a Release build of the programs only (no tests,
# no benchmarks) in build-package/, packed by CPack into dist/. Prints the
# path of the .deb. Install it with:
#   sudo apt-get install ./dist/kalvix_<versão>_amd64.deb
# Usage: scripts/package.sh   (after scripts/setup.sh has installed the tools)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
PACKAGE_BUILD=${PACKAGE_BUILD:-build-package}
DIST=${DIST:-dist}

# What the build and CPack print goes to a log, shown only when they fail.
mkdir -p "$PACKAGE_BUILD" "$DIST"
LOG="$ROOT/$PACKAGE_BUILD/package.log"
if ! { cmake -S . -B "$PACKAGE_BUILD" -DCMAKE_BUILD_TYPE=Release \
         -DKALVIX_BUILD_TESTS=OFF -DKALVIX_BUILD_BENCH=OFF ${CMAKE_ARGS:-} &&
       cmake --build "$PACKAGE_BUILD" -j"$(nproc)" &&
       rm -f "$DIST"/kalvix_*.deb &&
       (cd "$PACKAGE_BUILD" && cpack -G DEB -B "$ROOT/$DIST"); } >"$LOG" 2>&1; then
  tail -n 40 "$LOG" >&2
  echo "O pacote não foi gerado; veja $LOG" >&2
  exit 1
fi
rm -rf "$DIST/_CPack_Packages"
deb=$(ls "$ROOT/$DIST"/kalvix_*.deb)
echo "$deb"
