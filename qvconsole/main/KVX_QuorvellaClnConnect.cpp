// The connection to the server: connecting and logging in, the 500 ms poll
// with its reconnect, the commands view and the server's message log.
#include <QDateTime>
#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <QThread>
#include <QTimerEvent>
#include <QCloseEvent>
#include <QTreeWidgetItemIterator>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <memory>

#include "libplinth/KVX_DebugLog.h"
#include "libplinth/KVX_Error.h"
#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_Machine.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/KVX_Version.h"
#include "libplinth/net/KVX_NetTls.h"
#include "libqvcore/client/KVX_QuorvellaInterface.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"
#include "libqvmodel/config/KVX_StoredSetAside.h"
#include "libqvcore/protocol/KVX_QuorvellaOps.h"
#include "libqvgui/commands/KVX_QvgProductUpdate.h"
#include "libtrestle/KVP_UpdateManager.h"
#include "libtrestleui/KVX_ClientAboutDlg.h"
#include "libtrestleui/KVX_ClientConnectDlg.h"
#include "libtrestleui/KVX_ClientLogView.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_VisibleName.h"
#include "libtrestleui/KVX_NetWaitPump.h"
#include "libtrestleui/KVX_UpdateDlg.h"
#include "qvconsole/dialogs/KVX_ClnDialogs.h"
#include "qvconsole/main/KVX_ClnFirstContact.h"
#include "qvconsole/main/KVX_QuorvellaCln.h"
#include "qvconsole/main/KVX_SideBar.h"

namespace {

constexpr uint32_t kNoId = 0xFFFFFFFFu;
constexpr uint32_t kLogReadCount = 500;
constexpr int kReconnectTicks = 6;
constexpr int kReconnectDelayMs = 100;
constexpr uint32_t kOwnLinkTimeoutMs = 10000;
// A change waits for this much at most: the user pressed Save.
constexpr uint32_t kRestoreTimeoutMs = 3000;

// 1 when the permissions allow operation op.
int Allowed(uint32_t permissions, uint32_t op) {
  const uint32_t bit = KVX_OpPermissionBit(op);
  return (permissions & bit) == bit;
}

// The status a row of a command the server's start set aside shows.
const char* const kSetAsideStatus = "Set aside";

// The commands a server's status names as set aside at its start, each
// with its stored id when the server sends every one's.
std::vector<KVX_SetAsideRow> SetAsideCommands(KVX_ConfigObj* serverStatus) {
  std::vector<KVX_SetAsideRow> out;
  const auto held = KVX_StoredSetAside::ReadCommands(serverStatus);
  const auto ids = KVX_StoredSetAside::ReadCommandIds(serverStatus);
  for (size_t index = 0; index < held.size(); ++index)
    out.push_back({QString::fromStdString(held[index].first), QString::fromStdString(held[index].second),
                   ids.size() == held.size() ? ids[index].second : KVX_NO_ID});
  return out;
}

struct StatusText {
  uint32_t code;
  const char* icon;
};
const char* StatusIcon(uint32_t code) {
  static const StatusText kIcons[] = {
      {0, ":/images/size_errors_48px.png"},  {1, ":/images/size_ready_48px.png"},
      {10, ":/images/size_command_48px.png"}, {11, ":/images/size_task_48px.png"},
      {12, ":/images/size_paused_48px.png"}, {14, ":/images/size_pending_48px.png"},
      {17, ":/images/size_warning_48px.png"}, {22, ":/images/size_warning_48px.png"},
      {24, ":/images/size_errors_48px.png"}};
  for (const StatusText& entry : kIcons)
    if (entry.code == code) return entry.icon;
  return ":/images/size_command_48px.png";
}

// Received protocol objects go back through Destroy.
struct DestroyObject {
  void operator()(KVX_ConfigObj* object) const {
    if (object != nullptr) object->Destroy();
  }
};
using ObjectOwner = std::unique_ptr<KVX_ConfigObj, DestroyObject>;

}  // namespace

KVX_ClientUpdateLock::KVX_ClientUpdateLock(KVX_QuorvellaCln* window) : m_window(window) { ++m_window->m_updateLock; }

KVX_ClientUpdateLock::~KVX_ClientUpdateLock() {
  if (m_window->m_updateLock != 0) --m_window->m_updateLock;
}

