// The window's operations on the connected server itself: its file system,
// backup and restore of its configuration and its network drives.
#include <QString>
#include <strings.h>

#include <QDialog>
#include <QToolBar>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "libplinth/KVX_FolderLock.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Error.h"
#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_SaveNames.h"
#include "libplinth/KVX_Text.h"
#include "libqvcore/client/KVX_QuorvellaInterface.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"
#include "libqvmodel/config/KVP_ConfigTexts.h"
#include "libqvmodel/config/KVX_NetShareInfo.h"
#include "libqvmodel/config/KVX_NetShareList.h"
#include "libqvcore/protocol/KVX_QuorvellaOps.h"
#include "libtrestle/KVP_UserPermission.h"
#include "libplinth/KVX_Types.h"
#include "libtrestleui/KVX_ConnectNetworkDriveDlg.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_NetShareListDlg.h"
#include "libtrestleui/options/KVP_OptionsDlg.h"
#include "libtrestleui/options/KVP_OptionsPages.h"
#include "libplinth/mail/KVX_SmtpClient.h"
#include "libtrestleui/options/KVP_UsersPage.h"
#include "qvconsole/dialogs/KVX_SizeServerDlg.h"
#include "qvconsole/main/KVX_QuorvellaCln.h"

namespace {

constexpr const char* kConfigFilter = "(*.qvx)";
constexpr uint32_t kAllParts = 0xFFFFFFFFu;
// The options dialog's pages: all, or all but the users.
constexpr uint32_t kOptionPagesAll = 4095;
constexpr uint32_t kOptionPagesNoUsers = 3071;
constexpr const char* kShowToolbar = "Show Main Toolbar";

// Where backups are offered: the user's home folder, else the system disk.
void DefaultBackupDir(char* dir, size_t size) {
  if (!KVX_GetUserDir(dir, size)) KVX_GetSystemDisk(dir, size);
}

}  // namespace

void KVX_QuorvellaCln::ViewServer() {
  KVX_ClientUpdateLock lock(this);
  if (!CheckConnected() || !LoadServerConfig()) return;
  KVX_SizeServerDlg dialog(this, this, &m_serverConfig, &m_serverUser, m_interface);
  dialog.SetLink(ServerLink());
  // Shown also when the server's name could not be read: the user sees the
  // plain title and an empty view.
  dialog.FillDialog();
  KVX_DialogRunner::Run(dialog);
  if (IsLinkUp()) UpdateCommandList();
}

// The file holds the server's configuration as the server hands it out: every
// secret is stripped there, only its "set" flag travels.
void KVX_QuorvellaCln::BackupConfiguration() {
  KVX_ConfigObj object("ServerConfig");
  if (!CheckConnected() || !LoadServerConfig()) return;
  char dir[KVX_PATH_SIZE] = {};
  DefaultBackupDir(dir, sizeof(dir));
  char file[KVX_PATH_SIZE] = {};
  KVX_JoinPath(dir, (std::string(KVP_GetProductName(m_serverProductType)) + " Config.qvx").c_str(), file,
               sizeof(file));
  const QString chosen = KVX_DialogRunner::GetSaveFileName(this, "Backup Server Configuration",
                                                           QString::fromUtf8(file), kConfigFilter);
  if (chosen.isEmpty() || !m_serverUser.Serialize(&object)) return;
  char path[KVX_PATH_SIZE] = {};
  uint32_t error = 0;
  if (KVX_NormalizePath(chosen.toUtf8().constData(), path, sizeof(path), 1) &&
      object.Save(path, KVP_FILE_TYPE_USER_CONFIG, KVP_CONFIG_FILE_FORMAT, &error, 0)) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message", "Product configuration exported.");
    return;
  }
  // What stood at the name and was kept, or why the file could not be made.
  const QByteArray named = chosen.toUtf8();
  const std::string why =
      error != 0 ? ": " + KVX_DescribeSaveFailure(path[0] != 0 ? path : named.constData(), error) : std::string();
  KVX_REPORT(KVX_LEVEL_ERROR, "Cannot backup product configuration%s", why.c_str());
}

