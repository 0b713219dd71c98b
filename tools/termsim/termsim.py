#!/usr/bin/python3
"""Terminal fleet simulator for Vextor.

One process plays many SIP desk terminals. Each terminal listens on its own
loopback address 127.0.0.N at the terminals' UDP port and serves FTP on port 21
of the same address with its own root folder and account. The terminals speak
the remote maintenance datagrams (report, query, RemoteOpen/RemoteClose,
setting-update request) and behave as configured: answer normally, refuse the
open, stay silent, refuse FTP logins, log in slowly, stall FTP transfers, cut
downloads short, report on start, flood the tool with reports.

Everything the simulator receives or sends is written as one JSON object per
line to the records log, so tests can check it. Only loopback addresses are
ever used. The process ends by itself after --max-seconds, on SIGTERM, on the
command {"cmd": "quit"} and, with --stdin-commands, when its standard input
closes. See README.md for the configuration and the commands.

Run with the system Python (/usr/bin/python3), which has pyftpdlib.
"""

import argparse
import asyncio
import fcntl
import ipaddress
import json
import logging
import os
import signal
import socket
import struct
import sys
import threading
import time

LOOPBACK = ipaddress.ip_network("127.0.0.0/8")
RECEIVE_BUFFER = 326

# Command codes: tool -> terminal have the high bit clear, terminal -> tool set.
CODE_NAMES = {
    0x0010: "ReportAck",
    0x0020: "InfoQuery",
    0x0030: "RemoteOpen",
    0x0040: "RemoteClose",
    0x0050: "UpdateAccepted",
    0x0058: "UpdateRefused",
    0x8010: "TerminalReport",
    0x8030: "RemoteOpenAck",
    0x8038: "RemoteOpenNak",
    0x8040: "RemoteCloseAck",
    0x8050: "UpdateRequest",
}

# Text fields of the report 0x8010: (offset, width, configuration key).
REPORT_FIELDS = [
    (4, 64, "id"),
    (74, 20, "vendor"),
    (94, 20, "model"),
    (114, 20, "machine_type"),
    (134, 20, "term_type1"),
    (154, 20, "term_type2"),
    (174, 10, "ver_boot"),
    (184, 10, "ver_apli"),
    (194, 10, "ver_info1"),
    (204, 10, "ver_info2"),
    (214, 10, "ver_info3"),
    (224, 50, "mac"),
    (274, 50, "user_info"),
]

DEFAULT_TERMINAL = {
    "id": "",
    "mac": "00:11:22:33:44:55",
    "model": "VX-100",
    "vendor": "VEXTOR",
    "machine_type": "",
    "term_type1": "",
    "term_type2": "",
    "ver_boot": "B1.00",
    "ver_apli": "A1.00",
    "ver_info1": "",
    "ver_info2": "",
    "ver_info3": "",
    "user_info": "",
    "regist": 1,
    "ftp_user": "vexuser",
    "ftp_password": "vexpass",
    "ftp": "ok",            # ok | refuse_login | stall | truncate | off
    "login_delay": 0,       # seconds before the reply to PASS
    "open": "ack",          # ack | nak | none
    "nak_reason": 0,
    "in_use": 0,            # the first n RemoteOpen are answered RemoteOpenNak, reason 0 (in use)
    "close": "ack",         # ack | none
    "report_on_start": False,
    "report_on_query": True,
    "storm": 0,
    "report_length": 326,   # bytes of each report sent (a short report reads as zeros)
    "firmware": "",         # after a restart: fw_ok:<s> | fw_keep_old | fw_other:<ver> | fw_brick
    "fw_field": "ver_apli",  # the report field a received program file sets
    "fw_delay": 1.0,        # seconds of silence after a restart (fw_keep_old, fw_other)
    "query_only": False,    # never reports unprompted; answers 0x0020
}



def require_loopback(text, what):
    try:
        addr = ipaddress.ip_address(text)
    except ValueError:
        raise ValueError("%s %r is not an IPv4 address" % (what, text))
    if addr.version != 4 or addr not in LOOPBACK:
        raise ValueError("%s %s is outside 127.0.0.0/8; only loopback is allowed" % (what, text))
    return str(addr)