int KVX_QuorvellaCln::DoConnect(const char* host, uint16_t port, const char* userName, const char* password,
                                int showMessages, uint32_t timeoutMs) {
  // No poll or reconnect while this runs: a box about the server's
  // certificate opens an event loop in the middle of it.
  KVX_ClientUpdateLock lock(this);
  m_serverHostName[0] = 0;
  m_refusedStatus.clear();
  if (m_interface != nullptr) Disconnect();
  m_interface = new KVX_QuorvellaInterface();

  uint32_t status = 0;
  const int connected = KVX_ClnConnectAsking(m_interface, this, host, port, timeoutMs, &status);
  if (!connected) {
    if (status == KVX_ERR_NET_CERT_CHANGED) {
      WarnCertificateChange();
      m_autoReconnect = 0;
    } else if (status == KVX_ERR_NET_CERT_UNKNOWN) {
      m_autoReconnect = 0;
    } else if (showMessages) {
      const std::string server = "Quorvella Server @ " + std::string(host) + ":" + std::to_string(port);
      const std::string notStored = KVX_NetTlsNotStoredText(server.c_str());
      if (!notStored.empty()) KVX_REPORT(KVX_LEVEL_ERROR, "%s", notStored.c_str());
      else KVX_REPORT(KVX_LEVEL_ERROR, "Cannot connect to Quorvella Server @ %s:%ld", host, static_cast<long>(port));
    }
    Disconnect();
    return 0;
  }

  KVX_ClnServerFacts facts;
  if (!KVX_ClnSignIn(m_interface, host, userName, password, &facts)) {
    m_autoReconnect = 0;
    // A refusal with a reason (a wait, no place) stays on the status bar:
    // connecting again sooner changes nothing. The end of a wait is told as
    // a time of day, true however long the window stays open.
    if (m_interface->IsRefusedWithReason()) {
      const QString refusal = QString::fromStdString(m_interface->GetLoginRefusal());
      const uint32_t waitS = m_interface->GetLoginWaitSeconds();
      const QString until = QDateTime::currentDateTime().addSecs(waitS).toString("HH:mm:ss");
      m_refusedStatus = waitS != 0 ? QString("Login refused until %1: %2").arg(until, refusal)
                                   : QString("Login refused: %1").arg(refusal);
    }
    Disconnect();
    return 0;
  }
  m_clientUserId = facts.userId;
  m_permissions = facts.permissions;
  m_serverProductType = facts.productType;
  KVX_StrnCpy(m_serverVersion, facts.version, sizeof(m_serverVersion));
  KVX_StrnCpy(m_serverHostName, facts.hostName, sizeof(m_serverHostName));
  KVX_StrnCpy(m_serviceHostName, facts.serviceHost, sizeof(m_serviceHostName));
  KVX_StrnCpy(m_serviceAccount, facts.serviceAccount, sizeof(m_serviceAccount));
  m_serviceIsSystem = strcmp(m_serviceAccount, "SYSTEM") == 0;

  if (!LoadServerConfig()) {
    m_autoReconnect = 0;
    Disconnect();
    return 0;
  }

  char localHost[260] = {};
  m_serverIsLocal = KVX_GetHostName(localHost, sizeof(localHost)) && strcmp(localHost, m_serverHostName) == 0;
  KVX_StrnCpy(m_serverProductName, KVP_GetProductName(m_serverProductType), sizeof(m_serverProductName));

  m_statusIcon->setPixmap(QPixmap(":/images/ready_16px.png"));
  m_statusText->setText(QString("Connected To: %1@%2").arg(QString::fromUtf8(userName), QString::fromUtf8(host)));
  m_debugLogCursor = kNoId;
  m_logView->ClearView();

  // The product update check runs beside the connection; the timer
  // collects its result.
  if (KVP_UpdateManager::IsEnabled()) {
    m_updateManager = new KVP_UpdateManager(&m_serverConfig, &m_serverUser, &m_options);
    m_updateManager->CheckUpdates();
  }

  if (Allowed(m_permissions, KVX_OPID_ResetTasksStatistics)) m_interface->ResetTasksStatistics();
  m_autoReconnect = 1;
  m_linkMade = 1;
  m_linkHost = host;
  m_linkPort = port;
  m_linkUser = userName;
  m_linkPassword = password;
  m_lossReported = 0;
  m_restartAsked = 0;
  return 1;
}

int KVX_QuorvellaCln::IsInterfaceHeld() const {
  // The windows above one working on its own connection are its own (it is
  // modal): none of them holds the window's connection.
  return IsModalWindowOpen() && m_ownLinkWindows == 0;
}

