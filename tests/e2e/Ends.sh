#!/usr/bin/env bash
# Every way the real program ends, caused from outside: SIGTERM, SIGINT and SIGHUP to a window
# recording a movie and to --headless runs, a second signal while the shutdown hangs, the X
# server ending under a recording, another client destroying the window, a camera and a
# microphone that stop during a movie. After each one: the exit status, the movie, the settings
# and the backlight time-outs the run left.
#   tests/e2e/Ends.sh BIN_DIR
set -uo pipefail
bin="${1:?usage: Ends.sh BIN_DIR}"
for tool in Xvfb xdotool ffmpeg ffprobe; do
  command -v "$tool" >/dev/null || { echo "e2e: $tool is missing"; exit 1; }
done

work=$(mktemp -d /tmp/lumeko-ends.XXXXXX)
failures=0
pid=""
servers=()
feeder=""

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  [ -n "$feeder" ] && kill "$feeder" 2>/dev/null
  for server in "${servers[@]}"; do kill "$server" 2>/dev/null; done
  [ -n "${KEEP:-}" ] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT

export SDL_AUDIODRIVER=dummy
# Xvfb has no GPU: SDL draws in software (a GL driver would add threads of its own).
export SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0

# An X server of our own; it writes its display number once it accepts connections.
start_x() {
  local name="$1"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/$name.display" >"$work/$name.log" 2>&1 &
  server=$!
  servers+=("$server")
  for _ in $(seq 300); do [ -s "$work/$name.display" ] && break; sleep 0.1; done
  [ -s "$work/$name.display" ] || { echo "e2e: Xvfb did not start: $(head -c 300 "$work/$name.log")"; exit 1; }
  export DISPLAY=":$(head -n 1 "$work/$name.display")"
}

# Waits up to 20 s for a command to succeed.
await() {
  for _ in $(seq 200); do "$@" && return 0; sleep 0.1; done
  return 1
}
ready() { grep -q '^Lumeko:' "$run/out"; }
alive() { kill -0 "$pid" 2>/dev/null; }
said() { grep -q "$1" "$run/err"; }

# Starts the program in a fresh run folder with the signals at their defaults (a shell's
# background job would otherwise start with SIGINT ignored), waits for its start-up line and,
# in a window, for the window. Extra arguments go to the program.
start() {
  # A run that a failed case left going would take the next case's keys and window.
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  run="$work/run$((++runs))"
  mkdir -p "$run/root"
  # Standard input is a pipe the program itself holds open, so a headless run reads what the
  # test writes to it and never meets its end.
  mkfifo "$run/in"
  env --default-signal=HUP,INT,TERM ${IGNORE:+--ignore-signal=$IGNORE} \
    "$bin/lumeko" --root "$run/root" --scale 2 "$@" <>"$run/in" >"$run/out" 2>"$run/err" &
  pid=$!
  await ready || { fail "no start-up line: $(cat "$run/err")"; return 1; }
  win=""
  [[ " $* " == *" --headless "* ]] && return 0
  await find_window || { fail "the window did not appear"; return 1; }
  xdotool windowfocus --sync "$win" 2>/dev/null || xdotool windowfocus "$win"
}
find_window() { win=$(xdotool search --all --pid "$pid" --name '^Lumeko$' 2>/dev/null | head -n 1); [ -n "$win" ]; }

# Waits for the program to end; its exit status, or 124 after 20 s.
wait_exit() {
  if ! await eval '! alive'; then return 124; fi
  wait "$pid" 2>/dev/null
  local code=$?
  pid=""
  return $code
}

movie() { find "$run/root/My Documents/My Videos" -maxdepth 1 -name '*.avi' 2>/dev/null | head -n 1; }
movie_grew() { local m; m=$(movie); [ -n "$m" ] && [ "$(stat -c %s "$m")" -gt 40000 ]; }
movie_finished() { local m; m=$(movie); [ -n "$m" ] && grep -qa idx1 "$m"; }

# A photo size step in the menu (so the run has a change to save), then Video and recording.
change_and_record() {
  xdotool key --delay 120 b Down Return Right a Right Return
  await movie_grew || { fail "$1: no movie is being recorded"; return 1; }
}
ChangedSettings='"Settings"="4,4,3,4,0,0,0,0,0,0,1,5,5,0,5,2,0,0,1,0,9,"'
DefaultSettings='"Settings"="4,4,3,4,0,0,0,0,0,0,0,5,4,0,5,2,0,0,1,0,9,"'
VideoSettings='"Settings"="4,4,3,4,0,0,0,0,0,0,1,5,4,0,5,2,0,0,1,0,9,"'

