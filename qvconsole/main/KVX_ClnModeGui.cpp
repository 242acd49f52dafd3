#include "qvconsole/main/KVX_ClnModeGui.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QDialog>
#include <QIcon>
#include <QThread>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "libplinth/KVX_Password.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Error.h"
#include "libplinth/KVX_ReaderText.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/net/KVX_NetTls.h"
#include "libqvcore/client/KVX_QuorvellaInterface.h"
#include "libtrestleui/KVX_DialogOpen.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "qvconsole/dialogs/KVX_ClnDialogs.h"
#include "libtrestleui/KVX_NetWaitPump.h"
#include "qvconsole/main/KVX_ClnFirstContact.h"
#include "qvconsole/main/KVX_ClnOptions.h"

namespace {

constexpr uint32_t kNoId = 0xFFFFFFFFu;
// The watch's tick; a lost server is connected to again every sixth tick.
constexpr int kWatchMs = 500;
constexpr uint32_t kReconnectTicks = 6;
// Time-out of a reconnect's TCP connection: the attempt runs on the GUI thread.
constexpr uint32_t kReconnectTimeoutMs = 100;
// The same for a change the user confirmed, who waits for it (as the main
// window's).
constexpr uint32_t kRestoreTimeoutMs = 3000;

// The option's text; 0 when it is not given.
int OptionText(const KVX_ConfigObj* options, const char* name, char* buffer, size_t size) {
  buffer[0] = 0;
  return options != nullptr && options->GetField(name, buffer, size);
}

// The option as an unsigned decimal number; 0 when missing or not one.
int ReadOptionNumber(const KVX_ConfigObj* options, const char* name, uint32_t* value) {
  char text[64];
  if (!OptionText(options, name, text, sizeof(text)) || text[0] < '0' || text[0] > '9') return 0;
  char* end = nullptr;
  errno = 0;
  const unsigned long long number = strtoull(text, &end, 10);
  if (errno != 0 || end == nullptr || *end != 0 || number > 0xFFFFFFFFull) return 0;
  *value = static_cast<uint32_t>(number);
  return 1;
}

}  // namespace

KVX_ClnModeGui::KVX_ClnModeGui(QApplication* application, KVX_ConfigObj* options, uint32_t productType)
    : m_application(application),
      m_options(options),
      m_serverConfig(productType),
      m_serverUser(&m_serverConfig, options),
      m_clientConfig(productType),
      m_clientUser(&m_clientConfig, options) {
  KVX_StrnCpy(m_configName, "quorvl", sizeof(m_configName));
  KVX_SetErrorCallback(&KVX_ClnModeGui::ErrorCallback, this);
  KVX_UseClnWaits(options);
  m_watch.setInterval(kWatchMs);
  QObject::connect(&m_watch, &QTimer::timeout, &m_messages, [this]() { WatchLink(); });
}

KVX_ClnModeGui::~KVX_ClnModeGui() {
  // Reports made from here on no longer reach this object; a call already
  // running on another thread ends first.
  KVX_SetErrorCallback(nullptr, nullptr);
  Disconnect();
  if (m_configLoaded) {
    uint32_t error = 0;
    m_clientUser.SaveConfig(&error);
  }
}

int KVX_ClnModeGui::OptionNumber(const char* name, uint32_t* value) const {
  return ReadOptionNumber(m_options, name, value);
}

int KVX_ClnModeGui::ErrorCallback(tagKVX_ERROR_DESCR* message, void* context) {
  auto* self = static_cast<KVX_ClnModeGui*>(context);
  if (message == nullptr || self == nullptr) return 1;
  const uint32_t level = message->level;
  if (level < KVX_LEVEL_INFO) return 1;
  char cut[KVX_CLN_MODE_MAX_MESSAGE + 1];
  KVX_StrnCpy(cut, KVX_ReaderText(message), sizeof(cut));
  const QString text = QString::fromUtf8(cut);
  if (QThread::currentThread() == self->m_messages.thread() && self->m_holdMessages != 0) {
    self->m_heldMessages.append({level, text});
  } else if (QThread::currentThread() == self->m_messages.thread()) {
    self->ShowMessage(level, text);
  } else {
    QMetaObject::invokeMethod(
        &self->m_messages,
        [self, level, text]() {
          if (self->m_holdMessages != 0)
            self->m_heldMessages.append({level, text});
          else
            self->ShowMessage(level, text);
        },
        Qt::QueuedConnection);
  }
  return 1;
}

