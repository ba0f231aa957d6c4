#!/usr/bin/env bash
# The real program in a real window under Xvfb, driven with real key and click events, checked
# from outside: the files it leaves, the settings it keeps, its exit codes.
#   tests/e2e/EndToEnd.sh BIN_DIR [STORM_SECONDS]
set -uo pipefail
bin="${1:?usage: EndToEnd.sh BIN_DIR [STORM_SECONDS]}"
storm_seconds="${2:-30}"
for tool in Xvfb xdotool ffmpeg; do
  command -v "$tool" >/dev/null || { echo "e2e: $tool is missing"; exit 1; }
done

work=$(mktemp -d /tmp/lumeko-e2e.XXXXXX)
root="$work/root"
mkdir -p "$root"
failures=0
pid=""
xvfb=""

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  [ -n "${KEEP:-}" ] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display itself and writes its number once it accepts connections.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 300); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "e2e: Xvfb did not start: $(head -c 300 "$work/xvfb.log")"; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")"
export SDL_AUDIODRIVER=dummy
# Xvfb has no GPU: SDL draws in software (a GL driver would add threads of its own).
export SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0

start() {
  "$bin/lumeko" --root "$root" --camera synthetic --mic synthetic --scale 2 "$@" >>"$work/lumeko.log" 2>&1 &
  pid=$!
  win=""
  for _ in $(seq 300); do
    win=$(xdotool search --all --pid "$pid" --name '^Lumeko$' 2>/dev/null | head -n 1)
    [ -n "$win" ] && break
    sleep 0.1
  done
  [ -n "$win" ] || { fail "the window did not appear"; tail -n 60 "$work/lumeko.log"; return 1; }
  xdotool windowfocus --sync "$win" 2>/dev/null || xdotool windowfocus "$win"
  sleep 1.5
}
key() {
  for k in "$@"; do
    xdotool key --clearmodifiers "$k"
    sleep 0.35
  done
}
# A tap on landscape point (X, Y) of the 320x240 picture, shown at scale 2.
tap() { xdotool mousemove --window "$win" $(($1 * 2 + 1)) $(($2 * 2 + 1)) click 1; sleep 0.35; }
# Waits for the program to end; its exit code, or 124 when it is still running after 10 s.
wait_exit() {
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || { wait "$pid"; local code=$?; pid=""; return $code; }
    sleep 0.1
  done
  return 124
}
quit() { key ctrl+q; wait_exit; }
count() { find "$root/My Documents/$1" -maxdepth 1 -name "*.$2" 2>/dev/null | wc -l; }
# Every file decodes without a single message from an independent decoder.
decodes() { [ -z "$(ffmpeg -nostdin -v error -i "$1" -f null - 2>&1)" ]; }
next_second() { sleep 1.1; }
# Waits up to 15 s until folder $1 holds $3 files ending in .$2: a slow machine (a sanitizer build)
# takes a shot later than a fast one, and the next key must not arrive before it.
await_count() {
  for _ in $(seq 150); do
    [ "$(count "$1" "$2")" -eq "$3" ] && return 0
    sleep 0.1
  done
  return 1
}

# --- A photo kept, a photo deleted -------------------------------------------------------------
start || exit 1
key Return; await_count 'My Pictures' jpg 1; sleep 0.5; key Return
await_count 'My Pictures' jpg 1 && pass "photo kept" || fail "photo kept: $(count 'My Pictures' jpg) files"
next_second
key Return; await_count 'My Pictures' jpg 2; sleep 0.5; key Down Return
await_count 'My Pictures' jpg 1 && pass "photo deleted" || fail "photo deleted: $(count 'My Pictures' jpg) files"
photo=$(find "$root/My Documents/My Pictures" -name '*.jpg' | head -n 1)
[ -n "$photo" ] && decodes "$photo" && pass "the photo decodes" || fail "the photo does not decode"

# --- An interval series of 10 seconds stores 3 photos ------------------------------------------
next_second
key Right Right Return
sleep 10.2
key Return
[ "$(count 'My Pictures' jpg)" -eq 4 ] && pass "interval series" || fail "interval series: $(count 'My Pictures' jpg) files"

# --- A movie paused, continued and saved; a movie discarded -----------------------------------
key Left  # Video
key Return; await_count 'My Videos' avi 1; sleep 2; key Return; sleep 0.5
key Return; sleep 1.5; key Return; sleep 0.5
key Down Return
movie=$(find "$root/My Documents/My Videos" -name '*.avi' | head -n 1)
if [ -n "$movie" ] && [ -z "$(ffprobe -v error "$movie" 2>&1)" ] && decodes "$movie"; then
  streams=$(ffprobe -v error -show_entries stream=codec_type -of csv=p=0 "$movie" | sort | tr '\n' ' ')
  [ "$streams" = "audio video " ] && pass "movie saved with sound" || fail "movie streams: $streams"
else
  fail "movie saved: ${movie:-none}"
fi
next_second
key Return; await_count 'My Videos' avi 2; sleep 1; key Return; sleep 0.5; key Down Down Return
await_count 'My Videos' avi 1 && pass "movie discarded" || fail "movie discarded: $(count 'My Videos' avi) files"

# --- Activation follows visibility: another window's focus changes nothing, hiding pauses -------
other_root="$work/other"
mkdir -p "$other_root"
"$bin/lumeko" --root "$other_root" --camera synthetic --mic none --scale 1 >>"$work/lumeko.log" 2>&1 &
other=$!
other_win=""
for _ in $(seq 300); do
  other_win=$(xdotool search --all --pid "$other" --name '^Lumeko$' 2>/dev/null | head -n 1)
  [ -n "$other_win" ] && break
  sleep 0.1
