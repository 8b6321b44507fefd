#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""A real HTTP server (and a small FTP server) on 127.0.0.1, or on the
address given as the argument, for the download tests, with canned content
and misbehaviour on command.

Prints "http <port>" and "ftp <port>" on standard output once both listen,
then serves until killed. HTTP/1.1 with keep-alive. HTTP paths:
  /file/N            N bytes (byte i is i % 251)
  /once/PATH         /PATH the first time this address is asked for, 404
                     later (a file that cannot be fetched again)
  /rate/N/BPS        the same N bytes at about BPS bytes per second
  /burst/N/BPS[/MS[/TAIL]]
                     the same N bytes at BPS, each period's share (MS, 1000
                     by default) sent at once at the start of its period (as
                     rate limiters that meter in whole seconds do); with
                     TAIL, the last tenth of each share comes TAIL ms later
                     (as a sender that holds back a partial segment)
  /stall/N/AFTER[/BPS[/LAST]]
                     announces N bytes, sends AFTER of them (at BPS bytes per
                     second when given), then nothing; with LAST, the last
                     of the AFTER bytes comes alone LAST ms after the others
  /reset/N/AFTER     announces N bytes, sends AFTER, then resets the connection
  /agent             the request's User-Agent as the body
  /hop/K/N           K > 0: 302 to /hop/K-1/N (a relative target); K = 0:
                     /file/N, once (404 later)
  /redirect/CODE?URL CODE (a 3xx status) to URL, with a body of its own
  /first404/KEY/N/BPS
                     404 for the first request of KEY, /rate/N/BPS after
  /times/K/KEY/PATH  /PATH for the first K requests of KEY, 404 after (a file
                     that can be fetched K times)
  /bigheader/N       a status line, then one header line of N bytes
  /pastlength/N/L    announces L bytes (L < N), sends N
  /part/N            206 with a Content-Range of N bytes nobody asked for
  /sent              the body bytes written so far for /file, /rate, /burst,
                     /stall and /reset, as decimal text
  /received          the body bytes /sink has read so far, as decimal text
  anything else      404
POST paths (uploads):
  /sink              reads the body (with a length or chunked), drops it, 200
  /status/CODE       answers CODE at once, unread body and all, and closes
  /closeafter/N      reads N bytes of the body, then closes the connection
  /stallread         reads nothing and answers nothing for 60 s
  /redirect/CODE?URL CODE (a 3xx status) to URL
