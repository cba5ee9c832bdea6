#!/usr/bin/env bash
# levelhawk live in a real PipeWire graph: a daemon of the test's own
# (headless, the dummy driver, wireplumber to link the nodes, a private D-Bus,
# runtime and configuration folders of its own) loads the drop-in that
# `levelhawk live install` writes; a WAV fed into a null source comes out of
# the de-noised source bit-equal to `levelhawk denoise --raw --keep-start off
# --format float` of the same file; calibrate, status, remove and the bad
# cases are checked on the way. Every process started is ended by its id, and
# the folder is removed, whatever happens.
#   live_route_test.sh LEVELHAWK LV2_FOLDER ALIGNED_COMPARE SCRATCH
# Exits 77 (skipped) when PipeWire cannot run here, unless CI=true.
set -euo pipefail

if [ "${1:-}" = --inside ]; then
  shift
  INSIDE=1
else
  INSIDE=0
fi
TOOL=$1 LV2_FOLDER=$2 COMPARE=$3 SCRATCH=$4

skip() {
  if [ "${CI:-}" = true ]; then
    echo "error: $1 (CI runs the live route)" >&2
    exit 1
  fi
  echo "SKIPPED: $1" >&2
  exit 77
}
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

if [ "$INSIDE" -eq 0 ]; then
  for program in pipewire wireplumber pw-cli pw-cat pw-record pw-link dbus-run-session sox \
    espeak-ng; do
    command -v "$program" >/dev/null || skip "$program is not installed"
  done
  rm -rf "$SCRATCH"
  mkdir -p "$SCRATCH"
  T=$(mktemp -d "$SCRATCH/route.XXXXXX")
  trap 'rm -rf "$T"' EXIT
  mkdir -m 700 "$T/run"
  mkdir -p "$T/config" "$T/home" "$T/files"
  set +e
  env -u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR="$T/run" XDG_CONFIG_HOME="$T/config" \
    HOME="$T/home" LV2_PATH="$LV2_FOLDER" PIPEWIRE_RUNTIME_DIR="$T/run" \
    dbus-run-session -- "$0" --inside "$TOOL" "$LV2_FOLDER" "$COMPARE" "$T/files"
  status=$?
  set -e
  # Nothing the inner part started may outlive it.
  if [ -f "$T/files/pids" ]; then
    while read -r pid; do
      if kill -0 "$pid" 2>/dev/null; then
        kill -9 "$pid" 2>/dev/null || true
        echo "FAILED: process $pid outlived the test" >&2
        status=1
      fi
    done <"$T/files/pids"
  fi
  exit "$status"
fi

