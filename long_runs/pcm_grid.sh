#!/usr/bin/env bash
# The long run of the running sums' PCM-grid forms: every pair of 16-bit
# codes through each form against the update as it is written, from sums
# across the grid, in the native release tree. A few minutes.
#   long_runs/pcm_grid.sh
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
. "$ROOT/scripts/common.sh"
configure_release ON ON
build_tree release pcm_grid_sweep >/dev/null
"$ROOT/build/release/tests/module/pcm_grid_sweep"
