#!/usr/bin/env bash
# Builds and runs the register benchmarks with every repetition of every
# benchmark in random order (so the two sides of a pair alternate over the
# run), then prints each Vextor/Bare pair: min/median/max of both sides, the
# ratio of the medians (with the smallest and largest ratio of the
# repetitions paired in order), the ratio of the minimums (the figure least
# moved by other work on a shared machine), and the goal.
# Usage: bash bench/run_db.sh   (BUILD_DIR, JOBS and REPETITIONS may be set)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-bench}
reps=${REPETITIONS:-5}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEXTOR_BUILD_GUI=OFF -DVEXTOR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-2}" --target bench_db_list bench_db_merge >/dev/null
out="$build/bench-db"
mkdir -p "$out"
for b in list merge; do
  "$build/bench/bench_db_$b" --benchmark_repetitions="$reps" --benchmark_enable_random_interleaving=true \
    --benchmark_display_aggregates_only=true --benchmark_out="$out/$b.json" --benchmark_out_format=json \
    | tee "$out/$b.txt"
done
/usr/bin/python3 - "$out/list.json" "$out/merge.json" <<'PY'
import json, statistics, sys
goals = {"Load": 1.15, "Merge": 1.5, "StartUp": None}
runs = {}
for path in sys.argv[1:]:
    for b in json.load(open(path))["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        runs.setdefault(b["run_name"], {})[b.get("repetition_index", 0)] = (b["cpu_time"], b["real_time"], b["time_unit"])
def spread(values):
    return "%.1f/%.1f/%.1f" % (min(values), statistics.median(values), max(values))
missed = False
print("\n%-26s %-20s %-20s %-17s %-9s %-10s %s" % ("pair (cpu ms)", "Vextor min/med/max", "bare min/med/max",
                                                    "cpu x med [range]", "cpu x min", "wall x med", "goal"))
for name in sorted(runs):
    if "/Vextor/" not in name:
        continue
    bare = runs.get(name.replace("/Vextor/", "/Bare/"))
    if not bare:
        continue
    ours = runs[name]
    reps = sorted(set(ours) & set(bare))
    oc = [ours[r][0] for r in reps]
    bc = [bare[r][0] for r in reps]
    ratios = [ours[r][0] / bare[r][0] for r in reps]
    rc = statistics.median(oc) / statistics.median(bc)
    rw = statistics.median([ours[r][1] for r in reps]) / statistics.median([bare[r][1] for r in reps])
    kind = name.split("/")[0]
    goal = goals.get(kind)
    verdict = "-" if goal is None else ("<= %.2f met" % goal if rc <= goal else "<= %.2f MISSED" % goal)
    missed |= goal is not None and rc > goal
    label = name.replace("/Vextor", "").replace("/iterations:3", "").replace("/iterations:5", "")
    print("%-26s %-20s %-20s %5.2f [%.2f-%.2f] %9.2f %10.2f  %s" % (label, spread(oc), spread(bc), rc, min(ratios),
                                                                   max(ratios), min(oc) / min(bc), rw, verdict))
for name in sorted(runs):
    if name.startswith("Plan/"):
        c = [v[0] for v in runs[name].values()]
        print("%-58s cpu min/med/max %s ms" % (name, spread(c)))
sys.exit(1 if missed else 0)
PY
