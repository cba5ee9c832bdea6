#!/usr/bin/env bash
# levelhawk's speed, as ratios measured in one run on this machine:
#  - denoise of a 30-minute mono file, with a fixed threshold and with
#    --threshold auto, against a plain libsndfile copy of the same file, run
#    beside it (medians of 3 alternating runs each);
#  - the same for 10 minutes of linked stereo with a fixed threshold, against
#    its own copy;
#  - a batch of 16 files with -j set to the core count against -j 1.
#   long_runs/tools_speed.sh
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$ROOT/scripts/common.sh"
tree=$ROOT/build/release
configure_release OFF ON
build_tree release levelhawk levelhawk_sep tools_copy >/dev/null
levelhawk=$tree/tools/levelhawk/levelhawk
copy=$tree/bench/tools_copy
work=$(mktemp -d "${TMPDIR:-/tmp}/levelhawk-speed.XXXXXX")
trap 'rm -rf "$work"' EXIT
cores=$(nproc)
common=(--width-ms 10 --hold-ms 1000 --math peak --quiet)
settings=(--threshold 0.01 "${common[@]}")

seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  awk "BEGIN { print $end - $start }"
}
median() { printf '%s\n' "$@" | sort -g | sed -n 2p; }

echo "making 30 minutes of mono 16-bit 44.1 kHz speech-like bursts"
sox -n -r 44100 -c 1 -b 16 "$work/long.wav" synth 1800 pinknoise tremolo 0.7 100 vol 0.5 2>/dev/null
copies=()
runs=()
autos=()
for _ in 1 2 3; do
  copies+=("$(seconds "$copy" "$work/long.wav" "$work/copy.wav")")
  runs+=("$(seconds "$levelhawk" denoise "${settings[@]}" "$work/long.wav" "$work/out.wav")")
  autos+=("$(seconds "$levelhawk" denoise "${common[@]}" --threshold auto "$work/long.wav" \
    "$work/auto.wav" 2>/dev/null)")
done
copy_s=$(median "${copies[@]}")
run_s=$(median "${runs[@]}")
auto_s=$(median "${autos[@]}")
printf 'denoise, 30 min mono: %.2f s; plain libsndfile copy: %.2f s; ratio %.2f\n' \
  "$run_s" "$copy_s" "$(awk "BEGIN { print $run_s / $copy_s }")"
printf 'denoise --threshold auto, 30 min mono: %.2f s; ratio %.2f\n' \
  "$auto_s" "$(awk "BEGIN { print $auto_s / $copy_s }")"

echo "making 10 minutes of stereo 16-bit 44.1 kHz bursts"
sox -n -r 44100 -c 2 -b 16 "$work/stereo.wav" synth 600 pinknoise pinknoise tremolo 0.7 100 vol 0.5 \
  2>/dev/null
copies=()
runs=()
for _ in 1 2 3; do
  copies+=("$(seconds "$copy" "$work/stereo.wav" "$work/copy.wav")")
  runs+=("$(seconds "$levelhawk" denoise "${settings[@]}" "$work/stereo.wav" "$work/out.wav")")
done
copy_s=$(median "${copies[@]}")
run_s=$(median "${runs[@]}")
printf 'denoise, 10 min linked stereo: %.2f s; plain libsndfile copy: %.2f s; ratio %.2f\n' \
  "$run_s" "$copy_s" "$(awk "BEGIN { print $run_s / $copy_s }")"
rm -f "$work/stereo.wav"

echo "making 16 files of 2 minutes, mono"
mkdir -p "$work/batch" "$work/one" "$work/all"
for i in $(seq -w 1 16); do
  sox -n -r 44100 -c 1 -b 16 "$work/batch/take$i.wav" synth 120 pinknoise tremolo 0.9 100 vol 0.5 2>/dev/null
done
one=$(seconds "$levelhawk" denoise "${settings[@]}" -j 1 "$work"/batch/*.wav -o "$work/one")
all=$(seconds "$levelhawk" denoise "${settings[@]}" -j "$cores" "$work"/batch/*.wav -o "$work/all")
printf 'batch of 16: -j 1 %.2f s, -j %d %.2f s; speed-up %.1f\n' "$one" "$cores" "$all" \
  "$(awk "BEGIN { print $one / $all }")"
for f in "$work"/one/*.wav; do cmp -s "$f" "$work/all/$(basename "$f")" || echo "DIFFERENT: $f"; done