done
xdotool windowfocus --sync "$win"  # a new window takes the focus when it is mapped
next_second
key Return; await_count 'My Videos' avi 2
started=$(date +%s.%N)
[ -n "$other_win" ] && xdotool windowfocus --sync "$other_win"
sleep 2.5
xdotool windowunmap --sync "$win"
hidden=$(date +%s.%N)
sleep 1
xdotool windowmap --sync "$win"
xdotool windowfocus --sync "$win" 2>/dev/null
sleep 1
key Down Return  # the movie paused when hidden: Save movie
kill "$other" 2>/dev/null; wait "$other" 2>/dev/null
movie=$(find "$root/My Documents/My Videos" -name '*.avi' -newer "$work/display" -printf '%T@ %p\n' | sort -n | tail -n 1 | cut -d' ' -f2-)
seconds=$(ffprobe -v error -select_streams v -show_entries stream=duration -of csv=p=0 "$movie" 2>/dev/null)
visible=$(awk -v a="$started" -v b="$hidden" 'BEGIN { print b - a }')
if [ -n "$other_win" ] && [ -n "$seconds" ] && decodes "$movie" &&
   awk -v s="$seconds" -v v="$visible" 'BEGIN { exit !(s >= 2.0 && s <= v + 1.0) }'; then
  pass "recording goes on with the focus elsewhere and pauses when hidden ($seconds s of $visible s shown)"
else
  fail "visibility: movie ${movie:-none} of ${seconds:-?} s, shown for $visible s, other window ${other_win:-missing}"
fi

# --- A menu change that persists across a restart ---------------------------------------------
key Right  # Interval
key Left Left  # Photo
key b Down Return Right  # root menu, Photo, Size: one choice on
quit; code=$?
[ "$code" -eq 0 ] && pass "Ctrl+Q exits 0" || fail "Ctrl+Q exit code $code"
expected='"Settings"="4,4,3,4,0,0,0,0,0,0,0,5,5,0,5,2,0,0,1,0,9,"'
grep -qF "$expected" "$root/registry.reg" && pass "the size change was saved" || fail "registry after the change: $(cat "$root/registry.reg")"
start || exit 1
quit
grep -qF "$expected" "$root/registry.reg" && pass "the size change persists" || fail "registry after a restart: $(cat "$root/registry.reg")"

# --- The close mark, and a second start ------------------------------------------------------
start || exit 1
"$bin/lumeko" --root "$root" --camera synthetic --mic none >>"$work/lumeko.log" 2>&1
second=$?
[ "$second" -eq 0 ] && kill -0 "$pid" 2>/dev/null && pass "a second start exits 0, the first runs on" || fail "second start: exit $second"
tap 312 6
wait_exit; code=$?
[ "$code" -eq 0 ] && pass "the close mark ends the program" || fail "close mark: exit $code"

# --- A quiet start without a sound device: one line of ours, none of the sound library's -------
before=$(wc -l <"$work/lumeko.log")
SDL_AUDIODRIVER=alsa ALSA_CARD=99 start || exit 1
quit
said=$(tail -n +$((before + 1)) "$work/lumeko.log" | grep -v '^Lumeko: ')
[ "$said" = "lumeko: no sound device; the shutter click is off" ] && pass "a quiet start without sound" ||
  fail "a start without sound said: $said"

# --- A storm of random keys and clicks while recording -----------------------------------------
start || exit 1
key Right Return  # Video, recording
keys=(Return space Up Down Left Right)
events=0
end=$((SECONDS + storm_seconds))
while [ $SECONDS -lt $end ]; do
  if [ $((RANDOM % 4)) -eq 0 ]; then
    # Clicks come in pairs at one point so a menu they open is closed again: the storm never
    # reaches the main menu's Exit. The close mark's cell is left alone.
    x=$((RANDOM % 300)); y=$((16 + RANDOM % 224))
    xdotool mousemove --window "$win" $((x * 2 + 1)) $((y * 2 + 1)) click 1 click 1
    events=$((events + 2))
  else
    xdotool key "${keys[RANDOM % ${#keys[@]}]}"
    events=$((events + 1))
  fi
  sleep 0.0$((RANDOM % 8))
done
echo "storm: $events events in ${storm_seconds}s"
sleep 1
kill -0 "$pid" 2>/dev/null && pass "alive after the storm" || fail "the program ended during the storm"
quit; code=$?
[ "$code" -eq 0 ] && pass "Ctrl+Q after the storm exits 0" || fail "exit after the storm: $code"
damaged=0
files=0
while IFS= read -r -d '' file; do
  files=$((files + 1))
  decodes "$file" || {
    damaged=$((damaged + 1))
    echo "damaged: $file ($(stat -c %s "$file") bytes): $(ffmpeg -nostdin -v error -i "$file" -f null - 2>&1 | head -n 3 | tr '\n' ' ')"
  }
done < <(find "$root/My Documents" -type f -print0)
[ "$damaged" -eq 0 ] && pass "all $files files decode" || fail "$damaged of $files files are damaged"

if [ "$failures" -ne 0 ]; then
  echo "--- free space where the files go: $(df -h --output=avail "$work" | tail -n 1)"
  echo "--- the program's output (last 60 lines):"
  tail -n 60 "$work/lumeko.log"
fi
echo "$((failures == 0 ? 1 : 0)) passed, $((failures == 0 ? 0 : 1)) failed"
[ "$failures" -eq 0 ]
