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
# has the table): the loads are about 95% of a SPED import, and one table
# carries most of them (EFD C170 about 60%, EFD-Contribuições C170 about
# 75-80%). One table loads on one attachment, so the biggest table's load
# is the floor: EFD reaches about 1.5x with 2 attachments and no more with
# 8 (the other tables all fit beside C170 on a second one);
# EFD-Contribuições stays near 1.25x however many. More attachments only
# help inputs whose rows spread over several big tables.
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
