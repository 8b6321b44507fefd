#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""Accuracy of orlspeedtest-cli against the truth, side by side in one run.

Rows:
  - emulated links between two network namespaces the script makes (linkemu:
    a TUN device in each, delay, loss, a token bucket with a bounded queue),
    each with a file larger and a file smaller than what the link moves in
    six seconds; the truth is iperf3 -P 5 on the same link;
  - nginx on 127.0.0.1 with limit_rate per connection, tcp_nopush off and
    on; the truth is 5 x the limit (and what nginx really delivered);
  - nginx on 127.0.0.1 unlimited, with several workers; the reference is
    five curls;
  - a veth pair between the two namespaces, shaped by the kernel's tbf
    (1 and 10 Gbit/s); the truth is iperf3 -P 5;
  - latency rows on emulated links (round trips of 40, 20, 10 and 2 ms, with
    and without 1 % loss, one with jitter, a deep and a shallow queue): our
    idle train and our probes under load against ping -i 0.05 run alongside
    in the same namespace at the same time, and our download figure with
    and without the probes (--no-latency).
Each row runs orlspeedtest-cli --json (a mirror file naming only the row's
server), then five parallel curls into /dev/null for about six seconds.
With --also, other builds of the CLI (an older one, engine variants) run
on the same row in turn, before ours, so that they meet the same moment of
the machine. Rows run one after another, never in parallel.

Run as root from the source tree after a release build:
  bench/accuracy/accuracy.py [--bin build/release/bin]
                             [--rows all|emu|loop|veth|lat|NAME,...] [--repeat 1]
                             [--also LABEL=BIN ...] [--json out.json] [--plot docs/accuracy.png]
Needs nginx, curl, iperf3, ping (iputils-ping) and rsvg-convert. Nothing
leaves 127.0.0.1 or the two namespaces; namespaces and processes go on exit,
also on Ctrl-C.
"""
import argparse
import ctypes
import json
import math
import os
import re
import resource
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

CURLS = 5
SECONDS = 6.0  # about as long as the CLI's five downloads measure
# nginx's limit_rate allows (seconds since the start + 1) x the rate, so its
# first send hands over one second's share at once, at most one chunk.
FIRST_SEND_MAX = 2 << 20
BIG_FILE = 4 << 30  # sparse: larger than 6 s of every link here

SERVER_ADDR, CLIENT_ADDR, EMU_DEV = "10.77.0.1", "10.77.0.2", "ksxemu0"
VETH_SERVER, VETH_CLIENT, VETH_DEV = "10.78.0.1", "10.78.0.2", "ksxveth"
VETH_PORT = 8081
# The unlimited loopback row's server: one nginx with this many workers
# (the limited rows' nginx has one, whose pace is the row's truth).
UNLIMITED_WORKERS = 4

# name, rate bit/s, one-way delay ms, loss per packet and direction.
EMU_LINKS = [
    ("8M-40ms", 8_000_000, 20, 0.0),
    ("50M-20ms", 50_000_000, 10, 0.0),
    ("300M-10ms", 300_000_000, 5, 0.0),
    ("1G-2ms", 1_000_000_000, 1, 0.0),
    ("50M-40ms-1%", 50_000_000, 20, 0.01),
]
# Latency rows: name, rate bit/s, one-way delay ms, loss per packet and
# direction, delay spread (jitter) us either way, queue bytes (0: the
# emulator's default, one bandwidth-delay product and ten packets).
LAT_LINKS = [
    ("lat-40ms", 50_000_000, 20, 0.0, 0, 0),
    ("lat-20ms", 50_000_000, 10, 0.0, 0, 0),
    ("lat-10ms", 50_000_000, 5, 0.0, 0, 0),
    ("lat-2ms", 50_000_000, 1, 0.0, 0, 0),
    ("lat-40ms-1%", 50_000_000, 20, 0.01, 0, 0),
    ("lat-20ms-1%", 50_000_000, 10, 0.01, 0, 0),
    ("lat-10ms-1%", 50_000_000, 5, 0.01, 0, 0),
    ("lat-2ms-1%", 50_000_000, 1, 0.01, 0, 0),
    ("lat-20ms-jitter", 50_000_000, 10, 0.0, 3000, 0),
    # 400 ms of queue at 50 Mbit/s in front of the rate: a bufferbloated
    # line, against the same link with the shallow default queue above.
    ("lat-bloat", 50_000_000, 10, 0.0, 0, 50_000_000 // 8 * 400 // 1000),
    # The same 400 ms of queue at 10 Mbit/s, against its shallow default.
    ("lat-10M", 10_000_000, 10, 0.0, 0, 0),
    ("lat-10M-bloat", 10_000_000, 10, 0.0, 0, 10_000_000 // 8 * 400 // 1000),
]
# name, limit per connection in bytes/s (0: unlimited), tcp_nopush.
LOOP_ROWS = [
    ("64K", 65536, False), ("1M", 1048576, False), ("20M", 20971520, False),
    ("64K-nopush", 65536, True), ("1M-nopush", 1048576, True), ("20M-nopush", 20971520, True),
    ("unlimited", 0, False),
]
# name, rate bit/s of the kernel's tbf on the server's side of a veth pair.
VETH_LINKS = [("1G-veth", 1_000_000_000), ("10G-veth", 10_000_000_000)]

CLONE_NEWNET = 0x40000000
_libc = ctypes.CDLL(None, use_errno=True)



def check_mirror_host(host_port, netns, own_client_netns):
    """Refuses a mirror the run must never reach: a loopback address on the
    machine itself, or the emulator's server seen from the client namespace
    this run made; nothing else."""
    host = host_port.rsplit(":", 1)[0]
    if netns is None and host.startswith("127."):
        return
    if netns is not None and netns == own_client_netns and host in (SERVER_ADDR, VETH_SERVER):
        return
    raise SystemExit(f"accuracy.py: refusing mirror host {host_port} (netns {netns})")

def in_netns(name):
    """A preexec_fn that moves the child into the named namespace."""
    if not name:
        return None

    def enter():
        fd = os.open(f"/run/netns/{name}", os.O_RDONLY)
        if _libc.setns(fd, CLONE_NEWNET) != 0:
            os._exit(126)
        os.close(fd)
    return enter


def run_quiet(cmd):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def wait_port(host, port, netns=None):
    probe = (f"import socket,time\nfor _ in range(100):\n try:\n"
             f"  socket.create_connection(('{host}',{port}),timeout=0.1).close();break\n"
             f" except OSError: time.sleep(0.05)\nelse: raise SystemExit(1)\n")
    if subprocess.run([sys.executable, "-c", probe], preexec_fn=in_netns(netns)).returncode:
        raise RuntimeError(f"nothing listens on {host}:{port}")


class Bench:
    def __init__(self, args):
        self.args = args
        self.procs = []  # every server we started, ended on exit
        self.netns = []
        self.root = tempfile.mkdtemp(prefix="ksx-accuracy-")
        self.cache = os.path.join(self.root, "cache")
        os.makedirs(os.path.join(self.root, "files"))
        os.makedirs(self.cache, mode=0o700)
        self.cli = os.path.join(args.bin, "orlspeedtest-cli")
        self.linkemu = os.path.join(args.bin, "linkemu")
        self.env = dict(os.environ, XDG_CACHE_HOME=self.cache)
        self.ours_folder = os.path.join(self.cache, "orlspeedtest", "SpeedTest")
        self.emu = None
        self.netns_made = False
        self.srv = self.clt = None
        # (label, CLI) of the other builds measured beside ours.
        self.also = []
        for spec in args.also or []:
            label, _, folder = spec.partition("=")
            self.also.append((label, os.path.join(folder, "orlspeedtest-cli")))

    # ---- files and servers -------------------------------------------------
    def file(self, size):
        name = f"f{size}.bin"
        path = os.path.join(self.root, "files", name)
        if not os.path.exists(path):
            with open(path, "wb") as f:
                f.truncate(size)
        return name

    def start_nginx(self, tag, listen, nopush, netns=None, workers=1):
        root = os.path.join(self.root, tag)
        os.makedirs(os.path.join(root, "tmp"), exist_ok=True)
        conf = os.path.join(root, "nginx.conf")
        files = os.path.join(self.root, "files")
        with open(conf, "w") as f:
            f.write(f"""
