#pragma once
// A real console server for the client's tests: `qvserver -console` on a
// free loopback port with its own data root and administrator password
// file, a seeding connection to it (logged in as the administrator, pinned
// in a root of its own), and the client's own root with a saved connection
// and, when asked, the server already trusted there.
//
// The client root is $QUORVELLA_HOME of the test process for the life of
// the object; the server and the seeding connection see theirs only while
// they are started or connect.
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QDir>
#include <QStringList>
#include <unistd.h>
#include <chrono>
#include <thread>

#include "libplinth/KVX_Path.h"
#include "libqvcore/client/KVX_QuorvellaInterface.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/jobs/KVX_BatchCommand.h"
#include "libqvmodel/jobs/KVX_BatchHost.h"
#include "libqvmodel/jobs/KVX_PeriodicJob.h"
#include "libqvmodel/jobs/KVX_SpaceMon.h"
#include "libqvmodel/jobs/KVX_SpaceMonAction.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libtrestle/KVX_SpaceMonCtrl.h"
#include "tests/e2e/hold_proxy.h"
#include "tests/e2e/server_fixture.h"

inline constexpr const char* kQvClnAdmin = "vovad";
inline constexpr const char* kQvClnPassword = "Admin-secret 7";

// This process's temporary copies of report id, whole or in part (a
// client's fetch makes them in the temporary folder).
inline QStringList QvTempCopies(uint32_t id) {
  char temp[4096] = {};
  if (!KVX_GetTempDir(temp, sizeof temp, 1)) return {QString("no temporary folder")};
  const QString part = QString("%1_%2.").arg(getpid()).arg(id);
  QStringList found;
  for (const QString& name : QDir(QString::fromUtf8(temp)).entryList(QDir::Files | QDir::Hidden))
    if (name.contains(part)) found << name;
  return found;
}

class QvClientServer {
 public:
  QvClientServer() { qputenv("QUORVELLA_HOME", QFile::encodeName(m_client.path())); }
  ~QvClientServer() {
    m_seed.reset();
    m_process.reset();
    qunsetenv("QUORVELLA_HOME");
  }

