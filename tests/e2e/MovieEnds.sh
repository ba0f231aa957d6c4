#!/usr/bin/env bash
# Movies that end badly, with the real program in a real window:
#  - a real full disk: the device root on a 3 MB tmpfs in a private mount namespace; a movie
#    recorded until the disk is full pauses by itself, is saved, and the program quits;
#  - a crash: kill -9 while a movie records; the next start repairs it.
# Every movie left must be whole (its index, valid sizes, nothing after the index) and decode
# without a message; the settings file keeps the user's backlight time-outs and the run's settings.
#   tests/e2e/MovieEnds.sh BIN_DIR
set -uo pipefail
bin="${1:?usage: MovieEnds.sh BIN_DIR}"
bin=$(cd "$bin" && pwd)
for tool in Xvfb xdotool ffmpeg ffprobe unshare mount; do
  command -v "$tool" >/dev/null || { echo "e2e: $tool is missing"; exit 1; }
done

# The mounts of this test are its own: the script runs again in a private mount namespace.
if [ -z "${LUMEKO_E2E_NAMESPACE:-}" ]; then
  if ! why=$(unshare --mount --propagation private true 2>&1); then
    echo "e2e: cannot make a private mount namespace (unshare --mount needs root or CAP_SYS_ADMIN): $why"
    exit 1
  fi
  LUMEKO_E2E_NAMESPACE=1 exec unshare --mount --propagation private "$0" "$@"
fi

