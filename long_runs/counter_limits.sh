#!/usr/bin/env bash
# The long run across the counters' limits, outside CI, on the release
# library: Module.sep beside the reference model over 2^31 samples and more,
# in two cases (see tests/host/counter_limits_run.cpp), run side by side.
# Each prints its digests as it goes; both must end with equal digests.
#   long_runs/counter_limits.sh
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
. "$ROOT/scripts/common.sh"
TREE=$ROOT/build/release

configure_release ON ON
build_tree release levelhawk_sep counter_limits_run >/dev/null
status=0
pids=()
for name in average-then-peak hold-at-limit; do
  /usr/bin/time -f "$name: %e s, peak memory %M KB" \
    "$TREE/tests/host/counter_limits_run" "$TREE/Module.sep" "$name" \
    >"$TREE/longrun-$name.log" 2>&1 &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
cat "$TREE"/longrun-average-then-peak.log "$TREE"/longrun-hold-at-limit.log
exit $status
