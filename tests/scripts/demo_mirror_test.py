#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""The demo mirror of scripts/run.sh: it names only itself on loopback in the
mirror list it writes, serves the file the list names (and nothing else),
and ends cleanly on SIGTERM.

    demo_mirror_test.py SOURCE_DIR
"""
import http.client
import os
import signal
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET


def fail(why):
    print("FAIL:", why)
    sys.exit(1)


def main():
    script = os.path.join(sys.argv[1], "scripts", "demo_mirror.py")
    with tempfile.TemporaryDirectory() as tmp:
        mirror = os.path.join(tmp, "mirror.xml")
        server = subprocess.Popen([sys.executable, script, mirror], stdout=subprocess.PIPE,
                                  text=True)
        try:
            line = server.stdout.readline().split()
            if len(line) != 2 or line[0] != "port":
                fail(f"first line {line}")
            port = int(line[1])
            el = ET.parse(mirror).getroot()
            if (el.tag, el.get("type"), el.get("host")) != ("mirror", "http", f"127.0.0.1:{port}"):
                fail(f"mirror list names {el.attrib}")
            url = el.get("path") + el.get("file")

            conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
            conn.request("GET", url)
            reply = conn.getresponse()
            length = int(reply.getheader("Content-Length"))
            first = reply.read(65536)
            if reply.status != 200 or length < 1 << 28 or len(first) != 65536:
                fail(f"GET {url}: {reply.status}, length {length}, read {len(first)}")
            conn.close()

            for method, path in (("GET", "/elsewhere"), ("HEAD", url + ".bak")):
                conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
                conn.request(method, path)
                status = conn.getresponse().status
                conn.close()
                if status != 404:
                    fail(f"{method} {path}: {status}, not 404")

            server.send_signal(signal.SIGTERM)
            if server.wait(timeout=10) != 0:
                fail(f"SIGTERM ended the server with {server.returncode}")
        finally:
            if server.poll() is None:
                server.kill()
                server.wait()
    print("demo mirror ok")


if __name__ == "__main__":
    main()