# ---------------------------------------------------------------- datagrams

def put_text(buf, offset, width, text):
    """NUL-padded CP932 text; a text of the full width has no terminator."""
    raw = text.encode("cp932", errors="replace")[:width]
    buf[offset:offset + len(raw)] = raw


def get_text(buf, offset, width):
    field = bytes(buf[offset:offset + width])
    end = field.find(b"\0")
    if end >= 0:
        field = field[:end]
    return field.decode("cp932", errors="replace")


def build_report(term):
    """0x8010, 326 bytes, every unused byte zero."""
    buf = bytearray(RECEIVE_BUFFER)
    struct.pack_into(">H", buf, 0, 0x8010)
    buf[68:72] = socket.inet_aton(term["ip"])
    struct.pack_into(">H", buf, 72, int(term["regist"]) & 0xFFFF)
    for offset, width, key in REPORT_FIELDS:
        put_text(buf, offset, width, str(term[key]))
    length = max(0, min(RECEIVE_BUFFER, int(term.get("report_length", RECEIVE_BUFFER))))
    return bytes(buf[:length])


def build_update_request(term, number, kind, stamps, commas=True):
    """0x8050, 326 bytes: stamps in 16-byte fields with commas at 290 and 307."""
    buf = bytearray(RECEIVE_BUFFER)
    struct.pack_into(">H", buf, 0, 0x8050)
    struct.pack_into(">H", buf, 2, int(number) & 0xFFFF)
    put_text(buf, 4, 64, term["id"])
    buf[68:72] = socket.inet_aton(term["ip"])
    put_text(buf, 94, 20, term["model"])
    put_text(buf, 174, 10, term["ver_boot"])
    put_text(buf, 184, 10, term["ver_apli"])
    put_text(buf, 224, 50, term["mac"])
    stamps = list(stamps or []) + ["", "", ""]
    put_text(buf, 274, 16, stamps[0])
    if commas:
        buf[290] = ord(",")
        buf[307] = ord(",")
    put_text(buf, 291, 16, stamps[1])
    put_text(buf, 308, 16, stamps[2])
    struct.pack_into(">H", buf, 324, int(kind) & 0xFFFF)
    return bytes(buf)


def from_bcd(byte):
    return (byte >> 4) * 10 + (byte & 0x0F)


def decode(data):
    """Fields of a datagram as a flat dict for the records log."""
    buf = bytes(data[:RECEIVE_BUFFER]).ljust(RECEIVE_BUFFER, b"\0")
    code = struct.unpack_from(">H", buf, 0)[0]
    out = {"code": "0x%04x" % code, "name": CODE_NAMES.get(code, "unknown")}
    if code == 0x0010:
        out.update({
            "year": 2000 + from_bcd(buf[4]), "month": from_bcd(buf[5]), "day": from_bcd(buf[6]),
            "day_of_week": buf[7], "hour": from_bcd(buf[8]), "minute": from_bcd(buf[9]),
            "second": from_bcd(buf[10]), "refresh": buf[11],
            "bcd": buf[4:11].hex(),
        })
    elif code == 0x0030:
        out["open_word"] = struct.unpack_from("<H", buf, 2)[0]
    elif code == 0x0040:
        out["close_mode"] = struct.unpack_from(">H", buf, 4)[0]
    elif code == 0x0050:
        out["request_number"] = struct.unpack_from("<H", buf, 2)[0]
    elif code == 0x0058:
        out["request_number"] = struct.unpack_from(">H", buf, 2)[0]
        out["reason"] = struct.unpack_from(">H", buf, 4)[0]
    elif code == 0x8038:
        out["reason"] = struct.unpack_from(">H", buf, 4)[0]
    elif code == 0x8010:
        out["ip"] = socket.inet_ntoa(buf[68:72])
        out["regist"] = struct.unpack_from(">H", buf, 72)[0]
        for offset, width, key in REPORT_FIELDS:
            out[key] = get_text(buf, offset, width)
    elif code == 0x8050:
        out["request_number"] = struct.unpack_from(">H", buf, 2)[0]
        out["id"] = get_text(buf, 4, 64)
        out["ip"] = socket.inet_ntoa(buf[68:72])
        out["model"] = get_text(buf, 94, 20)
        out["kind"] = struct.unpack_from(">H", buf, 324)[0]
    return out


