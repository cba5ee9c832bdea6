#!/usr/bin/env bash
# levelhawk past the 32-bit sample clock: 2^32 + 10^6 samples from a
# generator on a pipe, through `envelope` to a checker on another pipe, with
# Mode changes in the process call that reaches the wrap, on the clock's
# last value and just after the wrap. Takes an hour or more; not in CI.
#   long_runs/stream_wrap.sh
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$ROOT/scripts/common.sh"
tree=$ROOT/build/release
configure_release ON ON
build_tree release levelhawk levelhawk_sep stream_wrap_check >/dev/null
levelhawk=$tree/tools/levelhawk/levelhawk
check=$tree/tests/tools/stream_wrap_check
frames=$(((1 << 32) + 1000000))
wrap=$((1 << 32))
# 10 ms at 48 kHz: W = 480, so Output sample i comes from stream sample i + 479.
delay=479
echo "streaming $frames samples through levelhawk envelope"
start=$(date +%s)
set +e
"$check" generate "$frames" |
  "$levelhawk" envelope --quiet --rate 48000 --channels 1 --encoding float --width-ms 10 \
    --set $((wrap - 100)):mode=rectangle --set $((wrap - 1)):mode=continuous \
    --set $((wrap + 5)):mode=rectangle - - --type raw |
  "$check" check "$frames" "$delay"
statuses=("${PIPESTATUS[@]}")
set -e
echo "exit statuses: generator ${statuses[0]}, levelhawk ${statuses[1]}, checker ${statuses[2]}"
echo "took $(($(date +%s) - start)) s"
[ "${statuses[*]}" = "0 0 0" ]
