#!/usr/bin/env python3
"""Another local user's connect churn against the administrator, on two builds in one run.

    bench/local_churn.py [--build DIR] [--landing DIR] [--seconds N] [--rounds N]
                         [--samples N] [--admin-cpus LIST] [--server-cpus LIST] [--busy]
                         [--web-http] [--floods LIST] [--keep DIR]

Starts a console qvserver of each build (--build, default build/release, and
--landing, default /work/wt/landing/build/release; "--landing ''" runs the
first alone), each with a data root of its own on 127.0.0.1. Then, for every
flood and round, the builds in turn (their order swapped every round):

  the administrator idle (--samples visits), then qvchurn (bench/churn) run as
  nobody (setpriv) against the server for --seconds while the administrator
  visits again and again.

A visit is the tool (`quorvella -server_status`, a whole process, as a script
runs it) and the browser's way in over HTTPS on a new connection: the login
form, the posted login and the page it leads to. The administrator's programs
run on CPUs of their own (--admin-cpus, default the last two this process
may use), the servers and the floods on the others (--server-cpus puts the
servers on those alone; --busy keeps the first of them busy with a loop of
its own, as a loaded machine does). --web-http runs the web port as plain
HTTP (-web_http): the browser's visit is then plain HTTP.

Floods: control and web port, each with and without data (a TLS record header
and 100 bytes), closed with FIN or reset (RST): control-nodata-fin,
control-nodata-rst, control-data-fin, control-data-rst, web-... (--floods
picks some, comma-separated).

For each flood and build it prints the churn's connects a second, the server's
descriptors idle and the most left after a flood (counted once the flood's
sockets have had up to a minute to go), the server's
warning lines a minute during the flood (and how many name the churn's user), and
the tool's and the browser's median and worst against their idle median,
every round's samples pooled. Goal: median at most 3x idle, worst at most 5x.
Beside them: how many visits took over 5x ("slow"), and how many connects the
kernel dropped a second because a listening socket's accept queue was full
("q-drop/s", the machine's TcpExt ListenOverflows): a visit whose connect is
dropped so is retried by the kernel one second later.
"""

import argparse
import http.client
import os
import re
import shutil
import signal
import socket
import ssl
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
PASSWORD = "bench churn password"
FLOODS = [f"{port}-{data}-{close}" for port in ("control", "web") for data in ("nodata", "data")
          for close in ("fin", "rst")]
GOAL_MEDIAN = 3.0
GOAL_WORST = 5.0


def cpu_list(text):
    cpus = set()
    for part in text.split(","):
        if "-" in part:
            first, last = part.split("-")
            cpus.update(range(int(first), int(last) + 1))
        elif part:
            cpus.add(int(part))
    return cpus


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def program(build, name):
    """build/<name>, or build/<name>/<name> where the build keeps each program in a folder."""
    path = os.path.join(build, name)
    return os.path.join(path, name) if os.path.isdir(path) else path


