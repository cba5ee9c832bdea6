#!/usr/bin/env bash
# Every levelhawk command line of the README and of docs/, run as written in
# a scratch folder that holds the files the lines name, made here: each must
# succeed. A line that names a file this test cannot make (a module of the
# reader's own, a placeholder) is listed as such, and must be one of those
# known below.
#   doc_command_lines_test.sh LEVELHAWK SOURCE_DIR SCRATCH SLEW_LIMITER_SEP
set -euo pipefail
tool=$1 source=$2 scratch=$3 slew_limiter=$4
rm -rf "$scratch" && mkdir -p "$scratch/work"
cd "$scratch/work"

# Lines that are templates, not commands (a placeholder, a module of the
# reader's own), or that change the machine's own setup (levelhawk live
# installs a PipeWire drop-in): the words that mark them.
placeholders='M\.sep|NAME=VALUE|my_module|half_gain|PREFIX|URI|levelhawk live'

# The inputs, from the tool's own demo signal: bursts of speech-like sound
# over noise, made two minutes long so that --from 90s --to 100s lies inside.
"$tool" demo -q seed >/dev/null
sox seed/input.wav take.wav repeat 29
for name in speech.wav guitar.wav in.wav; do cp take.wav "$name"; done
sox take.wav take.flac
sox take.wav take.mp3
mkdir -p recordings levelhawk-demo
cp take.wav recordings/a.wav
cp take.wav recordings/b.wav
cp seed/input.wav levelhawk-demo/input.wav
# A threshold per sample, near 0.01.
sox -n -r "$(soxi -r take.wav)" -c 1 -b 32 -e floating-point thresholds.wav synth \
  "$(soxi -D take.wav)" sine 0 vol 0 dcshift 0.01

# Widths per sample for "Width ms", in its pin unit (ms / 10): 5 ms.
sox -n -r "$(soxi -r take.wav)" -c 1 -b 32 -e floating-point widths.wav synth \
  "$(soxi -D take.wav)" sine 0 vol 0 dcshift 0.5
# The example module where the pages say the release tree builds it: the
# one of the tree under test.
mkdir -p build/release/examples/slew_limiter/slew_limiter_sep
ln -s "$slew_limiter" build/release/examples/slew_limiter/slew_limiter_sep/Module.sep

# The code blocks' lines that run levelhawk, continuation lines joined.
lines=$(for page in "$source/README.md" "$source"/docs/*.md; do
  awk '/^ *```/ {block = !block; next}
    block {
      sub(/^ +/, "")
      if (joined != "") { $0 = joined " " $0; joined = "" }
      if (/\\$/) { sub(/\\$/, ""); joined = $0; next }
      if ($0 ~ /(^|[|$ ])levelhawk / && $0 !~ /^(#|\.\/run|sudo )/) print
    }' "$page"
done)
[ -n "$lines" ] || {
  echo "FAIL: no command lines found" >&2
  exit 1
}

levelhawk=$tool
levelhawk() { "$tool" "$@"; }
export -f levelhawk 2>/dev/null || true
failures=0 ran=0
while IFS= read -r line; do
  [ -n "$line" ] || continue
  # The README's own line that names the tool: the one under test instead.
  case $line in levelhawk=*) continue ;; esac
  if grep -qE "$placeholders" <<<"$line"; then
    echo "template or setup, not run: $line"
    continue
  fi
  ran=$((ran + 1))
  if ! out=$(tool=$tool levelhawk=$levelhawk bash -c "levelhawk() { \"\$tool\" \"\$@\"; }; $line" \
    2>&1 </dev/null); then
    echo "FAIL: $line" >&2
    echo "$out" | sed 's/^/    /' >&2
    failures=$((failures + 1))
  fi
done <<<"$lines"
[ "$ran" -ge 15 ] || {
  echo "FAIL: only $ran command lines ran" >&2
  exit 1
}
[ "$failures" -eq 0 ] || {
  echo "$failures of $ran command lines failed" >&2
  exit 1
}
echo "all $ran command lines of the README and docs/ ran as written"
