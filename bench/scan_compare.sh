#!/usr/bin/env bash
# Whole processes against whole processes, on one machine in one run: the
# product's own commands (quorvella -analyze, -validate_report,
# -server_execute_command against a console qvserver) beside gdu, du, ncdu,
# duc and the bare parallel walker (bench/floor, the physical floor), plus
# the engine's driver (bench/qvscan) as an extra line.
#
#   bench/scan_compare.sh [--small] [--cores LIST] [--runs N] [--build DIR]
#
# Trees: (a) /tmp/qv-bench-tree (gen_tree.py seed 1, 500,000 files in
# 20,000 folders), a 100,000-entry tree /tmp/qv-bench-100k and /usr; the
# generated ones are made on first use and kept. Every measurement is one
# warm-up round and N rounds (default 3) in which each tool runs once, the
# order rotated by one tool from round to round; the figure is the median
# wall time. Cold runs drop the page cache before every run (root only).
# Peak RSS is GNU time's.
#
# The totals of our scan are checked exactly against find (folders, other
# entries) and du (bytes) on every tree; a mismatch fails the run always. A
# missed goal fails it too, except with --small.
#
#   --small       small trees (20,000 and 5,000 files, /usr/include): a fast
#                 smoke run; goals are shown, not judged
#   --cores LIST  everything under `taskset -c LIST`; then the only goal is
#                 that quorvella scans faster than gdu
#   --runs N      measured rounds (default 3)
#   --build DIR   build tree with -DQV_BENCH=ON (default build/bench,
#                 configured here when missing); the programs are brought up
#                 to date before the run
# gdu, ncdu, duc and GNU time come from scripts/install-deps --bench.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/.." && pwd)"
small=0
cores=""
runs=3
build="$repo/build/bench"
usage="usage: $0 [--small] [--cores LIST] [--runs N] [--build DIR]"
while [ $# -gt 0 ]; do
  case "$1" in
    --small) small=1 ;;
    --cores) cores="${2:?$usage}"; shift ;;
    --runs) runs="${2:?$usage}"; shift ;;
    --build) build="${2:?$usage}"; shift ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
  shift
done
case "$runs" in '' | *[!0-9]* | 0) echo "scan_compare: --runs takes a count of at least 1" >&2; exit 2 ;; esac
build="$(mkdir -p "$build" && cd "$build" && pwd)"

for tool in python3 find du; do
  command -v "$tool" >/dev/null || { echo "scan_compare: $tool is missing" >&2; exit 2; }
done
if [ ! -x /usr/bin/time ]; then
  echo "scan_compare: GNU time (/usr/bin/time) is missing: scripts/install-deps --bench" >&2
  exit 2
fi
if [ -n "$cores" ] && ! command -v taskset >/dev/null; then
  echo "scan_compare: --cores needs taskset (util-linux)" >&2
  exit 2
fi

# The programs, brought up to date: the product's, and the two bench ones.
if ! grep -q '^QV_BENCH:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null; then
  if [ -f "$build/CMakeCache.txt" ]; then
    cmake -S "$repo" -B "$build" -DQV_BENCH=ON >/dev/null
  else
    cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_TESTS=OFF -DQV_BENCH=ON >/dev/null
  fi
fi
build_log="$(mktemp /tmp/qv-scan-compare-build.XXXXXX)"
if ! cmake --build "$build" --target quorvella qvserver qvscan qvfloor -j "${QV_JOBS:-$(nproc)}" >"$build_log" 2>&1; then
  cat "$build_log" >&2
  rm -f "$build_log"
  exit 1
fi
rm -f "$build_log"

# The trees: path, files, folders, gen_tree option. The flat one and the
# one beside it (the same number of files in folders) compare one big
# folder with a tree of the same size.
if [ "$small" = 1 ]; then
  tree_a=/tmp/qv-bench-small; tree_b=/tmp/qv-bench-small-5k; tree_usr=/usr/include
  trees=("$tree_a:20000:1000:" "$tree_b:4800:200:" "$tree_a-flat:8000:0:--flat" "$tree_a-same:8000:320:")
else
  tree_a=/tmp/qv-bench-tree; tree_b=/tmp/qv-bench-100k; tree_usr=/usr
  trees=("$tree_a:500000:20000:" "$tree_b:96000:3840:" "$tree_a-flat:200000:0:--flat" "$tree_a-same:200000:8000:")