daemon off;
{"user root;" if workers > 1 and os.geteuid() == 0 else ""}
master_process {"on" if workers > 1 else "off"};
worker_processes {workers};
pid {root}/nginx.pid;
error_log {root}/error.log warn;
events {{ worker_connections 256; }}
http {{
    log_format bytes '$bytes_sent $request_time';
    access_log {root}/access.log bytes;
    client_body_temp_path {root}/tmp;
    proxy_temp_path {root}/tmp;
    fastcgi_temp_path {root}/tmp;
    uwsgi_temp_path {root}/tmp;
    scgi_temp_path {root}/tmp;
    sendfile on;
    tcp_nopush {"on" if nopush else "off"};
    sendfile_max_chunk {FIRST_SEND_MAX};
    keepalive_requests 100000;
    server {{
        listen {listen}{" reuseport" if workers > 1 else ""};
        location ~ ^/r/(\\d+)/(.+)$ {{
            limit_rate $1;
            alias {files}/$2;
        }}
    }}
}}
""")
        proc = subprocess.Popen(["nginx", "-p", root, "-c", conf], stderr=subprocess.DEVNULL,
                                preexec_fn=in_netns(netns))
        self.procs.append(proc)
        host, port = listen.rsplit(":", 1) if ":" in listen else ("127.0.0.1", listen)
        wait_port(host, int(port), netns)
        return root, proc

    def stop(self, proc):
        if proc.poll() is None:
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        if proc in self.procs:
            self.procs.remove(proc)

    # ---- namespaces and the emulator ---------------------------------------
    def make_namespaces(self):
        if self.netns_made:
            return
        self.netns_made = True
        tag = os.getpid()
        self.srv, self.clt = f"ksxacc-s-{tag}", f"ksxacc-c-{tag}"
        for ns in (self.srv, self.clt):
            run_quiet(["ip", "netns", "add", ns])
            self.netns.append(ns)
            run_quiet(["ip", "-n", ns, "link", "set", "lo", "up"])

    def start_link(self, rate, delay_ms, loss, seed=1, jitter_us=0, queue=0):
        cmd = [self.linkemu, "--netns-a", self.srv, "--dev-a", EMU_DEV, "--netns-b", self.clt,
               "--dev-b", EMU_DEV, "--rate", str(rate), "--delay-us", str(delay_ms * 1000),
               "--loss", str(loss), "--seed", str(seed)]
        if jitter_us:
            cmd += ["--jitter-us", str(jitter_us)]
        if queue:
            cmd += ["--queue", str(queue)]
        proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, text=True)
        self.procs.append(proc)
        ready = proc.stdout.readline().split()
        if not ready or ready[0] != "ready":
            raise RuntimeError("linkemu did not start")
        for ns, me, peer in ((self.srv, SERVER_ADDR, CLIENT_ADDR),
                             (self.clt, CLIENT_ADDR, SERVER_ADDR)):
            run_quiet(["ip", "-n", ns, "addr", "add", me, "peer", peer, "dev", EMU_DEV])
            run_quiet(["ip", "-n", ns, "link", "set", EMU_DEV, "up"])
        self.emu = proc
        self.emu_start = resource.getrusage(resource.RUSAGE_CHILDREN)
        return dict(kv.split("=") for kv in ready[1:])

    def stop_link(self):
        """Ends the emulator; its counters per direction and its CPU seconds."""
        proc, self.emu = self.emu, None
        proc.send_signal(signal.SIGTERM)
        out = proc.stdout.read()
        _, _, usage = os.wait4(proc.pid, 0)
        proc.returncode = 0
        self.procs.remove(proc)
        counters = [json.loads(line) for line in out.splitlines() if line.startswith("{")]
        return counters, usage.ru_utime + usage.ru_stime

    def ping(self, count=10):
        out = subprocess.run(["ping", "-c", str(count), "-i", "0.2", "-q", SERVER_ADDR],
                             capture_output=True, text=True, preexec_fn=in_netns(self.clt)).stdout
        for line in out.splitlines():
            if line.startswith("rtt"):
                return float(line.split("=")[1].split("/")[1])
        return float("nan")

    def iperf(self, host, netns_server, netns_client, seconds=15, omit=2):
        """iperf3 -P 5, the server sending (as a mirror does): received
        bytes/s, the first seconds (slow start) left out. Longer than our
        measurement: what the receiver holds out of order after a loss comes
        out in a burst, and in six seconds the edges alone move iperf3's
        figure by a few percent at 8 Mbit/s."""
        port = 5201
        server = subprocess.Popen(["iperf3", "-s", "-B", host, "-p", str(port)],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  preexec_fn=in_netns(netns_server))
        self.procs.append(server)
        try:
            wait_port(host, port, netns_client)
            out = subprocess.run(
                ["iperf3", "-c", host, "-p", str(port), "-R", "-P", str(CURLS), "-t",
                 str(seconds), "-O", str(omit), "-J"],
                capture_output=True, text=True, preexec_fn=in_netns(netns_client)).stdout
            end = json.loads(out)["end"]
            return end["sum_received"]["bits_per_second"] / 8, end["sum_sent"].get("retransmits")
        except (ValueError, KeyError):
            return float("nan"), None
        finally:
            self.stop(server)

    # ---- the programs measured ---------------------------------------------
    def run_cli(self, mirrors, netns, extra=(), cli=None):
        proc = subprocess.Popen([cli or self.cli, "--json", "--mirrors", mirrors, *extra],
                                env=self.env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                preexec_fn=in_netns(netns))
        wakeups = watch([proc])
        out, err = proc.stdout.read(), proc.stderr.read()
        _, status, usage = os.wait4(proc.pid, 0)
        proc.returncode = os.waitstatus_to_exitcode(status)
        clear(self.ours_folder)
        result = None
        try:
            result = json.loads(out)
        except ValueError:
            pass
        if not result or "average_bytes_s" not in result:
            raise RuntimeError(f"orlspeedtest-cli failed ({proc.returncode}): {err.strip()[-300:]}")
        return dict(speed=result["average_bytes_s"], cpu=usage.ru_utime + usage.ru_stime,
                    rss_kb=usage.ru_maxrss, wakeups=wakeups, exit=proc.returncode,
                    samples=[d.get("samples") for d in result.get("downloads", [])])

    def run_curls(self, url, netns, repeats):
        """Five parallel curls into /dev/null; each fetches the file repeats
        times on one connection (a small file, as our engine does), at most
        SECONDS per fetch. Their summed speed while all five ran, their CPU
        seconds and bytes."""
        cmd = ["curl", "-s", "--max-time", str(SECONDS),
               "-w", "%{size_download} %{time_total}\\n"]
        for _ in range(repeats):
            cmd += ["-o", "/dev/null", url]
        procs, starts = [], []
        for _ in range(CURLS):
            starts.append(time.monotonic())
            procs.append(subprocess.Popen(cmd, stdout=subprocess.PIPE, text=True,
                                          preexec_fn=in_netns(netns)))
        wakeups = watch(procs, skip=1.0, span=4.0)
        cpu, fetches = 0.0, []
        for p in procs:
            out = p.stdout.read()
            _, _, usage = os.wait4(p.pid, 0)
            p.returncode = 0
            cpu += usage.ru_utime + usage.ru_stime
            fetches.append([(int(b), float(t)) for b, t in
                            (line.split() for line in out.splitlines() if line.strip())])
        got = sum(b for f in fetches for b, _ in f)
        starts = [t - starts[0] for t in starts]
        return dict(speed=overlap_speed(fetches, starts), cpu=cpu, bytes=got, wakeups=wakeups)

    def measure(self, row, host_port, netns, path, name, log_root, limit):
        """Ours, then the curls, on one server and file; medians over --repeat."""
        check_mirror_host(host_port, netns, self.clt)
        mirrors = os.path.join(self.root, f"mirror-{row}.xml")
        with open(mirrors, "w") as f:
            f.write(f'<mirror type="http" host="{host_port}" path="{path}" file="{name}"/>\n')
        url = f"http://{host_port}{path}{name}"
        size = os.path.getsize(os.path.join(self.root, "files", name))
        runs = []
        others = {label: [] for label, _ in self.also}

        def one(cli):
            before = len(logged_requests(log_root))
            ours = self.run_cli(mirrors, netns, cli=cli)
            time.sleep(0.5)  # nginx logs a request when it ends
            requests = logged_requests(log_root)[before:]
            ours["bytes"] = sum(b for b, _ in requests)
            ours["delivered"] = None
            if limit and requests:
                first = min(limit, FIRST_SEND_MAX)
                ours["delivered"] = sum((b - first) / t for b, t in requests if t > 0)
            return ours

        for _ in range(self.args.repeat):
            for label, cli in self.also:
                others[label].append(one(cli))
            ours = one(None)
            # Enough fetches to fill the time at the truth's pace.
            per_curl = ours["speed"] / CURLS
            repeats = max(1, min(200, math.ceil(per_curl * SECONDS / size)))
            curls = self.run_curls(url, netns, repeats)
            runs.append((ours, curls))
        med = lambda xs: statistics.median(xs) if xs else float("nan")  # noqa: E731
        ours = [o for o, _ in runs]
        curls = [c for _, c in runs]
        delivered = [o["delivered"] for o in ours if o["delivered"]]
        also = {label: dict(
            ours=med([o["speed"] for o in runs_of]),
            ours_runs=[o["speed"] for o in runs_of],
            cpu_gb=med([o["cpu"] / (o["bytes"] / 2**30) for o in runs_of if o["bytes"]]),
            cpu_s=med([o["cpu"] for o in runs_of]),
            wakeups=med([o["wakeups"] for o in runs_of]),
            rss_mb=max(o["rss_kb"] for o in runs_of) / 1024)
            for label, runs_of in others.items()}
        return dict(
            also=also,
            curls_runs=[c["speed"] for c in curls],
            ours=med([o["speed"] for o in ours]),
            ours_runs=[o["speed"] for o in ours],
            curls=med([c["speed"] for c in curls]),
            delivered=med(delivered) if delivered else None,
            cpu_gb=med([o["cpu"] / (o["bytes"] / 2**30) for o in ours if o["bytes"]]),
            curl_cpu_gb=med([c["cpu"] / (c["bytes"] / 2**30) for c in curls if c["bytes"]]),
            cpu_s=med([o["cpu"] for o in ours]),
            curl_cpu_s=med([c["cpu"] for c in curls]),
            ours_bytes=med([o["bytes"] for o in ours]),
            curl_bytes=med([c["bytes"] for c in curls]),
            rss_mb=max(o["rss_kb"] for o in ours) / 1024,
            wakeups=med([o["wakeups"] for o in ours]),
            curl_wakeups=med([c["wakeups"] for c in curls]),
            exits=[o["exit"] for o in ours],
            samples=ours[-1]["samples"],
            file_bytes=size)

    # ---- latency -------------------------------------------------------------
    def run_cli_latency(self, mirrors):
        """orlspeedtest-cli --json -v beside ping -D -i 0.05 in the client
        namespace: our result, and ping's round trips split by the times our
        log gives for the idle train and the probing under load."""
        ping = subprocess.Popen(["ping", "-D", "-n", "-i", "0.05", SERVER_ADDR],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                preexec_fn=in_netns(self.clt))
        self.procs.append(ping)
        time.sleep(0.3)
        proc = subprocess.run([self.cli, "--json", "-v", "--mirrors", mirrors], env=self.env,
                              capture_output=True, text=True, preexec_fn=in_netns(self.clt))
        time.sleep(0.3)
        ping.send_signal(signal.SIGINT)
        out = ping.communicate()[0]
        self.procs.remove(ping)
        clear(self.ours_folder)
        try:
            result = json.loads(proc.stdout)
        except ValueError:
            raise RuntimeError(f"orlspeedtest-cli failed ({proc.returncode}): "
                               f"{proc.stderr.strip()[-300:]}")
        marks = log_marks(proc.stderr)
        return result, parse_ping(out), marks

    def latency_rows(self, wanted):
        links = [link for link in LAT_LINKS if wanted(link[0])]
        if not links:
            return []
        if not self.netns:
            self.make_namespaces()
            self.start_nginx("nginx-lat", "80", False, self.srv)
        big = self.file(BIG_FILE)
        mirrors = os.path.join(self.root, "mirror-lat.xml")
        check_mirror_host(f"{SERVER_ADDR}:80", self.clt, self.clt)
        with open(mirrors, "w") as f:
            f.write(f'<mirror type="http" host="{SERVER_ADDR}:80" path="/r/0/" file="{big}"/>\n')
        rows = []
        for name, rate, delay_ms, loss, jitter_us, queue in links:
            settings = self.start_link(rate, delay_ms, loss, jitter_us=jitter_us, queue=queue)
            result, pings, marks = self.run_cli_latency(mirrors)
            quiet = self.run_cli(mirrors, self.clt, ["--no-latency"])
            self.stop_link()
            lat = result.get("latency") or {}
            idle, loaded = lat.get("idle") or {}, lat.get("loaded") or {}
            p_idle = window(pings, marks.get("MeasureIdle start"), marks.get("MeasureIdle"))
            p_load = window(pings, marks.get("StartLoaded"), marks.get("Finish"))
            r = dict(row=name, rtt_set=2 * delay_ms, loss_set=loss, jitter_us=jitter_us,
                     queue=int(settings.get("queue", 0)), method=lat.get("method"),
                     unknown=result.get("latency_unknown"),
                     idle=idle.get("median_ms"), idle_min=idle.get("min_ms"),
                     jitter=idle.get("jitter_ms"), sent=idle.get("sent"),
                     lost=(idle.get("sent", 0) - idle.get("received", 0)) if idle else None,
                     loaded=loaded.get("median_ms"), grade=lat.get("bufferbloat_grade"),
                     rpm=lat.get("rpm"),
                     ping_idle=p_idle["median"], ping_jitter=p_idle["jitter"],
                     ping_idle_n=p_idle["received"], ping_lost=p_idle["lost"],
                     ping_loaded=p_load["median"], ping_loaded_n=p_load["received"],
                     expect_lost=(idle.get("sent") or 0) * (1 - (1 - loss) ** 2),
                     speed=result.get("average_bytes_s"), speed_quiet=quiet["speed"])
            rows.append(r)
            print(lat_line(r), flush=True)
        return rows

    # ---- the rows ------------------------------------------------------------
    def emulated_rows(self, wanted):
        links = [link for link in EMU_LINKS if wanted(link[0])]
        if not links:
            return [], []
        self.make_namespaces()
        # On every address of the server's namespace, so it outlives the
        # emulator's devices, which come and go with each link.
        nginx, _ = self.start_nginx("nginx-emu", "80", False, self.srv)
        rows, checks = [], []
        for name, rate, delay_ms, loss in links:
            settings = self.start_link(rate, delay_ms, loss)
            rtt = self.ping()
            truth, retransmits = self.iperf(SERVER_ADDR, self.srv, self.clt)
            six_seconds = rate / 8 * SECONDS
            for kind, size in (("large", BIG_FILE), ("small", int(six_seconds / 20))):
                file = self.file(size)
                r = self.measure(f"{name}-{kind}", f"{SERVER_ADDR}:80", self.clt, "/r/0/", file,
                                 nginx, 0)
                loss_text = f", {loss:.0%} loss" if loss else ""
                r.update(row=f"{rate_text(rate)} {2 * delay_ms} ms{loss_text}, {kind} file",
                         group="emulated", limit=rate / 8,
                         truth=truth, truth_kind="iperf3", iperf=truth)
                rows.append(r)
                print_row(r)
            counters, emu_cpu = self.stop_link()
            checks.append(dict(row=name, rate=rate / 8, rtt_set=2 * delay_ms, rtt=rtt,
                               iperf=truth, retransmits=retransmits, loss=loss,
                               queue=int(settings.get("queue", 0)), counters=counters,
                               emu_cpu=emu_cpu))
            print_check(checks[-1])
        return rows, checks

    def loopback_rows(self, wanted):
        rows = []
        selected = [r for r in LOOP_ROWS if wanted(r[0])]
        big = self.file(BIG_FILE)
        for nopush in (False, True):
            group = [r for r in selected if r[2] == nopush]
            if not group:
                continue
            port = free_port()
            root, nginx = self.start_nginx(f"nginx-loop-{int(nopush)}", f"127.0.0.1:{port}",
                                           nopush)
            for name, limit, _ in group:
                server = "nginx, 1 worker"
                if limit:
                    r = self.measure(name, f"127.0.0.1:{port}", None, f"/r/{limit}/", big, root,
                                     limit)
                else:
                    # Unlimited, one worker process is the bottleneck of
                    # five connections at 10 GB/s and more: what a run
                    # reads then follows where the scheduler puts that one
                    # process. Several workers, each connection handed to
                    # one of them by the kernel (reuseport).
                    free = free_port()
                    own_root, own = self.start_nginx(
                        f"nginx-unlimited-{int(nopush)}", f"127.0.0.1:{free}", nopush,
                        workers=UNLIMITED_WORKERS)
                    r = self.measure(name, f"127.0.0.1:{free}", None, "/r/0/", big, own_root, 0)
                    self.stop(own)
                    server = f"nginx, {UNLIMITED_WORKERS} workers"
                if limit:
                    r.update(truth=CURLS * limit, truth_kind="limit", limit=CURLS * limit)
                else:
                    r.update(truth=r["curls"], truth_kind="curls", limit=None)
                    r["iperf"], _ = self.iperf("127.0.0.1", None, None)
                speed = "unlimited" if not limit else (
                    f"{limit >> 20} MB/s" if limit >= 1 << 20 else f"{limit >> 10} KB/s")
                r.update(row=f"loopback {speed}{', tcp_nopush on' if nopush else ''}",
                         group="loopback", server=server)
                rows.append(r)
                print_row(r)
            self.stop(nginx)
        return rows

    def veth_rows(self, wanted):
        """A veth pair between the two namespaces, the server's side shaped
        by the kernel's tbf: rates the user-space emulator cannot carry."""
        links = [v for v in VETH_LINKS if wanted(v[0])]
        if not links:
            return [], []
        self.make_namespaces()
        run_quiet(["ip", "link", "add", VETH_DEV, "netns", self.srv, "type", "veth", "peer",
                   "name", VETH_DEV, "netns", self.clt])
        for ns, me in ((self.srv, VETH_SERVER), (self.clt, VETH_CLIENT)):
            run_quiet(["ip", "-n", ns, "addr", "add", f"{me}/24", "dev", VETH_DEV])
            run_quiet(["ip", "-n", ns, "link", "set", VETH_DEV, "up"])
        # Its own port: the emulated rows' nginx may hold port 80 on every
        # address of the namespace.
        root, nginx = self.start_nginx("nginx-veth", f"{VETH_SERVER}:{VETH_PORT}", False,
                                       self.srv)
        rows, checks = [], []
        for name, rate in links:
            # A bucket of one millisecond at the rate (at least 1 MB), a
            # queue of 5 ms.
            burst = max(1 << 20, rate // 8 // 1000)
            run_quiet(["tc", "-n", self.srv, "qdisc", "replace", "dev", VETH_DEV, "root", "tbf",
                       "rate", str(rate), "burst", str(burst), "latency", "5ms"])
            truth, retransmits = self.iperf(VETH_SERVER, self.srv, self.clt)
            r = self.measure(name, f"{VETH_SERVER}:{VETH_PORT}", self.clt, "/r/0/",
                             self.file(BIG_FILE), root, 0)
            r.update(row=f"{rate_text(rate)} veth, tbf", group="veth", limit=rate / 8,
                     truth=truth, truth_kind="iperf3", iperf=truth, server="nginx, 1 worker")
            rows.append(r)
            print_row(r)
        self.stop(nginx)
        run_quiet(["ip", "-n", self.srv, "link", "del", VETH_DEV])
        return rows, checks

    def cleanup(self):
        for proc in list(self.procs):
            try:
                self.stop(proc)
            except OSError:
                pass
        for ns in self.netns:
            subprocess.run(["ip", "netns", "del", ns], stderr=subprocess.DEVNULL)
        shutil.rmtree(self.root, ignore_errors=True)


def overlap_speed(fetches, starts):
    """The curls' summed bytes/s over the wall time all of them ran: curl
    i started starts[i] seconds after the first, and its fetches follow one
    another; a fetch cut by an edge of that time counts in proportion."""
    ends = [start + sum(t for _, t in f) for f, start in zip(fetches, starts)]
    if any(not f for f in fetches):
        return float("nan")
    begin, end = max(starts), min(ends)
    if end <= begin:
        return float("nan")
    total = 0.0
    for f, clock in zip(fetches, starts):
        for size, spent in f:
            # The part of this fetch inside [begin, end].
            inside = min(clock + spent, end) - max(clock, begin)
            if inside > 0 and spent > 0:
                total += size * inside / spent
            clock += spent
    return total / (end - begin)


def log_marks(stderr):
    """The seconds of the day (local time, as our log writes them) of the
    latency meter's log lines: 'MeasureIdle start', 'MeasureIdle' (the end
    of the train), 'StartLoaded', 'Finish'."""
    marks = {}
    for line in stderr.splitlines():
        m = re.search(r"(\d\d):(\d\d):(\d\d)\.(\d{3}) .*CLatencyMeter::(\w+)( start)?", line)
        if m:
            h, mi, sec, ms = (int(x) for x in m.groups()[:4])
            marks[m.group(5) + (m.group(6) or "")] = h * 3600 + mi * 60 + sec + ms / 1000
    return marks


def parse_ping(out):
    """(sequence, send time in seconds of the local day, round trip ms) of
    every reply ping -D printed."""
    replies = []
    for line in out.splitlines():
        m = re.match(r"\[(\d+\.\d+)\].*icmp_seq=(\d+).*time=([\d.]+) ms", line)
        if m:
            arrived, seq, rtt = float(m.group(1)), int(m.group(2)), float(m.group(3))
            sent = arrived - rtt / 1000
            t = time.localtime(sent)
            day = t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec + (sent % 1)
            replies.append((seq, day, rtt))
    return replies


def window(replies, begin, end):
    """ping's median and jitter (mean absolute difference of consecutive
    round trips, our formula) over the replies sent in [begin, end], and
    how many of the requests sent then went unanswered."""
    nan = float("nan")
    if begin is None or end is None or not replies:
        return dict(median=nan, jitter=nan, received=0, lost=None)
    inside = [(s, rtt) for s, t, rtt in replies if begin <= t <= end]
    if not inside:
        return dict(median=nan, jitter=nan, received=0, lost=None)
    rtts = [rtt for _, rtt in sorted(inside)]
    seqs = [s for s, _ in inside]
    jitter = (sum(abs(b - a) for a, b in zip(rtts, rtts[1:])) / (len(rtts) - 1)
              if len(rtts) > 1 else 0.0)
    return dict(median=statistics.median(rtts), jitter=jitter, received=len(rtts),
                lost=max(seqs) - min(seqs) + 1 - len(set(seqs)))


LAT_HEAD = ("| Row | RTT set ms | loss | jitter us | queue bytes | method | idle ours ms "
            "| ping ms | idle goal | jitter ours | ping | jitter goal | lost ours (of) "
            "| ping lost | expected | loaded ours ms | ping ms | loaded goal | RPM | grade "
            "| KB/s with probes | without | ratio |\n"
            "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
            "---|---|---|")


def met(ok):
    return "-" if ok is None else ("met" if ok else "MISSED")


def lat_line(r):
    idle_ok = loaded_ok = jitter_ok = None
    if r["idle"] is not None and not math.isnan(r["ping_idle"]):
        d = abs(r["idle"] - r["ping_idle"])
        idle_ok = d <= max(0.2, 0.03 * r["ping_idle"])
    if r["jitter"] is not None and not math.isnan(r["ping_jitter"]):
        jitter_ok = abs(r["jitter"] - r["ping_jitter"]) <= 0.5
    if r["loaded"] is not None and not math.isnan(r["ping_loaded"]):
        loaded_ok = abs(r["loaded"] - r["ping_loaded"]) <= 0.10 * r["ping_loaded"]
    lost = "-" if r["lost"] is None else f"{r['lost']} ({r['sent']})"
    return (f"| {r['row']} | {r['rtt_set']} | {r['loss_set']:.0%} | {r['jitter_us']} "
            f"| {r['queue']} | {r['method'] or r['unknown']} | {num(r['idle'], '.3f')} "
            f"| {num(r['ping_idle'], '.3f')} | {met(idle_ok)} | {num(r['jitter'], '.3f')} "
            f"| {num(r['ping_jitter'], '.3f')} | {met(jitter_ok)} | {lost} "
            f"| {num(r['ping_lost'], 'd')} | {r['expect_lost']:.2f} | {num(r['loaded'], '.3f')} "
            f"| {num(r['ping_loaded'], '.3f')} | {met(loaded_ok)} | {num(r['rpm'], '.0f')} "
            f"| {r['grade'] or '-'} | {kb(r['speed'])} | {kb(r['speed_quiet'])} "
            f"| {ratio(r['speed'], r['speed_quiet'])} |")


def rate_text(bits):
    return f"{bits // 10**9} Gbit/s" if bits >= 10**9 else f"{bits // 10**6} Mbit/s"


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def logged_requests(root):
    """(bytes sent, seconds) of every request nginx has logged so far."""
    try:
        with open(os.path.join(root, "access.log")) as f:
            return [(int(b), float(t)) for b, t in (line.split() for line in f if line.strip())]
    except FileNotFoundError:
        return []


def context_switches(pids):
    """Voluntary and involuntary context switches of every thread of the
    processes so far: each is a wake-up (or a preemption) of a thread."""
    total = 0
    for pid in pids:
        try:
            for tid in os.listdir(f"/proc/{pid}/task"):
                with open(f"/proc/{pid}/task/{tid}/status") as f:
                    for line in f:
                        if line.startswith(("voluntary_ctxt_switches",
                                            "nonvoluntary_ctxt_switches")):
                            total += int(line.split()[1])
        except (FileNotFoundError, ProcessLookupError):
            pass
    return total


def ended(proc):
    """Whether the child has ended, without reaping it: its rusage is read
    by os.wait4 later."""
    info = os.waitid(os.P_PID, proc.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT)
    return info is not None


def watch(procs, skip=1.5, span=4.0):
    """Wake-ups per second of the processes, counted over span seconds from
    skip seconds after their start (the measurement, not the start-up)."""
    time.sleep(skip)
    pids = [p.pid for p in procs]
    first = context_switches(pids)
    begin = time.monotonic()
    time.sleep(span)
    if any(ended(p) for p in procs):
        return float("nan")  # one ended in the span: the count is short
    return (context_switches(pids) - first) / (time.monotonic() - begin)


def clear(folder):
    if os.path.isdir(folder):
        for name in os.listdir(folder):
            os.unlink(os.path.join(folder, name))


def kb(x):
    return "-" if x is None or (isinstance(x, float) and math.isnan(x)) else f"{x / 1024:.0f}"


def ratio(a, b):
    return "-" if not a or not b or math.isnan(a) or math.isnan(b) else f"{a / b:.3f}"


def num(x, fmt):
    return "-" if x is None or (isinstance(x, float) and math.isnan(x)) else format(x, fmt)


TABLE_HEAD = ("| Row | Limit KB/s | Truth | iperf3 KB/s | Delivered | Ours KB/s | curls KB/s "
              "| Ours / truth | Ours / curls | CPU s/GB ours | curls | Peak RSS MB "
              "| Wake-ups/s ours | curls |\n|---|---|---|---|---|---|---|---|---|---|---|---|---|---|")


def table_line(r):
    return (f"| {r['row']} | {kb(r['limit'])} | {r['truth_kind']} | {kb(r.get('iperf'))} "
            f"| {kb(r['delivered'])} | {kb(r['ours'])} | {kb(r['curls'])} "
            f"| {ratio(r['ours'], r['truth'])} | {ratio(r['ours'], r['curls'])} "
            f"| {num(r['cpu_gb'], '.2f')} | {num(r['curl_cpu_gb'], '.2f')} "
            f"| {num(r['rss_mb'], '.1f')} | {num(r['wakeups'], '.0f')} "
            f"| {num(r['curl_wakeups'], '.0f')} |")


CHECK_HEAD = ("| Link | Rate KB/s | RTT set ms | ping ms | iperf3 KB/s | iperf3 / rate "
              "| iperf3 retransmits | queue bytes | dropped (queue, loss) | emulator CPU s |"
              "\n|---|---|---|---|---|---|---|---|---|---|")


def check_line(c):
    drops = ", ".join(f"{d['overflow']} + {d['lost']} of {d['in']}" for d in c["counters"])
    return (f"| {c['row']} | {kb(c['rate'])} | {c['rtt_set']} | {num(c['rtt'], '.2f')} "
            f"| {kb(c['iperf'])} | {ratio(c['iperf'], c['rate'])} | {c['retransmits']} "
            f"| {c['queue']} | {drops} | {c['emu_cpu']:.1f} |")


def print_row(r):
    print(table_line(r), flush=True)


def cost_head(labels):
    cols = ["Row", "Server", "Ours KB/s"] + [f"{lb} KB/s" for lb in labels] + [
        "curls KB/s", "CPU s/GB ours"] + [f"{lb}" for lb in labels] + [
        "curls", "ours / curls"] + [f"{lb} / curls" for lb in labels] + [
        "Wake-ups/s ours"] + [f"{lb}" for lb in labels] + ["curls"]
    return "| " + " | ".join(cols) + " |\n|" + "---|" * len(cols)


def cost_line(r, labels):
    also = r.get("also", {})
    a = [also.get(lb, {}) for lb in labels]
    cells = [r["row"], r.get("server", "nginx, 1 worker"), kb(r["ours"])]
    cells += [kb(x.get("ours")) for x in a]
    cells += [kb(r["curls"]), num(r["cpu_gb"], ".2f")]
    cells += [num(x.get("cpu_gb"), ".2f") for x in a]
    cells += [num(r["curl_cpu_gb"], ".2f"), ratio(r["cpu_gb"], r["curl_cpu_gb"])]
    cells += [ratio(x.get("cpu_gb"), r["curl_cpu_gb"]) for x in a]
    cells += [num(r["wakeups"], ".0f")] + [num(x.get("wakeups"), ".0f") for x in a]
    cells += [num(r["curl_wakeups"], ".0f")]
    return "| " + " | ".join(cells) + " |"


def print_check(c):
    print(check_line(c), flush=True)


# ---- the plot ----------------------------------------------------------------
def svg_plot(rows):
    """Ours (filled) and the curls (open) over the truth per row, with the
    2 % goal as a band around 1."""
    ratios = [v / r["truth"] for r in rows for v in (r["ours"], r["curls"])
              if v and r["truth"] and not math.isnan(v) and not math.isnan(r["truth"])]
    lo = min([0.90] + [math.floor((v - 0.02) * 20) / 20 for v in ratios])
    hi = max([1.10] + [math.ceil((v + 0.02) * 20) / 20 for v in ratios])
    left, right, top, row_h = 290, 40, 76, 26
    width = 940
    plot_w = width - left - right
    height = top + row_h * len(rows) + 70

    def x(v):
        return left + (min(max(v, lo), hi) - lo) / (hi - lo) * plot_w

    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
           f'font-family="DejaVu Sans, sans-serif" font-size="13">',
           f'<rect width="{width}" height="{height}" fill="#ffffff"/>',
           f'<text x="20" y="26" font-size="17" font-weight="bold">orlspeedtest-cli over the '
           f'truth of each row</text>',
           f'<text x="20" y="46" fill="#555555">truth: iperf3 -P 5 on the emulated links, '
           f'5 × the limit on loopback, five curls unlimited on loopback</text>',
           f'<text x="20" y="64" fill="#555555">green band: the goal, within 2 % '
           f'(unlimited: at least 0.90 of the curls)</text>',
           f'<rect x="{x(0.98):.1f}" y="{top}" width="{x(1.02) - x(0.98):.1f}" '
           f'height="{row_h * len(rows)}" fill="#d8ecd8"/>']
    ticks = [round(lo + 0.05 * i, 2) for i in range(int(round((hi - lo) / 0.05)) + 1)]
    for tick in ticks:
        xt = x(tick)
        out.append(f'<line x1="{xt:.1f}" y1="{top}" x2="{xt:.1f}" y2="{top + row_h * len(rows)}" '
                   f'stroke="{"#333333" if tick == 1.0 else "#cccccc"}" stroke-width="1"/>')
        out.append(f'<text x="{xt:.1f}" y="{top + row_h * len(rows) + 18}" '
                   f'text-anchor="middle">{tick:.2f}</text>')
    for i, r in enumerate(rows):
        y = top + row_h * i + row_h / 2
        out.append(f'<text x="{left - 10}" y="{y + 4:.1f}" text-anchor="end">{r["row"]}</text>')
        if i % 2:
            out.append(f'<rect x="{left}" y="{y - row_h / 2:.1f}" width="{plot_w}" '
                       f'height="{row_h}" fill="#000000" fill-opacity="0.04"/>')
        for value, filled in ((r["curls"], False), (r["ours"], True)):
            if r["truth_kind"] == "curls" and not filled:
                continue
            if not value or not r["truth"] or math.isnan(value) or math.isnan(r["truth"]):
                continue
            v = value / r["truth"]
            style = ('fill="#1f5fa8"' if filled else
                     'fill="none" stroke="#c0502a" stroke-width="2"')
            out.append(f'<circle cx="{x(v):.1f}" cy="{y:.1f}" r="6" {style}/>')
            if filled and abs(v - 1) > 0.02:
                out.append(f'<text x="{x(v) + 10:.1f}" y="{y + 4:.1f}" fill="#1f5fa8">'
                           f'{v:.3f}</text>')
    out.append(f'<text x="{left + plot_w}" y="{top + row_h * len(rows) + 36}" '
               f'text-anchor="end" fill="#555555">measured / truth</text>')
    ly = height - 24
    out.append(f'<circle cx="{left + 6}" cy="{ly}" r="6" fill="#1f5fa8"/>'
               f'<text x="{left + 18}" y="{ly + 4}">ours</text>'
               f'<circle cx="{left + 96}" cy="{ly}" r="6" fill="none" stroke="#c0502a" '
               f'stroke-width="2"/><text x="{left + 108}" y="{ly + 4}">five curls</text>')
    out.append("</svg>")
    return "\n".join(out)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--bin", default=os.path.join(here, "..", "..", "build", "release", "bin"))
    ap.add_argument("--rows", default="all",
                    help="all, emu, loop, veth, lat, or names (" +
                         ", ".join([e[0] for e in EMU_LINKS] + [r[0] for r in LOOP_ROWS] +
                                   [v[0] for v in VETH_LINKS] +
                                   [e[0] for e in LAT_LINKS]).replace("%", "%%") + ")")
    ap.add_argument("--repeat", type=int, default=1, help="runs per row; medians are shown")
    ap.add_argument("--also", action="append", metavar="LABEL=BIN",
                    help="another build's bin folder, measured beside ours on every row "
                         "(repeatable)")
    ap.add_argument("--json", help="write every figure of the run to this file")
    ap.add_argument("--plot", help="draw the plot into this PNG")
    ap.add_argument("--svg", help="keep the plot's SVG in this file too")
    ap.add_argument("--replot", metavar="JSON",
                    help="measure nothing: draw the plot and print the tables of a --json file")
    args = ap.parse_args()
    if args.replot:
        with open(args.replot) as f:
            saved = json.load(f)
        report(saved["rows"], saved["checks"], args, saved.get("latency", []))
        return
    names = set(args.rows.split(","))

    def wanted_emu(name):
        return bool(names & {"all", "emu", name})

    def wanted_loop(name):
        return bool(names & {"all", "loop", name})

    def wanted_lat(name):
        return bool(names & {"all", "lat", name})

    def wanted_veth(name):
        return bool(names & {"all", "veth", name})

    if os.geteuid() != 0 and (any(wanted_emu(e[0]) for e in EMU_LINKS) or
                              any(wanted_lat(e[0]) for e in LAT_LINKS) or
                              any(wanted_veth(v[0]) for v in VETH_LINKS)):
        sys.exit("the emulated and veth rows make network namespaces: run as root, "
                 "or --rows loop")
    bench = Bench(args)
    for tool in [bench.cli, bench.linkemu] + [cli for _, cli in bench.also]:
        if not os.access(tool, os.X_OK):
            sys.exit(f"missing {tool}: build the release preset first")
    # Ctrl-C and SIGTERM end the run through the clean-up below (also when
    # a shell started us in the background with SIGINT ignored).
    signal.signal(signal.SIGINT, signal.default_int_handler)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    rows, checks, lat_rows = [], [], []
    try:
        print(TABLE_HEAD, flush=True)
        emu_rows, checks = bench.emulated_rows(wanted_emu)
        rows += emu_rows
        rows += bench.loopback_rows(wanted_loop)
        veth_rows, veth_checks = bench.veth_rows(wanted_veth)
        rows += veth_rows
        checks += veth_checks
        if any(wanted_lat(e[0]) for e in LAT_LINKS):
            print(LAT_HEAD, flush=True)
            lat_rows = bench.latency_rows(wanted_lat)
    except KeyboardInterrupt:
        print("interrupted", file=sys.stderr)
    except RuntimeError as e:
        # A row that fails ends the run, and what was measured until then
        # is still written and shown.
        print(f"stopped: {e}", file=sys.stderr)
    finally:
        bench.cleanup()
    if args.json:
        with open(args.json, "w") as f:
            json.dump(dict(rows=rows, checks=checks, latency=lat_rows), f, indent=1)
    report(rows, checks, args, lat_rows)