KVX_QuorvellaCln::OwnLink::OwnLink() = default;
KVX_QuorvellaCln::OwnLink::~OwnLink() = default;
KVX_QuorvellaCln::OwnLink::OwnLink(OwnLink&&) noexcept = default;

KVX_QuorvellaCln::OwnLink KVX_QuorvellaCln::OpenOwnLink() {
  OwnLink own;
  if (!m_linkMade || m_linkPassword.empty()) return own;
  auto link = std::make_unique<KVX_QuorvellaInterface>();
  // The server is known: the window is connected to it, so its certificate
  // is pinned and nobody needs to be asked.
  uint32_t status = 0;
  if (!link->Connect(m_linkHost.c_str(), m_linkPort, kOwnLinkTimeoutMs, &status)) return own;
  KVX_ClnServerFacts facts;
  if (!KVX_ClnSignIn(link.get(), m_linkHost.c_str(), m_linkUser.c_str(), m_linkPassword.c_str(), &facts))
    return own;
  // As LoadServerConfig reads them for the window.
  own.config = std::make_unique<KVP_Config>(m_serverConfig);
  own.user = std::make_unique<KVX_SizeConfigUser>(own.config.get(), &m_options);
  if (Allowed(m_permissions, KVX_OPID_GetProductConfig) && !link->GetProductConfig(own.config.get())) return own;
  if (Allowed(m_permissions, KVX_OPID_GetUserConfig) && !link->GetUserConfig(own.config.get(), own.user.get()))
    return own;
  own.serverName = facts.hostName;
  own.link = std::move(link);
  return own;
}

KVX_QuorvellaInterface* KVX_QuorvellaCln::ReopenOwnLink(OwnLink* own) {
  if (own == nullptr || !m_linkMade || m_linkPassword.empty()) return nullptr;
  // A call of the lost connection still waits below this (its window's
  // event): that connection stays until the call has returned.
  if (own->link && own->link->IsBusy()) return nullptr;
  auto link = std::make_unique<KVX_QuorvellaInterface>();
  uint32_t status = 0;
  // The certificate pinned for the server is checked again: a changed one
  // fails the connect, and nothing is asked.
  if (!link->Connect(m_linkHost.c_str(), m_linkPort, kOwnLinkTimeoutMs, &status)) return nullptr;
  KVX_ClnServerFacts facts;
  if (!KVX_ClnSignIn(link.get(), m_linkHost.c_str(), m_linkUser.c_str(), m_linkPassword.c_str(), &facts))
    return nullptr;
  own->link = std::move(link);
  return own->link.get();
}

int KVX_QuorvellaCln::RestoreLink() {
  if (m_interface == nullptr || !m_linkMade || m_linkPassword.empty()) return 0;
  if (IsLinkUp()) return 1;
  uint32_t status = 0;
  if (!m_interface->Connect(m_linkHost.c_str(), m_linkPort, kRestoreTimeoutMs, &status)) return 0;
  KVX_ClnServerFacts facts;
  if (!KVX_ClnSignIn(m_interface, m_linkHost.c_str(), m_linkUser.c_str(), m_linkPassword.c_str(), &facts)) {
    // A server that took the connection but not the login: the window's
    // own reconnect tells why once it may run.
    m_interface->GetNetTransport()->Close();
    return 0;
  }
  m_clientUserId = facts.userId;
  m_permissions = facts.permissions;
  m_serverProductType = facts.productType;
  KVX_StrnCpy(m_serverVersion, facts.version, sizeof(m_serverVersion));
  KVX_StrnCpy(m_serverHostName, facts.hostName, sizeof(m_serverHostName));
  // The lists of the restarted server are read afresh by the next poll.
  m_commandsStatusId = kNoId;
  m_debugLogCursor = kNoId;
  if (m_logView != nullptr) m_logView->ClearView();
  m_lossReported = 0;
  m_restartAsked = 0;
  if (m_statusIcon != nullptr) m_statusIcon->setPixmap(QPixmap(":/images/ready_16px.png"));
  if (m_statusText != nullptr)
    m_statusText->setText(QString("Connected To: %1@%2").arg(QString::fromStdString(m_linkUser),
                                                             QString::fromStdString(m_linkHost)));
  return 1;
}

KVX_ClnLink KVX_QuorvellaCln::ServerLink() {
  return KVX_ClnLink([this] { return m_interface; }, [this] { return RestoreLink(); });
}

KVX_QuorvellaInterface* KVX_QuorvellaCln::LinkForChange(QWidget* parent, const char* notDone, const char* then) {
  return ServerLink().ForChange(parent, QString::fromUtf8(notDone), then != nullptr ? QString::fromUtf8(then) : QString());
}