fi
for spec in "${trees[@]}"; do
  IFS=: read -r dir n d flag <<<"$spec"
  # A tree without its totals file is one whose generation did not finish.
  if [ ! -f "$dir.totals" ]; then
    rm -rf "$dir"
    echo "generating $dir ($n files in $d folders) ..."
    python3 "$here/gen_tree.py" "$dir" 1 --files "$n" --dirs "$d" $flag >/dev/null
  fi
done

work="$(mktemp -d /tmp/qv-scan-compare.XXXXXX)"
trap 'rm -rf "$work"' EXIT

wrap=()
if [ -n "$cores" ]; then wrap=(taskset -c "$cores"); fi
QV_SMALL="$small" QV_CORES="$cores" QV_ROUNDS="$runs" QV_WORK="$work" \
QV_TREE_A="$tree_a" QV_TREE_B="$tree_b" QV_TREE_USR="$tree_usr" \
QV_QUORVELLA="$build/quorvella" QV_QVSERVER="$build/qvserver" \
QV_QVSCAN="$build/bench/qvscan" QV_FLOOR="$build/bench/qvfloor" \
"${wrap[@]}" python3 - <<'EOF'
import json
import os
import platform
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import time

SMALL = os.environ["QV_SMALL"] == "1"
CORES = os.environ["QV_CORES"]
ROUNDS = int(os.environ["QV_ROUNDS"])
WORK = os.environ["QV_WORK"]
TREE_A = os.environ["QV_TREE_A"]
TREE_B = os.environ["QV_TREE_B"]
TREE_USR = os.environ["QV_TREE_USR"]
QUORVELLA = os.environ["QV_QUORVELLA"]
QVSERVER = os.environ["QV_QVSERVER"]
QVSCAN = os.environ["QV_QVSCAN"]
FLOOR = os.environ["QV_FLOOR"]

HOME = os.path.join(WORK, "home")  # the command line tool's data folder
EMPTY = os.path.join(WORK, "empty")
os.makedirs(HOME)
os.makedirs(EMPTY)
ROOT = os.geteuid() == 0

# What fails the run: totals always, missed goals unless --small.
mismatches = []
missed = []


def fmt_time(seconds):
    return f"{seconds:.3f} s" if seconds < 1 else f"{seconds:.2f} s"


def fmt_count(n):
    return f"{n:,}"


def fmt_ratio(x):
    return f"{x:.2f}x" if x < 10 else f"{x:.1f}x"


# ---- running a tool

class Tool:
    """One command of a comparison. before runs ahead of each run, outside
    the timing (a database to remove); counts parses the folder and file
    counts the tool printed, to be checked on every run."""

    def __init__(self, name, argv, env=None, before=None, counts=None):
        self.name = name
        self.argv = argv
        self.env = dict(os.environ, **env) if env else None
        self.before = before
        self.counts = counts


def drop_caches():
    subprocess.run(["sync"], check=True)
    with open("/proc/sys/vm/drop_caches", "w") as f:
        f.write("3\n")


RSS_FILE = os.path.join(WORK, "rss")


def run_once(tool, cold=False):
    """Runs the tool once as a whole process: wall time, CPU time of the
    process and its children, peak RSS (GNU time's, of the tool itself),
    exit code and output."""
    if tool.before:
        tool.before()
    if cold:
        drop_caches()
    argv = ["/usr/bin/time", "-f", "%M", "-o", RSS_FILE] + tool.argv
    start = time.perf_counter()
    with subprocess.Popen(argv, env=tool.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT) as proc:
        out = proc.stdout.read()
        # Reaped here: wait4 gives the CPU time of the tool and its children.
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.perf_counter() - start
        proc.returncode = os.waitstatus_to_exitcode(status)
    with open(RSS_FILE) as f:
        # GNU time adds a line of its own when the program fails.
        rss = int(f.read().split()[-1]) * 1024
    return {"wall": wall, "cpu": usage.ru_utime + usage.ru_stime, "rss": rss, "code": proc.returncode,
            "out": out.decode(errors="replace")}