void KVX_ClnModeGui::ShowMessage(uint32_t level, const QString& text) {
  // The line naming a server that did not answer is the one said of it;
  // later lines of the calls it failed are not.
  if (!m_speaking && IsLinkLost() && !m_interface->IsReportingSilence()) {
    ReportLostLink();
    return;
  }
  if (level == KVX_LEVEL_INFO) {
    KVX_DialogRunner::Ask(m_currentWindow.data(), KVX_DialogRunner::Information, "Message", text);
  } else if (level == KVX_LEVEL_WARNING) {
    KVX_DialogRunner::Ask(m_currentWindow.data(), KVX_DialogRunner::Warning, "Warning", text);
  } else {
    KVX_DialogRunner::Ask(m_currentWindow.data(), KVX_DialogRunner::Critical, "Error", text);
  }
}

int KVX_ClnModeGui::InitConfig() {
  KVX_StrnCpy(m_configName, "quorvl", sizeof(m_configName));
  char name[260];
  if (OptionText(m_options, "conf_name", name, sizeof(name))) KVX_StrnCpy(m_configName, name, sizeof(m_configName));
  uint32_t error = 0;
  if (!m_clientConfig.Init(m_configName, &error) || !m_clientConfig.LoadConfig(&error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot load product configuration file (ERR:%lu)", static_cast<unsigned long>(error));
    return 0;
  }
  if (!m_clientUser.Init(&m_clientConfig, "_client", &error)) {
    KVX_DialogRunner::Ask(nullptr, KVX_DialogRunner::Critical, "Error", "Unable to load user configuration file.");
    return 0;
  }
  if (!m_clientUser.LoadConfig(&m_clientConfig, &error)) {
    // A first start has no profile yet: it begins with the defaults,
    // silently. A damaged one is said so and replaced; the same profile is
    // written again, so the next start loads it cleanly.
    if (error != ENOENT) {
      KVX_REPORT(KVX_LEVEL_WARNING, "User configuration is corrupted.");
      KVX_REPORT(KVX_LEVEL_WARNING, "Resetting the current user profile to the default configuration.");
    }
    if (!m_clientUser.Init(&m_clientConfig, "_client", &error) || !m_clientUser.InitDefConfig(&m_clientConfig) ||
        !m_clientUser.SaveConfig(&error)) {
      KVX_REPORT(KVX_LEVEL_ERROR, "Cannot reset user configuration.");
      return 0;
    }
  }
  m_configLoaded = 1;
  return 1;
}

void KVX_ClnModeGui::ConnectValues(char* host, uint16_t* port, char* user, char* password) const {
  if (!OptionText(m_options, "host", host, 260) || host[0] == 0)
    KVX_StrnCpy(host, m_clientUser.GetConnectHostName(), 260);
  uint32_t number = 0;
  if (ReadOptionNumber(m_options, "port", &number) && number != 0 && number <= 0xFFFF) {
    *port = static_cast<uint16_t>(number);
  } else {
    // 0 saved means the product's own port.
    *port = m_clientUser.GetServerControlPort();
    if (*port == 0) *port = m_clientConfig.GetControlPort();
  }
  if (!OptionText(m_options, "user", user, 260) || user[0] == 0)
    KVX_StrnCpy(user, m_clientUser.GetServerUserName(), 260);
  if (!OptionText(m_options, "password", password, KVX_PASSWORD_SIZE) || password[0] == 0)
    KVX_StrnCpy(password, m_clientUser.GetServerPassword(), KVX_PASSWORD_SIZE);
}

int KVX_ClnModeGui::DefaultConnect() {
  char host[260];
  char user[260];
  char password[KVX_PASSWORD_SIZE];
  uint16_t port = 0;
  ConnectValues(host, &port, user, password);
  char typed[260];
  if (OptionText(m_options, "password", typed, sizeof(typed)) && typed[0] != 0)
    KVX_REPORT(KVX_LEVEL_WARNING,
               "A password given as -password can be read by every local user; save it in the client's "
               "connection instead.");
  memset(typed, 0, sizeof(typed));
  // No password to log in with, or one the server refused: the user is
  // asked, in the connect dialog with the server and user given, until a
  // login passes or the dialog is cancelled; what connects is saved.
  int ask = password[0] == 0;
  int connected = 0;
  for (;;) {
    if (ask && !KVX_ClnAskConnection(m_currentWindow.data(), host, &port, user, password)) {
      memset(password, 0, sizeof(password));
      return 0;
    }
    connected = DoConnect(host, port, user, password, 1000);
    if (connected || !m_loginRefused) break;
    memset(password, 0, sizeof(password));
    ask = 1;
  }
  if (connected && ask) SaveConnection(host, port, user, password);
  memset(password, 0, sizeof(password));
  return connected;
}

void KVX_ClnModeGui::SaveConnection(const char* host, uint16_t port, const char* user, const char* password) {
  m_clientUser.SetConnectHostName(host);
  m_clientUser.SetServerControlPort(port);
  m_clientUser.SetServerUserName(user);
  m_clientUser.SetServerPassword(password);
  uint32_t error = 0;
  if (!m_clientUser.SaveConfig(&error)) {
    char reason[260];
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot save the connection to %s: %s", m_clientUser.GetConfigFileName(),
               KVX_GetErrorDescr(error, reason, sizeof(reason)));
  }
}