int KVX_QuorvellaCln::IsLinkUp() const {
  // A server that went away while nothing was asked of it (a window of the
  // window holds the poll) has closed its end.
  return m_interface != nullptr && m_interface->GetNetTransport()->IsConnected() &&
         !m_interface->GetNetTransport()->IsPeerGone();
}

int KVX_QuorvellaCln::IsLinkLost() const { return m_interface != nullptr && m_linkMade && !IsLinkUp(); }

int KVX_QuorvellaCln::IsReconnecting() const {
  return m_autoReconnect && (IsLinkLost() || (m_interface == nullptr && m_lossReported));
}

void KVX_QuorvellaCln::ReportLostLink() {
  if (m_lossReported || m_interface == nullptr) return;
  m_lossReported = 1;
  m_reportingLoss = 1;
  // A window open over this one keeps the connection (and the poll) until
  // it is closed: only then is the server connected to again.
  const bool held = m_updateLock != 0 || IsInterfaceHeld();
  // A server that did not answer was named with the call when the
  // connection was closed: that line is the one the user gets.
  // A restart this window asked for ends the connection as it should: said
  // as what it is.
  if (m_restartAsked)
    KVX_REPORT(KVX_LEVEL_INFO, "Quorvella Server @ %s restarts with the restored configuration. The client connects "
               "again when it is back%s.",
               m_interface->GetFullName(), held ? " and the open window is closed" : "");
  else if (!m_interface->IsSilenceClosed())
    KVX_REPORT(KVX_LEVEL_ERROR, "The connection to Quorvella Server @ %s was lost. The client connects again when the "
               "server is back%s.",
               m_interface->GetFullName(), held ? " and the open window is closed" : "");
  m_restartAsked = 0;
  m_reportingLoss = 0;
  if (m_statusIcon != nullptr) m_statusIcon->setPixmap(QPixmap(":/images/idle_16px.png"));
  if (m_statusText != nullptr) m_statusText->setText("Connection to Quorvella Server lost");
}

int KVX_QuorvellaCln::ErrorCallback(tagKVX_ERROR_DESCR* message) {
  // The line naming a server that did not answer is the one said of it;
  // later lines of the calls it failed are not.
  if (message != nullptr && !m_reportingLoss && QThread::currentThread() == thread() && IsLinkLost() &&
      !m_interface->IsReportingSilence()) {
    ReportLostLink();
    return 0;
  }
  return KVP_MainWindow::ErrorCallback(message);
}

void KVX_QuorvellaCln::WarnCertificateChange() {
  KVX_NetPinChange change;
  if (!KVX_NetTlsLastPinChange(&change)) return;
  const QString key = QString("%1 %2").arg(QString::fromUtf8(change.key), QString::fromUtf8(change.offered));
  if (key == m_warnedChange) return;
  m_warnedChange = key;
  const QString text =
      QString("The certificate of Quorvella Server %1 has changed.\n\n"
              "Known fingerprint:\n%2\n\nOffered fingerprint:\n%3\n\n"
              "The connection was refused. If the server was given a new certificate, remove its line from %4 "
              "and connect again.")
          .arg(QString::fromUtf8(change.key), QString::fromUtf8(change.stored), QString::fromUtf8(change.offered),
               QString::fromUtf8(change.file));
  KVX_DialogRunner::Ask(this, KVX_DialogRunner::Warning, "Warning", text);
}

uint16_t KVX_QuorvellaCln::SavedControlPort() {
  // 0 saved means the product's own port.
  const uint16_t port = m_clientUser.GetServerControlPort();
  return port != 0 ? port : m_config.GetControlPort();
}

void KVX_QuorvellaCln::GetConnectTarget(char* host, uint16_t* port, char* user) {
  KVX_StrnCpy(host, m_clientUser.GetConnectHostName(), 260);
  *port = SavedControlPort();
  KVX_StrnCpy(user, m_clientUser.GetServerUserName(), 260);
  if (!m_optionsConnection) return;
  char text[260] = {};
  if (m_options.GetField("host", text, sizeof(text)) && text[0] != 0) KVX_StrnCpy(host, text, 260);
  // A port that is not a number from 1 to 65535 counts as missing.
  text[0] = 0;
  if (m_options.GetField("port", text, sizeof(text)) && text[0] >= '0' && text[0] <= '9') {
    char* end = nullptr;
    const unsigned long number = strtoul(text, &end, 10);
    if (*end == 0 && number != 0 && number <= 0xFFFF) *port = static_cast<uint16_t>(number);
  }
  text[0] = 0;
  if (m_options.GetField("user", text, sizeof(text)) && text[0] != 0) KVX_StrnCpy(user, text, 260);
}

