"""FTP servers of the simulated terminals (pyftpdlib).

One server per terminal on port 21 of the terminal's own loopback address, all
on one pyftpdlib IO loop in a daemon thread. Files are stored and served as the
exact bytes of the wire, also in ASCII type: a terminal keeps what the tool
sent, so tests can compare it byte for byte. A download's first reply
announces the file's size, "(N bytes)", as common servers do.
"""

import hashlib
import os
import threading

from pyftpdlib.authorizers import AuthenticationFailed, DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FileProducer, FTPHandler
from pyftpdlib.ioloop import IOLoop
from pyftpdlib.servers import FTPServer


class RawDTPHandler(DTPHandler):
    """Data channel without line-end rewriting; optionally stalls."""

    stall = False

    def enable_receiving(self, type, cmd):
        if self.cmd_channel.term["ftp"] == "stall":
            self._stall(cmd)
            return
        DTPHandler.enable_receiving(self, type, cmd)
        self._data_wrapper = None

    def push_with_producer(self, producer):
        if self.cmd_channel.term["ftp"] == "stall":
            self._stall(self.cmd)
            return
        if isinstance(producer, FileProducer):
            producer._data_wrapper = None
        DTPHandler.push_with_producer(self, producer)

    def _stall(self, cmd):
        # Keep the data connection open but never read or write on it.
        self._initialized = True
        self.cmd = cmd
        self.stall = True
        self.ioloop.unregister(self._fileno)
        self.cmd_channel.records.write("ftp_stall", terminal=self.cmd_channel.term["ip"], command=str(cmd))

    def modify_ioloop_events(self, events, logdebug=False):
        if self.stall:
            return
        DTPHandler.modify_ioloop_events(self, events, logdebug)


class TerminalAuthorizer(DummyAuthorizer):
    def __init__(self, term):
        DummyAuthorizer.__init__(self)
        self.term = term
        self.add_user(term["ftp_user"], term["ftp_password"], term["ftp_root"], perm="elradfmwMT")

    def validate_authentication(self, username, password, handler):
        if self.term["ftp"] == "refuse_login":
            raise AuthenticationFailed("login refused")
        DummyAuthorizer.validate_authentication(self, username, password, handler)


def program_file_version(data):
    """The version a program file carries: characters 38-57 of its first line
    as ten hexadecimal pairs, a "00" pair ending it; None when unreadable."""
    line = data.split(b"\n", 1)[0].rstrip(b"\r")
    if len(line) < 58:
        return None
    try:
        raw = bytes.fromhex(line[38:58].decode("ascii"))
    except ValueError:
        return None
    return raw.split(b"\0", 1)[0].decode("cp932", errors="replace")


def file_record(records, event, term, path):
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as exc:
        records.write("error", terminal=term["ip"], message="cannot read %s: %s" % (path, exc))
        return
    records.write(event, terminal=term["ip"], name=os.path.basename(path), path=path,
                  size=len(data), sha256=hashlib.sha256(data).hexdigest())


def handler_for(term, records):
    class TerminalFtpHandler(FTPHandler):
        dtp_handler = RawDTPHandler
        use_sendfile = False
        auth_failed_timeout = 0.1
        banner = "terminal %s ready" % term["ip"]
        size_note = None

        def on_login(self, username):
            self.records.write("ftp_login", terminal=self.term["ip"], user=username)

        def on_login_failed(self, username, password):
            # The password is never recorded.
            self.records.write("ftp_login_refused", terminal=self.term["ip"], user=username)

        def on_file_received(self, file):
            file_record(self.records, "file_received", self.term, file)
            # A program file is what the terminal runs after its next restart.
            try:
                with open(file, "rb") as f:
                    head = f.read(4096)
            except OSError:
                return
            version = program_file_version(head)
            if version is not None:
                self.term["fw_received"] = version

        def on_file_sent(self, file):
            file_record(self.records, "file_sent", self.term, file)

        def on_incomplete_file_received(self, file):
            self.records.write("file_incomplete", terminal=self.term["ip"], name=os.path.basename(file),
                               direction="received")

        def on_incomplete_file_sent(self, file):
            self.records.write("file_incomplete", terminal=self.term["ip"], name=os.path.basename(file),
                               direction="sent")

        def ftp_PASS(self, line):
            # A slow login: the reply to PASS comes after `login_delay` seconds,
            # while the other terminals' servers go on serving.
            delay = float(self.term.get("login_delay") or 0)
            if delay <= 0 or self.authenticated or not self.username:
                return FTPHandler.ftp_PASS(self, line)
            self.records.write("ftp_login_delay", terminal=self.term["ip"], seconds=delay)
            self.del_channel()

            def resume():
                self.add_channel()
                if not getattr(self, "_closed", False):
                    FTPHandler.ftp_PASS(self, line)

            self.ioloop.call_later(delay, resume, _errback=self.handle_error)

        def push_dtp_data(self, data, isproducer=False, file=None, cmd=None):
            if cmd != "RETR" or file is None:
                return FTPHandler.push_dtp_data(self, data, isproducer, file, cmd)
            size = os.fstat(file.fileno()).st_size
            if self.term["ftp"] == "truncate":
                # Half the file, then the ordinary end of the transfer (226).
                whole = file.read()
                data, isproducer = whole[:len(whole) // 2], False
                self.records.write("ftp_truncated", terminal=self.term["ip"], name=os.path.basename(file.name),
                                   size=size, sent=len(data))
            self.size_note = size
            FTPHandler.push_dtp_data(self, data, isproducer, file, cmd)

        def respond(self, resp, *args, **kwargs):
            # The download's 150 (or 125) reply carries the size.
            if self.size_note is not None and resp[:4] in ("150 ", "125 "):
                resp = "%s (%d bytes)." % (resp.rstrip("."), self.size_note)
                self.size_note = None
            FTPHandler.respond(self, resp, *args, **kwargs)

        def pre_process_command(self, line, cmd, arg):
            # Every command as the terminal received it; the password is left out.
            fields = {"command": cmd}
            if cmd != "PASS" and arg is not None:
                fields["arg"] = arg
            self.records.write("ftp_command", terminal=self.term["ip"], **fields)
            return FTPHandler.pre_process_command(self, line, cmd, arg)

    TerminalFtpHandler.term = term
    TerminalFtpHandler.records = records
    TerminalFtpHandler.authorizer = TerminalAuthorizer(term)
    return TerminalFtpHandler


def start_ftp_servers(terms, records):
    ioloop = IOLoop()
    servers = []
    for term in terms:
        server = FTPServer((term["ip"], 21), handler_for(term, records), ioloop=ioloop)
        servers.append(server)
    thread = threading.Thread(target=ioloop.loop, kwargs={"timeout": 0.2, "blocking": True},
                              name="ftp", daemon=True)
    thread.start()
    return servers
