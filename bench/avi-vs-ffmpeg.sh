#!/usr/bin/env bash
# Writes the same 200-frame 640x480 4:2:2 clip as a Motion-JPEG AVI with lumeko-codec avi (every
# frame on its slot) and with ffmpeg's mjpeg encoder (default invocation), and prints the ratio
# of whole-process times (best of RUNS), both file sizes and both PSNRs against the source.
# Usage: bench/avi-vs-ffmpeg.sh [BUILD_DIR]   (RUNS=5 by default)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
codec="$build/bin/lumeko-codec"
runs=${RUNS:-5}
[ -x "$codec" ] || { echo "build lumeko-codec first: cmake --build $build --target lumeko-codec" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ffmpeg -v error -f lavfi -i testsrc2=size=640x480:rate=25 -frames:v 200 -pix_fmt yuv422p \
  -f yuv4mpegpipe "$work/src.y4m"

# Best wall time in ms of RUNS runs of a command.
best_ms() {
  local best=""
  for _ in $(seq "$runs"); do
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    local ms=$(((end - start) / 1000000))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  echo "$best"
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

lumeko_ms=$(best_ms "$codec" avi --period 40 --fps 25 "$work/src.y4m" "$work/lumeko.avi")
ffmpeg_ms=$(best_ms ffmpeg -y -i "$work/src.y4m" -c:v mjpeg "$work/ffmpeg.avi")
frames=$(ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$work/lumeko.avi")

printf '%-28s %10s %12s %10s\n' "200 frames 640x480" "time (ms)" "size (bytes)" "PSNR (dB)"
printf '%-28s %10s %12s %10s\n' "lumeko-codec avi" "$lumeko_ms" "$(stat -c %s "$work/lumeko.avi")" "$(psnr "$work/lumeko.avi")"
printf '%-28s %10s %12s %10s\n' "ffmpeg -c:v mjpeg" "$ffmpeg_ms" "$(stat -c %s "$work/ffmpeg.avi")" "$(psnr "$work/ffmpeg.avi")"
printf 'lumeko frames read back: %s; PSNR of its values without range conversion: %s dB\n' \
  "$frames" "$(raw_psnr "$work/lumeko.avi")"
awk -v a="$ffmpeg_ms" -v b="$lumeko_ms" 'BEGIN { printf "ratio ffmpeg/lumeko: %.2f (above 1.0 Lumeko is faster)\n", a / b }'
