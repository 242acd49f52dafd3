#!/usr/bin/env bash
# The install rules as an administrator meets them. `cmake --install` of this
# build into a scratch root (DESTDIR) puts the programs, the libraries with
# their soname links, the unit and the PAM file where they belong; systemd
# accepts the installed unit as it stands; the installed server starts with no
# help to find its libraries and stops at its console's stop request.
#
# install_test.sh CMAKE BUILD_DIR SOURCE_DIR PREFIX BINDIR LIBDIR LIBRARY:SONAME...
# (BINDIR and LIBDIR as full paths under PREFIX). Exits 77, skipped, when all
# ran but the unit check, for want of systemd-analyze.
set -euo pipefail
cmake=$1 build=$2 source=$3 prefix=$4 bindir=$5 libdir=$6
shift 6

scratch="$(mktemp -d "${TMPDIR:-/tmp}/qv-install.XXXXXX")"
server=
cleanup() {
  if [ -n "$server" ]; then
    kill -KILL "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

dest="$scratch/root"
if ! DESTDIR="$dest" "$cmake" --install "$build" >"$scratch/install.log" 2>&1; then
  cat "$scratch/install.log"
  echo "FAIL: cmake --install (is the whole build done?)"
  exit 1
fi

# Libraries: the versioned file and its soname link beside it.
for pair in "$@"; do
  file="${pair%%:*}" soname="${pair##*:}"
  [ -f "$dest$libdir/$file" ] && [ ! -L "$dest$libdir/$file" ] || fail "no library $libdir/$file"
  [ "$(readlink "$dest$libdir/$soname" 2>/dev/null)" = "$file" ] || fail "no link $libdir/$soname -> $file"
done

# Programs: each finds the installed libraries, and only those, on its own.
for program in qvserver quorvella qvconsole; do
  exe="$dest$bindir/$program"
  if [ ! -x "$exe" ]; then
    fail "no program $bindir/$program"
    continue
  fi
  libs="$(env -u LD_LIBRARY_PATH ldd "$exe" 2>&1)" || true
  missing="$(grep "not found" <<<"$libs" || true)"
  [ -z "$missing" ] || fail "$program: a library is not found: $missing"
  own="$(grep -o "libqv[^ ]* => [^ ]*" <<<"$libs" || true)"
  [ -n "$own" ] || fail "$program: loads no libqvcore"
  while read -r name _ path; do
    [ -n "$name" ] || continue
    [ "$(readlink -f "$(dirname "$path")")" = "$(readlink -f "$dest$libdir")" ] ||
      fail "$program: loads $name from $path, outside the installed tree"
  done <<<"$own"
done

unit="$dest$prefix/lib/systemd/system/qvserver.service"
if [ ! -f "$unit" ]; then
  fail "no unit $prefix/lib/systemd/system/qvserver.service"
elif ! grep -qx "ExecStart=$bindir/qvserver" "$unit"; then
  fail "the unit does not start the installed program $bindir/qvserver"$'\n'"$(cat "$unit")"
fi
cmp -s "$source/packaging/pam.d/quorvella" "$dest/etc/pam.d/quorvella" || fail "no PAM file /etc/pam.d/quorvella"

# systemd's own check of the installed unit, with the installed tree as the
# root: the program it starts must be there. The system's units (the targets a
# service orders after) are laid beside it in a copy of the tree of hard links.
skipped=
if ! command -v systemd-analyze >/dev/null 2>&1 || [ ! -f /lib/systemd/system/sysinit.target ]; then
  skipped="systemd-analyze or the system's units are missing (scripts/install-deps --test installs systemd)"
elif [ -f "$unit" ]; then
  check="$scratch/verify"
  cp -al "$dest" "$check"
  mkdir -p "$check/lib/systemd/system"
  cp -an /lib/systemd/system/. "$check/lib/systemd/system/"
  rm -f "$check/lib/systemd/system/qvserver.service"
  if ! systemd-analyze verify --root="$check" qvserver.service >"$scratch/verify.log" 2>&1 ||
    grep -q "qvserver" "$scratch/verify.log"; then
    fail "systemd-analyze verify of the installed unit"$'\n'"$(cat "$scratch/verify.log")"
  fi
fi

# The installed server in a console on a fresh data folder: it starts, and it
# stops at a termination request with exit code 0.
home="$scratch/home"
mkdir -m 0700 "$home"
log="$scratch/server.log"
if [ -x "$dest$bindir/qvserver" ]; then
  # Free ports of the moment, so other servers of a parallel test run are never met.
  free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
  env -u LD_LIBRARY_PATH QUORVELLA_HOME="$home" "$dest$bindir/qvserver" -console -listen_address 127.0.0.1 \
    -control_port "$(free_port)" -web_access_port "$(free_port)" </dev/null >"$log" 2>&1 &
  server=$!
  # Bounded by the test's time-out; the line is the event waited on.
  until grep -q "Initialization Completed" "$log"; do
    if ! kill -0 "$server" 2>/dev/null; then break; fi
    sleep 0.1
  done
  if grep -q "Initialization Completed" "$log"; then
    kill -TERM "$server"
    code=0
    wait "$server" || code=$?
    server=
    [ "$code" -eq 0 ] || fail "the installed server ended with $code after a stop request"$'\n'"$(cat "$log")"
    [ -f "$home/profile.qvx" ] || fail "the installed server kept no profile in QUORVELLA_HOME"
  else
    code=0
    wait "$server" || code=$?
    server=
    fail "the installed server did not start (exit code $code)"$'\n'"$(cat "$log")"
  fi
fi

if [ "$failed" -ne 0 ]; then exit 1; fi
if [ -n "$skipped" ]; then
  echo "SKIPPED the unit check: $skipped"
  exit 77
fi
echo "installed tree checked: programs, libraries, unit, PAM file; the installed server started and stopped"
