#!/usr/bin/env bash
# Lays out the installation medium in the folder given (default medium/):
#   setup, autorun.sh, Data/Lumo/<the tool's package>.deb, Data/libxml2/libxml2.deb
# Builds first (BUILD_DIR, default build/; SKIP_BUILD=1 uses the build as it
# is), packs the tool with cpack and fetches the XML runtime with
# `apt-get download libxml2` (LIBXML2_DEB=<file> takes that file instead).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=${1:-medium}
build=${BUILD_DIR:-build}
case $build in /*) ;; *) build=$root/$build ;; esac
tool_package="ロメリア 管理用ツール.deb"

if [ "${SKIP_BUILD:-0}" != 1 ]; then
  BUILD_DIR=$build bash scripts/build.sh
fi
for f in "$build/src/launcher/setup" "$build/src/ui/Vextor" "$build/CPackConfig.cmake"; do
  [ -e "$f" ] || { echo "make-medium: $f is missing; build first" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G DEB -B "$work/pack" >"$work/cpack.log" 2>&1) || {
  cat "$work/cpack.log" >&2
  exit 1
}
debs=("$work"/pack/vextor_*.deb)
[ -f "${debs[0]}" ] || { echo "make-medium: cpack made no package" >&2; exit 1; }

if [ -n "${LIBXML2_DEB:-}" ]; then
  cp "$LIBXML2_DEB" "$work/libxml2.deb"
else
  mkdir -p "$work/xml"
  (cd "$work/xml" && apt-get download libxml2 >/dev/null)
  mv "$work"/xml/libxml2_*.deb "$work/libxml2.deb"
fi

rm -rf "$out"
mkdir -p "$out/Data/Lumo" "$out/Data/libxml2"
install -m 0755 -s "$build/src/launcher/setup" "$out/setup"
install -m 0755 res/medium/autorun.sh "$out/autorun.sh"
install -m 0644 "${debs[0]}" "$out/Data/Lumo/$tool_package"
install -m 0644 "$work/libxml2.deb" "$out/Data/libxml2/libxml2.deb"
# The package is read by apt's unprivileged download user when installed as a file.
chmod 0755 "$out" "$out/Data" "$out/Data/Lumo" "$out/Data/libxml2"
echo "Medium ready in $out ($(basename "${debs[0]}"), $(du -k "${debs[0]}" | cut -f1) KiB)"