// Only a file of this server's product is sent; the server's import decides
// what of it is taken (its own accounts and folders stay unless the file is
// its own export).
void KVX_QuorvellaCln::RestoreConfiguration() {
  KVX_ConfigObj object("ServerConfig");
  if (!CheckConnected()) return;
  char dir[KVX_PATH_SIZE] = {};
  DefaultBackupDir(dir, sizeof(dir));
  if (KVX_DialogRunner::Ask(this, KVX_DialogRunner::Warning, "Warning",
                            "The current server configuration will be lost.\nAre you sure you want to continue?",
                            QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
    return;
  const QString chosen =
      KVX_DialogRunner::GetOpenFileName(this, "Restore Server Configuration", QString::fromUtf8(dir), kConfigFilter);
  if (chosen.isEmpty()) return;
  char path[KVX_PATH_SIZE] = {};
  const QByteArray utf8 = chosen.toUtf8();
  uint32_t error = 0;
  // What the server is then set to do runs as its user: only a file of
  // this user's own (or root's) that no one else may write is read, as the
  // tool's -server_import_config reads one.
  std::string why;
  const int normal = KVX_NormalizePath(utf8.constData(), path, sizeof(path), 1);
  if (normal && !KVX_CheckOwnFile(path, "configuration file", &why)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot load configuration file - %s", why.c_str());
    return;
  }
  if (!normal || !object.Load(path, &error)) {  // file-calls: allowed, judged just before
    KVX_REPORT(KVX_LEVEL_ERROR, "Error loading server configuration file - %s", path[0] ? path : utf8.constData());
    return;
  }
  uint32_t fileType = 0;
  uint32_t productType = 0;
  if (!object.GetField(KVX_KEY_FILE_TYPE, &fileType) || fileType != KVP_FILE_TYPE_USER_CONFIG ||
      !object.GetField(KVX_KEY_PRODUCT_TYPE, &productType) || productType != m_serverProductType) {
    KVX_REPORT(KVX_LEVEL_ERROR, "The specified configuration file is invalid.");
    return;
  }
  // Read into records here: a text longer than its record is refused by
  // name, as the server refuses it, never sent cut.
  std::string tooLong;
  if (!KVP_CheckConfigTextLengths(&object, &tooLong)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot restore product configuration: %s", tooLong.c_str());
    return;
  }
  // What this build's bounds refuse (a file of an earlier build) stays out
  // of use alone, said by name: sent beside the rest, for the server to
  // hold as stored (the administrator's restore) or leave out.
  KVX_StoredSetAside held;
  for (const std::string& one : m_serverUser.TakeOutRefused(&object, &held))
    KVX_REPORT(KVX_LEVEL_WARNING, "Set aside from the configuration file, not in use: %s.", one.c_str());
  // The file's configuration alone: no password typed here earlier goes with it.
  if (!m_serverUser.DeserializeAfresh(&m_serverConfig, &object)) return;
  if (LinkForChange(this, "The configuration was not restored",
                    "Nothing of the server was changed: restore it again once the server is back.") == nullptr ||
      !m_interface->StopAllTasks())
    return;
  // From here on the server's tasks are stopped: a failure is said.
  if (!m_interface->SetUserConfig(&m_serverUser, kAllParts, &held)) {
    const std::string reason = m_interface->GetRefusalReason();
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaCln::RestoreConfiguration: cannot save server configuration%s%s",
               reason.empty() ? "" : ". ", reason.c_str());
    return;
  }
  if (!m_interface->RestartServer()) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaCln::RestoreConfiguration: cannot restart server");
    return;
  }
  // The connection ends with the restart: no fault of the link.
  m_restartAsked = 1;
  UpdateCommandList();
  KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message", "Server configuration imported.");
}

int KVX_QuorvellaCln::DoConnectNetworkDrive() {
  if (!CheckConnected()) return 0;
  KVX_ConfigObj* letters = nullptr;
  if (!m_interface->KVX_QuorvellaClient::GetAvailableDiskLetters(&letters)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot get available disk letters");
    return 0;
  }
  KVX_ConnectNetworkDriveDlg dialog(this, &m_config, &m_clientUser);
  dialog.UpdateAvailableDiskLetters(letters);
  delete letters;
  do {
    if (KVX_DialogRunner::Run(dialog) != QDialog::Accepted) return 0;
  } while (LinkForChange(this, "The network drive was not connected") == nullptr);
  char localName[260] = {};
  char remoteName[260] = {};
  char userName[260] = {};
  char password[260] = {};
  int reconnect = 0;
  int customLogin = 0;
  dialog.GetData(localName, remoteName, userName, password, sizeof(localName), &reconnect, &customLogin);
  uint32_t status = 0;
  uint32_t errorCode = 0;
  // The window may have lost its connection while the dialog was open.
  const int sent = IsLinkUp() &&
                   m_interface->ConnectNetworkDrive(localName, remoteName, userName, password, &status, &errorCode);
  explicit_bzero(password, sizeof(password));
  if (!sent) {
    // A server gone meanwhile is told once, as the poll tells it.
    if (IsLinkLost()) {
      ReportLostLink();
      return 0;
    }
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message",
                          "Cannot communicate with the Quorvella Server.");
    return 0;
  }
  if (status == 1) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message", "Network Drive Successfully Connected");
    return 1;
  }
  char error[260] = {};
  KVX_GetErrorDescr(errorCode, error, sizeof(error));
  KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message",
                        QString("Unable to connect to the specified network share (%1).").arg(QString::fromUtf8(error)));
  return 0;
}

