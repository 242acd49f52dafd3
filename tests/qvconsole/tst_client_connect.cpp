// The client's connection to a real server: the saved connection at start,
// the connect dialog, first contact and a changed certificate, a refused
// login, losing and regaining the server, the poll's update lock and the
// commands view the poll feeds.
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimerEvent>
#include <QtTest>
#include <QEventLoop>
#include <QTimer>
#include <QThread>
#include <iterator>
#include <memory>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "libplinth/KVX_DebugLog.h"
#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_System.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/jobs/KVX_PeriodicJobs.h"
#include "libqvmodel/jobs/KVX_SpaceMonList.h"
#include "libtrestleui/KVX_ClientLogView.h"
#include "qvconsole/main/KVX_ClnFirstContact.h"
#include "qvconsole/main/KVX_QuorvellaCln.h"
#include "tests/common/gui_script.h"
#include "tests/qvconsole/client_server.h"

namespace {

constexpr int kWaitMs = 60000;
const char* const kConnected = "Connected To: vovad@127.0.0.1";

std::unique_ptr<KVX_QuorvellaCln> StartWindow() {
  auto window = std::make_unique<KVX_QuorvellaCln>();
  if (!window->InitConfig() || !window->InitGui(qApp)) return nullptr;
  return window;
}

bool Connected(KVX_QuorvellaCln* window) {
  return window->GetInterface() != nullptr && window->GetStatusText()->text() == kConnected;
}

// One tick of the window's poll timer, delivered at once.
void Tick(KVX_QuorvellaCln* window) {
  QTimerEvent event(window->GetTimerId());
  QCoreApplication::sendEvent(window, &event);
}

// The window's own clock is stopped: from here on every tick is one the test
// sends. The window stops it once more when it goes; Qt warns about that.
void StopClock(KVX_QuorvellaCln* window) {
  window->killTimer(window->GetTimerId());
  QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^QObject::killTimer\\(\\): Error: timer id \\d+ is not valid"));
}

// Two ticks: exactly one of them polls, whatever the phase.
void PollOnce(KVX_QuorvellaCln* window) {
  Tick(window);
  Tick(window);
}

int CountMessages(KVX_QuorvellaCln* window, const QString& text) {
  int count = 0;
  for (const QString& message : window->GetMessages())
    if (message.contains(text)) ++count;
  return count;
}

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QTreeWidgetItem* RowNamed(QTreeWidget* view, const QString& name) {
  for (int i = 0; i < view->topLevelItemCount(); ++i)
    if (view->topLevelItem(i)->text(1) == name) return view->topLevelItem(i);
  return nullptr;
}

// Answers the boxes as a user who reads them for a while: the first
// connection's time-out (100 ms) has long passed when the answer comes.
class SlowScript : public GuiScript {
 public:
  explicit SlowScript(unsigned long readMs) : m_readMs(readMs) {}
  QMessageBox::StandardButton OnAsk(const KVX_BoxRecord& box, QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton defaultButton) override {
    QThread::msleep(m_readMs);
    return GuiScript::OnAsk(box, buttons, defaultButton);
  }

 private:
  unsigned long m_readMs;
};

}  // namespace

