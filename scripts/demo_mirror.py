#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""A local demo mirror for trying the program without the network.

Serves one large file on 127.0.0.1 over HTTP, paced so that all connections
together get what a 50 Mbit/s line delivers, and writes a mirror list naming
itself. Only the Python standard library; stops on SIGTERM or SIGINT.

    demo_mirror.py MIRROR_XML [--rate-mbit 50] [--port 0]

Once it listens it writes MIRROR_XML (one mirror, host 127.0.0.1:PORT) and
prints "port PORT" on standard output.
"""
import argparse
import http.server
import os
import signal
import socketserver
import sys
import threading
import time

FILE_NAME = "ls-lR.gz"
FILE_PATH = "/demo/"
FILE_SIZE = 1 << 30  # far more than a measurement reads; never ends early
CHUNK = 16384
BLOCK = os.urandom(1 << 16)  # incompressible, like the real file
TWICE = memoryview(BLOCK + BLOCK)  # any CHUNK-long piece is one slice


class Line:
    """One shared line: every chunk of every connection takes its turn."""

    def __init__(self, bytes_per_second):
        self.rate = float(bytes_per_second)
        self.lock = threading.Lock()
        self.free_at = time.monotonic()

    def wait_for(self, size):
        with self.lock:
            now = time.monotonic()
            # An idle line does not save up: a new burst starts now.
            start = max(self.free_at, now)
            self.free_at = start + size / self.rate
            due = self.free_at
        pause = due - time.monotonic()
        if pause > 0:
            time.sleep(pause)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    line = None

    def log_message(self, *args):
        pass

    def _known(self):
        return self.path.split("?", 1)[0] == FILE_PATH + FILE_NAME

    def _head(self):
        if not self._known():
            self.send_error(404)
            return False
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(FILE_SIZE))
        self.send_header("Connection", "close")
        self.end_headers()
        return True

    def do_HEAD(self):
        self._head()
        self.close_connection = True

    def do_GET(self):
        self.close_connection = True
        if not self._head():
            return
        sent = 0
        try:
            while sent < FILE_SIZE:
                size = min(CHUNK, FILE_SIZE - sent)
                self.line.wait_for(size)
                offset = sent % len(BLOCK)
                self.wfile.write(TWICE[offset:offset + size])
                sent += size
        except (BrokenPipeError, ConnectionResetError):
            pass  # the program stops reading when its measurement ends


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


MIRROR_XML = """<?xml version="1.0" encoding="utf-8"?>
<!-- The local demo mirror of scripts/run.sh; it lives only while the script runs. -->
<mirror type="http" host="127.0.0.1:{port}" path="{path}" file="{file}"/>
"""


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("mirror_xml")
    parser.add_argument("--rate-mbit", type=float, default=50.0)
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    if args.rate_mbit <= 0:
        parser.error("--rate-mbit must be positive")

    Handler.line = Line(args.rate_mbit * 1000000 / 8)
    server = Server(("127.0.0.1", args.port), Handler)
    port = server.server_address[1]
    tmp = args.mirror_xml + ".tmp"
    with open(tmp, "w", encoding="utf-8") as out:
        out.write(MIRROR_XML.format(port=port, path=FILE_PATH, file=FILE_NAME))
    os.replace(tmp, args.mirror_xml)

    def stop(*_):
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    print("port", port, flush=True)
    server.serve_forever(poll_interval=0.2)
    server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