void KVX_QuorvellaCln::ConnectNetworkDrive() { DoConnectNetworkDrive(); }
// Connects (code 0) or disconnects (code 1) one share of the list on the
// server whose interface is context; 1 on success.
int QuorvellaClnNetShareCtrl(KVX_NetShareInfo* share, unsigned long code, void* context) {
  auto* iface = static_cast<KVX_QuorvellaInterface*>(context);
  if (iface == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "QuorvellaClnNetShareCtrl: server control is not set");
    return 0;
  }
  if (share == nullptr) return 0;
  const char* local = share->GetAssignDriveLetter() ? share->GetDriveLetter() : "";
  uint32_t status = 0;
  uint32_t errorCode = 0;
  int sent = 0;
  if (code == KVX_NET_SHARE_CONNECT) {
    const int custom = share->GetUseCustomLogin();
    sent = iface->ConnectNetworkDrive(local, share->GetShareName(), custom ? share->GetUserNameA() : "",
                                      custom ? share->GetPassword() : "", &status, &errorCode);
  } else if (code == KVX_NET_SHARE_DISCONNECT) {
    sent = iface->DisconnectNetworkDrive(local[0] != 0 ? local : share->GetShareName(), 1, &status, &errorCode);
  } else {
    KVX_REPORT(KVX_LEVEL_ERROR, "QuorvellaClnNetShareCtrl: invalid net share control code - %lu", code);
    return 0;
  }
  if (!sent) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot communicate with the Quorvella server.");
    return 0;
  }
  if (status == 1) return 1;
  char error[260] = {};
  KVX_GetErrorDescr(errorCode, error, sizeof(error));
  KVX_REPORT(KVX_LEVEL_ERROR,
             code == KVX_NET_SHARE_CONNECT ? "Cannot connect network share (%s)." : "Cannot disconnect network share (%s).",
             error);
  return 0;
}

void KVX_QuorvellaCln::ManageNetworkShares() {
  KVX_NetShareList shares;
  if (!CheckConnected()) return;
  if (!m_interface->GetNetShareList(&shares)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaCln::ManageNetworkShares: cannot get network shares");
    return;
  }
  KVX_ConfigObj* letters = nullptr;
  if (!m_interface->KVX_QuorvellaClient::GetAvailableDiskLetters(&letters)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaCln::ManageNetworkShares: Cannot get available disk letters");
    return;
  }
  std::unique_ptr<KVX_ConfigObj> owned(letters);
  KVX_NetShareListDlg dialog(this, &m_config, &m_clientUser, &shares, letters, &QuorvellaClnNetShareCtrl,
                             m_interface);
  dialog.FillDialog();
  do {
    if (KVX_DialogRunner::Run(dialog) != QDialog::Accepted) return;
  } while (LinkForChange(this, "The network shares were not saved") == nullptr);
  if (m_interface->SetNetShareList(&shares)) return;
  if (AskOpenAgain("The network shares were not saved", "the network shares"))
    ManageNetworkShares();
  else if (!m_interface->IsStaleCopyRefused())
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaCln::ManageNetworkShares: cannot update network shares%s",
               m_interface->GetRefusalSuffix().c_str());
}

int KVX_QuorvellaCln::CopyGuiOptions(KVP_ConfigUser* source, KVP_ConfigUser* target) {
  // SetAdvancedOption adds no option the target lacks.
  for (const char* name : {kShowToolbar, "Save Last GUI Layout"})
    target->SetAdvancedOption(name, source->GetAdvancedOption(name));
  return 1;
}

