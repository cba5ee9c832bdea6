#!/usr/bin/env bash
# The long run of the float-lane quantizer: all 2^32 float patterns at 16 and
# 24 bits against rounding in double, codes, clipped and full-scale counts,
# in the native release tree. A few minutes.
#   long_runs/quantizer_lanes.sh
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
. "$ROOT/scripts/common.sh"
configure_release ON ON
build_tree release quantizer_lanes_sweep >/dev/null
"$ROOT/build/release/tests/tools/quantizer_lanes_sweep"
