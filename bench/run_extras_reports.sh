#!/usr/bin/env bash
# Builds (Release, in a build folder of its own) and runs the fleet-report
# benchmark: every count is first checked against SQL on the generated
# register and store; then the build thread's work and the UI thread's copy of
# the rows at 25,000, 50,000 and 100,000 phones, with min/median/max over the
# repetitions and the goal (< 1 s at 100,000); then 「運用レポート」 opened over
# a 100,000-row list, offscreen, with the UI thread's probe (goal: the window's
# report on screen < 1 s, no probe waits 50 ms or more).
# Usage: bash bench/run_extras_reports.sh   (BUILD_DIR, JOBS, REPETITIONS, CHRT may be set;
# CHRT="chrt -f 20" by default, empty to run without)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-bench-reports}
reps=${REPETITIONS:-7}
chrt=${CHRT-chrt -f 20}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEXTOR_BUILD_GUI=ON -DVEXTOR_BUILD_TESTS=OFF >/dev/null
nice -n 19 cmake --build "$build" -j "${JOBS:-6}" --target bench_extras_reports bench_ui_fleet_report >/dev/null
out="$build/bench-extras-reports"
mkdir -p "$out"
$chrt "$build/bench/bench_extras_reports" --benchmark_repetitions="$reps" \
  --benchmark_display_aggregates_only=true --benchmark_out="$out/reports.json" --benchmark_out_format=json \
  | tee "$out/reports.txt"
/usr/bin/python3 - "$out/reports.json" <<'PY'
import json, statistics, sys
data = json.load(open(sys.argv[1]))
runs = {}
for b in data["benchmarks"]:
    if b.get("run_type") != "iteration":
        continue
    if b.get("error_occurred"):
        print("ERROR", b["run_name"], b.get("error_message")); sys.exit(1)
    runs.setdefault(b["run_name"].replace("/iterations:3", "").replace("/iterations:5", ""), []).append(b["real_time"])
print("\n%-22s %-26s %s" % ("benchmark", "wall ms min/median/max", "goal"))
missed = False
for name in sorted(runs, key=lambda n: (n.split("/")[0], int(n.split("/")[1]))):
    v = runs[name]
    goal = ""
    if name == "Build/100000":
        ok = statistics.median(v) < 1000
        missed |= not ok
        goal = "< 1000 ms " + ("met" if ok else "MISSED")
    print("%-22s %7.1f / %7.1f / %7.1f     %s" % (name, min(v), statistics.median(v), max(v), goal))
sys.exit(1 if missed else 0)
PY
QT_QPA_PLATFORM=offscreen $chrt "$build/bench/bench_ui_fleet_report" --benchmark_repetitions="${UI_REPETITIONS:-3}" \
  --benchmark_out="$out/window.json" --benchmark_out_format=json | tee "$out/window.txt"
/usr/bin/python3 - "$out/window.json" <<'PY'
import json, statistics, sys
rows = [b for b in json.load(open(sys.argv[1]))["benchmarks"] if b.get("run_type") == "iteration"]
if not rows or any(b.get("error_occurred") for b in rows):
    print("ERROR", [b.get("error_message") for b in rows]); sys.exit(1)
def spread(v): return "%.1f / %.1f / %.1f" % (min(v), statistics.median(v), max(v))
opens = [b["real_time"] for b in rows]
worst = max(b["probe_max_ms"] for b in rows)
print("\nwindow open ms min/median/max (median of each repetition): %s" % spread(opens))
print("probe p99 ms per repetition: %s; max over all: %.1f ms" % (spread([b["probe_p99_ms"] for b in rows]), worst))
ok = statistics.median(opens) < 1000 and worst < 50
print("goals (< 1000 ms, probe < 50 ms): " + ("met" if ok else "MISSED"))
sys.exit(0 if ok else 1)
PY
