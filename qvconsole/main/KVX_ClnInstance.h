#pragma once
// One client per client root: a running client listens on a local socket in
// its root (0700); a later start asks it to come forward and ends when it
// acknowledges. The socket is never made in a shared folder.
#include <QObject>
#include <QString>
#include <functional>

class QLocalServer;

class KVX_ClnInstance : public QObject {
  Q_OBJECT
 public:
  KVX_ClnInstance();
  ~KVX_ClnInstance() override;

  // "<root>/qvconsole.sock", else "$XDG_RUNTIME_DIR/qvconsole-<hash of the
  // root>.sock" when that path is too long for a socket; empty when neither
  // can be used.
  static QString SocketPath();
  // Asks a running client to come forward: 1 when it acknowledged. A peer
  // that does not acknowledge counts as none; a stale socket is removed.
  static int ActivateRunningInstance();

  // Listens for later starts; onActivate runs (GUI thread) after each
  // acknowledged request. 1 when listening.
  int Listen(std::function<void()> onActivate);
  int IsListening() const;

 private:
  void OnConnection();

  QLocalServer* m_server = nullptr;
  std::function<void()> m_onActivate;
};
