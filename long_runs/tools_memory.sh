#!/usr/bin/env bash
# levelhawk's peak memory (RSS, GNU time's %M) on a generated 1-hour stereo
# 48 kHz file, beside sox and ffmpeg doing a plain conversion of it.
#   long_runs/tools_memory.sh
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$ROOT/scripts/common.sh"
tree=$ROOT/build/release
configure_release OFF ON
build_tree release levelhawk levelhawk_sep >/dev/null
levelhawk=$tree/tools/levelhawk/levelhawk
work=$(mktemp -d "${TMPDIR:-/tmp}/levelhawk-memory.XXXXXX")
trap 'rm -rf "$work"' EXIT

peak() {  # peak RSS in MB of the command "$@"
  local kb
  /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null 2>&1
  kb=$(cat "$work/rss")
  awk "BEGIN { printf \"%.1f\", $kb / 1024 }"
}

echo "making 1 hour of stereo 16-bit 48 kHz"
sox -n -r 48000 -c 2 -b 16 "$work/hour.wav" synth 3600 pinknoise tremolo 0.7 100 vol 0.5 2>/dev/null
printf '%-44s %8s\n' "command" "peak MB"
printf '%-44s %8s\n' "levelhawk denoise" "$(peak "$levelhawk" denoise --quiet "$work/hour.wav" "$work/out.wav")"
printf '%-44s %8s\n' "levelhawk envelope --preroll" \
  "$(peak "$levelhawk" envelope --quiet "$work/hour.wav" "$work/env.wav" --preroll "$work/pre.wav")"
printf '%-44s %8s\n' "levelhawk plot" "$(peak "$levelhawk" plot --quiet "$work/hour.wav" "$work/plot.png")"
printf '%-44s %8s\n' "levelhawk denoise - - (pipes)" \
  "$(peak bash -c "\"$levelhawk\" denoise --quiet - - < \"$work/hour.wav\" > /dev/null")"
printf '%-44s %8s\n' "sox (plain copy)" "$(peak sox "$work/hour.wav" "$work/sox.wav")"
printf '%-44s %8s\n' "ffmpeg (plain copy)" "$(peak ffmpeg -v error -y -i "$work/hour.wav" "$work/ffmpeg.wav")"
