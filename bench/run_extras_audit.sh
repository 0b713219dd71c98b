#!/usr/bin/env bash
# Builds and runs the audit trail's benchmark (bench_extras_audit): a
# system-setting write to 100 simulated terminals with the extras on, PAIRS
# (default 7) alternated pairs with and without the audit, at /wait=1 and at
# the default /wait=100; prints min / median / max of both wall times, of the
# ratio (goal <= 1.01) and of the difference, and the chain's check.
# Run it inside a private network namespace with lo up, e.g.
#   unshare -n bash -c 'ip link set lo up; bash bench/run_extras_audit.sh'
# Usage: bash bench/run_extras_audit.sh   (BUILD_DIR, JOBS and PAIRS may be set)
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/extras_bench_prelude.sh bench_extras_audit bench-extras-audit.txt
run "${PAIRS:-7}" 1
run "${PAIRS:-7}" 100
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)" | tee -a "$out"
echo
grep -E "^audit: (/wait=|chain)" "$out"
exit $status
