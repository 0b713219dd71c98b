#!/usr/bin/env bash
# The installation medium and the package `vextor`: make-medium.sh lays out
# the medium from the build (XML runtime package faked, no network); the
# package's metadata, layout and desktop entry are checked; the starter
# /usr/bin/vextor of the unpacked package prepares the user's program folder.
set -euo pipefail
src=${1:?source folder} build=${2:?build folder}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

printf 'not a real package' >"$work/libxml2.deb"
SKIP_BUILD=1 BUILD_DIR=$build LIBXML2_DEB=$work/libxml2.deb \
  bash "$src/scripts/make-medium.sh" "$work/medium" >"$work/make.log" 2>&1 || fail "make-medium: $(cat "$work/make.log")"

# The medium.
m=$work/medium
tool="$m/Data/Lumo/ロメリア 管理用ツール.deb"
for f in setup autorun.sh; do [ -x "$m/$f" ] || fail "medium: $f missing or not executable"; done
[ -f "$tool" ] || fail "medium: tool package missing"
cmp -s "$m/Data/libxml2/libxml2.deb" "$work/libxml2.deb" || fail "medium: XML runtime package"
[ "$(find "$m" -type f | wc -l)" -eq 4 ] || fail "medium: unexpected files: $(find "$m" -type f)"

# Metadata.
field() { dpkg-deb -f "$tool" "$1"; }
[ "$(field Package)" = vextor ] || fail "Package: $(field Package)"
depends=$(field Depends)
for dep in libxml2 fonts-ipafont-gothic libqt6widgets6 libsqlite3-0 libcurl4 libc6; do
  grep -Eq "(^|, )$dep( |,|$)" <<<"$depends" || fail "Depends lacks $dep: $depends"
done
[ "$(field Recommends)" = xdg-utils ] || fail "Recommends: $(field Recommends)"
info=$(dpkg-deb -I "$tool") && grep -q "^ Package: vextor$" <<<"$info" || fail "dpkg-deb -I"

# Layout: every file is one of these, owned by root, the programs executable.
contents=$(dpkg-deb -c "$tool")
expect() {  # mode path
  grep -Eq "^$1 root/root +[0-9]+ [0-9-]+ [0-9:]+ \./$2\$" <<<"$contents" || fail "no $1 $2 in:
$contents"
}
expect -rwxr-xr-x usr/lib/vextor/Vextor
expect -rwxr-xr-x usr/bin/vextor
expect -rw-r--r-- usr/share/applications/vextor.desktop
expect -rw-r--r-- usr/share/icons/hicolor/scalable/apps/vextor.svg
expect -rw-r--r-- usr/share/vextor/home/Config/FirmFilePath.ini
others=$(awk '$1 !~ /^d/ {print $6}' <<<"$contents" | grep -Ev '^\./usr/(lib/vextor/Vextor|bin/vextor|share/applications/vextor\.desktop|share/icons/hicolor/[0-9x]+/apps/vextor\.png|share/icons/hicolor/scalable/apps/vextor\.svg|share/vextor/home/.+)$' || true)
[ -z "$others" ] || fail "unexpected files in the package: $others"
[ "$(od -An -c -N4 "$m/setup" | tr -d ' ')" = 177ELF ] || fail "setup on the medium is not a program"

root=$work/root
dpkg-deb -x "$tool" "$root"
desktop-file-validate "$root/usr/share/applications/vextor.desktop" || fail "desktop entry invalid"
grep -qx 'Exec=vextor' "$root/usr/share/applications/vextor.desktop" || fail "Exec"
grep -qx 'Categories=Network;System;' "$root/usr/share/applications/vextor.desktop" || fail "Categories"

# The starter: which folder it prepares for which environment. A marker in the
# unpacked shipped tree shows the program found its own shipped data.
printf 'marker' >"$root/usr/share/vextor/home/marker.txt"
run() {  # expected-folder env...
  local expected=$1; shift
  env -i PATH=/usr/bin:/bin "$@" "$root/usr/bin/vextor" --init-home >"$work/run.out" 2>&1 ||
    fail "starter with $*: $(cat "$work/run.out")"
  [ -s "$expected/VEXTOR_V11.MDB" ] || fail "starter with $*: no register in $expected"
  [ "$(cat "$expected/marker.txt")" = marker ] || fail "starter with $*: shipped files not copied to $expected"
  [ -f "$expected/Config/FirmFilePath.ini" ] && [ -d "$expected/Data/Sys" ] || fail "starter with $*: layout"
}
run "$work/h1/.local/share/vextor" HOME="$work/h1"
run "$work/h2/.local/share/vextor" HOME="$work/h2" XDG_DATA_HOME=relative/data
run "$work/x3/vextor" HOME="$work/h3" XDG_DATA_HOME="$work/x3"
run "$work/v4" HOME="$work/h4" XDG_DATA_HOME="$work/x4" VEXTOR_HOME="$work/v4"
[ ! -e "$work/h4" ] && [ ! -e "$work/x4" ] || fail "VEXTOR_HOME set, yet another folder was made"
# Started through a link, as a desktop may do.
ln -s "$root/usr/bin/vextor" "$work/vextor-link"
env -i PATH=/usr/bin:/bin HOME="$work/h5" "$work/vextor-link" --init-home >/dev/null || fail "starter through a link"
[ -s "$work/h5/.local/share/vextor/VEXTOR_V11.MDB" ] || fail "starter through a link: no register"

# A second start keeps the register and edited files.
h=$work/h1/.local/share/vextor
cp "$h/VEXTOR_V11.MDB" "$work/register.before"
printf 'edited' >"$h/marker.txt"
printf '[VX-100 A]\r\n' >"$h/Config/FirmFilePath.ini"
env -i PATH=/usr/bin:/bin HOME="$work/h1" "$root/usr/bin/vextor" --init-home >/dev/null || fail "second start"
cmp -s "$h/VEXTOR_V11.MDB" "$work/register.before" || fail "second start changed the register"
[ "$(cat "$h/marker.txt")" = edited ] || fail "second start replaced an edited file"
[ "$(cat "$h/Config/FirmFilePath.ini")" = "$(printf '[VX-100 A]\r\n')" ] || fail "second start replaced the registration"

# Without HOME and any other folder the starter refuses, making nothing.
if env -i PATH=/usr/bin:/bin "$root/usr/bin/vextor" --init-home >"$work/run.out" 2>&1; then fail "no HOME accepted"; fi
grep -q "nor HOME is set" "$work/run.out" || fail "no HOME: $(cat "$work/run.out")"

# autorun.sh starts setup in the medium's root wherever it is started from.
printf '#!/bin/sh\npwd > "%s"\n' "$work/autorun.pwd" >"$m/setup"
(cd / && sh "$m/autorun.sh") || fail "autorun.sh"
[ "$(cat "$work/autorun.pwd")" = "$m" ] || fail "autorun.sh ran setup in $(cat "$work/autorun.pwd")"
echo ok
