#!/usr/bin/env bash
# `Vextor --extras on|off` from the build tree: it sets the switch of the
# program folder, keeps every other extras setting, says what it did and ends
# without a window (no display is given). A folder where the switch was never
# used has no Extras.ini.
set -euo pipefail
vextor=${1:?Vextor}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
home=$work/home
export VEXTOR_HOME=$home
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM

"$vextor" --init-home >/dev/null || fail "init-home"
[ ! -e "$home/Config/Extras.ini" ] || fail "Extras.ini exists before the switch was used"

"$vextor" --extras on >"$work/out" 2>&1 || fail "--extras on: $(cat "$work/out")"
grep -q "on" "$work/out" || fail "no report: $(cat "$work/out")"
grep -q $'^Enabled=1\r$' "$home/Config/Extras.ini" || fail "not switched on: $(cat "$home/Config/Extras.ini")"

printf '[Verify]\r\nReportWaitSec=30\r\n' >>"$home/Config/Extras.ini"
"$vextor" --extras off >"$work/out" 2>&1 || fail "--extras off: $(cat "$work/out")"
[ "$(cat "$home/Config/Extras.ini")" = "$(printf '[Extras]\r\nEnabled=0\r\n[Verify]\r\nReportWaitSec=30\r')" ] ||
  fail "off changed more than the switch: $(cat -A "$home/Config/Extras.ini")"

if "$vextor" --extras sideways >"$work/out" 2>&1; then fail "a wrong word was taken"; fi
grep -q "on\" or \"off" "$work/out" || fail "no usage: $(cat "$work/out")"
[ ! -e "$home/Data/Extras" ] || fail "the switch alone created the store"
echo "ok"
