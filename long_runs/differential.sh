#!/usr/bin/env bash
# The long run of the differential test: the module against the reference
# model, bit for bit, over many more random streams than CI runs, in the
# native release tree, on every kernel set the processor offers. Prints the
# samples compared.
#   long_runs/differential.sh [STREAMS [FIRST_SEED]]
# Each stream is about 100,000 samples; the default of 4000 streams compares
# about 4.5 * 10^8 samples.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
. "$ROOT/scripts/common.sh"
STREAMS=${1:-4000}
FIRST_SEED=${2:-0x5EED0000}
TREE=$ROOT/build/release
configure_release ON ON
build_tree release module_tests >/dev/null
# Streams are split over JOBS processes (one per core unless set), each share
# with seeds of its own.
PER_JOB=$(( (STREAMS + JOBS - 1) / JOBS ))
LOGS=$(mktemp -d)
trap 'rm -rf "$LOGS"' EXIT
pids=()
for ((job = 0; job < JOBS; ++job)); do
  seed=$(( FIRST_SEED + job * PER_JOB ))
  LEVELHAWK_DIFFERENTIAL_EPISODES=$PER_JOB LEVELHAWK_DIFFERENTIAL_SEED=$seed \
    "$TREE/tests/module/module_tests" \
    --gtest_filter='*Differential.RandomStreamsAgreeWithTheReferenceModelToTheBit/*' \
    >"$LOGS/$job.log" 2>&1 &
  pids+=($!)
done
status=0
for ((job = 0; job < JOBS; ++job)); do
  wait "${pids[$job]}" || { status=1; echo "share $job failed:"; grep -A3 -E "Failure|seed" "$LOGS/$job.log" | head -20; }
done
total=$(cat "$LOGS"/*.log | sed -n 's/^differential: \([0-9]*\) samples.*/\1/p' | awk '{ s += $1 } END { printf "%.0f", s }')
echo "differential long run: ${total:-0} samples compared over $((PER_JOB * JOBS)) streams on each kernel set, $([ $status -eq 0 ] && echo "no differences" || echo "DIFFERENCES FOUND")"
exit $status