def port_open(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
    except OSError:
        return False


class Server:
    """A console qvserver of one build on its own data root and ports."""

    def __init__(self, label, build, work, cpus, web_http=False):
        self.label = label
        self.web_http = web_http
        self.build = build
        self.home = os.path.join(work, label)
        self.tool_home = os.path.join(self.home, "tool")
        os.makedirs(self.tool_home)
        self.password_file = os.path.join(self.home, "admin-pw")
        with open(os.open(self.password_file, os.O_WRONLY | os.O_CREAT, 0o600), "w") as f:
            f.write(PASSWORD + "\n")
        self.port = free_port()
        self.web_port = free_port()
        self.log = os.path.join(self.home, "server.log")
        env = dict(os.environ, QUORVELLA_HOME=self.home)
        with open(self.log, "wb") as out:
            self.process = subprocess.Popen(
                ["taskset", "-c", ",".join(map(str, sorted(cpus))),
                 program(build, "qvserver"), "-console", "-listen_address", "127.0.0.1",
                 "-admin_password_file", self.password_file, "-control_port", str(self.port),
                 "-web_access_port", str(self.web_port)] + (["-web_http"] if web_http else []),
                stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT, env=env)
        deadline = time.monotonic() + 60
        while not (port_open(self.port) and port_open(self.web_port)):
            if time.monotonic() > deadline or self.process.poll() is not None:
                raise SystemExit(f"local_churn: the {label} server did not start (see {self.log})")
            time.sleep(0.1)
        # The tool trusts the server's certificate at its first visit.
        if self.tool_ms(accept=True) is None:
            raise SystemExit(f"local_churn: the {label} tool cannot log in")

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(60)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()

    def descriptors(self):
        return len(os.listdir(f"/proc/{self.process.pid}/fd"))

    def log_size(self):
        return os.path.getsize(self.log)

    def log_lines(self, mark):
        with open(self.log, "rb") as f:
            f.seek(mark)
            return f.read().decode("utf-8", "replace").splitlines()

    def tool_ms(self, accept=False):
        command = [program(self.build, "quorvella"), "-server_status", "-host", "127.0.0.1",
                   "-port", str(self.port), "-user", "vovad", "-password_file", self.password_file]
        if accept:
            command.append("-accept_new_server")
        env = dict(os.environ, QUORVELLA_HOME=self.tool_home)
        start = time.monotonic()
        done = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=300)
        took = (time.monotonic() - start) * 1000
        return took if done.returncode == 0 else None

    def web_ms(self):
        """The login form, the posted login and its page on a new connection, as a browser does."""
        context = ssl.create_default_context()
        context.check_hostname = False
        context.verify_mode = ssl.CERT_NONE
        start = time.monotonic()
        try:
            if self.web_http:
                connection = http.client.HTTPConnection("127.0.0.1", self.web_port, timeout=120)
            else:
                connection = http.client.HTTPSConnection("127.0.0.1", self.web_port, timeout=120, context=context)
            connection.request("GET", "/login")
            form = connection.getresponse()
            body = form.read().decode("utf-8", "replace")
            token = re.search(r"name='token' value='([^']*)'", body)
            cookies = [c.split(";")[0] for c in form.headers.get_all("Set-Cookie") or []]
            if form.status != 200 or token is None:
                return None
            fields = urllib.parse.urlencode({"token": token.group(1), "username": "vovad", "password": PASSWORD})
            connection.request("POST", "/login", body=fields,
                               headers={"Content-Type": "application/x-www-form-urlencoded",
                                        "Cookie": "; ".join(cookies)})
            login = connection.getresponse()
            login.read()
            location = login.headers.get("Location")
            if login.status != 302 or not location:
                return None
            cookies += [c.split(";")[0] for c in login.headers.get_all("Set-Cookie") or []]
            path = urllib.parse.urlsplit(location)
            connection.request("GET", path.path + ("?" + path.query if path.query else ""),
                               headers={"Cookie": "; ".join(cookies)})
            page = connection.getresponse()
            page.read()
            connection.close()
            if page.status != 200:
                return None
        except (OSError, http.client.HTTPException):
            return None
        return (time.monotonic() - start) * 1000


class Figures:
    def __init__(self):
        self.idle = {"tool": [], "web": []}
        self.flood = {"tool": [], "web": []}
        self.failures = 0
        self.rates = []
        self.lines_per_minute = []
        self.user_lines = 0
        self.user_count_lines = 0
        self.overflows = 0
        self.flood_seconds = 0.0
        self.idle_fds = 0
        self.fds_after = 0


def visit(server, into, figures):
    for kind, ms in (("tool", server.tool_ms()), ("web", server.web_ms())):
        if ms is None:
            figures.failures += 1
        else:
            into[kind].append(ms)


