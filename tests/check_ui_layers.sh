#!/usr/bin/env bash
# Fails when an include of the window layer runs against its arrows: app/ may
# use every folder, a feature uses common/ and the services the README names
# (list/ for every feature, maintenance/ for schedule/, editor/ and extras/), common/
# uses nothing above it; and when the main frame's class is named outside app/.
set -u
root=${1:?source folder}
ui="$root/src/ui"
declare -A allowed=(
  [common]="common"
  [list]="common list"
  [register]="common list register"
  [maintenance]="common list maintenance"
  [schedule]="common list maintenance schedule"
  [editor]="common list maintenance editor"
  [extras]="common list maintenance extras"
)
bad=0
for dir in "$ui"/*/; do
  folder=$(basename "$dir")
  [ "$folder" = app ] && continue
  if [ -z "${allowed[$folder]+x}" ]; then
    echo "src/ui/$folder: a folder without arrows in this check"; bad=1; continue
  fi
  while IFS= read -r hit; do
    used=$(sed -E 's|.*#[[:space:]]*include[[:space:]]*"ui/([^/"]+)/.*|\1|' <<<"$hit")
    case " ${allowed[$folder]} " in
      *" $used "*) ;;
      *) echo "src/ui/$folder uses ui/$used: $hit"; bad=1 ;;
    esac
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"ui/' "$dir" 2>/dev/null)
  if grep -rnw 'CMainFrame' "$dir" >/dev/null 2>&1; then
    echo "src/ui/$folder names CMainFrame:"; grep -rnw 'CMainFrame' "$dir"; bad=1
  fi
done
flat=$(find "$ui" -maxdepth 1 -type f \( -name '*.cpp' -o -name '*.h' \))
if [ -n "$flat" ]; then
  echo "files of src/ui outside a feature folder:"; echo "$flat"; bad=1
fi
[ $bad -eq 0 ] && echo "window layer includes follow the arrows"
exit $bad