void KVX_QuorvellaCln::DefaultConnect() {
  // Scheduled before a call began to wait: the next reconnect tick tries.
  if (KVX_NetWaitPump::IsWaiting()) return;
  char host[260] = {};
  char user[260] = {};
  uint16_t port = 0;
  GetConnectTarget(host, &port, user);
  if (DoConnect(host, port, user, m_clientUser.GetServerPassword(), 0, 100))
    RefreshStatus();
  else
    Disconnect();
}

int KVX_QuorvellaCln::IsConnectionNamed() const {
  if (!m_optionsConnection) return 0;
  char text[260] = {};
  for (const char* name : {"host", "port", "user"})
    if (m_options.GetField(name, text, sizeof(text)) && text[0] != 0) return 1;
  return 0;
}

void KVX_QuorvellaCln::StartConnect() {
  // A server named on the command line with no saved password: the user is
  // asked for it rather than logged in with none.
  if (IsConnectionNamed() && m_clientUser.GetServerPassword()[0] == 0)
    ConnectToServer();
  else
    DefaultConnect();
}

void KVX_QuorvellaCln::ConnectToServer() {
  char host[260] = {};
  char user[260] = {};
  char password[KVX_PASSWORD_SIZE] = {};
  uint16_t port = 0;
  if (m_typed) {
    KVX_StrnCpy(host, m_typedHost, sizeof(host));
    KVX_StrnCpy(user, m_typedUser, sizeof(user));
    KVX_StrnCpy(password, m_typedPassword, sizeof(password));
    port = m_typedPort;
  } else {
    GetConnectTarget(host, &port, user);
    KVX_StrnCpy(password, m_clientUser.GetServerPassword(), sizeof(password));
  }

  m_connectDialogOpen = 1;
  const int accepted = KVX_ClnAskConnection(this, host, &port, user, password);
  m_connectDialogOpen = 0;
  if (!accepted) return;
  // The next dialog offers what was typed, whether it connects or not.
  m_typed = 1;
  KVX_StrnCpy(m_typedHost, host, sizeof(m_typedHost));
  KVX_StrnCpy(m_typedUser, user, sizeof(m_typedUser));
  KVX_StrnCpy(m_typedPassword, password, sizeof(m_typedPassword));
  m_typedPort = port;
  if (DoConnect(host, port, user, password, 1, 1000)) {
    m_clientUser.SetConnectHostName(host);
    m_clientUser.SetServerControlPort(port);
    m_clientUser.SetServerUserName(user);
    m_clientUser.SetServerPassword(password);
    m_optionsConnection = 0;
    // Saved now: a run mode started beside this window reads it.
    uint32_t error = 0;
    if (!m_clientUser.SaveConfig(&error)) {
      char reason[260];
      KVX_REPORT(KVX_LEVEL_ERROR, "Cannot save the connection to %s: %s", m_clientUser.GetConfigFileName(),
                 KVX_GetErrorDescr(error, reason, sizeof(reason)));
    }
    RefreshStatus();
  } else {
    Disconnect();
  }
  memset(password, 0, sizeof(password));
}

int KVX_QuorvellaCln::IsLinkBusy() const { return m_interface != nullptr && m_interface->IsBusy(); }

void KVX_QuorvellaCln::FreeRetired() {
  for (KVX_QuorvellaInterface* old : m_retired) delete old;
  m_retired.clear();
}

void KVX_QuorvellaCln::closeEvent(QCloseEvent* event) {
  // A call waiting on a silent server ends now, not at its bound.
  if (IsLinkBusy()) m_interface->GetNetTransport()->Shutdown();
  KVP_MainWindow::closeEvent(event);
}

