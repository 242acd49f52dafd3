#!/usr/bin/env python3
"""Generates a deterministic tree for the scan benchmarks.

    gen_tree.py ROOT [SEED] [--files N] [--dirs N] [--flat]

Default: 500,000 files in 20,000 directories: a mix of empty, small and
medium files, sparse files, hard links across directories and symbolic
links that loop back up. --flat puts every file into ROOT itself.
The same seed gives the same names, sizes and links. Writes the totals a
scan must find to ROOT.totals ("dirs", "files", "bytes", "disk": every
directory with ROOT, every other entry as a file, each hard-linked file's
size once; bytes by length, disk by allocated blocks).
"""
import argparse
import os
import random
import sys


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("root")
    parser.add_argument("seed", nargs="?", type=int, default=1)
    parser.add_argument("--files", type=int, default=500000)
    parser.add_argument("--dirs", type=int, default=20000)
    parser.add_argument("--flat", action="store_true")
    args = parser.parse_args()

    rng = random.Random(args.seed)
    root = os.path.abspath(args.root)
    if os.path.exists(root):
        sys.exit(f"gen_tree: {root} exists; remove it first")
    os.makedirs(root)

    dirs = [root]
    if not args.flat:
        for i in range(args.dirs):
            # Parents among the newest directories keep the tree a few levels deep.
            window = max(1, len(dirs) // 8)
            parent = dirs[-rng.randrange(window) - 1] if rng.random() < 0.7 else dirs[rng.randrange(len(dirs))]
            path = os.path.join(parent, f"d{i:05d}")
            os.mkdir(path)
            dirs.append(path)

    exts = ["txt", "log", "jpg", "dat", "c", "h", "pdf", "mp3", "", "json"]
    seen = set()
    totals = {"dirs": len(dirs), "files": 0, "bytes": 0, "disk": 0}

    def count(path):
        st = os.lstat(path)
        totals["files"] += 1
        if st.st_nlink > 1:
            key = (st.st_dev, st.st_ino)
            if key in seen:
                return
            seen.add(key)
        totals["bytes"] += st.st_size
        totals["disk"] += st.st_blocks * 512

    block = b"q" * 65536
    links = []
    for i in range(args.files):
        where = dirs[rng.randrange(len(dirs))]
        ext = exts[rng.randrange(len(exts))]
        path = os.path.join(where, f"f{i:06d}" + ("." + ext if ext else ""))
        kind = rng.random()
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
        try:
            if kind < 0.45:
                pass
            elif kind < 0.87:
                os.write(fd, block[: rng.randrange(1, 1024)])
            elif kind < 0.98:
                os.write(fd, block[: rng.randrange(1024, 65536)])
            else:
                # Sparse: long, almost nothing stored.
                os.write(fd, b"s")
                os.ftruncate(fd, rng.randrange(1 << 20, 1 << 30))
        finally:
            os.close(fd)
        if i % 500 == 499 and len(dirs) > 1:
            links.append(path)
    # Each linked file gets a second name in another directory.
    for n, path in enumerate(links):
        other = os.path.join(dirs[rng.randrange(len(dirs))], f"link{n:05d}")
        os.link(path, other)
    # Loops a walker must not follow.
    for n in range(0, len(dirs), 1000):
        os.symlink("..", os.path.join(dirs[n], "up"))
        os.symlink(".", os.path.join(dirs[n], "self"))

    for where, subdirs, names in os.walk(root):
        for name in names + [d for d in subdirs if os.path.islink(os.path.join(where, d))]:
            count(os.path.join(where, name))

    with open(root + ".totals", "w") as out:
        for key in ("dirs", "files", "bytes", "disk"):
            out.write(f"{key} {totals[key]}\n")
    print(" ".join(f"{k} {v}" for k, v in totals.items()))


if __name__ == "__main__":
    main()
