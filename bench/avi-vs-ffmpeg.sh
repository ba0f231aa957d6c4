#!/usr/bin/env bash
# Writes the same 200-frame 640x480 4:2:2 clip as a Motion-JPEG AVI with lumeko-codec avi (every
# frame on its slot) and with ffmpeg's mjpeg encoder (default invocation), and prints the ratio
# of whole-process times (best of RUNS; wall and user + system, timed by process-time), both file
# sizes and both PSNRs against the source. The PSNR command converts our full-range JPEG back to
# the source's video range (the camera's values go into the JPEG as they are), so the values are
# compared as they are too.
# Usage: bench/avi-vs-ffmpeg.sh [BUILD_DIR]   (RUNS=5 by default)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
codec="$build/bin/lumeko-codec"
runs=${RUNS:-5}
timer="$build/bin/process-time"
for tool in "$codec" "$timer"; do
  [ -x "$tool" ] || { echo "build $(basename "$tool") first: cmake --build $build --target $(basename "$tool")" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ffmpeg -v error -f lavfi -i testsrc2=size=640x480:rate=25 -frames:v 200 -pix_fmt yuv422p \
  -f yuv4mpegpipe "$work/src.y4m"

# Best wall time and best processor time (user + system), in ms, of RUNS runs of a command, each
# timed alone by process-time.
best_times() {
  for _ in $(seq "$runs"); do "$timer" "$@"; done |
    awk 'NR == 1 || $1 < w { w = $1 } NR == 1 || $2 + $3 < c { c = $2 + $3 } END { printf "%d %d\n", w, c }'
}

psnr() {  # the average PSNR of a movie against the source, as ffmpeg computes it
  ffmpeg -hide_banner -i "$1" -i "$work/src.y4m" -lavfi psnr -f null - 2>&1 |
    sed -n 's/.*PSNR.* average:\([0-9.inf]*\).*/\1/p' | tail -1
}

# Our movie's values compared as they are: decoded without any range conversion.
raw_psnr() {
  ffmpeg -v error -i "$1" -f rawvideo -pix_fmt yuvj422p "$work/raw.yuv"
  ffmpeg -hide_banner -f rawvideo -pix_fmt yuv422p -s 640x480 -r 25 -i "$work/raw.yuv" \
    -i "$work/src.y4m" -lavfi psnr -f null - 2>&1 |
    sed -n 's/.*PSNR.* average:\([0-9.inf]*\).*/\1/p' | tail -1
}

read -r lumeko_ms lumeko_cpu < <(best_times "$codec" avi --quiet --period 40 --fps 25 "$work/src.y4m" "$work/lumeko.avi")
read -r ffmpeg_ms ffmpeg_cpu < <(best_times ffmpeg -y -i "$work/src.y4m" -c:v mjpeg "$work/ffmpeg.avi")
frames=$(ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$work/lumeko.avi")

printf '%-24s %10s %10s %12s %10s\n' "200 frames 640x480" "wall (ms)" "cpu (ms)" "size (bytes)" "PSNR (dB)"
printf '%-24s %10s %10s %12s %10s\n' "lumeko-codec avi" "$lumeko_ms" "$lumeko_cpu" \
  "$(stat -c %s "$work/lumeko.avi")" "$(psnr "$work/lumeko.avi")"
printf '%-24s %10s %10s %12s %10s\n' "ffmpeg -c:v mjpeg" "$ffmpeg_ms" "$ffmpeg_cpu" \
  "$(stat -c %s "$work/ffmpeg.avi")" "$(psnr "$work/ffmpeg.avi")"
printf 'lumeko frames read back: %s; PSNR of its values without range conversion: %s dB\n' \
  "$frames" "$(raw_psnr "$work/lumeko.avi")"
awk -v a="$ffmpeg_ms" -v b="$lumeko_ms" -v c="$ffmpeg_cpu" -v d="$lumeko_cpu" 'BEGIN {
  printf "ratio ffmpeg/lumeko: wall %.2f, processor time %.2f (above 1.0 Lumeko is faster)\n", a / b, c / d }'
