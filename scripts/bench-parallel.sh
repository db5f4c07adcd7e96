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
# What the figures say (1,000,000 generated lines, measured on this machine
# pinned to 2 cores; bench/parallel/README.md has all of them): the loads
# are about 92% of a SPED import and one table carries most of them (EFD
# C170 68% of the load time, EFD-Contribuições C170 84%). A table loads on
# one attachment, so the biggest table's load is the floor: EFD ICMS/IPI
# 1.35x with 2 attachments (1.41x by the per-table figures), and no more on
# 8 cores, since every other table fits beside C170 on a second attachment;
# EFD-Contribuições 1.14x (1.17x) on 2 and on 8. The NF-e import gains 1.17x
# from loading block k while block k + 1 is scanned (two blocks of 10000:
# the last load overlaps nothing) and 1.53x with its files also read ahead
# on both cores (about 2x on 8 cores, then limited by each block's
# conversion and the last block's load).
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