def compare(tools, cold=False):
    """One warm-up round, then ROUNDS rounds; each round runs every tool once,
    starting one tool further along the list than the round before. The
    result of each tool: median wall and CPU time, highest peak RSS, and its
    runs."""
    runs = {tool.name: [] for tool in tools}
    for round_no in range(ROUNDS + 1):
        shift = round_no % len(tools)
        for tool in tools[shift:] + tools[:shift]:
            result = run_once(tool, cold)
            if round_no > 0:
                runs[tool.name].append(result)
    return {
        name: {
            "wall": statistics.median(r["wall"] for r in results),
            "cpu": statistics.median(r["cpu"] for r in results),
            "rss": max(r["rss"] for r in results),
            "runs": results,
        }
        for name, results in runs.items()
    }


def show(title, tools, results):
    print(f"\n== {title}")
    print(f"{'':34s} {'wall':>10s} {'CPU':>10s} {'peak RSS':>12s}")
    for tool in tools:
        r = results[tool.name]
        codes = sorted({run["code"] for run in r["runs"]})
        note = "" if codes == [0] else f"  exit {','.join(map(str, codes))}"
        print(f"{tool.name:34s} {fmt_time(r['wall']):>10s} {fmt_time(r['cpu']):>10s} "
              f"{r['rss'] / 1048576:9.1f} MiB{note}")


def check_runs(tools, results, want):
    """Every run of our tools (those that print counts) must have ended well,
    with the expected (folders, other entries) unless want is None."""
    for tool in tools:
        if tool.counts:
            check_tool_runs(tool, results, want)


def check_tool_runs(tool, results, want):
    for run in results[tool.name]["runs"]:
        got = tool.counts(run["out"])
        if run["code"] != 0 or (want is not None and got != want):
            mismatches.append(f"{tool.name}: exit {run['code']}, counts {got}, expected {want}")
            print(run["out"][-2000:])
            return


# ---- the tools

def product_counts(out):
    dirs = re.search(r"Total Dirs\s+(\d+)", out)
    files = re.search(r"Total Files\s+(\d+)", out)
    return (int(dirs.group(1)), int(files.group(1))) if dirs and files else None


def driver_counts(out):
    found = re.search(r"dirs (\d+) files (\d+)", out)
    return (int(found.group(1)), int(found.group(2))) if found else None


def analyze(path):
    return Tool("quorvella -analyze", [QUORVELLA, "-analyze", "-dir", path], env={"QUORVELLA_HOME": HOME},
                counts=product_counts)


DUC_DB = os.path.join(WORK, "duc.db")


def remove_duc_db():
    if os.path.exists(DUC_DB):
        os.remove(DUC_DB)


MISSING = [name for name in ("gdu", "ncdu", "duc") if not shutil.which(name)]


def scan_tools(path):
    tools = [
        analyze(path),
        Tool("qvscan (engine driver)", [QVSCAN, path], counts=driver_counts),
        Tool("floor", [FLOOR, path], counts=driver_counts),
        Tool("du -s", ["du", "-s", path]),
    ]
    if "gdu" not in MISSING:
        tools.append(Tool("gdu", ["gdu", "-n", "-p", "-s", path]))
    if "ncdu" not in MISSING:
        tools.append(Tool("ncdu", ["ncdu", "-0", "-o", "/dev/null", path]))
    if "duc" not in MISSING:
        tools.append(Tool("duc index", ["duc", "index", "-q", "-d", DUC_DB, path], before=remove_duc_db))
    return tools


# ---- totals

def capture(argv):
    return subprocess.run(argv, check=True, stdout=subprocess.PIPE, text=True).stdout


def expected_totals(path):
    """What find and du see: folders (the root among them), other entries,
    bytes by length and by allocated blocks. Our totals leave out the
    folders' own sizes, which du counts; find gives those to take off."""
    dirs = files = dir_bytes = dir_blocks = 0
    for line in capture(["find", path, "-printf", r"%y %s %b\n"]).splitlines():
        kind, size, blocks = line.split()
        if kind == "d":
            dirs += 1
            dir_bytes += int(size)
            dir_blocks += int(blocks)
        else:
            files += 1
    apparent = int(capture(["du", "-s", "-B1", "--apparent-size", path]).split()[0])
    disk = int(capture(["du", "-s", "-B1", path]).split()[0])
    return {"dirs": dirs, "files": files, "bytes": apparent - dir_bytes, "disk": disk - dir_blocks * 512}


