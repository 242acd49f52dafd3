#!/usr/bin/env bash
# Side-by-side scan comparison on one generated tree: our engine's driver
# (one scanner, and the default threads), the bare walker (the floor), du,
# gdu and ncdu. Warm-up, then several runs of each: median wall time, CPU
# time, peak RSS; ratios against gdu and the floor; our totals checked.
#
#   bench/scan_compare.sh [--small] [--cold] [--runs N] [--root DIR] [--build DIR]
#
#   --small  a small tree and three runs: a smoke run, targets not judged
#   --cold   drop the page cache before every run (root only)
# Binaries come from --build (default build/bench, configured with
# -DQV_BENCH=ON and built here when missing). ncdu, gdu and hyperfine are in
# scripts/install-deps --bench; a tool that is missing is skipped.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/.." && pwd)"
small=0
cold=0
runs=""
root=""
build="$repo/build/bench"
while [ $# -gt 0 ]; do
  case "$1" in
    --small) small=1 ;;
    --cold) cold=1 ;;
    --runs) runs="$2"; shift ;;
    --root) root="$2"; shift ;;
    --build) build="$2"; shift ;;
    *) echo "usage: $0 [--small] [--cold] [--runs N] [--root DIR] [--build DIR]" >&2; exit 2 ;;
  esac
  shift
done
if [ "$small" = 1 ]; then
  files=20000; dirs=1000; runs="${runs:-3}"; root="${root:-/tmp/qv-bench-small}"
else
  files=500000; dirs=20000; runs="${runs:-5}"; root="${root:-/tmp/qv-bench-tree}"
fi
if [ "$cold" = 1 ] && [ "$(id -u)" != 0 ]; then
  echo "scan_compare: --cold needs root (it drops the page cache)" >&2
  exit 2
fi

qvscan="$build/bench/qvscan"
qvfloor="$build/bench/qvfloor"
if [ ! -x "$qvscan" ] || [ ! -x "$qvfloor" ]; then
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_BENCH=ON >/dev/null
  cmake --build "$build" --target qvscan qvfloor -j "${QV_JOBS:-$(nproc)}" >/dev/null
fi

# The trees: the main one, and for the big-directory check one flat
# directory and a tree of the same number of files.
flat_files=$((files * 2 / 5))
for spec in "$root:$files:$dirs:" "$root-flat:$flat_files:0:--flat" "$root-same:$flat_files:$((flat_files / 25)):"; do
  IFS=: read -r dir n d flag <<<"$spec"
  if [ ! -f "$dir.totals" ]; then
    rm -rf "$dir"
    echo "generating $dir ($n files) ..."
    python3 "$here/gen_tree.py" "$dir" 1 --files "$n" --dirs "$d" $flag >/dev/null
  fi
done

echo "== machine"
echo "cpus: $(nproc), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "memory: $(awk '/MemTotal/ {printf "%.1f GiB", $2 / 1048576}' /proc/meminfo), kernel $(uname -r)"
echo "file system: $(stat -f -c %T "$root"), load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "tree: $(tr '\n' ' ' < "$root.totals")"
for tool in du gdu ncdu; do
  if command -v "$tool" >/dev/null; then
    case "$tool" in
      du) echo "du: $(du --version | head -1)" ;;
      gdu) echo "gdu: $(gdu --version 2>&1 | head -1)" ;;
      ncdu) echo "ncdu: $(ncdu -v 2>&1 | head -1)" ;;
    esac
  else
    echo "$tool: not installed, skipped (scripts/install-deps --bench)"
  fi
done

QV_ROOT="$root" QV_RUNS="$runs" QV_COLD="$cold" QV_SMALL="$small" QV_SCAN="$qvscan" QV_FLOOR="$qvfloor" \
python3 - <<'EOF'
import os, shutil, statistics, subprocess, sys, time

root = os.environ["QV_ROOT"]
runs = int(os.environ["QV_RUNS"])
cold = os.environ["QV_COLD"] == "1"
small = os.environ["QV_SMALL"] == "1"
qvscan = os.environ["QV_SCAN"]
qvfloor = os.environ["QV_FLOOR"]

def totals(path):
    with open(path + ".totals") as f:
        return {k: int(v) for k, v in (line.split() for line in f)}

def drop_caches():
    subprocess.run(["sync"])
    with open("/proc/sys/vm/drop_caches", "w") as f:
        f.write("3\n")

# GNU time reports the peak RSS of the program itself (a child forked from
# this interpreter would count the interpreter's pages too).
gnu_time = "/usr/bin/time" if os.access("/usr/bin/time", os.X_OK) else None
rss_file = f"/tmp/qv-bench-rss.{os.getpid()}"

