#!/bin/sh
# The SmallDisk tests on a real small file system: a 2 MB tmpfs mounted in a private mount
# namespace, which nothing outside this run sees and which goes when the run ends. Never a silent
# skip: a namespace or a mount that cannot be made, or a run that finds no test, fails with a line
# that says why.
#   tests/SmallDisk.sh BIN_DIR
set -u
bin="${1:?usage: SmallDisk.sh BIN_DIR}"
tests="$bin/lumeko-tests"
say() { echo "SmallDisk: $*"; }
[ -x "$tests" ] || { say "$tests is missing"; exit 1; }
command -v unshare >/dev/null || { say "unshare is missing (util-linux)"; exit 1; }
# Root makes the mount namespace itself; anyone else in a user namespace of their own.
if [ "$(id -u)" -eq 0 ]; then namespace="-m"; else namespace="-r -m"; fi
# shellcheck disable=SC2086
unshare $namespace true || { say "cannot make a private mount namespace (unshare $namespace)"; exit 1; }
disk=$(mktemp -d /tmp/lumeko-smalldisk.XXXXXX) || { say "cannot make a mount point"; exit 1; }
log="$disk.log"
trap 'rmdir "$disk"' EXIT

# shellcheck disable=SC2016,SC2086
unshare $namespace sh -c '
  mount -t tmpfs -o size=2m,mode=0755 lumeko-smalldisk "$1" || { echo "SmallDisk: cannot mount a tmpfs on $1"; exit 1; }
  echo "SmallDisk: $(df -k "$1" | awk "NR == 2 { print \$2 }") KB tmpfs on $1 in a private mount namespace"
  LUMEKO_SMALL_DISK="$1" exec "$2" --gtest_also_run_disabled_tests --gtest_filter="SmallDisk*.*"
' smalldisk "$disk" "$tests" >"$log" 2>&1
status=$?
cat "$log"
ran=$(sed -n 's/^\[==========\] \([0-9]*\) tests\{0,1\} from .* ran\..*/\1/p' "$log")
rm -f "$log"
[ "$status" -eq 0 ] || { say "failed (status $status)"; exit 1; }
[ "${ran:-0}" -gt 0 ] || { say "no test ran"; exit 1; }
say "$ran tests ran on the small disk"