int KVX_QuorvellaCln::Disconnect() {
  if (IsLinkBusy()) {
    // Disconnected from an event handled while a call waits (the Connect
    // dialog): the call fails at once. A frame below may still hold the
    // interface (and open a window on it), so it stays, shut, until the
    // window goes; this happens once per such reconnect.
    m_interface->GetNetTransport()->Shutdown();
    m_retired.push_back(m_interface);
  } else {
    delete m_interface;
  }
  m_interface = nullptr;
  m_linkMade = 0;
  std::fill(m_linkPassword.begin(), m_linkPassword.end(), '\0');
  m_linkPassword.clear();
  if (m_updateManager != nullptr) {
    m_updateManager->StopAll();
    delete m_updateManager;
    m_updateManager = nullptr;
  }
  if (m_statusIcon != nullptr) m_statusIcon->setPixmap(QPixmap(":/images/idle_16px.png"));
  // After a lost server the window connects again by itself: the Connect
  // button is asked for only once it has given up.
  if (m_statusText != nullptr)
    m_statusText->setText(!m_refusedStatus.isEmpty() ? m_refusedStatus
                          : IsReconnecting()          ? QString("Connection to Quorvella Server lost")
                                                      : QString("Press the 'Connect' button to connect to Quorvella Server"));
  if (m_sideBar != nullptr) m_sideBar->ClearViews();
  if (m_corner != nullptr) ShowUpdateButton(0);
  if (m_commandsView != nullptr) m_commandsView->clear();
  if (m_logView != nullptr) m_logView->ClearView();
  m_commandsStatusId = kNoId;
  m_setAsideCommands.clear();
  m_serverHostName[0] = 0;
  m_serverIsLocal = 0;
  m_permissions = 0;
  m_clientUserId = kNoId;
  return 1;
}

int KVX_QuorvellaCln::LoadServerConfig() {
  if (m_interface == nullptr) return 0;
  m_serverPorts = tagKVX_PORTS_IN_USE();
  // A copy the user may not read stays as it is: the connection does not
  // depend on it.
  if (Allowed(m_permissions, KVX_OPID_GetProductConfig) && !m_interface->GetProductConfig(&m_serverConfig)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot load server product configuration");
    return 0;
  }
  if (Allowed(m_permissions, KVX_OPID_GetUserConfig) &&
      !m_interface->GetUserConfig(&m_serverConfig, &m_serverUser, &m_serverPorts)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot load server user configuration");
    return 0;
  }
  return 1;
}

void KVX_QuorvellaCln::timerEvent(QTimerEvent* event) {
  if (event->timerId() != m_timerId) {
    QMainWindow::timerEvent(event);
    return;
  }
  // A box opened inside a tick runs an event loop; its ticks are dropped.
  if (m_inTimer) return;
  struct Guard {
    int* flag;
    ~Guard() { *flag = 0; }
  } guard{&m_inTimer};
  m_inTimer = 1;

  // A new warning or error opens the console (information lines wait in
  // it). It waits until no modal window is open: above one it could not be
  // used, and it would hide the question the user is asked.
  if (GetAlertCount() > GetAlertsShown() && !GetConsoleSuppressed() && !IsModalWindowOpen()) {
    SetAlertsShown(GetAlertCount());
    ViewMessageConsole();
  }

  if (m_updateManager != nullptr && m_updateManager->GetProcessStatus() != 11) {
    if (m_updateManager->GetProcessStatus() == 1 &&
        KVX_GetAbsVersion(KVX_CLN_VERSION) < m_updateManager->GetUpdate()->GetAbsVersion())
      ShowUpdateButton(1);
    m_updateManager->StopAll();
    m_update = *m_updateManager->GetUpdate();
    delete m_updateManager;
    m_updateManager = nullptr;
    KVX_QvgCheckProductUpdate(this, &m_serverConfig, &m_serverUser, &m_update, m_interface);
  }

  // While a call waits on the server (this window's or a dialog's), the
  // window's events run: no poll, reconnect or disconnect starts inside it.
  if (KVX_NetWaitPump::IsWaiting()) return;
  // A dialog's own call may have found the server gone.
  if (IsLinkLost()) ReportLostLink();
  if (m_updateLock != 0) return;
  if (IsLinkLost()) {
    // No polling of a lost server. Windows still open may hold the
    // interface: it goes once they are closed, and the reconnect starts.
    if (IsInterfaceHeld()) return;
    Disconnect();
  }
  if (m_interface != nullptr && m_tickCount % 2 == 0) RefreshStatus();
  if (m_autoReconnect && m_interface == nullptr && !m_connectDialogOpen && m_tickCount != 0 &&
      m_tickCount % kReconnectTicks == 0)
    QTimer::singleShot(kReconnectDelayMs, this, &KVX_QuorvellaCln::DefaultConnect);
  ++m_tickCount;
}

