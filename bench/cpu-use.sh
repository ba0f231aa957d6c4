#!/usr/bin/env bash
# The real program's processor use, live and while recording a movie, with the synthetic camera at
# 25 frames a second, at each movie size; beside it the synthetic scene's own cost, measured alone
# (lumeko-bench's scene cases: one frame drawn at the sensor mode's size, times 25).
#   bench/cpu-use.sh BIN_DIR [SECONDS] [RUNS]
# BIN_DIR holds lumeko and lumeko-bench (a Release build). Each run starts the program with
# --headless on a fresh root whose settings pick Video mode at the size, saved to main memory,
# without sound; after a second to settle, the program's user and system time over SECONDS
# (default 5) is read from /proc. Figures are medians of RUNS runs (default 5), in percent of one
# core.
set -uo pipefail
bin="${1:?usage: cpu-use.sh BIN_DIR [SECONDS] [RUNS]}"
seconds="${2:-5}"
runs="${3:-5}"
[ -x "$bin/lumeko" ] && [ -x "$bin/lumeko-bench" ] || { echo "cpu-use: no lumeko or lumeko-bench in $bin" >&2; exit 2; }
work=$(mktemp -d /tmp/lumeko-cpu-use.XXXXXX)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
ticks=$(getconf CLK_TCK)

# The settings value: Video mode (field 10), the movie size (15), photos and movies to main memory
# (13, 16), sound off (17), 25 frames a second at most (20).
settings() { echo "4,4,3,4,0,0,0,0,0,0,1,5,4,1,5,$1,1,1,1,1,9,"; }

# The process's user plus system time in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# One run: prints the percent of a core used over the window. $1 size index, $2 live|recording.
measure() {
  local root="$work/root" fifo="$work/in"
  rm -rf "$root" "$fifo"
  mkdir -p "$root"
  mkfifo "$fifo"
  printf 'Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\Norvane\\Lumeko]\n"Settings"="%s"\n' \
    "$(settings "$1")" >"$root/registry.reg"
  "$bin/lumeko" --headless --root "$root" --camera synthetic --fps 25 --mic none <"$fifo" >"$work/out" 2>"$work/err" &
  pid=$!
  exec 3>"$fifo"
  for _ in $(seq 100); do grep -q '^Lumeko:' "$work/out" && break; sleep 0.1; done
  grep -q '^Lumeko:' "$work/out" || { echo "cpu-use: the program did not start: $(cat "$work/err")" >&2; exit 1; }
  [ "$2" = recording ] && echo action >&3
  sleep 1
  local t0 c0 t1 c1
  t0=$(date +%s.%N); c0=$(cpu_ticks "$pid")
  sleep "$seconds"
  t1=$(date +%s.%N); c1=$(cpu_ticks "$pid")
  echo quit >&3
  exec 3>&-
  wait "$pid"
  pid=
  if [ "$2" = recording ] && [ -z "$(find "$root/My Documents/My Videos" -name '*.avi' -size +100k 2>/dev/null)" ]; then
    echo "cpu-use: no movie was recorded: $(cat "$work/err")" >&2
    exit 1
  fi
  awk -v c=$((c1 - c0)) -v hz="$ticks" -v t0="$t0" -v t1="$t1" 'BEGIN { printf "%.1f\n", 100 * c / hz / (t1 - t0) }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The scene alone: median CPU time of one frame (microseconds) at each sensor mode, as % at 25/s.
"$bin/lumeko-bench" --benchmark_filter='^scene/' --benchmark_repetitions="$runs" \
  --benchmark_report_aggregates_only=true --benchmark_out="$work/scene.csv" --benchmark_out_format=csv >/dev/null 2>&1
scene_percent() {
  awk -F, -v name="\"scene/$1_median\"" '$1 == name { printf "%.1f\n", $4 * 25 / 1e4 }' "$work/scene.csv"
}

printf '%-9s %-7s %9s %11s %9s %14s %16s\n' size sensor "live %" "recording %" "scene %" "live - scene" "recording - scene"
for entry in "320x240 1 352x288" "640x480 7 640x480" "1280x960 9 1280x960"; do
  read -r size index sensor <<<"$entry"
  live=$(for _ in $(seq "$runs"); do measure "$index" live; done | median)
  recording=$(for _ in $(seq "$runs"); do measure "$index" recording; done | median)
  scene=$(scene_percent "$sensor")
  awk -v s="$size" -v m="$sensor" -v l="$live" -v r="$recording" -v c="$scene" \
    'BEGIN { printf "%-9s %-7s %9.1f %11.1f %9.1f %14.1f %16.1f\n", s, m, l, r, c, l - c, r - c }'
done
echo "(percent of one core; medians of $runs runs of ${seconds} s; the scene is drawn on the camera's thread)"