FTP: anonymous login, passive mode; RETR of /file/N and /once/file/N as
above, 550 otherwise.
"""
import http.server
import os
import re
import socket
import socketserver
import struct
import sys
import threading
import time

CHUNK = 16384
ADDRESS = sys.argv[1] if len(sys.argv) > 1 else "127.0.0.1"
SEEN = set()
SEEN_LOCK = threading.Lock()


def content(n, start=0):
    pattern = bytes(i % 251 for i in range(251))
    out = bytearray()
    pos = start
    while pos < start + n:
        off = pos % 251
        take = min(251 - off, start + n - pos)
        out += pattern[off:off + take]
        pos += take
    return bytes(out)


def send_bursts(write, n, rate, period_ms=1000, tail_ms=0):
    sent = 0
    begin = time.monotonic()
    share = max(1, rate * period_ms // 1000)
    while sent < n:
        step = min(share, n - sent)
        held = step // 10 if tail_ms else 0
        write(content(step - held, sent))
        if held:
            time.sleep(tail_ms / 1000.0)
            write(content(held, sent + step - held))
        sent += step
        pause = begin + sent / rate - time.monotonic()
        if pause > 0 and sent < n:
            time.sleep(pause)
    return sent


def send_all(write, n, rate=None, after=None):
    sent = 0
    limit = n if after is None else min(after, n)
    begin = time.monotonic()
    while sent < limit:
        step = min(CHUNK, limit - sent)
        if rate:
            step = min(step, max(1, rate // 100))
        write(content(step, sent))
        sent += step
        if rate:
            due = begin + sent / rate
            pause = due - time.monotonic()
            if pause > 0:
                time.sleep(pause)
    return sent


# Body bytes handed to the kernel, counted once each write has returned.
SENT = [0]
RECEIVED = [0]
SENT_LOCK = threading.Lock()
TIMES = {}


def counted(write):
    def out(data):
        write(data)
        with SENT_LOCK:
            SENT[0] += len(data)
    return out


SERVED_ONCE = set()
SERVED_LOCK = threading.Lock()


def first_time(address):
    with SERVED_LOCK:
        seen = address in SERVED_ONCE
        SERVED_ONCE.add(address)
    return not seen


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def redirect(self, code, target):
        body = b"moved elsewhere\n" * 64
        self.send_response(code)
        self.send_header("Location", target)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def hostile(self):
        """The answers of servers that break HTTP's rules."""
        big = re.fullmatch(r"/bigheader/(\d+)", self.path)
        past = re.fullmatch(r"/pastlength/(\d+)/(\d+)", self.path)
        part = re.fullmatch(r"/part/(\d+)", self.path)
        self.close_connection = True
        try:
            if big:
                self.wfile.write(b"HTTP/1.1 200 OK\r\nX-Big: ")
                left = int(big.group(1))
                while left > 0:
                    step = min(CHUNK * 4, left)
                    self.wfile.write(b"a" * step)
                    left -= step
                self.wfile.write(b"\r\nContent-Length: 0\r\n\r\n")
            elif past:
                n, length = int(past.group(1)), int(past.group(2))
                self.wfile.write(("HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n"
                                  % length).encode())
                send_all(counted(self.wfile.write), n)
            elif part:
                n = int(part.group(1))
                self.wfile.write(("HTTP/1.1 206 Partial Content\r\n"
                                  "Content-Range: bytes 500-%d/%d\r\n"
                                  "Content-Length: %d\r\n\r\n" % (499 + n, 10 * n, n)).encode())
                send_all(counted(self.wfile.write), n)
            else:
                self.close_connection = False
                return False
            self.wfile.flush()
        except OSError:
            pass
        return True

    def do_GET(self):
        first = re.fullmatch(r"/first404/(\w+)/(\d+)/(\d+)", self.path)
        if first:
            with SEEN_LOCK:
                seen = first.group(1) in SEEN
                SEEN.add(first.group(1))
            if not seen:
                self.send_error(404)
                return
            self.path = "/rate/%s/%s" % (first.group(2), first.group(3))
        times = re.fullmatch(r"/times/(\d+)/(\w+)(/.+)", self.path)
        if times:
            with SEEN_LOCK:
                asked = TIMES.get(times.group(2), 0) + 1
                TIMES[times.group(2)] = asked
            if asked > int(times.group(1)):
                self.send_error(404)
                return
            self.path = times.group(3)
        hop = re.fullmatch(r"/hop/(\d+)/(\d+)", self.path)
        if hop and int(hop.group(1)) == 0 and not first_time(self.path):
            self.send_error(404)
            return
        if hop and int(hop.group(1)) > 0:
            self.redirect(302, "/hop/%d/%s" % (int(hop.group(1)) - 1, hop.group(2)))
            return
        if hop:
            self.path = "/file/" + hop.group(2)
        once = re.fullmatch(r"/once(/.+)", self.path)
        if once:
            if not first_time(self.path):
                self.send_error(404)
                return
            self.path = once.group(1)
        if self.path in ("/agent", "/sent", "/received"):
            with SENT_LOCK:
                sent = SENT[0] if self.path != "/received" else RECEIVED[0]
            body = (str(sent) if self.path != "/agent" else
                    self.headers.get("User-Agent") or "").encode()
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        if self.hostile():
            return
        moved = re.fullmatch(r"/redirect/(3\d\d)\?(.+)", self.path)
        if moved:
            self.redirect(int(moved.group(1)), moved.group(2))
            return
        m = re.fullmatch(r"/(file|rate|burst|stall|reset)/(\d+)(?:/(\d+))?(?:/(\d+))?(?:/(\d+))?",
                         self.path)
        if not m or (m.group(1) != "file" and m.group(3) is None):
            self.send_error(404)
            return
        kind, n = m.group(1), int(m.group(2))
        arg = int(m.group(3)) if m.group(3) else None
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(n))
        self.end_headers()
        write = counted(self.wfile.write)
        try:
            if kind == "file":
                send_all(write, n)
            elif kind == "rate":
                send_all(write, n, rate=arg)
            elif kind == "burst":
                send_bursts(write, n, arg, int(m.group(4) or 1000),
                            int(m.group(5) or 0))
            elif kind == "stall":
                pace = int(m.group(4)) if m.group(4) else None
                last_ms = int(m.group(5)) if m.group(5) else 0
                if last_ms and arg > 0:
                    send_all(write, n, rate=pace, after=arg - 1)
                    self.wfile.flush()
                    time.sleep(last_ms / 1000.0)
                    write(content(1, arg - 1))
                else:
                    send_all(write, n, rate=pace, after=arg)
                self.wfile.flush()
                time.sleep(60)
                self.close_connection = True
            else:
                send_all(write, n, after=arg)
                self.wfile.flush()
                time.sleep(0.05)
                self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                           struct.pack("ii", 1, 0))
                os.close(self.connection.detach())
                self.close_connection = True
        except OSError:
            self.close_connection = True

    def read_body(self, limit=None):
        """Reads the request body, up to limit bytes when given; the count."""
        got = 0
        chunked = "chunked" in (self.headers.get("Transfer-Encoding") or "").lower()
        left = int(self.headers.get("Content-Length") or 0)
        while True:
            if chunked:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    self.rfile.readline()
                    return got
                want = size
            else:
                if left == 0:
                    return got
                want = min(left, CHUNK * 4)
            if limit is not None:
                want = min(want, limit - got)
            data = self.rfile.read(want) if want > 0 else b""
            if not data:
                return got
            got += len(data)
            with SENT_LOCK:
                RECEIVED[0] += len(data)
            if limit is not None and got >= limit:
                return got
            if chunked:
                if len(data) == size:
                    self.rfile.readline()
                else:
                    return got
            else:
                left -= len(data)

    def do_POST(self):
        try:
            status = re.fullmatch(r"/status/(\d+)", self.path)
            close_after = re.fullmatch(r"/closeafter/(\d+)", self.path)
            moved = re.fullmatch(r"/redirect/(3\d\d)\?(.+)", self.path)
            if self.path == "/sink":
                self.read_body()
                self.send_response(200)
                self.send_header("Content-Length", "0")
                self.end_headers()
            elif status:
                self.send_response(int(status.group(1)))
                self.send_header("Content-Length", "0")
                self.send_header("Connection", "close")
                self.end_headers()
                self.close_connection = True
            elif close_after:
                self.read_body(int(close_after.group(1)))
                self.close_connection = True
            elif self.path == "/stallread":
                time.sleep(60)
                self.close_connection = True
            elif moved:
                self.redirect(int(moved.group(1)), moved.group(2))
                self.close_connection = True
            else:
                self.send_error(404)
                self.close_connection = True
        except (OSError, ValueError):
            self.close_connection = True

    def finish(self):
        try:
            super().finish()
        except OSError:
            pass


