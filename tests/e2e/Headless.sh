#!/usr/bin/env bash
# Scripted runs without a window: the real program reads its keys from standard input.
#   tests/e2e/Headless.sh BIN_DIR
set -uo pipefail
bin="${1:?usage: Headless.sh BIN_DIR}"
command -v ffprobe >/dev/null || { echo "e2e: ffprobe is missing"; exit 1; }
work=$(mktemp -d /tmp/lumeko-headless.XXXXXX)
trap '[ -n "${KEEP:-}" ] && echo "kept $work" || rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

# Runs the script $2 on a fresh root $1, with the settings text $3 saved there if given; the exit
# code, standard error in $1.err.
run() {
  rm -rf "$1"
  mkdir -p "$1"
  [ -n "${3:-}" ] && printf '%b' "$3" >"$1/registry.reg"
  printf '%b' "$2" | "$bin/lumeko" --headless --root "$1" --camera synthetic --mic synthetic \
    >"$1.out" 2>"$1.err"
}
files() { find "$1/My Documents/$2" -maxdepth 1 -type f -name "*.$3" 2>/dev/null | sort; }
decodes() { [ -z "$(ffmpeg -nostdin -v error -i "$1" -f null - 2>&1)" ]; }
# The samples of the decoded picture's U and V planes that are not 128 (none: no colour).
coloured() {
  local plane count total=0
  for plane in u v; do
    count=$(ffmpeg -nostdin -v error -i "$1" -vf "extractplanes=$plane" -f rawvideo -pix_fmt gray - |
      LC_ALL=C tr -d '\200' | wc -c)
    total=$((total + count))
  done
  echo "$total"
}

# A photo: the shot asked for on the last line is stored before the program ends.
run "$work/photo" 'action\n'; code=$?
photos=$(files "$work/photo" 'My Pictures' jpg)
[ $code -eq 0 ] && [ "$(wc -l <<<"$photos")" -eq 1 ] && [ -n "$photos" ] && decodes "$photos" &&
  pass "a photo" || fail "a photo: exit $code, files: ${photos:-none}; $(cat "$work/photo.err")"

# "Grayscale" saved: the photos of the next run have no colour, also after "Reset Cam" (Hardware,
# the sixth item), while the menu says "Grayscale". With the defaults the scene has colour.
defaults='Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\Norvane\\Lumeko]\n"Settings"="4,4,3,4,0,0,0,0,0,0,0,5,4,0,5,2,0,0,1,0,9,"\n'
grayscale='Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\Norvane\\Lumeko]\n"Settings"="4,4,3,4,0,0,0,1,0,0,0,5,4,0,5,2,0,0,1,0,9,"\n'
reset_cam='b\ndown\ndown\ndown\ndown\naction\ndown\ndown\ndown\ndown\ndown\naction\na\nwait 300\n'
run "$work/colour" 'action\nwait 300\n' "$defaults"
photo=$(files "$work/colour" 'My Pictures' jpg)
[ -n "$photo" ] && [ "$(coloured "$photo")" -gt 0 ] && pass "the synthetic scene has colour" ||
  fail "the photo of the synthetic scene, ${photo:-none}, has no colour; $(cat "$work/colour.err")"
for case in start reset; do
  script='action\nwait 300\n'
  [ "$case" = reset ] && script="$reset_cam$script"
  run "$work/gray-$case" "$script" "$grayscale"; code=$?
  photo=$(files "$work/gray-$case" 'My Pictures' jpg)
  if [ $code -eq 0 ] && [ -n "$photo" ] && decodes "$photo"; then
    samples=$(coloured "$photo")
    [ "$samples" -eq 0 ] && grep -q '"Settings"="4,4,3,4,0,0,0,1,' "$work/gray-$case/registry.reg" &&
      pass "Grayscale saved, $case: the photo has no colour" ||
      fail "Grayscale saved, $case: $samples chroma samples of the photo are not 128; settings: $(grep Settings "$work/gray-$case/registry.reg")"
  else
    fail "Grayscale saved, $case: exit $code, file ${photo:-none}; $(cat "$work/gray-$case.err")"
  fi
done

# A movie of 3 s with sound.
run "$work/movie" '# Video mode, 3 s\nright\naction\nwait 3000\n'; code=$?
movie=$(files "$work/movie" 'My Videos' avi)
if [ $code -eq 0 ] && [ -n "$movie" ] && decodes "$movie"; then
  seconds=$(ffprobe -v error -select_streams v -show_entries stream=duration -of csv=p=0 "$movie")
  streams=$(ffprobe -v error -show_entries stream=codec_type -of csv=p=0 "$movie" | sort | tr '\n' ' ')
  awk -v s="$seconds" 'BEGIN { exit !(s >= 2.6 && s <= 3.6) }' && [ "$streams" = "audio video " ] &&
    pass "a 3 s movie ($seconds s, $streams)" || fail "the movie lasts $seconds s with streams $streams"
else
  fail "a 3 s movie: exit $code, file ${movie:-none}; $(cat "$work/movie.err")"
fi

# An interval series of 7 s: a shot at 3 s and at 6 s.
run "$work/interval" 'right\nright\n\naction\nwait 7000\naction\n'; code=$?
shots=$(files "$work/interval" 'My Pictures' jpg | grep -c .)
[ $code -eq 0 ] && [ "$shots" -eq 2 ] && pass "a 7 s interval series" ||
  fail "interval series: exit $code, $shots photos; $(cat "$work/interval.err")"

# A bad line ends the run with the full shutdown and exit 2, naming the line.
run "$work/bad" 'left\njump 3\naction\n'; code=$?
err=$(cat "$work/bad.err")
[ $code -eq 2 ] && grep -q "line 2 of the script: unknown command 'jump'" <<<"$err" &&
  [ -z "$(files "$work/bad" 'My Pictures' jpg)" ] && grep -q '"Settings"=' "$work/bad/registry.reg" &&
  pass "a bad command" || fail "bad command: exit $code, stderr: $err"

# A scripted run on a root another run uses does nothing and says so: exit 3, not a photo that
# silently never was.
root="$work/busy"
mkdir -p "$root"
mkfifo "$work/busy.in"
"$bin/lumeko" --headless --root "$root" --camera synthetic --mic none <>"$work/busy.in" >"$work/busy.out" 2>&1 &
first=$!
for _ in $(seq 200); do grep -q '^Lumeko:' "$work/busy.out" && break; sleep 0.1; done
printf 'action\n' | "$bin/lumeko" --headless --root "$root" --camera synthetic --mic none >/dev/null 2>"$work/second.err"
code=$?
printf 'quit\n' >"$work/busy.in"
wait "$first"
[ $code -eq 3 ] && grep -q "another run uses $root: this scripted run did nothing" "$work/second.err" &&
  [ -z "$(files "$root" 'My Pictures' jpg)" ] && pass "a scripted run on a root in use exits 3" ||
  fail "root in use: exit $code, stderr: $(cat "$work/second.err")"

echo "$((failures == 0 ? 1 : 0)) passed, $((failures == 0 ? 0 : 1)) failed"
[ "$failures" -eq 0 ]
