#!/usr/bin/env bash
# The de-noiser's outputs as sha256 digests, one line per case, so that a
# change meant to leave every output as it was can be checked bit for bit:
# fixed and automatic thresholds, mono and linked stereo, --link off,
# --release 0, --floor, pcm24 and dithered outputs, float and pcm24 inputs,
# RMS, --raw, --block 7, --from/--to, pipes, --stats=json, widths and holds
# from files, --set on linked stereo, and the plots and envelopes of the same
# inputs. The inputs are made here, the same bytes on every run.
#   long_runs/denoise_digests.sh               digests of build/release
#   long_runs/denoise_digests.sh --against REV also builds REV apart
#                                              (build/digests-base) and
#                                              compares; fails on a difference
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$ROOT/scripts/common.sh"

against=""
if [ "${1:-}" = "--against" ]; then
  against=${2:?"give --against a revision"}
fi

configure_release OFF ON
build_tree release levelhawk levelhawk_sep >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/levelhawk-digests.XXXXXX")
base=$ROOT/build/digests-base
cleanup() {
  rm -rf "$work"
  if [ -n "$against" ]; then git -C "$ROOT" worktree remove --force "$base/source" 2>/dev/null || true; fi
}
trap cleanup EXIT

# --- The inputs, in $work/in: speech over pink noise, mono and stereo, in
# three codings; a burst that starts at the first sample; widths and holds
# that change. Every case runs in a folder of its own beside in/, so that
# the paths a summary or a title names are the same on every run.
in=$work/in
mkdir -p "$in"
cd "$work"
espeak-ng -w in/words.wav -s 150 \
  "The quick brown fox jumps over the lazy dog. Pack my box with five dozen liquor jugs." 2>/dev/null
