#!/usr/bin/env bash
# The server package installed, removed and purged by dpkg as an
# administrator does it, inside a private mount namespace (deb_test.sh runs
# this under `unshare --mount`): /etc, /usr and /var are overlays on a scratch
# folder, so the machine's own packages, data sources and files stay as they
# were.
#
# - An ODBC data source "QuorvellaService" that was there before (the
#   administrator's own) is neither changed by the install nor removed by
#   remove or purge.
# - A source the package registered carries its mark; remove keeps it, purge
#   removes it.
# - The lines of docs/installing.md, "The Debian packages", on a machine without the
#   packages: its apt line installs what its next lines run (the tool's
#   login with the first administrator password file included), with apt
#   and no download.
# - The first administrator password the service writes serves as the
#   tool's password file as it is.
# - A checkout's console server beside the service (`sudo scripts/run`
#   registers root's own source "Quorvella" with its database in the
#   checkout): the service set to the package's source saves into
#   /var/lib/quorvella/reports.db, and the checkout's database stays as it
#   was. Root's home is a tmpfs here.
# - A service upgraded from a package of the old shared source name
#   "Quorvella", still set to it, with root's own "Quorvella" there: its
#   report rows go into /var/lib/quorvella/reports.db, and it says so.
# - Purge removes the secrets the server made (tls/, secret.key,
#   initial-admin-password) and the enable link of `systemctl enable`, and
#   leaves its profile and the reports database; remove keeps the link.
# - The next build of the tool's packages installs as an upgrade, and this
#   build's over it as a downgrade, which apt makes only when allowed.
#
# deb_install_check.sh SCRATCH DEB_DIR VERSION INSTALLING_DOC (docs/installing.md). Exits 77 when the
# overlays cannot be mounted.
set -euo pipefail
scratch=$1 debs=$2 version=$3 readme=$4
src="$(cd "$(dirname "$0")/../.." && pwd)"
for top in etc usr var; do
  mkdir -p "$scratch/ovl/$top/up" "$scratch/ovl/$top/work"
  if ! mount -t overlay overlay -o "lowerdir=/$top,upperdir=$scratch/ovl/$top/up,workdir=$scratch/ovl/$top/work" "/$top"; then
    echo "SKIP: cannot mount an overlay over /$top"
    exit 77
  fi
done
# No service manager of the machine is asked to reload or restart anything.
if [ -d /run/systemd ]; then mount -t tmpfs tmpfs /run/systemd; fi

failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
deb() { echo "$debs/${1}_${version}_amd64.deb"; }
data=/var/lib/quorvella
# The source's lines; nothing when there is none (odbcinst then prints its
# failure on standard output).
source_text() {
  local text
  if text="$(odbcinst -q -s -l -n QuorvellaService 2>/dev/null)"; then echo "$text"; fi
}
dpkg_do() {
  if ! dpkg "$@" >>"$scratch/dpkg.log" 2>&1; then
    tail -n 30 "$scratch/dpkg.log"
    fail "dpkg $*"
  fi
}
install_all() { dpkg_do -i "$(deb libqvcore18)" "$(deb quorvella)" "$(deb quorvella-server)"; }

# The administrator's own source, there before the package.
odbcinst -u -s -l -n QuorvellaService >/dev/null 2>&1 || true
printf '[QuorvellaService]\nDescription=The administrator'"'"'s reports\nDriver=SQLite3\nDatabase=/srv/admin-reports.db\n' \
  >"$scratch/admin.ini"
odbcinst -i -s -l -f "$scratch/admin.ini" >/dev/null
own="$(source_text)"
grep -qx 'Database=/srv/admin-reports.db' <<<"$own" || fail "the administrator's source was not registered: $own"
install_all
[ "$(source_text)" = "$own" ] || fail "the install changed the administrator's source: $(source_text)"
dpkg_do -r quorvella-server
[ "$(source_text)" = "$own" ] || fail "remove deleted the administrator's source: $(source_text)"
dpkg_do -P quorvella-server
[ "$(source_text)" = "$own" ] || fail "purge deleted the administrator's source: $(source_text)"

