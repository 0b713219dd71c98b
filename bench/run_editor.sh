#!/usr/bin/env bash
# Builds and runs the setting-editor benchmarks and prints their figures:
# - the editor's load, check and merge against a bare libxml2 parse and walk
#   (repetitions interleaved at random so neither side always runs first), the
#   10,000/2,500 growth and one parent change with 1,000 dependents (model only);
# - offscreen: opening the editor window against the same widgets created bare
#   in the same scroll areas (interleaved the same way), and one parent change
#   with 1,000 dependents in the open window.
# Usage: bash bench/run_editor.sh   (BUILD_DIR, GUI_BUILD_DIR, JOBS and REPETITIONS may be set)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-bench}
gui_build=${GUI_BUILD_DIR:-build-bench-ui}
reps=${REPETITIONS:-5}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEXTOR_BUILD_GUI=OFF -DVEXTOR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-2}" --target bench_editor_definition >/dev/null
cmake -S . -B "$gui_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEXTOR_BUILD_GUI=ON -DVEXTOR_BUILD_TESTS=OFF >/dev/null
cmake --build "$gui_build" -j "${JOBS:-2}" --target bench_ui_setting_editor >/dev/null
out="$build/bench-editor"
mkdir -p "$out"
"$build/bench/bench_editor_definition" --benchmark_repetitions="$reps" --benchmark_enable_random_interleaving=true \
  --benchmark_out="$out/editor.json" --benchmark_out_format=json | tee "$out/editor.txt"
QT_QPA_PLATFORM=offscreen "$gui_build/bench/bench_ui_setting_editor" --benchmark_repetitions="$reps" \
  --benchmark_enable_random_interleaving=true --benchmark_out="$out/editor_window.json" --benchmark_out_format=json |
  tee "$out/editor_window.txt"
/usr/bin/python3 - "$out/editor.json" "$out/editor_window.json" <<'PY'
import json, statistics, sys
runs = {}
for path in sys.argv[1:]:
    for b in json.load(open(path))["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        if b.get("error_occurred"):
            sys.exit("%s: %s" % (b["run_name"], b.get("error_message", "")))
        key = "real_time" if b["run_name"].endswith("manual_time") else "cpu_time"
        runs.setdefault(b["run_name"].split("::")[-1], []).append(b[key] * {"ms": 1.0, "us": 1e-3, "ns": 1e-6}[b["time_unit"]])
def fig(name):
    v = sorted(runs[name])
    return v[0], statistics.median(v), v[-1]
for n in (2500, 10000):
    bare, vex = fig("BM_Bare_ParseWalk/%d" % n), fig("BM_Vextor_LoadValidateMerge/%d" % n)
    print("%5d items: editor %.1f/%.1f/%.1f ms, bare %.1f/%.1f/%.1f ms (min/median/max), ratio of medians %.2f (goal <= 3)"
          % (n, *vex, *bare, vex[1] / bare[1]))
print("growth 10,000/2,500: %.2f (goal <= 5)" % (fig("BM_Vextor_LoadValidateMerge/10000")[1] / fig("BM_Vextor_LoadValidateMerge/2500")[1]))
print("parent change, 1,000 dependents, model: %.3f/%.3f/%.3f ms" % fig("BM_Vextor_ParentChange/2500"))
bare, vex = fig("Open_BareWidgets/iterations:3/manual_time"), fig("Open_Editor/iterations:3/manual_time")
print("opening the editor, 2,500 items, offscreen: editor %.0f/%.0f/%.0f ms, bare widgets %.0f/%.0f/%.0f ms, ratio of medians %.2f (goal <= 1.5)"
      % (*vex, *bare, vex[1] / bare[1]))
print("parent change, 1,000 dependents, open window: %.1f/%.1f/%.1f ms (goal <= 50)" % fig("ParentChange_Editor/iterations:20/manual_time"))
PY
