#!/usr/bin/env bash
# A newcomer's first client start, on a real X server (run under xvfb-run):
# `qvconsole -host -port -user` on a fresh home with no saved password opens
# the connect dialog with those values; the password is typed with the
# keyboard, the first contact is answered Yes with the keyboard, the client
# logs in and saves the connection at once. Leaves a picture of each step in
# the folder given (default: the current one).
#   client_first_start_x11.sh <qvserver> <qvconsole> [picture folder]
set -euo pipefail
qvserver=$1
qvconsole=$2
shots=${3:-.}
for tool in xdotool xwd xwdtopnm pnmtopng; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool missing"; exit 77; }
done
[ -n "${DISPLAY:-}" ] || { echo "skipped: no X display"; exit 77; }
mkdir -p "$shots"

work=$(mktemp -d)
server_pid=
client_pid=
cleanup() {
  [ -n "$client_pid" ] && kill "$client_pid" 2>/dev/null || true
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

password='First-hour 7'
mkdir -p "$work/server" "$work/client"
printf '%s\n' "$password" >"$work/admin.pw"
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
port=$(free_port)
web_port=$(free_port)

# Waits (bounded) until the file holds the text.
wait_text() {
  local file=$1 text=$2
  for _ in $(seq 1 600); do
    grep -qF -- "$text" "$file" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "FAIL: '$text' never appeared in $file" >&2
  cat "$file" >&2 || true
  return 1
}

# The first window whose name matches, waited for (bounded: tenths of a
# second, 600 by default).
find_window() {
  local name=$1 tries=${2:-600} found
  for _ in $(seq 1 "$tries"); do
    found=$(xdotool search --onlyvisible --name "$name" 2>/dev/null | head -1)
    [ -n "$found" ] && { echo "$found"; return 0; }
    sleep 0.1
  done
  echo "FAIL: no window named $name" >&2
  return 1
}

# A picture of the window once it is painted (without a window manager a
# window just mapped, or the part a closed box uncovered, stays black a while).
shot() {
  local name=$1 window=$2
  for _ in $(seq 1 20); do
    xwd -id "$window" -silent | xwdtopnm 2>/dev/null >"$work/shot.ppm" || true
    if python3 - "$work/shot.ppm" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
# P6 header: magic, width, height, maxval, then the pixels.
parts = data.split(maxsplit=4)
pixels = parts[4] if len(parts) == 5 else b''
black = sum(1 for i in range(0, len(pixels) - 2, 3 * 7) if pixels[i:i + 3] == b'\0\0\0')
sys.exit(0 if pixels and black * 7 * 3 < len(pixels) // 20 else 1)
PY
    then
      break
    fi
    sleep 0.1
  done
  pnmtopng <"$work/shot.ppm" >"$shots/$name.png"
}

QUORVELLA_HOME="$work/server" "$qvserver" -console -listen_address 127.0.0.1 -control_port "$port" \
  -web_access_port "$web_port" -admin_password_file "$work/admin.pw" </dev/null >"$work/server.out" 2>&1 &
server_pid=$!
wait_text "$work/server.out" "Initialization Completed"

QT_QPA_PLATFORM=xcb QUORVELLA_HOME="$work/client" "$qvconsole" -host 127.0.0.1 -port "$port" -user vovad \
  >"$work/client.out" 2>&1 &
client_pid=$!

# The connect dialog, with the server and user of the command line.
dialog=$(find_window '^Connect to Quorvella Server$') || exit 1
xdotool windowactivate --sync "$dialog" 2>/dev/null || xdotool windowfocus --sync "$dialog"
shot client_first_start_connect_dialog "$dialog"
# The focus starts on the first empty field: the password. On a busy
# machine keys typed before the dialog has the focus are lost: the dialog
# then stays, and the password is typed again over what reached it.
question=""
for _ in 1 2 3; do
  xdotool windowfocus --sync "$dialog" 2>/dev/null || true
  xdotool key ctrl+a
  xdotool type --delay 20 "$password"
  xdotool key Return
  question=$(find_window '^Unknown Server$' 150) && break
done
[ -n "$question" ] || { echo "FAIL: no first-contact question" >&2; cat "$work/client.out" >&2; exit 1; }

# The first contact: Yes.
xdotool windowactivate --sync "$question" 2>/dev/null || xdotool windowfocus --sync "$question"
shot client_first_start_unknown_server "$question"
xdotool key alt+y

wait_text "$work/server.out" "Connected: vovad@"
wait_text "$work/client/known_servers" "127.0.0.1:$port "
# Saved while the window is open, not only when it closes.
for _ in $(seq 1 600); do
  [ -s "$work/client/_client.qvx" ] && grep -qF "127.0.0.1" "$work/client/_client.qvx" && break
  sleep 0.1
done
grep -qF "127.0.0.1" "$work/client/_client.qvx" || { echo "FAIL: the connection is not saved" >&2; exit 1; }
if grep -qi "cannot login\|cannot communicate" "$work/client.out"; then
  echo "FAIL: the client says it cannot log in" >&2
  cat "$work/client.out" >&2
  exit 1
fi
main=$(find_window '^Quorvella Client') || exit 1
xdotool windowactivate --sync "$main" 2>/dev/null || true
shot client_first_start_connected "$main"
echo "ok: pictures in $shots"
