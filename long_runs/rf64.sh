#!/usr/bin/env bash
# A WAV output past 4 GiB becomes RF64, and one below stays WAV: 4.6 GB of
# 8-channel float from a pipe into out.wav, read back by sox. A few minutes
# and 10 GB of disk; not in CI.
#   long_runs/rf64.sh [FOLDER]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$ROOT/scripts/common.sh"
tree=$ROOT/build/release
work=${1:-$(mktemp -d "${TMPDIR:-/tmp}/levelhawk-rf64.XXXXXX")}
configure_release OFF ON
build_tree release levelhawk levelhawk_sep >/dev/null
levelhawk=$tree/tools/levelhawk/levelhawk
frames=$((48000 * 3000))
generate() { head -c $((frames * 8 * 4)) /dev/zero; }
generate | "$levelhawk" denoise --quiet --rate 48000 --channels 8 --encoding float - "$work/big.wav"
head -c $((48000 * 8 * 4 * 10)) /dev/zero |
  "$levelhawk" denoise --quiet --rate 48000 --channels 8 --encoding float - "$work/small.wav"
big=$(head -c 4 "$work/big.wav")
small=$(head -c 4 "$work/small.wav")
read_back=$(soxi -s "$work/big.wav")
echo "big.wav: $big, $(stat -c %s "$work/big.wav") bytes, $read_back frames read back (of $frames)"
echo "small.wav: $small"
rm -rf "$work"
[ "$big" = RF64 ] && [ "$small" = RIFF ] && [ "$read_back" = "$frames" ]
