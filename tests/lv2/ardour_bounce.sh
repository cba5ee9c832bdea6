#!/usr/bin/env bash
# Bounces IN.wav through the mono Denoiser on a track of a headless Ardour 7
# session (dummy backend) and writes the bounce to OUT.wav.
#   ardour_bounce.sh LUA_DIR IN.wav RATE FRAMES OUT.wav URI THRESHOLD WIDTH HOLD MEASURE FLOOR
#     RELEASE
# LV2_PATH must name the bundle's folder. One session per process: Ardour
# misbehaves when one process closes a session and loads another.
set -euo pipefail
lua_dir=$1 in=$2 rate=$3 frames=$4 out=$5 uri=$6
shift 6
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Ardour's scan log and recent-sessions list stay out of the home folder.
export XDG_CONFIG_HOME=$work/config
session=$work/session
run_ardour() {
  if ! timeout 120 ardour7-lua -- "$@" >"$work/log" 2>&1; then
    cat "$work/log" >&2
    echo "ardour7-lua $1 failed" >&2
    exit 1
  fi
  # luasession reports a failed assert but still exits 0.
  if grep -q '^Error:' "$work/log"; then
    cat "$work/log" >&2
    exit 1
  fi
}
run_ardour "$lua_dir/create_session.lua" "$session" session "$rate" "$frames" "$uri" "$@"
# The interchange folder is named after the session's folder.
audio=$session/interchange/session/audiofiles
cp "$in" "$audio/input.wav"
run_ardour "$lua_dir/bounce_track.lua" "$session" session "$frames"
cp "$audio/bounced.wav" "$out"
