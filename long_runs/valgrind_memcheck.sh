#!/usr/bin/env bash
# Memcheck over the long scenario driver on the release library
# (build/release/Module.sep): passes with 0 errors and 0 bytes definitely or
# possibly lost, and prints valgrind's figures.
#   long_runs/valgrind_memcheck.sh [SCENARIOS]     default 24
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
. "$ROOT/scripts/common.sh"
SCENARIOS=${1:-24}
TREE=$ROOT/build/release

command -v valgrind >/dev/null || { echo "valgrind is missing: apt-get install valgrind" >&2; exit 1; }
configure_release ON ON
build_tree release levelhawk_sep long_scenario_driver >/dev/null
LOG=$TREE/valgrind-memcheck.log

set +e
valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite,possible \
  --errors-for-leak-kinds=definite,possible --error-exitcode=99 --log-file="$LOG" \
  "$TREE/tests/host/long_scenario_driver" "$TREE/Module.sep" "$SCENARIOS"
status=$?
set -e

grep -E "ERROR SUMMARY|definitely lost|indirectly lost|possibly lost|still reachable|in use at exit|total heap usage|no leaks are possible" "$LOG" |
  sed 's/^==[0-9]*== *//'
errors=$(grep -Eo 'ERROR SUMMARY: [0-9]+' "$LOG" | grep -Eo '[0-9]+$' || true)
lost() { grep -Eo "$1: [0-9,]+ bytes" "$LOG" | grep -Eo "[0-9,]+" | tr -d , | head -n 1 || true; }
definite=$(lost "definitely lost")
possible=$(lost "possibly lost")
echo "driver exit status $status; errors ${errors:-?}; definitely lost ${definite:-0} bytes;" \
  "possibly lost ${possible:-0} bytes (log: $LOG)"
[ "$status" -eq 0 ] && [ "${errors:-1}" -eq 0 ] && [ "${definite:-0}" -eq 0 ] && [ "${possible:-0}" -eq 0 ]
