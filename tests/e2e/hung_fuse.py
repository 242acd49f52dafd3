#!/usr/bin/python3
# A FUSE file system that stops answering, as a hung network file system
# does: its root lists "ok.txt" and "stuck"; in "lookup" mode asking for
# "stuck" never returns, in "read" mode "stuck" is a file whose read never
# returns. The first such request writes the ready file (what the test
# waits for). Killing the program ends every request with an error.
#   hung_fuse.py MOUNTPOINT lookup|read READY_FILE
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
    fs = Hung()
    fs.multithreaded = True
    fs.parse(args=[sys.argv[1], "-f"], errex=1)
    fs.main()
