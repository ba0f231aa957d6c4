#!/usr/bin/env bash
# The real program with cameras shaped as real ones: GStreamer test sources with a webcam's caps
# (16:9 only, JPEG only, 640x480 only, one that never gives a picture, one that fails in the live
# picture) and a real PipeWire daemon with and without cameras of its own.
#   tests/e2e/Cameras.sh BIN_DIR
set -uo pipefail
bin="${1:?usage: Cameras.sh BIN_DIR}"
here=$(cd "$(dirname "$0")" && pwd)
for tool in Xvfb xdotool ffmpeg ffprobe python3 gst-launch-1.0; do
  command -v "$tool" >/dev/null || { echo "e2e: $tool is missing"; exit 1; }
done
work=$(mktemp -d /tmp/lumeko-cameras.XXXXXX)
. "$here/XSession.sh"
. "$here/PipeWireSession.sh"
cleanup() {
  x_stop
  pipewire_stop
  [ -n "${KEEP:-}" ] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT

# A ball that stands still in the middle of the picture, at a real camera's rate.
ball="videotestsrc pattern=ball num-buffers=1 ! imagefreeze is-live=true ! videorate"
wide="gst:$ball ! video/x-raw,width=1280,height=720,framerate=30/1"
jpeg_only="gst:$ball ! video/x-raw,width=1280,height=720,framerate=30/1 ! jpegenc"
vga_only="gst:$ball ! video/x-raw,width=640,height=480,framerate=30/1"
stalled="gst:videotestsrc is-live=true ! valve drop=true"
failing="gst:videotestsrc is-live=true ! video/x-raw,framerate=30/1 ! identity error-after=25"
settings() {  # ROOT PHOTO_SIZE VIDEO_SIZE: the settings of a first run, with those size choices
  mkdir -p "$1"
  printf 'Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\Norvane\\Lumeko]\n"Settings"="4,4,3,4,0,0,0,0,0,0,0,5,%s,0,5,%s,0,0,1,0,9,"\n' "$2" "$3" >"$1/registry.reg"
}
newest() { find "$1" -name "*.$2" -printf '%T@ %p\n' 2>/dev/null | sort -n | tail -n 1 | cut -d' ' -f2-; }
decodes() { [ -n "$1" ] && [ -z "$(ffmpeg -nostdin -v error -i "$1" -f null - 2>&1)" ]; }

# The ball's box in the first picture of FILE: "WIDTH HEIGHT RATIO" of the box of bright pixels.
ball_box() {
  ffmpeg -nostdin -v error -i "$1" -frames:v 1 -f image2pipe -vcodec pgm - | python3 -c '
import sys
data = sys.stdin.buffer.read()
fields = data.split(maxsplit=4)
w, h = int(fields[1]), int(fields[2])
pixels = fields[4][-w * h:]
xs = [i % w for i, v in enumerate(pixels) if v > 128]
ys = [i // w for i, v in enumerate(pixels) if v > 128]
if not xs: print("0 0 0"); sys.exit()
bw, bh = max(xs) - min(xs) + 1, max(ys) - min(ys) + 1
print(bw, bh, round(bw / bh, 3))'
}
round_ball() {  # NAME FILE
  local box
  box=$(ball_box "$2")
  awk -v r="${box##* }" 'BEGIN { exit !(r >= 0.85 && r <= 1.15) }' &&
    pass "$1: the ball stays round (box ${box% *}, ratio ${box##* })" || fail "$1: the ball's box ${box:-none}"
}

# headless NAME CAMERA SCRIPT [ARGS]: a scripted run on a root of its own; its code in $code.
headless() {
  local name="$1" camera="$2" script="$3"
  shift 3
  printf "$script" | "$bin/lumeko" --headless --root "$work/$name" --camera "$camera" --mic none "$@" \
    >"$work/$name.out" 2>"$work/$name.err"
  code=$?
}
photo='action\nwait 300\n'
movie='right\naction\nwait 2000\naction\ndown\naction\n'  # Video mode, 2 s, "Save movie"

# --- Modes: no stretched picture, JPEG modes decoded, a small camera scaled up with a word ------
headless wide-photo "$wide" "$photo"
round_ball "16:9 camera, 640x480 photo" "$(newest "$work/wide-photo" jpg)"
settings "$work/wide-large" 6 2  # photos 1280x960
headless wide-large "$wide" "$photo"
round_ball "16:9 camera, 1280x960 photo" "$(newest "$work/wide-large" jpg)"
grep -q "gives pictures of 1280x720: those of 1280x960 are scaled up" "$work/wide-large.err" &&
  pass "a crop smaller than the photo is named" || fail "no word of scaling up: $(cat "$work/wide-large.err")"
settings "$work/wide-movie" 4 4  # movies 640x480
headless wide-movie "$wide" "$movie"
m=$(newest "$work/wide-movie" avi)
decodes "$m" && round_ball "16:9 camera, movie" "$m" || fail "16:9 camera: no movie that decodes (${m:-none})"

headless jpeg-photo "$jpeg_only" "$photo"
decodes "$(newest "$work/jpeg-photo" jpg)" && pass "JPEG-only camera: the photo decodes" ||
  fail "JPEG-only camera: photo; $(cat "$work/jpeg-photo.err")"
headless jpeg-movie "$jpeg_only" "$movie"
m=$(newest "$work/jpeg-movie" avi)
frames=$(ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames -of csv=p=0 "$m" 2>/dev/null)
decodes "$m" && [ "${frames:-0}" -ge 10 ] && pass "JPEG-only camera: the movie decodes ($frames frames)" ||
  fail "JPEG-only camera: movie ${m:-none} of ${frames:-?} frames; $(cat "$work/jpeg-movie.err")"

settings "$work/vga-large" 6 2
headless vga-large "$vga_only" "$photo"
grep -q "gives pictures of 640x480: those of 1280x960 are scaled up" "$work/vga-large.err" &&
  [ "$(ffprobe -v error -show_entries stream=width,height -of csv=p=0 "$(newest "$work/vga-large" jpg)")" = "1280,960" ] &&
  pass "640x480-only camera: a 1280x960 photo, scaled up with one line" || fail "640x480-only camera: $(cat "$work/vga-large.err")"

# --- A camera that gives no picture: a script ends at once, a window stays usable --------------
headless stalled "$stalled" "$photo"
[ "$code" -eq 2 ] && grep -q "no picture within 5 seconds" "$work/stalled.err" &&
  pass "headless, no picture: exit 2 with the reason" || fail "headless, no picture: exit $code, $(cat "$work/stalled.err")"

x_start
# grab FILE: the window's picture, in grey.
grab() {
  eval "$(xdotool getwindowgeometry --shell "$win")"
  ffmpeg -nostdin -v error -y -f x11grab -video_size "${WIDTH}x${HEIGHT}" -i "$DISPLAY+$X,$Y" -frames:v 1 \
    -f rawvideo -pix_fmt gray "$1"
}
lit() { python3 -c 'import sys; print(sum(v > 128 for v in open(sys.argv[1], "rb").read()))' "$1"; }
seconds_since() { awk -v a="$1" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }'; }

# window_start NAME ARGS...: the program in a window; how long the window took in $took.
window_start() {
  local name="$1"
  shift
  started=$(date +%s.%N)
  "$bin/lumeko" --scale 2 --root "$work/$name" --mic none "$@" >"$work/$name.out" 2>"$work/$name.err" &
  pid=$!
  win=""
  for _ in $(seq 100); do
    win=$(xdotool search --all --pid "$pid" --name '^Lumeko$' 2>/dev/null | head -n 1)
    [ -n "$win" ] && break
    sleep 0.05
  done
  took=$(seconds_since "$started")
  [ -n "$win" ] || { fail "$name: no window within 5 s"; return 1; }
}
line_within() {  # NAME SECONDS TEXT: the line on standard error within SECONDS of the start
  await "$2" grep -q "$3" "$work/$1.err" && pass "$1: '$3' after $(seconds_since "$started") s" ||
    fail "$1: no '$3' within $2 s: $(cat "$work/$1.err")"
}
quits_cleanly() {
  quit
  local code=$?
  [ "$code" -eq 0 ] && pass "$1: Ctrl+Q exits 0" || fail "$1: Ctrl+Q exit code $code"
}

if window_start stalled-window --camera "$stalled"; then
  awk -v t="$took" 'BEGIN { exit !(t <= 3) }' && pass "no picture: the window after $took s" || fail "no picture: the window after $took s"
  line_within stalled-window 7 "no picture within 5 seconds"
  sleep 0.5
  grab "$work/no-picture.gray"
  key a
  grab "$work/menu.gray"
  [ "$(lit "$work/no-picture.gray")" -gt 0 ] && ! cmp -s "$work/no-picture.gray" "$work/menu.gray" &&
    pass "no picture: the screen says so and A opens the menu" || fail "no picture: the screen did not change"
  quits_cleanly "no picture"
fi

if window_start failing-window --camera "$failing"; then
  line_within failing-window 5 "the camera stopped"
  sleep 0.5
  grab "$work/gone.gray"
  key a
  grab "$work/gone-menu.gray"
  ! cmp -s "$work/gone.gray" "$work/gone-menu.gray" && pass "camera gone: A opens the menu on the screen" ||
    fail "camera gone: the screen did not change on A"
  key a Return
  grep -q "photo not taken: there is no camera picture" "$work/failing-window.err" &&
    pass "camera gone: a photo is refused with one line" || fail "camera gone: $(cat "$work/failing-window.err")"
  quits_cleanly "camera gone"
  [ -z "$(find "$work/failing-window" -name '*.jpg')" ] && pass "camera gone: no photo file" || fail "camera gone: a photo file was left"
fi

# --- PipeWire: auto finds no camera at once; a camera that blocks is left for the scene --------
pipewire_start || exit 1
"$bin/lumeko" --list-cameras >"$work/list-none.out" 2>&1
[ "$(cat "$work/list-none.out")" = "No camera found." ] && pass "--list-cameras with none" ||
  fail "--list-cameras with none: $(cat "$work/list-none.out")"
if window_start auto-none --camera auto; then
  awk -v t="$took" 'BEGIN { exit !(t <= 3) }' && pass "auto, PipeWire without a camera: the window after $took s" ||
    fail "auto, PipeWire without a camera: the window after $took s"
  line_within auto-none 5 "no camera found; using the synthetic scene"
  quits_cleanly "auto without a camera"
fi

pipewire_add_camera "Test Webcam" "video/x-raw,format=YUY2,width=1280,height=720,framerate=30/1" \
  "pattern=ball num-buffers=1 ! imagefreeze is-live=true" || exit 1
"$bin/lumeko" --list-cameras >"$work/list.out" 2>&1
node=$(sed -n 's/^Test Webcam: --camera \(pipewire:[^:]*\): .*/\1/p' "$work/list.out")
[ -n "$node" ] && grep -q "YUY2 1280x720@30" "$work/list.out" && pass "--list-cameras: $(cat "$work/list.out")" ||
  fail "--list-cameras: $(cat "$work/list.out")"
if [ -n "$node" ]; then
  headless pipewire-photo "$node" "$photo"
  round_ball "a PipeWire camera of 16:9" "$(newest "$work/pipewire-photo" jpg)"
fi
pipewire_stop

pipewire_start || exit 1
pipewire_add_stalled_camera "Stalled Webcam" || exit 1
if window_start auto-stalled --camera auto; then
  awk -v t="$took" 'BEGIN { exit !(t <= 3) }' && pass "auto, a camera that blocks: the window after $took s" ||
    fail "auto, a camera that blocks: the window after $took s"
  line_within auto-stalled 5 "using the synthetic scene"
  quits_cleanly "auto with a camera that blocks"
fi

echo "$failures failed"
[ "$failures" -eq 0 ]
