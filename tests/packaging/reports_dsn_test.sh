#!/usr/bin/env bash
# The reports database that `sudo scripts/run` sets up is the one its server
# sees: scripts/install-deps --server-reports-dsn, run as root for a caller
# of sudo, registers the data source "Quorvella" in root's own odbc.ini (what
# the driver manager of a server running as root reads), with its database
# in the server's data folder, made readable by root alone; the tool, as
# root on that data folder, connects to it without a login. Root's home is
# a tmpfs in a private mount namespace, so the machine's odbc.ini stays as it
# was. After the data folder was emptied the database is made again,
# private.
# A service beside it (qvserver without -console), set to the same name,
# reads the system's sources alone: its report rows go into the database
# the system's source names, and its start says which one that is.
#
# reports_dsn_test.sh SOURCE_DIR BUILD_DIR. Exits 77, skipped, without root,
# unshare, odbcinst or the SQLite ODBC driver.
set -euo pipefail
src=$1 build=$2
if [ "$(id -u)" -ne 0 ] || ! command -v unshare >/dev/null 2>&1 || ! command -v odbcinst >/dev/null 2>&1 ||
  ! odbcinst -q -d -n SQLite3 >/dev/null 2>&1; then
  echo "SKIP: needs root, unshare, odbcinst and the SQLite3 ODBC driver"
  exit 77
fi
if [ "${1:-}" != --inside ]; then
  exec unshare --mount --propagation private "$0" --inside "$src" "$build"
fi
src=$2 build=$3
home="$(getent passwd root | cut -d: -f6)"
mount -t tmpfs tmpfs "$home"
data="$(mktemp -d "${TMPDIR:-/tmp}/qv-dsn.XXXXXX")"
trap 'rm -rf "$data"' EXIT
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# As `sudo scripts/run` calls it: the caller of sudo is someone else.
out=$(env -u ODBCINI HOME="$home" SUDO_USER=nobody QUORVELLA_HOME="$data" "$src/scripts/install-deps" \
  --server-reports-dsn 2>&1) || fail "install-deps --server-reports-dsn: $out"
grep -qx "Database=$data/reports.db" "$home/.odbc.ini" 2>/dev/null ||
  fail "root's odbc.ini names no database in the data folder: $(cat "$home/.odbc.ini" 2>&1)"
[ "$(stat -c '%a %U' "$data/reports.db" 2>&1)" = "600 root" ] ||
  fail "the database is not root's alone: $(stat -c '%a %U' "$data/reports.db" 2>&1)"
tool=$(env -u ODBCINI HOME="$home" QUORVELLA_HOME="$data" ASAN_OPTIONS=detect_leaks=0 "$build/quorvella" \
  -setup_odbc -odbc_data_source Quorvella 2>&1) || fail "the tool as root does not connect to the source: $tool"
[ "$(stat -c '%a' "$data/reports.db")" = 600 ] || fail "the database did not stay private once used"

# After scripts/run --fresh emptied the folder, the source's database is
# made again, private, before the server or the driver could make it open
# to others.
rm -rf "$data"
mkdir -m 0700 "$data"
out=$(env -u ODBCINI HOME="$home" SUDO_USER=nobody QUORVELLA_HOME="$data" "$src/scripts/install-deps" \
  --server-reports-dsn 2>&1) || fail "install-deps after the folder was emptied: $out"
[ "$(stat -c '%a %U' "$data/reports.db" 2>&1)" = "600 root" ] ||
  fail "the database was not made again private: $(stat -c '%a %U' "$data/reports.db" 2>&1)"

# Run again, the source stays as it is, and says so; another folder's
# database is not made for a source that does not name it.
out=$(env -u ODBCINI HOME="$home" SUDO_USER=nobody QUORVELLA_HOME="$data/other" "$src/scripts/install-deps" \
  --server-reports-dsn 2>&1)
