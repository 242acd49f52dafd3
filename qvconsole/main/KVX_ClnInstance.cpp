/*
 * Keeps one client per root folder by having starts meet at a local socket whose path follows from
 * that root. A later start sends a request line and waits briefly for the exact acknowledgement;
 * the running client answers, then runs its activation callback. Call ActivateRunningInstance
 * before Listen, and Listen only after a 0, because Listen removes whatever holds the name when
 * its first try fails.
 */
#include "qvconsole/main/KVX_ClnInstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <sys/un.h>

#include "libplinth/KVX_AppFolders.h"

namespace {

// With the acknowledgement's limit, a start waits about 1.5 seconds at most for a client that
// hangs.
constexpr int kConnectMs = 500;
constexpr int kAckMs = 1000;
const char kRequest[] = "ACTIVATE\n";
const char kAck[] = "QVCONSOLE-ACK\n";

}  // namespace

KVX_ClnInstance::KVX_ClnInstance() = default;

KVX_ClnInstance::~KVX_ClnInstance() {
  if (m_server != nullptr) m_server->close();
}

QString KVX_ClnInstance::SocketPath() {
  char root[4096];
  uint32_t error = 0;
  if (!KVX_GetAppRootDir(root, sizeof(root), &error)) return QString();
  const QByteArray own = QByteArray(root) + "/qvconsole.sock";
  // Strictly less, to leave room for the closing zero: with a 108-byte sun_path the longest usable
  // path is 107 bytes.
  if (static_cast<size_t>(own.size()) < sizeof(sockaddr_un::sun_path)) return QString::fromUtf8(own);
  // A root too deep for a socket name: the user's private runtime folder.
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (runtime.isEmpty()) return QString();
  // Sixteen hex digits keep the added name at 32 bytes however deep the root is, and still
  // separate different roots.
  const QByteArray hash = QCryptographicHash::hash(QByteArray(root), QCryptographicHash::Sha256).toHex().left(16);
  const QByteArray path = runtime + "/qvconsole-" + hash + ".sock";
  if (static_cast<size_t>(path.size()) >= sizeof(sockaddr_un::sun_path)) return QString();
  return QString::fromUtf8(path);
}

int KVX_ClnInstance::ActivateRunningInstance() {
  const QString path = SocketPath();
  if (path.isEmpty()) return 0;
  QLocalSocket socket;
  socket.connectToServer(path);
  if (!socket.waitForConnected(kConnectMs)) {
    // Nobody listens on it: a socket left by a client that died.
    if (socket.error() == QLocalSocket::ConnectionRefusedError) QLocalServer::removeServer(path);
    return 0;
  }
  socket.write(kRequest);
  socket.flush();
  QByteArray reply;
  QDeadlineTimer deadline(kAckMs);
  // The reply may come in pieces; the deadline covers all of it, not each read.
  while (!reply.contains('\n') && !deadline.hasExpired()) {
    if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) break;
    reply += socket.read(64);
  }
  socket.abort();
  return reply == kAck ? 1 : 0;
}

int KVX_ClnInstance::Listen(std::function<void()> onActivate) {
  const QString path = SocketPath();
  if (path.isEmpty()) return 0;
  m_onActivate = std::move(onActivate);
  if (m_server == nullptr) {
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &KVX_ClnInstance::OnConnection);
  }
  if (m_server->isListening()) return 1;
  if (m_server->listen(path)) return 1;
  // Whatever holds the name did not answer as a client: the name is ours.
  QLocalServer::removeServer(path);
  return m_server->listen(path) ? 1 : 0;
}

int KVX_ClnInstance::IsListening() const { return m_server != nullptr && m_server->isListening() ? 1 : 0; }

void KVX_ClnInstance::OnConnection() {
  while (QLocalSocket* peer = m_server->nextPendingConnection()) {
    connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
    connect(peer, &QLocalSocket::readyRead, this, [this, peer]() {
      // An incomplete line waits for the next readyRead, but more than 64 bytes without a line end
      // drops the peer.
      if (!peer->canReadLine()) {
        if (peer->bytesAvailable() > 64) peer->abort();
        return;
      }
      const QByteArray line = peer->readLine(64);
      if (line != kRequest) {
        peer->abort();
        return;
      }
      peer->write(kAck);
      peer->flush();
      peer->disconnectFromServer();
      // Runs after the acknowledgement is sent, so a slow callback does not use up the other
      // start's waiting time.
      if (m_onActivate) m_onActivate();
    });
  }
}
