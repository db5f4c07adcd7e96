#!/usr/bin/env bash
# Loads over several attachments against one, side by side in one run:
# EFD ICMS/IPI and EFD-Contribuições files of LINES lines imported end to
# end with 1 attachment and with the default (the cores the program may
# use), the two biggest EFD tables loaded alone and side by side, and the
# NF-e import with and without its pipelining. Runs the whole bench twice:
# pinned to two cores (taskset -c 0,1; the default is then 2 attachments)
# and on every core of the machine. Each figure is the median of REPEAT
# interleaved runs; a shared machine is noisy, so compare within one run.
#
# What the figures say (1,000,000 generated lines; bench/parallel/README.md
# has all of them): the loads are about 90% of a SPED import and one table
# carries most of them (EFD C170 68% of the load time, EFD-Contribuições
# C170 84%). One attachment inserts into a table, so the biggest table's
# load is the floor; it starts while the file is still routed and its rows
# are converted on a second thread. Pinned to 2 cores: EFD ICMS/IPI
# 1.44x, EFD-Contribuições 1.25x; on 8 cores 1.50x and 1.25x.
# The NF-e import gains about 1.15x from loading block k while block k + 1
# is scanned and 1.49x with its files also read ahead on both cores.
#
# Usage: scripts/bench-parallel.sh [LINES] [REPEAT] [extra bench_parallel options]
set -euo pipefail
cd "$(dirname "$0")/.."
LINES=${1:-1000000}
REPEAT=${2:-3}
shift $(( $# > 2 ? 2 : $# ))
BUILD_DIR=${BUILD_DIR:-build}
cmake --build "$BUILD_DIR" -j"${JOBS:-2}" --target bench_parallel >/dev/null
export FIREBIRD_LOCK=${FIREBIRD_LOCK:-/tmp/fblock-${USER:-$(id -u)}}
mkdir -p "$FIREBIRD_LOCK"
WORK=$(mktemp -d /tmp/kalvix-bench-parallel.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
BENCH="$BUILD_DIR/bench/parallel/bench_parallel"

echo "### pinned to two cores (taskset -c 0,1)"
taskset -c 0,1 "$BENCH" --lines "$LINES" --repeat "$REPEAT" --work "$WORK" "$@"
echo
echo "### every core ($(nproc))"
"$BENCH" --lines "$LINES" --repeat "$REPEAT" --work "$WORK" "$@"