// The server's options with the client's GUI options and shortcuts. The
// saved connection keeps the user and password it logged in with (the
// server never sends its account's password) unless the user gave the
// account logged in a new password here; only its port follows the server's
// control port.

// The ports the server listens on now, which its command line may have
// given over the saved ones: said under the port fields of the options.
// They came with the configuration the dialog edits (LoadServerConfig): no
// request of their own.
void KVX_QuorvellaCln::ShowPortsInUse(KVP_OptionsDlg* dialog) {
  if (auto* server = dynamic_cast<KVP_ServerPage*>(dialog->GetPage(KVP_OPTIONS_PAGE_SERVER)))
    server->ShowPortInUse(m_serverPorts.control, m_serverPorts.controlOption);
  if (auto* web = dynamic_cast<KVP_WebPage*>(dialog->GetPage(KVP_OPTIONS_PAGE_WEB)))
    web->ShowPortInUse(m_serverPorts.web, m_serverPorts.webOption);
}

void KVX_QuorvellaCln::AdvancedOptions() {
  // Refused for a copy read before another change: opened again, as the
  // user chooses, on what the server holds now.
  while (EditOptions()) {
  }
}

int KVX_QuorvellaCln::AskOpenAgain(const char* notSaved, const char* what) {
  if (m_interface == nullptr || !m_interface->IsStaleCopyRefused()) return 0;
  const QString text = QString("%1: %2.\n\nOpen %3 again as the server holds it now? What was changed in this window "
                               "is not kept: make it again there.")
                           .arg(QString::fromUtf8(notSaved), QString::fromStdString(m_interface->GetRefusalReason()),
                                QString::fromUtf8(what));
  return KVX_DialogRunner::Ask(this, KVX_DialogRunner::Warning, "Warning", text, QMessageBox::Yes | QMessageBox::No) ==
                 QMessageBox::Yes
             ? 1
             : 0;
}

