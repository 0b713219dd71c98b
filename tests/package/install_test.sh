#!/usr/bin/env bash
# The real installation from the medium, as root, on a disposable Debian 12
# machine: only when VEXTOR_INSTALL_TEST=1 (it installs the package `vextor`
# and fetches libxml2 with apt-get download). Prints the figures of the
# installation (package size, installed size, time of setup).
set -euo pipefail
[ "${VEXTOR_INSTALL_TEST:-0}" = 1 ] || { echo "skipped: set VEXTOR_INSTALL_TEST=1 on a disposable machine"; exit 77; }
[ "$(id -u)" -eq 0 ] || { echo "skipped: needs root"; exit 77; }
src=${1:?source folder} build=${2:?build folder}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

SKIP_BUILD=1 BUILD_DIR=$build bash "$src/scripts/make-medium.sh" "$work/medium" || fail "make-medium"
deb="$work/medium/Data/Lumo/ロメリア 管理用ツール.deb"
start=$(date +%s%N)
(cd "$work/medium" && DEBIAN_FRONTEND=noninteractive ./setup) || fail "setup"
end=$(date +%s%N)
dpkg-query -W -f='${Status}' vextor | grep -q "install ok installed" || fail "vextor not installed"
[ -x /usr/lib/vextor/Vextor ] && [ -x /usr/bin/vextor ] || fail "program files"
desktop-file-validate /usr/share/applications/vextor.desktop || fail "desktop entry"
command -v vextor >/dev/null || fail "vextor not in PATH"

# The installed starter prepares a folder, and the tool starts and keeps running.
export HOME=$work/home
vextor --init-home || fail "vextor --init-home"
h=$HOME/.local/share/vextor
[ -s "$h/VEXTOR_V11.MDB" ] && [ -f "$h/Config/FirmFilePath.ini" ] || fail "program folder"
printf '[System]\r\nCount=1\r\n[ModelSet1]\r\nMODEL=VX-100\r\nID=u\r\nPW=p\r\n' >"$h/Config/FTPauth.ini"
rc=0
QT_QPA_PLATFORM=offscreen timeout 5 vextor >"$work/run.out" 2>&1 || rc=$?
[ "$rc" -eq 124 ] || fail "vextor ended on its own (status $rc): $(cat "$work/run.out")"

echo "package: $(stat -c %s "$deb") bytes"
echo "installed size: $(dpkg-query -W -f='${Installed-Size}' vextor) KiB"
echo "setup (both installers): $(( (end - start) / 1000000 )) ms"
echo ok
