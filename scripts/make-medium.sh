#!/usr/bin/env bash
# Lays out the installation medium in the folder given (default medium/):
#   setup, autorun.sh, Data/Lumo/<the tool's package>.deb, Data/libxml2/libxml2.deb
# Builds first (BUILD_DIR, default build/; SKIP_BUILD=1 uses the build as it
# is), packs the tool with cpack and fetches the XML runtime with
# `apt-get download libxml2` (LIBXML2_DEB=<file> takes that file instead).
# The folder must be new, empty, or an earlier medium (its marker file
# .vextor-medium lists what this script wrote there, and only that is
# replaced); anything else is refused, so a stick's own files are never lost.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=${1:-medium}
build=${BUILD_DIR:-build}
case $build in /*) ;; *) build=$root/$build ;; esac
tool_package="ロメリア 管理用ツール.deb"
marker=.vextor-medium
medium_files=(setup autorun.sh "Data/Lumo/$tool_package" Data/libxml2/libxml2.deb)
medium_dirs=(Data Data/Lumo Data/libxml2)

refuse() { echo "make-medium: $*" >&2; exit 1; }
# Every entry below the folder must be one an earlier medium made.
foreign_entries() {
  local entry known k
  while IFS= read -r -d '' entry; do
    entry=${entry#./}
    known=0
    for k in "$marker" "${medium_dirs[@]}"; do [ "$entry" != "$k" ] || known=1; done
    while IFS= read -r k; do [ "$entry" != "$k" ] || known=1; done <"$out/$marker"
    [ "$known" = 1 ] || printf '  %s\n' "$entry"
  done < <(cd "$out" && find . -mindepth 1 -print0)
}
if [ -e "$out" ] || [ -L "$out" ]; then
  [ -d "$out" ] || refuse "$out exists and is not a folder"
  if [ -f "$out/$marker" ] && [ ! -L "$out/$marker" ]; then
    foreign=$(foreign_entries)
    [ -z "$foreign" ] || refuse "$out holds an earlier medium and other files; nothing was changed. Not the medium's:
$foreign"
  elif [ -n "$(ls -A "$out")" ]; then
    refuse "$out is not empty and holds no earlier medium; nothing was changed. Give an empty or new folder."
  fi
fi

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

# An earlier medium's files go (only those its marker names); the marker comes
# first, so that a medium cut short is still known as one.
if [ -f "$out/$marker" ]; then
  while IFS= read -r f; do
    case $f in ''|/*|*..*) continue ;; esac
    rm -f -- "${out:?}/$f"
  done <"$out/$marker"
fi
mkdir -p "$out/Data/Lumo" "$out/Data/libxml2"
printf '%s\n' "${medium_files[@]}" >"$out/$marker"
install -m 0755 -s "$build/src/launcher/setup" "$out/setup"
install -m 0755 res/medium/autorun.sh "$out/autorun.sh"
install -m 0644 "${debs[0]}" "$out/Data/Lumo/$tool_package"
install -m 0644 "$work/libxml2.deb" "$out/Data/libxml2/libxml2.deb"
# The package is read by apt's unprivileged download user when installed as a file.
chmod 0755 "$out" "$out/Data" "$out/Data/Lumo" "$out/Data/libxml2"
echo "Medium ready in $out ($(basename "${debs[0]}"), $(du -k "${debs[0]}" | cut -f1) KiB)"
