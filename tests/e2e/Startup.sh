#!/usr/bin/env bash
# The real program's start, checked from outside: the start-up line's words (where photos and
# movies really go, and what cannot be written there), a second start on a root in use (before
# any camera, microphone, display or setting is touched), --mic auto without a microphone, and
# the backlight time-outs of a run that was killed given back by the next one.
#   tests/e2e/Startup.sh BIN_DIR
set -uo pipefail
bin="${1:?usage: Startup.sh BIN_DIR}"
for tool in Xvfb xdotool ffprobe; do
  command -v "$tool" >/dev/null || { echo "e2e: $tool is missing"; exit 1; }
done

work=$(mktemp -d /tmp/lumeko-startup.XXXXXX)
failures=0
pid=""
xvfb=""

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  chmod -R u+w "$work" 2>/dev/null
  [ -n "${KEEP:-}" ] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT

# Starts the program (the arguments after the log name) with standard output and error in
# $work/NAME.out and .err; waits up to 30 s for its start-up line. Its pid goes to $pid.
start() {
  local name="$1"
  shift
  "$@" >"$work/$name.out" 2>"$work/$name.err" &
  pid=$!
  for _ in $(seq 300); do
    grep -q '^Lumeko: ' "$work/$name.out" && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  fail "$name: no start-up line; output: $(cat "$work/$name.out" "$work/$name.err" | head -c 600)"
  return 1
}
# Kills the running program at once, as a crash or a power loss would.
crash() {
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  pid=""
}
# The program's exit code, or 124 when it still runs after 15 s.
wait_exit() {
  for _ in $(seq 150); do
    kill -0 "$pid" 2>/dev/null || { wait "$pid"; local code=$?; pid=""; return $code; }
    sleep 0.1
  done
  return 124
}
expect_line() {  # NAME EXPECTED
  local line
  line=$(grep '^Lumeko: ' "$work/$1.out")
  [ "$line" = "$2" ] && pass "$1: the start-up line" || fail "$1: start-up line
  got:      $line
  expected: $2"
}

# --- The start-up line, headless ------------------------------------------------------------
# Each root is a table row: how it is prepared, the options, and the line it must give.
headless=("$bin/lumeko" --headless --camera synthetic --mic none)
pictures="My Documents/My Pictures"
videos="My Documents/My Videos"

root="$work/plain"
start plain "${headless[@]}" --root "$root" &&
  expect_line plain "Lumeko: photos go to $root/$pictures, movies to $root/$videos"
crash
killed="$root"  # its backlight time-outs hold the keep-on value now; a later run gives them back

root="$work/card-root" card="$work/card"
mkdir -p "$root" "$card"
start card "${headless[@]}" --root "$root" --card "$card" &&
  expect_line card "Lumeko: photos go to $card/$pictures, movies to $card/$videos"
crash

# Save To: photos to main memory, movies to the card.
root="$work/save-to" card="$work/save-to-card"
mkdir -p "$root" "$card"
printf 'Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\Norvane\\Lumeko]\n"Settings"="4,4,3,4,0,0,0,0,0,0,0,5,4,1,5,2,0,0,1,0,9,"\n' >"$root/registry.reg"
start save-to "${headless[@]}" --root "$root" --card "$card" &&
  expect_line save-to "Lumeko: photos go to $root/$pictures, movies to $card/$videos"
crash

root="$work/file"
mkdir -p "$root/My Documents"
echo "not a folder" >"$root/$pictures"
start file "${headless[@]}" --root "$root" &&
  expect_line file "Lumeko: photos go to $root/$pictures (cannot be written: $root/$pictures is not a folder), movies to $root/$videos"
crash

# Something in the way of a save of the settings: the settings file, or the spare a save writes
# into, is a folder.
for name in registry.reg .registry.reg.spare; do
  root="$work/folder-$name"
  mkdir -p "$root/$name/inside"
  start "folder-$name" "${headless[@]}" --root "$root" &&
    expect_line "folder-$name" "Lumeko: photos go to $root/$pictures, movies to $root/$videos; the settings cannot be saved in $root ($root/$name is a folder)"
  crash
done

# A read-only root: a read-only mount in a private mount namespace where we may make one (root
# ignores file modes), else the modes.
root="$work/read-only"
mkdir -p "$root"
if [ "$(id -u)" -eq 0 ]; then
  reason="read-only file system"
  start read-only unshare -m --propagation private sh -c 'mount --bind -o ro "$1" "$1" && shift && exec "$@"' \
    sh "$root" "${headless[@]}" --root "$root"
else
  reason="permission denied"
  chmod a-w "$root"
  start read-only "${headless[@]}" --root "$root"
fi && expect_line read-only "Lumeko: photos go to $root/$pictures (cannot be written: $reason), movies to $root/$videos (cannot be written: $reason); the settings cannot be saved in $root ($reason)"
crash

