#!/usr/bin/env bash
# Builds and runs the setting-file edit round trip, headless (see
# bench/bench_ui_setting_edit.cpp): from the menu command to the editor shown
# and from "OK" with "端末書込み" to the file on the terminal, each against the
# same read or write batch posted straight to the engine, at /wait=1, rounds
# alternating which side runs first (goal: each <= 1.2x).
# Usage: bash bench/run_setting_edit.sh   (BUILD_DIR and JOBS may be set)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-bench-ui}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEXTOR_BUILD_GUI=ON -DVEXTOR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-2}" --target bench_ui_setting_edit >/dev/null
out="$build/bench-ui"
mkdir -p "$out"
QT_QPA_PLATFORM=offscreen "$build/bench/bench_ui_setting_edit" --benchmark_out="$out/setting_edit.json" \
  --benchmark_out_format=json 2>/dev/null | tee "$out/setting_edit.txt"
/usr/bin/python3 - "$out/setting_edit.json" <<'PY'
import json, sys
missed = False
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("error_occurred"):
        print("%s ERROR %s" % (b["name"], b.get("error_message", "")))
        sys.exit(1)
    for what, ours, bare, ratio, over in (("menu command to editor shown", "editor", "read", "open_ratio", "open_over"),
                                          ("OK to the file on the terminal", "terminal", "write", "write_ratio",
                                           "write_over")):
        ok = b[ratio] <= 1.2
        missed |= not ok
        print("%s: min/median/max %.0f/%.0f/%.0f ms; the %s batch straight %.0f/%.0f/%.0f ms; ratio of medians %.3f (goal <= 1.2 %s); "
              "over the batch per round %.2f/%.2f/%.2f ms"
              % (what, b[ours + "_min_ms"], b[ours + "_median_ms"], b[ours + "_max_ms"], bare, b[bare + "_min_ms"],
                 b[bare + "_median_ms"], b[bare + "_max_ms"], b[ratio], "met" if ok else "MISSED", b[over + "_min_ms"],
                 b[over + "_median_ms"], b[over + "_max_ms"]))
    print("window thread CPU over the direct round, per round: min/median/max %.2f/%.2f/%.2f ms"
          % (b["ui_cpu_over_min_ms"], b["ui_cpu_over_median_ms"], b["ui_cpu_over_max_ms"]))
    print("%d rounds, %d files received by the terminal" % (b["rounds"], b["files_received"]))
sys.exit(1 if missed else 0)
PY