def report(rows, checks, args, lat_rows=()):
    print("\nAll rows:\n" + TABLE_HEAD + "\n" + "\n".join(table_line(r) for r in rows))
    labels = sorted({lb for r in rows for lb in r.get("also", {})})
    print("\nCost:\n" + cost_head(labels) + "\n" + "\n".join(cost_line(r, labels) for r in rows))
    unlimited = [r for r in rows if r["truth_kind"] == "curls"]
    for r in unlimited:
        runs = ", ".join(f"{o / c:.3f}" for o, c in zip(r.get("ours_runs", []),
                                                     r.get("curls_runs", [])) if c)
        print(f"\n{r['row']} ({r.get('server')}): ours / curls per run: {runs}")
    if lat_rows:
        print("\nLatency beside ping:\n" + LAT_HEAD + "\n" + "\n".join(lat_line(r) for r in lat_rows))
    if checks:
        print("\nThe emulator against itself:\n" + CHECK_HEAD + "\n" +
              "\n".join(check_line(c) for c in checks))
    if args.plot and rows:
        with tempfile.NamedTemporaryFile("w", suffix=".svg") as f:
            f.write(svg_plot(rows))
            f.flush()
            subprocess.run(["rsvg-convert", "-o", args.plot, f.name], check=True)
            if args.svg:
                shutil.copyfile(f.name, args.svg)


if __name__ == "__main__":
    main()