# ---------------------------------------------------------------- records log

class Records:
    def __init__(self, path):
        self._lock = threading.Lock()
        self._start = time.monotonic()
        self._file = open(path, "a", encoding="utf-8") if path else None

    def write(self, event, **fields):
        rec = {"t": round(time.monotonic() - self._start, 6), "event": event}
        rec.update(fields)
        line = json.dumps(rec, ensure_ascii=False)
        with self._lock:
            if self._file:
                self._file.write(line + "\n")
                self._file.flush()

    def since_start(self, wall_clock):
        """A wall-clock moment (time.time()) on the scale of `t`."""
        return round(time.monotonic() - (time.time() - wall_clock) - self._start, 6)

    def close(self):
        with self._lock:
            if self._file:
                self._file.close()
                self._file = None


# ---------------------------------------------------------------- UDP side

# The kernel's receive time of the last datagram read from a socket. On
# loopback it is the moment the sender sent it, whatever keeps this process
# from reading it at once (a loaded machine), so the spacing of a tool's
# datagrams is measured as the tool sent them.
SIOCGSTAMPNS = 0x8907


def arrival_stamps_on(sock):
    # The first query switches the kernel's time stamps on for the socket
    # (it has none to return yet).
    try:
        fcntl.ioctl(sock.fileno(), SIOCGSTAMPNS, bytes(16))
    except OSError:
        pass


def arrival_stamp(sock):
    """Wall-clock time (as time.time()) the last datagram read arrived, or now."""
    try:
        sec, nsec = struct.unpack("@ll", fcntl.ioctl(sock.fileno(), SIOCGSTAMPNS, bytes(16)))
        return sec + nsec / 1e9
    except OSError:
        return time.time()


class TerminalProtocol(asyncio.DatagramProtocol):
    def __init__(self, sim, term):
        self.sim = sim
        self.term = term
        self.transport = None

    def connection_made(self, transport):
        self.transport = transport

    def error_received(self, exc):
        self.sim.records.write("udp_error", terminal=self.term["ip"], error=str(exc))

    def send(self, data, addr, log=True):
        try:
            self.transport.sendto(data, addr)
        except OSError as exc:
            self.sim.records.write("udp_error", terminal=self.term["ip"], error=str(exc))
            return
        if log:
            fields = decode(data)
            self.sim.records.write("udp_out", terminal=self.term["ip"], peer="%s:%d" % addr,
                                   length=len(data), hex=data.hex(), **fields)

    def datagram_received(self, data, addr):
        term = self.term
        # asyncio reads one datagram and hands it over at once: the stamp is this one's.
        arrived = self.sim.records.since_start(arrival_stamp(self.sim.sockets[term["ip"]]))
        if term.get("bricked"):
            self.sim.records.write("udp_ignored", terminal=term["ip"], peer="%s:%d" % addr, length=len(data))
            return
        fields = decode(data)
        self.sim.records.write("udp_in", terminal=term["ip"], peer="%s:%d" % addr, arrived=arrived,
                               length=len(data), hex=bytes(data).hex(), **fields)
        code = struct.unpack_from(">H", bytes(data[:2]).ljust(2, b"\0"), 0)[0]
        if code == 0x0020:
            if term["report_on_query"]:
                self.send(build_report(term), addr)
        elif code == 0x0030:
            if int(term.get("in_use") or 0) > 0:
                term["in_use"] = int(term["in_use"]) - 1
                self.sim.records.write("in_use", terminal=term["ip"], left=term["in_use"])
                self.send(struct.pack(">HHH", 0x8038, 0, 0), addr)
            elif term["open"] == "ack":
                self.send(struct.pack(">HH", 0x8030, 0), addr)
            elif term["open"] == "nak":
                self.send(struct.pack(">HHH", 0x8038, 0, int(term["nak_reason"]) & 0xFFFF), addr)
        elif code == 0x0040:
            if term["close"] == "ack":
                self.send(struct.pack(">HH", 0x8040, 0), addr)
            if len(data) >= 6 and struct.unpack_from(">H", data, 4)[0] == 1:
                self.sim.records.write("restart", terminal=term["ip"])
                self.sim.after_restart(term)


