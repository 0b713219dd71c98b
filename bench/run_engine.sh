#!/usr/bin/env bash
# Builds and runs the engine benchmarks and prints their figures, each as
# min / median / max over the runs (REPETITIONS, default 5; the runs of the
# different benchmarks are interleaved in random order):
# - firmware write (1 MiB) to 100 simulated terminals at /wait=100 (default)
#   and /wait=1, against the bound of the engine's own pacing (goal: every
#   run <= 1.05), and the same 100 uploads by a plain curl loop ten at a time;
# - a burst of 5,000 terminal reports at /wait=1 and a storm of 50,000
#   reports a second for 5 s: every report acknowledged, handed to the UI
#   side and merged into a register.
# Usage: bash bench/run_engine.sh   (BUILD_DIR, JOBS and REPETITIONS may be set)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-bench}
reps=${REPETITIONS:-5}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEXTOR_BUILD_GUI=OFF -DVEXTOR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-2}" --target bench_engine_firmware bench_engine_burst >/dev/null
out="$build/bench-engine"
mkdir -p "$out"
"$build/bench/bench_engine_firmware" --benchmark_filter='FirmwareWrite100|CurlLoop100' \
  --benchmark_repetitions="$reps" --benchmark_enable_random_interleaving=true \
  --benchmark_out="$out/firmware.json" --benchmark_out_format=json | tee "$out/firmware.txt"
"$build/bench/bench_engine_burst" --benchmark_repetitions="${BURST_REPETITIONS:-3}" \
  --benchmark_enable_random_interleaving=true \
  --benchmark_out="$out/burst.json" --benchmark_out_format=json | tee "$out/burst.txt"
/usr/bin/python3 - "$out/firmware.json" "$out/burst.json" <<'PY'
import json, sys
from collections import defaultdict
runs = defaultdict(list)
missed = False
for path in sys.argv[1:]:
    for b in json.load(open(path))["benchmarks"]:
        if b.get("run_type") == "aggregate":
            continue
        if b.get("error_occurred"):
            print("%-40s ERROR %s" % (b["name"], b.get("error_message", "")))
            missed = True
            continue
        runs[b["run_name"]].append(b)
def mmm(values):
    v = sorted(values)
    return "%.3f / %.3f / %.3f" % (v[0], v[len(v) // 2], v[-1])
print("\nmin / median / max over the runs")
for name, bs in sorted(runs.items()):
    if name.startswith("BM_FirmwareWrite100"):
        wait = name.split("/")[1]
        ok = all(b["ratio"] <= 1.05 for b in bs)
        missed |= not ok
        print("firmware write, 100 terminals, /wait=%-4s %d runs: wall %s s, bound %.2f s, ratio %s (goal every run <= 1.05 %s); "
              "over the bound %s ms, engine CPU %s ms"
              % (wait, len(bs), mmm([b["wall_s"] for b in bs]), bs[0]["bound_s"], mmm([b["ratio"] for b in bs]),
                 "met" if ok else "MISSED", mmm([b["over_floor_ms"] for b in bs]), mmm([b["engine_cpu_ms"] for b in bs])))
    elif name.startswith("BM_CurlLoop100"):
        print("curl loop, 100 uploads ten at a time, %d runs: wall %s s" % (len(bs), mmm([b["wall_s"] for b in bs])))
    elif name.startswith("BM_Report"):
        lost = [b for b in bs if not (b["acked"] == b["sent"] == b["to_ui"] == b["merged"])]
        missed |= bool(lost)
        total = int(bs[0]["sent"])
        what = "burst of %d reports at /wait=1" % total if "Burst" in name else "storm of %d reports (%s/s for %s s), wait 0" % (
            total, name.split("/")[1], name.split("/")[2])
        print("%s, %d runs: %s; send rate %s /s; first to last ack %s s; to the last merge %s s; peak merge queue %s; peak RSS %s MiB"
              % (what, len(bs), "every report acknowledged, to the UI and merged" if not lost else "REPORTS LOST in %d runs" % len(lost),
                 mmm([b["send_rate"] for b in bs]), mmm([b["first_to_last_ack_s"] for b in bs]),
                 mmm([b["to_last_merge_s"] for b in bs]), mmm([b["peak_merge_queue"] for b in bs]),
                 mmm([b["peak_rss_mib"] for b in bs])))
sys.exit(1 if missed else 0)
PY
