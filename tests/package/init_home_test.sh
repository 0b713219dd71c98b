#!/usr/bin/env bash
# `Vextor --init-home` from the build tree: a fresh program folder gets the
# register, the shipped files of res/home and a private, commented FTP account
# template, with one line per step; a second run keeps the register and every
# edited file (the filled-in accounts too), and brings back a shipped file the
# user deleted.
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
auth=$home/Config/FTPauth.ini
[ "$(stat -c %a "$auth")" = 600 ] || fail "FTPauth.ini mode $(stat -c %a "$auth")"
! grep -qv '^;' "$auth" || fail "FTPauth.ini has a line that is not a comment: $(grep -v '^;' "$auth")"
[ "$(wc -l <"$work/out1")" -eq 3 ] || fail "first run printed other than three lines: $(cat "$work/out1")"
grep -q "a new register .* was created" "$work/out1" || fail "first run: $(cat "$work/out1")"
grep -q "template was written to $auth (mode 0600)" "$work/out1" || fail "first run names no template: $(cat "$work/out1")"
for word in Count MODEL ID PW; do grep -q "$word" "$work/out1" || fail "first run does not say to fill in $word"; done
! grep -q "left as it is" "$work/out1" || fail "first run contradicts itself: $(cat "$work/out1")"

cp "$home/VEXTOR_V11.MDB" "$work/register.before"
printf '[VX-100 A]\r\nModelType=A\r\n' >"$home/Config/FirmFilePath.ini"
printf '[System]\r\nCount=1\r\n' >"$auth"
chmod 0400 "$auth"
first=$(cd "$src/res/home" && find . -type f ! -path ./Config/FirmFilePath.ini | head -n 1)
[ -z "$first" ] || rm "$home/$first"

VEXTOR_HOME=$home "$vextor" --init-home >"$work/out2" || fail "second run: $(cat "$work/out2")"
cmp -s "$home/VEXTOR_V11.MDB" "$work/register.before" || fail "register changed"
[ "$(cat "$home/Config/FirmFilePath.ini")" = "$(printf '[VX-100 A]\r\nModelType=A\r\n')" ] || fail "edited file replaced"
[ -z "$first" ] || cmp -s "$src/res/home/$first" "$home/$first" || fail "deleted shipped file $first not restored"
grep -q "left as it is" "$work/out2" || fail "unexpected report: $(cat "$work/out2")"
[ "$(cat "$auth")" = "$(printf '[System]\r\nCount=1\r\n')" ] || fail "filled-in FTPauth.ini replaced"
[ "$(stat -c %a "$auth")" = 400 ] || fail "FTPauth.ini mode changed to $(stat -c %a "$auth")"
grep -q "FTPauth.ini is there already and was left as it is" "$work/out2" || fail "second run: $(cat "$work/out2")"
echo "ok"
