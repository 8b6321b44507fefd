#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""What the window costs, beside the command-line test doing the same work.

Installs the build into a temporary prefix with a loopback mirror list,
starts Xvfb with twm and nginx on loopback (limit_rate per connection, five
connections), and measures:

  first frame   process start to the log line of the first painted frame
                (standard output, read as it comes), median of --starts
  idle          resident memory (VmRSS) and threads of the idle window two
                seconds after its first frame
  measurement   CPU (user + system) of the window from the click on
                ClickToMeasure until the result (usage event 4), and of
                orlspeedtest-cli --quiet doing one measurement against the
                same server, one after the other in the same run

    window_bench.py SOURCE_DIR BUILD_DIR [--starts 5] [--rate-kib 1250]
                    [--runs 3] [--json FILE] [--perf FILE]

The goals: first frame at most 200 ms (median), idle at most 32 MB and
6 threads, the window's measurement CPU at most 1.5 times the CLI's.
"""
import argparse
import importlib.util
import json
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def load_e2e(source):
    path = os.path.join(source, "tests", "e2e", "program_e2e.py")
    spec = importlib.util.spec_from_file_location("program_e2e", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def proc_status(pid):
    values = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            values[key] = value.strip()
    return int(values["VmRSS"].split()[0]), int(values["Threads"])


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    tick = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) / tick


def log_switches(e2e, s):
    path = os.path.join(s.tmp, "KSX-log.conf")
    with open(path, "w") as out:
        out.write("EnableLogType=5\nEnableLogLevel=0\nEnableLogModule=1901\n")
    return path


def first_frame(e2e, s, starts):
    """Milliseconds from spawn to the first-frame log line, per start."""
    env = dict(s.env, KSX_REGISTRY_FILE=log_switches(e2e, s))
    times = []
    for _ in range(starts):
        t0 = time.monotonic()
        proc = subprocess.Popen([s.program], cwd=s.work, env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL)
        seen = None
        for line in proc.stdout:
            if b"first frame" in line:
                seen = (time.monotonic() - t0) * 1000.0
                break
        proc.terminate()
        proc.wait(timeout=10)
        proc.stdout.close()
        if seen is None:
            raise e2e.Failure("no first-frame line")
        times.append(seen)
        time.sleep(0.3)
    return times


def idle(e2e, s):
    proc = s.start_program()
    wid = s.wait_window(proc)
    time.sleep(2.0)
    rss, threads = proc_status(proc.pid)
    return proc, wid, rss, threads


def window_measurement(e2e, s, proc, wid, perf=None):
    before = len(s.event_values(4))
    time.sleep(1.0)
    recorder = None
    if perf:
        # Where the window's time goes, for whoever tunes it.
        recorder = subprocess.Popen(["perf", "record", "-g", "-o", perf, "-p", str(proc.pid)],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(0.5)
    c0 = cpu_seconds(proc.pid)
    s.click(wid, "ClickToMeasure")
    e2e.wait_for("the result", lambda: len(s.event_values(4)) > before, 90, 0.05)
    spent = cpu_seconds(proc.pid) - c0
    if recorder is not None:
        recorder.send_signal(2)
        recorder.wait(timeout=30)
    return spent


def cli_measurement(s):
    cli = os.path.join(s.prefix, "bin", "orlspeedtest-cli")
    r = subprocess.run(["/usr/bin/time", "-f", "%U %S", cli, "--quiet", "--json"],
                       cwd=s.work, env=s.env, capture_output=True, text=True, timeout=120)
    if r.returncode != 0:
        raise RuntimeError(f"the CLI ended with {r.returncode}: {r.stderr[-500:]}")
    user, system = r.stderr.strip().splitlines()[-1].split()
    return float(user) + float(system), json.loads(r.stdout)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("source")
    ap.add_argument("build")
    ap.add_argument("--starts", type=int, default=5)
    ap.add_argument("--rate-kib", type=int, default=1250)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--json")
    ap.add_argument("--perf", help="perf record the first window measurement into this file")
    args = ap.parse_args()
    e2e = load_e2e(args.source)
    e2e.RATE_KIB = args.rate_kib
    s = e2e.Session(args.source, args.build)
    result = {}
    try:
        port = e2e.free_port()
        s.install(port)
        s.start_display()
        e2e.start_nginx(s, port)
        frames = first_frame(e2e, s, args.starts)
        result["first_frame_ms"] = frames
        window, cli = [], []
        for run in range(args.runs):
            # A fresh window each time: the start page's button measures.
            proc, wid, rss, threads = idle(e2e, s)
            if run == 0:
                result["idle_rss_kib"] = rss
                result["idle_threads"] = threads
            perf = args.perf if run == 0 else None
            window.append(window_measurement(e2e, s, proc, wid, perf))
            time.sleep(1.0)
            s.close_window(proc, wid)
            seconds, _ = cli_measurement(s)
            cli.append(seconds)
        result["window_cpu_s"] = window
        result["cli_cpu_s"] = cli
        result["rate_kib_per_connection"] = args.rate_kib
    finally:
        s.close()
    median = statistics.median
    print(f"first frame: median {median(frames):.0f} ms of {frames_str(frames)} (goal <= 200)")
    print(f"idle: {result['idle_rss_kib'] / 1024:.1f} MB resident, "
          f"{result['idle_threads']} threads (goal <= 32 MB, <= 6)")
    ratio = median(window) / median(cli)
    print(f"measurement CPU: window {frames_str(window, '.2f')} s, "
          f"CLI {frames_str(cli, '.2f')} s; ratio of medians {ratio:.2f} (goal <= 1.5)")
    if args.json:
        with open(args.json, "w") as out:
            json.dump(result, out, indent=1)
    return 0


def frames_str(values, fmt=".0f"):
    return "[" + ", ".join(format(v, fmt) for v in values) + "]"


if __name__ == "__main__":
    sys.exit(main())
