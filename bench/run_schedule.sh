#!/usr/bin/env bash
# Builds and runs the schedule benchmarks, headless (see bench/bench_ui_schedule.cpp):
# opening the execution window over ten 1,000-line results and handling one
# 1,000-terminal answer (goals <= 250 ms each); ten restart schedules of 1,000
# simulated terminals due at the same minute against the same batches posted
# straight to the manager, blocks alternating, three rounds, with the list as
# it is and then reloading every second (goals: each run <= 1.05x, <= 1.1 s
# from an answer to the next request, UI probe p99 < 50 ms);
# starts on the real clock while the list reloads every second (goal <= 1.1 s
# after the planned second). The engine part takes about a quarter of an hour.
# Sizes: VEXTOR_BENCH_SCHED_TERMINALS, _SCHEDULES, _ROUNDS, _MINUTES.
# Usage: bash bench/run_schedule.sh   (BUILD_DIR and JOBS may be set)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-bench-ui}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEXTOR_BUILD_GUI=ON -DVEXTOR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-2}" --target bench_ui_schedule >/dev/null
out="$build/bench-ui"
mkdir -p "$out"
QT_QPA_PLATFORM=offscreen "$build/bench/bench_ui_schedule" \
  --benchmark_out="$out/schedule.json" --benchmark_out_format=json | tee "$out/schedule.txt"
/usr/bin/python3 - "$out/schedule.json" <<'PY'
import json, sys
missed = False
def goal(ok):
    global missed
    missed |= not ok
    return "met" if ok else "MISSED"
print()
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    name = b["name"]
    if b.get("error_occurred"):
        print("%-40s ERROR %s" % (name, b.get("error_message", "")))
        missed = True
        continue
    if name.startswith("BM_OpenWindow"):
        print("opening the window over ten 1,000-line results: mean %.0f ms, max %.0f ms (goal <= 250 ms %s)"
              % (b["real_time"], b["max_ms"], goal(b["max_ms"] <= 250)))
    elif name.startswith("BM_AnswerHandling"):
        print("one 1,000-terminal answer stored and shown: mean %.0f ms, max %.0f ms (goal <= 250 ms %s)"
              % (b["real_time"], b["max_ms"], goal(b["max_ms"] <= 250)))
    elif name.startswith("BM_SchedulesAgainstDirect"):
        reloading = name.split("reload:")[-1].startswith("1")
        print("list %s:" % ("reloading every second" if reloading else "as it is"))
        print("%d schedule runs: min/median/max %.0f/%.0f/%.0f ms; direct batches %.0f/%.0f/%.0f ms; "
              "ratio of medians %.3f; worst run / direct median %.3f, slowest direct / direct median %.3f"
              % (b["runs"], b["run_min_ms"], b["run_median_ms"], b["run_max_ms"], b["direct_min_ms"],
                 b["direct_median_ms"], b["direct_max_ms"], b["ratio_median"], b["ratio_worst"],
                 b["direct_max_ms"] / b["direct_median_ms"]))
        # The run-time goal is set for the list as it is; under reloads the
        # ratios are shown for comparison.
        ratios_ok = b["ratio_round_worst"] <= 1.05 and b["ratio_matched_worst"] <= 1.05
        print("  worst round (its ten runs / its ten direct batches) %.3f, worst k-th slowest run / k-th slowest direct %.3f (%s)"
              % (b["ratio_round_worst"], b["ratio_matched_worst"],
                 "for comparison" if reloading else "goal <= 1.05 " + goal(ratios_ok)))
        print("  UI thread CPU time: median %.0f ms per run, %.0f ms per direct batch"
              % (b["ui_cpu_run_median_ms"], b["ui_cpu_direct_median_ms"]))
        print("  over the direct batch: min/median/max %.1f/%.1f/%.1f ms, UI thread CPU %.1f/%.1f/%.1f ms"
              % (b["over_min_ms"], b["over_median_ms"], b["over_max_ms"], b["ui_cpu_over_min_ms"],
                 b["ui_cpu_over_median_ms"], b["ui_cpu_over_max_ms"]))
        print("  answer to next request: median %.0f ms, max %.0f ms (goal <= 1100 ms %s)"
              % (b["gap_median_ms"], b["gap_max_ms"], goal(b["gap_max_ms"] <= 1100)))
        print("  first start after its planned second: max %.0f ms (goal <= 1100 ms %s)"
              % (b["first_start_late_max_ms"], goal(b["first_start_late_max_ms"] <= 1100)))
        print("  UI probe wait p50 %.1f ms, p99 %.1f ms, max %.1f ms (goal p99 < 50 ms %s); %d list reloads"
              % (b["probe_p50_ms"], b["probe_p99_ms"], b["probe_max_ms"], goal(b["probe_p99_ms"] < 50), b["reloads"]))
    elif name.startswith("BM_StartsOnTheSecond"):
        print("%d starts on the real clock, list reloading every second: late min/median/max %.0f/%.0f/%.0f ms (goal <= 1100 ms %s)"
              % (b["starts"], b["late_min_ms"], b["late_median_ms"], b["late_max_ms"], goal(b["late_max_ms"] <= 1100)))
sys.exit(1 if missed else 0)
PY
