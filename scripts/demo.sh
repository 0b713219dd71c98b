#!/usr/bin/env bash
# Builds Vextor and runs it on a demo program folder (demo-home/) beside a
# simulated fleet of terminals that report themselves and hold setting files
# and a phone book. Without a display it runs under Xvfb and saves
# demo-home/demo-screenshot.png once the terminals are listed.
#
#   bash scripts/demo.sh [--port N] [--extras] [Vextor's own arguments]
#
# --port N: the UDP port of the tool and of the terminals (default 4000).
# --extras: the extras switched on in the demo folder, a fleet of 8 of which
#   one keeps its old application after a firmware write; headless, the demo
#   writes the application to every terminal and saves
#   demo-home/demo-verification.png of 「検証結果一覧」 with that 版数不一致.
#   Without it the demo folder's extras are switched off again.
# --rollout: the extras on and a fleet of 200 for 「段階ロールアウト」 with planted
#   failures: 127.0.5.45 keeps its old application (wave 3), 127.0.5.150 never
#   comes back (wave 4), 127.0.5.3 is in use once and 127.0.5.30 for good
#   (in_use); every other terminal comes back right. The rollout is started
#   from its window; headless, the demo only lists the fleet.
set -euo pipefail
cd "$(dirname "$0")/.."
port=4000
extras=0
rollout=0
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --port) [ $# -ge 2 ] || { echo "demo: --port needs a number" >&2; exit 2; }; port=$2; shift 2 ;;
    --port=*) port=${1#--port=}; shift ;;
    --extras) extras=1; shift ;;
    --rollout) extras=1; rollout=1; shift ;;
    *) args+=("$1"); shift ;;
  esac
done
if ! [[ "$port" =~ ^[0-9]+$ ]] || [ "$port" -lt 1 ] || [ "$port" -gt 65535 ]; then
  echo "demo: --port wants a number from 1 to 65535, not '$port'" >&2
  exit 2
fi
# The lowest port an ordinary user may bind (Linux: 1024 unless lowered).
unprivileged=$(cat /proc/sys/net/ipv4/ip_unprivileged_port_start 2>/dev/null || echo 1024)
if [ "$(id -u)" -ne 0 ] && [ "$port" -lt "$unprivileged" ]; then
  echo "demo: UDP port $port needs root here (ordinary users bind from $unprivileged up); use --port $unprivileged or above" >&2
  exit 2
fi

bash scripts/install-deps.sh
bash scripts/build.sh
root="$PWD"
home="$root/demo-home/"
vextor="$root/${BUILD_DIR:-build}/src/ui/Vextor"
if [ "$rollout" -eq 1 ]; then terminals=${DEMO_TERMINALS:-200}
elif [ "$extras" -eq 1 ]; then terminals=${DEMO_TERMINALS:-8}; else terminals=${DEMO_TERMINALS:-36}; fi
export LC_ALL=C.UTF-8

# The program folder with its register, and an FTP account for each demo model.
if [ ! -f "$home/VEXTOR_V11.MDB" ]; then
  mkdir -p "$home"
  VEXTOR_HOME="$home" "$vextor" --init-home
fi
mkdir -p "$home/Config"
rm -f "$home/Config/FTPauth.ini"
printf '[System]\r\nCount=2\r\n[ModelSet1]\r\nMODEL=VX-100\r\nID=vexuser\r\nPW=vexpass\r\n[ModelSet2]\r\nMODEL=VX-200\r\nID=vexuser\r\nPW=vexpass\r\n' \
  > "$home/Config/FTPauth.ini"
chmod 600 "$home/Config/FTPauth.ini"
# The tool listens on the register's port (ConfigInfo.UDPPort).
/usr/bin/python3 - "$home/VEXTOR_V11.MDB" "$port" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute("UPDATE ConfigInfo SET UDPPort = ?", (int(sys.argv[2]),))
db.commit()
db.close()
PY
echo "Demo program folder: $home"
# The extras: on with short verification times, or off again for the plain demo.
if [ "$extras" -eq 1 ]; then
  rm -rf "$home/Data/Extras"  # this run's verifications only
  VEXTOR_HOME="$home" "$vextor" --extras on
  /usr/bin/python3 - "$home" <<'PY'
import os, sys
home = sys.argv[1]
ini = os.path.join(home, "Config/Extras.ini")
text = open(ini, encoding="utf-8", errors="replace").read()
if "[Verify]" not in text:
    with open(ini, "a", newline="") as out:
        out.write("[Verify]\r\nReportWaitSec=5\r\nQueryRounds=1\r\nQueryIntervalSec=5\r\n")
# The application program the demo writes: version "A3.00" in its first line.
os.makedirs(os.path.join(home, "Apli"), exist_ok=True)
version = "A3.00".encode().hex().upper().ljust(20, "0")
with open(os.path.join(home, "Apli/demo_a300.s"), "w", newline="") as out:
    out.write("S0" + "F" * 36 + version + "FFFF\r\nS9030000FC\r\n")
PY
elif [ -f "$home/Config/Extras.ini" ]; then
  VEXTOR_HOME="$home" "$vextor" --extras off
fi
echo "UDP port $port: the terminals report to 127.0.0.1:$port and listen on 127.0.5.x:$port."

