#!/usr/bin/python3
"""SMTP sink for tests: listens on loopback, keeps each message as a file.

smtp_sink.py PORT OUTDIR [--user NAME --password TEXT] [--cert FILE --key FILE]

With --user every mail needs AUTH with that account (allowed without TLS).
With --cert the server offers STARTTLS with that certificate.
Each message lands as OUTDIR/mail-NNN.eml, headed by X-Envelope-From and
X-Envelope-To lines; each AUTH tried, right or wrong, as OUTDIR/auth-NNN.txt
holding "login password". "READY" on stdout once it listens; it runs until stdin
closes or it is terminated.
"""
import argparse
import os
import ssl
import sys

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword


class Sink:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        path = os.path.join(self.folder, "mail-%03d.eml" % self.count)
        data = envelope.original_content or envelope.content
        if isinstance(data, str):
            data = data.encode()
        with open(path + ".tmp", "wb") as out:
            out.write(("X-Envelope-From: %s\r\n" % envelope.mail_from).encode())
            out.write(("X-Envelope-To: %s\r\n" % ",".join(envelope.rcpt_tos)).encode())
            out.write(data)
        os.rename(path + ".tmp", path)
        return "250 OK"


def make_authenticator(user, password, folder):
    tries = [0]

    def check(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and auth_data.login == user.encode()
              and auth_data.password == password.encode())
        if isinstance(auth_data, LoginPassword):
            tries[0] += 1
            path = os.path.join(folder, "auth-%03d.txt" % tries[0])
            with open(path + ".tmp", "wb") as out:
                out.write(auth_data.login + b" " + auth_data.password)
            os.rename(path + ".tmp", path)
        return AuthResult(success=ok, handled=False)
    return check


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("port", type=int)
    parser.add_argument("folder")
    parser.add_argument("--user")
    parser.add_argument("--password", default="")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()

    options = {}
    if args.user:
        options.update(authenticator=make_authenticator(args.user, args.password, args.folder),
                       auth_required=True, auth_require_tls=False)
    if args.cert:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)
        options.update(tls_context=context, require_starttls=False)
    controller = Controller(Sink(args.folder), hostname="127.0.0.1", port=args.port, **options)
    controller.start()
    print("READY", flush=True)
    try:
        sys.stdin.read()
    finally:
        controller.stop()


if __name__ == "__main__":
    main()