class FtpHandler(socketserver.StreamRequestHandler):
    def reply(self, text):
        self.wfile.write((text + "\r\n").encode())

    def handle(self):
        passive = None
        folder = "/"
        self.reply("220 test server")
        for raw in self.rfile:
            line = raw.decode(errors="replace").strip()
            cmd, _, arg = line.partition(" ")
            cmd = cmd.upper()
            if cmd == "USER":
                self.reply("331 any password")
            elif cmd == "PASS":
                self.reply("230 logged in")
            elif cmd == "PWD":
                self.reply('257 "/"')
            elif cmd == "CWD":
                folder = arg if arg.startswith("/") else folder.rstrip("/") + "/" + arg
                self.reply("250 ok")
            elif cmd == "TYPE":
                self.reply("200 ok")
            elif cmd in ("EPSV", "PASV"):
                passive = socket.socket()
                passive.bind((ADDRESS, 0))
                passive.listen(1)
                port = passive.getsockname()[1]
                if cmd == "EPSV":
                    self.reply("229 passive (|||%d|)" % port)
                else:
                    self.reply("227 passive (%s,%d,%d)" % (ADDRESS.replace(".", ","),
                                                           port >> 8, port & 255))
            elif cmd in ("SIZE", "RETR"):
                if not arg.startswith("/"):
                    arg = folder.rstrip("/") + "/" + arg
                m = re.fullmatch(r"(?:/once)?/file/(\d+)", arg)
                if not m:
                    self.reply("550 no such file")
                    continue
                n = int(m.group(1))
                if cmd == "SIZE":
                    self.reply("213 %d" % n)
                    continue
                if arg.startswith("/once/") and not first_time("ftp:" + arg):
                    self.reply("550 no such file")
                    continue
                if passive is None:
                    self.reply("425 no data connection")
                    continue
                data, _ = passive.accept()
                passive.close()
                passive = None
                self.reply("150 sending")
                try:
                    send_all(data.sendall, n)
                finally:
                    data.close()
                self.reply("226 done")
            elif cmd == "QUIT":
                self.reply("221 bye")
                return
            else:
                self.reply("502 not implemented")


class ThreadingFtp(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def exit_with_parent():
    # A test that dies without its destructors must not leave us behind.
    parent = os.getppid()
    while os.getppid() == parent:
        time.sleep(0.2)
    os._exit(0)


def main():
    threading.Thread(target=exit_with_parent, daemon=True).start()
    http_server = http.server.ThreadingHTTPServer((ADDRESS, 0), Handler)
    http_server.daemon_threads = True
    ftp_server = ThreadingFtp((ADDRESS, 0), FtpHandler)
    threading.Thread(target=ftp_server.serve_forever, daemon=True).start()
    sys.stdout.write("http %d\nftp %d\n" % (http_server.server_address[1],
                                             ftp_server.server_address[1]))
    sys.stdout.flush()
    http_server.serve_forever()


if __name__ == "__main__":
    main()