# The movie whole: RIFF header, index, both streams, and an independent decoder has nothing to say.
check_movie() {
  local name="$1" streams="$2" m
  m=$(movie)
  if [ -z "$m" ]; then fail "$name: no movie"; return; fi
  local head decoder found
  head=$(head -c 4 "$m")
  decoder=$(ffmpeg -nostdin -v error -i "$m" -f null - 2>&1)
  found=$(ffprobe -v error -show_entries stream=codec_type -of csv=p=0 "$m" 2>/dev/null | sort | tr '\n' ' ')
  if [ "$head" = RIFF ] && grep -qa idx1 "$m" && [ -z "$decoder" ] && [ "$found" = "$streams" ]; then
    pass "$name: the movie is whole ($(stat -c %s "$m") bytes, $found)"
  else
    fail "$name: movie header '$head', streams '$found', decoder: $(echo "$decoder" | head -n 3 | tr '\n' ' ')"
  fi
}

# The settings of the run saved, the user's time-outs (30 s, 60 s) back in place.
check_saved() {
  local name="$1" settings="$2" registry="$run/root/registry.reg"
  if grep -qF "$settings" "$registry" && grep -q '"BatteryTimeout"=dword:0000001e' "$registry" &&
    grep -q '"ACTimeout"=dword:0000003c' "$registry" && ! grep -qi 7fffffff "$registry"; then
    pass "$name: settings saved, backlight time-outs restored"
  else
    fail "$name: registry: $(tr '\n' ' ' <"$registry" 2>/dev/null)"
  fi
}

check_status() {
  local name="$1" expected="$2" code="$3"
  [ "$code" -eq "$expected" ] && pass "$name: exit status $code" || fail "$name: exit status $code, expected $expected; $(tail -n 5 "$run/err" | tr '\n' ' ')"
  local crash='terminate called|Aborted|core dumped|Segmentation|XIO|X connection|X Error of failed request'
  if grep -qE "$crash" "$run/err"; then
    fail "$name: $(grep -E "$crash" "$run/err" | head -n 2)"
  fi
}

signal_number() { kill -l "$1"; }
runs=0

# A camera that reads raw pictures from a pipe, so the test decides when its stream stalls or ends.
PipeCamera="gst:filesrc location=$work/camera.pipe ! rawvideoparse width=640 height=480 format=uyvy framerate=25/1"
head -c $((640 * 480 * 2)) /dev/zero | tr '\0' '\200' >"$work/frame.uyvy"

# --- A signal to a window recording a movie -----------------------------------------------------
start_x signals
for signal in TERM INT HUP; do
  name="SIG$signal to a recording window"
  start --camera synthetic --mic synthetic || continue
  change_and_record "$name" || continue
  kill -"$signal" "$pid"
  wait_exit; code=$?
  check_status "$name" $((128 + $(signal_number "$signal"))) "$code"
  said "SIG$signal: saving and ending" || fail "$name: no line about the signal"
  check_movie "$name" "audio video "
  check_saved "$name" "$ChangedSettings"
done

