#!/usr/bin/env bash
# Second command: set everything up and run the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
# With the Firebird server the server suite starts (scripts/firebird-server.sh).
scripts/setup.sh --tests
# LibreOffice Calc cross-checks the workbooks in the export tests (tests only).
dpkg-query -W -f='${Status}' libreoffice-calc-nogui 2>/dev/null | grep -q "install ok installed" ||
  { SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"; $SUDO apt-get update -qq;
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends libreoffice-calc-nogui; }
cd "${BUILD_DIR:-build}"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)" --timeout 900
