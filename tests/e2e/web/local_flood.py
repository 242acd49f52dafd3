#!/usr/bin/env python3
"""Floods of the web port from this machine, run as another local user
(runuser -u nobody -- python3 local_flood.py MODE PORT [ACCOUNT PASSWORD]).

unread  72 TLS connections, each pipelining 200 requests for the style sheet
        with a 1 KB receive buffer and never reading an answer, each opened
        anew 8 s after it was opened.
beside  64 kept-alive HTTPS connections, each fetching the style sheet every
        2 s, beside plain TCP connects (about 700 a second), each held until
        100 newer ones are open.
login   64 threads, each getting the login form and posting the account's
        right password, on a new connection every time.

Prints "ready" once the flood is under way, then runs until it is killed.
"""
import collections
import re
import socket
import ssl
import sys
import threading
import time

HOST = "127.0.0.1"
STYLE = b"GET /resources/quorvella.css HTTP/1.1\r\nHost: x\r\n\r\n"


def context():
    made = ssl.create_default_context()
    made.check_hostname = False
    made.verify_mode = ssl.CERT_NONE
    return made


def tls(port, receive_buffer=0, timeout=10):
    raw = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    if receive_buffer:
        raw.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
    raw.settimeout(timeout)
    raw.connect((HOST, port))
    return context().wrap_socket(raw)


def read_answer(conn):
    """One HTTP answer on conn: (status, headers text, body)."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            raise OSError("closed")
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    length = re.search(rb"(?i)content-length:\s*(\d+)", head)
    need = int(length.group(1)) if length else 0
    while len(body) < need:
        chunk = conn.recv(65536)
        if not chunk:
            raise OSError("closed")
        body += chunk
    status = int(head.split(b" ", 2)[1])
    return status, head.decode("latin-1"), body[:need]


def forever(work):
    def run():
        while True:
            try:
                work()
            except (OSError, ValueError, IndexError):
                time.sleep(0.05)
    thread = threading.Thread(target=run, daemon=True)
    thread.start()
    return thread


def unread(port):
    started = threading.Event()

    def one():
        conn = tls(port, receive_buffer=1024)
        conn.settimeout(0.5)
        opened = time.monotonic()
        pending = STYLE * 200
        while pending and time.monotonic() - opened < 8:
            try:
                pending = pending[conn.send(pending):]
            except (socket.timeout, ssl.SSLWantWriteError):
                pass
        started.set()
        time.sleep(max(0, 8 - (time.monotonic() - opened)))
        conn.close()

    for _ in range(72):
        forever(one)
    started.wait()


def beside(port):
    started = threading.Event()

    def kept():
        conn = tls(port)
        while True:
            conn.sendall(STYLE)
            status, _, _ = read_answer(conn)
            if status != 200:
                raise OSError("refused")
            started.set()
            time.sleep(2)

    def connects():
        held = collections.deque()
        while True:
            began = time.monotonic()
            for _ in range(70):
                plain = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                plain.setblocking(False)
                plain.connect_ex((HOST, port))
                held.append(plain)
                while len(held) > 100:
                    held.popleft().close()
            time.sleep(max(0, 0.1 - (time.monotonic() - began)))

    # The kept-alive connections are served before the churn begins: a
    # churn that starts first may take their places before their first
    # answer, and the flood would never be under way.
    for _ in range(64):
        forever(kept)
    started.wait()
    forever(connects)


def login(port, account, password):
    started = threading.Event()
    body_of = "token={}&username={}&password={}"

    def one():
        conn = tls(port)
        conn.sendall(b"GET /login HTTP/1.1\r\nHost: x\r\n\r\n")
        _, head, page = read_answer(conn)
        token = re.search(rb"name='token' value='([0-9a-f]+)'", page).group(1).decode()
        cookie = re.search(r"Set-Cookie: (qvpre=[0-9a-f]+)", head).group(1)
        conn.close()
        conn = tls(port)
        body = body_of.format(token, account, password.replace(" ", "+")).encode()
        conn.sendall(("POST /login HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                      "Cookie: {}\r\nContent-Length: {}\r\n\r\n").format(cookie, len(body)).encode() + body)
        status, _, _ = read_answer(conn)
        conn.close()
        if status == 302:
            started.set()

    for _ in range(64):
        forever(one)
    started.wait()


def main():
    mode, port = sys.argv[1], int(sys.argv[2])
    if mode == "unread":
        unread(port)
    elif mode == "beside":
        beside(port)
    elif mode == "login":
        login(port, sys.argv[3], sys.argv[4])
    else:
        sys.exit("unknown flood " + mode)
    print("ready", flush=True)
    while True:
        time.sleep(3600)


if __name__ == "__main__":
    main()
