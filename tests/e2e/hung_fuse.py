#!/usr/bin/python3
# A FUSE file system that stops answering, as a hung network file system
# does: its root lists "ok.txt" and "stuck"; in "lookup" mode asking for
# "stuck" never returns, in "read" mode "stuck" is a file whose read never
# returns. The first such request writes the ready file (what the test
# waits for). Killing the program ends every request with an error.
# In "eio" mode it is a single regular file of SIZE bytes, mounted over a
# file, whose every read fails with an I/O error (as a failing disk's); the
# first such read writes the ready file.
#   hung_fuse.py MOUNTPOINT lookup|read READY_FILE
#   hung_fuse.py MOUNTPOINT eio READY_FILE SIZE
import errno
import stat
import sys
import threading

import fuse

fuse.fuse_python_api = (0, 2)
MODE = sys.argv[2]
READY = sys.argv[3]
NEVER = threading.Event()


def hang():
    with open(READY, "w") as ready:
        ready.write(MODE + "\n")
    NEVER.wait()


class Entry(fuse.Stat):
    def __init__(self, mode, size=0):
        super().__init__()
        self.st_mode = mode
        self.st_nlink = 1
        self.st_size = size


class Failing(fuse.Fuse):
    def getattr(self, path):
        if path == "/":
            return Entry(stat.S_IFREG | 0o600, int(sys.argv[4]))
        return -errno.ENOENT

    def open(self, path, flags):
        return 0 if path == "/" else -errno.ENOENT

    def read(self, path, size, offset):
        with open(READY, "w") as ready:
            ready.write(MODE + "\n")
        return -errno.EIO


class Hung(fuse.Fuse):
    def getattr(self, path):
        if path == "/":
            return Entry(stat.S_IFDIR | 0o755)
        if path == "/ok.txt":
            return Entry(stat.S_IFREG | 0o644, 6)
        if path == "/stuck":
            if MODE == "lookup":
                hang()
            return Entry(stat.S_IFREG | 0o644, 6)
        return -errno.ENOENT

    def readdir(self, path, offset):
        for name in (".", "..", "ok.txt", "stuck"):
            yield fuse.Direntry(name)

    def open(self, path, flags):
        return 0 if path in ("/ok.txt", "/stuck") else -errno.ENOENT

    def read(self, path, size, offset):
        if path == "/stuck":
            hang()
        return b"plain\n"[offset:offset + size]


if __name__ == "__main__":
    fs = Failing() if MODE == "eio" else Hung()
    fs.multithreaded = True
    # Over a file of its own size: a file mount point is "not empty".
    extra = ["-o", "nonempty"] if MODE == "eio" else []
    fs.parse(args=[sys.argv[1], "-f"] + extra, errex=1)
    fs.main()
