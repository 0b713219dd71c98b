#!/usr/bin/env bash
# Builds and runs the register benchmarks, then prints each Vextor/Bare pair
# as a ratio (median of the repetitions, CPU and wall time) against its goal.
# Usage: bash bench/run_db.sh   (BUILD_DIR, JOBS and REPETITIONS may be set)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-bench}
reps=${REPETITIONS:-3}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEXTOR_BUILD_GUI=OFF -DVEXTOR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-2}" --target bench_db_list bench_db_merge >/dev/null
out="$build/bench-db"
mkdir -p "$out"
for b in list merge; do
  "$build/bench/bench_db_$b" --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true \
    --benchmark_out="$out/$b.json" --benchmark_out_format=json | tee "$out/$b.txt"
done
/usr/bin/python3 - "$out/list.json" "$out/merge.json" <<'PY'
import json, sys
goals = {"Load": 1.3, "Merge": 4.0, "StartUp": None}
rows = {}
for path in sys.argv[1:]:
    for b in json.load(open(path))["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        name = b["run_name"]
        rows[name] = (b["cpu_time"], b["real_time"], b["time_unit"])
missed = False
print("\n%-40s %12s %12s %9s %9s  %s" % ("pair", "Vextor cpu", "bare cpu", "cpu x", "wall x", "goal"))
for name, (cpu, real, unit) in sorted(rows.items()):
    if "/Vextor/" not in name:
        continue
    bare = rows.get(name.replace("/Vextor/", "/Bare/"))
    if not bare:
        continue
    kind = name.split("/")[0]
    rc, rr = cpu / bare[0], real / bare[1]
    goal = goals.get(kind)
    verdict = "-" if goal is None else ("<= %.1f met" % goal if rc <= goal else "<= %.1f MISSED" % goal)
    missed |= goal is not None and rc > goal
    label = name.replace("/Vextor", "").replace("/iterations:3", "").replace("/iterations:5", "")
    print("%-40s %9.1f %s %9.1f %s %9.2f %9.2f  %s" % (label, cpu, unit, bare[0], unit, rc, rr, verdict))
for name, (cpu, real, unit) in sorted(rows.items()):
    if name.startswith("Plan/"):
        print("%-58s cpu %9.1f %s  wall %9.1f %s" % (name, cpu, unit, real, unit))
sys.exit(1 if missed else 0)
PY