int KVX_QuorvellaCln::RefreshStatus() {
  if (!CheckConnected()) return 0;
  KVX_ConfigObj* serverStatus = nullptr;
  KVX_ConfigObj* commandsStatus = nullptr;
  KVX_ConfigObj* monitorsStatus = nullptr;
  KVX_QuorvellaInterface* const polledLink = m_interface;
  const int polled = m_interface->GetStatusEx(&serverStatus, &commandsStatus, &monitorsStatus);
  ObjectOwner serverOwner(serverStatus);
  ObjectOwner commandsOwner(commandsStatus);
  ObjectOwner monitorsOwner(monitorsStatus);
  // The user connected anew while the poll waited: this poll is not the
  // new connection's.
  if (m_interface != polledLink) return 0;
  if (!polled) {
    if (IsLinkLost()) ReportLostLink();
    // An open window may hold the interface: the tick after it closed ends
    // the connection.
    if (!IsInterfaceHeld()) Disconnect();
    return 0;
  }
  uint32_t commandsStatusId = 0;
  uint32_t lastMessageId = 0;
  int setAsideChanged = 0;
  if (serverStatus != nullptr) {
    serverStatus->GetField("CommandsStatusId", &commandsStatusId);
    serverStatus->GetField("LastDebugMessageId", &lastMessageId);
    // A server of an earlier build sends none.
    std::vector<KVX_SetAsideRow> setAside = SetAsideCommands(serverStatus);
    setAsideChanged = setAside != m_setAsideCommands;
    m_setAsideCommands = std::move(setAside);
  }
  m_sideBar->UpdateViews(serverStatus, monitorsStatus);
  serverOwner.reset();
  monitorsOwner.reset();

  KVX_ConfigObj empty("CommandsStatus");
  KVX_ConfigObj* list = commandsStatus != nullptr ? commandsStatus : &empty;
  if (commandsStatusId == m_commandsStatusId && !setAsideChanged)
    UpdateCommandsView(list);
  else
    FillCommandsView(list);
  m_commandsStatusId = commandsStatusId;
  commandsOwner.reset();

  if (m_debugLogCursor == lastMessageId) return 1;
  // The log is a read of its own permission: without it the view stays
  // empty and the connection stands.
  if (!Allowed(m_permissions, KVX_OPID_GetDebugLog)) return 1;
  KVX_DebugLog log(nullptr, kLogReadCount);
  uint32_t logId = 0;
  if (m_interface->GetDebugLog(m_debugLogCursor, kLogReadCount, &logId, &log) && m_interface == polledLink)
    m_logView->Update(&log, logId, &m_debugLogCursor);
  return 1;
}

int KVX_QuorvellaCln::UpdateCommandList() {
  m_commandsView->clear();
  if (m_interface == nullptr) return 1;
  KVX_ConfigObj* list = nullptr;
  const int read = m_interface->GetCommandStatusList(&m_commandsStatusId, &list);
  ObjectOwner owner(list);
  if (!read) return 0;
  KVX_ConfigObj empty("StatusListObj");
  return FillCommandsView(list != nullptr ? list : &empty);
}

int KVX_QuorvellaCln::RefreshCommandItems() {
  if (m_interface == nullptr) return 1;
  KVX_ConfigObj* list = nullptr;
  const int read = m_interface->GetCommandStatusList(&m_commandsStatusId, &list);
  ObjectOwner owner(list);
  if (!read) return 0;
  KVX_ConfigObj empty("StatusListObj");
  return UpdateCommandsView(list != nullptr ? list : &empty);
}

int KVX_QuorvellaCln::FillCommandsView(KVX_ConfigObj* list) {
  m_commandsView->clear();
  for (KVX_Field* field = list->GetHead(); field != nullptr; field = field->GetNext()) {
    if (field->GetType() != KVX_FIELD_TYPE_NODE) continue;
    KVX_ConfigObj* command = static_cast<KVX_ConfigObj*>(field);
    auto* item = new QTreeWidgetItem(m_commandsView);
    uint32_t value = 0;
    if (command->GetField("Id", &value)) item->setData(0, KVX_CMD_DATA_ROLE, static_cast<uint>(value));
    char name[1024] = {};
    if (command->GetField("Name", name, sizeof(name))) KVX_SetNameCell(item, 1, name);
    if (command->GetField("Status", &value)) item->setData(1, KVX_CMD_DATA_ROLE, static_cast<uint>(value));
    UpdateCommandItem(item, command, 1);
  }
  // Without a command id: no edit, run or double click reaches a command
  // the server does not use. Chosen only to be deleted, by its stored id (a
  // server that sends none leaves the row unchosen).
  for (const KVX_SetAsideRow& row : m_setAsideCommands) {
    auto* item = new QTreeWidgetItem(m_commandsView);
    item->setFlags(row.id != KVX_NO_ID ? Qt::ItemNeverHasChildren | Qt::ItemIsEnabled | Qt::ItemIsSelectable
                                       : Qt::ItemNeverHasChildren);
    if (row.id != KVX_NO_ID) item->setData(0, KVX_SET_ASIDE_ID_ROLE, static_cast<uint>(row.id));
    item->setIcon(0, QIcon(":/images/size_warning_48px.png"));
    item->setText(1, row.name);
    item->setText(2, "NA");
    item->setText(3, row.why);
    item->setText(4, kSetAsideStatus);
    const QString tip = QString("%1 was set aside at the server's start: %2. It stays in the server's profile as it "
                                "was stored, not in use%3.")
                            .arg(row.name, row.why, row.id != KVX_NO_ID ? "; Delete removes it" : "");
    for (int column = 0; column < m_commandsView->columnCount(); ++column) item->setToolTip(column, tip);
  }
  return 1;
}

