#!/usr/bin/env bash
# Installs the dependencies, builds, and runs the whole test suite: the normal
# build first, then the GUI-free suite again under ASan + UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
(cd build && ctest --output-on-failure -j "$(nproc)" --timeout 600)
BUILD_DIR=build-asan BUILD_TYPE=Debug bash scripts/build.sh -DVEXTOR_SANITIZE=ON -DVEXTOR_BUILD_GUI=OFF -DVEXTOR_BUILD_BENCH=OFF
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
   ctest --output-on-failure -j "$(nproc)" --timeout 600)
