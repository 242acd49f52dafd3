// The name entries of the client's command operations and of the wizard, as
// the window builds them.
#include "libtrestleui/KVX_EntryDlg.h"
#include "tools/qv_shots/shots.h"

QV_SHOT(client_command_name) {
  auto* dialog = new KVX_EntryDlg(nullptr, "Copy Command", 0);
  dialog->AddEntry("New Command Name", "Home Directories (weekly)", 130);
  return dialog;
}

QV_SHOT(client_wizard_user_name) {
  auto* dialog = new KVX_EntryDlg(nullptr, "Enter User Name", 0);
  dialog->AddEntry("User Name:", "", 130);
  return dialog;
}