grep -q "already has an ODBC data source Quorvella" <<<"$out" || fail "a second run did not say the source stays: $out"
grep -qx "Database=$data/reports.db" "$home/.odbc.ini" || fail "a second run changed the source"
[ ! -e "$data/other/reports.db" ] || fail "a database was made that no source names"

# A service (qvserver without -console) beside that console server, set to
# the same name "Quorvella" as a service of an earlier package was, where the
# system's sources name its own database: it reads the system's sources
# alone, says which database it uses, and a report imported into its SQL
# database is a row there, none in root's own source's database.
rows() {
  local table total=0
  for table in $(sqlite3 "$1" "select name from sqlite_master where type = 'table'" 2>/dev/null); do
    total=$((total + $(sqlite3 "$1" "select count(*) from \"$table\"")))
  done
  echo "$total"
}
if command -v sqlite3 >/dev/null 2>&1 && command -v python3 >/dev/null 2>&1; then
  service="$(mktemp -d "${TMPDIR:-/tmp}/qv-service.XXXXXX")"
  server=
  trap '[ -z "$server" ] || kill -TERM "$server" 2>/dev/null || true; rm -rf "$data" "$service"' EXIT
  mkdir -m 0700 "$service/home" "$service/sys" "$service/tool" "$service/made"
  cp /etc/odbcinst.ini "$service/sys/odbcinst.ini"
  printf '[Quorvella]\nDriver=SQLite3\nDatabase=%s/reports.db\n' "$service/home" >"$service/sys/odbc.ini"
  printf '%s\n' 'Service-pass-1' >"$service/pw"
  chmod 0600 "$service/pw"
  as_service() { env -u ODBCINI HOME="$home" ODBCSYSINI="$service/sys" ASAN_OPTIONS=detect_leaks=0 "$@"; }
  out=$(as_service ODBCINI="$service/sys/odbc.ini" QUORVELLA_HOME="$service/home" "$build/quorvella" \
    -setup_odbc -odbc_data_source Quorvella 2>&1) || fail "the service's setting: $out"
  grep -q "saved in the data folder $service/home\." <<<"$out" || fail "-setup_odbc does not say which data folder: $out"
  checkout_rows="$(rows "$data/reports.db")"
  port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
  web="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
  as_service QUORVELLA_HOME="$service/home" "$build/qvserver" -listen_address 127.0.0.1 -control_port "$port" \
    -web_access_port "$web" -admin_password_file "$service/pw" </dev/null >"$service/out" 2>&1 &
  server=$!
  # Bounded by the test's time-out: the open port is the event waited on.
  until python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 1)" 2>/dev/null; do
    kill -0 "$server" 2>/dev/null || break
    sleep 0.2
  done
  before="$(rows "$service/home/reports.db")"
  tool() {
    as_service QUORVELLA_HOME="$service/tool" "$build/quorvella" "$@" -host 127.0.0.1 -port "$port" -user vovad \
      -password_file "$service/pw" -accept_new_server 2>&1
  }
  made=$(as_service QUORVELLA_HOME="$service/tool" "$build/quorvella" -analyze -dir "$src/scripts" \
    -save_report "$service/made/" 2>&1) || fail "the tool made no report: $made"
  out=$(tool -server_import_reports -reports_dir "$service/made" -mode SQL) || fail "the service imports nothing: $out"
  kill -TERM "$server" 2>/dev/null || true
  wait "$server" || true
  server=
  grep -q "qvserver: SQL reports database: $service/home/reports.db, ODBC data source \"Quorvella\" of $service/sys/odbc.ini" \
    "$service/out" || fail "the service does not say which database it writes to: $(cat "$service/out")"
  after="$(rows "$service/home/reports.db")"
  [ "$after" -gt "$before" ] || fail "the report's row is not in the service's database ($before rows, then $after): $out"
  [ "$(rows "$data/reports.db")" = "$checkout_rows" ] ||
    fail "the service wrote into root's own source's database $data/reports.db"
fi
exit "$failed"