def run_flood(server, flood, churn, seconds, samples, flood_cpus, figures):
    port_kind, data, close = flood.split("-")
    if not figures.idle_fds:
        figures.idle_fds = server.descriptors()
    for _ in range(samples):
        visit(server, figures.idle, figures)
    port = server.port if port_kind == "control" else server.web_port
    command = ["taskset", "-c", ",".join(map(str, sorted(flood_cpus))),
               "setpriv", "--reuid", "nobody", "--regid", "nogroup", "--clear-groups",
               churn, "-port", str(port), "-threads", "32", "-seconds", str(seconds + 2)]
    if data == "data":
        command.append("-data")
    if close == "rst":
        command.append("-rst")
    mark = server.log_size()
    overflows = listen_overflows()
    start = time.monotonic()
    flooder = subprocess.Popen(command, stdout=subprocess.PIPE, text=True)
    time.sleep(2)
    while flooder.poll() is None:
        visit(server, figures.flood, figures)
    took = time.monotonic() - start
    figures.overflows += listen_overflows() - overflows
    figures.flood_seconds += took
    out = flooder.stdout.read()
    found = re.search(r"connects (\d+)", out)
    if found:
        figures.rates.append(int(found.group(1)) / took)
    # The flood's lines: the warnings and errors (the administrator's own
    # visits write information lines of his logins).
    lines = [line for line in server.log_lines(mark) if line.split(" ", 2)[:2] and line.lstrip()[:1] in ("W", "E")]
    figures.lines_per_minute.append(len(lines) * 60 / took)
    figures.user_lines += sum("nobody" in line for line in lines)
    figures.user_count_lines += sum("nobody" in line and re.search(r"\b\d+ (connections|more)", line) is not None
                                    for line in lines)
    # What the churn left (its queue, its closing sockets) goes before the next measurement.
    time.sleep(3)
    deadline = time.monotonic() + 60
    while server.descriptors() > figures.idle_fds + 4 and time.monotonic() < deadline:
        time.sleep(1)
    figures.fds_after = max(figures.fds_after, server.descriptors())


def listen_overflows():
    """The machine's count of connects dropped at a full accept queue."""
    with open("/proc/net/netstat") as f:
        rows = [line.split() for line in f if line.startswith("TcpExt:")]
    return int(dict(zip(rows[0][1:], rows[1][1:])).get("ListenOverflows", 0)) if len(rows) >= 2 else 0


