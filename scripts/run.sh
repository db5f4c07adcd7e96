#!/usr/bin/env bash
# First command of a newcomer: set everything up, prepare the data folder
# ./DB and run the program's main job on the bundled sample.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
if [ ! -f DB/UPDATE.FDB ]; then
  ./kalvix db init
fi
./kalvix catalogue build
scripts/demo.sh
