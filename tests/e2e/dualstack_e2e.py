#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""The command-line test over IPv4 and IPv6 between two network namespaces.

The test makes two network namespaces of its own joined by a veth pair, each
end with an IPv4 address and an IPv6 unique local address, and nothing else:
no route leads anywhere but to the other end. nginx listens on both families
in the server namespace; orlspeedtest-cli of the build runs in the client
namespace, in a mount namespace of its own whose /etc/hosts names

  dual.test     both server addresses
  v6only.test   the IPv6 address alone (a host with only an AAAA record)

and whose /etc/resolv.conf names no server, so every name the program looks
up is answered from that file or not at all. Every mirror the test writes
lies inside its own namespaces, and the test refuses to run a list that
names anything else.

What it checks:
  - --list: the echo answers over ICMP and ICMPv6, each mirror with the
    family it answered over, and TCP connect over IPv6 once ICMP is off;
  - a measurement of the AAAA-only host runs over IPv6 (nginx's log sees
    the client's IPv6 address) and says so (mirror_address_family);
  - -4 and -6 keep a dual-stack host to one family, and -4 leaves the
    AAAA-only host without a mirror (status 3);
  - with the IPv4 address of the client gone (no IPv4 route at all), a
    dual-stack host is measured over IPv6, and the other way round.

    dualstack_e2e.py BUILD_DIR

Exit 77 (skipped) without root, ip, nginx, unshare or nsenter, or where
network namespaces or veth pairs cannot be made.
"""
import ipaddress
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
PORT = 8080
SERVER4, CLIENT4 = "10.27.0.1", "10.27.0.2"
SERVER6, CLIENT6 = "fd6b:2700:27::1", "fd6b:2700:27::2"
OWN_NETS = [ipaddress.ip_network("10.27.0.0/24"), ipaddress.ip_network("fd6b:2700:27::/64")]
HOSTS = {"dual.test": [SERVER4, SERVER6], "v6only.test": [SERVER6]}


class Skip(Exception):
    pass


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


def run(*args, check_status=True):
    proc = subprocess.run(list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if check_status and proc.returncode != 0:
        raise Failure(f"{' '.join(args)}: status {proc.returncode}: {proc.stderr.strip()}")
    return proc


class Namespaces:
    """The two namespaces (held by a sleeping process each), the veth pair
    between them and nginx in the server's; everything goes with stop()."""

    def __init__(self, tmp):
        self.tmp = tmp
        self.holders = []
        self.nginx = None
        self.server = self.hold()
        self.client = self.hold()

    def hold(self):
        p = subprocess.Popen(["unshare", "--net", "sleep", "600"])
        self.holders.append(p)
        mine = os.readlink("/proc/self/ns/net")
        for _ in range(200):
            try:
                if os.readlink(f"/proc/{p.pid}/ns/net") != mine:
                    return p.pid
            except OSError:
                pass
            if p.poll() is not None:
                raise Skip("no network namespace can be made here")
            time.sleep(0.01)
        raise Skip("the namespace holder did not move into its namespace")

    def ip(self, pid, *args, check_status=True):
        return run("nsenter", "-t", str(pid), "-n", "ip", *args, check_status=check_status)

    def link(self):
        s, c = self.server, self.client
        if self.ip(s, "link", "add", "ksxs", "type", "veth", "peer", "name", "ksxc",
                   check_status=False).returncode != 0:
            raise Skip("no veth pair can be made here")
        self.ip(s, "link", "set", "ksxc", "netns", str(c))
        for pid, dev, v4, v6 in ((s, "ksxs", SERVER4, SERVER6), (c, "ksxc", CLIENT4, CLIENT6)):
            self.ip(pid, "link", "set", "lo", "up")
            self.ip(pid, "addr", "add", v4 + "/24", "dev", dev)
            self.ip(pid, "-6", "addr", "add", v6 + "/64", "dev", dev, "nodad")
            self.ip(pid, "link", "set", dev, "up")

    def start_nginx(self):
        www = os.path.join(self.tmp, "www")
        os.makedirs(www)
        for d in (self.tmp, www):
            os.chmod(d, 0o755)
        with open(os.path.join(www, "big.bin"), "wb") as f:
            f.write(os.urandom(4 << 20))
        os.chmod(os.path.join(www, "big.bin"), 0o644)
        t = self.tmp
        conf = os.path.join(t, "nginx.conf")
        with open(conf, "w") as out:
            out.write(f"""daemon off;
worker_processes 1;
pid {t}/nginx.pid;
error_log {t}/nginx-error.log;
events {{ worker_connections 64; }}
http {{
    log_format client '$remote_addr $request';
    access_log {t}/access.log client;
    client_body_temp_path {t}/nginx-body;
    proxy_temp_path {t}/nginx-proxy;
    fastcgi_temp_path {t}/nginx-fastcgi;
    uwsgi_temp_path {t}/nginx-uwsgi;
    scgi_temp_path {t}/nginx-scgi;
    server {{
        listen {SERVER4}:{PORT};
        listen [{SERVER6}]:{PORT};
        root {www};
        limit_rate 256k;
    }}
}}
""")
        self.nginx = subprocess.Popen(
            ["nsenter", "-t", str(self.server), "-n", "nginx", "-p", t, "-c", conf],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            up = run("nsenter", "-t", str(self.server), "-n", "ss", "-ltn", check_status=False)
            if up.stdout.count(f":{PORT}") >= 2:
                return
            time.sleep(0.1)
        raise Failure("nginx did not start listening on both families")

    def access_log(self):
        try:
            with open(os.path.join(self.tmp, "access.log")) as f:
                return f.read()
        except OSError:
            return ""

    def stop(self):
        if self.nginx is not None and self.nginx.poll() is None:
            self.nginx.terminate()
            try:
                self.nginx.wait(10)
            except subprocess.TimeoutExpired:
                self.nginx.kill()
        for p in self.holders:
            p.kill()
            p.wait()


def mirror_file(tmp, name, hosts):
    """A mirror list of the hosts (names of HOSTS or literals), refused when
    any of them could lead outside the test's namespaces."""
    lines = []
    for host in hosts:
        literal = host.strip("[]")
        addresses = HOSTS.get(literal, [literal])
        for a in addresses:
            check(any(ipaddress.ip_address(a) in n for n in OWN_NETS),
                  f"{host} is not inside the test's namespaces")
        shown = f"[{literal}]" if ":" in literal else literal
        lines.append(f'<mirror host="{shown}:{PORT}" path="/" file="big.bin"/>')
    path = os.path.join(tmp, name)
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")
    return path


class Client:
    """Runs the CLI in the client namespace, with the test's hosts file and
    no name server."""

    def __init__(self, ns, build, tmp):
        self.ns = ns
        self.cli = os.path.join(build, "bin", "orlspeedtest-cli")
        self.hosts = os.path.join(tmp, "hosts")
        with open(self.hosts, "w") as out:
            out.write("127.0.0.1 localhost\n::1 localhost\n")
            for name, addresses in HOSTS.items():
                for a in addresses:
                    out.write(f"{a} {name}\n")
        self.resolv = os.path.join(tmp, "resolv.conf")
        with open(self.resolv, "w") as out:
            out.write("# no name server: names come from the hosts file alone\n")
        self.env = dict(os.environ)
        for var, sub in (("XDG_CACHE_HOME", "cache"), ("XDG_STATE_HOME", "state"),
                         ("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                         ("ALLUSERSPROFILE", "allusers"), ("KSX_LOCK_DIR", "")):
            self.env[var] = os.path.join(tmp, sub)
            os.makedirs(self.env[var], exist_ok=True)
        self.env["KSX_REPORT_FILE"] = os.path.join(tmp, "reports.jsonl")
        for var in ("http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                    "ALL_PROXY", "ftp_proxy", "FTP_PROXY"):
            self.env.pop(var, None)

    def run(self, *args):
        script = ('mount --bind "$1" /etc/hosts && mount --bind "$2" /etc/resolv.conf && '
                  'shift 2 && exec "$@"')
        proc = subprocess.run(
            ["nsenter", "-t", str(self.ns.client), "-n", "unshare", "--mount", "sh", "-c", script,
             "sh", self.hosts, self.resolv, self.cli, *args],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=self.env, timeout=90)
        return proc


def list_rows(proc):
    check(proc.returncode == 0, f"--list: status {proc.returncode}: {proc.stderr}")
    return {r["host"]: r for r in json.loads(proc.stdout)}


def test_list(client, tmp):
    hosts = ["v6only.test", "dual.test", SERVER4, f"[{SERVER6}]"]
    rows = list_rows(client.run("--list", "--json", "--mirrors", mirror_file(tmp, "all.xml", hosts)))
    want = {f"v6only.test:{PORT}": "IPv6", f"{SERVER4}:{PORT}": "IPv4",
            f"[{SERVER6}]:{PORT}": "IPv6"}
    for host, family in want.items():
        check(rows[host]["probe"] == "ICMP echo", f"{host} did not answer the echo: {rows[host]}")
        check(rows[host]["address_family"] == family, f"{host} answered over {rows[host]}")
    check(rows[f"dual.test:{PORT}"]["address_family"] in ("IPv4", "IPv6"), "dual.test")
    # -4 leaves the AAAA-only host without an answer; -6 the IPv4 literal.
    for flag, silent in (("-4", f"v6only.test:{PORT}"), ("-6", f"{SERVER4}:{PORT}")):
        proc = client.run("--list", "--json", flag, "--mirrors", mirror_file(tmp, "all.xml", hosts))
        rows = {r["host"]: r for r in json.loads(proc.stdout)}
        check(rows[silent]["probe"] == "no answer", f"{flag}: {silent} answered: {rows[silent]}")


def test_tcp_fallback(client, ns, tmp):
    # Without an echo on either family the list times the TCP connect.
    for sysctl in ("net.ipv4.icmp_echo_ignore_all=1", "net.ipv6.icmp.echo_ignore_all=1"):
        run("nsenter", "-t", str(ns.server), "-n", "sysctl", "-q", "-w", sysctl)
    try:
        rows = list_rows(client.run("--list", "--json", "--mirrors",
                                    mirror_file(tmp, "v6.xml", ["v6only.test"])))
        row = rows[f"v6only.test:{PORT}"]
        check(row["probe"] == "TCP connect" and row["address_family"] == "IPv6",
              f"the connect fallback over IPv6: {row}")
    finally:
        for sysctl in ("net.ipv4.icmp_echo_ignore_all=0", "net.ipv6.icmp.echo_ignore_all=0"):
            run("nsenter", "-t", str(ns.server), "-n", "sysctl", "-q", "-w", sysctl)


def measure(client, ns, tmp, name, hosts, *flags):
    before = len(ns.access_log().splitlines())
    proc = client.run("-q", "--json", *flags, "--mirrors", mirror_file(tmp, name, hosts))
    result = json.loads(proc.stdout) if proc.stdout.strip() else {}
    clients = set(line.split(" ", 1)[0] for line in ns.access_log().splitlines()[before:])
    return proc.returncode, result, clients, proc.stderr


def test_measurements(client, ns, tmp):
    cases = [
        # name, mirror hosts, flags, family, the client address nginx saw
        ("AAAA-only host", ["v6only.test"], [], "IPv6", CLIENT6),
        ("dual-stack host with -4", ["dual.test"], ["-4"], "IPv4", CLIENT4),
        ("dual-stack host with -6", ["dual.test"], ["-6"], "IPv6", CLIENT6),
    ]
    for what, hosts, flags, family, seen in cases:
        status, result, clients, err = measure(client, ns, tmp, "m.xml", hosts, *flags)
        check(status == 0, f"{what}: status {status}: {err}")
        check(result.get("mirror_address_family") == family, f"{what}: {result}")
        check(clients == {seen}, f"{what}: nginx saw {clients}")
    status, result, clients, err = measure(client, ns, tmp, "m.xml", ["v6only.test"], "-4")
    check(status == 3 and result.get("exit_code") == 3, f"-4 with an AAAA-only host: {status} {err}")
    check(not clients, f"-4 with an AAAA-only host reached nginx: {clients}")


def test_missing_route(client, ns, tmp):
    # One family's address (and with it its only route) gone from the client:
    # the dual-stack host is ranked and measured over the other.
    for gone, dev_args, family, seen in (
            (CLIENT4 + "/24", [], "IPv6", CLIENT6),
            (CLIENT6 + "/64", ["-6"], "IPv4", CLIENT4)):
        ns.ip(ns.client, *dev_args, "addr", "del", gone, "dev", "ksxc")
        try:
            status, result, clients, err = measure(client, ns, tmp, "d.xml", ["dual.test"])
            check(status == 0, f"without {gone}: status {status}: {err}")
            check(result.get("mirror_address_family") == family, f"without {gone}: {result}")
            check(clients == {seen}, f"without {gone}: nginx saw {clients}")
        finally:
            extra = ["nodad"] if dev_args else []
            ns.ip(ns.client, *dev_args, "addr", "add", gone, "dev", "ksxc", *extra)
        time.sleep(0.2)


def main():
    build = sys.argv[1]
    if os.geteuid() != 0:
        raise Skip("needs root for network namespaces")
    for tool in ("ip", "nginx", "unshare", "nsenter", "ss", "sysctl"):
        if shutil.which(tool) is None:
            raise Skip(f"{tool} is not installed")
    if not os.path.exists(os.path.join(build, "bin", "orlspeedtest-cli")):
        raise Skip("orlspeedtest-cli is not built")
    tmp = tempfile.mkdtemp(prefix="ksx-dualstack-")
    ns = Namespaces(tmp)
    try:
        ns.link()
        ns.start_nginx()
        client = Client(ns, build, tmp)
        test_list(client, tmp)
        test_tcp_fallback(client, ns, tmp)
        test_measurements(client, ns, tmp)
        test_missing_route(client, ns, tmp)
    finally:
        ns.stop()
        shutil.rmtree(tmp, ignore_errors=True)
    print("dual-stack: all checks passed")


if __name__ == "__main__":
    try:
        main()
    except Skip as e:
        print(f"skipped: {e}")
        sys.exit(SKIP)
    except Failure as e:
        print(f"FAIL: {e}", file=sys.stderr)
        sys.exit(1)
