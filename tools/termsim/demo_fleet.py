#!/usr/bin/python3
"""The demo's fleet: the simulator's configuration for scripts/demo.sh.

Every simulated terminal holds a system setting file, a user setting file and
a phone book (the names the tool reads: vex_sys.ini, vex_user.ini,
vex_dial.csv), so that a first read succeeds; the program folder gets the
same files as the tool's local copies (Data/Sys, Data/User, Data/Dial) where
it has none yet, so that a first edit and write succeed too. Every file is
CP932 with CR LF lines, valid for the shipped definitions of its model.

    demo_fleet.py --home DIR --work DIR --count N --port P --ftp ok|off
"""
import argparse
import json
import os

MODELS = ["VX-100", "VX-100", "VX-200"]


def system_file(i, term_id):
    lines = [
        "Version=1.00",
        "[SIP]",
        "SipServer=127.0.5.250",
        "SipPort=5060",
        "SipDomain=sip.demo.local",
        "SipUser=%s" % term_id,
        "SipPassword=demo%s" % term_id,
        "Lines=1",
        "[Network]",
        "Dhcp=0",
        "IpAddress=127.0.5.%d" % (i + 1),
        "SubnetMask=255.0.0.0",
        "Gateway=127.0.0.1",
        "Vlan=0",
        "VlanId=",
        "[Time]",
        "NtpServer=ntp.demo.local",
        "NtpInterval=60",
        "TimeZone=JST-9",
        "[Firm]",
        "VersionUpServer=127.0.0.1",
        "VersionUpFile=",
    ]
    return "\r\n".join(lines) + "\r\n"


def user_file(i, term_id):
    lines = [
        "Version=1.00",
        "[Display]",
        "Language=ja",
        "Brightness=3",
        "UserName=デモ端末 %d" % (i + 1),
        "[Sound]",
        "RingVolume=5",
        "RingTone=1",
        "[Phone]",
        "Forward=0",
        "ForwardNumber=",
        "PhoneBook=vex_dial%s.csv" % term_id,
    ]
    return "\r\n".join(lines) + "\r\n"


def phone_book(i):
    rows = ["番号,名前,電話番号", "1,受付,100", "2,総務部,200", "3,営業部 第%d課,3%02d" % (i % 3 + 1, i + 1)]
    return "\r\n".join(rows) + "\r\n"


def write_local(path, text):
    """The tool's local copy, unless the user already has one."""
    if os.path.exists(path):
        return
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(text.encode("cp932"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--home", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--count", type=int, default=36)
    parser.add_argument("--port", type=int, default=4000)
    parser.add_argument("--ftp", default="ok")
    args = parser.parse_args()

    terminals = []
    for i in range(args.count):
        term_id = "%04d" % (1001 + i)
        files = {
            "vex_sys.ini": system_file(i, term_id),
            "vex_user.ini": user_file(i, term_id),
            "vex_dial.csv": phone_book(i),
        }
        write_local(os.path.join(args.home, "Data/Sys/vex_sys%s.ini" % term_id), files["vex_sys.ini"])
        write_local(os.path.join(args.home, "Data/User/vex_user%s.ini" % term_id), files["vex_user.ini"])
        write_local(os.path.join(args.home, "Data/Dial/vex_dial%s.csv" % term_id), files["vex_dial.csv"])
        terminals.append({
            "ip": "127.0.5.%d" % (i + 1),
            "id": term_id,
            "mac": "00:1A:05:00:00:%02X" % (i + 1),
            "model": MODELS[i % 3],
            "vendor": "VEXTOR",
            "ver_boot": "B1.0%d" % (i % 3),
            "ver_apli": "A2.%02d" % (i % 7),
            "user_info": "デモ端末 %d" % (i + 1),
            "regist": [1, 1, 2, 0][i % 4],
            "ftp": args.ftp,
            "ftp_user": "vexuser",
            "ftp_password": "vexpass",
            "report_on_start": True,
            "files": {name: {"text": text} for name, text in files.items()},
        })
    config = {"tool_address": "127.0.0.1", "tool_port": args.port, "udp_port": args.port,
              "log": os.path.join(args.work, "records.jsonl"), "work": args.work, "terminals": terminals}
    with open(os.path.join(args.work, "sim.json"), "w", encoding="utf-8") as out:
        json.dump(config, out, ensure_ascii=False, indent=1)


if __name__ == "__main__":
    main()