# Without a source the package registers its own, and the service makes its
# data folder. Nothing of the project is left installed: the installing document's apt
# line alone brings what its next lines run.
odbcinst -u -s -l -n QuorvellaService >/dev/null 2>&1 || true
dpkg_do -P quorvella libqvcore18
# The lines of the installing document's block under "## The Debian packages", as a user pastes
# them; "sudo " is left out (this runs as root).
readme_block() {
  awk '/^## The Debian packages/ { section = 1 } section && /^```sh/ { block = 1; next } block && /^```/ { exit } block { print }' \
    "$readme" | sed 's/^sudo //'
}
apt_line="$(readme_block | grep '^apt install ' || true)"
tool_line="$(readme_block | grep '^quorvella ' || true)"
[ -n "$apt_line" ] && [ -n "$tool_line" ] || fail "the installing document's block has no apt line or no tool line"
apt_line="${apt_line//.\/build\/package\//$debs/}"
apt_line="${apt_line//18.4.12+\*/$version}"
# apt's own confirmation is answered; what the packages need is installed.
if ! env DEBIAN_FRONTEND=noninteractive PATH=/usr/sbin:/usr/bin:/sbin:/bin \
    bash -c "${apt_line/apt install/apt-get install -y}" >"$scratch/apt.log" 2>&1; then
  tail -n 30 "$scratch/apt.log"
  fail "the installing document's apt line: $apt_line"
fi
PATH=/usr/sbin:/usr/bin:/sbin:/bin command -v quorvella >/dev/null ||
  fail "the installing document's apt line installs no quorvella, which its next line runs"
grep -qx 'RegisteredBy=quorvella-server' <<<"$(source_text)" || fail "the package registered no source: $(source_text)"
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
port="$(free_port)"
web_port="$(free_port)"
start_service() {
  env -u QUORVELLA_HOME -u LD_LIBRARY_PATH -u ODBCINI /usr/bin/qvserver -listen_address 127.0.0.1 \
    -control_port "$port" -web_access_port "$web_port" </dev/null >>"$scratch/service.log" 2>&1 &
  server=$!
  # Bounded by the test's time-out: the open port is the event waited on.
  until python3 -c "import socket,sys; socket.create_connection(('127.0.0.1', $port), 1)" 2>/dev/null; do
    kill -0 "$server" 2>/dev/null || break
    sleep 0.2
  done
}
# The checkout's console server of `sudo scripts/run`: root's own source.
root_home="$(getent passwd root | cut -d: -f6)"
mount -t tmpfs tmpfs "$root_home"
checkout="$scratch/checkout/build/release/home"
env -u ODBCINI SUDO_USER=nobody QUORVELLA_HOME="$checkout" "$src/scripts/install-deps" --server-reports-dsn \
  >"$scratch/dsn.log" 2>&1 || fail "install-deps --server-reports-dsn: $(cat "$scratch/dsn.log")"
grep -qx "Database=$checkout/reports.db" "$root_home/.odbc.ini" 2>/dev/null ||
  fail "root's own source names no checkout database: $(cat "$root_home/.odbc.ini" 2>&1)"
start_service
# The installing document's line as it stands, on this server's port, without a terminal
# to answer the trust question.
tool=$(env -u LD_LIBRARY_PATH QUORVELLA_HOME="$scratch/tool" PATH=/usr/sbin:/usr/bin:/sbin:/bin \
  bash -c "$tool_line -port $port -accept_new_server" 2>&1) ||
  fail "the installing document's tool line does not log in with the first administrator password file: $tool_line: $tool"$'\n'"$(cat "$scratch/service.log")"
kill -TERM "$server" 2>/dev/null || true
wait "$server" || true
for made in tls/server.key tls/server.crt secret.key initial-admin-password profile.qvx; do
  [ -e "$data/$made" ] || fail "the service made no $data/$made"
