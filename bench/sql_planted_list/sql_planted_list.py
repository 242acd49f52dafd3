#!/usr/bin/python3
"""What a reports database filled by another writer costs the server.

Starts a console qvserver of the given build on a PostgreSQL data source
(scripts/pg-test-cluster start: ODBCINI and QV_TEST_PG_DSN), imports one report
the tool made, plants --rows rows into qv_reports with SQL alone (as another
writer of the database would), one row at the last id a server gives, two past
the range and a --body-mb MB body, then asks each door for the database's list
in turn: the tool's -server_show_reports -mode SQL (the answer the client reads
too), the web's report list, a store after the planted ids, and a view of the
planted body. For each: the time, what it answered, and the server's peak
resident memory during it (VmHWM, reset before each step).

  eval "$(scripts/pg-test-cluster start)"
  bench/sql_planted_list/sql_planted_list.py --bin build/test/bin [--rows 1000000]
"""
import argparse
import configparser
import http.cookiejar
import os
import re
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

PASSWORD = "Bench-planted-7"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def memory(pid, field):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1]) // 1024
    return 0


def reset_peak(pid):
    with open(f"/proc/{pid}/clear_refs", "w") as refs:
        refs.write("5")


def psql(ini, sql):
    host, port, db, user = ini["Servername"], ini["Port"], ini["Database"], ini.get("Username", "postgres")
    subprocess.run(["psql", "-h", host, "-p", port, "-U", user, "-d", db, "-v", "ON_ERROR_STOP=1", "-qc", sql],
                   check=True, stdout=subprocess.DEVNULL)


class Web:
    def __init__(self, port):
        self.base = f"https://127.0.0.1:{port}"
        context = ssl.create_default_context()
        context.check_hostname = False
        context.verify_mode = ssl.CERT_NONE
        self.jar = http.cookiejar.CookieJar()
        self.opener = urllib.request.build_opener(urllib.request.HTTPSHandler(context=context),
                                                  urllib.request.HTTPCookieProcessor(self.jar))
        self.sid = ""

    def get(self, path, timeout):
        with self.opener.open(self.base + path, timeout=timeout) as reply:
            return reply.read().decode("utf-8", "replace"), reply.geturl()

    def login(self, user):
        form, _ = self.get("/login", 60)
        token = re.search(r"name='token' value='([0-9a-f]+)'", form).group(1)
        body = urllib.parse.urlencode({"token": token, "username": user, "password": PASSWORD}).encode()
        with self.opener.open(self.base + "/login", data=body, timeout=60) as reply:
            page = reply.read().decode("utf-8", "replace")
            self.sid = (re.search(r"sid=([0-9a-f]+)", reply.geturl() + page) or [None, ""])[1]
        return bool(self.sid)