def our_totals(path, extra=()):
    """The product's totals from its JSON summary (-analyze counts bytes by
    length) and the engine driver's (it counts allocated blocks)."""
    summary = os.path.join(WORK, "summary.json")
    if os.path.exists(summary):
        os.remove(summary)
    run = subprocess.run([QUORVELLA, "-analyze", "-dir", path, "-save_json_summary", summary, *extra],
                         env=dict(os.environ, QUORVELLA_HOME=HOME), stdout=subprocess.PIPE, text=True)
    with open(summary) as f:
        report = json.load(f)["reports"][0]
    driver = subprocess.run([QVSCAN, path], stdout=subprocess.PIPE, text=True).stdout
    space = re.search(r"space (\d+)", driver)
    return {
        "dirs": int(report["report"]["total_dirs"]),
        "files": int(report["results"]["total_files"]),
        "bytes": int(report["results"]["disk_space"]),
        "driver": driver_counts(driver),
        "driver disk": int(space.group(1)) if space else None,
    }, run.stdout


def check_totals(path, extra=()):
    """Checks our totals of path against find and du. A tree that others may
    change while we look (/usr) gets a second look before a mismatch counts."""
    for attempt in (1, 2):
        want = expected_totals(path)
        got, out = our_totals(path, extra)
        wrong = [key for key in ("dirs", "files", "bytes") if got[key] != want[key]]
        if got["driver"] != (want["dirs"], want["files"]):
            wrong.append("driver counts")
        if got["driver disk"] != want["disk"]:
            wrong.append("driver disk")
        if not wrong:
            break
    print(f"totals of {path}: {fmt_count(want['dirs'])} folders, {fmt_count(want['files'])} other entries, "
          f"{fmt_count(want['bytes'])} bytes, {fmt_count(want['disk'])} bytes on disk: "
          + ("exact against find and du" if not wrong else "MISMATCH in " + ", ".join(wrong)))
    if wrong:
        mismatches.append(f"{path}: ours {got}, find and du {want}")
    return want, out


# ---- the table

table = []


class Goal:
    """A goal a figure must meet: text for the table, whether it was met (None:
    not measured)."""

    def __init__(self, text, met):
        self.text = text
        self.met = met


def add_row(measure, ours, peers, ratios, goals):
    judged = [goal for goal in goals if goal.met is not None]
    if CORES and not measure.startswith("scan"):
        verdict = "not judged (--cores)"
    elif not goals:
        verdict = ""
    elif len(judged) < len(goals):
        verdict = "not measured"
        missed.append(f"{measure}: not all measured")
    elif all(goal.met for goal in goals):
        verdict = "met"
    else:
        verdict = "MISSED"
        missed.append(f"{measure}: " + ", ".join(goal.text for goal in goals if not goal.met))
    table.append((measure, ours, peers, ratios, ", ".join(goal.text for goal in goals), verdict))


def print_table():
    head = ("measure", "quorvella", "peer", "ratio", "goal", "")
    widths = [max(len(row[i]) for row in table + [head]) for i in range(len(head))]
    line = lambda cells: "| " + " | ".join(c.ljust(w) for c, w in zip(cells, widths)) + " |"
    print(line(head))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for row in table:
        print(line(row))


def scan_row(label, path, want, cold=False, gdu_goal=None, floor_goal=None):
    """A scan of path by every tool; the row holds our product's time against
    gdu and the floor. With --cores the only goal is to be ahead of gdu.
    want: the (folders, other entries) each of our runs must find, or None
    for a tree that may change under us."""
    tools = scan_tools(path)
    state = "cold" if cold else "warm"
    results = compare(tools, cold)
    show(f"scan {label}, {state}: {path}, median of {ROUNDS} after a warm-up, order rotating", tools, results)
    check_runs(tools, results, want)
    ours = results["quorvella -analyze"]["wall"]
    peers, ratios, goals = [], [], []
    for peer, key, goal in (("gdu", "gdu", gdu_goal), ("floor", "floor", floor_goal)):
        judged = peer == "gdu" if CORES else goal is not None
        if key not in results:
            peers.append(f"{peer} not installed")
            if judged:
                goals.append(Goal(f"{peer} not installed", None))
            continue
        ratio = ours / results[key]["wall"]
        peers.append(f"{peer} {fmt_time(results[key]['wall'])}")
        ratios.append(f"{fmt_ratio(ratio)} {peer}")
        if CORES:
            if peer == "gdu":
                goals.append(Goal("< 1x gdu", ratio < 1))
        elif goal is not None:
            goals.append(Goal(f"<= {goal}x {peer}", ratio <= goal))
    add_row(f"scan {label}, {state}", fmt_time(ours), ", ".join(peers), ", ".join(ratios), goals)
    return tools, results


