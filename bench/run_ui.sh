#!/usr/bin/env bash
# Builds and runs the UI benchmark of a maintenance batch, headless, and
# prints its figures: a firmware write (1 MiB) to 100 simulated terminals at
# /wait=1 through the real communication manager while the list view of a
# 10,000-terminal register receives the engine's messages;
# - how long a probe posted to the UI thread every 10 ms waits before the
#   bridge hands it over (p50, p99, max; goal p99 < 50 ms), the batch alone;
# - the same with a reload of the list every second, and the reload times;
# - the reload with no batch running, for comparison.
# Usage: bash bench/run_ui.sh   (BUILD_DIR and JOBS may be set)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-bench-ui}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEXTOR_BUILD_GUI=ON -DVEXTOR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-2}" --target bench_ui_maintenance >/dev/null
out="$build/bench-ui"
mkdir -p "$out"
QT_QPA_PLATFORM=offscreen "$build/bench/bench_ui_maintenance" \
  --benchmark_out="$out/maintenance.json" --benchmark_out_format=json | tee "$out/maintenance.txt"
/usr/bin/python3 - "$out/maintenance.json" <<'PY'
import json, sys
missed = False
print()
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    name = b["name"]
    if b.get("error_occurred"):
        print("%-40s ERROR %s" % (name, b.get("error_message", "")))
        missed = True
        continue
    if name.startswith("BM_ReloadIdle"):
        print("reload of the 10,000-terminal list, no batch running: %.0f ms" % b["real_time"])
        continue
    reloads = name.split("/")[1] == "1"
    ok = b["p99_ms"] < 50
    missed |= not ok
    print("firmware write, 100 terminals, /wait=1, %s: wall %.2f s, %d probes, wait on the UI thread p50 %.1f ms, p99 %.1f ms, max %.1f ms (goal p99 < 50 ms %s)"
          % ("reload every second" if reloads else "no reload", b["wall_s"], b["probes"], b["p50_ms"], b["p99_ms"], b["max_ms"], "met" if ok else "MISSED"))
    if reloads:
        print("  reload of the 10,000-terminal list during the batch: %d reloads, p50 %.0f ms, max %.0f ms"
              % (b["reloads"], b["reload_p50_ms"], b["reload_max_ms"]))
sys.exit(1 if missed else 0)
PY
