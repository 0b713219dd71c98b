#!/usr/bin/env bash
# Builds and runs the extras' benchmarks (bench_extras_verification) and
# prints their figures, min / median / max over the runs:
# - verify (REPS runs, default 3): 100 simulated terminals, five planted
#   faults, short deadlines (T1 5 s, Q 2, R 2 s): every verdict exact, none of
#   the faulty ones 「一致」, the last verdict within restart delay + T1 + Q x R
#   of its write's end;
# - cost: the firmware batch's wall time without and with the extras, PAIRS
#   (default 5) alternated pairs at /wait=1 and at the default /wait=100;
#   min / median / max of both, of the ratio (goal <= 1.01) and of the difference;
# - storm: 50,000 reports a second for 1, 3 and 5 s with the hub as the
#   observer (REPS runs each) and for 5 s without it: none lost, every
#   terminal's latest report in last_report, the store's lag, the peak RSS
#   over idle per storm length.
# Run it inside a private network namespace with lo up, e.g.
#   unshare -n bash -c 'ip link set lo up; chrt -f 20 bash bench/run_extras.sh'
# Usage: bash bench/run_extras.sh   (BUILD_DIR, JOBS, REPS and PAIRS may be set)
set -euo pipefail
cd "$(dirname "$0")/.."
reps=${REPS:-3}
. bench/extras_bench_prelude.sh bench_extras_verification bench-extras.txt
for _ in $(seq "$reps"); do run verify; done
run cost "${PAIRS:-5}" 1
run cost "${PAIRS:-5}" 100
for _ in $(seq "$reps"); do
  for s in 1 3 5; do run storm "$s"; done
  run storm 5 off
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)" | tee -a "$out"
/usr/bin/python3 - "$out" <<'PY'
import re, sys
from collections import defaultdict
text = open(sys.argv[1], encoding="utf-8").read().splitlines()
def mmm(v, f="%.2f"):
    v = sorted(v)
    return (f + " / " + f + " / " + f) % (v[0], v[len(v) // 2], v[-1]) if v else "-"
last, wrong, matched = [], [], []
storm = defaultdict(lambda: defaultdict(list))
for line in text:
    m = re.search(r"last verdict ([\d.]+) s after its write's end", line)
    if m: last.append(float(m.group(1)))
    m = re.search(r"wrong verdicts (\d+), planted faults judged 一致 (\d+)", line)
    if m: wrong.append(int(m.group(1))); matched.append(int(m.group(2)))
    m = re.match(r"storm (\d+) s(, extras off)?:", line)
    if m:
        key = m.group(1) + (" off" if m.group(2) else " on")
        for name, pat in [("over idle MiB", r"peak over idle ([\d.]+) MiB"), ("lag ms", r"store lag .*? ([\d.]+) ms"),
                          ("last merge s", r"to the last merge ([\d.]+) s"), ("merge queue", r"peak merge queue (\d+)")]:
            mm = re.search(pat, line)
            if mm: storm[key][name].append(float(mm.group(1)))
        storm[key]["lost"].append(0 if ("none lost" in line or (m.group(2) and "LOST" not in line)) else 1)
print("\nsummary, min / median / max over the runs")
print("verify, %d runs: wrong verdicts %s, faulty phones judged 一致 %s, last verdict after its write's end %s s (bound 12 s)"
      % (len(last), sum(wrong), sum(matched), mmm(last)))
for line in text:
    if line.startswith("cost: /wait="): print(line)
for key in sorted(storm, key=lambda k: (int(k.split()[0]), k)):
    d = storm[key]
    print("storm %s s, extras %s, %d runs: runs with losses %d; peak RSS over idle %s MiB; store lag %s ms; last merge %s s; "
          "peak merge queue %s" % (key.split()[0], key.split()[1], len(d["lost"]), sum(d["lost"]), mmm(d["over idle MiB"], "%.1f"),
                                   mmm(d["lag ms"], "%.1f"), mmm(d["last merge s"]), mmm(d["merge queue"], "%.0f")))
PY
exit $status
