// The options dialog, one picture per page, over a sample server
// configuration with set secrets, shortcuts and three accounts.
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libtrestle/KVP_UserPermission.h"
#include "libtrestleui/options/KVP_OptionsDlg.h"
#include "libtrestleui/options/KVP_UsersPage.h"
#include "tools/qv_shots/shots.h"

namespace {

// Shows the options dialog once for each page, and the editor of a single user account, over one
// shared configuration. SampleServer fills that configuration on its first call and returns the
// same object afterwards. OptionsPage builds a new dialog over it and turns to the page asked for.
// As the configuration is shared, a change made to it in one shot would be visible in those that
// follow.
KVX_SizeConfigUser* SampleServer() {
  // Declared before user, which keeps its address; statics are destroyed in reverse order, so user
  // goes first.
  static KVP_Config config(KVP_PRODUCT_TYPE);
  static KVX_SizeConfigUser user(&config, nullptr);
  // Ten shots come through here. Without this flag each would add the three shortcuts and three
  // accounts again.
  static bool filled = false;
  if (!filled) {
    // The defaults go in first so that they cannot overwrite the sample values set below.
    user.InitDefConfig(&config);
    user.SetReportsDirectory("/var/lib/quorvella/reports");
    user.SetSaveErrorLog(1);
    user.SetErrorLogDirectory("/var/log/quorvella");
    user.SetSendErrorNotifications(1);
    user.SetErrorNotificationsAddress("storage-admins@example.com");
    user.SetEnableEmail(1);
    user.SetEmailServer("smtp.example.com");
    user.SetEmailServerPort(587);
    user.SetEmailAddress("quorvella@example.com");
    user.SetEmailLogin(1);
    user.SetEmailAccount("quorvella");
    user.SetEmailPassword("sample");
    user.SetEnableOdbc(1);
    user.SetOdbcDataSource("QuorvellaReports");
    user.SetOdbcUser("reports");
    user.SetServerControlPort(2305);
    user.SetWebAccessPort(8443);
    user.SetServerPassword("sample");
    user.AddKeyboardShortcut(1, "F5");
    user.AddKeyboardShortcut(4, "Shift+F5");
    user.AddKeyboardShortcut(17, "Ctrl+O");
    user.GetUserList()->AddUser("admin", "sample", 0x3FE7, nullptr);
    // The rights are bit flags joined with OR: the operator has two of them, the auditor only the
    // first.
    user.GetUserList()->AddUser("operator", "sample",
                                KVP_PERMISSION_READ_REPORTS | KVP_PERMISSION_RUN_COMMANDS, nullptr);
    user.GetUserList()->AddUser("auditor", "sample", KVP_PERMISSION_READ_REPORTS, nullptr);
    filled = true;
  }
  return &user;
}

// Every page is requested from the constructor, and ShowPage then picks one after the dialog is
// filled, so the pictures differ only in the page in front.
QWidget* OptionsPage(uint32_t bit) {
  KVX_SizeConfigUser* user = SampleServer();
  auto* dialog = new KVP_OptionsDlg(nullptr, user->GetProductConfig(), user, nullptr, KVP_OPTIONS_PAGES_ALL, 1);
  // The handler for the email test does nothing, so no mail goes out from a sample dialog.
  dialog->SetEmailTest([](QWidget*) {});
  dialog->FillDialog();
  dialog->ShowPage(bit);
  return dialog;
}

}  // namespace

QV_SHOT(options_general) { return OptionsPage(KVP_OPTIONS_PAGE_GENERAL); }
QV_SHOT(options_logs) { return OptionsPage(KVP_OPTIONS_PAGE_LOGS); }
QV_SHOT(options_email) { return OptionsPage(KVP_OPTIONS_PAGE_EMAIL); }
QV_SHOT(options_database) { return OptionsPage(KVP_OPTIONS_PAGE_DATABASE); }
QV_SHOT(options_server) { return OptionsPage(KVP_OPTIONS_PAGE_SERVER); }
QV_SHOT(options_web) { return OptionsPage(KVP_OPTIONS_PAGE_WEB); }
QV_SHOT(options_advanced) { return OptionsPage(KVP_OPTIONS_PAGE_ADVANCED); }
QV_SHOT(options_shortcuts) { return OptionsPage(KVP_OPTIONS_PAGE_SHORTCUTS); }
QV_SHOT(options_users) { return OptionsPage(KVP_OPTIONS_PAGE_USERS); }

QV_SHOT(options_user_edit) {
  KVX_KvpUserList* users = SampleServer()->GetUserList();
  KVX_KvpUser* user = nullptr;
  // The name has to match an account added in SampleServer; otherwise there is no user to edit.
  users->GetUser("operator", &user);
  return new KVP_UserDlg(nullptr, users, user);
}