# --- Signals to --headless runs, at the start-up line and once recording; HUP under nohup -----------
while read -r name ignore signals moment; do
  IGNORE=${ignore#-} start --headless --camera synthetic --mic none || continue
  if [ "$moment" = running ]; then
    printf 'right\naction\n' >"$run/in"  # Video, recording
    await movie_grew || fail "$name: the scripted movie did not start"
    # The keep-on has written its value: the restore has something to undo.
    await grep -qi 7fffffff "$run/root/registry.reg" || fail "$name: no keep-on"
  fi
  for signal in ${signals//,/ }; do kill -"$signal" "$pid"; done
  wait_exit; code=$?
  last=${signals##*,}
  check_status "$name" $((128 + $(signal_number "$last"))) "$code"
  [ "$(grep -c 'saving and ending' "$run/err")" -eq 1 ] && said "SIG$last: saving" ||
    fail "$name: the signal lines: $(tr '\n' ' ' <"$run/err")"
  if [ "$moment" = running ]; then
    check_movie "$name" "video "
    check_saved "$name" "$VideoSettings"
  else
    check_saved "$name" "$DefaultSettings"
  fi
done <<'EOF'
headless-SIGTERM-at-start     -   TERM     start
headless-SIGINT-at-start      -   INT      start
headless-SIGHUP-at-start      -   HUP      start
headless-SIGTERM-running      -   TERM     running
headless-SIGINT-running       -   INT      running
headless-SIGHUP-running       -   HUP      running
headless-nohup-HUP-then-TERM  HUP HUP,TERM   running
EOF

# --- A second signal while the shutdown hangs -----------------------------------------------------
# The camera reads a pipe that stays open once its 250 frames are written: closing the camera
# then waits for a read that never returns. The movie is finished before the camera is closed.
name="a second signal during a hanging shutdown"
mkfifo "$work/camera.pipe"
exec 7<>"$work/camera.pipe"
(for _ in $(seq 250); do cat "$work/frame.uyvy"; done) >&7 &
feeder=$!
if start --camera "$PipeCamera" --mic none &&
  change_and_record "$name"; then
  wait "$feeder"
  feeder=""
  kill -TERM "$pid"
  if await movie_finished && alive; then
    started=$(date +%s%N)
    kill -INT "$pid"
    wait_exit; code=$?
    took=$((($(date +%s%N) - started) / 1000000))
    check_status "$name" 130 "$code"
    [ "$took" -lt 3000 ] && pass "$name: ended ${took} ms after it" || fail "$name: ended ${took} ms after it"
    check_movie "$name" "video "
  else
    fail "$name: the shutdown did not hang with the movie finished (alive: $(alive && echo yes || echo no))"
  fi
fi
exec 7>&-
rm -f "$work/camera.pipe"

# --- The X server ends under a recording ----------------------------------------------------------
name="the display lost while recording"
start_x lost
if start --camera synthetic --mic synthetic && change_and_record "$name"; then
  kill "$server"
  wait_exit; code=$?
  check_status "$name" 1 "$code"
  said "display went away" || fail "$name: no line about the display"
  check_movie "$name" "audio video "
  check_saved "$name" "$ChangedSettings"
fi
export DISPLAY=":$(head -n 1 "$work/signals.display")"

# --- Another client destroys the window, while a movie records and idle in Live -------------------
# The program draws into the dead window until it has seen the end: those requests fail, and
# neither Xlib's own answer (ending the process) nor a line per failed request may show.
while read -r name mic moment; do
  start --camera synthetic --mic "$mic" || continue
  if [ "$moment" = recording ]; then
    change_and_record "$name" || continue
  else
    await grep -qi 7fffffff "$run/root/registry.reg" || fail "$name: no keep-on"
  fi
  xdotool windowclose "$win"
  wait_exit; code=$?
  check_status "$name" 0 "$code"
  [ "$(grep -c 'window was destroyed by another program: saving and ending' "$run/err")" -eq 1 ] ||
    fail "$name: the lines: $(tr '\n' ' ' <"$run/err")"
  ! said 'X error' || fail "$name: errors on the dead window were said: $(grep 'X error' "$run/err" | head -n 2)"
  if [ "$moment" = recording ]; then
    check_movie "$name" "audio video "
    check_saved "$name" "$ChangedSettings"
  else
    check_saved "$name" "$DefaultSettings"
  fi
done <<'EOF'
window-destroyed-while-recording  synthetic  recording
window-destroyed-in-live          none       live
EOF

# --- A camera and a microphone that stop during a movie ---------------------------------------------
# The camera's pipe closes once the movie runs; the microphone's stream ends 7.7 s after the
# movie started it. The movie pauses with its menu: Down and Return then save it.
while read -r name camera mic line streams; do
  line=${line//_/ }
  camera=${camera//_/ }
  if [ "$camera" = pipe ]; then
    mkfifo "$work/camera.pipe"
    (while cat "$work/frame.uyvy"; do :; done) >"$work/camera.pipe" &
    feeder=$!
    camera=$PipeCamera
  fi
  start --camera "$camera" --mic "${mic//_/ }" || continue
  change_and_record "$name" || continue
  if [ -n "$feeder" ]; then
    kill "$feeder"  # the picture being written is the last one
    wait "$feeder" 2>/dev/null
    feeder=""
  fi
  await said "$line" || { fail "$name: no line '$line'"; continue; }
  xdotool key --delay 150 Down Return
  await movie_finished && alive && pass "$name: the movie was paused and saved" || fail "$name: the movie was not paused"
  check_movie "$name" "${streams//_/ }"
  [ "$(grep -c "$line" "$run/err")" -eq 1 ] || fail "$name: $(grep -c "$line" "$run/err") lines about it"
  xdotool key ctrl+q
  wait_exit; code=$?
  check_status "$name" 0 "$code"
done <<'EOF'
the-camera-stops  pipe       synthetic  camera_stopped  audio_video_
the-mic-stops     synthetic  gst:audiotestsrc_is-live=true_num-buffers=60  microphone_stopped  audio_video_
EOF

if [ "$failures" -ne 0 ]; then
  echo "--- the last run's output:"
  tail -n 30 "$run/out" "$run/err"
fi
echo "$((failures == 0 ? 1 : 0)) passed, $((failures == 0 ? 0 : 1)) failed"
[ "$failures" -eq 0 ]