# --- Inside the private D-Bus session. ---
F=$SCRATCH
PIDS=()
started() {
  PIDS+=("$1")
  echo "$1" >>"$F/pids"
}
stop_all() {
  local pid
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap stop_all EXIT
DROPIN=$XDG_CONFIG_HOME/pipewire/pipewire.conf.d/levelhawk2-denoiser.conf

# live LINE...: runs the tool, its status in $rc and what it said in $out.
live() {
  set +e
  out=$("$TOOL" live "$@" 2>&1)
  rc=$?
  set -e
}
expect() {
  local want=$1 what=$2
  [ "$rc" -eq "$want" ] || fail "$what: exit $rc, not $want: $out"
}
same_file() { cmp -s "$1" "$2" || fail "$3 changed the drop-in"; }

# Fixtures, 48 kHz mono float: noise, a tone, words, noise; room tone; a
# loud room.
sox -n -r 48000 -c 1 -e float -b 32 "$F/noise.wav" synth 8 pinknoise vol 0.002
sox -n -r 48000 -c 1 -e float -b 32 "$F/tone.wav" synth 2.5 sine 440 vol 0.1
espeak-ng -w "$F/words16k.wav" "Levelhawk two on the microphone, live, through PipeWire."
sox "$F/words16k.wav" -r 48000 -e float -b 32 "$F/words.wav" vol 0.5
sox "$F/tone.wav" "$F/words.wav" -e float -b 32 "$F/sounds.wav" pad 1 1
sox -m "$F/sounds.wav" "$F/noise.wav" -e float -b 32 "$F/in.wav" trim 0 "$(soxi -D "$F/sounds.wav")"
sox -n -r 48000 -c 1 -e float -b 32 "$F/room.wav" synth 6 pinknoise vol 0.003
sox "$F/words.wav" "$F/words.wav" "$F/words.wav" -e float -b 32 "$F/words3.wav"
sox -m "$F/words3.wav" "$F/room.wav" -e float -b 32 "$F/loud.wav" trim 0 "$(soxi -D "$F/words3.wav")"

# --- Bad cases before PipeWire runs: one clear error each, nothing written. ---
for line in status "install --threshold -40dB"; do
  # shellcheck disable=SC2086
  live $line
  expect 3 "$line without PipeWire"
  grep -q "PipeWire is not running" <<<"$out" || fail "$line without PipeWire said: $out"
done
[ ! -e "$DROPIN" ] || fail "install without PipeWire wrote the drop-in"
LV2_PATH=$F/nothing-here live install --threshold -40dB
expect 6 "install without the bundle"
grep -q "not installed where PipeWire looks" <<<"$out" || fail "install without the bundle: $out"
[ ! -e "$DROPIN" ] || fail "install without the bundle wrote the drop-in"
live install --threshold -40dB --release 20s
expect 2 "a release outside its range"
[ ! -e "$DROPIN" ] || fail "a refused install wrote the drop-in"

# --- PipeWire, with a null source as the microphone. ---
mkdir -p "$XDG_CONFIG_HOME/pipewire/pipewire.conf.d"
# Long cycles (about 43 ms) leave the clients room on a loaded machine; the
# plug-in's output does not depend on how its input is split.
cat >"$XDG_CONFIG_HOME/pipewire/pipewire.conf.d/00-test-quantum.conf" <<'CONF'
context.properties = {
  default.clock.rate = 48000
  default.clock.quantum = 2048
  default.clock.min-quantum = 2048
  default.clock.max-quantum = 2048
}
CONF
cat >"$XDG_CONFIG_HOME/pipewire/pipewire.conf.d/00-test-microphone.conf" <<'CONF'
context.objects = [
  { factory = adapter
    args = {
      factory.name = support.null-audio-sink
      node.name = lh_test_mic
      media.class = Audio/Source/Virtual
      audio.position = [ MONO ]
      audio.rate = 48000
    }
  }
]
CONF
node_up() { pw-link -o 2>/dev/null | grep -q "^$1:"; }
# start_pipewire NODE: the daemon and wireplumber, once NODE has its ports.
start_pipewire() {
  pipewire >>"$F/pipewire.log" 2>&1 &
  PIPEWIRE=$!
  started "$PIPEWIRE"
  for _ in $(seq 300); do pw-cli info 0 >/dev/null 2>&1 && break; sleep 0.1; done
  wireplumber >>"$F/wireplumber.log" 2>&1 &
  WIREPLUMBER=$!
  started "$WIREPLUMBER"
  for _ in $(seq 300); do node_up "$1" && break; sleep 0.1; done
  node_up "$1" || fail "$1 never appeared: $(tail -5 "$F/pipewire.log")"
}
stop_pipewire() {
  kill "$WIREPLUMBER" "$PIPEWIRE"
  wait "$WIREPLUMBER" "$PIPEWIRE" || true
}
start_pipewire lh_test_mic

live calibrate
expect 2 "calibrate before install"
live install --threshold -40dB --source lh_test_mic
expect 0 "install"
grep -q "wrote $DROPIN" <<<"$out" || fail "install did not say what it wrote: $out"
grep -q "restart PipeWire" <<<"$out" || fail "install did not say how to activate: $out"
live status
grep -q "filter: not loaded" <<<"$out" || fail "status before the restart: $out"

# A drop-in edited by hand is left alone by install, calibrate and remove.
cp "$DROPIN" "$F/ours.conf"
sed 's/"hold" = 100/"hold" = 250/' "$F/ours.conf" >"$DROPIN"
cp "$DROPIN" "$F/edited.conf"
for line in "install --threshold -30dB" "calibrate 1" "remove"; do
  # shellcheck disable=SC2086
  live $line
  expect 5 "$line on an edited drop-in"
  grep -q "changed by hand" <<<"$out" || fail "$line on an edited drop-in said: $out"
  same_file "$DROPIN" "$F/edited.conf" "$line"
done
cp "$F/ours.conf" "$DROPIN"

# The drop-in is loaded when PipeWire starts, as after a user's restart.
stop_pipewire
start_pipewire levelhawk2_denoiser

# feed FILE: plays FILE into the null source, linked by hand; its id in $FEED.
feed() {
  pw-cat --playback -P '{ node.autoconnect = false node.name = lh_feed }' "$1" &
  FEED=$!
  started "$FEED"
  for _ in $(seq 600); do pw-link -o | grep -q '^lh_feed:output' && break; sleep 0.05; done
  pw-link lh_feed:output_MONO lh_test_mic:input_MONO
}
record() {
  pw-record --target levelhawk2_denoiser --format f32 --rate 48000 --channels 1 "$1" &
  RECORD=$!
  started "$RECORD"
  for _ in $(seq 600); do pw-link -i | grep -q '^pw-record:input' && break; sleep 0.05; done
}

live status
expect 0 "status"
grep -q "filter: node" <<<"$out" || fail "status did not find the node: $out"
grep -q "threshold -40" <<<"$out" || fail "status did not report the threshold: $out"
# The window less one sample and the 10 ms look-ahead, at 48 kHz.
grep -q "latency 959 samples" <<<"$out" || fail "status did not report the latency: $out"
grep -q "gate: shut" <<<"$out" || fail "status on a silent microphone: $out"

# --- The WAV through the graph, against the tool. ---
"$TOOL" denoise -q --threshold -40dB --raw --keep-start off --format float "$F/in.wav" \
  "$F/expected.wav"
# The graph runs in real time: on a loaded machine a client can miss its
# cycle, and PipeWire then plays a quantum of silence in place of the file (an
# xrun), which no plug-in can undo. So a differing recording is taken again,
# up to three times; a fault of the filter differs every time.
for attempt in 1 2 3; do
  record "$F/recorded.wav"
  feed "$F/in.wav"
  # The tone plays from 1 s to 3.5 s of the file, words after it: some status
  # while the file plays sees the gate open, whatever the machine's load.
  sleep 1
  opened=0
  while kill -0 "$FEED" 2>/dev/null; do
    live status
    expect 0 "status while the file plays"
    if grep -q "gate: open" <<<"$out"; then
      opened=1
      break
    fi
  done
  [ "$opened" -eq 1 ] || fail "no status saw the gate open while the file played: $out"
  wait "$FEED" || true
  sleep 1
  kill -INT "$RECORD"
  wait "$RECORD" || true
  live status
  grep -q "gate: shut" <<<"$out" || fail "status after the WAV: $out"
  if "$COMPARE" "$F/recorded.wav" "$F/expected.wav"; then
    break
  fi
  [ "$attempt" -lt 3 ] || fail "the live route differs from the tool, three times"
  echo "attempt $attempt differed (an xrun on a loaded machine?); recording again" >&2
done

# --- Calibration from room tone, and a loud room refused. ---
feed "$F/room.wav"
live calibrate 2 --source lh_test_mic --save "$F/room-recorded.wav"
expect 0 "calibrate"
wait "$FEED" || true
calibrated=$(sed -n 's/.*"threshold" = \([-0-9.e]*\)$/\1/p' "$DROPIN")
# calibrate keeps its own 10 dB margin; analyze is given the same.
analyzed=$("$TOOL" analyze --json --margin 10dB "$F/room-recorded.wav")
want=$(sed -n 's/.*"room_threshold_dbfs": \([-0-9.e]*\).*/\1/p' <<<"$analyzed")
[ -n "$want" ] || fail "analyze gave no room threshold: $analyzed"
awk -v a="$calibrated" -v b="$want" 'BEGIN { d = a - b; exit !(d < 0.051 && d > -0.051) }' ||
  fail "calibrate wrote $calibrated dBFS, analyze finds $want dBFS"
live status
grep -q "threshold $(printf '%.1f' "$calibrated")" <<<"$out" ||
  fail "the calibrated threshold is not in the running filter: $out"
cp "$DROPIN" "$F/calibrated.conf"
feed "$F/loud.wav"
live calibrate 2 --source lh_test_mic
expect 4 "calibrate in a loud room"
grep -q "not quiet enough" <<<"$out" || fail "calibrate in a loud room said: $out"
same_file "$DROPIN" "$F/calibrated.conf" "calibrate in a loud room"
wait "$FEED" || true

live remove
expect 0 "remove"
[ ! -e "$DROPIN" ] || fail "remove left the drop-in"
echo "live route: bit-equal, calibrated at $calibrated dBFS"
