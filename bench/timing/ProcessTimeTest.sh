#!/usr/bin/env bash
# process-time against children whose times are known: one that sleeps (wall, no processor), one
# that spins and reads its own processor time, and exit statuses passed on.
# Usage: ProcessTimeTest.sh PROCESS_TIME
set -uo pipefail
timer=$1
fail() { echo "process-time: $*" >&2; exit 1; }

read -r wall user sys < <("$timer" sleep 0.3) || fail "sleep 0.3 did not run"
awk -v w="$wall" -v c="$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')" \
  'BEGIN { exit !(w >= 300 && w < 3000 && c < 50) }' || fail "sleep 0.3 gave wall $wall, user $user, system $sys (ms)"

# The spinning child reads its own processor time (clock ticks) just before it ends.
ticks=$(getconf CLK_TCK)
own=$(mktemp)
trap 'rm -f "$own"' EXIT
spin="i=0; while [ \$i -lt 100000 ]; do i=\$((i + 1)); done; read -r -a f </proc/\$\$/stat; echo \$(( (f[13] + f[14]) * 1000 / $ticks )) >$own"
read -r wall user sys < <("$timer" bash -c "$spin") || fail "the spinning child did not run"
awk -v w="$wall" -v c="$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')" -v o="$(cat "$own")" -v t="$ticks" \
  'BEGIN { exit !(o >= 50 && c >= o - 1000 / t && c <= o + 1000 / t + 20 && c <= w + 1) }' ||
  fail "a child that counted $(cat "$own") ms of its own gave wall $wall, user $user, system $sys (ms)"

"$timer" sh -c 'echo out; echo err >&2; exit 3' >/dev/null
[ $? -eq 3 ] || fail "the child's exit status 3 was not passed on"
[ "$("$timer" sh -c 'echo out' | wc -l)" -eq 1 ] || fail "the child's output was not discarded"
"$timer" /nonexistent/command 2>/dev/null >/dev/null
[ $? -eq 127 ] || fail "a command that cannot run did not give 127"
echo "process-time: ok"
