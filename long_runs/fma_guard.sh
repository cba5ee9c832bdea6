#!/usr/bin/env bash
# The long run of the fused square folds' guard: the number-theoretic step
# for every 24-bit significand, and the fused step against the double one
# for every float significand over folds of every size against the square,
# in the native release tree. A few minutes on one machine.
#   long_runs/fma_guard.sh
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
. "$ROOT/scripts/common.sh"
configure_release ON ON
build_tree release fma_guard_sweep >/dev/null
"$ROOT/build/release/tests/module/fma_guard_sweep"
