#!/usr/bin/env bash
# levelhawk in pipelines with sox and ffmpeg at the other end, both ways,
# and raw samples: every path must give the sample count and the bits of the
# same run on files.
#   pipes_test.sh LEVELHAWK FOLDER
set -euo pipefail
levelhawk=$1
work=$2
rm -rf "$work" && mkdir -p "$work" && cd "$work"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Samples as text, one frame a line, from any file sox reads.
samples() { sox "$@" -t raw -e signed -b 32 - | od -An -v -tx4 -w16; }
frames() { soxi -s "$1"; }

# Speech-like bursts over noise, 16-bit stereo at 44.1 kHz, 7.3 s.
sox -n -r 44100 -c 2 -b 16 in.wav synth 7.3 noise tremolo 2 100 vol 0.5 2>/dev/null
"$levelhawk" denoise --quiet in.wav ref.wav
# libsndfile rounds float to FLAC's integers a little differently from WAV's:
# a FLAC written by levelhawk is compared with a FLAC run on files.
"$levelhawk" denoise --quiet in.wav ref.flac

# sox into levelhawk, levelhawk into sox.
sox in.wav -t wav - | "$levelhawk" denoise --quiet - from_sox.wav
"$levelhawk" denoise --quiet in.wav - | sox -t wav - to_sox.flac 2>/dev/null
# ffmpeg into levelhawk, levelhawk into ffmpeg.
ffmpeg -v error -i in.wav -f wav - | "$levelhawk" denoise --quiet - from_ffmpeg.wav
"$levelhawk" denoise --quiet in.wav - | ffmpeg -v error -y -f wav -i - -c:a pcm_s16le to_ffmpeg.wav
# Both ends in one pipeline, FLAC and AU across the pipes.
sox in.wav -t flac - | "$levelhawk" denoise --quiet - - --type au | sox -t au - chain.wav 2>/dev/null
"$levelhawk" denoise --quiet in.wav - --type flac | ffmpeg -v error -y -f flac -i - -c:a pcm_s16le flac_ffmpeg.wav
# Raw samples in, raw out.
sox in.wav -t raw - | "$levelhawk" denoise --quiet --rate 44100 --channels 2 --encoding pcm16 - - \
  --type raw | sox -t raw -r 44100 -c 2 -e signed -b 16 - raw.wav

expected_frames=$(frames ref.wav)
expected=$(samples ref.wav | md5sum)
expected_flac=$(samples ref.flac | md5sum)
for out in from_sox.wav to_sox.flac from_ffmpeg.wav to_ffmpeg.wav chain.wav raw.wav flac_ffmpeg.wav; do
  [ "$(frames "$out")" = "$expected_frames" ] || fail "$out: $(frames "$out") frames, not $expected_frames"
  want=$expected
  [ "$out" = flac_ffmpeg.wav ] && want=$expected_flac
  [ "$(samples "$out" | md5sum)" = "$want" ] || fail "$out: samples differ from the file run"
done
# A WAV stream of known length, and the pipeline the command-line reference shows: sox and
# ffmpeg read them without a complaint at their end.
complaints=$(
  "$levelhawk" denoise --quiet in.wav - | sox -t wav - -n 2>&1
  "$levelhawk" denoise --quiet in.wav - | ffmpeg -v warning -i - -f null - 2>&1 | grep -v Guessed
  sox in.wav -t wav - | "$levelhawk" denoise --quiet - - | sox -t wav - readme.flac 2>&1
) || true
[ -z "$complaints" ] || fail "a WAV stream of known length: $complaints"
# A WAV stream that ffmpeg and sox read to its end, through a pipe.
"$levelhawk" denoise --quiet in.wav - | cat > stream.wav
[ "$(ffmpeg -v error -i stream.wav -f s16le - | wc -c)" = $((expected_frames * 4)) ] ||
  fail "ffmpeg read a different length from the WAV stream"

# The reader going away: 128 + SIGPIPE, and nothing left behind.
set +e
"$levelhawk" denoise --quiet in.wav - | head -c 100 >/dev/null
status=${PIPESTATUS[0]}
set -e
[ "$status" = 141 ] || fail "a closed pipe gave status $status, not 141"
if ls -a | grep -q levelhawk-tmp; then fail "a temporary file was left behind"; fi

[ "$failures" = 0 ] && echo "all pipelines agree with the file run ($expected_frames frames)"
exit "$failures"
