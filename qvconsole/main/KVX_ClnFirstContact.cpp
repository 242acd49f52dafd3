#include "qvconsole/main/KVX_ClnFirstContact.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include "libplinth/KVX_Report.h"
#include "libplinth/net/KVX_NetTls.h"
#include "libqvcore/client/KVX_QuorvellaInterface.h"
#include "libtrestleui/KVX_DialogRunner.h"

namespace {

// The window that asks about a server met for the first time.
QPointer<QWidget> g_firstContactParent;

int AskFirstContact(const char* /*file*/, const char* key, const char* fingerprint) {
  const QString text = QString("Quorvella Server %1 has not been connected to from this computer before.\n\n"
                               "Its certificate fingerprint is:\n%2\n\n"
                               "Trust this server and connect?")
                           .arg(QString::fromUtf8(key), QString::fromUtf8(fingerprint));
  return KVX_DialogRunner::Ask(g_firstContactParent.data(), KVX_DialogRunner::Question, "Unknown Server", text,
                               QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

}  // namespace

int KVX_ClnConnectAsking(KVX_QuorvellaInterface* iface, QWidget* parent, const char* host, uint16_t port,
                         uint32_t timeoutMs, uint32_t* status) {
  g_firstContactParent = parent;
  KVX_NetTlsSetFirstContact(AskFirstContact);
  const int connected = iface->Connect(host, port, timeoutMs, status);
  KVX_NetTlsSetFirstContact(nullptr);
  return connected;
}

int KVX_ClnSignIn(KVX_QuorvellaInterface* iface, const char* host, const char* userName, const char* password,
                  KVX_ClnServerFacts* facts) {
  *facts = KVX_ClnServerFacts();
  uint32_t loginStatus = 0;
  if (!iface->Login(userName, password, &loginStatus, &facts->userId, &facts->permissions) || loginStatus != 1) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot login to Quorvella Server @ %s as %s", host, userName);
    return 0;
  }
  if (!iface->GetServerInfo(&facts->productType, facts->version, facts->hostName)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot get server info");
    return 0;
  }
  if (!iface->GetServiceInfo(facts->serviceHost, facts->serviceAccount)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot get Quorvella server info from - %s", host);
    return 0;
  }
  return 1;
}
