#!/usr/bin/env bash
# Tries the README's two set-up commands as a new user would, on a pristine
# Debian 12: builds a throw-away minbase root with debootstrap, copies this
# checkout in (its tracked and new files, no build folders), runs
# `bash scripts/demo.sh` there without a display (so under Xvfb) and then
# `bash scripts/test.sh`, and prints a pass/fail summary. Root only; not part
# of CI. It removes only the root it made.
#
# Usage: bash scripts/check-fresh-root.sh
#   FRESH_ROOT_PARENT  folder for the root (default /var/tmp)
#   FRESH_ROOT_MIRROR  Debian mirror for debootstrap (default: debootstrap's own)
#   FRESH_ROOT_KEEP=1  keep the root afterwards (its path is printed)
#   FRESH_ROOT_SHARED_NET=1  run the test command on the machine's own loopback
#                      (by default it gets a private one, so that other test
#                      runs on this machine cannot take its ports)
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || { echo "check-fresh-root: needs root (debootstrap, chroot, mounts)" >&2; exit 2; }
if ! command -v debootstrap >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap >/dev/null
fi

parent=${FRESH_ROOT_PARENT:-/var/tmp}
root=$(mktemp -d "$parent/vextor-fresh-root.XXXXXX")
mounts=()
started=$(date +%s)
log=$root.log
: >"$log"

cleanup() {
  local status=$?
  local i pid
  # Whatever still runs inside the root was started by this script.
  for pid in $(ls /proc | grep -E '^[0-9]+$'); do
    [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$root" ] && kill -KILL "$pid" 2>/dev/null
  done
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    umount -R "${mounts[i]}" 2>/dev/null || umount -R -l "${mounts[i]}" 2>/dev/null || true
  done
  if [ "${FRESH_ROOT_KEEP:-0}" = 1 ]; then
    echo "Root kept: $root"
  elif grep -q " $root/" /proc/mounts; then
    # Never delete through a mount that is still there (/dev is the machine's own).
    echo "check-fresh-root: $root still has mounts below it; left in place" >&2
  else
    rm -rf --one-file-system "$root"
  fi
  rm -f "$root.src.tar"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

step() { echo "== $(date -u +%H:%M:%S) $*"; }
# A command line in the root as a fresh login of root would run it: no display, no
# variables of this session.
in_root=(chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8
         PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin /bin/bash -c)

# The checkout as it is now (tracked and new files, edits included), taken
# before the long debootstrap so that later edits do not mix in.
snapshot=$root.src.tar
git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
  tar --null -T - -cf "$snapshot"
step "checkout $(git rev-parse --short HEAD)$(git diff --quiet HEAD || echo ' with uncommitted edits') taken"
chmod 0755 "$root"   # apt's download user must reach the root's folders

step "debootstrap --variant=minbase bookworm $root (log: $log)"
if ! debootstrap --variant=minbase bookworm "$root" ${FRESH_ROOT_MIRROR:+"$FRESH_ROOT_MIRROR"} >>"$log" 2>&1; then
  tail -n 20 "$log" >&2
  echo "FAIL: debootstrap" >&2
  exit 1
fi

for m in proc sys dev; do
  mkdir -p "$root/$m"
done
mount -t proc proc "$root/proc" && mounts+=("$root/proc")
mount -t sysfs sysfs "$root/sys" && mounts+=("$root/sys")
mount --rbind /dev "$root/dev" && mount --make-rslave "$root/dev" && mounts+=("$root/dev")
cp -L /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true

step "copying the checkout into the root's /root/vextor"
mkdir -p "$root/root/vextor"
tar -xf "$snapshot" -C "$root/root/vextor"
rm -f "$snapshot"

results=()
run_command() {  # name, command line, log file, [wrapper...]
  local name=$1 cmd=$2 out=$3
  shift 3
  local begin rc=0
  begin=$(date +%s)
  step "$name: $cmd (log: $out)"
  "$@" "${in_root[@]}" "cd /root/vextor && $cmd" >"$out" 2>&1 </dev/null || rc=$?
  results+=("$name|$rc|$(($(date +%s) - begin))")
}
net=(unshare -n bash -c 'ip link set lo up && exec "$@"' --)
[ "${FRESH_ROOT_SHARED_NET:-0}" != 1 ] || net=()

demo_log=$root.demo.log
test_log=$root.test.log
run_command demo "bash scripts/demo.sh" "$demo_log" nice -n 19
# The demo has installed every package by now, so the test command needs no network.
run_command test "bash scripts/test.sh" "$test_log" nice -n 19 "${net[@]}"

# The summary: each command's status and what it showed.
status=0
echo
echo "Fresh Debian 12 minbase root: $root ($(( $(date +%s) - started )) s in all)"
for r in "${results[@]}"; do
  IFS='|' read -r name rc secs <<<"$r"
  verdict=PASS
  [ "$rc" -eq 0 ] || verdict=FAIL
  if [ "$name" = demo ] && [ "$rc" -eq 0 ] && [ ! -s "$root/root/vextor/demo-home/demo-screenshot.png" ]; then
    verdict=FAIL
    rc="$rc, no screenshot"
  fi
  [ "$verdict" = PASS ] || status=1
  printf '%s  %-4s  exit %s after %s s\n' "$verdict" "$name" "$rc" "$secs"
done
echo "-- demo (last lines of $demo_log):"
grep -E "Demo program folder|Vextor is running|Simulator running|Screenshot|Vextor closed|did not open|FAIL|rror" "$demo_log" | tail -n 12 | sed 's/^/   /'
echo "-- test (ctest summaries of $test_log: normal build, then ASan + UBSan):"
grep -E "tests passed|tests failed out of|The following tests FAILED|\*\*\*Failed|Timeout|Not Run|\(Skipped\)|CPackDeb" "$test_log" | sed 's/^/   /'
echo "   compiler warnings in both builds: $(cat "$demo_log" "$test_log" | grep -c 'warning:' || true)"
[ "$(grep -c 'tests passed' "$test_log" || true)" -ge 2 ] || { [ "$status" -ne 0 ] || echo "FAIL: the test command ran fewer than two suites"; status=1; }
if [ "$status" -eq 0 ]; then echo "RESULT: PASS (both commands)"; else echo "RESULT: FAIL"; tail -n 30 "$test_log" | sed 's/^/   /'; fi
exit "$status"
