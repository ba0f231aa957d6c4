#!/usr/bin/env bash
# Whole processes encoding a clip of photographs, one JPEG per frame: `lumeko-codec jpeg` against
# turbo-jpeg-frame (libjpeg-turbo with the same tables, built beside lumeko-bench), a process per
# frame for each, raw UYVY in, quality 2, at 320x240, 640x480 and 1280x960. The two clips are timed
# in turn, peer then ours, RUNS times (5 by default); printed are the medians of processor time
# (user + system, ms) and the ratio of the medians, peer over ours (above 1.0 Lumeko is faster).
# The photographs are the JPEGs of the mate-backgrounds package (installed by scripts/setup-debian),
# scaled to cover each size and cropped by ffmpeg; PHOTOS=dir overrides the folder.
# Usage: bench/jpeg-vs-libjpeg-turbo.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
codec="$build/bin/lumeko-codec"
peer="$build/bin/turbo-jpeg-frame"
runs=${RUNS:-5}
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
  mkdir -p "$work/$size/in" "$work/$size/peer" "$work/$size/lumeko"
  w=${size%x*} h=${size#*x} n=0
  for picture in "${pictures[@]}"; do
    ffmpeg -v error -i "$picture" -vf "scale=$w:$h:force_original_aspect_ratio=increase,crop=$w:$h" \
      -frames:v 1 -pix_fmt uyvy422 -f rawvideo "$work/$size/in/$n.uyvy"
    n=$((n + 1))
  done
done

# Processor time (user + system of the children, ms) of encoding every frame of one size.
encode_clip() {  # who size
  local who=$1 size=$2 TIMEFORMAT='%U %S' line
  line=$({ time for frame in "$work/$size/in"/*.uyvy; do
      name=$(basename "$frame" .uyvy)
      if [ "$who" = peer ]; then
        "$peer" "$size" 2 "$frame" "$work/$size/peer/$name.jpg"
      else
        "$codec" jpeg --size "$size" --quality 2 "$frame" "$work/$size/lumeko/$name.jpg"
      fi
    done; } 2>&1)
  awk -v t="$line" 'BEGIN { split(t, f, " "); printf "%d\n", (f[1] + f[2]) * 1000 + 0.5 }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '%d photographs from %s, a process per frame, quality 2, %d runs\n' "${#pictures[@]}" "$photos" "$runs"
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
  p=$(median <"$work/peer.times") l=$(median <"$work/lumeko.times")
  pb=$(cat "$work/$size/peer"/*.jpg | wc -c) lb=$(cat "$work/$size/lumeko"/*.jpg | wc -c)
  awk -v s="$size" -v p="$p" -v l="$l" -v pb="$pb" -v lb="$lb" \
    'BEGIN { printf "%-10s %14s %14s %12d %12d %8.2f\n", s, p, l, pb, lb, p / l }'
done
