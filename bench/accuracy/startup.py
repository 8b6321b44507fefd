#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""Start-up of orlspeedtest-cli: from the process's start to its first probe.

For each build given (--bin, once or more, measured in turns so that the
machine's load falls on all of them alike), the CLI is started RUNS times
against a mirror file naming one loopback address of its own (127.77.x.y,
so nothing else on the machine is counted) and ended as soon as its first
packet to that address is seen. The time is taken from a packet socket on
the loopback device (the kernel's time stamp of the packet) against the
clock read just before the process is spawned. Also shown per build: the
shared libraries the CLI loads (ldd) and the CPU seconds and the time of
`--version` (start-up and exit, nothing else).

Run as root (a packet socket) after release builds:
  bench/accuracy/startup.py --bin build/release/bin [--bin before=OTHER/bin] [--runs 20]
Nothing leaves 127.0.0.0/8.
"""
import argparse
import os
import random
import select
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import time

ETH_P_IP = 0x0800
SO_TIMESTAMPNS = 35


def open_capture():
    s = socket.socket(socket.AF_PACKET, socket.SOCK_DGRAM, socket.htons(ETH_P_IP))
    s.bind(("lo", ETH_P_IP))
    s.setsockopt(socket.SOL_SOCKET, SO_TIMESTAMPNS, 1)
    s.setblocking(False)
    return s


def drain(cap):
    while True:
        try:
            cap.recv(65536)
        except BlockingIOError:
            return


def first_packet_to(cap, addr, deadline):
    """The kernel's time stamp (CLOCK_REALTIME seconds) of the first IPv4
    packet to addr on the loopback device, or None by the deadline."""
    want = socket.inet_aton(addr)
    while time.monotonic() < deadline:
        ready, _, _ = select.select([cap], [], [], max(0.0, deadline - time.monotonic()))
        if not ready:
            return None
        while True:
            try:
                data, anc, _, _ = cap.recvmsg(128, socket.CMSG_SPACE(16))
            except BlockingIOError:
                break
            if len(data) < 20 or data[16:20] != want:
                continue
            for level, kind, value in anc:
                if level == socket.SOL_SOCKET and kind == SO_TIMESTAMPNS:
                    sec, nsec = struct.unpack("qq", value[:16])
                    return sec + nsec / 1e9
    return None


def libraries(cli):
    out = subprocess.run(["ldd", cli], capture_output=True, text=True).stdout
    return [line.split()[0] for line in out.splitlines() if line.strip()]


def version_cost(cli, env, runs):
    """Median CPU seconds and wall seconds of `--version`."""
    cpu, wall = [], []
    for _ in range(runs):
        start = time.monotonic()
        proc = subprocess.Popen([cli, "--version"], stdout=subprocess.DEVNULL, env=env)
        _, _, usage = os.wait4(proc.pid, 0)
        proc.returncode = 0
        wall.append(time.monotonic() - start)
        cpu.append(usage.ru_utime + usage.ru_stime)
    return statistics.median(cpu), statistics.median(wall)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--bin", action="append", required=True,
                    help="a build's bin folder, or LABEL=FOLDER (repeat to compare builds)")
    ap.add_argument("--runs", type=int, default=20)
    args = ap.parse_args()
    if os.geteuid() != 0:
        sys.exit("startup.py reads packets on the loopback device: run as root")
    root = tempfile.mkdtemp(prefix="ksx-startup-")
    env = dict(os.environ)
    for var in ("XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME"):
        env[var] = os.path.join(root, var.lower())
        os.makedirs(env[var], mode=0o700)
    # LABEL=FOLDER or FOLDER.
    labels = [b.partition("=")[0] if "=" in b else b for b in args.bin]
    clis = [os.path.join(b.partition("=")[2] if "=" in b else b, "orlspeedtest-cli")
            for b in args.bin]
    for cli in clis:
        if not os.access(cli, os.X_OK):
            sys.exit(f"missing {cli}")
    cap = open_capture()
    times = {cli: [] for cli in clis}
    for run in range(args.runs):
        for cli in clis:
            # Only loopback: an address of this run's own in 127.77.0.0/16.
            addr = f"127.77.{random.randint(0, 255)}.{random.randint(1, 254)}"
            mirrors = os.path.join(root, "mirror.xml")
            with open(mirrors, "w") as f:
                f.write(f'<mirror type="http" host="{addr}:9" path="/" file="f"/>\n')
            drain(cap)
            start = time.time()
            proc = subprocess.Popen([cli, "--json", "--mirrors", mirrors], env=env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            seen = first_packet_to(cap, addr, time.monotonic() + 5)
            proc.send_signal(signal.SIGKILL)
            proc.wait()
            if seen is not None:
                times[cli].append(seen - start)
    print("| Build | Libraries loaded (ldd) | Start to first probe, median ms (min-max) "
          "| `--version` CPU ms | `--version` wall ms |\n|---|---|---|---|---|")
    for b, cli in zip(labels, clis):
        t = times[cli]
        cpu, wall = version_cost(cli, env, args.runs)
        first = (f"{statistics.median(t) * 1e3:.1f} ({min(t) * 1e3:.1f}-{max(t) * 1e3:.1f}), "
                 f"{len(t)} runs" if t else "no probe seen")
        print(f"| {b} | {len(libraries(cli))} | {first} | {cpu * 1e3:.1f} | {wall * 1e3:.1f} |")
    subprocess.run(["rm", "-rf", root])


if __name__ == "__main__":
    main()