class Simulator:
    def __init__(self, config, records, work):
        self.config = config
        self.records = records
        self.work = work
        self.tool = (config["tool_address"], int(config["tool_port"]))
        self.terminals = {}
        self.protocols = {}
        self.sockets = {}
        self.stop_event = None
        self.ftp_servers = []

    # -- set-up

    def add_terminal(self, raw):
        term = dict(DEFAULT_TERMINAL)
        term.update(raw)
        term["ip"] = require_loopback(term.get("ip", ""), "terminal address")
        if term["ip"] in self.terminals:
            raise ValueError("terminal address %s given twice" % term["ip"])
        root = term.get("ftp_root") or os.path.join(self.work, "ftp", term["ip"])
        os.makedirs(root, exist_ok=True)
        term["ftp_root"] = os.path.abspath(root)
        for name, spec in (term.get("files") or {}).items():
            if os.path.basename(name) != name or name in ("", ".", ".."):
                raise ValueError("file name %r must be a plain name" % name)
            data = bytes.fromhex(spec["hex"]) if "hex" in spec else spec.get("text", "").encode("cp932")
            with open(os.path.join(term["ftp_root"], name), "wb") as f:
                f.write(data)
        self.terminals[term["ip"]] = term

    async def bind_udp(self):
        loop = asyncio.get_running_loop()
        port = int(self.config["udp_port"])
        for ip, term in self.terminals.items():
            sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)
            sock.bind((ip, port))
            sock.setblocking(False)
            arrival_stamps_on(sock)
            self.sockets[ip] = sock
            _, proto = await loop.create_datagram_endpoint(lambda t=term: TerminalProtocol(self, t), sock=sock)
            self.protocols[ip] = proto

    def start_ftp(self):
        needed = [t for t in self.terminals.values() if t["ftp"] != "off"]
        if not needed:
            return
        from ftp_side import start_ftp_servers
        self.ftp_servers = start_ftp_servers(needed, self.records)

    # -- actions

    def targets(self, ip):
        if ip in (None, "*"):
            return list(self.terminals.values())
        if ip not in self.terminals:
            self.records.write("error", message="no terminal %s" % ip)
            return []
        return [self.terminals[ip]]

    def after_restart(self, term):
        """What a terminal does once a restart follows a firmware write."""
        behaviour = str(term.get("firmware") or "")
        if not behaviour:
            return
        kind, _, argument = behaviour.partition(":")
        received = term.pop("fw_received", None)
        field = term["fw_field"] if term["fw_field"] in ("ver_boot", "ver_apli") else "ver_apli"
        if kind == "fw_brick":
            term["bricked"] = True
            self.records.write("firmware", terminal=term["ip"], behaviour=kind)
            return
        delay = float(term["fw_delay"])
        if kind == "fw_ok":
            delay = float(argument or 0)
            if received is not None:
                term[field] = received
        elif kind == "fw_other":
            term[field] = argument
        elif kind != "fw_keep_old":
            self.records.write("error", terminal=term["ip"], message="unknown firmware behaviour %r" % behaviour)
            return
        self.records.write("firmware", terminal=term["ip"], behaviour=kind, field=field, version=term[field],
                           delay=delay)
        if not term["query_only"]:
            asyncio.get_running_loop().call_later(delay, self.send_reports, term, 1)

    def send_reports(self, term, count):
        proto = self.protocols[term["ip"]]
        data = build_report(term)
        if count <= 1:
            proto.send(data, self.tool)
            return
        # A storm goes out as fast as the socket takes it; one summary record.
        sock = self.sockets[term["ip"]]
        sent = 0
        for _ in range(count):
            for _attempt in range(1000):
                try:
                    sock.sendto(data, self.tool)
                    sent += 1
                    break
                except BlockingIOError:
                    time.sleep(0.0005)
                except OSError as exc:
                    self.records.write("udp_error", terminal=term["ip"], error=str(exc))
                    break
        self.records.write("storm", terminal=term["ip"], count=sent, code="0x8010",
                           name="TerminalReport", peer="%s:%d" % self.tool)

    async def handle_command(self, line):
        try:
            cmd = json.loads(line)
            if not isinstance(cmd, dict):
                raise ValueError("not an object")
        except ValueError as exc:
            self.records.write("error", message="bad command: %s" % exc)
            return
        try:
            self.run_command(cmd)
        except (KeyError, TypeError, ValueError, OSError) as exc:
            self.records.write("error", message="command %r failed: %s" % (cmd.get("cmd"), exc))

    def run_command(self, cmd):
        name = cmd.get("cmd")
        if name == "report":
            for term in self.targets(cmd.get("ip")):
                self.send_reports(term, int(cmd.get("count", 1)))
        elif name == "update_request":
            for term in self.targets(cmd.get("ip")):
                data = build_update_request(term, cmd.get("number", 1), cmd.get("kind", 4),
                                            cmd.get("stamps", []), bool(cmd.get("commas", True)))
                self.protocols[term["ip"]].send(data, self.tool)
        elif name == "raw":
            for term in self.targets(cmd.get("ip")):
                to = self.tool
                if cmd.get("to"):
                    host, port = cmd["to"].rsplit(":", 1)
                    to = (require_loopback(host, "raw destination"), int(port))
                self.protocols[term["ip"]].send(bytes.fromhex(cmd.get("hex", "")), to)
        elif name == "set":
            for term in self.targets(cmd.get("ip")):
                for key, value in cmd.items():
                    if key in DEFAULT_TERMINAL:
                        term[key] = value
                self.records.write("set", terminal=term["ip"])
        elif name == "ping":
            self.records.write("pong", token=str(cmd.get("token", "")))
        elif name == "quit":
            self.stop_event.set()
        else:
            self.records.write("error", message="unknown command %r" % name)

    async def read_stdin(self):
        loop = asyncio.get_running_loop()
        reader = asyncio.StreamReader()
        await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)
        while True:
            line = await reader.readline()
            if not line:
                self.records.write("stdin_closed")
                self.stop_event.set()
                return
            line = line.decode("utf-8", errors="replace").strip()
            if line:
                await self.handle_command(line)

    async def run(self, max_seconds, stdin_commands):
        loop = asyncio.get_running_loop()
        self.stop_event = asyncio.Event()
        for sig in (signal.SIGTERM, signal.SIGINT):
            loop.add_signal_handler(sig, self.stop_event.set)
        await self.bind_udp()
        self.start_ftp()
        self.records.write("ready", terminals=len(self.terminals), udp_port=int(self.config["udp_port"]))
        print("ready", flush=True)
        for term in self.terminals.values():
            try:
                if term["report_on_start"] and not term["query_only"]:
                    self.send_reports(term, 1)
                if int(term["storm"]) > 0:
                    self.send_reports(term, int(term["storm"]))
            except (TypeError, ValueError, OSError) as exc:
                self.records.write("error", terminal=term["ip"], message="start-up reports: %s" % exc)
        tasks = []
        if stdin_commands:
            tasks.append(asyncio.ensure_future(self.read_stdin()))
        try:
            await asyncio.wait_for(self.stop_event.wait(), timeout=max_seconds)
            reason = "stopped"
        except asyncio.TimeoutError:
            reason = "max_seconds"
        for task in tasks:
            task.cancel()
        self.records.write("stop", reason=reason)