# ---- a console server of our own

class Server:
    """qvserver in console mode on a data folder of its own, listening on
    loopback, with an administrator password file; stopped with Ctrl+C's
    signal when done."""

    def __init__(self):
        self.folder = os.path.join(WORK, "server")
        self.home = os.path.join(self.folder, "home")
        self.tool_home = os.path.join(self.folder, "tool")
        self.password = os.path.join(self.folder, "admin.pw")
        self.log = os.path.join(self.folder, "server.log")
        os.makedirs(self.home)
        os.makedirs(self.tool_home)
        fd = os.open(self.password, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        with os.fdopen(fd, "w") as f:
            f.write("Bench-admin 1\n")
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            self.port = s.getsockname()[1]
        self.proc = None

    def __enter__(self):
        with open(self.log, "w") as log:
            self.proc = subprocess.Popen(
                [QVSERVER, "-console", "-listen_address", "127.0.0.1", "-control_port", str(self.port),
                 "-admin_password_file", self.password],
                env=dict(os.environ, QUORVELLA_HOME=self.home), stdin=subprocess.DEVNULL, stdout=log,
                stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 120
        while "Initialization Completed" not in open(self.log).read():
            if self.proc.poll() is not None or time.monotonic() > deadline:
                self.__exit__()
                raise RuntimeError("qvserver did not start:\n" + open(self.log).read())
            time.sleep(0.1)
        return self

    def __exit__(self, *exc):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGINT)
            try:
                self.proc.wait(60)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def tool(self, *args):
        login = ["-host", "127.0.0.1", "-port", str(self.port), "-user", "vovad", "-password_file",
                 self.password, "-accept_new_server"]
        return Tool(f"quorvella {args[0]}", [QUORVELLA, *args, *login], env={"QUORVELLA_HOME": self.tool_home},
                    counts=product_counts)


# ---- the run

def machine():
    print("== machine")
    model = next((line.split(":", 1)[1].strip() for line in open("/proc/cpuinfo") if line.startswith("model name")),
                 platform.processor())
    print(f"cpus: {os.cpu_count()} ({model}), {len(os.sched_getaffinity(0))} in this run's affinity"
          + (f" (taskset -c {CORES})" if CORES else ""))
    memory = next(int(line.split()[1]) for line in open("/proc/meminfo") if line.startswith("MemTotal"))
    print(f"memory: {memory / 1048576:.1f} GiB, kernel {platform.release()}, load {os.getloadavg()[0]:.2f} "
          f"{os.getloadavg()[1]:.2f} {os.getloadavg()[2]:.2f}")
    print(f"file systems: {TREE_A} {capture(['stat', '-f', '-c', '%T', TREE_A]).strip()}, "
          f"{TREE_USR} {capture(['stat', '-f', '-c', '%T', TREE_USR]).strip()}")
    versions = [("quorvella", [QUORVELLA, "-v"]), ("du", ["du", "--version"]), ("gdu", ["gdu", "--version"]),
                ("ncdu", ["ncdu", "-v"]), ("duc", ["duc", "--version"])]
    for name, argv in versions:
        if name in MISSING:
            print(f"{name}: not installed (scripts/install-deps --bench); its lines are left out")
            continue
        out = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True).stdout
        print(f"{name}: " + next((line.strip() for line in out.splitlines() if line.strip()), "?"))
    print(f"mode: {'--small (goals shown, not judged)' if SMALL else 'full'}; {ROUNDS} measured rounds")


def name_bytes(path):
    """Bytes of the names below path, one terminating zero each."""
    total = 0
    for _, subdirs, names in os.walk(path):
        total += sum(len(name.encode(errors="surrogateescape")) + 1 for name in subdirs + names)
    return total