work=$(mktemp -d /tmp/lumeko-movie-ends.XXXXXX)
cleanup() {
  x_stop
  mountpoint -q "$work/disk" && umount "$work/disk"
  [ -n "${KEEP:-}" ] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT
source "$(dirname "$0")/XSession.sh"

le32() { od -An -tu4 -j "$2" -N4 "$1" | tr -d ' \n'; }
tag() { dd if="$1" bs=1 skip="$2" count=4 2>/dev/null; }

# What is wrong with a movie as a file; nothing when it is whole.
movie_problems() {
  local file=$1 size end index
  size=$(stat -c %s "$file")
  [ "$size" -ge 356 ] && [ "$(tag "$file" 0)" = RIFF ] && [ "$(tag "$file" 344)" = movi ] || { echo "no movie header"; return; }
  [ "$(le32 "$file" 4)" -eq $((size - 8)) ] || echo "RIFF size $(le32 "$file" 4) in a file of $size bytes"
  end=$(($(le32 "$file" 340) + 344))
  [ "$(tag "$file" "$end")" = idx1 ] || { echo "no idx1 where the movi list ends ($end of $size)"; return; }
  index=$(le32 "$file" $((end + 4)))
  [ $((end + 8 + index)) -eq "$size" ] || echo "$((size - end - 8 - index)) bytes after the index"
  [ $(($(le32 "$file" 44) & 16)) -ne 0 ] || echo "no has-index flag"
}

# ffprobe and ffmpeg say nothing, and every picture is a whole JPEG stream: start of image to end
# of image (the demuxer hands on the even size the index gives, so an odd stream keeps its pad byte).
movie_decodes() {
  local file=$1 frames="$work/frames" said
  said=$(ffprobe -v error "$file" 2>&1; ffmpeg -nostdin -v error -i "$file" -f null - 2>&1)
  [ -z "$said" ] || { echo "$said" | head -n 3; return 1; }
  rm -rf "$frames" && mkdir -p "$frames"
  ffmpeg -nostdin -v error -i "$file" -map 0:v -c:v copy -f image2 "$frames/%05d.jpg" || return 1
  local count=0
  for jpeg in "$frames"/*.jpg; do
    local end
    end=$(tail -c 3 "$jpeg" | od -An -tx1 | tr -d ' \n')
    [ "$(head -c 2 "$jpeg" | od -An -tx1 | tr -d ' \n')" = ffd8 ] && { [ "${end:2}" = ffd9 ] || [ "$end" = ffd900 ]; } ||
      { echo "picture $jpeg is cut short (it ends ...$end)"; return 1; }
    count=$((count + 1))
  done
  [ "$count" -gt 0 ] || { echo "no picture"; return 1; }
  echo "$count pictures"
}

check_movie() {
  local what=$1 file=$2 problems said
  problems=$(movie_problems "$file")
  [ -z "$problems" ] && pass "$what: index, sizes, nothing after the index" || fail "$what: $problems"
  said=$(movie_decodes "$file") && pass "$what decodes ($said)" || fail "$what does not decode: $said"
}

movies() { find "$1/My Documents/My Videos" -maxdepth 1 -name '*.avi' 2>/dev/null; }
size_of() { stat -c %s "$1" 2>/dev/null || echo 0; }
avail_kb() { df --output=avail -k "$1" | tail -n 1 | tr -d ' '; }

x_start

# --- A real full disk -----------------------------------------------------------------------------
mkdir -p "$work/disk"
if ! mount -t tmpfs -o size=3m tmpfs "$work/disk"; then
  echo "e2e: cannot mount a 3 MB tmpfs on $work/disk"
  exit 1
fi
root="$work/disk/root"
app_start "$work/full.log" --root "$root" --camera synthetic --mic synthetic || exit 1
has_movie() { [ -n "$(movies "$root")" ]; }
key Right Return  # Video mode, recording
await 15 has_movie || fail "no movie was started"
movie=$(movies "$root" | head -n 1)
# The movie pauses by itself when a write finds the disk full: it stops growing with the disk full.
full_and_still() {
  local before
  before=$(size_of "$movie")
  sleep 1.5
  [ "$(size_of "$movie")" -eq "$before" ] && [ "$(avail_kb "$work/disk")" -lt 512 ]
}
if await 90 full_and_still; then
  pass "the movie paused on a full disk at $(size_of "$movie") bytes ($(avail_kb "$work/disk") KB free)"
else
  fail "the movie did not stop on a full disk: $(size_of "$movie") bytes, $(avail_kb "$work/disk") KB free"
fi
key Down Return  # "Save movie"
# Whatever room the movie's end left is taken, so the program ends on a full disk as well.
dd if=/dev/zero of="$work/disk/filler" bs=4k 2>/dev/null
[ "$(avail_kb "$work/disk")" -eq 0 ] || fail "the disk did not fill: $(avail_kb "$work/disk") KB free"
quit; code=$?
[ "$code" -eq 0 ] && pass "Ctrl+Q on a full disk exits 0" || fail "exit code $code on a full disk"
check_movie "the movie from a full disk" "$movie"
grep -q "lumeko: movie $movie was cut short: No space left on device" "$work/full.log" &&
  pass "one line says the movie was cut short" || fail "no line about the cut-short movie: $(grep lumeko: "$work/full.log")"
registry="$root/registry.reg"
grep -q '"BatteryTimeout"=dword:0000001e' "$registry" && grep -q '"ACTimeout"=dword:0000003c' "$registry" &&
  pass "the backlight time-outs are the user's" ||
  fail "backlight time-outs after a full disk: $(grep Timeout "$registry" 2>/dev/null | tr '\n' ' ')"
grep -qF '"Settings"="4,4,3,4,0,0,0,0,0,0,1,5,4,0,5,2,0,0,1,0,9,"' "$registry" &&
  pass "the run's settings (Video mode) were saved" ||
  fail "settings after a full disk: $(grep Settings "$registry" 2>/dev/null)"
[ -n "${KEEP:-}" ] && cp "$movie" "$work/full.avi"
umount "$work/disk"

# --- kill -9 while recording ----------------------------------------------------------------------
root="$work/crash"
app_start "$work/crash.log" --root "$root" --camera synthetic --mic synthetic || exit 1
key Right Return
await 15 has_movie || fail "no movie was started"
movie=$(movies "$root" | head -n 1)
grown() { [ "$(size_of "$movie")" -gt 300000 ]; }
await 30 grown || fail "the movie did not grow: $(size_of "$movie") bytes"
kill -9 "$pid"
wait "$pid" 2>/dev/null
pid=""
[ "$(tag "$movie" 0)" = RIFF ] && [ "$(le32 "$movie" 340)" -eq 0 ] &&
  pass "the killed movie has its provisional header" || fail "the killed movie starts with $(tag "$movie" 0)"
said=$(ffprobe -v error "$movie" 2>&1) && [ -z "$said" ] && pass "players read the unfinished movie" || fail "ffprobe on the unfinished movie: $said"
app_start "$work/restart.log" --root "$root" --camera synthetic --mic none || exit 1
line="lumeko: repaired movie $movie (it was cut off while it was recorded)"
await 15 grep -qxF "$line" "$work/restart.log" && pass "the next start repaired it, and said so" ||
  fail "no repair line: $(cat "$work/restart.log")"
quit; code=$?
[ "$code" -eq 0 ] || fail "exit code $code after the repair"
[ "$(grep -c 'repaired movie' "$work/restart.log")" -eq 1 ] || fail "repair lines: $(grep -c 'repaired movie' "$work/restart.log")"
check_movie "the repaired movie" "$movie"
app_start "$work/again.log" --root "$root" --camera synthetic --mic none || exit 1
quit
grep -q 'repaired movie' "$work/again.log" && fail "a whole movie was repaired again" || pass "a whole movie is left alone"

if [ "$failures" -ne 0 ]; then
  for log in full crash restart; do
    echo "--- $log.log (last 20 lines):"
    tail -n 20 "$work/$log.log" 2>/dev/null
  done
fi
echo "$((failures == 0 ? 1 : 0)) passed, $((failures == 0 ? 0 : 1)) failed"
[ "$failures" -eq 0 ]