# ---------------------------------------------------------------- client mode

def send_once(to, data, source=None, wait=0.0):
    """Sends one datagram from an optional loopback source and returns the
    first answer (bytes) received within `wait` seconds, or None."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        if source:
            sock.bind(source)
        sock.sendto(data, to)
        if wait > 0:
            sock.settimeout(wait)
            try:
                return sock.recvfrom(65535)[0]
            except socket.timeout:
                return None
        return None
    finally:
        sock.close()


def parse_host_port(text, what):
    host, _, port = text.rpartition(":")
    return require_loopback(host, what), int(port)


def client_main(args):
    to = parse_host_port(args.to, "destination")
    source = None
    if args.source:
        if ":" in args.source:
            source = parse_host_port(args.source, "source")
        else:
            source = (require_loopback(args.source, "source"), 0)
    answer = send_once(to, bytes.fromhex(args.hex), source, args.wait)
    if answer is not None:
        print(json.dumps(dict(hex=answer.hex(), **decode(answer)), ensure_ascii=False))
    return 0


# ---------------------------------------------------------------- main

def load_config(path):
    with open(path, encoding="utf-8") as f:
        config = json.load(f)
    config.setdefault("tool_address", "127.0.0.1")
    config.setdefault("terminals", [])
    if "tool_port" not in config or "udp_port" not in config:
        raise ValueError("the configuration needs tool_port and udp_port")
    config["tool_address"] = require_loopback(config["tool_address"], "tool address")
    return config


def main(argv=None):
    parser = argparse.ArgumentParser(description="Vextor terminal fleet simulator")
    sub = parser.add_subparsers(dest="mode")
    run = sub.add_parser("run", help="simulate the configured terminals (default)")
    for p in (parser, run):
        p.add_argument("--config", help="JSON configuration file")
        p.add_argument("--log", help="records log (JSON lines); default from the configuration")
        p.add_argument("--work", help="folder for the FTP roots; default beside the configuration")
        p.add_argument("--max-seconds", type=float, default=None, help="end after this time (default 120)")
        p.add_argument("--stdin-commands", action="store_true",
                       help="read JSON commands from standard input and end when it closes")
    send = sub.add_parser("send", help="send one datagram and print the answer")
    send.add_argument("--to", required=True, help="127.0.0.N:port")
    send.add_argument("--from", dest="source", help="127.0.0.N[:port] to send from")
    send.add_argument("--hex", required=True, help="datagram bytes in hexadecimal")
    send.add_argument("--wait", type=float, default=0.0, help="seconds to wait for an answer")
    args = parser.parse_args(argv)

    if not args.mode == "send" and not args.config:
        parser.error("--config is required")
    try:
        if args.mode == "send":
            return client_main(args)
        config = load_config(args.config)
    except (OSError, ValueError) as exc:
        print("termsim: %s" % exc, file=sys.stderr)
        return 2
    work = args.work or config.get("work") or os.path.dirname(os.path.abspath(args.config))
    log_path = args.log or config.get("log") or os.path.join(work, "records.jsonl")
    max_seconds = args.max_seconds if args.max_seconds is not None else float(config.get("max_seconds", 120))
    max_seconds = max(0.1, min(max_seconds, 24 * 3600))

    logging.basicConfig(level=logging.WARNING, stream=sys.stderr)
    logging.getLogger("pyftpdlib").setLevel(logging.ERROR)
    records = Records(log_path)
    sim = Simulator(config, records, work)
    try:
        for raw in config["terminals"]:
            sim.add_terminal(raw)
    except (OSError, ValueError, KeyError) as exc:
        records.close()
        print("termsim: %s" % exc, file=sys.stderr)
        return 2
    try:
        asyncio.run(sim.run(max_seconds, args.stdin_commands))
    finally:
        records.close()
    # FTP servers run on a daemon thread; leave without waiting for it.
    sys.stdout.flush()
    os._exit(0)


if __name__ == "__main__":
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    sys.exit(main())