def main():
    machine()

    print("\n== totals")
    report_dir = os.path.join(WORK, "report")
    os.makedirs(report_dir)
    want_a, _ = check_totals(TREE_A, ["-save_report", report_dir + "/"])
    want_b, _ = check_totals(TREE_B)
    check_totals(TREE_USR)
    entries_a = want_a["dirs"] + want_a["files"]
    entries_b = want_b["dirs"] + want_b["files"]
    counts_a = (want_a["dirs"], want_a["files"])
    label_a = "(a small)" if SMALL else "(a)"
    label_b = f"{round(entries_b / 1000)}k"

    tools_a, warm_a = scan_row(label_a, TREE_A, counts_a, gdu_goal=0.33, floor_goal=1.5)
    scan_row(TREE_USR, TREE_USR, None, gdu_goal=0.5)
    scan_row(label_b, TREE_B, (want_b["dirs"], want_b["files"]), gdu_goal=0.5)
    if ROOT:
        scan_row(label_a, TREE_A, counts_a, cold=True, gdu_goal=0.5)
    else:
        print("\n== cold scan skipped: dropping the page cache needs root")
        add_row(f"scan {label_a}, cold", "not run (needs root)", "", "", [Goal("<= 0.5x gdu", None)])

    # The fixed cost: every tool on an empty folder.
    empty_tools = scan_tools(EMPTY)
    empty = compare(empty_tools)
    show("empty folder (fixed cost)", empty_tools, empty)
    check_runs(empty_tools, empty, (1, 0))
    ours = empty["quorvella -analyze"]["wall"]
    peers = [f"{name} {fmt_time(empty[key]['wall'])}" for name, key in (("floor", "floor"), ("gdu", "gdu"))
             if key in empty]
    add_row("empty folder (fixed cost)", fmt_time(ours), ", ".join(peers), "", [Goal("<= 0.03 s", ours <= 0.03)])

    # Report file of (a): what -save_report wrote in the totals check,
    # against the database duc writes of the same tree.
    print("\n== report file and database of", TREE_A)
    report = max((os.path.join(report_dir, name) for name in os.listdir(report_dir)), key=os.path.getmtime)
    ours = os.path.getsize(report) / entries_a
    print(f"quorvella -save_report: {fmt_count(os.path.getsize(report))} bytes, {ours:.2f} B/entry")
    if "duc" in MISSING:
        add_row(f"report file {label_a}", f"{ours:.2f} B/entry", "duc not installed", "",
                [Goal("<= 0.8x duc", None)])
    else:
        remove_duc_db()
        subprocess.run(["duc", "index", "-q", "-d", DUC_DB, TREE_A], check=True)
        duc = os.path.getsize(DUC_DB) / entries_a
        print(f"duc index: {fmt_count(os.path.getsize(DUC_DB))} bytes, {duc:.2f} B/entry")
        add_row(f"report file {label_a}", f"{ours:.2f} B/entry", f"duc's database {duc:.2f} B/entry",
                fmt_ratio(ours / duc), [Goal("<= 0.8x duc", ours / duc <= 0.8)])

    # Loading the report, whole process against whole process: ncdu
    # imports its own JSON export of the same tree (-o /dev/null: it has no
    # other way to load a file without its screen).
    load_tools = [Tool("quorvella -validate_report", [QUORVELLA, "-validate_report", report],
                       env={"QUORVELLA_HOME": HOME}, counts=product_counts)]
    if "ncdu" not in MISSING:
        export = os.path.join(WORK, "ncdu.json")
        subprocess.run(["ncdu", "-0", "-o", export, TREE_A], check=True)
        load_tools.append(Tool("ncdu -f (its JSON export)", ["ncdu", "-0", "-f", export, "-o", "/dev/null"]))
    loads = compare(load_tools)
    show(f"report load of {TREE_A}, whole process", load_tools, loads)
    check_runs(load_tools, loads, counts_a)
    ours = loads["quorvella -validate_report"]["wall"]
    if "ncdu" in MISSING:
        add_row("report load, whole process", fmt_time(ours), "ncdu not installed", "", [Goal("<= 0.7x ncdu", None)])
    else:
        ncdu = loads["ncdu -f (its JSON export)"]["wall"]
        add_row("report load, whole process", fmt_time(ours), f"`ncdu -f` of its JSON {fmt_time(ncdu)}",
                fmt_ratio(ours / ncdu), [Goal("<= 0.7x ncdu", ours / ncdu <= 0.7)])

    table.append(("GetStatusEx during scans, 50 pollers", "see bench_status_poll", "", "", "p99 <= 10 ms", ""))

    # The same analysis as a server command, against the local one.
    with Server() as server:
        add = subprocess.run(server.tool("-server_add_command", "BenchTree", "-dir", TREE_A).argv,
                             env=dict(os.environ, QUORVELLA_HOME=server.tool_home), stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, text=True)
        if add.returncode != 0:
            raise RuntimeError("cannot add the server command:\n" + add.stdout)
        server_tools = [server.tool("-server_execute_command", "BenchTree"), analyze(TREE_A)]
        executed = compare(server_tools)
    show(f"-server_execute_command of {TREE_A} against the local analysis", server_tools, executed)
    check_runs(server_tools, executed, counts_a)
    ours = executed["quorvella -server_execute_command"]["wall"]
    local = executed["quorvella -analyze"]["wall"]
    add_row(f"-server_execute_command {label_a}", fmt_time(ours), f"local analysis {fmt_time(local)}",
            fmt_ratio(ours / local), [Goal("<= 1.2x local", ours / local <= 1.2)])

    # One big folder against a tree of as many files.
    flat_tools = [analyze(TREE_A + "-flat"), analyze(TREE_A + "-same")]
    flat_tools[0].name += " (one folder)"
    flat_tools[1].name += " (a tree)"
    flat = compare(flat_tools)
    show("one big folder against a tree of as many files", flat_tools, flat)
    for tool, path in zip(flat_tools, (TREE_A + "-flat", TREE_A + "-same")):
        with open(path + ".totals") as f:
            want = {key: int(value) for key, value in (line.split() for line in f)}
        check_tool_runs(tool, flat, (want["dirs"], want["files"]))
    ratio = flat[flat_tools[0].name]["wall"] / flat[flat_tools[1].name]["wall"]
    add_row("one big folder (extra)", fmt_time(flat[flat_tools[0].name]["wall"]),
            f"tree of as many files {fmt_time(flat[flat_tools[1].name]['wall'])}", fmt_ratio(ratio),
            [Goal("<= 1.0x (+10 % noise)", ratio <= 1.1)])

    # Memory: peak RSS of the scan of (a) less that of the empty folder and
    # less the names' bytes, per entry.
    print(f"\n== memory per entry beyond names, scan of {TREE_A} (peak RSS less the empty folder's and the names)")
    names = name_bytes(TREE_A)
    print(f"names: {names / entries_a:.1f} bytes per entry")
    per_entry = {}
    for tool in tools_a:
        # The floor and du keep no entries; ncdu and duc write theirs out as
        # they go (ncdu keeps its tree only for its screen).
        if tool.name in empty and tool.name not in ("floor", "du -s"):
            per_entry[tool.name] = (warm_a[tool.name]["rss"] - empty[tool.name]["rss"] - names) / entries_a
            note = "  (writes as it goes, keeps no tree)" if tool.name in ("ncdu", "duc index") else ""
            print(f"{tool.name:34s} {per_entry[tool.name]:9.1f} B/entry{note}")
    peers = [f"gdu {per_entry['gdu']:,.0f} B/entry"] if "gdu" in per_entry else []
    ours = per_entry["quorvella -analyze"]
    add_row("memory beyond names", f"{ours:.0f} B/entry", ", ".join(peers), "", [Goal("<= 80 B", ours <= 80)])

    print("\n== table\n")
    print_table()
    load = os.getloadavg()[0]
    print(f"\nload at the end: {load:.2f}"
          + (" (the goals assume a load of 1 to 4: these figures are noisy)" if load > 4 else ""))
    print()
    for text in mismatches:
        print("TOTALS MISMATCH:", text)
    for text in missed:
        print("missed:", text)
    if mismatches:
        return 1
    if missed and not SMALL:
        return 1
    if missed:
        print("smoke run: goals shown, not judged")
    return 0


sys.exit(main())
EOF