int KVX_QuorvellaCln::EditOptions() {
  KVX_ClientUpdateLock lock(this);
  KVX_ConfigObj shortcuts("Shortcuts");
  if (!CheckConnected()) return 0;
  // The server hands its configuration only to a login that may change it;
  // say so as the server would.
  const uint32_t configBit = KVX_OpPermissionBit(KVX_OPID_GetUserConfig);
  if ((m_permissions & configBit) != configBit) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Permission to '%s' has been denied.", KVP_GetUserPermissionName(configBit));
    return 0;
  }
  if (!LoadServerConfig()) return 0;
  CopyGuiOptions(&m_clientUser, &m_serverUser);
  if (!m_clientUser.SerializeShortcuts(&shortcuts) || !m_serverUser.DeserializeShortcuts(&shortcuts)) return 0;
  const uint16_t controlPort = m_serverUser.GetServerControlPort();
  // The login the window holds, when it is the administrator account the
  // server page edits: a new name or password there is the next login's.
  const bool loggedInAsAdmin = !m_linkUser.empty() && m_linkUser == m_serverUser.GetServerUserName();
  QByteArray ownUser;
  QByteArray ownPassword;
  const uint32_t pages =
      (m_permissions & KVP_PERMISSION_MANAGE_USERS) != 0 ? kOptionPagesAll : kOptionPagesNoUsers;
  {
    KVP_OptionsDlg dialog(this, &m_serverConfig, &m_serverUser, &m_options, pages, m_clientUserId);
    ShowPortsInUse(&dialog);
    dialog.SetEmailTest([this](QWidget* parent) {
      uint32_t status = 0;
      if (!IsLinkUp() || !m_interface->TestSmtpServer(&status))
        KVX_DialogRunner::Ask(parent, KVX_DialogRunner::Information, "Message",
                              "Cannot communicate with the Quorvella Server.");
      else if (status == 1)
        KVX_DialogRunner::Ask(parent, KVX_DialogRunner::Information, "Message",
                              "Successfully connected to the specified SMTP server.");
      else
        // The server's words for why (an older server gives none).
        KVX_DialogRunner::Ask(
            parent, KVX_DialogRunner::Warning, "Warning",
            QString::fromStdString(KVX_SmtpClient::TestFailureText(m_interface->GetRefusalReason(), status == 2)));
    });
    dialog.FillDialog();
    // A server that restarted while the dialog was open gets the options on
    // a new connection; one still away leaves the dialog open with them.
    do {
      if (KVX_DialogRunner::Run(dialog) != QDialog::Accepted) return 0;
    } while (LinkForChange(this, "The options were not saved") == nullptr);
    if (!dialog.UpdateConfig()) return 0;
    if (auto* users = qobject_cast<KVP_UsersPage*>(dialog.GetPage(KVP_OPTIONS_PAGE_USERS)))
      ownPassword = users->GetOwnNewPassword().toUtf8();
    auto* server = qobject_cast<KVP_ServerPage*>(dialog.GetPage(KVP_OPTIONS_PAGE_SERVER));
    if (server != nullptr && loggedInAsAdmin) {
      if (!server->GetNewPassword().isEmpty()) ownPassword = server->GetNewPassword().toUtf8();
      if (m_linkUser != m_serverUser.GetServerUserName()) ownUser = m_serverUser.GetServerUserName();
    }
  }
  if (m_serverUser.GetServerControlPort() != controlPort &&
      KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message",
                            "In order to apply the changed server control port, you need to restart the server."
                            "Press 'Ok' to save the new control port or press 'Cancel' to restore the last value.",
                            QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
    m_serverUser.SetServerControlPort(controlPort);
  // The port question runs an event loop: a server gone meanwhile that
  // cannot be reached again is said, not left for the user to believe the
  // dialog's changes were taken.
  if (LinkForChange(this, "The options were not saved", "Open Options again once the server is connected and make the "
                                                        "changes there.") == nullptr)
    return 0;
  if (!m_interface->SetUserConfig(&m_serverUser, KVX_CFG_PARTS_OPTIONS_DIALOG)) {
    if (m_interface->IsStaleCopyRefused()) return AskOpenAgain("The options were not saved", "Options");
    if (!IsLinkUp()) {
      KVX_REPORT(KVX_LEVEL_ERROR, "Cannot save server configuration file");
      KVX_DialogRunner::Ask(this, KVX_DialogRunner::Warning, "Warning",
                            "The options were not saved: the connection to the server was lost while the dialog "
                            "was open (the server may have restarted).\nOpen Options again once the server is "
                            "connected and make the changes there.");
      return 0;
    }
    // The server's reason, when it gave one (a reports folder it cannot use).
    const std::string reason = m_interface->GetRefusalReason();
    if (reason.empty())
      KVX_REPORT(KVX_LEVEL_ERROR, "Cannot save server configuration file");
    else
      KVX_REPORT(KVX_LEVEL_ERROR, "Cannot save server configuration file. %s", reason.c_str());
    return 0;
  }
  // The server takes the new login from now on: the saved connection (the
  // next start, a reconnect after a lost link, a detached viewer) and the
  // Connect dialog log in with it.
  // A saved or typed connection of another account stays as it is.
  const bool saved = m_linkUser == m_clientUser.GetServerUserName();
  const bool typed = m_typed && m_linkUser == m_typedUser;
  if (!ownUser.isEmpty()) {
    if (saved) m_clientUser.SetServerUserName(ownUser.constData());
    if (typed) KVX_StrnCpy(m_typedUser, ownUser.constData(), sizeof(m_typedUser));
    m_linkUser = ownUser.constData();
  }
  if (!ownPassword.isEmpty()) {
    if (saved) m_clientUser.SetServerPassword(ownPassword.constData());
    if (typed) KVX_StrnCpy(m_typedPassword, ownPassword.constData(), sizeof(m_typedPassword));
    m_linkPassword = ownPassword.constData();
    ownPassword.fill(0);
  }
  if (m_serverUser.GetEnableWebServer())
    m_interface->StartWebServer();
  else
    m_interface->StopWebServer();
  shortcuts.Clear();
  if (!m_serverUser.SerializeShortcuts(&shortcuts) || !m_clientUser.DeserializeShortcuts(&shortcuts)) return 0;
  CopyGuiOptions(&m_serverUser, &m_clientUser);
  // The client keeps dialling the port it is connected to; only a port the
  // user changed here (and kept) is saved, so the next start follows it.
  if (m_serverUser.GetServerControlPort() != controlPort)
    m_clientUser.SetServerControlPort(m_serverUser.GetServerControlPort());
  uint32_t error = 0;
  if (!m_clientUser.SaveConfig(&error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot save configuration file");
    return 0;
  }
  if (m_toolBar != nullptr) m_toolBar->setVisible(m_clientUser.GetAdvancedOption(kShowToolbar) != 0);
  KVX_REPORT(KVX_LEVEL_INFO, "Product configuration saved.");
  return 0;
}
