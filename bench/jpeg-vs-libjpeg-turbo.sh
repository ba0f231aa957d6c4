#!/usr/bin/env bash
# Whole processes encoding a clip of photographs, one JPEG per frame: `lumeko-codec jpeg` against
# turbo-jpeg-frame (libjpeg-turbo with the same tables, built beside lumeko-bench), raw UYVY in,
# quality 2, at 320x240, 640x480 and 1280x960. Each encoder runs once per clip and size, writing
# every frame (OUT holds a frame number), peer then ours, RUNS times (5 by default); printed are the
# medians of processor time (user + system, ms), the ratio of the medians, peer over ours (above
# 1.0 Lumeko is faster), and what one process start costs each (a run that only prints its usage).
# The photographs are the JPEGs of the mate-backgrounds package (installed by scripts/setup-debian),
# scaled to cover each size and cropped by ffmpeg; PHOTOS=dir overrides the folder. The clip is the
# photographs in turn, FRAMES frames long (60 by default, 2.4 seconds at 25 frames a second).
# Usage: bench/jpeg-vs-libjpeg-turbo.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
codec="$build/bin/lumeko-codec"
peer="$build/bin/turbo-jpeg-frame"
runs=${RUNS:-5}
frames=${FRAMES:-60}
photos=${PHOTOS:-/usr/share/backgrounds/mate/nature}
for tool in "$codec" "$peer"; do
  [ -x "$tool" ] || { echo "build $(basename "$tool") first: cmake --build $build --target $(basename "$tool")" >&2; exit 2; }
done
shopt -s nullglob
pictures=("$photos"/*.jpg "$photos"/*.png)
[ ${#pictures[@]} -gt 0 ] || { echo "no photographs (*.jpg, *.png) in $photos (package mate-backgrounds)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sizes=(320x240 640x480 1280x960)
for size in "${sizes[@]}"; do
  mkdir -p "$work/$size/peer" "$work/$size/lumeko"
  w=${size%x*} h=${size#*x}
  n=0
  for picture in "${pictures[@]}"; do
    ffmpeg -v error -i "$picture" -vf "scale=$w:$h:force_original_aspect_ratio=increase,crop=$w:$h" \
      -frames:v 1 -pix_fmt uyvy422 -f rawvideo "$work/$size/$n.uyvy"
    n=$((n + 1))
  done
  for i in $(seq 0 $((frames - 1))); do cat "$work/$size/$((i % n)).uyvy"; done >"$work/$size/clip.uyvy"
  rm "$work/$size"/[0-9]*.uyvy
done

# Processor time (user + system of the children, ms) of the command.
cpu_ms() {
  local TIMEFORMAT='%U %S' line
  line=$({ time "$@" >/dev/null 2>&1; } 2>&1)
  awk -v t="$line" 'BEGIN { split(t, f, " "); printf "%d\n", (f[1] + f[2]) * 1000 + 0.5 }'
}

# Processor time of encoding the whole clip of one size in one process.
encode_clip() {  # who size
  local who=$1 size=$2
  if [ "$who" = peer ]; then
    cpu_ms "$peer" "$size" 2 "$work/$size/clip.uyvy" "$work/$size/peer/%04d.jpg"
  else
    cpu_ms "$codec" jpeg --size "$size" --quality 2 "$work/$size/clip.uyvy" "$work/$size/lumeko/%04d.jpg"
  fi
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The cost of one process start: 20 runs that only print the usage, per run.
start_ms() {
  local TIMEFORMAT='%U %S' line
  line=$({ time for _ in $(seq 20); do "$@" >/dev/null 2>&1 || true; done; } 2>&1)
  awk -v t="$line" 'BEGIN { split(t, f, " "); printf "%.1f\n", (f[1] + f[2]) * 1000 / 20 }'
}

printf '%d photographs from %s in a clip of %d frames, one process per clip, quality 2, %d runs\n' \
  "${#pictures[@]}" "$photos" "$frames" "$runs"
printf 'one process start (cpu ms): peer %s, ours %s\n' "$(start_ms "$peer")" "$(start_ms "$codec" --help)"
printf '%-10s %14s %14s %12s %12s %8s\n' size "peer cpu (ms)" "ours cpu (ms)" "peer bytes" "our bytes" ratio
for size in "${sizes[@]}"; do
  encode_clip peer "$size" >/dev/null  # warm-up
  encode_clip lumeko "$size" >/dev/null
  : >"$work/peer.times"
  : >"$work/lumeko.times"
  for _ in $(seq "$runs"); do
    encode_clip peer "$size" >>"$work/peer.times"
    encode_clip lumeko "$size" >>"$work/lumeko.times"
  done
  peers=("$work/$size/peer"/*.jpg) ours=("$work/$size/lumeko"/*.jpg)
  if [ ${#peers[@]} -ne "$frames" ] || [ ${#ours[@]} -ne "$frames" ]; then
    echo "$size: $frames frames gave ${#peers[@]} peer and ${#ours[@]} of our files" >&2
    exit 1
  fi
  p=$(median <"$work/peer.times") l=$(median <"$work/lumeko.times")
  pb=$(cat "${peers[@]}" | wc -c) lb=$(cat "${ours[@]}" | wc -c)
  awk -v s="$size" -v p="$p" -v l="$l" -v pb="$pb" -v lb="$lb" \
    'BEGIN { printf "%-10s %14s %14s %12d %12d %8.2f\n", s, p, l, pb, lb, p / l }'
done