# --- Options in GNU forms ---------------------------------------------------------------------
# ARGS | exit status | what standard error or the start-up line says
while IFS='|' read -r args status said; do
  eval "set -- $args"
  "$bin/lumeko" --headless --mic none "$@" </dev/null >"$work/gnu.out" 2>"$work/gnu.err"
  code=$?
  [ "$code" -eq "$status" ] && grep -qF "$said" "$work/gnu.out" "$work/gnu.err" && pass "options: $args" ||
    fail "options: $args: exit $code, $(cat "$work/gnu.out" "$work/gnu.err")"
done <<OPTIONS
--root="$work/gnu" --camera=synthetic|0|Lumeko: photos go to $work/gnu/$pictures
--root "$work/gnu" --camera synthetic --|0|Lumeko: photos go to $work/gnu/$pictures
--root "$work/gnu" -- --camera=synthetic|2|lumeko: unexpected argument '--camera=synthetic'
--root="$work/gnu" --headless=yes|2|lumeko: unknown option --headless=yes
--root= --camera=synthetic|2|lumeko: --root takes a value
--root="$work/gnu" --fps=61|2|lumeko: --fps takes a number from 1 to 60
OPTIONS

# --- Without --root: the desktop's own folders ----------------------------------------------
# Photos in the Pictures folder's Lumeko, movies in the Videos folder's, the settings under
# ~/.config/lumeko; an earlier version's root (~/.local/share/lumeko) keeps its files, gives its
# settings once, and its unfinished movies are still repaired.
desktop() {  # HOME SCRIPT: a scripted run of the desktop layout for that home folder
  printf "$2" | env -u XDG_DATA_HOME -u XDG_CONFIG_HOME HOME="$1" \
    "$bin/lumeko" --headless --camera synthetic --mic none >"$work/desktop.out" 2>"$work/desktop.err"
}
home="$work/home"
mkdir -p "$home"
desktop "$home" 'action\nwait 300\n'
grep -qx "Lumeko: photos go to $home/Pictures/Lumeko, movies to $home/Videos/Lumeko" "$work/desktop.out" &&
  [ -n "$(find "$home/Pictures/Lumeko" -name '*.jpg')" ] && [ -s "$home/.config/lumeko/registry.reg" ] &&
  pass "without --root: photos in ~/Pictures/Lumeko, settings in ~/.config/lumeko" ||
  fail "without --root: $(cat "$work/desktop.out" "$work/desktop.err"); $(cd "$home" && find . -type f)"

mkdir -p "$home/.config"
printf '# xdg-user-dirs\nXDG_PICTURES_DIR="$HOME/Fotos"\nXDG_VIDEOS_DIR="%s"\n' "$work/films" >"$home/.config/user-dirs.dirs"
desktop "$home" ''
grep -qx "Lumeko: photos go to $home/Fotos/Lumeko, movies to $work/films/Lumeko" "$work/desktop.out" &&
  pass "the folders that user-dirs.dirs names" || fail "user-dirs.dirs: $(cat "$work/desktop.out" "$work/desktop.err")"

home="$work/earlier-home" earlier="$work/earlier-home/.local/share/lumeko"
mkdir -p "$earlier/$pictures"
echo "a photo of an earlier version" >"$earlier/$pictures/261101-120000.jpg"
printf 'Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\Norvane\\Lumeko]\n"Settings"="4,4,3,4,0,0,0,0,0,0,0,5,6,0,5,2,0,0,1,0,9,"\n' >"$earlier/registry.reg"
cp "$earlier/registry.reg" "$work/earlier-settings"
# An earlier version's run killed while it recorded leaves an unfinished movie in its root.
(printf 'right\naction\n'; sleep 30) | "$bin/lumeko" --headless --root "$earlier" --camera synthetic --mic none \
  >/dev/null 2>&1 &
pid=$!
for _ in $(seq 100); do
  [ "$(find "$earlier/$videos" -name '*.avi' -size +40k 2>/dev/null)" ] && break
  sleep 0.1
done
crash
cp "$work/earlier-settings" "$earlier/registry.reg"
desktop "$home" ''
unfinished=$(find "$earlier/$videos" -name '*.avi' | head -n 1)
grep -qx "lumeko: the settings of $earlier/registry.reg were carried over to $home/.config/lumeko/registry.reg" "$work/desktop.out" &&
  grep -q "^lumeko: the photos and movies of an earlier version stay in $earlier/My Documents" "$work/desktop.out" &&
  cmp -s "$earlier/registry.reg" "$work/earlier-settings" && [ -s "$earlier/$pictures/261101-120000.jpg" ] &&
  grep -q '"Settings"="4,4,3,4,0,0,0,0,0,0,0,5,6,' "$home/.config/lumeko/registry.reg" &&
  pass "an earlier root: its settings carried over once, its files left where they are" ||
  fail "an earlier root: $(cat "$work/desktop.out" "$work/desktop.err")"
