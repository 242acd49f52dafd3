/*
 * Connects to a server and signs in on that connection, letting the user decide about an unknown
 * certificate between two attempts. During Connect the TLS callback refuses the stranger and
 * leaves its key and fingerprint in g_offered; the question follows once Connect has returned. A
 * yes copies the offer to g_trusted, which the second attempt's callback compares. Both offers are
 * state of the whole file, so attempts must not overlap.
 */
#include "qvconsole/main/KVX_ClnFirstContact.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <string>

#include "libplinth/KVX_Error.h"
#include "libplinth/KVX_Password.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/net/KVX_NetTls.h"
#include "libqvcore/client/KVX_QuorvellaInterface.h"
#include "libplinth/KVX_Text.h"
#include "libtrestleui/KVX_ClientConnectDlg.h"
#include "libtrestleui/KVX_DialogRunner.h"

namespace {

// A server met for the first time, as the refused connection offered it; and
// the one the user then chose to trust (the reconnect accepts exactly that).
struct Offer {
  std::string key;
  std::string fingerprint;
};
Offer g_offered;
Offer g_trusted;

// The connection does not wait for the user: the first contact is refused
// and remembered, and asked about once the connection attempt is over.
int RememberFirstContact(const char* /*file*/, const char* key, const char* fingerprint) {
  // Key and fingerprint must both match: another certificate offered on the second attempt is
  // refused again. On the first attempt g_trusted is empty, so this never accepts.
  if (!g_trusted.key.empty() && g_trusted.key == key && g_trusted.fingerprint == fingerprint) return 1;
  g_offered = Offer{key, fingerprint};
  return 0;
}

int AskFirstContact(QWidget* parent, const Offer& offer) {
  // One arg call with both values substitutes in a single pass, so a "%2" inside the key stays
  // plain text.
  const QString text = QString("Quorvella Server %1 has not been connected to from this computer before.\n\n"
                               "Its certificate fingerprint is:\n%2\n\n"
                               "Trust this server and connect?")
                           .arg(QString::fromStdString(offer.key), QString::fromStdString(offer.fingerprint));
  return KVX_DialogRunner::Ask(parent, KVX_DialogRunner::Question, "Unknown Server", text,
                               QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

}  // namespace

int KVX_ClnConnectAsking(KVX_QuorvellaInterface* iface, QWidget* parent, const char* host, uint16_t port,
                         uint32_t timeoutMs, uint32_t* status) {
  // If the parent is destroyed during the attempt this reads null, and the question opens without
  // a parent.
  QPointer<QWidget> window(parent);
  g_offered = Offer{};
  g_trusted = Offer{};
  const KVX_NetFirstContactFn before = KVX_NetTlsSetFirstContact(RememberFirstContact);
  int connected = iface->Connect(host, port, timeoutMs, status);
  // An empty key means the callback recorded nothing in this attempt, so there is no fingerprint
  // to ask about.
  if (!connected && *status == KVX_ERR_NET_CERT_UNKNOWN && !g_offered.key.empty()) {
    // The question runs outside the connection's time-out, however long the
    // user reads the fingerprint; a yes connects again and takes exactly the
    // certificate shown.
    const Offer offer = g_offered;
    // Any answer but Yes leaves *status at KVX_ERR_NET_CERT_UNKNOWN, by which callers tell
    // distrust from a network failure.
    if (AskFirstContact(window.data(), offer)) {
      g_trusted = offer;
      connected = iface->Connect(host, port, timeoutMs, status);
    }
  }
  // Reached on success and failure alike, so the earlier callback is back before the caller goes
  // on.
  KVX_NetTlsSetFirstContact(before);
  g_offered = Offer{};
  g_trusted = Offer{};
  return connected;
}

int KVX_ClnSignIn(KVX_QuorvellaInterface* iface, const char* host, const char* userName, const char* password,
                  KVX_ClnServerFacts* facts) {
  *facts = KVX_ClnServerFacts();
  if (password == nullptr || password[0] == 0) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot login to Quorvella Server @ %s as %s: no password is given.", host, userName);
    facts->refused = 1;
    return 0;
  }
  uint32_t loginStatus = 0;
  // The return value tells whether the server answered, loginStatus whether it accepted. Without
  // an answer refused stays 0, and the caller does not ask for another password.
  if (!iface->Login(userName, password, &loginStatus, &facts->userId, &facts->permissions)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot login to Quorvella Server @ %s as %s: the server did not answer the login.",
               host, userName);
    return 0;
  }
  if (loginStatus != 1) {
    if (iface->IsRefusedWithReason()) {
      KVX_REPORT(KVX_LEVEL_ERROR, "Cannot login to Quorvella Server @ %s as %s", host, userName);
      KVX_REPORT(KVX_LEVEL_ERROR, "%s", iface->GetLoginRefusal().c_str());
      return 0;
    }
    KVX_REPORT(KVX_LEVEL_ERROR,
               "Cannot login to Quorvella Server @ %s as %s: the login was refused (wrong user name or password).",
               host, userName);
    facts->refused = 1;
    return 0;
  }
  // userId and permissions are already filled here, so a 0 from this step or the next leaves
  // *facts partly set.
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

int KVX_ClnAskConnection(QWidget* parent, char* host, uint16_t* port, char* user, char* password) {
  KVX_ClientConnectDlg dialog(parent, "Connect to Quorvella Server", ":/images/connect_48px.png", host, *port, user,
                              password);
  if (KVX_DialogRunner::Run(dialog) != QDialog::Accepted) return 0;
  return dialog.GetData(host, 260, port, user, 260, password, KVX_PASSWORD_SIZE);
}
