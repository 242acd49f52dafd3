#!/usr/bin/env bash
# Remakes the stored files of this folder with the programs of a release
# build: make-stored.sh BUILD_DIR. Everything runs under /tmp/qvstored, so the
# paths inside the files stay the same from one run to the next; dates,
# times, host and user names are those of the run.
set -euo pipefail
bin="$(cd "$1" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
work=/tmp/qvstored
rm -rf "$work"
mkdir -p "$work/cli-home" "$work/tool-home" "$work/home" "$work/out"

# The tree: 4 folders (the root included), 7 files, 26896 bytes.
tree="$work/tree"
mkdir -p "$tree/docs/old" "$tree/media"
head -c 1000 /dev/zero >"$tree/readme.txt"
head -c 2500 /dev/zero >"$tree/docs/a.txt"
head -c 4096 /dev/zero >"$tree/docs/b.pdf"
head -c 300 /dev/zero >"$tree/docs/old/c.log"
head -c 12000 /dev/zero >"$tree/media/d.jpg"
head -c 7000 /dev/zero >"$tree/media/e.mp3"
: >"$tree/media/empty.dat"
find "$tree" -depth -exec touch -d '2021-03-04 05:06:07 UTC' {} +
touch -d '2020-01-02 03:04:05 UTC' "$tree/docs/old/c.log"
touch -d '2022-06-07 08:09:10 UTC' "$tree/media/d.jpg"

# The report file, as the command line tool saves it.
QUORVELLA_HOME="$work/cli-home" "$bin/quorvella" -analyze -dir "$tree" -title "Stored report" -label stored \
  -save_report "$work/out/"
cp "$work"/out/quorvella_report_*.qvr "$here/size_report.qvr"

# A small client that adds the analysis command with settings away from their
# defaults (the tool's -server_add_command sets only the inputs), built
# against the same build's library and headers.
src="$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$bin/CMakeCache.txt")"
cat >"$work/set_command.cpp" <<'CPP'
#include <cstdio>
#include <cstdlib>
#if __has_include("libqvmodel/commands/KVX_SizeCommand.h")
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvcore/client/KVX_QuorvellaInterface.h"
#else
#include "libqvmodel/KVX_SizeCommand.h"
#include "libqvcore/protocol/KVX_QuorvellaInterface.h"
#endif
// set_command PORT USER PASSWORD NAME INPUT
int main(int argc, char** argv) {
  if (argc != 6) return 2;
  KVX_QuorvellaInterface client;
  uint32_t status = 0, userId = 0, permissions = 0, id = 0;
  if (!client.Connect("127.0.0.1", static_cast<uint16_t>(atoi(argv[1])), 10000, &status)) return 3;
  if (!client.Login(argv[2], argv[3], &status, &userId, &permissions) || status != 1) return 4;
  if (!client.AddCommand(argv[4], &id)) return 5;
  KVX_SizeCommand command(nullptr);
  if (!client.GetCommand(id, &command)) return 6;
  command.AddInputDir(argv[5]);
  command.SetReportTitle("Stored tree");
  command.SetReportLevels(4);
  command.SetFilesPerDir(25);
  command.SetReportHistory(5);
  command.SetMaxScanThreads(2);
  command.SetSortingMode(1);
  command.SetExportLevels(2);
  command.SetExportPerLevel(15);
  if (!client.SetCommand(id, &command)) return 7;
  printf("%s - command added with id %u\n", argv[4], id);
  return 0;
}
CPP
c++ -std=c++20 -I"$src" "$work/set_command.cpp" -L"$bin" -lqvcore -Wl,-rpath,"$bin" -o "$work/set_command"

# The console server with one analysis command that has run once.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
printf 'Stored-admin 1\n' >"$work/admin.pw"
QUORVELLA_HOME="$work/home" "$bin/qvserver" -console -listen_address 127.0.0.1 -control_port "$port" \
  -admin_password_file "$work/admin.pw" </dev/null >"$work/server.log" 2>&1 &
server=$!
until grep -q "Initialization Completed" "$work/server.log"; do
  kill -0 "$server"
  sleep 0.2
done
login=(-host 127.0.0.1 -port "$port" -user vovad -password_file "$work/admin.pw" -accept_new_server)
"$work/set_command" "$port" vovad 'Stored-admin 1' Stored "$tree"
QUORVELLA_HOME="$work/tool-home" "$bin/quorvella" -server_execute_command Stored "${login[@]}"
# Ctrl+C: the server saves its profile on the way out.
kill -INT "$server"
wait "$server"
cp "$work/home/profile.qvx" "$work/home/secret.key" "$here/"
cp "$work/home/reports/report_index.qvx" "$here/report_index.qvx"
