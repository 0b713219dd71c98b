#!/usr/bin/env bash
# Builds and runs the UI benchmark of a maintenance batch, headless, and
# prints its figures as min / median / max over the runs (REPETITIONS,
# default 3): a firmware write (1 MiB) to 100 simulated terminals at /wait=1
# through the real communication manager while the list view of a 10,000-
# and a 100,000-terminal register receives the engine's messages and ends
# the batch with the command's own reload;
# - how long a message posted to the UI thread every 10 ms waits before the
#   bridge hands it over, and how long a Qt event (as input is) waits before
#   the event loop delivers it (p50, p99, max; goals p99 < 50 ms, max < 100 ms),
#   the batch alone and with the fleet reporting (a report reload every 10 s);
# - the reload with no batch running, for comparison.
# Usage: bash bench/run_ui.sh   (BUILD_DIR, JOBS and REPETITIONS may be set)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-bench-ui}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEXTOR_BUILD_GUI=ON -DVEXTOR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-2}" --target bench_ui_maintenance >/dev/null
out="$build/bench-ui"
mkdir -p "$out"
QT_QPA_PLATFORM=offscreen "$build/bench/bench_ui_maintenance" --benchmark_repetitions="${REPETITIONS:-3}" \
  --benchmark_out="$out/maintenance.json" --benchmark_out_format=json | tee "$out/maintenance.txt"
/usr/bin/python3 - "$out/maintenance.json" <<'PY'
import json, sys
from collections import defaultdict
runs = defaultdict(list)
missed = False
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("run_type") == "aggregate":
        continue
    if b.get("error_occurred"):
        print("%-40s ERROR %s" % (b["name"], b.get("error_message", "")))
        missed = True
        continue
    runs[b["run_name"]].append(b)
def mmm(values, fmt="%.1f"):
    v = sorted(values)
    return " / ".join(fmt % x for x in (v[0], v[len(v) // 2], v[-1]))
print("\nmin / median / max over the runs")
for name, bs in runs.items():
    if name.startswith("BM_ReloadIdle"):
        print("reload of the %s-terminal list, no batch running, %d runs: %s ms"
              % (name.split("/")[1], len(bs), mmm([b["real_time"] for b in bs], "%.0f")))
        continue
    parts = name.split("/")
    ok = all(b["p99_ms"] < 50 and b["max_ms"] < 100 and b["input_p99_ms"] < 50 and b["input_max_ms"] < 100 for b in bs)
    missed |= not ok
    print("firmware write, 100 terminals, /wait=1, %s rows, %s, %d runs: wall %s s, batch %s s, reloads %s"
          % (parts[1], "fleet reporting every 100 ms" if parts[2] == "1" else "no reports", len(bs),
             mmm([b["wall_s"] if "wall_s" in b else b["real_time"] for b in bs], "%.2f"),
             mmm([b["batch_s"] for b in bs], "%.2f"), mmm([b["reloads"] for b in bs], "%.0f")))
    print("  posted message wait p50 %s, p99 %s, max %s ms" % (mmm([b["p50_ms"] for b in bs], "%.2f"),
          mmm([b["p99_ms"] for b in bs]), mmm([b["max_ms"] for b in bs])))
    print("  input event wait    p50 %s, p99 %s, max %s ms (goals p99 < 50, max < 100: %s)" % (
          mmm([b["input_p50_ms"] for b in bs], "%.2f"), mmm([b["input_p99_ms"] for b in bs]),
          mmm([b["input_max_ms"] for b in bs]), "met" if ok else "MISSED"))
sys.exit(1 if missed else 0)
PY
