// One client per client root: a second start brings the running window
// forward and ends with 1; a socket nobody answers on (a stale one, or a
// foreign listener) does not stop a start. The started programs run with the
// test switch, which records their windows and boxes in a file.
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "libplinth/KVX_System.h"
#include "qvconsole/main/KVX_ClnInstance.h"
#include "qvconsole/main/KVX_QuorvellaCln.h"
#include "tests/common/gui_script.h"

namespace {

// Runs the client on root until it ends (no time limit: it ends by itself
// or the test's own time-out reports it); its exit code, its records in
// *records.
int RunClient(const QString& root, QStringList* records) {
  const QString recordFile = root + "/records.txt";
  QFile::remove(recordFile);
  QProcess client;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QUORVELLA_HOME", root);
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("QVCONSOLE_TEST_RECORD", recordFile);
  env.remove("QVCONSOLE_TEST_STAY");
  client.setProcessEnvironment(env);
  client.setProcessChannelMode(QProcess::ForwardedChannels);
  QSignalSpy finished(&client, &QProcess::finished);
  client.start(QV_QVCONSOLE, QStringList());
  if (!client.waitForStarted(-1)) return -1;
  // The event loop keeps running meanwhile: a window of this process can
  // answer the client.
  while (finished.isEmpty()) finished.wait(1000);
  QFile in(recordFile);
  if (records != nullptr && in.open(QIODevice::ReadOnly))
    *records = QString::fromUtf8(in.readAll()).split('\n', Qt::SkipEmptyParts);
  return client.exitStatus() == QProcess::NormalExit ? client.exitCode() : -2;
}

}  // namespace

class TstClientInstance : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QTemporaryDir> m_root;

 private slots:
  void initTestCase() { QVERIFY(KVX_InitSystem(0xFFFFFFFFu)); }

  void init() {
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    qputenv("QUORVELLA_HOME", QFile::encodeName(m_root->path()));
  }

  void cleanup() { m_root.reset(); }

  void secondStartActivatesTheRunningWindowAndEnds() {
    GuiScript script;
    auto window = std::make_unique<KVX_QuorvellaCln>();
    QVERIFY(window->InitConfig() && window->InitGui(qApp));
    window->showMinimized();
    QCOMPARE(KVX_ClnInstance::SocketPath(), m_root->filePath("qvconsole.sock"));
    QStringList records;
    QCOMPARE(RunClient(m_root->path(), &records), 1);
    QCOMPARE(records, QStringList());  // no window, no box
    QCOMPARE(window->GetActivationCount(), 1);
    QVERIFY(!window->isMinimized());
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
  }

  // A socket file without a listener, and a listener that never answers.
  void silentSocketsDoNotStopAStart_data() {
    QTest::addColumn<bool>("listening");
    QTest::newRow("stale socket") << false;
    QTest::newRow("foreign listener") << true;
  }

  void silentSocketsDoNotStopAStart() {
    QFETCH(bool, listening);
    const QByteArray path = QFile::encodeName(m_root->filePath("qvconsole.sock"));
    // A bound socket file; closed unless it is to listen.
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    QCOMPARE(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    if (listening) {
      QCOMPARE(listen(fd, 4), 0);
    } else {
      close(fd);
    }
    QStringList records;
    QCOMPARE(RunClient(m_root->path(), &records), 0);
    QCOMPARE(records, QStringList({"window\tQuorvella Client"}));
    if (listening) close(fd);
  }

  // A root too deep for a socket name falls back to the private runtime
  // folder, under a name of its own per root; without one there is no socket.
  void deepRootsUseTheRuntimeFolder() {
    const QString deep = m_root->filePath(QString(60, 'd') + "/" + QString(60, 'e'));
    qputenv("QUORVELLA_HOME", QFile::encodeName(deep));
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    QTemporaryDir own;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(own.path()));
    const QString path = KVX_ClnInstance::SocketPath();
    QVERIFY2(QRegularExpression("^" + QRegularExpression::escape(own.path()) + "/qvconsole-[0-9a-f]{16}\\.sock$")
                 .match(path)
                 .hasMatch(),
             qPrintable(path));
    qputenv("QUORVELLA_HOME", QFile::encodeName(deep + "2"));
    const QString other = KVX_ClnInstance::SocketPath();
    qunsetenv("XDG_RUNTIME_DIR");
    const QString none = KVX_ClnInstance::SocketPath();
    if (!runtime.isEmpty()) qputenv("XDG_RUNTIME_DIR", runtime);
    QVERIFY(other != path && !other.isEmpty());
    QCOMPARE(none, QString());
  }

  void damagedProfileIsReportedByTheProgram() {
    QFile damaged(m_root->filePath("_client.qvx"));
    QVERIFY(damaged.open(QIODevice::WriteOnly));
    damaged.write("garbage");
    damaged.close();
    QStringList records;
    QCOMPARE(RunClient(m_root->path(), &records), 0);
    QCOMPARE(records, QStringList({"box\t1\tWarning\tUser configuration file is corrupted.\\nResetting the current "
                                   "user profile to the default configuration.",
                                   "window\tQuorvella Client"}));
  }
};

QTEST_MAIN(TstClientInstance)
#include "tst_client_instance.moc"
