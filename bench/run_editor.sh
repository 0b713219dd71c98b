#!/usr/bin/env bash
# Builds and runs the setting-definition benchmark: the editor's load, check
# and merge against a bare libxml2 parse and walk (repetitions interleaved at
# random so neither side always runs first), the 10,000/2,500 growth and one
# parent change with 1,000 dependents.
# Usage: bash bench/run_editor.sh   (BUILD_DIR, JOBS and REPETITIONS may be set)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-bench}
reps=${REPETITIONS:-5}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEXTOR_BUILD_GUI=OFF -DVEXTOR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-2}" --target bench_editor_definition >/dev/null
out="$build/bench-editor"
mkdir -p "$out"
"$build/bench/bench_editor_definition" --benchmark_repetitions="$reps" --benchmark_enable_random_interleaving=true \
  --benchmark_out="$out/editor.json" --benchmark_out_format=json | tee "$out/editor.txt"
/usr/bin/python3 - "$out/editor.json" <<'PY'
import json, statistics, sys
runs = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("run_type") != "iteration":
        continue
    runs.setdefault(b["run_name"], []).append(b["cpu_time"] * {"ms": 1.0, "us": 1e-3, "ns": 1e-6}[b["time_unit"]])
def fig(name):
    v = sorted(runs[name])
    return v[0], statistics.median(v), v[-1]
for n in (2500, 10000):
    bare, vex = fig("BM_Bare_ParseWalk/%d" % n), fig("BM_Vextor_LoadValidateMerge/%d" % n)
    print("%5d items: editor %.1f/%.1f/%.1f ms, bare %.1f/%.1f/%.1f ms (min/median/max), ratio of medians %.2f (goal <= 3)"
          % (n, *vex, *bare, vex[1] / bare[1]))
print("growth 10,000/2,500: %.2f (goal <= 5)" % (fig("BM_Vextor_LoadValidateMerge/10000")[1] / fig("BM_Vextor_LoadValidateMerge/2500")[1]))
print("parent change, 1,000 dependents: %.3f/%.3f/%.3f ms (goal <= 50)" % fig("BM_Vextor_ParentChange/2500"))
PY
