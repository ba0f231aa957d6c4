# Sourced by end-to-end scripts: an X server of their own and the real program in its window,
# driven with real key events. The script sets bin (the programs) and work (a scratch folder)
# before it sources this file, and calls x_start once.

failures=0
pid=""
xvfb=""
win=""

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

x_stop() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  pid=""
  xvfb=""
}

# Xvfb picks a free display itself and writes its number once it accepts connections.
x_start() {
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  for _ in $(seq 300); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || { echo "e2e: Xvfb did not start: $(head -c 300 "$work/xvfb.log")"; exit 1; }
  export DISPLAY=":$(head -n 1 "$work/display")"
  export SDL_AUDIODRIVER=dummy
  # Xvfb has no GPU: SDL draws in software (a GL driver would add threads of its own).
  export SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0
}

# app_start LOG ARGS...: the program with ARGS, its output in LOG; waits for its window.
app_start() {
  local log=$1
  shift
  "$bin/lumeko" --scale 2 "$@" >"$log" 2>&1 &
  pid=$!
  win=""
  for _ in $(seq 300); do
    win=$(xdotool search --all --pid "$pid" --name '^Lumeko$' 2>/dev/null | head -n 1)
    [ -n "$win" ] && break
    sleep 0.1
  done
  [ -n "$win" ] || { fail "the window did not appear"; tail -n 60 "$log"; return 1; }
  xdotool windowfocus --sync "$win" 2>/dev/null || xdotool windowfocus "$win"
  sleep 1.5
}

key() {
  for k in "$@"; do
    xdotool key --clearmodifiers "$k"
    sleep 0.35
  done
}

# Waits for the program to end; its exit code, or 124 when it is still running after 20 s.
wait_exit() {
  for _ in $(seq 200); do
    kill -0 "$pid" 2>/dev/null || { wait "$pid"; local code=$?; pid=""; return $code; }
    sleep 0.1
  done
  return 124
}

quit() { key ctrl+q; wait_exit; }

# await SECONDS COMMAND...: polls COMMAND every 0.1 s until it succeeds; false after SECONDS.
await() {
  local tries=$(($1 * 10))
  shift
  for _ in $(seq "$tries"); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
