#!/usr/bin/env bash
# The de-noiser's goals on real recordings (real voices from ktuberling-data,
# a real drum kit from hydrogen-data, real room noise and sox's noises, at
# 10-40 dB SNR, mono and stereo with the right channel 9 dB down, 44.1 and
# 48 kHz), as the goals table: one column for this tree's levelhawk, and one
# for another revision's with --before REV (built in a temporary worktree).
#   long_runs/real_recordings.sh [--before REV] [--cases] [--quick]
# Exits 1 when this tree's levelhawk misses a goal.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$ROOT/scripts/common.sh"
before=""
options=()
while [ $# -gt 0 ]; do
  case $1 in
    --before)
      before=$2
      shift 2
      ;;
    --cases | --quick)
      options+=("$1")
      shift
      ;;
    *)
      echo "usage: long_runs/real_recordings.sh [--before REV] [--cases] [--quick]" >&2
      exit 2
      ;;
  esac
done
ensure_packages cmake g++ make pkg-config libsndfile1-dev libcli11-dev libcairo2-dev \
  libgtest-dev googletest sox libsox-fmt-all ktuberling-data hydrogen-data
configure_release ON ON
build_tree release levelhawk levelhawk_sep real_recordings >/dev/null
tools=()
work=""
cleanup() {
  if [ -n "$work" ]; then
    git -C "$ROOT" worktree remove --force "$work/tree" >/dev/null 2>&1 || true
    rm -rf "$work"
  fi
}
trap cleanup EXIT
if [ -n "$before" ]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/levelhawk-before.XXXXXX")
  say "building $before's levelhawk in $work"
  git -C "$ROOT" worktree add --detach "$work/tree" "$before" >/dev/null
  cmake -S "$work/tree" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DLEVELHAWK_LV2=OFF >/dev/null
  cmake --build "$work/build" -j "$JOBS" --target levelhawk levelhawk_sep >/dev/null
  tools+=("before=$work/build/tools/levelhawk/levelhawk")
fi
tools+=("now=$ROOT/build/release/tools/levelhawk/levelhawk")
say "the real-recording set"
"$ROOT/build/release/tests/real/real_recordings" --jobs "$JOBS" ${options[@]+"${options[@]}"} \
  "${tools[@]}"
