#!/usr/bin/env bash
# The real program's window on a desktop: under Xvfb with a real window manager (openbox), resized
# to odd sizes, maximised, full screen by the window manager, by F11 and by --fullscreen. At each
# size a screen grab shows the picture at the largest whole scale that fits, centred, black bars
# around it; a click on the close mark ends the program and a click on a bar does nothing. A
# --scale larger than the screen opens at the largest that fits, with one line. The window's class
# is the desktop id and it carries the project's icon, pixel for pixel.
#   tests/e2e/Window.sh BIN_DIR
set -uo pipefail
bin="${1:?usage: Window.sh BIN_DIR}"
data="$(cd "$(dirname "$0")/../../data" && pwd)"
for tool in Xvfb xdotool ffmpeg openbox wmctrl xprop xwininfo; do
  command -v "$tool" >/dev/null || { echo "e2e: $tool is missing"; exit 1; }
done

work=$(mktemp -d /tmp/lumeko-window.XXXXXX)
root="$work/root"
mkdir -p "$root"
wm=""
cleanup() {
  [ -n "$wm" ] && kill "$wm" 2>/dev/null
  x_stop
  [ -n "${KEEP:-}" ] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT
source "$(dirname "$0")/XSession.sh"

x_start
# The window manager's own files stay in the scratch folder.
XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" openbox >"$work/openbox.log" 2>&1 &
wm=$!
await 10 sh -c "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'" ||
  { echo "e2e: openbox did not start: $(head -c 300 "$work/openbox.log")"; exit 1; }

# The program with ARGS, its window given the keyboard through the window manager.
start() {
  app_start "$work/lumeko.log" --root "$root" --camera synthetic --mic none "$@" || return 1
  await 5 xdotool windowactivate --sync "$win" 2>/dev/null || fail "the window could not be activated"
}
alive() { kill -0 "$pid" 2>/dev/null; }

# Sets geometry: the window's (client area's) place on the screen and its size.
geometry() {
  read -r gx gy gw gh < <(xwininfo -id "$win" | awk '/Absolute upper-left X/ { x = $4 }
    /Absolute upper-left Y/ { y = $4 } /Width:/ { w = $2 } /Height:/ { h = $2 } END { print x, y, w, h }')
}

# Sets px py pw ph: where the picture is in a window of W x H, by the rule the README gives.
picture_in() {
  local w=$1 h=$2 f
  f=$((w / 320 < h / 240 ? w / 320 : h / 240))
  if [ "$f" -ge 1 ]; then
    pw=$((320 * f)) ph=$((240 * f))
  elif [ $((w * 240)) -le $((h * 320)) ]; then
    pw=$w ph=$((w * 240 / 320))
  else
    pw=$((h * 320 / 240)) ph=$h
  fi
  px=$(((w - pw) / 2)) py=$(((h - ph) / 2))
}

# The number of bytes that are not zero in the W x H rectangle at X, Y of the last grab.
lit() {
  ffmpeg -nostdin -v error -f rawvideo -pix_fmt rgb24 -video_size "${gw}x${gh}" -i "$work/grab.rgb" \
    -vf "crop=$1:$2:$3:$4" -f rawvideo - | tr -d '\000' | wc -c
}

# The window shows the picture where picture_in puts it: every bar black, and each of the
# picture's edge rows and columns lit somewhere (the synthetic scene reaches every edge).
picture_placed() {
  geometry
  picture_in "$gw" "$gh"
  ffmpeg -nostdin -v error -f x11grab -draw_mouse 0 -video_size "${gw}x${gh}" -i "$DISPLAY+$gx,$gy" \
    -frames:v 1 -f rawvideo -pix_fmt rgb24 -y "$work/grab.rgb" || return 1
  local right=$((gw - px - pw)) bottom=$((gh - py - ph))
  [ "$px" -eq 0 ] || [ "$(lit "$px" "$gh" 0 0)" -eq 0 ] || return 1
  [ "$right" -eq 0 ] || [ "$(lit "$right" "$gh" $((px + pw)) 0)" -eq 0 ] || return 1
  [ "$py" -eq 0 ] || [ "$(lit "$gw" "$py" 0 0)" -eq 0 ] || return 1
  [ "$bottom" -eq 0 ] || [ "$(lit "$gw" "$bottom" 0 $((py + ph)))" -eq 0 ] || return 1
  [ "$(lit "$pw" 1 "$px" "$py")" -gt 0 ] && [ "$(lit "$pw" 1 "$px" $((py + ph - 1)))" -gt 0 ] &&
    [ "$(lit 1 "$ph" "$px" "$py")" -gt 0 ] && [ "$(lit 1 "$ph" $((px + pw - 1)) "$py")" -gt 0 ]
}

# check_picture WHAT: the picture is placed right in the window's present size.
check_picture() {
  if await 5 picture_placed; then
    pass "$1: the picture is ${pw}x${ph} at $px,$py in ${gw}x${gh}"
  else
    fail "$1: the picture is not ${pw}x${ph} at $px,$py in ${gw}x${gh} (grab kept as $work/grab.rgb)"
    KEEP=1
  fi
}

# A click at window point (X, Y).
click() { xdotool mousemove --window "$win" "$1" "$2" click 1; }
# A tap in the middle of landscape pixel (X, Y) of the picture as it is placed now.
tap() {
  geometry
  picture_in "$gw" "$gh"
  click $((px + (2 * $1 + 1) * pw / 640)) $((py + (2 * $2 + 1) * ph / 480))
}

# check_close_mark WHAT: a click on the bar beside the close mark (when there is one) is no tap,
# a click on the close mark ends the program with 0.
check_close_mark() {
  geometry
  picture_in "$gw" "$gh"
  local barX="" barY=""
  if [ $((gw - px - pw)) -gt 0 ]; then
    barX=$(((px + pw + gw) / 2)) barY=$((py + 13 * ph / 240))
  elif [ "$py" -gt 0 ]; then
    barX=$((px + 625 * pw / 640)) barY=$((py / 2))
  fi
  if [ -n "$barX" ]; then
    click "$barX" "$barY"
    sleep 1
    alive && pass "$1: a click on the bar at $barX,$barY is no tap" || fail "$1: a click on the bar ended the program"
  fi
  tap 312 6
  wait_exit
  local code=$?
  [ "$code" -eq 0 ] && pass "$1: the close mark ends the program" || fail "$1: the close mark: exit $code"
  [ "$code" -eq 124 ] && { kill "$pid"; wait_exit; }
}

# --- Odd sizes: a whole scale with bars on four sides, with bars left and right, shrunk ----------
for size in 777x555 1001x333 961x721 250x199 333x200; do
  start || exit 1
  xdotool windowsize --sync "$win" "${size%x*}" "${size#*x}"
  check_picture "resized to $size"
  check_close_mark "resized to $size"
done

# --- Maximised, and full screen as the window manager asks -------------------------------------
start || exit 1
geometry
windowed="${gw}x${gh}"
wmctrl -i -r "$win" -b add,maximized_vert,maximized_horz
await 5 sh -c "xprop -id $win _NET_WM_STATE | grep -q MAXIMIZED_HORZ"
sleep 0.5
geometry
[ "$gw" -gt 960 ] && [ "$gh" -gt 700 ] && pass "maximised to ${gw}x${gh}" || fail "maximised: the window is ${gw}x${gh}"
check_picture "maximised"
wmctrl -i -r "$win" -b remove,maximized_vert,maximized_horz
wmctrl -i -r "$win" -b add,fullscreen
await 5 sh -c "xprop -id $win _NET_WM_STATE | grep -q FULLSCREEN"
sleep 0.5
geometry
[ "$gx,$gy ${gw}x${gh}" = "0,0 1024x768" ] && pass "full screen by the window manager" ||
  fail "full screen by the window manager: the window is ${gw}x${gh} at $gx,$gy"
check_picture "full screen by the window manager"
wmctrl -i -r "$win" -b remove,fullscreen
await 5 sh -c "! xprop -id $win _NET_WM_STATE | grep -q FULLSCREEN"
sleep 0.5
geometry
[ "${gw}x${gh}" = "$windowed" ] && pass "the window manager gives the window its size back" ||
  fail "back from full screen: ${gw}x${gh}, was $windowed"
# F11 leaves a full screen that the window manager made.
wmctrl -i -r "$win" -b add,fullscreen
await 5 sh -c "xprop -id $win _NET_WM_STATE | grep -q FULLSCREEN"
key F11
await 5 sh -c "! xprop -id $win _NET_WM_STATE | grep -q FULLSCREEN"
sleep 0.5
geometry
[ "${gw}x${gh}" = "$windowed" ] && pass "F11 leaves the window manager's full screen" ||
  fail "F11 in the window manager's full screen: ${gw}x${gh}, was $windowed"
quit
code=$?
[ "$code" -eq 0 ] && pass "Ctrl+Q exits 0" || fail "Ctrl+Q: exit $code"

# --- F11 and back; the close mark in full screen -----------------------------------------------
start || exit 1
key F11
sleep 0.5
geometry
[ "$gx,$gy ${gw}x${gh}" = "0,0 1024x768" ] && pass "F11: full screen" || fail "F11: the window is ${gw}x${gh} at $gx,$gy"
check_picture "F11"
key F11
sleep 0.5
geometry
[ "${gw}x${gh}" = "640x480" ] && pass "F11 again: the window as it was" || fail "F11 again: ${gw}x${gh}"
check_picture "F11 again"
key F11
sleep 0.5
check_close_mark "F11"

# --- --fullscreen ------------------------------------------------------------------------------
start --fullscreen || exit 1
geometry
[ "$gx,$gy ${gw}x${gh}" = "0,0 1024x768" ] && pass "--fullscreen" || fail "--fullscreen: the window is ${gw}x${gh} at $gx,$gy"
check_picture "--fullscreen"
key F11
sleep 0.5
geometry
[ "${gw}x${gh}" = "640x480" ] && pass "--fullscreen, F11: the window at --scale 2" || fail "--fullscreen, F11: ${gw}x${gh}"
quit

# --- --scale 8 on a 1024x768 screen ------------------------------------------------------------
start --scale 8 || exit 1
geometry
said=$(grep -v '^Lumeko: ' "$work/lumeko.log")
expected="lumeko: --scale 8 does not fit the screen's 1024x768: the window opens at --scale 3"
[ "$said" = "$expected" ] && pass "--scale 8: one line" || fail "--scale 8 said: $said"
if [ "${gw}x${gh}" = "960x720" ] && [ "$gx" -ge 0 ] && [ "$gy" -ge 0 ] &&
   [ $((gx + gw)) -le 1024 ] && [ $((gy + gh)) -le 768 ]; then
  pass "--scale 8: a 960x720 window on the screen, at $gx,$gy"
else
  fail "--scale 8: the window is ${gw}x${gh} at $gx,$gy"
fi

# --- The desktop's ties: the class is the desktop id, the icon is the project's ----------------
entry="$data/example.norvane.lumeko.desktop"
class=$(xprop -id "$win" WM_CLASS)
[ "$class" = 'WM_CLASS(STRING) = "lumeko", "example.norvane.lumeko"' ] && pass "WM_CLASS names the desktop id" ||
  fail "WM_CLASS: $class"
grep -qx 'StartupWMClass=example.norvane.lumeko' "$entry" && pass "the desktop entry names the class" ||
  fail "the desktop entry has no StartupWMClass=example.norvane.lumeko"
icon=$(xprop -id "$win" -notype 32c _NET_WM_ICON | sed 's/^_NET_WM_ICON = //')
png=$(ffmpeg -nostdin -v error -i "$data/icons/example.norvane.lumeko-64.png" -f rawvideo -pix_fmt bgra - |
  od -An -v -tu4 --endian=little | tr -s ' \n' ' ' | sed 's/^ //; s/ $//; s/ /, /g')
[ "$icon" = "64, 64, $png" ] && pass "_NET_WM_ICON is the 64-pixel PNG" ||
  fail "_NET_WM_ICON is not the PNG: $(echo "$icon" | head -c 200)"
quit
# The renderer SDL picks by itself (OpenGL where there is one) makes the X window anew.
saved_driver=$SDL_RENDER_DRIVER
unset SDL_RENDER_DRIVER
start || exit 1
class=$(xprop -id "$win" WM_CLASS)
[ "$class" = 'WM_CLASS(STRING) = "lumeko", "example.norvane.lumeko"' ] &&
  [ "$(xprop -id "$win" -notype 32c _NET_WM_ICON | cut -c 1-22)" = "_NET_WM_ICON = 64, 64," ] &&
  pass "with SDL's own renderer too: WM_CLASS and the icon" || fail "SDL's own renderer: $class"
quit
export SDL_RENDER_DRIVER=$saved_driver

if [ "$failures" -ne 0 ]; then
  echo "--- the program's output (last 40 lines):"
  tail -n 40 "$work/lumeko.log"
fi
echo "$((failures == 0 ? 1 : 0)) passed, $((failures == 0 ? 0 : 1)) failed"
[ "$failures" -eq 0 ]
