#!/usr/bin/env bash
# Builds Vextor and runs it on a demo program folder (demo-home/) beside a
# simulated fleet of terminals that report themselves. Without a display it
# runs under Xvfb and saves demo-home/demo-screenshot.png once the terminals are listed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
root="$PWD"
home="$root/demo-home/"
vextor="$root/${BUILD_DIR:-build}/src/ui/Vextor"
terminals=${DEMO_TERMINALS:-36}
export LC_ALL=C.UTF-8

# The program folder with its register, and an FTP account for the demo model.
if [ ! -f "$home/VEXTOR_V11.MDB" ]; then
  mkdir -p "$home"
  VEXTOR_HOME="$home" "$vextor" --init-home
fi
mkdir -p "$home/Config"
rm -f "$home/Config/FTPauth.ini"
printf '[System]\r\nCount=1\r\n[ModelSet1]\r\nMODEL=VX-100\r\nID=vexuser\r\nPW=vexpass\r\n' > "$home/Config/FTPauth.ini"
echo "Demo program folder: $home"

# The fleet: 127.0.5.1 … at the tool's port 4000 (the register's shipped setting).
sim="$home/termsim"
rm -rf "$sim"
mkdir -p "$sim"
ftp=ok
[ "$(id -u)" -eq 0 ] || ftp=off   # serving FTP on port 21 needs root
/usr/bin/python3 - "$sim" "$terminals" "$ftp" <<'PY'
import json, sys
folder, count, ftp = sys.argv[1], int(sys.argv[2]), sys.argv[3]
models = ["VX-100", "VX-100", "VX-200"]
terminals = [{
    "ip": "127.0.5.%d" % (i + 1),
    "id": "%04d" % (1001 + i),
    "mac": "00:1A:05:00:00:%02X" % (i + 1),
    "model": models[i % 3],
    "vendor": "VEXTOR",
    "ver_boot": "B1.0%d" % (i % 3),
    "ver_apli": "A2.%02d" % (i % 7),
    "user_info": "デモ端末 %d" % (i + 1),
    "regist": [1, 1, 2, 0][i % 4],
    "ftp": ftp,
    "report_on_start": True,
} for i in range(count)]
config = {"tool_address": "127.0.0.1", "tool_port": 4000, "udp_port": 4000,
          "log": folder + "/records.jsonl", "work": folder, "terminals": terminals}
json.dump(config, open(folder + "/sim.json", "w"), ensure_ascii=False, indent=1)
PY

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

headless=0
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  headless=1
  display=:$((90 + RANDOM % 100))
  Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  export DISPLAY=$display
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done
fi

# Vextor first, so that it hears the terminals' first reports.
VEXTOR_HOME="$home" "$vextor" "$@" &
vextor_pid=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --pid "$vextor_pid" 2>/dev/null | head -n 1 || true)
if [ -z "$window" ]; then
  echo "Vextor did not open its window (is another instance running?)" >&2
  exit 1
fi
echo "Vextor is running (window $window)."

/usr/bin/python3 tools/termsim/termsim.py --config "$sim/sim.json" --max-seconds 36000 > "$sim/termsim.out" 2> "$sim/termsim.err" &
sim_pid=$!
pids+=("$sim_pid")
for _ in $(seq 100); do grep -q ready "$sim/termsim.out" 2>/dev/null && break; sleep 0.2; done
echo "Simulator running $terminals terminals (records in $sim/records.jsonl)."

if [ "$headless" -eq 1 ]; then
  # Every report answered, then the list's one reload ten seconds after the first.
  for _ in $(seq 150); do
    acks=$(grep -c '"name": *"ReportAck"' "$sim/records.jsonl" 2>/dev/null || true)
    [ "${acks:-0}" -ge "$terminals" ] && break
    sleep 0.2
  done
  sleep 12
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  import -window "$window" "$home/demo-screenshot.png"
  echo "Screenshot: ${home}demo-screenshot.png"
  # The help menu, and the log file dialog that its first item opens.
  xdotool key --window "$window" alt+h 2>/dev/null || true
  sleep 1
  import -window root "$home/demo-menu.png"
  xdotool key l 2>/dev/null || true
  sleep 2
  import -window root "$home/demo-file-dialog.png"
  xdotool key Escape 2>/dev/null || true
  sleep 0.5
  echo "Screenshots: ${home}demo-menu.png ${home}demo-file-dialog.png"
  kill -TERM "$vextor_pid"
fi
wait "$vextor_pid" || true
echo "Vextor closed; stopping the simulator."
kill "$sim_pid" 2>/dev/null || true
