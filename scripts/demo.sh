#!/usr/bin/env bash
# Builds Vextor and runs it on a demo program folder (demo-home/).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
home="$PWD/demo-home/"
if [ ! -f "$home/VEXTOR_V11.MDB" ]; then
  mkdir -p "$home"
  VEXTOR_HOME="$home" ./build/src/ui/Vextor --init-home
fi
echo "Demo program folder: $home"
VEXTOR_HOME="$home" ./build/src/ui/Vextor "$@"
