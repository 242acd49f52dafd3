#!/usr/bin/env bash
# scripts/run as root (sudo) in a checkout of another user, as a user who
# clones into his home and runs the README's first line: the server runs as
# that user on a data folder the server accepts, the README's next line (the
# tool's login with the password file) reaches it, root's own odbc.ini gets
# no source, what an earlier run as root left in build/ is given back, the
# same line run afterwards by the user himself starts again, and he can
# remove his clone. A checkout of root's own inside that user's home is
# refused by the server's folder check before anything is registered.
#
# The user exists only inside a private mount namespace (its own passwd and
# group files, root's home a tmpfs), so the machine stays as it was. The
# programs are this build's (QV_RUN_PROGRAMS): nothing is built here.
#
# run_other_user_test.sh SOURCE_DIR BUILD_DIR. Exits 77, skipped, without
# root, unshare or runuser.
set -euo pipefail
if [ "$(id -u)" -ne 0 ] || ! command -v unshare >/dev/null 2>&1 || ! command -v runuser >/dev/null 2>&1; then
  echo "SKIP: needs root, unshare and runuser"
  exit 77
fi
if [ "${1:-}" != --inside ]; then
  exec unshare --mount --propagation private "$0" --inside "$@"
fi
src=$2 build=$3
scratch="$(mktemp -d "${TMPDIR:-/tmp}/qv-run.XXXXXX")"
server=
stop_server() {
  [ -n "$server" ] || return 0
  # The script's process (runuser under root) and the server under it.
  local pids
  pids="$server $(pgrep -P "$server" || true)"
  kill -TERM $pids 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  server=
}
trap 'stop_server; rm -rf "$scratch"' EXIT
chmod 0755 "$scratch"
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# The user, his home and his clone (the scripts are all a run takes when
# the programs are built already).
user=qvrunner
uid=4291
while getent passwd "$uid" >/dev/null || getent group "$uid" >/dev/null; do uid=$((uid + 1)); done
home="$scratch/home"
mkdir -m 0755 "$home"
cp /etc/passwd "$scratch/passwd"
cp /etc/group "$scratch/group"
echo "$user:x:$uid:$uid::$home:/bin/sh" >>"$scratch/passwd"
echo "$user:x:$uid:" >>"$scratch/group"
mount --bind "$scratch/passwd" /etc/passwd
mount --bind "$scratch/group" /etc/group
root_home="$(getent passwd root | cut -d: -f6)"
mount -t tmpfs tmpfs "$root_home"
clone="$home/clone"
mkdir -p "$clone"
cp -r "$src/scripts" "$clone/scripts"
(umask 077; printf '%s\n' 'Choose-a-password-1' >"$home/.qv-password")
chown -R "$user:" "$home"
# What an earlier run as root left: a build folder of root's inside.
mkdir -p "$clone/build/release/home"
chmod 0700 "$clone/build/release/home"
# And a hard link the user made there to a file of root's elsewhere: not
# something a run made, so it stays root's.
echo secret >"$scratch/roots-file"
ln "$scratch/roots-file" "$clone/build/roots-link"
as_user() { runuser -u "$user" -- env -u SUDO_USER -u ODBCINI ASAN_OPTIONS=detect_leaks=0 "$@"; }
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
wait_port() {
  # Bounded by the test's time-out: the open port is the event waited on.
  until python3 -c "import socket; socket.create_connection(('127.0.0.1', $1), 1)" 2>/dev/null; do
    kill -0 "$server" 2>/dev/null || return 1
    sleep 0.2
  done
}
login() {
  as_user QUORVELLA_HOME="$home/tool" "$build/quorvella" -server_status -host 127.0.0.1 -port "$1" -user vovad \
    -password_file "$home/.qv-password" -accept_new_server 2>&1
}

# The README's first line under sudo, in the user's clone.
port="$(free_port)"
env -u SUDO_USER ASAN_OPTIONS=detect_leaks=0 QV_RUN_PROGRAMS="$build" "$clone/scripts/run" \
  -admin_password_file "$home/.qv-password" -control_port "$port" -web_access_port "$(free_port)" \
  </dev/null >"$scratch/run.log" 2>&1 &
server=$!
if wait_port "$port"; then
  out=$(login "$port") || fail "the README's tool line does not reach the server: $out"
else
  fail "sudo scripts/run in $user's clone started no server: $(cat "$scratch/run.log")"
fi
stop_server
grep -q "running the server as $user" "$scratch/run.log" || fail "the run does not say whose server it runs: $(cat "$scratch/run.log")"
grep -q "starting qvserver as $user " "$scratch/run.log" || fail "the server did not run as $user: $(cat "$scratch/run.log")"
[ "$(stat -c %U "$scratch/roots-file")" = root ] || fail "a file of root's the user linked into build/ was given to him"
rm -f "$clone/build/roots-link"
left="$(find "$clone" ! -user "$user" -printf '%u %p\n')"
[ -z "$left" ] || fail "the run left files in the clone that are not $user's: $left"
[ ! -e "$root_home/.odbc.ini" ] || fail "root's own odbc.ini got a source: $(cat "$root_home/.odbc.ini")"
grep -qx "Database=$clone/build/release/home/reports.db" "$home/.odbc.ini" 2>/dev/null ||
  fail "$user's own source names no database in the data folder: $(cat "$home/.odbc.ini" 2>&1)"

# The README's first-steps line, by the user himself afterwards.
port="$(free_port)"
as_user QV_RUN_PROGRAMS="$build" "$clone/scripts/run" -admin_password_file "$home/.qv-password" \
  -control_port "$port" -web_access_port "$(free_port)" </dev/null >"$scratch/run2.log" 2>&1 &
server=$!
if wait_port "$port"; then
  out=$(login "$port") || fail "the tool does not reach the user's own run: $out"
else
  fail "scripts/run by $user after the sudo run started no server: $(cat "$scratch/run2.log")"
fi
stop_server
out=$(as_user rm -rf "$clone" 2>&1) || fail "$user cannot remove his clone: $out"

# A checkout of root's inside the user's home: the server refuses the data
# folder, the script says what to do, and nothing is registered for root.
rootclone="$home/rootclone"
mkdir -p "$rootclone"
cp -r "$src/scripts" "$rootclone/scripts"
code=0
out=$(env -u SUDO_USER ASAN_OPTIONS=detect_leaks=0 QV_RUN_PROGRAMS="$build" "$rootclone/scripts/run" </dev/null 2>&1) || code=$?
[ "$code" -eq 1 ] || fail "a refused data folder ended with $code: $out"
grep -q "cannot use its data folder.*owned by user $user" <<<"$out" || fail "the refusal does not say why: $out"
grep -q "run scripts/run as the user who owns" <<<"$out" || fail "the refusal does not say what to do: $out"
[ ! -e "$root_home/.odbc.ini" ] || fail "a refused run registered root's source: $(cat "$root_home/.odbc.ini")"
exit "$failed"