done

# The service set to the package's source, as the installing document says, with root's
# own "Quorvella" there: the service's reports database is its own.
setup=$(env -u LD_LIBRARY_PATH -u ODBCINI ASAN_OPTIONS=detect_leaks=0 QUORVELLA_HOME="$data" PATH=/usr/sbin:/usr/bin:/sbin:/bin \
  quorvella -setup_odbc -odbc_data_source QuorvellaService 2>&1) || fail "the service's source: $setup"
start_service
# The installing document's login, listing the service's SQL reports: the service opens
# its database (and makes its tables).
show_line="${tool_line/-server_status/-server_show_reports -mode SQL}"
listed=$(env -u LD_LIBRARY_PATH QUORVELLA_HOME="$scratch/tool" PATH=/usr/sbin:/usr/bin:/sbin:/bin \
  bash -c "$show_line -port $port" 2>&1) || fail "the service lists no SQL reports: $listed"
kill -TERM "$server" 2>/dev/null || true
wait "$server" || true
[ -s "$data/reports.db" ] || fail "the service made no reports database in $data: $listed"$'\n'"$(cat "$scratch/service.log")"
[ -f "$checkout/reports.db" ] && [ ! -s "$checkout/reports.db" ] ||
  fail "the service wrote into the checkout's database $checkout/reports.db: $(ls -l "$checkout" 2>&1)"
touch "$data/reports.db"

# An upgrade from a package of the old shared name: it registered the system
# source "Quorvella" (with its mark) for the service's database, and the
# service's settings name "Quorvella"; root's own "Quorvella" of the
# checkout is there too, and would come first for a program that reads the
# user's sources. The service reads the system's alone and says which
# database it uses: a report imported into its SQL database is a row of
# /var/lib/quorvella/reports.db, the checkout's database stays empty.
rows() {
  local table total=0
  for table in $(sqlite3 "$1" "select name from sqlite_master where type = 'table'" 2>/dev/null); do
    total=$((total + $(sqlite3 "$1" "select count(*) from \"$table\"")))
  done
  echo "$total"
}
printf '[Quorvella]\nDescription=Quorvella reports database\nDriver=SQLite3\nDatabase=%s/reports.db\nRegisteredBy=quorvella-server\n' \
  "$data" >"$scratch/old.ini"
odbcinst -i -s -l -f "$scratch/old.ini" >/dev/null
# The earlier package's service setting, made where the service reads its
# sources (its web settings' connection test).
setup=$(env -u LD_LIBRARY_PATH ODBCINI=/etc/odbc.ini ASAN_OPTIONS=detect_leaks=0 QUORVELLA_HOME="$data" \
  PATH=/usr/sbin:/usr/bin:/sbin:/bin quorvella -setup_odbc -odbc_data_source Quorvella 2>&1) ||
  fail "the earlier package's service setting: $setup"
install_all
before="$(rows "$data/reports.db")"
: >"$scratch/service.log"
start_service
grep -q "SQL reports database: $data/reports.db, ODBC data source \"Quorvella\" of /etc/odbc.ini" "$scratch/service.log" ||
  fail "the upgraded service does not say which database it writes to: $(cat "$scratch/service.log")"
mkdir -p "$scratch/made"
made=$(env -u LD_LIBRARY_PATH ASAN_OPTIONS=detect_leaks=0 QUORVELLA_HOME="$scratch/tool" PATH=/usr/sbin:/usr/bin:/sbin:/bin \
  quorvella -analyze -dir /usr/share/doc/quorvella -save_report "$scratch/made/" 2>&1) || fail "the tool made no report: $made"
import_line="${tool_line/-server_status/-server_import_reports -reports_dir $scratch/made -mode SQL}"
imported=$(env -u LD_LIBRARY_PATH QUORVELLA_HOME="$scratch/tool" PATH=/usr/sbin:/usr/bin:/sbin:/bin \
  bash -c "$import_line -port $port" 2>&1) || fail "the upgraded service imports no report: $imported"
