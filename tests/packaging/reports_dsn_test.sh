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
exit "$failed"
