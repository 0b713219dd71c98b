#!/usr/bin/env bash
# Builds and runs the settings drift benchmark (bench_extras_drift) and prints
# its figures, min / median / max over REPS runs (default 3) for each of three
# fleet sizes (SIZES, default "100 250 500" phones x 3 files, 12 % of the
# phones with a planted edit): edits found, false positives, PC copies
# changed, planted secrets found in the extras' files and the log, and the
# run time against the engine's pacing floor for the reads (goal <= 1.05).
# Run it inside a private network namespace with lo up, e.g.
#   unshare -n bash -c 'ip link set lo up; bash bench/run_extras_drift.sh'
# Usage: bash bench/run_extras_drift.sh   (BUILD_DIR, JOBS, REPS and SIZES may be set)
set -euo pipefail
cd "$(dirname "$0")/.."
reps=${REPS:-3}
sizes=${SIZES:-100 250 500}
. bench/extras_bench_prelude.sh bench_extras_drift bench-extras-drift.txt
for _ in $(seq "$reps"); do
  for n in $sizes; do run run "$n"; done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)" | tee -a "$out"
/usr/bin/python3 - "$out" <<'PY'
import re, sys
from collections import defaultdict
runs = defaultdict(list)
pat = re.compile(r"drift (\d+) phones, /wait=\d+: reads (\d+) of (\d+), planted (\d+) found (\d+) missed (\d+), false positives (\d+), "
                 r"read failures (\d+), PC copies changed (\d+), planted secrets found (\d+); run ([\d.]+) s, floor ([\d.]+) s, "
                 r"ratio ([\d.]+)")
for line in open(sys.argv[1], encoding="utf-8"):
    m = pat.search(line)
    if m: runs[int(m.group(1))].append([float(x) for x in m.groups()])
def mmm(v, f="%.2f"):
    v = sorted(v)
    return (f + " / " + f + " / " + f) % (v[0], v[len(v) // 2], v[-1])
print("\nsummary, min / median / max over the runs")
for n in sorted(runs):
    r = runs[n]
    col = lambda i: [x[i] for x in r]
    print("%d phones x 3 files, %d runs: planted %d, found %d of %d, false positives %d, read failures %d, "
          "PC copies changed %d, secrets found %d; run %s s, floor %.2f s, ratio %s"
          % (n, len(r), int(r[0][3]), int(sum(col(4))), int(sum(col(3))), int(sum(col(6))), int(sum(col(7))),
             int(sum(col(8))), int(sum(col(9))), mmm(col(10)), r[0][11], mmm(col(12), "%.4f")))
PY
exit $status