kill -TERM "$server" 2>/dev/null || true
wait "$server" || true
after="$(rows "$data/reports.db")"
[ "$after" -gt "$before" ] || fail "the report's row is not in $data/reports.db ($before rows, then $after): $imported"
[ -f "$checkout/reports.db" ] && [ ! -s "$checkout/reports.db" ] ||
  fail "the upgraded service wrote into the checkout's database $checkout/reports.db: $(ls -l "$checkout" 2>&1)"

# The link `systemctl enable qvserver` makes (docs/installing.md): remove
# keeps the administrator's choice, purge takes it.
wants=/etc/systemd/system/multi-user.target.wants
mkdir -p "$wants"
ln -sf /lib/systemd/system/qvserver.service "$wants/qvserver.service"
dpkg_do -r quorvella-server
[ -L "$wants/qvserver.service" ] || fail "remove deleted the enable link the administrator made"
grep -qx 'RegisteredBy=quorvella-server' <<<"$(source_text)" || fail "remove deleted the package's source"
for kept in tls/server.key secret.key initial-admin-password profile.qvx reports.db; do
  [ -e "$data/$kept" ] || fail "remove deleted $data/$kept"
done
dpkg_do -P quorvella-server
[ ! -L "$wants/qvserver.service" ] || fail "purge left the enable link $wants/qvserver.service"
[ -z "$(source_text)" ] || fail "purge left the package's source: $(source_text)"
for gone in tls secret.key initial-admin-password; do
  [ ! -e "$data/$gone" ] || fail "purge left the secret $data/$gone"
done
for kept in profile.qvx reports.db; do
  [ -e "$data/$kept" ] || fail "purge deleted $data/$kept"
done

# Two builds of one product version, as apt sees them: the tool's packages
# of the next build (these, repacked one revision later) install as an
# upgrade; this build's then are a downgrade, which apt makes only when
# allowed.
later="${version%+*}+$((${version##*+} + 1))"
for package in libqvcore18 quorvella; do
  dpkg-deb -R "$(deb "$package")" "$scratch/repack-$package"
  for file in "$scratch/repack-$package"/DEBIAN/control "$scratch/repack-$package"/DEBIAN/shlibs; do
    if [ -f "$file" ]; then sed -i "s/$version/$later/g" "$file"; fi
  done
  dpkg-deb -b "$scratch/repack-$package" "$scratch/later-$package.deb" >/dev/null
done
apt_order() {
  env DEBIAN_FRONTEND=noninteractive PATH=/usr/sbin:/usr/bin:/sbin:/bin apt-get install -y "$@" >"$scratch/order.log" 2>&1
}
installed() { dpkg-query -W -f '${Version}' "$1" 2>/dev/null; }
apt_order "$scratch/later-libqvcore18.deb" "$scratch/later-quorvella.deb" ||
  fail "the next build does not install over this one: $(tail -n 20 "$scratch/order.log")"
grep -q "Unpacking quorvella ($later) over ($version)" "$scratch/order.log" ||
  fail "the next build is no upgrade: $(cat "$scratch/order.log")"
if apt_order "$(deb libqvcore18)" "$(deb quorvella)"; then fail "apt downgraded without being allowed to"; fi
grep -q -- "--allow-downgrades" "$scratch/order.log" || fail "apt does not see a downgrade: $(cat "$scratch/order.log")"
[ "$(installed quorvella)" = "$later" ] || fail "a refused downgrade changed the tool: $(installed quorvella)"
apt_order --allow-downgrades "$(deb libqvcore18)" "$(deb quorvella)" ||
  fail "the allowed downgrade failed: $(tail -n 20 "$scratch/order.log")"
grep -q "downgrading quorvella from $later to $version" "$scratch/order.log" ||
  fail "dpkg does not say it downgrades: $(cat "$scratch/order.log")"
[ "$(installed quorvella)" = "$version" ] || fail "the downgrade left the tool at $(installed quorvella)"
exit "$failed"
