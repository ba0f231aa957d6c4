#!/usr/bin/env bash
# The JPEG benchmark's table of libjpeg-turbo processor time over ours, every quality and size:
# medians of REPS repetitions (5 by default), the two encoders interleaved in one run.
# Usage: bench/jpeg-ratios.sh [BUILD_DIR] [extra lumeko-bench flags]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
bench="$build/bin/lumeko-bench"
[ -x "$bench" ] || { echo "build lumeko-bench first: cmake --build $build --target lumeko-bench" >&2; exit 2; }
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$bench" --benchmark_filter='^jpeg/' --benchmark_repetitions="${REPS:-5}" \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
  --benchmark_out="$out" --benchmark_out_format=json "$@" >/dev/null
python3 - "$out" <<'PY'
import json, sys
rows = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name") != "median":
        continue
    _, size, quality, who = b["run_name"].split("/")
    rows.setdefault(size, {}).setdefault(quality, {})[who] = b["cpu_time"]
sizes = sorted(rows, key=lambda s: int(s.split("x")[0]))
qualities = sorted({q for s in rows.values() for q in s})
print("libjpeg-turbo / lumeko, median processor time")
print("%-10s" % "size" + "".join("%8s" % q for q in qualities))
for size in sizes:
    line = "%-10s" % size
    for q in qualities:
        t = rows[size].get(q, {})
        line += "%8.2f" % (t["libjpeg-turbo"] / t["lumeko"]) if len(t) == 2 else "%8s" % "-"
    print(line)
print("lumeko ms a frame")
for size in sizes:
    print("%-10s" % size + "".join("%8.3f" % rows[size][q]["lumeko"] for q in qualities))
PY
