#!/usr/bin/env bash
# `Vextor --init-home` from the build tree: a fresh program folder gets the
# register and the shipped files of res/home; a second run keeps the register
# and every edited file, and brings back a shipped file the user deleted.
set -euo pipefail
src=${1:?source folder} vextor=${2:?Vextor}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
home=$work/home

VEXTOR_HOME=$home "$vextor" --init-home >"$work/out1" || fail "first run: $(cat "$work/out1")"
[ -s "$home/VEXTOR_V11.MDB" ] || fail "no register"
shipped=0
while IFS= read -r -d '' f; do
  rel=${f#"$src/res/home/"}
  cmp -s "$f" "$home/$rel" || fail "shipped file $rel not copied"
  shipped=$((shipped + 1))
done < <(find "$src/res/home" -type f -print0)
[ "$shipped" -gt 0 ] || fail "nothing shipped in res/home"

cp "$home/VEXTOR_V11.MDB" "$work/register.before"
printf '[VX-100 A]\r\nModelType=A\r\n' >"$home/Config/FirmFilePath.ini"
first=$(cd "$src/res/home" && find . -type f ! -path ./Config/FirmFilePath.ini | head -n 1)
[ -z "$first" ] || rm "$home/$first"

VEXTOR_HOME=$home "$vextor" --init-home >"$work/out2" || fail "second run: $(cat "$work/out2")"
cmp -s "$home/VEXTOR_V11.MDB" "$work/register.before" || fail "register changed"
[ "$(cat "$home/Config/FirmFilePath.ini")" = "$(printf '[VX-100 A]\r\nModelType=A\r\n')" ] || fail "edited file replaced"
[ -z "$first" ] || cmp -s "$src/res/home/$first" "$home/$first" || fail "deleted shipped file $first not restored"
grep -q "left as it is" "$work/out2" || fail "unexpected report: $(cat "$work/out2")"
echo "ok"
