#!/usr/bin/env bash
# Builds and runs the engine benchmarks and prints their figures:
# - firmware write (1 MiB) to 100 simulated terminals at /wait=100 (default)
#   and /wait=1, against the bound of the engine's own pacing (goal <= 1.10),
#   and the same 100 uploads by a plain curl loop ten at a time;
# - a burst of 5,000 terminal reports at /wait=1: all acknowledged and handed
#   to the UI side, time from the first to the last acknowledgement.
# Usage: bash bench/run_engine.sh   (BUILD_DIR and JOBS may be set)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEXTOR_BUILD_GUI=OFF -DVEXTOR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-2}" --target bench_engine_firmware bench_engine_burst >/dev/null
out="$build/bench-engine"
mkdir -p "$out"
"$build/bench/bench_engine_firmware" --benchmark_filter='FirmwareWrite100|CurlLoop100' \
  --benchmark_out="$out/firmware.json" --benchmark_out_format=json | tee "$out/firmware.txt"
"$build/bench/bench_engine_burst" \
  --benchmark_out="$out/burst.json" --benchmark_out_format=json | tee "$out/burst.txt"
/usr/bin/python3 - "$out/firmware.json" "$out/burst.json" <<'PY'
import json, sys
missed = False
print()
for path in sys.argv[1:]:
    for b in json.load(open(path))["benchmarks"]:
        name = b["name"]
        if "error_occurred" in b and b["error_occurred"]:
            print("%-40s ERROR %s" % (name, b.get("error_message", "")))
            missed = True
        elif name.startswith("BM_FirmwareWrite100"):
            wait = name.split("/")[1]
            ok = b["ratio"] <= 1.10
            missed |= not ok
            print("firmware write, 100 terminals, /wait=%-4s wall %6.2f s  bound %6.2f s  ratio %.3f  (goal <= 1.10 %s)"
                  % (wait, b["wall_s"], b["bound_s"], b["ratio"], "met" if ok else "MISSED"))
        elif name.startswith("BM_CurlLoop100"):
            print("curl loop, 100 uploads ten at a time         wall %6.2f s" % b["wall_s"])
        elif name.startswith("BM_ReportBurst5000"):
            ok = b["acked"] == 5000 and b["to_ui"] == 5000
            missed |= not ok
            print("report burst, 5,000 reports at /wait=1: acknowledged %d, to the UI %d, first to last ack %.2f s (bound %.2f s)%s"
                  % (b["acked"], b["to_ui"], b["first_to_last_ack_s"], b["bound_s"], "" if ok else "  REPORTS LOST"))
sys.exit(1 if missed else 0)
PY
