#!/usr/bin/env bash
# The installation medium and the package `vextor`: make-medium.sh lays out
# the medium from the build (XML runtime package faked, no network) and
# refuses a folder that is neither empty nor an earlier medium; the package's
# control fields, documents, hardening, layout and desktop entry are checked;
# the starter /usr/bin/vextor of the unpacked package prepares the user's
# program folder once per call.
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
[ "$(find "$m" -type f | wc -l)" -eq 5 ] || fail "medium: unexpected files: $(find "$m" -type f)"
[ "$(cat "$m/.vextor-medium")" = "$(printf 'setup\nautorun.sh\nData/Lumo/ロメリア 管理用ツール.deb\nData/libxml2/libxml2.deb')" ] ||
  fail "medium marker: $(cat "$m/.vextor-medium")"

# A folder that is not empty and holds no earlier medium is refused untouched,
# as is an earlier medium beside other files; a plain file is no folder.
medium() { SKIP_BUILD=1 BUILD_DIR=$build LIBXML2_DEB=$work/libxml2.deb bash "$src/scripts/make-medium.sh" "$1" >"$work/make.log" 2>&1; }
snapshot() { find "$1" -printf '%p %s %T@ %m\n' | sort; }
mkdir -p "$work/stick/photos"
printf 'mine' >"$work/stick/photos/a.jpg"
printf 'notes' >"$work/stick/setup"   # a name the medium uses, yet the user's
cp -a "$m" "$work/mixed"
printf 'mine' >"$work/mixed/Data/Lumo/other.deb"
printf 'x' >"$work/plain"
for target in "$work/stick" "$work/mixed" "$work/plain"; do
  before=$(snapshot "$target")
  if medium "$target"; then fail "make-medium accepted $target"; fi
  grep -q "nothing was changed\|not a folder" "$work/make.log" || fail "make-medium on $target: $(cat "$work/make.log")"
  [ "$(snapshot "$target")" = "$before" ] || fail "make-medium changed the refused $target"
done
grep -q "other.deb" <(medium "$work/mixed"; cat "$work/make.log") || fail "the foreign file is not named"
# An empty folder and an earlier medium are taken; the earlier one is made anew.
mkdir "$work/empty"
medium "$work/empty" || fail "empty folder refused: $(cat "$work/make.log")"
printf 'old' >"$m/Data/libxml2/libxml2.deb"
medium "$m" || fail "earlier medium refused: $(cat "$work/make.log")"
cmp -s "$m/Data/libxml2/libxml2.deb" "$work/libxml2.deb" || fail "earlier medium not made anew"
[ "$(find "$m" -type f | wc -l)" -eq 5 ] || fail "remade medium: $(find "$m" -type f)"

# Metadata.
field() { dpkg-deb -f "$tool" "$1"; }
[ "$(field Package)" = vextor ] || fail "Package: $(field Package)"
[ "$(field Maintainer)" = "Vextor maintainers <maintainers@users.noreply.c-seed-b0b03502.example>" ] ||
  fail "Maintainer: $(field Maintainer)"
[ "$(field Section)" = net ] || fail "Section: $(field Section)"
depends=$(field Depends)
for dep in libxml2 fonts-ipafont-gothic libqt6widgets6 libqt6keychain1 libsqlite3-0 libcurl4 libc6; do
  [ "$(tr ',' '\n' <<<"$depends" | grep -Ec "^ *$dep( |$)")" -eq 1 ] || fail "Depends names $dep other than once: $depends"
done
[ "$(field Recommends)" = xdg-utils ] || fail "Recommends: $(field Recommends)"
[ "$(field Suggests)" = "libsecret-1-0, gnome-keyring" ] || fail "Suggests: $(field Suggests)"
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
for doc in share/doc/vextor/copyright share/doc/vextor/changelog.gz share/doc/vextor/README.Debian share/man/man1/vextor.1.gz; do
  expect -rw-r--r-- "usr/$doc"
done
others=$(awk '$1 !~ /^d/ {print $6}' <<<"$contents" | grep -Ev '^\./usr/(lib/vextor/Vextor|bin/vextor|share/applications/vextor\.desktop|share/icons/hicolor/[0-9x]+/apps/vextor\.png|share/icons/hicolor/scalable/apps/vextor\.svg|share/vextor/home/.+|share/doc/vextor/(copyright|changelog\.gz|README\.Debian)|share/man/man1/vextor\.1\.gz)$' || true)
[ -z "$others" ] || fail "unexpected files in the package: $others"
[ "$(od -An -c -N4 "$m/setup" | tr -d ' ')" = 177ELF ] || fail "setup on the medium is not a program"

root=$work/root
dpkg-deb -x "$tool" "$root"
desktop-file-validate "$root/usr/share/applications/vextor.desktop" || fail "desktop entry invalid"
grep -qx 'Name\[ja\]=.\+' "$root/usr/share/applications/vextor.desktop" || fail "no Name[ja]"

# Documents: the changelog's newest entry is this version; the compressed ones
# carry no time stamp, so the package is the same for the same sources.
doc=$root/usr/share/doc/vextor
[ "$(zcat "$doc/changelog.gz" | head -n 1)" = "vextor ($(field Version)) unstable; urgency=medium" ] ||
  fail "changelog: $(zcat "$doc/changelog.gz" | head -n 1) for version $(field Version)"