class TstClientConnect : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QVERIFY(KVX_InitSystem(0xFFFFFFFFu)); }

  // The saved connection logs in at start; the first poll shows a never-run
  // command and a completed one; the profile keeps the password sealed.
  void savedConnectionConnectsAndShowsCommands() {
    QvClientServer server;
    QVERIFY(server.Start());
    const std::string tree = server.MakeTree("data", 2, 3);
    QVERIFY(!tree.empty());
    QVERIFY(server.AddCommand("Never") != 0xFFFFFFFFu);
    const uint32_t run = server.AddCommand("Scanned", tree);
    QVERIFY(run != 0xFFFFFFFFu);
    QVERIFY(server.RunCommand(run));
    QVERIFY(server.TrustInClient());
    QVERIFY(server.SaveConnection());

    GuiScript script;
    {
      auto window = StartWindow();
      QVERIFY(window);
      QTRY_VERIFY_WITH_TIMEOUT(Connected(window.get()) && window->GetCommandsView()->topLevelItemCount() == 2,
                               kWaitMs);
      QCOMPARE(window->GetStatusIcon()->pixmap().toImage(), QPixmap(":/images/ready_16px.png").toImage());
      QTreeWidgetItem* never = RowNamed(window->GetCommandsView(), "Never");
      QTreeWidgetItem* scanned = RowNamed(window->GetCommandsView(), "Scanned");
      QVERIFY(never != nullptr && scanned != nullptr);
      QCOMPARE(never->text(2), QString("NA"));
      QCOMPARE(never->text(3), QString("NA"));
      QCOMPARE(never->text(4), QString("Idle"));
      QCOMPARE(scanned->data(0, 32).toUInt(), run);
      QCOMPARE(scanned->text(4), QString("Completed"));
      QVERIFY(scanned->text(2) != "NA");
      char size[260] = {};
      KVX_FormatSize(6, size, sizeof(size));
      QCOMPARE(scanned->text(3), QString("6 Files\n%1").arg(size));
      QVERIFY(window->GetPermissions() != 0);
      QVERIFY(QString(window->GetServerProductName()).size() > 0);
      // The server's own start messages reach the log view.
      QTRY_VERIFY_WITH_TIMEOUT(window->GetLogView()->topLevelItemCount() > 0, kWaitMs);
      QVERIFY(window->GetDebugLogCursor() != 0xFFFFFFFFu);
      emit window->GetLogView()->ClearLog();
      QCOMPARE(window->GetDebugLogCursor(), 0xFFFFFFFFu);

      // About shows what the server says of itself.
      uint32_t type = 0;
      char version[260] = {};
      char host[260] = {};
      QVERIFY(server.Seed()->GetServerInfo(&type, version, host));
      QString shownName, shownVersion;
      script.ExpectDialog("KVX_ClientAboutDlg", "", [&](QDialog& dialog) {
        shownName = dialog.findChild<QLabel*>("product")->text();
        shownVersion = dialog.findChild<QLabel*>("version")->text();
        return KVX_DialogHandler::Accept;
      });
      QMetaObject::invokeMethod(window.get(), "AboutServer");
      QCOMPARE(shownName, QString(KVP_GetProductName(type)));
      QVERIFY(!shownName.isEmpty());
      QCOMPARE(shownVersion, QString("Version %1").arg(version));

      // The update check says where updates come from and installs nothing.
      script.ExpectBox("Message", QMessageBox::Ok);
      QMetaObject::invokeMethod(window.get(), "CheckServerUpdates");
      QVERIFY(window->isVisible());
    }
    struct stat info = {};
    QCOMPARE(stat(QFile::encodeName(server.ClientRoot() + "/_client.qvx").constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, 0600u);
    for (const QString& file : QDir(server.ClientRoot()).entryList(QDir::Files))
      QVERIFY2(!ReadAll(server.ClientRoot() + "/" + file).contains(kQvClnPassword), qPrintable(file));
  }

  // The status column and the data column from a status object alone.
  void commandItemTexts_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("files");
    QTest::addColumn<QString>("statusText");
    QTest::addColumn<QString>("data");
    QTest::newRow("unknown code") << 23 << 4 << "Invalid Command Status" << "4 Files\n";
    QTest::newRow("no files") << 1 << 0 << "Completed" << "NA";
    QTest::newRow("errors") << 22 << 2 << "Completed With Errors" << "2 Files\n";
  }
  void commandItemTexts() {
    QFETCH(int, status);
    QFETCH(int, files);
    QFETCH(QString, statusText);
    QFETCH(QString, data);
    QvClientServer home;
    GuiScript script;
    auto window = StartWindow();
    QVERIFY(window);
    KVX_ConfigObj object("1");
    object.AddField("Status", static_cast<uint32_t>(status), 0);
    object.AddField("TotalFiles", static_cast<uint32_t>(files), 0);
    object.AddField("TotalSpace", static_cast<uint64_t>(2048), 0);
    QTreeWidgetItem item;
    QCOMPARE(window->UpdateCommandItem(&item, &object, 1), 1);
    QCOMPARE(item.text(4), statusText);
    if (data == "NA") {
      QCOMPARE(item.text(3), data);
    } else {
      char size[260] = {};
      KVX_FormatSize(2048, size, sizeof(size));
      QCOMPARE(item.text(3), data + size);
    }
    QCOMPARE(item.text(2), QString("NA"));
    QCOMPARE(item.data(1, 32).toInt(), status);
  }

  // The in-place update finds each row's command wherever it stands in the
  // list: rows whose command is missing stay, commands without a row are
  // not added.
  void updateInPlaceFollowsIds() {
    QvClientServer home;
    GuiScript script;
    auto window = StartWindow();
    QVERIFY(window);
    auto add = [](KVX_ConfigObj* list, uint32_t id, uint32_t status, uint32_t files) {
      KVX_ConfigObj* command = list->AddConfigObj(QByteArray::number(id).constData());
      command->AddField("Id", id, 0);
      command->AddField("Name", QByteArray("C").append(QByteArray::number(id)).constData(), 0);
      command->AddField("Status", status, 0);
      command->AddField("TotalFiles", files, 0);
      command->AddField("TotalSpace", static_cast<uint64_t>(files), 0);
    };
    KVX_ConfigObj first("CommandsStatus");
    for (uint32_t id : {1u, 2u, 3u, 4u}) add(&first, id, 10, 0);
    QCOMPARE(window->FillCommandsView(&first), 1);

    KVX_ConfigObj moved("CommandsStatus");
    moved.AddField("Count", 3u, 0);
    add(&moved, 3, 11, 30);
    add(&moved, 9, 11, 90);
    add(&moved, 1, 1, 10);
    add(&moved, 4, 1, 40);
    QCOMPARE(window->UpdateCommandsView(&moved), 1);
    QTreeWidget* view = window->GetCommandsView();
    QCOMPARE(view->topLevelItemCount(), 4);
    const QString expected[] = {"Completed", "Idle", "Running", "Completed"};
    const char* files[] = {"10 Files", "NA", "30 Files", "40 Files"};
    for (int i = 0; i < 4; ++i) {
      QCOMPARE(view->topLevelItem(i)->text(1), QString("C%1").arg(i + 1));
      QCOMPARE(view->topLevelItem(i)->text(4), expected[i]);
      QCOMPARE(view->topLevelItem(i)->text(3).section('\n', 0, 0), QString(files[i]));
    }
  }

  // A lost server disconnects at a poll, and the status bar says it is
  // lost; the reconnect every three seconds finds it again once it is back.
  void lostServerIsFoundAgain() {
    QvClientServer server;
    QVERIFY(server.Start());
    QVERIFY(server.TrustInClient());
    QVERIFY(server.SaveConnection());
    GuiScript script;
    auto window = StartWindow();
    QVERIFY(window);
    QTRY_VERIFY_WITH_TIMEOUT(Connected(window.get()), kWaitMs);
    server.Kill();
    QTRY_VERIFY_WITH_TIMEOUT(window->GetInterface() == nullptr, kWaitMs);
    // The window connects again by itself: no word of the Connect button.
    QCOMPARE(window->GetStatusText()->text(), QString("Connection to Quorvella Server lost"));
    QCOMPARE(window->GetCommandsView()->topLevelItemCount(), 0);
    QCOMPARE(window->GetAutoReconnect(), 1);
    QVERIFY(server.Start());
    QTRY_VERIFY_WITH_TIMEOUT(Connected(window.get()), kWaitMs);
  }

  // A refused login is reported once and ends the automatic attempts.
  void wrongPasswordStopsReconnecting() {
    QvClientServer server;
    QVERIFY(server.Start());
    QVERIFY(server.TrustInClient());
    QVERIFY(server.SaveConnection(kQvClnAdmin, "not the password"));
    GuiScript script;
    auto window = StartWindow();
    QVERIFY(window);
    const QString refused = "Cannot login to Quorvella Server @ 127.0.0.1 as vovad";
    QTRY_VERIFY_WITH_TIMEOUT(CountMessages(window.get(), refused) == 1, kWaitMs);
    QCOMPARE(window->GetAutoReconnect(), 0);
    QVERIFY(window->GetInterface() == nullptr);
    // Ticks past two reconnect points schedule nothing.
    for (int i = 0; i < 13; ++i) Tick(window.get());
    QCoreApplication::processEvents();
    QCOMPARE(CountMessages(window.get(), refused), 1);
  }

  // A server whose certificate changed is refused with one warning, and the
  // pin stays.
  void changedCertificateIsRefused() {
    QvClientServer server;
    QVERIFY(server.Start());
    QVERIFY(server.TrustInClient());
    server.Kill();
    server.ForgetServerRoot();
    QVERIFY(server.Start());
    QVERIFY(server.SaveConnection());
    const QByteArray pins = ReadAll(server.ClientRoot() + "/known_servers");
    QVERIFY(!pins.isEmpty());

    GuiScript script;
    script.ExpectBox("Warning", QMessageBox::Ok);
    auto window = StartWindow();
    QVERIFY(window);
    QTRY_VERIFY_WITH_TIMEOUT(script.Boxes().size() == 1, kWaitMs);
    const KVX_BoxRecord box = script.Boxes().first();
    QVERIFY2(box.text.contains(QString("127.0.0.1:%1").arg(server.Port())), qPrintable(box.text));
    QVERIFY2(box.text.contains(QString::fromUtf8(pins).section(' ', 1).trimmed()), qPrintable(box.text));
    QVERIFY2(box.text.contains("known_servers"), qPrintable(box.text));
    QCOMPARE(window->GetAutoReconnect(), 0);
    QVERIFY(window->GetInterface() == nullptr);
    // The same change again: no second warning (the script refuses one).
    QMetaObject::invokeMethod(window.get(), "DefaultConnect");
    QCOMPARE(script.Boxes().size(), 1);
    QCOMPARE(ReadAll(server.ClientRoot() + "/known_servers"), pins);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
  }

  // A server met for the first time is asked about; Yes pins it and
  // connects, also when the user took longer than the connection's time-out
  // to answer; No stays away and stops the automatic attempts. What the user
  // is told names no function of the program.
  void firstContactAsks_data() {
    QTest::addColumn<bool>("trust");
    QTest::addColumn<bool>("slow");
    QTest::newRow("yes") << true << false;
    QTest::newRow("yes after the time-out") << true << true;
    QTest::newRow("no") << false << false;
  }
  void firstContactAsks() {
    QFETCH(bool, trust);
    QFETCH(bool, slow);
    QvClientServer server;
    QVERIFY(server.Start());
    QVERIFY(server.SaveConnection());
    SlowScript script(slow ? 1500 : 0);
    script.ExpectBox("Unknown Server", trust ? QMessageBox::Yes : QMessageBox::No);
    auto window = StartWindow();
    QVERIFY(window);
    QTRY_VERIFY_WITH_TIMEOUT(script.Boxes().size() == 1, kWaitMs);
    const QString key = QString("127.0.0.1:%1").arg(server.Port());
    QVERIFY2(script.Boxes().first().text.contains(key), qPrintable(script.Boxes().first().text));
    const QByteArray pins = ReadAll(server.ClientRoot() + "/known_servers");
    if (trust) {
      QTRY_VERIFY_WITH_TIMEOUT(Connected(window.get()), kWaitMs);
      QVERIFY(pins.startsWith(key.toUtf8() + " "));
      QCOMPARE(script.Boxes().size(), 1);
      for (const QString& message : window->GetMessages()) QVERIFY2(!message.contains("::"), qPrintable(message));
    } else {
      QVERIFY(window->GetInterface() == nullptr);
      QCOMPARE(window->GetAutoReconnect(), 0);
      QVERIFY(pins.isEmpty());
    }
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
  }

  // The server's messages reach the log view poll by poll, each read going on
  // from the newest one shown; "Clear Log" empties the server's log and the
  // next poll reads it from its start.
  void logViewFollowsServerLog() {
    QvClientServer server;
    QVERIFY(server.Start());
    QVERIFY(server.TrustInClient());
    QVERIFY(server.SaveConnection());
    GuiScript script;
    auto window = StartWindow();
    QVERIFY(window);
    StopClock(window.get());
    QTRY_VERIFY_WITH_TIMEOUT(Connected(window.get()), kWaitMs);
    KVX_ClientLogView* view = window->GetLogView();
    const int before = view->topLevelItemCount();
    QVERIFY(before > 0);

    // The server keeps its newest 500: each burst is read whole by one poll.
    int sent = 0;
    for (const int burst : {500, 500, 200}) {
      QVERIFY(server.LogMessages(burst, "logged ", sent));
      const uint32_t cursor = window->GetDebugLogCursor();
      PollOnce(window.get());
      sent += burst;
      QCOMPARE(view->topLevelItemCount(), before + sent);
      QCOMPARE(window->GetDebugLogCursor(), cursor + burst);
    }
    for (int i = 0; i < sent; ++i)
      QCOMPARE(view->topLevelItem(before + i)->text(1), QString("Add Command: logged %1").arg(i));
    QVERIFY(Connected(window.get()));

    emit view->ClearLog();
    QCOMPARE(window->GetDebugLogCursor(), 0xFFFFFFFFu);
    PollOnce(window.get());
    QCOMPARE(view->topLevelItemCount(), 1);
    QCOMPARE(view->topLevelItem(0)->text(1), QString("Clear Debug Log"));
    QCOMPARE(window->GetDebugLogCursor(), 1u);
    QVERIFY(server.LogMessages(2, "after "));
    PollOnce(window.get());
    QCOMPARE(view->topLevelItemCount(), 3);
    QCOMPARE(view->topLevelItem(2)->text(1), QString("Add Command: after 1"));
  }

  // The server's debug lines (a connection that never set up) reach the log
  // view only of a client started with -debug.
  void serverDebugLinesNeedTheDebugOption_data() {
    QTest::addColumn<bool>("debug");
    QTest::newRow("without -debug") << false;
    QTest::newRow("with -debug") << true;
  }
  void serverDebugLinesNeedTheDebugOption() {
    QFETCH(bool, debug);
    QvClientServer server;
    // The server keeps debug records in its log only when it runs with -debug.
    QVERIFY(server.Start({"-debug"}));
    QVERIFY(server.TrustInClient());
    QVERIFY(server.SaveConnection());
    GuiScript script;
    auto window = std::make_unique<KVX_QuorvellaCln>();
    QByteArray words[] = {"qvconsole", "-debug"};
    char* argv[] = {words[0].data(), words[1].data()};
    window->ParseCommandLine(debug ? 2 : 1, argv);
    QVERIFY(window->InitConfig() && window->InitGui(qApp));
    StopClock(window.get());
    QTRY_VERIFY_WITH_TIMEOUT(Connected(window.get()), kWaitMs);
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(server.Port());
    QCOMPARE(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // Bytes that are no TLS handshake, the connection held open until the
    // server has failed its set-up: one closed before the server takes it
    // is only counted with its source's churn, never written on its own.
    const char notAHandshake[] = "GET / HTTP/1.0\r\n\r\n";
    QCOMPARE(::send(fd, notAHandshake, sizeof(notAHandshake) - 1, MSG_NOSIGNAL),
             static_cast<ssize_t>(sizeof(notAHandshake) - 1));
    // The server has the line in its log (read through the seeding
    // connection) before the window polls.
    const auto serverHasIt = [&] {
      KVX_DebugLog log(nullptr, 500);
      uint32_t logId = 0;
      if (!server.Seed()->GetDebugLog(0xFFFFFFFFu, 500, &logId, &log)) return false;
      bool found = false;
      log.Lock();
      for (auto* item = log.GetMessageList()->GetHead(); item != nullptr; item = item->GetNext())
        if (item->GetPayload() != nullptr && strstr(item->GetPayload()->text, "not set up") != nullptr) found = true;
      log.Unlock();
      return found;
    };
    QTRY_VERIFY_WITH_TIMEOUT(serverHasIt(), kWaitMs);
    close(fd);
    QVERIFY(server.LogMessages(1, "after "));
    PollOnce(window.get());
    QStringList rows;
    KVX_ClientLogView* view = window->GetLogView();
    for (int i = 0; i < view->topLevelItemCount(); ++i) rows << view->topLevelItem(i)->text(1);
    QVERIFY2(rows.contains("Add Command: after 0"), qPrintable(rows.join('\n')));
    QCOMPARE(rows.filter("not set up").size() == 1, debug);
  }

  // A user without the configuration permission may not read the server's
  // log: the view stays empty, "Clear Log" changes nothing on the server,
  // and the connection stands.
  void logNeedsConfigurationPermission() {
    QvClientServer server;
    QVERIFY(server.Start());
    QVERIFY(server.TrustInClient());
    uint32_t userId = 0;
    QVERIFY(server.Seed()->AddUser("viewer", "viewer pw 3", 1u | 1024u, &userId));
    QVERIFY(server.SaveConnection("viewer", "viewer pw 3"));
    GuiScript script;
    auto window = StartWindow();
    QVERIFY(window);
    StopClock(window.get());
    QTRY_VERIFY_WITH_TIMEOUT(window->GetInterface() != nullptr, kWaitMs);
    QCOMPARE(window->GetPermissions() & 32u, 0u);
    QVERIFY(server.LogMessages(5, "hidden "));
    for (int i = 0; i < 4; ++i) PollOnce(window.get());
    emit window->GetLogView()->ClearLog();
    PollOnce(window.get());
    QCOMPARE(window->GetLogView()->topLevelItemCount(), 0);
    QVERIFY(window->GetInterface() != nullptr);
    QCOMPARE(window->GetStatusText()->text(), QString("Connected To: viewer@127.0.0.1"));
    QCOMPARE(window->GetAutoReconnect(), 1);
    // The polls did not ask for what the server refuses this user (each
    // refusal would be one more error in the console).
    const QString refusal = "Cannot access remote debug log";
    QCOMPARE(CountMessages(window.get(), refusal), 0);
    uint32_t session = 0;
    KVX_DebugLog refused(nullptr, 500);
    QCOMPARE(window->GetInterface()->GetDebugLog(0xFFFFFFFFu, 500, &session, &refused), 0);
    QCOMPARE(CountMessages(window.get(), refusal), 1);
    // The server's log was not cleared: the seeding connection still reads
    // the hidden messages.
    KVX_DebugLog log(nullptr, 500);
    QVERIFY(server.Seed()->GetDebugLog(0xFFFFFFFFu, 500, &session, &log));
    QVERIFY(log.GetMessageCount() >= 5);
  }

  // Information lines (the start banner) wait in the console without
  // opening it; a warning or error opens it, never over a modal window: one
  // reported while such a window is open shows once it closed. Debug lines
  // are not reported unless the client was started with -debug.
  void consoleWaitsForModalWindows() {
    QvClientServer server;
    QVERIFY(server.Start());
    QVERIFY(server.TrustInClient());
    QVERIFY(server.SaveConnection());
    GuiScript script;
    auto window = StartWindow();
    QVERIFY(window);
    QTRY_VERIFY_WITH_TIMEOUT(Connected(window.get()), kWaitMs);
    StopClock(window.get());
    Tick(window.get());  // the start banner
    auto console = [&] { return window->GetMessageConsole() != nullptr && window->GetMessageConsole()->isVisible(); };
    QVERIFY(window->GetMessageCount() > 0);
    QVERIFY(!console());

    bool openMeanwhile = true;
    script.ExpectDialog("KVX_ClientAboutDlg", "", [&](QDialog&) {
      KVX_REPORT(KVX_LEVEL_ERROR, "Disk almost full");
      PollOnce(window.get());
      openMeanwhile = console();
      return KVX_DialogHandler::Reject;
    });
    QVERIFY(QMetaObject::invokeMethod(window.get(), "AboutServer"));
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QVERIFY(!openMeanwhile);
    Tick(window.get());
    QVERIFY(console());
    QVERIFY(window->GetMessages().last().endsWith("Error: Disk almost full"));

    const uint32_t count = window->GetMessageCount();
    KVX_REPORT(KVX_LEVEL_DEBUG, "KVX_ThreadObj::Unlock: stop requested by test");
    QCOMPARE(window->GetMessageCount(), count);
    QVERIFY(window->GetOptions()->AddField("debug", "", 0));
    KVX_REPORT(KVX_LEVEL_DEBUG, "KVX_ThreadObj::Unlock: stop requested by test");
    QCOMPARE(window->GetMessageCount(), count + 1);
  }

  // A nested event loop opened inside a tick (here by whatever the poll's
  // view update calls) lets no second tick run: the inner tick neither polls
  // nor counts.
  void nestedLoopRunsNoSecondTick() {
    QvClientServer server;
    QVERIFY(server.Start());
    QVERIFY(server.TrustInClient());
    QVERIFY(server.SaveConnection());
    GuiScript script;
    auto window = StartWindow();
    QVERIFY(window);
    StopClock(window.get());
    QTRY_VERIFY_WITH_TIMEOUT(Connected(window.get()), kWaitMs);
    if (window->GetTickCount() % 2 != 0) Tick(window.get());
    QVERIFY(server.LogMessages(1, "nested "));

    KVX_QuorvellaCln* target = window.get();
    int nested = 0;
    uint32_t innerBefore = 0;
    uint32_t innerAfter = 0;
    int innerRows = 0;
    QAbstractItemModel* model = window->GetLogView()->model();
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = connect(model, &QAbstractItemModel::rowsInserted, this, [&, once] {
      disconnect(*once);
      ++nested;
      QEventLoop loop;
      QTimer::singleShot(0, &loop, [&] {
        innerBefore = target->GetTickCount();
        QVERIFY(server.LogMessages(1, "inner "));
        Tick(target);
        Tick(target);
        innerAfter = target->GetTickCount();
        innerRows = target->GetLogView()->topLevelItemCount();
        loop.quit();
      });
      loop.exec();
    });
    const uint32_t outer = window->GetTickCount();
    Tick(window.get());
    QCOMPARE(nested, 1);
    QCOMPARE(innerBefore, outer);
    QCOMPARE(innerAfter, outer);
    QCOMPARE(window->GetTickCount(), outer + 1);
    // The inner ticks read nothing: the inner message waits for the next poll.
    QVERIFY(innerRows > 0);
    QCOMPARE(window->GetLogView()->topLevelItemCount(), innerRows);
    QCOMPARE(window->GetLogView()->topLevelItem(innerRows - 1)->text(1), QString("Add Command: nested 0"));
    PollOnce(window.get());
    QCOMPARE(window->GetLogView()->topLevelItem(innerRows)->text(1), QString("Add Command: inner 0"));
  }

  // Ticks counted, not timed: a killed server is noticed at the next tick,
  // and a restarted one is found by the attempt of tick 6, 12 or 18.
  void reconnectTicks() {
    QvClientServer server;
    QVERIFY(server.Start());
    QVERIFY(server.TrustInClient());
    QVERIFY(server.SaveConnection());
    GuiScript script;
    auto window = StartWindow();
    QVERIFY(window);
    StopClock(window.get());
    QTRY_VERIFY_WITH_TIMEOUT(Connected(window.get()), kWaitMs);
    QCOMPARE(window->GetTickCount(), 0u);
    Tick(window.get());
    server.Kill();
    // The server closed the connection: tick 1 sees it without a poll of
    // its own (it is odd).
    QTRY_VERIFY_WITH_TIMEOUT(window->GetInterface()->GetNetTransport()->IsPeerGone(), kWaitMs);
    Tick(window.get());
    QVERIFY(window->GetInterface() == nullptr);
    QCOMPARE(window->GetTickCount(), 2u);
    Tick(window.get());
    QCOMPARE(window->GetStatusText()->text(), QString("Connection to Quorvella Server lost"));
    QCOMPARE(window->GetAutoReconnect(), 1);

    QVERIFY(server.Start());
    // No attempt before tick 6.
    while (window->GetTickCount() < 6) {
      Tick(window.get());
      QCoreApplication::processEvents();
      QVERIFY(window->GetInterface() == nullptr);
    }
    // Tick 6 schedules the attempt; no tick follows until it connected.
    Tick(window.get());
    QTRY_VERIFY_WITH_TIMEOUT(Connected(window.get()), kWaitMs);
    QCOMPARE(window->GetTickCount(), 7u);
  }

  // What later tests seed through the harness reaches the server, and the
  // changed command list rebuilds the commands view at the next poll.
  void seededServerState() {
    QvClientServer server;
    QVERIFY(server.Start());
    QVERIFY(server.TrustInClient());
    QVERIFY(server.SaveConnection());
    GuiScript script;
    auto window = StartWindow();
    QVERIFY(window);
    StopClock(window.get());
    QTRY_VERIFY_WITH_TIMEOUT(Connected(window.get()), kWaitMs);
    QCOMPARE(window->GetCommandsView()->topLevelItemCount(), 0);

    const std::vector<uint32_t> ids = server.AddCommands(200);
    QCOMPARE(ids.size(), size_t(200));
    const std::string watched = server.MakeTree("watched", 1, 1);
    QVERIFY(server.AddSpaceMonitors(50, watched));
    QVERIFY(server.AddPeriodicJob("Twice a day", {ids[0], ids[1]}));
    QVERIFY(server.AddBatchCommand("Hosts", "Command 0", {{"hostA", {watched}}, {"hostB", {watched}}}));
    PollOnce(window.get());
    QTreeWidget* view = window->GetCommandsView();
    QCOMPARE(view->topLevelItemCount(), 200);
    for (int i = 0; i < 200; ++i) {
      QCOMPARE(view->topLevelItem(i)->text(1), QString("Command %1").arg(i));
      QCOMPARE(view->topLevelItem(i)->data(0, 32).toUInt(), ids[i]);
      QCOMPARE(view->topLevelItem(i)->text(4), QString("Idle"));
    }

    KVX_SpaceMonList monitors;
    QVERIFY(server.Seed()->GetSpaceMonitorList(&monitors, 0));
    QCOMPARE(monitors.Count(), 50u);
    KVX_PeriodicJobs jobs;
    QVERIFY(server.Seed()->GetPeriodicJobs(&jobs));
    KVX_PeriodicJob* job = nullptr;
    QVERIFY(jobs.GetJobA("Twice a day", &job) && job != nullptr);
    QVERIFY(job->IsCommandScheduled(ids[1]));
    KVX_BatchCommand batch;
    QVERIFY(server.Seed()->GetBatchCommand("Hosts", &batch));
    QVERIFY(batch.IsHostExists("hostA") && batch.IsHostExists("hostB"));
  }

  // A held update lock stops the tick count; released, it moves on.
  void updateLockFreezesTicks() {
    QvClientServer server;
    QVERIFY(server.Start());
    QVERIFY(server.TrustInClient());
    QVERIFY(server.SaveConnection());
    GuiScript script;
    auto window = StartWindow();
    QVERIFY(window);
    QTRY_VERIFY_WITH_TIMEOUT(Connected(window.get()), kWaitMs);
    QCOMPARE(window->GetUpdateLock(), 0);
    {
      KVX_ClientUpdateLock lock(window.get());
      KVX_ClientUpdateLock nested(window.get());
      const uint32_t held = window->GetTickCount();
      for (int i = 0; i < 4; ++i) Tick(window.get());
      QCOMPARE(window->GetTickCount(), held);
    }
    QCOMPARE(window->GetUpdateLock(), 0);
    const uint32_t released = window->GetTickCount();
    Tick(window.get());
    QCOMPARE(window->GetTickCount(), released + 1);
    QVERIFY(Connected(window.get()));
  }

  // The connect dialog: accepted values connect and are kept; a refused
  // login there drops the connection and keeps the saved values.
  void connectDialog() {
    QvClientServer server;
    QVERIFY(server.Start());
    QVERIFY(server.TrustInClient());
    GuiScript script;
    auto window = StartWindow();
    QVERIFY(window);
    auto fill = [&](const QString& password) {
      return [&, password](QDialog& dialog) {
        auto* secret = dialog.findChild<QLineEdit*>("password");
        if (secret == nullptr || secret->echoMode() != QLineEdit::Password) return KVX_DialogHandler::Reject;
        dialog.findChild<QLineEdit*>("host")->setText("127.0.0.1");
        dialog.findChild<QLineEdit*>("port")->setText(QString::number(server.Port()));
        dialog.findChild<QLineEdit*>("user")->setText(kQvClnAdmin);
        secret->setText(password);
        return KVX_DialogHandler::Accept;
      };
    };
    script.ExpectDialog("KVX_ClientConnectDlg", "Connect to Quorvella Server", fill(kQvClnPassword));
    QMetaObject::invokeMethod(window.get(), "ConnectToServer");
    QVERIFY(Connected(window.get()));
    KVX_SizeConfigUser* saved = window->GetClientConfig();
    QCOMPARE(QString(saved->GetConnectHostName()), QString("127.0.0.1"));
    QCOMPARE(saved->GetServerControlPort(), server.Port());
    QCOMPARE(QString(saved->GetServerPassword()), QString(kQvClnPassword));

    script.ExpectDialog("KVX_ClientConnectDlg", "Connect to Quorvella Server", fill("wrong"));
    QMetaObject::invokeMethod(window.get(), "ConnectToServer");
    QVERIFY(window->GetInterface() == nullptr);
    QCOMPARE(QString(saved->GetServerPassword()), QString(kQvClnPassword));
    QCOMPARE(window->GetAutoReconnect(), 0);
    QCOMPARE(window->GetStatusText()->text(), QString("Press the 'Connect' button to connect to Quorvella Server"));

    // Wrong twice more: the name waits at this address, and the status bar
    // says so until when, also for the right password tried meanwhile.
    const QRegularExpression waits("^Login refused until \\d\\d:\\d\\d:\\d\\d: ");
    for (const char* password : {"wrong", "wrong", kQvClnPassword}) {
      script.ExpectDialog("KVX_ClientConnectDlg", "Connect to Quorvella Server", fill(password));
      QMetaObject::invokeMethod(window.get(), "ConnectToServer");
      QVERIFY(window->GetInterface() == nullptr);
    }
    const QString status = window->GetStatusText()->text();
    QVERIFY2(waits.match(status).hasMatch(), qPrintable(status));
    QVERIFY2(status.contains("Too many failed logins with this user name from your address: it can try again in "),
             qPrintable(status));
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
  }

  // The connect dialog keeps no length of its own: a server name and a user
  // name of 259 bytes and a password of 4,095 characters (letters of one,
  // three and four bytes) come back whole; one letter more is refused by
  // name with the dialog kept open, and nothing comes back.
  void connectDialogTakesValuesToTheirLimit_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("refusal");
    const QString one("a"), three(QChar(0x20AC)), four = QString::fromUcs4(U"\U0001F600");
    const struct {
      const char* field;
      const char* name;
      QString at[3];  // at the limit in letters of one, three and four bytes
      QString past[3];
      QString refusal;
    } fields[] = {
        {"host", "server", {one.repeated(259), three.repeated(86) + one, four.repeated(64) + one.repeated(3)},
         {one.repeated(260), three.repeated(86) + one + three, four.repeated(65)},
         "The server name is too long: at most 259 bytes."},
        {"user", "user", {one.repeated(259), three.repeated(86) + one, four.repeated(64) + one.repeated(3)},
         {one.repeated(260), three.repeated(87), four.repeated(64) + one.repeated(3) + four},
         "The user name is too long: at most 259 bytes."},
        {"password", "password", {one.repeated(4095), three.repeated(4095), four.repeated(4095)},
         {one.repeated(4096), three.repeated(4096), four.repeated(4095) + one},
         "The password is too long: at most 4,095 characters."},
    };
    const int sizes[] = {1, 3, 4};
    for (const auto& f : fields)
      for (int i = 0; i < 3; ++i) {
        QTest::addRow("%s at the limit, %d-byte letters", f.name, sizes[i]) << f.field << f.at[i] << "";
        QTest::addRow("%s one past, %d-byte letters", f.name, sizes[i]) << f.field << f.past[i] << f.refusal;
      }
  }
  void connectDialogTakesValuesToTheirLimit() {
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, refusal);
    // The buffers the window hands the dialog.
    char host[260] = "127.0.0.1";
    char user[260] = "vovad";
    char password[KVX_PASSWORD_SIZE] = "pw";
    uint16_t port = 4135;
    bool openAfterConnect = false;
    GuiScript script;
    script.ExpectDialog("KVX_ClientConnectDlg", "Connect to Quorvella Server", [&](QDialog& dialog) {
      dialog.findChild<QLineEdit*>(field)->setText(text);
      QTest::mouseClick(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
      openAfterConnect = dialog.isVisible();
      return KVX_DialogHandler::Reject;
    });
    if (!refusal.isEmpty()) script.ExpectBox("Warning", QMessageBox::Ok);
    const int accepted = KVX_ClnAskConnection(nullptr, host, &port, user, password);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    if (!refusal.isEmpty()) {
      QCOMPARE(accepted, 0);
      QVERIFY(openAfterConnect);
      QCOMPARE(script.Boxes().value(0).text, refusal);
      return;
    }
    QCOMPARE(accepted, 1);
    const char* back = field == "host" ? host : field == "user" ? user : password;
    QCOMPARE(QString::fromUtf8(back), text);
  }

  // An account whose name and password are as long as the server takes, in
  // letters of three and four bytes, logs in through the connect dialog,
  // and the saved connection keeps both whole.
  void accountAtTheLimitsConnectsThroughTheDialog() {
    QvClientServer server;
    QVERIFY(server.Start());
    QVERIFY(server.TrustInClient());
    const QString name = QString(QChar(0x20AC)).repeated(86) + "a";
    const QString password = QString::fromUcs4(U"\U0001F600").repeated(4095);
    uint32_t userId = 0;
    QVERIFY(server.Seed()->AddUser(name.toUtf8().constData(), password.toUtf8().constData(), 1u, &userId));
    GuiScript script;
    auto window = StartWindow();
    QVERIFY(window);
    script.ExpectDialog("KVX_ClientConnectDlg", "Connect to Quorvella Server", [&](QDialog& dialog) {
      dialog.findChild<QLineEdit*>("host")->setText("127.0.0.1");
      dialog.findChild<QLineEdit*>("port")->setText(QString::number(server.Port()));
      dialog.findChild<QLineEdit*>("user")->setText(name);
      dialog.findChild<QLineEdit*>("password")->setText(password);
      return KVX_DialogHandler::Accept;
    });
    QMetaObject::invokeMethod(window.get(), "ConnectToServer");
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QTRY_COMPARE_WITH_TIMEOUT(window->GetStatusText()->text(), "Connected To: " + name + "@127.0.0.1", kWaitMs);
    KVX_SizeConfigUser* saved = window->GetClientConfig();
    QCOMPARE(QString::fromUtf8(saved->GetServerUserName()), name);
    QCOMPARE(QString::fromUtf8(saved->GetServerPassword()), password);
  }

  // -host, -port and -user stand over the saved connection; with no
  // password saved the start asks for it in the connect dialog (those values
  // offered) instead of logging in with none. What the dialog was given is
  // offered again when it did not connect (the first contact refused), and
  // saved to disk once it does: a run mode started beside the window reads
  // it from there.
  void namedServerWithoutPasswordIsAskedFor() {
    QvClientServer server;
    QVERIFY(server.Start());
    GuiScript script;
    QByteArray words[] = {"qvconsole", "-host", "127.0.0.1", "-port", QByteArray::number(server.Port()),
                          "-user", "alice"};
    char* argv[std::size(words)];
    for (size_t i = 0; i < std::size(words); ++i) argv[i] = words[i].data();
    auto window = std::make_unique<KVX_QuorvellaCln>();
    window->ParseCommandLine(static_cast<int>(std::size(words)), argv);

    QStringList offered;
    const auto answer = [&](QDialog& dialog) {
      QStringList fields;
      for (const char* name : {"host", "port", "user", "password"})
        fields << dialog.findChild<QLineEdit*>(name)->text();
      offered << fields.join('|');
      dialog.findChild<QLineEdit*>("user")->setText(kQvClnAdmin);
      dialog.findChild<QLineEdit*>("password")->setText(kQvClnPassword);
      return KVX_DialogHandler::Accept;
    };
    script.ExpectDialog("KVX_ClientConnectDlg", "Connect to Quorvella Server", answer);
    script.ExpectBox("Unknown Server", QMessageBox::No);
    QVERIFY(window->InitConfig() && window->InitGui(qApp));
    QTRY_VERIFY_WITH_TIMEOUT(script.Boxes().size() == 1, kWaitMs);
    QVERIFY(window->GetInterface() == nullptr);
    script.ExpectDialog("KVX_ClientConnectDlg", "Connect to Quorvella Server", answer);
    script.ExpectBox("Unknown Server", QMessageBox::Yes);
    QMetaObject::invokeMethod(window.get(), "ConnectToServer");
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QVERIFY(Connected(window.get()));
    const QString port = QString::number(server.Port());
    QCOMPARE(offered.size(), 2);
    QCOMPARE(offered[0], "127.0.0.1|" + port + "|alice|");
    QCOMPARE(offered[1], "127.0.0.1|" + port + "|" + kQvClnAdmin + "|" + kQvClnPassword);
    QCOMPARE(CountMessages(window.get(), "Cannot login"), 0);

    // On disk while the window is still open.
    uint32_t error = 0;
    KVP_Config config(135);
    QVERIFY(config.Init("quorvl", &error) && config.LoadConfig(&error));
    KVX_ConfigObj options("Options");
    KVX_SizeConfigUser saved(&config, &options);
    QVERIFY(saved.Init(&config, "_client", &error) && saved.LoadConfig(&config, &error));
    QCOMPARE(QString(saved.GetConnectHostName()), QString("127.0.0.1"));
    QCOMPARE(saved.GetServerControlPort(), server.Port());
    QCOMPARE(QString(saved.GetServerUserName()), QString(kQvClnAdmin));
    QCOMPARE(QString(saved.GetServerPassword()), QString(kQvClnPassword));
  }

  // A refused login says it was refused; one that cannot be sent (no
  // password) says that, and neither speaks of communication.
  void refusedLoginSaysSo_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("said");
    QTest::newRow("wrong password") << "not it"
                                    << "Cannot login to Quorvella Server @ 127.0.0.1 as vovad: the login was refused "
                                       "(wrong user name or password).";
    QTest::newRow("no password") << ""
                                 << "Cannot login to Quorvella Server @ 127.0.0.1 as vovad: no password is given.";
  }
  void refusedLoginSaysSo() {
    QFETCH(QString, password);
    QFETCH(QString, said);
    QvClientServer server;
    QVERIFY(server.Start());
    QVERIFY(server.TrustInClient());
    QVERIFY(server.SaveConnection(kQvClnAdmin, password.toUtf8().constData()));
    GuiScript script;
    auto window = StartWindow();
    QVERIFY(window);
    QTRY_VERIFY_WITH_TIMEOUT(CountMessages(window.get(), said) == 1, kWaitMs);
    QCOMPARE(CountMessages(window.get(), "communicate"), 0);
    QVERIFY(window->GetInterface() == nullptr);
  }
};

QTEST_MAIN(TstClientConnect)
#include "tst_client_connect.moc"