void KVX_ClnModeGui::ShowHeldMessages() {
  if (--m_holdMessages != 0) return;
  const QList<QPair<uint32_t, QString>> held = std::move(m_heldMessages);
  m_heldMessages.clear();
  for (const auto& message : held) ShowMessage(message.first, message.second);
}

void KVX_ClnModeGui::EndHold() {
  // Whatever a worker said before it ended was posted before its end was
  // seen here: it is among the held reports, in the order it was said.
  QCoreApplication::sendPostedEvents(&m_messages, QEvent::MetaCall);
  ShowHeldMessages();
}

int KVX_ClnModeGui::DoConnect(const char* host, uint16_t port, const char* userName, const char* password,
                              uint32_t timeoutMs) {
  ++m_holdMessages;
  const int connected = Connect(host, port, userName, password, timeoutMs);
  ShowHeldMessages();
  return connected;
}

int KVX_ClnModeGui::Connect(const char* host, uint16_t port, const char* userName, const char* password,
                            uint32_t timeoutMs) {
  m_serverHostName[0] = 0;
  m_loginRefused = 0;
  if (m_interface != nullptr) Disconnect();
  m_interface = new KVX_QuorvellaInterface();

  uint32_t status = 0;
  const int connected = KVX_ClnConnectAsking(m_interface, m_currentWindow.data(), host, port, timeoutMs, &status);
  if (!connected) {
    // A server whose certificate the user did not trust was reached: that,
    // not the network, is why this run ends.
    if (status == KVX_ERR_NET_CERT_UNKNOWN)
      KVX_REPORT(KVX_LEVEL_ERROR,
                 "Cannot connect to Quorvella Server @ %s:%ld: its certificate was not trusted. To connect, start the "
                 "client again and answer Yes once its administrator has confirmed the fingerprint shown.",
                 host, static_cast<long>(port));
    else if (const std::string notStored = KVX_NetTlsNotStoredText(
                 ("Quorvella Server @ " + std::string(host) + ":" + std::to_string(port)).c_str());
             !notStored.empty())
      KVX_REPORT(KVX_LEVEL_ERROR, "%s", notStored.c_str());
    else
      KVX_REPORT(KVX_LEVEL_ERROR, "Cannot connect to Quorvella Server @ %s:%ld", host, static_cast<long>(port));
    Disconnect();
    return 0;
  }
  KVX_ClnServerFacts facts;
  if (!KVX_ClnSignIn(m_interface, host, userName, password, &facts)) {
    m_loginRefused = facts.refused;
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
    Disconnect();
    return 0;
  }
  m_linkMade = 1;
  m_lossReported = 0;
  return 1;
}

int KVX_ClnModeGui::IsLinkUp() const {
  return m_interface != nullptr && m_interface->GetNetTransport()->IsConnected() &&
         !m_interface->GetNetTransport()->IsPeerGone();
}

int KVX_ClnModeGui::IsLinkLost() const { return m_interface != nullptr && m_linkMade && !IsLinkUp(); }

void KVX_ClnModeGui::ReportLostLink() {
  if (m_lossReported || m_interface == nullptr) return;
  m_lossReported = 1;
  // A server that did not answer was named with the call already.
  if (m_interface->IsSilenceClosed()) return;
  const QString text = QString("The connection to Quorvella Server @ %1 was lost. The client connects again when the "
                               "server is back.")
                           .arg(QString::fromUtf8(m_interface->GetFullName()));
  QTimer::singleShot(0, &m_messages, [this, text]() {
    ++m_lossBoxOpen;
    KVX_DialogRunner::Ask(m_currentWindow.data(), KVX_DialogRunner::Critical, "Error", text);
    --m_lossBoxOpen;
  });
}

