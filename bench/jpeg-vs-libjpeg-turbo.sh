#!/usr/bin/env bash
# Whole processes encoding a clip of photographs, one JPEG per frame: `lumeko-codec jpeg` against
# turbo-jpeg-frame (libjpeg-turbo with the same tables, built beside lumeko-bench), raw UYVY in,
# quality 2, at 320x240, 640x480 and 1280x960. Each runs once per clip and size, writing every
# frame (OUT holds a frame number), all interleaved, RUNS times (5 by default); printed are the
# medians of processor time (user + system, ms) of:
#   peer     libjpeg-turbo, each file written plainly (fopen, fwrite, fclose);
#   peer/d   the same, each file written as ours writes it (a new file, synced, renamed into place);
#   floor/d  all of peer/d but the encoding: every file gets the first frame's stream, so this is
#            what reading the clip, starting and writing the files durably cost;
#   ours     lumeko-codec, whose files are always whole or absent (written as peer/d);
# and the ratios (above 1.0 Lumeko is faster): peer / ours; peer/d / ours, the same work on both
# sides; and peer/d / floor/d, the most any encoder could reach against peer/d, taking no time.
# The photographs are the JPEGs of the mate-backgrounds package (installed by scripts/setup-debian),
# scaled to cover each size and cropped by ffmpeg; PHOTOS=dir overrides the folder. The clip is the
# photographs in turn, FRAMES frames long (60 by default, 2.4 seconds at 25 frames a second).
# Every size runs twice: with the files in memory (/dev/shm, a tmpfs, where a sync costs nothing),
# which shows the encoders and the processes around them, and on the disk of the system's
# temporary folder (TMPDIR), where each file adds the file system's own work (the sync, the
# rename, finding a free inode) on both sides alike; once where TMPDIR is itself a tmpfs. Times are taken by process-time (built beside
# lumeko-bench), which counts each process alone, without the shell that starts it.
# Usage: bench/jpeg-vs-libjpeg-turbo.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
codec="$build/bin/lumeko-codec"
peer="$build/bin/turbo-jpeg-frame"
timer="$build/bin/process-time"
runs=${RUNS:-5}
frames=${FRAMES:-60}
photos=${PHOTOS:-/usr/share/backgrounds/mate/nature}
for tool in "$codec" "$peer" "$timer"; do
  [ -x "$tool" ] || { echo "build $(basename "$tool") first: cmake --build $build --target $(basename "$tool")" >&2; exit 2; }
done
shopt -s nullglob
pictures=("$photos"/*.jpg "$photos"/*.png)
[ ${#pictures[@]} -gt 0 ] || { echo "no photographs (*.jpg, *.png) in $photos (package mate-backgrounds)" >&2; exit 2; }
work=$(mktemp -d)
memory=""
if [ "$(stat -f -c %T "$work")" != tmpfs ] && [ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ]; then
  memory=$(mktemp -d -p /dev/shm)
fi
trap 'rm -rf "$work" ${memory:+"$memory"}' EXIT

sizes=(320x240 640x480 1280x960)
whos=(peer peer-d floor-d lumeko)
for size in "${sizes[@]}"; do
  mkdir -p "$work/$size"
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

# Processor time (user + system, ms) of the command.
cpu_ms() { "$timer" "$@" | awk '{ printf "%.1f\n", $2 + $3 }'; }

# Processor time of encoding the whole clip of one size in one process, the files in folder.
encode_clip() {  # who size folder
  local who=$1 size=$2 out="$3/$2/$1" clip="$work/$2/clip.uyvy"
  case $who in
    peer) cpu_ms "$peer" "$size" 2 "$clip" "$out/%04d.jpg" ;;
    peer-d) cpu_ms "$peer" "$size" 2 "$clip" "$out/%04d.jpg" --durable ;;
    floor-d) cpu_ms "$peer" "$size" 2 "$clip" "$out/%04d.jpg" --durable --floor ;;
    lumeko) cpu_ms "$codec" jpeg --quiet --size "$size" --quality 2 "$clip" "$out/%04d.jpg" ;;
  esac
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The cost of one process start: the median of 21 runs that only print the usage.
start_ms() { for _ in $(seq 21); do "$timer" "$@" || true; done | awk '{ print $2 + $3 }' | median; }

# The table of every size with the files in folder.
compare_in() {  # folder
  local folder=$1 size who
  printf '\nfiles in %s (%s)\n' "$folder" "$(stat -f -c %T "$folder")"
  printf '%-10s %8s %8s %8s %8s %11s %11s %9s %11s %9s\n' size peer peer/d floor/d ours \
    "peer bytes" "our bytes" "peer/ours" "peer/d/ours" limit
  for size in "${sizes[@]}"; do
    for who in "${whos[@]}"; do
      mkdir -p "$folder/$size/$who"
      encode_clip "$who" "$size" "$folder" >/dev/null  # warm-up
      : >"$work/$who.times"
    done
    for _ in $(seq "$runs"); do
      for who in "${whos[@]}"; do encode_clip "$who" "$size" "$folder" >>"$work/$who.times"; done
    done
    local peers=("$folder/$size/peer"/*.jpg) ours=("$folder/$size/lumeko"/*.jpg) durable=("$folder/$size/peer-d"/*.jpg)
    if [ ${#peers[@]} -ne "$frames" ] || [ ${#ours[@]} -ne "$frames" ] || [ ${#durable[@]} -ne "$frames" ]; then
      echo "$size: $frames frames gave ${#peers[@]} and ${#durable[@]} peer files and ${#ours[@]} of ours" >&2
      exit 1
    fi
    local p d f l pb lb
    p=$(median <"$work/peer.times") d=$(median <"$work/peer-d.times") f=$(median <"$work/floor-d.times")
    l=$(median <"$work/lumeko.times")
    pb=$(cat "${peers[@]}" | wc -c) lb=$(cat "${ours[@]}" | wc -c)
    awk -v s="$size" -v p="$p" -v d="$d" -v f="$f" -v l="$l" -v pb="$pb" -v lb="$lb" 'BEGIN {
      printf "%-10s %8s %8s %8s %8s %11d %11d %9.2f %11.2f %9.2f\n", s, p, d, f, l, pb, lb, p / l, d / l, d / f
    }'
  done
}

printf '%d photographs from %s in a clip of %d frames, one process per clip, quality 2, %d runs\n' \
  "${#pictures[@]}" "$photos" "$frames" "$runs"
printf 'one process start (cpu ms): peer %s, ours %s\n' "$(start_ms "$peer")" "$(start_ms "$codec" --help)"
if [ -n "$memory" ]; then compare_in "$memory"; fi
compare_in "$work"
