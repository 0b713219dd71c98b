#!/usr/bin/env bash
# Runs the launcher benchmark: the gap between the two installers and
# setup's CPU time while an installer runs (figures in docs/benchmarks.md).
# Usage: bash bench/run_launcher.sh [runs]   (BUILD_DIR, default build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEXTOR_BUILD_GUI=OFF -DVEXTOR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-2}" --target bench_setup setup >/dev/null
"$build/bench/bench_setup" "$build/src/launcher/setup" "${1:-200}"