# The terminals serve FTP on port 21 of their addresses, and the tool always
# connects there: that needs root, or a system that lets users bind port 21.
ftp=ok
if [ "$(id -u)" -ne 0 ] && [ "$unprivileged" -gt 21 ]; then
  ftp=off
  echo "FTP is OFF: the simulated terminals serve FTP on port 21, which only root may bind"
  echo "here (ordinary users bind from port $unprivileged up), so reading and writing a"
  echo "terminal's files (also an edit that reads first) end in FTP errors. To get FTP:"
  echo "  - run the demo as root:       sudo bash scripts/demo.sh --port $port"
  echo "  - or let users bind port 21:  sudo sysctl net.ipv4.ip_unprivileged_port_start=21"
  echo "    (until the next boot), then run the demo again."
  echo "The tool always connects to port 21 of a terminal; there is no other FTP port."
else
  echo "FTP is on: each terminal serves its files on 127.0.5.x:21 (account vexuser)."
fi

# The fleet: 127.0.5.1 … with their setting files and phone books; their
# local copies go into the program folder where it has none yet.
sim="$home/termsim"
rm -rf "$sim"
mkdir -p "$sim"
/usr/bin/python3 tools/termsim/demo_fleet.py --home "$home" --work "$sim" --count "$terminals" --port "$port" \
  --ftp "$ftp"
if [ "$rollout" -eq 1 ]; then
  # The rollout's planted failures (see --rollout above).
  /usr/bin/python3 - "$sim/sim.json" <<'PY'
import json, sys
path = sys.argv[1]
config = json.load(open(path, encoding="utf-8"))
for i, term in enumerate(config["terminals"]):
    term["firmware"] = {44: "fw_keep_old", 149: "fw_brick"}.get(i, "fw_ok:2")
    term["fw_delay"] = 2.0
    term["in_use"] = {2: 1, 29: 100}.get(i, 0)
json.dump(config, open(path, "w", encoding="utf-8"), ensure_ascii=False, indent=1)
PY
elif [ "$extras" -eq 1 ]; then
  # Every terminal comes back with the written version two seconds after its
  # restart, except the third, which keeps its old one.
  /usr/bin/python3 - "$sim/sim.json" <<'PY'
import json, sys
path = sys.argv[1]
config = json.load(open(path, encoding="utf-8"))
for i, term in enumerate(config["terminals"]):
    term["firmware"] = "fw_keep_old" if i == 2 else "fw_ok:2"
    term["fw_delay"] = 2.0
json.dump(config, open(path, "w", encoding="utf-8"), ensure_ascii=False, indent=1)
PY
fi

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
VEXTOR_HOME="$home" "$vextor" ${args[@]+"${args[@]}"} &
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
  if [ "$extras" -eq 1 ] && [ "$rollout" -eq 0 ]; then
    # Every terminal, 保守 › ファームバージョンアップ › アプリケーションプログラム,
    # the program file, はい; then 拡張 › 検証結果一覧 once every verdict of
    # this write is in (an earlier demo's rows stay in the store).
    store="$home/Data/Extras/extras.sqlite"
    count_rows() {
      /usr/bin/python3 - "$store" <<'PY' 2>/dev/null || echo 0
import sqlite3, sys
db = sqlite3.connect("file:%s?mode=ro" % sys.argv[1], uri=True)
print(db.execute("SELECT count(*) FROM verification").fetchone()[0])
PY
    }
    before=$(count_rows)
    xdotool windowfocus --sync "$window" 2>/dev/null || true
    xdotool key --window "$window" ctrl+a 2>/dev/null || true
    sleep 0.5
    xdotool key --window "$window" alt+m 2>/dev/null || true
    sleep 0.5
    xdotool key v 2>/dev/null || true
    sleep 0.5
    xdotool key a 2>/dev/null || true
    sleep 2
    xdotool key ctrl+a 2>/dev/null || true  # the file name field's "*.s"
    xdotool type --delay 50 "demo_a300.s" 2>/dev/null || true
    xdotool key Return 2>/dev/null || true
    sleep 2
    xdotool key Return 2>/dev/null || true  # the confirmation's はい
    for _ in $(seq 120); do
      left=$(/usr/bin/python3 - "$store" "$((before + terminals))" <<'PY' 2>/dev/null || echo 1
import sqlite3, sys
db = sqlite3.connect("file:%s?mode=ro" % sys.argv[1], uri=True)
rows = db.execute("SELECT verdict FROM verification").fetchall()
print(1 if len(rows) < int(sys.argv[2]) or any(v == 0 for (v,) in rows) else 0)
PY
)
      [ "$left" = 0 ] && break
      sleep 0.5
    done
    xdotool windowfocus --sync "$window" 2>/dev/null || true
    xdotool key --window "$window" alt+x 2>/dev/null || true
    sleep 0.5
    xdotool key Return 2>/dev/null || true  # its first item, 検証結果一覧...
    list=$(timeout 10 xdotool search --sync --onlyvisible --name "検証結果一覧" 2>/dev/null | head -n 1 || true)
    sleep 1
    if [ -n "$list" ]; then
      import -window "$list" "$home/demo-verification.png"
      echo "Screenshot: ${home}demo-verification.png"
    else
      echo "demo: 「検証結果一覧」 did not open" >&2
    fi
  fi
  kill -TERM "$vextor_pid"
fi
wait "$vextor_pid" || true
echo "Vextor closed; stopping the simulator."
kill "$sim_pid" 2>/dev/null || true
