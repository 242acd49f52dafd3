#!/usr/bin/env bash
# Remakes the data folder of this folder with the programs of a build:
# make-upgrade.sh BUILD_DIR. Everything runs under /tmp/qvupgrade, so the
# paths inside the files stay the same from one run to the next.
#
# The server's profile holds the command "pub" over /tmp/qvupgrade/tree with
# an "Execute Custom Command" action (/usr/bin/touch /tmp/qvupgrade/proof)
# that no one is recorded to have set, as one set before the server recorded
# authors is stored, and the account "editor" (-server_add_user's bits).
# The action is put in with the server stopped, through the build's own
# library; then the server starts on the folder, the editor runs the command
# (the action is refused) and the server stops, writing the folder again.
set -euo pipefail
bin="$(cd "$1" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
src="$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$bin/CMakeCache.txt")"
work=/tmp/qvupgrade
rm -rf "$work"
mkdir -p "$work/home" "$work/tool-home" "$work/tree/sub"
chmod 0700 "$work/home"
printf 'one\n' >"$work/tree/a.txt"
printf 'two\n' >"$work/tree/sub/b.txt"

cat >"$work/plant.cpp" <<'CPP'
#include <cstdio>
#include "libplinth/KVX_ConfigObj.h"
#include "libqvmodel/commands/KVX_SizeAction.h"
#include "libqvmodel/commands/KVX_SizeActionList.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
// plant: adds the action to "pub" of $QUORVELLA_HOME's profile, no author.
int main() {
  KVP_Config config(135);
  KVX_ConfigObj params("Params");
  KVX_SizeConfigUser user(&config, &params);
  uint32_t error = 0;
  if (!config.Init("quorvl", &error) || !config.LoadConfig(&error) || !user.Init(&config, nullptr, &error) ||
      !user.LoadConfig(&config, &error))
    return 3;
  KVX_SizeCommand* command = nullptr;
  KVX_SizeAction* action = nullptr;
  if (!user.GetCommand("pub", &command) || !command->GetActionList()->AddAction(&action)) return 4;
  action->SetActionType(5);
  action->SetActionValue("/usr/bin/touch /tmp/qvupgrade/proof");
  command->GetActionList()->SetActionsMode(1);
  if (!user.SaveConfig(&error)) return 5;
  printf("planted\n");
  return 0;
}
CPP
# A build with sanitizers: the client links them too.
sanitize=()
if grep -q '^QV_SANITIZE:BOOL=ON' "$bin/CMakeCache.txt"; then sanitize=(-fsanitize=address,undefined); fi
c++ -std=c++20 "${sanitize[@]}" -I"$src" "$work/plant.cpp" -L"$bin" -lqvcore -Wl,-rpath,"$bin" -o "$work/plant"

free() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
port=$(free)
web=$(free)
printf 'Upgrade-admin 1\n' >"$work/admin.pw"
printf 'Upgrade-editor 1\n' >"$work/editor.pw"
serve() {
  QUORVELLA_HOME="$work/home" "$bin/qvserver" -console -listen_address 127.0.0.1 -control_port "$port" \
    -web_access_port "$web" -web_http -admin_password_file "$work/admin.pw" </dev/null >>"$work/server.log" 2>&1 &
  server=$!
  until grep -c "Initialization Completed" "$work/server.log" | grep -qx "$1"; do
    kill -0 "$server"
    sleep 0.2
  done
}
tool() { QUORVELLA_HOME="$work/tool-home" "$bin/quorvella" "$@" -host 127.0.0.1 -port "$port" -accept_new_server; }
serve 1
tool -server_add_command pub -dir "$work/tree" -user vovad -password_file "$work/admin.pw"
tool -server_add_user -user_name editor -user_password_file "$work/editor.pw" -user vovad -password_file "$work/admin.pw"
kill -INT "$server"
wait "$server"
QUORVELLA_HOME="$work/home" "$work/plant"
serve 2
tool -server_execute_command pub -user editor -password_file "$work/editor.pw" || true
kill -INT "$server"
wait "$server"
test ! -e "$work/proof"
cp "$work/home/profile.qvx" "$work/home/secret.key" "$here/"