def step(server, name, work):
    reset_peak(server.pid)
    start = time.monotonic()
    try:
        said = work()
    except Exception as error:  # a door that does not answer is a figure too
        said = f"failed: {error}"
    seconds = time.monotonic() - start
    peak = memory(server.pid, "VmHWM")
    print(f"{name:<34} {seconds:8.1f} s  peak {peak:6d} MB  {said}", flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True, help="folder with qvserver and quorvella")
    parser.add_argument("--rows", type=int, default=1000000)
    parser.add_argument("--body-mb", type=int, default=200)
    parser.add_argument("--timeout", type=int, default=900, help="seconds a door is given to answer")
    args = parser.parse_args()
    dsn = os.environ.get("QV_TEST_PG_DSN")
    if not dsn or not os.environ.get("ODBCINI"):
        sys.exit("start a cluster first: eval \"$(scripts/pg-test-cluster start)\"")
    odbc = configparser.ConfigParser()
    odbc.read(os.environ["ODBCINI"])
    ini = odbc[dsn]
    psql(ini, "DROP SCHEMA public CASCADE; CREATE SCHEMA public")

    home = tempfile.mkdtemp(prefix="qv_planted_")
    env = dict(os.environ, QUORVELLA_HOME=home)
    password = os.path.join(home, "admin-pw")
    with open(password, "w") as f:
        f.write(PASSWORD + "\n")
    os.chmod(password, 0o600)
    qv = os.path.join(args.bin, "quorvella")
    # The test cluster trusts its local users: any password does.
    setup = subprocess.run([qv, "-setup_odbc", "-odbc_data_source", dsn, "-odbc_user",
                            ini.get("Username", "postgres")], env=dict(env, QUORVELLA_ODBC_PASSWORD="unused"),
                           stdin=subprocess.DEVNULL, capture_output=True, text=True)
    if setup.returncode != 0:
        sys.exit("-setup_odbc: " + setup.stdout + setup.stderr)
    control, web_port = free_port(), free_port()
    log = open(os.path.join(home, "server.log"), "w")
    server = subprocess.Popen([os.path.join(args.bin, "qvserver"), "-console", "-listen_address", "127.0.0.1",
                               "-control_port", str(control), "-web_access_port", str(web_port),
                               "-admin_password_file", password], env=env, stdin=subprocess.DEVNULL, stdout=log,
                              stderr=subprocess.STDOUT)
    login = ["-host", "127.0.0.1", "-port", str(control), "-user", "vovad", "-password_file", password,
             "-accept_new_server"]

    def tool(*words, timeout=None):
        timeout = timeout or args.timeout
        run = subprocess.run([qv, *words, *login], env=env, capture_output=True, text=True, timeout=timeout)
        return run

    try:
        for _ in range(600):
            if tool("-server_status", timeout=60).returncode == 0:
                break
            time.sleep(0.5)
        data = os.path.join(home, "data")
        for i in range(3000):
            os.makedirs(os.path.join(data, f"d{i % 50}"), exist_ok=True)
            with open(os.path.join(data, f"d{i % 50}", f"f{i}"), "wb") as f:
                f.write(b"x" * (i % 700))
        reports = os.path.join(home, "made")
        os.makedirs(reports)
        subprocess.run([qv, "-analyze", "-dir", data, "-save_report", os.path.join(reports, "made.qvr")], env=env,
                       check=True, stdout=subprocess.DEVNULL)
        imported = tool("-server_import_reports", "-reports_dir", reports, "-mode", "SQL")
        print("stored by the server:", imported.stdout.strip().splitlines()[-1:], flush=True)
        start = time.monotonic()
        psql(ini, "INSERT INTO qv_reports (report_id, report_type, report_status, report_date, report_time, "
                  "host_name, user_name, report_title, label, input_signature, input_description, total_files, "
                  f"total_space) SELECT 1000 + i, 202, 1, 20240501, 100000000, 'planted-host', 'planter', "
                  f"'Planted', 'planted', 'sig-planted', '/planted', 1, 100 FROM generate_series(0, {args.rows - 1}) i")
        psql(ini, "INSERT INTO qv_reports (report_id, report_type, label) VALUES (4294967294, 202, 'top'), "
                  "(4294967296, 202, 'past'), (4294967297, 202, 'past')")
        psql(ini, f"INSERT INTO qv_report_data VALUES (1000, convert_to(repeat('x', {args.body_mb} * 1048576), "
                  "'UTF8'))")
        print(f"planted {args.rows} rows, 3 at or past the last id and a {args.body_mb} MB body in "
              f"{time.monotonic() - start:.1f} s", flush=True)
        print(f"server at rest: {memory(server.pid, 'VmRSS')} MB resident", flush=True)

        def show():
            run = tool("-server_show_reports", "-mode", "SQL")
            lines = run.stdout.splitlines()
            listed = sum(1 for line in lines if re.match(r"^\d+ +\d{4}-", line))
            tail = [line for line in lines if "not shown" in line or "ignored" in line or "cannot" in line]
            return f"exit {run.returncode}, {listed} reports listed, {len(run.stdout)} bytes; " + " | ".join(tail)
        step(server, "tool -server_show_reports -mode SQL", show)

        web = Web(web_port)
        if not web.login("vovad"):
            print("web login failed", flush=True)
        else:
            def page():
                body, _ = web.get(f"/view_reports?sid={web.sid}&rm=1", args.timeout)
                rows = len(re.findall(r"<a class='nf' href='view_report\?", body))
                notes = re.findall(r"class='caption_note'>([^<]*)<", body)
                return f"{rows} rows, {len(body)} bytes; " + " | ".join(notes)
            step(server, "web view_reports?rm=1", page)

        def store():
            run = tool("-server_import_reports", "-reports_dir", reports, "-mode", "SQL")
            return run.stdout.strip().splitlines()[-1] if run.stdout.strip() else run.stderr.strip()
        psql(ini, "DELETE FROM qv_reports WHERE report_id = 1")
        psql(ini, "DELETE FROM qv_report_data WHERE report_id = 1")
        step(server, "store after the planted ids", store)

        def view():
            body, _ = web.get(f"/report_details?sid={web.sid}&rid=1000&rm=1", args.timeout)
            said = re.findall(r"class='(?:message|error)[^']*'>([^<]*)<", body)
            return f"{len(body)} bytes; " + " | ".join(said[:2])
        step(server, f"web view of a {args.body_mb} MB body", view)
    finally:
        server.terminate()
        try:
            server.wait(timeout=60)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