void KVX_ClnModeGui::WatchLink() {
  // No reconnect starts inside a call that waits on the server.
  if (KVX_NetWaitPump::IsWaiting()) return;
  if (!IsLinkLost()) {
    m_lostTicks = 0;
    return;
  }
  ReportLostLink();
  ++m_lostTicks;
  if (!m_reconnect || m_lostTicks % kReconnectTicks != 0 || KVX_DialogOpenCount() > m_lossBoxOpen) return;
  Reconnect(kReconnectTimeoutMs);
}

KVX_ClnLink KVX_ClnModeGui::ServerLink() {
  return KVX_ClnLink([this] { return m_interface; }, [this] { return RestoreLink(); });
}

int KVX_ClnModeGui::RestoreLink() {
  if (IsLinkUp()) return 1;
  if (m_interface == nullptr || !m_linkMade || !m_reconnect) return 0;
  return Reconnect(kRestoreTimeoutMs);
}

int KVX_ClnModeGui::Reconnect(uint32_t timeoutMs) {
  char host[260];
  char user[260];
  char password[KVX_PASSWORD_SIZE];
  uint16_t port = 0;
  ConnectValues(host, &port, user, password);
  uint32_t status = 0;
  // What the user is told from here on is why the attempts end.
  m_speaking = 1;
  ++m_holdMessages;
  int connected = KVX_ClnConnectAsking(m_interface, m_currentWindow.data(), host, port, timeoutMs, &status);
  if (!connected) {
    if (status == KVX_ERR_NET_CERT_CHANGED) {
      KVX_REPORT(KVX_LEVEL_ERROR, "Cannot connect to Quorvella Server @ %s:%ld", host, static_cast<long>(port));
      m_reconnect = 0;
    } else if (status == KVX_ERR_NET_CERT_UNKNOWN) {
      m_reconnect = 0;
    }
  } else {
    KVX_ClnServerFacts facts;
    connected = KVX_ClnSignIn(m_interface, host, user, password, &facts);
    if (connected) {
      m_clientUserId = facts.userId;
      m_permissions = facts.permissions;
    } else {
      // Not logged in: the window's calls must not use it.
      m_interface->GetNetTransport()->Shutdown();
      m_reconnect = 0;
    }
  }
  ShowHeldMessages();
  m_speaking = 0;
  memset(password, 0, sizeof(password));
  // The configurations read at the start stay: the open window holds them.
  if (connected) m_lossReported = 0;
  return connected;
}

int KVX_ClnModeGui::LoadServerConfig() {
  if (m_interface == nullptr) return 0;
  if (!m_interface->GetProductConfig(&m_serverConfig)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot get server product configuration");
    return 0;
  }
  if (!m_interface->GetUserConfig(&m_serverConfig, &m_serverUser)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot get server user configuration");
    return 0;
  }
  // The results shown use this client's GUI plug-ins.
  KVX_ConfigObj plugins("Plugins");
  if (!m_clientUser.GetPluginList()->Serialize(&plugins)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot serialize client GUI plug-in list");
    return 0;
  }
  if (!m_serverUser.GetPluginList()->Deserialize(&plugins)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot load client GUI plug-in list");
    return 0;
  }
  return 1;
}

void KVX_ClnModeGui::Disconnect() {
  delete m_interface;
  m_interface = nullptr;
  m_permissions = 0;
  m_clientUserId = kNoId;
}

int KVX_ClnModeGui::SetupWindow(QWidget* window) {
  if (window == nullptr) return 0;
  window->setWindowIcon(QIcon(":/images/quorvl_16px.png"));
  uint32_t screen = 0;
  if (!ReadOptionNumber(m_options, "screen", &screen)) return 1;
  const QList<QRect> screens = KVX_DialogRunner::Screens();
  if (screen >= static_cast<uint32_t>(screens.size())) return 1;
  const QRect area = screens[static_cast<int>(screen)];
  const int width = window->width();
  const int height = window->height();
  if (width < area.width() && height < area.height())
    window->move(area.left() + area.width() / 2 - width / 2, area.top() + area.height() / 2 - height / 2);
  else
    window->move(area.topLeft());
  return 1;
}

void KVX_ClnModeGui::RunWindow(QDialog* window) {
  m_currentWindow = window;
  // The application's loop, so that a quit of the application ends it too.
  const QMetaObject::Connection closed =
      QObject::connect(window, &QDialog::finished, qApp, &QCoreApplication::quit);
  window->show();
  m_watch.start();
  // Closed before the loop runs (a box of its first fill).
  if (window->isVisible()) QApplication::exec();
  m_watch.stop();
  QObject::disconnect(closed);
  m_currentWindow = nullptr;
}