int KVX_QuorvellaCln::UpdateCommandsView(KVX_ConfigObj* list) {
  // While the list is the one the rows were made from, its children come in
  // the rows' order: the child after the last one used is tried first, and
  // only a row it does not name is looked up by name (a look-up per row
  // walks the list each time, which a long list cannot afford every second).
  KVX_Field* next = list->GetHead();
  for (QTreeWidgetItemIterator it(m_commandsView); *it != nullptr; ++it) {
    const QVariant id = (*it)->data(0, KVX_CMD_DATA_ROLE);
    if (!id.isValid()) continue;
    char name[16];
    snprintf(name, sizeof(name), "%u", id.toUInt());
    while (next != nullptr && next->GetType() != KVX_FIELD_TYPE_NODE) next = next->GetNext();
    KVX_ConfigObj* command = nullptr;
    if (next != nullptr && strcmp(next->GetName(), name) == 0)
      command = static_cast<KVX_ConfigObj*>(next);
    else if (!list->GetConfigObj(name, &command))
      command = nullptr;
    if (command == nullptr) continue;
    UpdateCommandItem(*it, command, 0);
    next = command->GetNext();
  }
  return 1;
}

int KVX_QuorvellaCln::UpdateCommandItem(QTreeWidgetItem* item, KVX_ConfigObj* status, int forced) {
  const QVariant previous = item->data(1, KVX_CMD_DATA_ROLE);
  char date[260] = {};
  char time[260] = {};
  if (status->GetField("LastStartDate", date, sizeof(date)) && status->GetField("LastStartTime", time, sizeof(time)) &&
      date[0] != 0 && time[0] != 0)
    item->setText(2, QString("%1\n%2").arg(QString::fromUtf8(date), QString::fromUtf8(time)));
  else
    item->setText(2, "NA");
  uint32_t files = 0;
  uint64_t space = 0;
  if (status->GetField("TotalFiles", &files) && status->GetField("TotalSpace", &space) && files != 0) {
    char size[260] = {};
    KVX_FormatSize(space, size, sizeof(size));
    item->setText(3, QString("%1 Files\n%2").arg(files).arg(QString::fromUtf8(size)));
  } else {
    item->setText(3, "NA");
  }
  uint32_t code = 0;
  if (!status->GetField("Status", &code)) return 1;
  item->setText(4, QString::fromUtf8(GetCommandStatusString(code)));
  if (previous.isValid() && previous.toUInt() == code && !forced) return 1;
  item->setData(1, KVX_CMD_DATA_ROLE, static_cast<uint>(code));
  item->setIcon(0, QIcon(StatusIcon(code)));
  return 1;
}

void KVX_QuorvellaCln::ClearServerDebugLog() {
  if (m_interface != nullptr && Allowed(m_permissions, KVX_OPID_ClearDebugLog)) m_interface->ClearDebugLog();
  m_debugLogCursor = kNoId;
}

void KVX_QuorvellaCln::AboutServer() {
  if (!CheckConnected()) return;
  KVX_ClientAboutDlg dialog(this, ":/images/quorvl_64px.png", m_serverProductType, m_serverProductName,
                            m_serverVersion);
  KVX_DialogRunner::Run(dialog);
}

void KVX_QuorvellaCln::CheckServerUpdates() {
  if (!CheckConnected()) return;
  KVX_UpdateDlg dialog(this, &m_serverConfig, &m_serverUser, &m_options, m_serverHostName);
  if (dialog.GetUpdate() == 0) return;
  if (KVX_DialogRunner::Run(dialog) == QDialog::Accepted) close();
}
