#!/usr/bin/env bash
# Installs every Debian package the project needs (only when one is
# missing), then configures and builds Kalvix in Release.
# Usage: scripts/setup.sh [--tests]  (as root, or with sudo available)
#   --tests  also what only the test command needs: the Firebird server of
#            the server suite (scripts/firebird-server.sh runs its binary).
set -euo pipefail
cd "$(dirname "$0")/.."
WITH_TESTS=""
[ "${1:-}" = "--tests" ] && WITH_TESTS=1

PACKAGES=(
  build-essential cmake pkg-config git
  dpkg-dev file  # the Debian package: dpkg-shlibdeps and file list its libraries
  firebird-dev libfbclient2 firebird3.0-server-core firebird3.0-utils
  libpugixml-dev libxlsxwriter-dev libzip-dev libcli11-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 time bc
  qt6-base-dev qt6-qpa-plugins qt6-wayland qt6-translations-l10n
  xvfb xauth fonts-dejavu-core
)

missing=()
for package in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
updated=""
if ((${#missing[@]})); then
  echo "Instalando pacotes: ${missing[*]}"
  $SUDO apt-get update -qq
  updated=1
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The server package would start the system's Firebird service (and enable
# it at boot). Our tests run a server of their own, so the service is kept
# out of the way: a policy-rc.d that forbids starting services while the
# package is installed (unless the machine already has one), and the unit
# left disabled. Debconf asks nothing (its default SYSDBA password is a
# random one the package makes).
if [ -n "$WITH_TESTS" ] &&
  ! dpkg-query -W -f='${Status}' firebird3.0-server 2>/dev/null | grep -q "install ok installed"; then
  echo "Instalando pacotes: firebird3.0-server"
  [ -n "$updated" ] || $SUDO apt-get update -qq
  policy=/usr/sbin/policy-rc.d
  made_policy=""
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\n# Written by Kalvix scripts/setup.sh while it installs firebird3.0-server.\nexit 101\n' |
      $SUDO tee "$policy" >/dev/null
    $SUDO chmod 755 "$policy"
    made_policy=1
    trap '$SUDO rm -f "$policy"' EXIT
  fi
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends firebird3.0-server
  if [ -n "$made_policy" ]; then
    $SUDO rm -f "$policy"
    trap - EXIT
  fi
  if [ -d /run/systemd/system ]; then $SUDO systemctl disable firebird3.0.service >/dev/null 2>&1 || true; fi
fi

BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release ${CMAKE_ARGS:-} >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)"
