#!/usr/bin/env bash
# Builds and runs the staged rollout's benchmark (bench_extras_rollout) and
# prints its figures, min / median / max over the runs:
# - overhead (REPS runs, default 3, for 50, 100 and 200 phones): a rollout
#   without faults (canary 5, x4, no soak) against the sum of its waves' batch
#   and verification times; the goal is at most 5 % over;
# - cap (CAP_REPS runs, default 3): 90 phones at 30 restarts a minute over the
#   real 60 s window; the most restarts the simulator saw in any 60 s window.
# Run it inside a private network namespace with lo up, e.g.
#   unshare -n bash -c 'ip link set lo up; bash bench/run_extras_rollout.sh'
# Usage: bash bench/run_extras_rollout.sh   (BUILD_DIR, JOBS, REPS and CAP_REPS may be set)
set -euo pipefail
cd "$(dirname "$0")/.."
reps=${REPS:-3}
. bench/extras_bench_prelude.sh bench_extras_rollout bench-extras-rollout.txt
for _ in $(seq "$reps"); do
  for n in 50 100 200; do run overhead "$n"; done
done
for _ in $(seq "${CAP_REPS:-3}"); do run cap 90 30; done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)" | tee -a "$out"
/usr/bin/python3 - "$out" <<'PY'
import re, sys
from collections import defaultdict
text = open(sys.argv[1], encoding="utf-8").read().splitlines()
def mmm(v, f="%.2f"):
    v = sorted(v)
    return (f + " / " + f + " / " + f) % (v[0], v[len(v) // 2], v[-1]) if v else "-"
over = defaultdict(lambda: defaultdict(list))
cap, caprun = [], []
for line in text:
    m = re.match(r"overhead (\d+) phones: rollout ([\d.]+) s, (\d+) waves, batches ([\d.]+) s \+ verification ([\d.]+) s"
                 r" \+ soak 0 = ([\d.]+) s, over by (-?[\d.]+) %", line)
    if m:
        d = over[int(m.group(1))]
        for k, i in (("rollout", 2), ("batches", 4), ("verification", 5), ("sum", 6), ("over", 7)):
            d[k].append(float(m.group(i)))
    m = re.match(r"cap \d+ phones at (\d+) a minute: most restarts in any 60 s window (\d+).*rollout ([\d.]+) s", line)
    if m:
        cap.append(int(m.group(2))); caprun.append(float(m.group(3)))
print("\nsummary, min / median / max over the runs")
for n in sorted(over):
    d = over[n]
    print("overhead %d phones, %d runs: rollout %s s; batches %s s; verification %s s; over the sum %s %% (goal <= 5 %%)"
          % (n, len(d["over"]), mmm(d["rollout"]), mmm(d["batches"]), mmm(d["verification"]), mmm(d["over"])))
if cap:
    print("cap 90 phones at 30 a minute, %d runs: most restarts in any 60 s window %s (cap 30); rollout %s s"
          % (len(cap), mmm(cap, "%.0f"), mmm(caprun, "%.1f")))
PY
exit $status
