#!/usr/bin/env bash
# The real program short of memory at start (an address-space limit, ulimit -v): it ends with one
# line "lumeko: not enough memory: ..." and exit code 1, never an abort (134) or a crash (139).
# The limit where a scripted photo starts to fail is found first; the runs below it, down to where
# the dynamic loader itself cannot map the program's libraries, each fail at another allocation.
# Only in a plain build: the sanitizers reserve more address space than any such limit.
#   tests/e2e/MemoryLimit.sh BIN_DIR
set -uo pipefail
bin="${1:?usage: MemoryLimit.sh BIN_DIR}"
work=$(mktemp -d /tmp/lumeko-memory.XXXXXX)
trap '[ -n "${KEEP:-}" ] && echo "kept $work" || rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

# A photo of the synthetic scene under a limit of $1 KB; the exit code, standard error in
# $work/$1.err.
run() {
  rm -rf "$work/root"
  (ulimit -v "$1" && printf 'action\nwait 300\n' |
    exec "$bin/lumeko" --headless --camera synthetic --mic none --root "$work/root") \
    >/dev/null 2>"$work/$1.err"
}
loader_failed() { grep -q "error while loading shared libraries" "$work/$1.err"; }

# The lowest limit (to 1 MB) at which the photo is taken.
low=0 high=4000000
run "$high" || { echo "e2e: no photo even under a limit of $high KB: $(cat "$work/$high.err")"; exit 1; }
while [ $((high - low)) -gt 1000 ]; do
  middle=$(((low + high) / 2))
  if run "$middle"; then high=$middle; else low=$middle; fi
done
echo "a photo is taken from a limit of about $high KB on"

checked=0
# A few limits above it too: near the edge a run may or may not get what it needs.
for ((limit = high + 5000; limit > 0; limit -= 3000)); do
  run "$limit"
  code=$?
  if [ $code -eq 127 ] && loader_failed "$limit"; then break; fi
  lines=$(grep -c . "$work/$limit.err")
  last=$(tail -n 1 "$work/$limit.err")
  if [ $code -eq 1 ] && [ "$lines" -eq 1 ] && [[ "$last" == "lumeko: not enough memory: "?* ]]; then
    checked=$((checked + 1))
  elif [ $code -ne 0 ]; then
    fail "under $limit KB: exit $code, standard error: $(head -c 600 "$work/$limit.err")"
  fi
done
[ "$checked" -ge 5 ] && pass "$checked limits around it ended with one line and exit 1, the others with the photo" ||
  fail "only $checked limits around $high KB ended with the line and exit 1"

echo "$((failures == 0 ? 1 : 0)) passed, $((failures == 0 ? 0 : 1)) failed"
[ "$failures" -eq 0 ]