def ratio(values, idle):
    return max(values) / idle if values and idle else float("nan")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.path.join(REPO, "build", "release"))
    parser.add_argument("--landing", default="/work/wt/landing/build/release")
    parser.add_argument("--seconds", type=int, default=20)
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--samples", type=int, default=5)
    parser.add_argument("--admin-cpus", default="")
    parser.add_argument("--server-cpus", default="")
    parser.add_argument("--busy", action="store_true")
    parser.add_argument("--web-http", action="store_true")
    parser.add_argument("--floods", default=",".join(FLOODS))
    parser.add_argument("--keep", default="", help="a folder to keep the servers' logs in")
    args = parser.parse_args()
    if os.geteuid() != 0:
        raise SystemExit("local_churn: run as root (the floods run as nobody, the server as root)")
    floods = [f for f in args.floods.split(",") if f]
    for flood in floods:
        if flood not in FLOODS:
            raise SystemExit(f"local_churn: no flood {flood!r}; floods: {', '.join(FLOODS)}")
    mine = os.sched_getaffinity(0)
    admin_cpus = cpu_list(args.admin_cpus) if args.admin_cpus else set(sorted(mine)[-2:])
    other_cpus = mine - admin_cpus or mine
    server_cpus = cpu_list(args.server_cpus) if args.server_cpus else other_cpus
    busy = None
    if args.busy:
        busy = subprocess.Popen(["taskset", "-c", str(min(server_cpus)), "sh", "-c", "while :; do :; done"])

    work = tempfile.mkdtemp(prefix="qv_local_churn_")
    os.chmod(work, 0o755)
    churn = os.path.join(work, "qvchurn")
    subprocess.run(["c++", "-O2", "-pthread", "-o", churn, os.path.join(HERE, "churn", "qvchurn.cc")], check=True)
    builds = [("after", os.path.abspath(args.build))]
    if args.landing:
        builds.insert(0, ("before", os.path.abspath(args.landing)))
    servers = []
    try:
        for label, build in builds:
            servers.append(Server(label, build, work, server_cpus, args.web_http))
        # The administrator's programs (this process and what it starts) on CPUs of their own.
        os.sched_setaffinity(0, admin_cpus)
        results = {(flood, s.label): Figures() for flood in floods for s in servers}
        for round_number in range(args.rounds):
            for flood in floods:
                order = servers if round_number % 2 == 0 else list(reversed(servers))
                for server in order:
                    run_flood(server, flood, churn, args.seconds, args.samples, other_cpus,
                              results[(flood, server.label)])
                    f = results[(flood, server.label)]
                    print(f"round {round_number + 1} {flood:18} {server.label:6} done "
                          f"({len(f.flood['tool'])} tool, {len(f.flood['web'])} web samples so far)",
                          file=sys.stderr, flush=True)
        print(f"admin CPUs {sorted(admin_cpus)}, servers and floods on {sorted(other_cpus)}; "
              f"{args.rounds} rounds of {args.seconds} s")
        header = (f"{'flood':18} {'build':6} {'conn/s':>7} {'lines/min':>9} {'user':>5} "
                  f"{'tool idle':>9} {'median':>6} {'worst':>6} {'web idle':>8} {'median':>6} {'worst':>6} "
                  f"{'fail':>4} {'slow':>8} {'q-drop/s':>8} {'fds':>9} goal")
        print(header)
        missed = 0
        for flood in floods:
            for server in servers:
                f = results[(flood, server.label)]
                tool_idle = statistics.median(f.idle["tool"]) if f.idle["tool"] else 0
                web_idle = statistics.median(f.idle["web"]) if f.idle["web"] else 0
                tool_median = statistics.median(f.flood["tool"]) / tool_idle if f.flood["tool"] else float("nan")
                web_median = statistics.median(f.flood["web"]) / web_idle if f.flood["web"] else float("nan")
                tool_worst = ratio(f.flood["tool"], tool_idle)
                web_worst = ratio(f.flood["web"], web_idle)
                met = (tool_median <= GOAL_MEDIAN and web_median <= GOAL_MEDIAN and tool_worst <= GOAL_WORST
                       and web_worst <= GOAL_WORST and f.failures == 0)
                if server.label == "after" and not met:
                    missed += 1
                slow = (sum(ms > GOAL_WORST * tool_idle for ms in f.flood["tool"])
                        + sum(ms > GOAL_WORST * web_idle for ms in f.flood["web"]))
                visits = len(f.flood["tool"]) + len(f.flood["web"])
                drops = f.overflows / f.flood_seconds if f.flood_seconds else 0
                print(f"{flood:18} {server.label:6} {statistics.mean(f.rates) if f.rates else 0:7.0f} "
                      f"{statistics.mean(f.lines_per_minute):9.1f} {f.user_lines:5d} "
                      f"{tool_idle:7.0f}ms {tool_median:5.2f}x {tool_worst:5.2f}x "
                      f"{web_idle:6.0f}ms {web_median:5.2f}x {web_worst:5.2f}x {f.failures:4d} "
                      f"{slow:3d}/{visits:<4d} {drops:8.1f} {f.idle_fds:4d}>{f.fds_after:<4d} "
                      f"{'met' if met else 'MISSED'}")
        return 1 if missed else 0
    finally:
        if busy is not None:
            busy.kill()
            busy.wait()
        for server in servers:
            server.stop()
        if args.keep:
            os.makedirs(args.keep, exist_ok=True)
            for server in servers:
                shutil.copy(server.log, os.path.join(args.keep, f"server-{server.label}.log"))
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