def run(argv):
    if cold:
        drop_caches()
    wrapped = [gnu_time, "-f", "%M", "-o", rss_file] + argv if gnu_time else argv
    start = time.perf_counter()
    proc = subprocess.Popen(wrapped, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    out = proc.stdout.read()
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    rss = 0
    if gnu_time:
        with open(rss_file) as f:
            rss = int(f.read().split()[-1]) * 1024
    return wall, usage.ru_utime + usage.ru_stime, rss, out.decode(errors="replace"), status

def measure(argv):
    run(argv)  # warm-up
    results = [run(argv) for _ in range(runs)]
    return {
        "wall": statistics.median(r[0] for r in results),
        "cpu": statistics.median(r[1] for r in results),
        "rss": max(r[2] for r in results),
        "out": results[-1][3],
    }

def tools(path):
    found = [
        ("qvscan -t 1", [qvscan, "-t", "1", path]),
        ("qvscan", [qvscan, path]),
        ("floor", [qvfloor, path]),
        ("du -s", ["du", "-s", path]),
    ]
    if shutil.which("gdu"):
        found.append(("gdu", ["gdu", "-n", "-p", "-s", path]))
    if shutil.which("ncdu"):
        found.append(("ncdu", ["ncdu", "-0", "-o", "/dev/null", path]))
    return found

def parse(out):
    words = out.split()
    return {words[i]: int(words[i + 1]) for i in range(0, len(words) - 1, 2) if words[i + 1].isdigit()}

failures = []
expected = totals(root)
entries = expected["dirs"] + expected["files"]
name_bytes = 0
for where, subdirs, names in os.walk(root):
    name_bytes += sum(len(n) + 1 for n in names + subdirs)

print(f"\n== {'cold' if cold else 'warm'} cache, {runs} runs each (median wall, median CPU, peak RSS)")
results = {}
for label, argv in tools(root):
    r = measure(argv)
    results[label] = r
    print(f"{label:12s} {r['wall']:8.3f} s  {r['cpu']:8.3f} s CPU  {r['rss'] / 1048576:8.1f} MiB")

ours = results["qvscan"]
got = parse(ours["out"])
for key, want in (("dirs", expected["dirs"]), ("files", expected["files"]), ("space", expected["disk"])):
    if got.get(key) != want:
        failures.append(f"qvscan {key} {got.get(key)} != expected {want}")
single = parse(results["qvscan -t 1"]["out"])
if single.get("space") != got.get("space") or single.get("files") != got.get("files"):
    failures.append("qvscan with one scanner found other totals")
print(f"totals: {'match' if not failures else 'MISMATCH'} ({got.get('dirs')} dirs, {got.get('files')} files, {got.get('space')} bytes on disk)")

print("\n== ratios (wall time of qvscan, default threads)")
floor = results["floor"]["wall"]
print(f"qvscan / floor: {ours['wall'] / floor:.2f}  (target <= 1.5)")
if "gdu" in results:
    target = 0.45 if cold else 0.33
    print(f"qvscan / gdu:   {ours['wall'] / results['gdu']['wall']:.2f}  (target <= {target})")
    if not small and ours["wall"] > target * results["gdu"]["wall"]:
        failures.append("slower than the target against gdu")
if "ncdu" in results:
    print(f"qvscan / ncdu:  {ours['wall'] / results['ncdu']['wall']:.2f}")
print(f"qvscan / du:    {ours['wall'] / results['du -s']['wall']:.2f}")
base = run([qvscan, "/nonexistent-qv-bench"])[2]
per_entry = (ours["rss"] - base - name_bytes) / entries
print(f"memory: peak {ours['rss'] / 1048576:.1f} MiB, empty run {base / 1048576:.1f} MiB, "
      f"{per_entry:.1f} bytes per entry beyond the names ({name_bytes / entries:.1f} name bytes per entry; target <= 80)")
if not small:
    if ours["wall"] > 1.5 * floor:
        failures.append("slower than 1.5 x the floor")
    if per_entry > 80:
        failures.append("more than 80 bytes per entry")

print("\n== one big directory against a tree of the same size (qvscan, default threads)")
flat = measure([qvscan, root + "-flat"])
same = measure([qvscan, root + "-same"])
print(f"flat {flat['wall']:.3f} s, tree {same['wall']:.3f} s, ratio {flat['wall'] / same['wall']:.2f} (target <= 1.0)")
if not small and flat["wall"] > same["wall"] * 1.1:
    failures.append("one big directory is slower than a tree of the same size")
for path, r in ((root + "-flat", flat), (root + "-same", same)):
    want = totals(path)
    if parse(r["out"]).get("files") != want["files"]:
        failures.append(f"qvscan files of {path} differ")

print()
for failure in failures:
    print("FAIL:", failure)
if small:
    print("smoke run: targets not judged" if not [f for f in failures if "differ" in f or "totals" in f or "!=" in f] else "")
sys.exit(1 if any("!=" in f or "differ" in f or "other totals" in f for f in failures) or (failures and not small) else 0)
EOF