sox -R in/words.wav -r 44100 -b 16 in/speech.wav pad 0.4 0.6 vol 0.7
length=$(soxi -D in/speech.wav)
sox -R -n -r 44100 -c 1 -b 16 in/noise.wav synth "$length" pinknoise vol 0.004
sox -R -n -r 44100 -c 1 -b 16 in/noise2.wav synth "$length" brownnoise vol 0.003
sox -R -m in/speech.wav in/noise.wav in/mono.wav
sox -R in/speech.wav in/late.wav pad 0.13 vol 0.5 trim 0 "$length"
sox -R -m in/late.wav in/noise2.wav in/right.wav
sox -R -M in/mono.wav in/right.wav in/stereo.wav
# Off the 16-bit grid, so that each coding is an input of its own.
sox -R in/stereo.wav -e floating-point -b 32 in/float.wav vol 0.93
sox -R in/stereo.wav -b 24 in/pcm24.wav vol 0.89
sox -R -n -r 44100 -c 1 -b 16 in/burst.wav synth 0.3 sine 440 vol 0.5 pad 0 1.5
sox -R -m in/burst.wav in/noise.wav in/loud_start.wav trim 0 1.8
sox -R in/mono.wav in/quiet_start.wav trim 0 1.8
sox -R -M in/quiet_start.wav in/loud_start.wav in/loud_stereo.wav
# Per-sample lengths in ms, as float WAV files written here (sox would clip
# them at 1): stepping widths, a stereo pair of them, a hold that changes.
python3 - "$length" <<'EOF'
import struct, sys
frames = int(float(sys.argv[1]) * 44100)
def write(name, channels, values):
    data = struct.pack(f"<{len(values)}f", *values)
    fmt = struct.pack("<HHIIHH", 3, channels, 44100, 44100 * 4 * channels, 4 * channels, 32)
    with open(f"in/{name}.wav", "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        f.write(b"data" + struct.pack("<I", len(data)) + data)
write("width", 1, [(5.0, 10.0, 20.0, 7.5)[(i // 30000) % 4] for i in range(frames)])
write("width2", 2, [v for i in range(frames) for v in ((10.0, 15.0)[(i // 45000) % 2], 8.0)])
write("hold", 1, [(100.0, 40.0, 300.0)[min(i // 80000, 2)] for i in range(frames)])
EOF

# The cases: a name, then the command line, the inputs under in/, OUT $out.
cases() {
  cat <<'EOF'
fixed            denoise --threshold -40dB in/mono.wav $out.wav
auto             denoise in/mono.wav $out.wav
stereo           denoise in/stereo.wav $out.wav
stereo_fixed     denoise --threshold -40dB in/stereo.wav $out.wav
link_off_auto    denoise --link off in/stereo.wav $out.wav
link_off_fixed   denoise --link off --threshold -40dB in/stereo.wav $out.wav
release_0        denoise --release 0 in/stereo.wav $out.wav
release_long     denoise --release 400ms --threshold -38dB in/mono.wav $out.wav
floor            denoise --floor -30dB in/stereo.wav $out.wav
pcm24_float      denoise --format pcm24 in/float.wav $out.wav
pcm24_floor      denoise --format pcm24 --floor -24dB in/float.wav $out.wav
dither_float     denoise --format pcm16 --dither in/float.wav $out.wav
dither_pcm16     denoise --dither in/stereo.wav $out.wav
float_in         denoise in/float.wav $out.wav
pcm24_in         denoise in/pcm24.wav $out.wav
rms              denoise --math rms in/stereo.wav $out.wav
raw              denoise --raw --threshold -40dB in/stereo.wav $out.wav
block_7          denoise --block 7 in/stereo.wav $out.wav
from_to          denoise --from 1s --to 3.5s in/stereo.wav $out.wav
from_to_mono     denoise --from 22050 --to 100000 --threshold -40dB in/mono.wav $out.wav
keep_start       denoise --threshold -40dB in/loud_start.wav $out.wav
keep_start_st    denoise --threshold -40dB --block 5 in/loud_stereo.wav $out.wav
keep_start_off   denoise --keep-start off --threshold -40dB in/loud_start.wav $out.wav
width_file       denoise --width-ms @in/width.wav in/mono.wav $out.wav
width_stereo     denoise --width-ms @in/width.wav --threshold -40dB in/stereo.wav $out.wav
width2_stereo    denoise --width-ms @in/width2.wav --hold-ms @in/hold.wav in/stereo.wav $out.wav
hold_file        denoise --hold-ms @in/hold.wav --threshold -40dB in/stereo.wav $out.wav
set_linked       denoise --set 1s:math=rms --set 2.5s:mode=rectangle --set 3s:mode=trapezoid in/stereo.wav $out.wav
set_link_off     denoise --link off --set 1s:math=avgabs --threshold -40dB in/stereo.wav $out.wav
one_thread       denoise -j 1 --link off in/stereo.wav $out.wav
stats_json       denoise --stats=json --floor -40dB in/stereo.wav $out.wav
stats_text       denoise --stats in/stereo.wav $out.wav
envelope         envelope --threshold 0.01 --preroll $out.pre.wav in/stereo.wav $out.wav
envelope_set     envelope --mode continuous --width-ms @in/width2.wav --set 2s:math=rms in/stereo.wav $out.wav
plot_denoise     plot --for denoise --denoised --size 640x400 in/stereo.wav $out.png
plot_link_off    plot --for denoise --link off --denoised --size 640x400 in/stereo.wav $out.png
plot_mono        plot --threshold 0.01 --mode trapezoid --release 80ms --denoised --size 640x400 in/mono.wav $out.svg
plot_width       plot --for denoise --width-ms @in/width.wav --size 640x400 in/stereo.wav $out.png
analyze          analyze --json in/mono.wav in/stereo.wav in/float.wav
EOF
}

# digests LEVELHAWK FOLDER: one "name digest" line per case, the digest
# over every file the case wrote, its standard output and error and its
# status; then the pipes: standard input to standard output, as WAV and raw.
digests() {
  local levelhawk=$1 folder=$2 name line out status
  mkdir -p "$folder"
  ln -sfn "$in" "$folder/in"
  while read -r name line; do
    out=$name
    status=0
    eval "set -- $line"
    (cd "$folder" && "$levelhawk" "$@" >"$out.stdout" 2>"$out.stderr") || status=$?
    echo "$status" >"$folder/$out.status"
    [ "$status" -eq 0 ] || echo "warning: $name exits with $status" >&2
    printf '%-16s %s\n' "$name" "$(cat "$folder/$out".* | sha256sum | cut -c1-64)"
  done < <(cases)
  out=$folder/pipe
  "$levelhawk" denoise --threshold -40dB - - <in/stereo.wav >"$out.wav" 2>"$out.stderr" || echo "pipe failed"
  sox -R in/stereo.wav -t raw -e floating-point -b 32 - |
    "$levelhawk" denoise --rate 44100 --channels 2 --encoding float --type raw - - >"$out.raw"
  printf '%-16s %s\n' pipe "$(cat "$out".* | sha256sum | cut -c1-64)"
}

levelhawk=$ROOT/build/release/tools/levelhawk/levelhawk
if [ -z "$against" ]; then
  digests "$levelhawk" "$work/out"
  exit 0
fi

revision=$(git -C "$ROOT" rev-parse --verify "$against^{commit}")
say "building $revision apart, in build/digests-base"
rm -rf "$base/source"
git -C "$ROOT" worktree prune
git -C "$ROOT" worktree add --detach "$base/source" "$revision" >/dev/null
cmake -S "$base/source" -B "$base/tree" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DLEVELHAWK_LV2=OFF >/dev/null
cmake --build "$base/tree" -j "$JOBS" --target levelhawk levelhawk_sep >/dev/null
digests "$base/tree/tools/levelhawk/levelhawk" "$work/before" >"$work/before.txt"
digests "$levelhawk" "$work/after" >"$work/after.txt"
paste -d' ' "$work/before.txt" "$work/after.txt" |
  awk '{ printf "%-16s %s %s\n", $1, substr($2, 1, 16), ($2 == $4 ? "same" : "DIFFERENT " substr($4, 1, 16)) }'
if ! cmp -s "$work/before.txt" "$work/after.txt"; then
  echo "error: outputs differ from $against's" >&2
  exit 1
fi
echo "every output is the same as $against's ($(wc -l <"$work/before.txt") cases)"