grep -q '^ -- Vextor maintainers <maintainers@users.noreply.c-seed-b0b03502.example>  ' <(zcat "$doc/changelog.gz") ||
  fail "changelog signed by another maintainer"
grep -q "FTPauth.ini" "$doc/README.Debian" || fail "README.Debian does not name FTPauth.ini"
grep -qi "copyright" "$doc/copyright" || fail "copyright file"
man=$(zcat "$root/usr/share/man/man1/vextor.1.gz")
grep -q '^\.TH VEXTOR 1 .*"Vextor '"$(field Version)"'"' <<<"$man" || fail "manual page header: $(head -n 1 <<<"$man")"
grep -q 'init\\-home' <<<"$man" || fail "manual page does not describe --init-home"
for gz in "$doc/changelog.gz" "$root/usr/share/man/man1/vextor.1.gz"; do
  [ "$(od -An -tx1 -j4 -N4 "$gz" | tr -d ' ')" = 00000000 ] || fail "$gz carries a time stamp"
done

# Hardening of the program that parses the network's datagrams and XML (the
# optimised builds without sanitizers have it; a Debug build packs without).
cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
if [[ "$(cache CMAKE_BUILD_TYPE)" =~ ^(Release|RelWithDebInfo|MinSizeRel)$ ]] && [ "$(cache VEXTOR_SANITIZE)" != ON ]; then
  exe=$root/usr/lib/vextor/Vextor
  headers=$(readelf -lW "$exe") dynamic=$(readelf -dW "$exe") symbols=$(readelf --dyn-syms -W "$exe")
  grep -q GNU_RELRO <<<"$headers" || fail "no RELRO"
  grep -Eq '\(FLAGS(_1)?\).*\bNOW\b|BIND_NOW' <<<"$dynamic" || fail "not bound at once (-z now)"
  grep -q ' __stack_chk_fail@' <<<"$symbols" || fail "no stack protector"
  grep -Eq ' __[a-z0-9_]+_chk@' <<<"$symbols" || fail "no fortified calls"
fi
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

# One call prepares once: one line per step, none contradicting another, and
# a private FTP account template that the start will still refuse.
out=$(env -i PATH=/usr/bin:/bin HOME="$work/h6" "$root/usr/bin/vextor" --init-home 2>&1) || fail "fresh --init-home: $out"
[ "$(grep -c 'register' <<<"$out")" -eq 1 ] && grep -q "a new register" <<<"$out" || fail "fresh --init-home prepared other than once: $out"
! grep -Eq "left as it is|[1-9][0-9]* already there kept" <<<"$out" || fail "fresh --init-home contradicts itself: $out"
auth=$work/h6/.local/share/vextor/Config/FTPauth.ini
grep -q "template was written to $auth" <<<"$out" || fail "fresh --init-home does not say where the accounts go: $out"
[ "$(stat -c %a "$auth")" = 600 ] || fail "FTPauth.ini mode $(stat -c %a "$auth")"

# The starter on its own (the program a stub that records its calls): asked to
# prepare, it leaves it to one call of the program; while the accounts are the
# template it says what to fill in, and once one is set it says nothing.
fake=$work/fake
mkdir -p "$fake/bin" "$fake/lib/vextor"
cp "$root/usr/bin/vextor" "$fake/bin/vextor"
printf '#!/bin/sh\necho "$*" >>"%s"\n[ "$1" != --init-home ] || { mkdir -p "$VEXTOR_HOME/Config"; touch "$VEXTOR_HOME/VEXTOR_V11.MDB"; printf ";[System]\\n;Count=1\\n" >"$VEXTOR_HOME/Config/FTPauth.ini"; }\n' \
  "$work/calls" >"$fake/lib/vextor/Vextor"
chmod +x "$fake/lib/vextor/Vextor"
starter() { env -i PATH=/usr/bin:/bin VEXTOR_HOME="$work/v7" "$fake/bin/vextor" "$@" 2>"$work/starter.err"; }
starter --init-home
[ "$(cat "$work/calls")" = "--init-home" ] || fail "starter --init-home called: $(cat "$work/calls")"
: >"$work/calls"
starter /wait=50
[ "$(cat "$work/calls")" = "/wait=50" ] || fail "starter on a prepared folder called: $(cat "$work/calls")"
grep -q "no FTP account is set yet: fill in $work/v7/Config/FTPauth.ini" "$work/starter.err" || fail "no hint: $(cat "$work/starter.err")"
printf '[System]\r\nCount=1\r\n' >"$work/v7/Config/FTPauth.ini"
starter
[ ! -s "$work/starter.err" ] || fail "hint with an account set: $(cat "$work/starter.err")"
rm -rf "$work/v8"
: >"$work/calls"
env -i PATH=/usr/bin:/bin VEXTOR_HOME="$work/v8" "$fake/bin/vextor" >/dev/null 2>&1
[ "$(sed -n 1p "$work/calls")" = --init-home ] && [ "$(wc -l <"$work/calls")" -eq 2 ] ||
  fail "first start did not prepare, then start: $(cat "$work/calls")"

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