  // Starts the server (again on the same port after Kill); true once it
  // accepts connections.
  bool Start(const std::vector<std::string>& extra = {}) {
    const std::string file = (ServerRoot() + "/admin.pw").toStdString();
    QFile pw(QString::fromStdString(file));
    if (!pw.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    pw.write(QByteArray(kQvClnPassword) + "\n");
    pw.close();
    const auto args = [&](uint16_t port) {
      std::vector<std::string> words = {"-console", "-listen_address", "127.0.0.1", "-control_port",
                                        std::to_string(port), "-admin_password_file", file};
      words.insert(words.end(), extra.begin(), extra.end());
      return words;
    };
    m_process = std::make_unique<ServerProcess>();
    const QByteArray client = qgetenv("QUORVELLA_HOME");
    qputenv("QUORVELLA_HOME", QFile::encodeName(ServerRoot()));
    // The first start takes a port of its own; a start again keeps it.
    const bool started = m_port == 0 ? m_process->StartOnFreePort(args, "Initialization Completed", &m_port)
                                     : m_process->Start(args(m_port)) && m_process->WaitFor("Initialization Completed");
    qputenv("QUORVELLA_HOME", client);
    return started;
  }
  // Kills the server and waits until its port is closed.
  void Kill() {
    m_seed.reset();
    m_process.reset();
    WaitPort(m_port, false);
  }
  // A new certificate: the server's root is replaced, so the next Start makes
  // a new key pair (the client's pin stays).
  void ForgetServerRoot() {
    m_server.remove();
    m_serverBox = std::make_unique<QTemporaryDir>();
    m_serverPath = m_serverBox->path();
  }

  // The seeding connection, logged in as the administrator; null when the
  // server does not take it. Its pin lives in a root of its own.
  KVX_QuorvellaInterface* Seed() {
    if (m_seed) return m_seed.get();
    const QByteArray client = qgetenv("QUORVELLA_HOME");
    qputenv("QUORVELLA_HOME", QFile::encodeName(m_seedRoot.path()));
    auto seed = std::make_unique<KVX_QuorvellaInterface>();
    uint32_t status = 0, loginStatus = 0, userId = 0, permissions = 0;
    const bool ok = seed->Connect("127.0.0.1", m_port, 10000, &status) &&
                    seed->Login(kQvClnAdmin, kQvClnPassword, &loginStatus, &userId, &permissions) &&
                    loginStatus == 1;
    qputenv("QUORVELLA_HOME", client);
    if (ok) m_seed = std::move(seed);
    return m_seed.get();
  }

  // A tree of dirs folders of files one-byte files in the server's root;
  // its path, empty on failure.
  std::string MakeTree(const QString& name, int dirs, int files) {
    const QString root = ServerRoot() + "/" + name;
    for (int d = 0; d < dirs; ++d) {
      const QString dir = QString("%1/d%2").arg(root).arg(d);
      if (!QDir().mkpath(dir)) return {};
      for (int f = 0; f < files; ++f) {
        QFile file(QString("%1/f%2").arg(dir).arg(f));
        if (!file.open(QIODevice::WriteOnly) || file.write("x", 1) != 1) return {};
      }
    }
    return root.toStdString();
  }
  // Adds a command over input (none when empty); its id, all bits set on
  // failure.
  uint32_t AddCommand(const char* name, const std::string& input = {}) {
    uint32_t id = 0xFFFFFFFFu;
    KVX_QuorvellaInterface* seed = Seed();
    if (seed == nullptr || !seed->AddCommand(name, &id)) return 0xFFFFFFFFu;
    if (input.empty()) return id;
    KVX_SizeCommand command(nullptr);
    if (!seed->GetCommand(id, &command)) return 0xFFFFFFFFu;
    command.AddInputDir(input.c_str());
    return seed->SetCommand(id, &command) ? id : 0xFFFFFFFFu;
  }
  // Adds count commands "<prefix><i>" without inputs; their ids in order,
  // empty on failure.
  std::vector<uint32_t> AddCommands(int count, const std::string& prefix = "Command ") {
    std::vector<uint32_t> ids;
    for (int i = 0; i < count; ++i) {
      const uint32_t id = AddCommand((prefix + std::to_string(i)).c_str());
      if (id == 0xFFFFFFFFu) return {};
      ids.push_back(id);
    }
    return ids;
  }
  // Adds count space monitors of path, each checked every `seconds` with one
  // action that always holds (free space below 101 %, report status 4);
  // true when the server took them all.
  bool AddSpaceMonitors(int count, const std::string& path, uint32_t seconds = 5) {
    KVX_QuorvellaInterface* seed = Seed();
    if (seed == nullptr) return false;
    for (int i = 0; i < count; ++i) {
      KVX_SpaceMon monitor;
      monitor.SetPath(path.c_str());
      monitor.SetFrequency(seconds);
      auto* action = new KVX_SpaceMonAction();
      action->SetCondType(KVX_SPACE_COND_LESS);
      action->SetCondValue(101);
      action->SetCondUnits(KVX_SPACE_UNITS_PERCENT_FREE);
      action->SetRepStatus(4);
      action->SetRepStatusString("Watched");
      monitor.AddAction(action);
      if (!seed->AddSpaceMonitor(&monitor)) return false;
    }
    return true;
  }
  // Adds a periodic job over the commands, every 12 hours and not started
  // at once.
  bool AddPeriodicJob(const char* name, const std::vector<uint32_t>& commands) {
    KVX_QuorvellaInterface* seed = Seed();
    if (seed == nullptr) return false;
    KVX_PeriodicJob job(name);
    job.SetTimeUnits(KVX_JOB_HOURS);
    job.SetTimeValue(12);
    job.SetStartNow(0);
    job.SetStartMode(1);
    for (uint32_t id : commands) job.AddCommand(id);
    return seed->AddPeriodicJob(name, &job);
  }
  // Adds a batch command that runs the command over each host with its
  // shares.
  bool AddBatchCommand(const char* name, const char* command,
                       const std::vector<std::pair<std::string, std::vector<std::string>>>& hosts) {
    KVX_QuorvellaInterface* seed = Seed();
    if (seed == nullptr) return false;
    KVX_BatchCommand batch(name);
    batch.AddCommand(0, command);
    for (const auto& host : hosts) {
      KVX_BatchHost* added = nullptr;
      if (!batch.AddHost(host.first.c_str(), &added) || added == nullptr) return false;
      for (const std::string& share : host.second)
        if (!added->AddShare(share.c_str())) return false;
    }
    return seed->AddBatchCommand(name, &batch);
  }

  // Starts the command and waits (bounded) until it completed.
  bool RunCommand(uint32_t id) {
    KVX_QuorvellaInterface* seed = Seed();
    uint32_t taskId = 0;
    if (seed == nullptr || !seed->StartCommand(id, 0, &taskId)) return false;
    for (int waited = 0; waited < 60000; waited += 20) {
      uint32_t status = 0;
      if (seed->GetCommandStatus(id, &status, &taskId) && status == 1) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // The server's own report of a tree of dirs folders of one file each,
  // scanned by a command of that name; its id, all bits set on failure.
  uint32_t ScannedReport(const char* name, int dirs) {
    const std::string tree = MakeTree(name, dirs, 1);
    const uint32_t command = tree.empty() ? 0xFFFFFFFFu : AddCommand(name, tree);
    if (command == 0xFFFFFFFFu || !RunCommand(command)) return 0xFFFFFFFFu;
    uint32_t status = 0, task = 0, id = 0xFFFFFFFFu, files = 0, errors = 0;
    if (!Seed()->GetCommandStatusEx(command, &status, &task, &id, &files, &errors)) return 0xFFFFFFFFu;
    return id;
  }

  // The size of report id's file in the server's store; -1 when unknown.
  qint64 ReportFileSize(uint32_t id) {
    char stored[4096] = {};
    if (Seed() == nullptr || !Seed()->GetReportFileName(id, stored)) return -1;
    return QFileInfo(QString::fromUtf8(stored)).size();
  }

  // A slow line in front of the server, trusted by the client: from the
  // start of a fetch of report id by this process on, the server's bytes
  // pass at 2.5 KiB/s; null when it could not be made.
  std::unique_ptr<QvHoldProxy> SlowLineForReport(uint32_t id) {
    auto proxy = std::make_unique<QvHoldProxy>(Port(), [id] { return !QvTempCopies(id).isEmpty(); });
    proxy->Trickle(256);
    if (proxy->Port() == 0 || !TrustRelayInClient(proxy->Port())) return nullptr;
    return proxy;
  }

  // Makes the server log count messages "Add Command: <prefix><i>" (i from
  // first on), one added command each: lines of the server's own, which no
  // budget of a peer's lines holds back. The server's console output is
  // read meanwhile so it never blocks.
  bool LogMessages(int count, const std::string& prefix, int first = 0) {
    KVX_QuorvellaInterface* seed = Seed();
    if (seed == nullptr) return false;
    for (int i = first; i < first + count; ++i) {
      uint32_t id = 0;
      if (!seed->AddCommand((prefix + std::to_string(i)).c_str(), &id)) return false;
      m_process->Output();
    }
    return true;
  }

  // The client trusts the server as the seeding connection met it.
  bool TrustInClient() {
    if (!Seed()) return false;
    const QString pins = ClientRoot() + "/known_servers";
    QFile::remove(pins);
    return QFile::copy(m_seedRoot.path() + "/known_servers", pins);
  }

  // The client trusts a relay in front of the server as the server: the
  // same certificate, pinned under the relay's port.
  bool TrustRelayInClient(uint16_t relayPort) {
    if (!TrustInClient()) return false;
    QFile pins(ClientRoot() + "/known_servers");
    if (!pins.open(QIODevice::ReadOnly)) return false;
    const QByteArray line = pins.readLine().trimmed();
    pins.close();
    const QByteArray fingerprint = line.mid(line.indexOf(' ') + 1);
    if (fingerprint.size() != 64 || !pins.open(QIODevice::Append)) return false;
    pins.write("127.0.0.1:" + QByteArray::number(relayPort) + " " + fingerprint + "\n");
    return true;
  }

  // Writes the client profile "_client" with this server as its saved
  // connection.
  bool SaveConnection(const char* user = kQvClnAdmin, const char* password = kQvClnPassword) {
    uint32_t error = 0;
    KVP_Config config(135);
    if (!config.Init("quorvl", &error) || !config.LoadConfig(&error)) return false;
    KVX_ConfigObj options("Options");
    KVX_SizeConfigUser profile(&config, &options);
    if (!profile.Init(&config, "_client", &error) || !profile.InitDefConfig(&config)) return false;
    profile.SetConnectHostName("127.0.0.1");
    profile.SetServerControlPort(m_port);
    profile.SetServerUserName(user);
    profile.SetServerPassword(password);
    return profile.SaveConfig(&error);
  }

  // Reads what the server printed so far, so a long run never stalls it on
  // a full pipe; its text.
  std::string Drain() { return m_process ? m_process->Output() : std::string(); }
  // The server's process id, -1 when it does not run.
  int ServerPid() const { return m_process ? m_process->Pid() : -1; }
  uint16_t Port() const { return m_port; }
  QString ClientRoot() const { return m_client.path(); }
  QString ServerRoot() const { return m_serverPath.isEmpty() ? m_server.path() : m_serverPath; }

 private:
  QTemporaryDir m_client;
  QTemporaryDir m_seedRoot;
  QTemporaryDir m_server;
  std::unique_ptr<QTemporaryDir> m_serverBox;
  QString m_serverPath;
  std::unique_ptr<ServerProcess> m_process;
  std::unique_ptr<KVX_QuorvellaInterface> m_seed;
  uint16_t m_port = 0;
};
