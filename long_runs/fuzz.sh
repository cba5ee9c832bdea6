#!/usr/bin/env bash
# The long run of a fuzzer, outside CI: builds the fuzzing tree
# (build/fuzz) and fuzzes in parallel jobs until the time is up or a fault
# is found, then prints the executions, findings and peak memory.
#   long_runs/fuzz.sh [SECONDS] [JOBS] [TARGET]
#     defaults: 3600 s, 4 jobs, interface (or header: the tool's header reader)
# The tree is build/fuzz. The corpus grows in its long-corpus (for the
# header reader, header-long-corpus) across runs; findings land in its
# long-findings (header-long-findings); the log is long-run.log
# (header-long-run.log).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
. "$ROOT/scripts/common.sh"
SECONDS_TO_RUN=${1:-3600}
FUZZ_JOBS=${2:-4}
TARGET=${3:-interface}
TREE=$ROOT/build/fuzz
case $TARGET in
  interface) PREFIX="" SEEDS=$ROOT/tests/fuzz/corpus ;;
  header) PREFIX="header-" SEEDS=$ROOT/tests/fuzz/header_corpus ;;
  *)
    echo "error: TARGET is interface or header, not '$TARGET'" >&2
    exit 2
    ;;
esac

configure_fuzz
build_tree fuzz "${TARGET}_fuzzer" >/dev/null
CORPUS=$TREE/${PREFIX}long-corpus
FINDINGS=$TREE/${PREFIX}long-findings
mkdir -p "$CORPUS" "$FINDINGS"
LOG=$TREE/${PREFIX}long-run.log

# The fuzzer and its jobs run in a session of their own, so that an
# interrupted run stops all of them and still prints its figures.
set +e
setsid /usr/bin/time -f "peak_rss_kb %M" -o "$TREE/${PREFIX}long-run.time" \
  "$TREE/tests/fuzz/${TARGET}_fuzzer" "$CORPUS" "$SEEDS" \
  -fork="$FUZZ_JOBS" -max_total_time="$SECONDS_TO_RUN" -max_len=1024 -timeout=30 -rss_limit_mb=2048 \
  -artifact_prefix="$FINDINGS/" >"$LOG" 2>&1 &
fuzzer=$!
trap 'kill -TERM -- -"$fuzzer" 2>/dev/null' INT TERM
wait "$fuzzer"
status=$?
# After an interruption, wait for the session to end.
while kill -0 -- -"$fuzzer" 2>/dev/null; do sleep 1; done
trap - INT TERM
set -e

# The fork parent's progress lines, "#N: cov: ...", count every execution.
last=$(grep -E '^#[0-9]+: cov' "$LOG" | tail -n 1 || true)
executions=$(grep -Eo '^#[0-9]+' <<<"$last" | tr -d '#' || true)
elapsed=$(grep -Eo 'time: [0-9]+s' <<<"$last" | grep -Eo '[0-9]+' || true)
peak_kb=$(grep -Eo 'peak_rss_kb [0-9]+' "$TREE/${PREFIX}long-run.time" | grep -Eo '[0-9]+' || true)
findings=$(find "$FINDINGS" -type f | wc -l)
echo "fuzzed for ${elapsed:-0} s in ${FUZZ_JOBS} jobs, exit status ${status}"
echo "executions: ${executions:-0}"
echo "findings: ${findings} (in $FINDINGS)"
if [ -n "$peak_kb" ]; then
  echo "peak memory of one process: $((peak_kb / 1024)) MiB"
else
  echo "peak memory of one process: unknown (interrupted)"
fi
echo "$last"
[ "$status" -eq 0 ] && [ "$findings" -eq 0 ]
