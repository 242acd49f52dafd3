#!/usr/bin/env bash
# Side by side on one generated tree: hashing against sha256sum (one stream
# and four), deleting many small files against rm -rf, the compression
# preview against gzip -6 per thread. Prints each pair's times and ratio,
# and the engines' peak memory for a small and a ten times larger tree
# (flat in the file count when the engines stream).
#   bench/fileops/fileops_compare.sh <build dir> [work dir]
set -euo pipefail
build=${1:?build dir}
work=${2:-$(mktemp -d /tmp/qvfileops-bench-XXXXXX)}
tool="$build/bench/qvfileops"
[ -x "$tool" ] || { echo "build with -DQV_BENCH=ON first: $tool" >&2; exit 1; }
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
ratio() { python3 -c "import sys; a,b=float(sys.argv[1]),float(sys.argv[2]); print('%.2f' % (a/b if b else 0))" "$1" "$2"; }
secs() { sed -n 's/.*seconds=\([0-9.]*\).*/\1/p'; }
peak() { sed -n 's/.*peak_kb=\([0-9]*\).*/\1/p'; }

# Data for hashing and the preview: 32 files of 8 MiB of text-like bytes.
python3 - "$work/data" <<'PY'
import os, random, sys
root = sys.argv[1]
random.seed(7)
words = [("w%d" % i).encode() for i in range(500)]
for d in range(4):
    os.makedirs(os.path.join(root, "d%d" % d), exist_ok=True)
    for f in range(8):
        with open(os.path.join(root, "d%d" % d, "f%d" % f), "wb") as out:
            chunk = b" ".join(random.choice(words) for _ in range(200000))
            size = 0
            while size < 8 << 20:
                out.write(chunk)
                size += len(chunk)
PY
cat "$work"/data/*/* > /dev/null  # both sides read from the page cache

for threads in 1 4; do
  ours=$("$tool" hash "$threads" "$work/data" | secs)
  start=$(now)
  find "$work/data" -type f -print0 | xargs -0 -n 4 -P "$threads" sha256sum > /dev/null
  theirs=$(python3 -c "print($(now) - $start)")
  echo "hash threads=$threads ours=${ours}s sha256sum=${theirs}s throughput_ratio=$(ratio "$theirs" "$ours")"
done

for threads in 1 4; do
  ours=$("$tool" preview "$threads" "$work/data" | secs)
  start=$(now)
  find "$work/data" -type f -print0 | xargs -0 -n 4 -P "$threads" sh -c 'for f; do gzip -6 -c "$f" > /dev/null; done' _
  theirs=$(python3 -c "print($(now) - $start)")
  echo "preview threads=$threads ours=${ours}s gzip-6=${theirs}s time_ratio=$(ratio "$ours" "$theirs")"
done

make_small() {  # $1 dir, $2 files
  python3 - "$1" "$2" <<'PY'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    d = os.path.join(root, "d%03d" % (i // 1000))
    if i % 1000 == 0:
        os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "f%d" % i), "wb") as out:
        out.write(b"x" * (i % 100))
PY
}
make_small "$work/del-ours" 100000
make_small "$work/del-rm" 100000
sync
ours=$("$tool" delete "$work/del-ours" | secs)
start=$(now)
rm -rf "$work/del-rm"
theirs=$(python3 -c "print($(now) - $start)")
echo "delete files=100000 ours=${ours}s rm-rf=${theirs}s time_ratio=$(ratio "$ours" "$theirs")"

make_small "$work/mem-small" 10000
make_small "$work/mem-large" 100000
# The preview keeps a bounded report and delete keeps none: their peak is
# the engine's own. (The signature report holds a record per file.)
for mode in "preview 1" "delete"; do
  small=$("$tool" $mode "$work/mem-small" | peak)
  large=$("$tool" $mode "$work/mem-large" | peak)
  echo "memory $mode files=10000 peak_kb=$small files=100000 peak_kb=$large"
done