[ -n "$unfinished" ] && grep -q "^lumeko: repaired movie $unfinished" "$work/desktop.out" &&
  [ -z "$(ffmpeg -nostdin -v error -i "$unfinished" -f null - 2>&1)" ] &&
  pass "an earlier root's unfinished movie is repaired" || fail "an earlier root's movie ${unfinished:-none}: $(cat "$work/desktop.out")"
desktop "$home" ''
grep -q "carried over" "$work/desktop.out" && fail "the settings were carried over twice" ||
  pass "the settings are carried over once"

# --- A window ---------------------------------------------------------------------------------
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 300); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "e2e: Xvfb did not start: $(head -c 300 "$work/xvfb.log")"; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")"
export SDL_AUDIODRIVER=dummy SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0

root="$killed"
start window "$bin/lumeko" --root "$root" --camera synthetic --mic auto &&
  expect_line window "Lumeko: photos go to $root/$pictures, movies to $root/$videos"
win=$(xdotool search --all --pid "$pid" --name '^Lumeko$' 2>/dev/null | head -n 1)
[ -n "$win" ] || fail "the window did not appear"

# A second start on the same root: no camera, microphone or display is touched (each of these
# would fail: the device does not exist, the element does not exist, there is no display), and
# no setting; it says so and exits 0.
settings_before=$(cat "$root/registry.reg")
env -u DISPLAY "$bin/lumeko" --root "$root" --camera v4l2:/dev/video99 --mic gst:nosuchelement \
  >"$work/second.out" 2>"$work/second.err"
code=$?
[ "$code" -eq 0 ] && pass "a second start exits 0" || fail "a second start: exit $code: $(cat "$work/second.err")"
[ "$(cat "$work/second.out")" = "lumeko: already running on $root: its window was brought to the front" ] &&
  [ ! -s "$work/second.err" ] && pass "a second start says so on one line" ||
  fail "a second start said: $(cat "$work/second.out" "$work/second.err")"
[ "$(cat "$root/registry.reg")" = "$settings_before" ] && pass "a second start leaves the settings alone" ||
  fail "a second start changed the settings"
kill -0 "$pid" 2>/dev/null && pass "the first runs on" || fail "the first program ended"
# The same start on a root not in use reaches the camera.
"$bin/lumeko" --root "$work/unused" --camera v4l2:/dev/video99 >/dev/null 2>"$work/unused.err"
code=$?
[ "$code" -eq 2 ] && grep -q "no such device /dev/video99" "$work/unused.err" &&
  pass "on a root not in use the camera is checked" || fail "on a root not in use: exit $code: $(cat "$work/unused.err")"

# A movie with --mic auto: sound only from a real microphone, else none and one line says so.
if [ -n "$win" ]; then
  xdotool windowfocus --sync "$win" 2>/dev/null || xdotool windowfocus "$win"
  sleep 1
  xdotool key Right; sleep 0.35; xdotool key Return
  for _ in $(seq 150); do
    [ -n "$(find "$root/$videos" -name '*.avi' 2>/dev/null)" ] && break
    sleep 0.1
  done
  sleep 1.5  # the movie's length
  xdotool key Return; sleep 0.5; xdotool key Down; sleep 0.35; xdotool key Return; sleep 0.5
  movie=$(find "$root/$videos" -name '*.avi' | head -n 1)
  streams=$([ -n "$movie" ] && ffprobe -v error -show_entries stream=codec_type -of csv=p=0 "$movie" | sort | tr '\n' ' ')
  if grep -q "^lumeko: no microphone found" "$work/window.err"; then
    [ "$streams" = "video " ] && [ "$(grep -c "no microphone found: movies have no sound" "$work/window.err")" -eq 1 ] &&
      pass "no microphone: the movie has no sound, and one line says so" ||
      fail "no microphone: movie ${movie:-none} has streams '$streams'; errors: $(cat "$work/window.err")"
  else
    # This machine has a microphone: its sound is real.
    [ "$streams" = "audio video " ] && pass "a microphone: the movie has its sound" ||
      fail "a microphone: movie ${movie:-none} has streams '$streams'; errors: $(cat "$work/window.err")"
  fi
  xdotool key ctrl+q
fi
wait_exit
code=$?
[ "$code" -eq 0 ] && pass "Ctrl+Q exits 0" || fail "Ctrl+Q: exit $code"

# The killed first run left the keep-on value; this normal run gave the device's time-outs back
# and left nothing of its own behind: the settings text is what a run that was never killed leaves.
expected='Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\ControlPanel\Backlight]
"BatteryTimeout"=dword:0000001e
"ACTimeout"=dword:0000003c

[HKEY_LOCAL_MACHINE\Software\Norvane\Lumeko]
"Settings"="4,4,3,4,0,0,0,0,0,0,1,5,4,0,5,2,0,0,1,0,9,"'
[ "$(cat "$root/registry.reg")" = "$expected" ] && pass "the backlight time-outs are back" ||
  fail "settings after the run: $(cat "$root/registry.reg")"

echo "$((failures == 0 ? 1 : 0)) passed, $((failures == 0 ? 0 : 1)) failed"
[ "$failures" -eq 0 ]
