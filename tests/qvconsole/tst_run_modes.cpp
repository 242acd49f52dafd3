// The client's single-window runs: the reports browser, the viewer of one
// report and the space monitors window. Their error boxes, the "_client"
// profile they share with the window, the connection from options or the
// saved one and the placing of their window are driven in process; the
// program itself runs against a real server with the test switch, which
// records its windows and boxes in a file.
#include <QAbstractButton>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_System.h"
#include "libplinth/KVX_Time.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/report/KVX_SizeReportInfo.h"
#include "libqvmodel/rules/KVX_SearchRuleSet.h"
#include "libqvgui/results/KVX_SizeClsView.h"
#include "libqvmodel/jobs/KVX_SpaceMonList.h"
#include "libqvgui/results/KVX_SizeResultsDlg.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "qvconsole/dialogs/KVX_SpaceMonitorsDlg.h"
#include "qvconsole/main/KVX_ClnOptions.h"
#include "qvconsole/main/KVX_SizeReportsGui.h"
#include "qvconsole/main/KVX_SpaceMonitorsGui.h"
#include "tests/common/gui_script.h"
#include "tests/common/store_fixture.h"
#include "tests/qvconsole/client_server.h"

namespace {

constexpr int kWaitMs = 60000;
const char kLoginFailed[] =
    "Cannot login to Quorvella Server @ 127.0.0.1 as vovad: the login was refused (wrong user name or password).";
const char kCorrupted[] = "User configuration is corrupted.";
const char kResetting[] = "Resetting the current user profile to the default configuration.";

// The option object of a command line (without the program's name).
std::unique_ptr<KVX_ConfigObj> Params(const QStringList& words) {
  auto params = std::make_unique<KVX_ConfigObj>("Params");
  std::vector<QByteArray> bytes = {"qvconsole"};
  for (const QString& word : words) bytes.push_back(word.toUtf8());
  std::vector<char*> argv;
  for (QByteArray& word : bytes) argv.push_back(word.data());
  KVX_ParseCommandLine(params.get(), static_cast<int>(argv.size()), argv.data());
  return params;
}

// Closes each results dialog once it is shown, keeping its title.
class ResultsCloser : public QObject {
 public:
  ResultsCloser() { qApp->installEventFilter(this); }
  ~ResultsCloser() override { qApp->removeEventFilter(this); }
  QStringList titles;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && qobject_cast<KVX_SizeResultsDlg*>(watched) != nullptr) {
      auto* dialog = static_cast<KVX_SizeResultsDlg*>(watched);
      titles << dialog->windowTitle();
      QMetaObject::invokeMethod(dialog, &QDialog::reject, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
  }
};

// Runs step from the event loop once a monitors window is shown.
class MonitorsDriver : public QObject {
 public:
  explicit MonitorsDriver(std::function<void(KVX_SpaceMonitorsDlg*)> step) : m_step(std::move(step)) {
    qApp->installEventFilter(this);
  }
  ~MonitorsDriver() override { qApp->removeEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* dialog = qobject_cast<KVX_SpaceMonitorsDlg*>(watched);
    if (event->type() == QEvent::Show && dialog != nullptr && m_step) {
      QPointer<KVX_SpaceMonitorsDlg> alive(dialog);
      QTimer::singleShot(0, this, [this, alive] {
        if (alive != nullptr) m_step(alive.data());
      });
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void(KVX_SpaceMonitorsDlg*)> m_step;
};

// The argument vector of a running child of this process whose vector holds
// marker; its pid in *pid, empty when there is none.
QStringList ChildArgv(const QString& marker, int* pid) {
  const QString self = QString::number(QCoreApplication::applicationPid());
  for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
    bool number = false;
    const int candidate = entry.toInt(&number);
    if (!number) continue;
    QFile stat("/proc/" + entry + "/stat");
    if (!stat.open(QIODevice::ReadOnly)) continue;
    // "pid (name) state ppid ...": the name may hold blanks, so read after
    // its closing bracket.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 2 || QString::fromLatin1(fields[1]) != self) continue;
    QFile cmdline("/proc/" + entry + "/cmdline");
    if (!cmdline.open(QIODevice::ReadOnly)) continue;
    QStringList argv;
    for (const QByteArray& word : cmdline.readAll().split('\0')) argv << QString::fromUtf8(word);
    if (!argv.isEmpty() && argv.last().isEmpty()) argv.removeLast();
    if (!argv.contains(marker)) continue;
    *pid = candidate;
    return argv;
  }
  return {};
}

// Categorizes each results dialog by the custom rules once it is shown,
// keeps the categories found and closes it.
class CustomCategoryReader : public QObject {
 public:
  CustomCategoryReader() { qApp->installEventFilter(this); }
  ~CustomCategoryReader() override { qApp->removeEventFilter(this); }
  QStringList categories;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && qobject_cast<KVX_SizeResultsDlg*>(watched) != nullptr) {
      QPointer<KVX_SizeResultsDlg> dialog = static_cast<KVX_SizeResultsDlg*>(watched);
      QTimer::singleShot(0, this, [this, dialog] {
        if (dialog == nullptr) return;
        auto* mode = dialog->findChild<QComboBox*>("clsMode");
        auto* status = dialog->findChild<KVX_StatusLabel*>("clsStatus");
        auto* progress = dialog->findChild<QProgressBar*>("clsProgress");
        const int index = mode != nullptr ? mode->findData(113u) : -1;
        if (index < 0 || status == nullptr || progress == nullptr) {
          categories << "no custom rules mode";
        } else {
          mode->setCurrentIndex(index);
          QTest::qWaitFor([&] { return progress->value() == 100 && status->GetText() == "File Categories"; }, 60000);
          QTreeWidget* view = dialog->GetClsView();
          for (int row = 0; row < view->topLevelItemCount(); ++row) categories << view->topLevelItem(row)->text(1);
        }
        dialog->reject();
      });
    }
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

class TstRunModes : public QObject {
  Q_OBJECT

  std::unique_ptr<QvClientServer> m_server;
  QString m_records;

  // Uploads a report of that many files under that command name; its id,
  // all bits set on failure.
  uint32_t UploadReport(uint32_t files, const char* command) {
    KVX_SizeReport report(nullptr, nullptr, nullptr);
    QvReportSpec spec;
    spec.owners = {{"alice", files}};
    spec.command = command;
    // Each its own run: the store keeps one report per input and time.
    static int uploads = 0;
    ++uploads;
    spec.time = QString("10:%1:00").arg(uploads, 2, 10, QChar('0')).toStdString();
    spec.absTime = KVX_UnixToAbsTime(1714557600 + 60 * uploads, 0);
    QvMakeReport(&report, spec);
    uint32_t status = 0, id = 0xFFFFFFFFu;
    if (!m_server->Seed()->AddReport(0, &report, &status, &id)) return 0xFFFFFFFFu;
    return id;
  }

  // Runs the program with these options until it ends; its exit code, the
  // lines it recorded in *records.
  int RunClient(const QStringList& arguments, QStringList* records) {
    QFile::remove(m_records);
    QProcess client;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QVCONSOLE_TEST_RECORD", m_records);
    env.remove("QVCONSOLE_TEST_STAY");
    client.setProcessEnvironment(env);
    client.setProcessChannelMode(QProcess::ForwardedChannels);
    QSignalSpy finished(&client, &QProcess::finished);
    client.start(QV_QVCONSOLE, arguments);
    if (!client.waitForStarted(-1)) return -1;
    while (finished.isEmpty()) finished.wait(1000);
    QFile in(m_records);
    records->clear();
    if (in.open(QIODevice::ReadOnly)) *records = QString::fromUtf8(in.readAll()).split('\n', Qt::SkipEmptyParts);
    return client.exitStatus() == QProcess::NormalExit ? client.exitCode() : -2;
  }

  static QAbstractButton* ButtonOf(QDialog& dialog, const QString& text) {
    for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>())
      if (button->text() == text) return button;
    return nullptr;
  }

  QStringList ConnectOptions(const QStringList& more = {}) const {
    return QStringList{"-host", "127.0.0.1", "-port", QString::number(m_server->Port()), "-user", kQvClnAdmin} + more;
  }

 private slots:
  void initTestCase() {
    QVERIFY(KVX_InitSystem(0xFFFFFFFFu));
    m_server = std::make_unique<QvClientServer>();
    QVERIFY(m_server->Start());
    QVERIFY(m_server->TrustInClient());
    m_records = m_server->ClientRoot() + "/records.txt";
  }

  void init() { QVERIFY(m_server->SaveConnection()); }

  void cleanupTestCase() { m_server.reset(); }

  // Every report of the process becomes a box by its level, none below
  // information; a long text is cut at 2048 bytes without splitting a
  // character.
  void reportsBecomeBoxesByLevel_data() {
    QTest::addColumn<uint32_t>("level");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("shown");
    const QString longText = QString(2047, 'a') + QString::fromUtf8("\xc3\xa9") + "tail";
    QTest::newRow("debug") << 2u << "quiet" << "" << "";
    QTest::newRow("information") << 3u << "note" << "Message" << "note";
    QTest::newRow("warning") << 4u << "careful" << "Warning" << "careful";
    QTest::newRow("error") << 5u << "broken" << "Error" << "broken";
    QTest::newRow("past 2048 bytes") << 5u << longText << "Error" << QString(2047, 'a');
  }
  void reportsBecomeBoxesByLevel() {
    QFETCH(uint32_t, level);
    QFETCH(QString, text);
    QFETCH(QString, title);
    QFETCH(QString, shown);
    auto params = Params({});
    KVX_SizeReportsGui gui(qApp, params.get());
    GuiScript script;
    if (!title.isEmpty()) script.ExpectBox(title, QMessageBox::Ok);
    KVX_REPORT(level, "%s", text.toUtf8().constData());
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(script.Boxes().size(), title.isEmpty() ? 0 : 1);
    if (!title.isEmpty()) QCOMPARE(script.Boxes()[0].text, shown);
  }

  // A report of another thread waits for the GUI thread's event loop; one
  // still waiting when the run ends, and any report after it, shows nothing.
  void otherThreadsReportThroughTheGuiThread() {
    GuiScript script;
    {
      auto params = Params({});
      KVX_SpaceMonitorsGui gui(qApp, params.get());
      std::thread([] { KVX_REPORT(5, "from the loader"); }).join();
      QCOMPARE(script.Boxes().size(), 0);
      script.ExpectBox("Error", QMessageBox::Ok);
      QTRY_COMPARE_WITH_TIMEOUT(script.Boxes().size(), 1, kWaitMs);
      QCOMPARE(script.Boxes()[0].text, QString("from the loader"));
      std::thread([] { KVX_REPORT(5, "left behind"); }).join();
    }
    QCoreApplication::processEvents();
    KVX_REPORT(5, "after the run");
    QCoreApplication::processEvents();
    QCOMPARE(script.Boxes().size(), 1);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
  }

  // A damaged "_client" profile is said so twice and replaced by the
  // defaults under the same name: the next start loads it without a word,
  // and the window's connection is what the run saved.
  void damagedProfileIsResetUnderItsName() {
    QFile damaged(m_server->ClientRoot() + "/_client.qvx");
    QVERIFY(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    damaged.write("garbage");
    damaged.close();
    auto params = Params({});
    {
      // The store's own word on where it kept the damaged file comes last.
      GuiScript script;
      script.ExpectBox("Warning", QMessageBox::Ok)
          .ExpectBox("Warning", QMessageBox::Ok)
          .ExpectBox("Warning", QMessageBox::Ok);
      KVX_SizeReportsGui gui(qApp, params.get());
      QCOMPARE(gui.InitConfig(), 1);
      QVERIFY2(script.Ok(), qPrintable(script.Report()));
      QCOMPARE(script.Boxes()[0].text, QString(kCorrupted));
      QCOMPARE(script.Boxes()[1].text, QString(kResetting));
      QVERIFY2(script.Boxes()[2].text.contains("_client.qvx kept as"), qPrintable(script.Boxes()[2].text));
      gui.GetClientUser()->SetConnectHostName("saved-host");
    }
    GuiScript script;
    KVX_SpaceMonitorsGui gui(qApp, params.get());
    QCOMPARE(gui.InitConfig(), 1);
    QCOMPARE(QString(gui.GetClientUser()->GetConnectHostName()), QString("saved-host"));
    QVERIFY(!QFile::exists(m_server->ClientRoot() + "/profile.qvx"));
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
  }

  // Each option falls back to the saved connection when it is missing or
  // empty (port 0); a typed password still logs in, with a warning; a
  // wrong one is an error box, then the connect dialog asks again and the
  // right password there connects (and is saved).
  void connectionFromOptionsOrSaved_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("savedPassword");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QStringList>("retyped");  // one password per connect dialog, "" cancels it
    const QString warning =
        "Warning\tA password given as -password can be read by every local user; save it in the client's "
        "connection instead.";
    const QString refused = QString("Error\t") + kLoginFailed;
    QTest::newRow("all saved") << QStringList() << kQvClnPassword << QStringList() << true << QStringList();
    QTest::newRow("user given, saved host") << QStringList{"-user", kQvClnAdmin, "-port", "0"} << kQvClnPassword
                                            << QStringList() << true << QStringList();
    QTest::newRow("typed password") << QStringList{"-user", kQvClnAdmin, "-password", kQvClnPassword} << "wrong"
                                    << QStringList{warning} << true << QStringList();
    // One refusal only: the server makes an address wait after a few (the
    // program's case below cancels the dialog).
    QTest::newRow("wrong saved password, right one typed")
        << QStringList{"-user", kQvClnAdmin} << "wrong" << QStringList{refused} << true << QStringList{kQvClnPassword};
    QTest::newRow("unknown host") << QStringList{"-host", "127.0.0.2"} << kQvClnPassword
                                  << QStringList{QString("Error\tCannot connect to Quorvella Server @ 127.0.0.2:%1")
                                                     .arg(m_server->Port())}
                                  << false << QStringList();
  }
  void connectionFromOptionsOrSaved() {
    QFETCH(QStringList, options);
    QFETCH(QString, savedPassword);
    QFETCH(QStringList, boxes);
    QFETCH(bool, connected);
    QFETCH(QStringList, retyped);
    QVERIFY(m_server->SaveConnection(kQvClnAdmin, savedPassword.toUtf8().constData()));
    auto params = Params(options);
    KVX_SizeReportsGui gui(qApp, params.get());
    GuiScript script;
    for (int i = 0; i < std::max<int>(boxes.size(), retyped.size()); ++i) {
      if (i < boxes.size()) script.ExpectBox(boxes[i].section('\t', 0, 0), QMessageBox::Ok);
      if (i >= retyped.size()) continue;
      const QString password = retyped[i];
      script.ExpectDialog("KVX_ClientConnectDlg", "Connect to Quorvella Server", [password](QDialog& dialog) {
        if (password.isEmpty()) return KVX_DialogHandler::Reject;
        dialog.findChild<QLineEdit*>("password")->setText(password);
        return KVX_DialogHandler::Accept;
      });
    }
    QCOMPARE(gui.InitConfig(), 1);
    QCOMPARE(gui.DefaultConnect(), connected ? 1 : 0);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QStringList shown;
    for (const KVX_BoxRecord& box : script.Boxes()) shown << box.title + "\t" + box.text;
    QCOMPARE(shown, boxes);
    QCOMPARE(gui.GetInterface() != nullptr, connected);
    QCOMPARE(QString(gui.GetServerHostName()).isEmpty(), !connected);
    // What the dialog connected with is the saved password from then on.
    if (!retyped.isEmpty() && connected) QCOMPARE(QString(gui.GetClientUser()->GetServerPassword()), retyped.last());
  }

  // With no password saved, a run mode asks for it in the connect dialog
  // (the options' server and user offered) rather than logging in with none.
  // At a first contact Yes pins the server; what the pin's note says waits
  // until the connection is made (a box in the middle of the exchange held
  // it past the handshake's limit), and what connected is saved at once.
  void missingPasswordIsAskedForAtFirstContact() {
    QVERIFY(m_server->SaveConnection(kQvClnAdmin, ""));
    QFile::remove(m_server->ClientRoot() + "/known_servers");
    auto params = Params(ConnectOptions());
    KVX_SpaceMonitorsGui gui(qApp, params.get());
    // The note of the pin, with what the connection had reached by then.
    class NoteScript : public GuiScript {
     public:
      explicit NoteScript(KVX_SpaceMonitorsGui* gui) : m_gui(gui) {}
      QMessageBox::StandardButton OnAsk(const KVX_BoxRecord& box, QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) override {
        if (box.title == "Message") connectedAtNote = QString(m_gui->GetServerHostName()).size() > 0;
        return GuiScript::OnAsk(box, buttons, defaultButton);
      }
      bool connectedAtNote = false;

     private:
      KVX_SpaceMonitorsGui* m_gui;
    } script(&gui);
    QString offered;
    script.ExpectDialog("KVX_ClientConnectDlg", "Connect to Quorvella Server", [&](QDialog& dialog) {
      for (const char* name : {"host", "port", "user", "password"})
        offered += dialog.findChild<QLineEdit*>(name)->text() + "|";
      dialog.findChild<QLineEdit*>("password")->setText(kQvClnPassword);
      return KVX_DialogHandler::Accept;
    });
    script.ExpectBox("Unknown Server", QMessageBox::Yes);
    script.ExpectBox("Message", QMessageBox::Ok);
    QCOMPARE(gui.InitConfig(), 1);
    QCOMPARE(gui.DefaultConnect(), 1);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(offered, QString("127.0.0.1|%1|%2||").arg(m_server->Port()).arg(kQvClnAdmin));
    QVERIFY2(script.Boxes().last().text.contains("is now trusted"), qPrintable(script.Boxes().last().text));
    QVERIFY(script.connectedAtNote);
    QFile pins(m_server->ClientRoot() + "/known_servers");
    QVERIFY(pins.open(QIODevice::ReadOnly));
    QVERIFY(pins.readAll().startsWith(QString("127.0.0.1:%1 ").arg(m_server->Port()).toUtf8()));

    // Saved now: the next run mode connects with it, asking nothing.
    GuiScript quiet;
    auto plain = Params({});
    KVX_SizeReportsGui next(qApp, plain.get());
    QCOMPARE(next.InitConfig(), 1);
    QCOMPARE(QString(next.GetClientUser()->GetServerPassword()), QString(kQvClnPassword));
    QCOMPARE(next.DefaultConnect(), 1);
    QVERIFY2(quiet.Ok(), qPrintable(quiet.Report()));
  }

  // No at a first contact ends the run mode's connection, and the error box
  // says that the certificate was not trusted, not only that it failed.
  void untrustedServerIsTheReasonGiven() {
    const QString pins = m_server->ClientRoot() + "/known_servers";
    QVERIFY(QFile::rename(pins, pins + ".kept"));
    auto params = Params(ConnectOptions());
    KVX_SizeReportsGui gui(qApp, params.get());
    GuiScript script;
    script.ExpectBox("Unknown Server", QMessageBox::No);
    script.ExpectBox("Error", QMessageBox::Ok);
    QCOMPARE(gui.InitConfig(), 1);
    QCOMPARE(gui.DefaultConnect(), 0);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QVERIFY2(script.Boxes().last().text.contains("its certificate was not trusted"),
             qPrintable(script.Boxes().last().text));
    QVERIFY(QFile::rename(pins + ".kept", pins));
  }

  // The window goes to the centre of the screen the option names, to its
  // top-left corner when it does not fit; a screen that is not there, or
  // no number, leaves it where the window system puts it.
  void windowIsPlacedOnTheNamedScreen_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("screens");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("expected");  // (-1, -1): not moved
    QTest::newRow("no option") << QStringList() << 1 << QSize(400, 300) << QPoint(-1, -1);
    QTest::newRow("screen 5 of one") << QStringList{"-screen", "5"} << 1 << QSize(400, 300) << QPoint(-1, -1);
    QTest::newRow("screen 3 of three") << QStringList{"-screen", "3"} << 3 << QSize(400, 300) << QPoint(-1, -1);
    QTest::newRow("not a number") << QStringList{"-screen", "x1"} << 3 << QSize(400, 300) << QPoint(-1, -1);
    QTest::newRow("centred on the first") << QStringList{"-screen", "0"} << 1 << QSize(401, 301) << QPoint(760, 390);
    QTest::newRow("centred on the third") << QStringList{"-screen", "2"} << 3 << QSize(400, 300)
                                          << QPoint(3840 + 760, 390);
    QTest::newRow("too wide") << QStringList{"-screen", "1"} << 3 << QSize(1920, 300) << QPoint(1920, 0);
  }
  void windowIsPlacedOnTheNamedScreen() {
    QFETCH(QStringList, options);
    QFETCH(int, screens);
    QFETCH(QSize, size);
    QFETCH(QPoint, expected);
    GuiScript script;
    QList<QRect> geometry;
    for (int i = 0; i < screens; ++i) geometry << QRect(1920 * i, 0, 1920, 1080);
    script.SetScreens(geometry);
    auto params = Params(options);
    KVX_SpaceMonitorsGui gui(qApp, params.get());
    QDialog window;
    window.resize(size);
    QCOMPARE(gui.SetupWindow(&window), 1);
    if (expected == QPoint(-1, -1)) {
      QVERIFY(!window.testAttribute(Qt::WA_Moved));
    } else {
      QVERIFY(window.testAttribute(Qt::WA_Moved));
      QCOMPARE(window.pos(), expected);
    }
  }

  // Every report comes through the loader under its progress window,
  // whatever the files it claims (its bytes may come slowly); it opens in
  // the results.
  void viewerLoadsLargeReportsThroughTheLoader_data() {
    QTest::addColumn<uint32_t>("files");
    QTest::newRow("99999 files") << 99999u;
    QTest::newRow("100000 files") << 100000u;
  }
  void viewerLoadsLargeReportsThroughTheLoader() {
    QFETCH(uint32_t, files);
    const uint32_t id = UploadReport(files, "Large");
    QVERIFY(id != 0xFFFFFFFFu);
    auto params = Params(ConnectOptions({"-vdr", QString::number(id)}));
    KVX_SizeReportsGui gui(qApp, params.get());
    GuiScript script;
    QString status;
    QStringList rows;
    script.ExpectDialog("KVX_ProgressDlgEx", "", [&](QDialog& dialog) {
      status = dialog.findChild<KVX_StatusLabel*>()->GetText();
      // A download counts no files: no Total Files and Total Space rows
      // that would read 0 at 100 %.
      const QTreeWidget* view = dialog.findChild<QTreeWidget*>();
      for (int i = 0; view != nullptr && i < view->topLevelItemCount(); ++i) rows << view->topLevelItem(i)->text(1);
      return KVX_DialogHandler::RunLoop;
    });
    // The results show the one folder of that many files in part.
    script.ExpectDialog("KVX_ViewLimitDlg", "Display Limit")
        .ExpectDialog("KVX_ViewLoaderDlg", "", [](QDialog&) { return KVX_DialogHandler::RunLoop; });
    ResultsCloser closer;
    QCOMPARE(gui.Run(), 1);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(status, QString("Loading Disk Space Analysis Report ..."));
    QCOMPARE(rows, (QStringList{"Operation:", "Process Time:"}));
    QCOMPARE(closer.titles, QStringList{"Large"});
    QVERIFY(gui.GetCurrentWindow() == nullptr);
  }

  // The viewer categorizes by the server's custom rules, as the main window
  // does: the server's list finds the report's files.
  void viewerCategorizesByTheServersCustomRules() {
    KVX_SearchRuleSet rules(nullptr);
    QVERIFY(rules.AddRuleList("Everything", nullptr, nullptr));
    QVERIFY(m_server->Seed()->SetCustomRules(&rules));
    const uint32_t id = UploadReport(20, "Custom");
    QVERIFY(id != 0xFFFFFFFFu);
    auto params = Params(ConnectOptions({"-vdr", QString::number(id)}));
    KVX_SizeReportsGui gui(qApp, params.get());
    GuiScript script;
    script.ExpectDialog("KVX_ProgressDlgEx", "", [](QDialog&) { return KVX_DialogHandler::RunLoop; });
    CustomCategoryReader reader;
    QCOMPARE(gui.Run(), 1);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    KVX_SearchRuleSet none(nullptr);
    QVERIFY(m_server->Seed()->SetCustomRules(&none));
    QVERIFY2(reader.categories.contains("Everything"), qPrintable(reader.categories.join(", ")));
  }

  // A report the server does not have ends the viewer with its message
  // (after the connection's own).
  void viewerOfAMissingReportSaysSo() {
    auto params = Params(ConnectOptions({"-vdr", "987654"}));
    KVX_SizeReportsGui gui(qApp, params.get());
    GuiScript script;
    script.ExpectBox("Error", QMessageBox::Ok).ExpectBox("Error", QMessageBox::Ok);
    QCOMPARE(gui.Run(), 0);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(script.Boxes()[1].text, QString("cannot get report info - 987654"));
  }

  // A stored report whose file was damaged on the server's disk is refused
  // once downloaded, under the loader's window: once that is closed, one
  // box names the report, the server and the reason; no function, no
  // temporary copy.
  void viewerOfADamagedReportSaysWhichAndWhy() {
    const uint32_t id = UploadReport(20, "Damaged");
    QVERIFY(id != 0xFFFFFFFFu);
    char stored[4096] = {};
    QVERIFY(m_server->Seed()->GetReportFileName(id, stored));
    QFile file(QString::fromUtf8(stored));
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.resize(100));
    file.close();
    auto params = Params(ConnectOptions({"-vdr", QString::number(id)}));
    KVX_SizeReportsGui gui(qApp, params.get());
    GuiScript script;
    QString title;
    script.ExpectDialog("KVX_ProgressDlgEx", "", [&](QDialog& dialog) {
      // The window shows the load's end; its Close is the user's.
      if (!QTest::qWaitFor([&] { return ButtonOf(dialog, "Close") != nullptr; }, kWaitMs))
        return KVX_DialogHandler::Reject;
      title = dialog.windowTitle();
      ButtonOf(dialog, "Close")->click();
      return KVX_DialogHandler::Reject;
    });
    script.ExpectBox("Error", QMessageBox::Ok);
    QCOMPARE(gui.Run(), 0);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(title, QString("Error"));
    QCOMPARE(script.Boxes().size(), 1);
    const QString text = script.Boxes()[0].text;
    const QString said = QString("Report %1 of Quorvella Server @ 127.0.0.1:%2 cannot be opened: its file is not a "
                                 "sound report (")
                             .arg(id)
                             .arg(m_server->Port());
    QVERIFY2(text.startsWith(said) && text.endsWith(")"), qPrintable(text));
    QVERIFY2(!text.contains("KVX_") && !text.contains("::") && !text.contains(".qvx") && !text.contains(".qvr") &&
                 !text.contains(QDir::tempPath()),
             qPrintable(text));
    QVERIFY(QvTempCopies(id).isEmpty());
  }

  // A report whose bytes come slowly (a line of 2.5 KiB/s from the
  // download's start, for the server's report of a scanned tree of 3000
  // folders) shows the loader's window with the bytes come so far; Cancel
  // ends the download long before the report could have come: "Operation
  // Canceled", no results, no copy left, the connection made again, and
  // the run ends as a closed window does.
  void viewerCancelsAReportThatTrickles() {
    const uint32_t id = m_server->ScannedReport("trickled", 3000);
    QVERIFY(id != 0xFFFFFFFFu);
    const qint64 size = m_server->ReportFileSize(id);
    // More than the test lets through before its Cancel (the first 16 KiB
    // piece the line's encryption passes on whole).
    QVERIFY2(size > 24 * 1024, qPrintable(QString::number(size)));
    const auto line = m_server->SlowLineForReport(id);
    QVERIFY(line != nullptr);
    QvHoldProxy& proxy = *line;
    auto params = Params(QStringList{"-host", "127.0.0.1", "-port", QString::number(proxy.Port()), "-user",
                                     kQvClnAdmin, "-vdr", QString::number(id)});
    KVX_SizeReportsGui gui(qApp, params.get());
    GuiScript script;
    bool trickling = false;
    QString operation;
    script.ExpectDialog("KVX_ProgressDlgEx", "", [&](QDialog& dialog) {
      // Some of the report has come, and the window shows how much while
      // the rest trickles.
      const QTreeWidget* rows = dialog.findChild<QTreeWidget*>();
      const QRegularExpression bytes("^Downloading Report: [1-9][0-9.]* KB of [0-9.]+ (KB|MB)$");
      trickling = QTest::qWaitFor([&] { return bytes.match(rows->topLevelItem(0)->text(2)).hasMatch(); }, kWaitMs);
      operation = rows->topLevelItem(0)->text(2);
      if (std::getenv("QV_SHOT_DIR") != nullptr)
        dialog.grab().save(QString::fromLocal8Bit(std::getenv("QV_SHOT_DIR")) + "/trickled-report.png");
      if (QAbstractButton* cancel = ButtonOf(dialog, "Cancel")) cancel->click();
      return KVX_DialogHandler::Reject;
    });
    script.ExpectBox("Message", QMessageBox::Ok);
    const int ran = gui.Run();
    QVERIFY2(trickling, qPrintable(operation));
    QCOMPARE(ran, 1);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(script.Boxes()[0].text, QString("Operation Canceled"));
    QVERIFY2(proxy.Trickled() < static_cast<uint64_t>(size), qPrintable(QString::number(proxy.Trickled())));
    QVERIFY(gui.WasCanceled());
    QVERIFY(QvTempCopies(id).isEmpty());
    // The connection the stop cut was made again, so nothing read as lost.
    QVERIFY(gui.IsLinkUp());
  }

  // The program: the reports browser and the monitors window, a typed
  // password that logs in with a warning, and a refused login told in its
  // box, after which the connect dialog asks again (cancelled here); the
  // exit code is 0 in every case.
  void programShowsItsWindowOrItsError_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("savedPassword");
    QTest::addColumn<QStringList>("records");
    QTest::newRow("reports") << QStringList{"-reports_mode"} << kQvClnPassword
                             << QStringList{"window\tDisk Space Analysis Reports @ %server"};
    QTest::newRow("monitors") << QStringList{"-monitors_mode"} << kQvClnPassword
                              << QStringList{"window\tDisk Space Monitors"};
    QTest::newRow("typed password") << QStringList{"-monitors_mode", "-password", kQvClnPassword} << "wrong"
                                    << QStringList{"box\t1\tWarning\tA password given as -password can be read "
                                                   "by every local user; save it in the client's connection instead.",
                                                   "window\tDisk Space Monitors"};
    QTest::newRow("wrong password") << QStringList{"-reports_mode"} << "wrong"
                                    << QStringList{QString("box\t2\tError\t") + kLoginFailed,
                                                   "window\tConnect to Quorvella Server"};
  }
  void programShowsItsWindowOrItsError() {
    QFETCH(QStringList, options);
    QFETCH(QString, savedPassword);
    QFETCH(QStringList, records);
    uint32_t type = 0;
    char version[260] = {}, host[260] = {};
    QVERIFY(m_server->Seed()->GetServerInfo(&type, version, host));
    records.replaceInStrings("%server", QString::fromUtf8(host));
    QVERIFY(m_server->SaveConnection(kQvClnAdmin, savedPassword.toUtf8().constData()));
    QStringList recorded;
    QCOMPARE(RunClient(ConnectOptions(options), &recorded), 0);
    QCOMPARE(recorded, records);
  }

  // Without a display the program says what is missing and ends with 1,
  // never with Qt's abort; the usage and the version need none.
  void programWithoutADisplaySaysSo_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("display");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("said");
    QTest::newRow("none") << QStringList{"-bogus"} << QString() << 1 << "WAYLAND_DISPLAY";
    QTest::newRow("unreachable") << QStringList{"-bogus"} << ":987" << 1 << "the display \":987\"";
    QTest::newRow("help") << QStringList{"-bogus", "-help"} << QString() << 0 << "-host";
    QTest::newRow("version") << QStringList{"-version"} << QString() << 0 << "qvconsole Version";
  }
  void programWithoutADisplaySaysSo() {
    QFETCH(QStringList, options);
    QFETCH(QString, display);
    QFETCH(int, code);
    QFETCH(QString, said);
    QProcess client;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
    if (!display.isEmpty()) env.insert("DISPLAY", display);
    client.setProcessEnvironment(env);
    client.start(QV_QVCONSOLE, options);
    QVERIFY(client.waitForFinished(-1));
    QCOMPARE(client.exitStatus(), QProcess::NormalExit);
    QCOMPARE(client.exitCode(), code);
    const QString output = QString::fromUtf8(client.readAllStandardOutput() + client.readAllStandardError());
    QVERIFY2(output.contains(said), qPrintable(output));
  }

  // The monitors window over a server that stops: the loss is told once,
  // the rows keep no value of the gone server and the status line says so;
  // once the server is back the window connects again by itself and shows
  // the monitor as it is then (healthy now).
  void monitorsWindowFollowsALostServer() {
    const QString watched = m_server->ServerRoot() + "/watched";
    QVERIFY(QDir().mkpath(watched));
    QVERIFY(m_server->AddSpaceMonitors(1, watched.toStdString(), 1));
    auto params = Params(ConnectOptions({"-monitors_mode"}));
    KVX_SpaceMonitorsGui gui(qApp, params.get());
    GuiScript script;
    script.ExpectBox("Error", QMessageBox::Ok);
    QStringList seen;  // the status line and the row at each step
    MonitorsDriver driver([&](KVX_SpaceMonitorsDlg* dialog) {
      QTreeWidget* view = dialog->GetMonitorsView();
      const auto line = [&] { return dialog->GetStatusLabel()->GetText(); };
      const auto row = [&] {
        QStringList cells;
        for (int column = 2; view->topLevelItemCount() == 1 && column <= 6; ++column)
          cells << view->topLevelItem(0)->text(column);
        return cells.join('|');
      };
      const auto step = [&](const std::function<bool()>& done) {
        static_cast<void>(QTest::qWaitFor(done, kWaitMs));
        seen << line() + " / " + row();
      };
      step([&] { return line() == "1 Disk Space Monitoring Warning"; });
      m_server->Kill();
      step([&] { return line() == "Connection to Quorvella Server lost" && !script.Boxes().isEmpty(); });
      KVX_SpaceMonList monitors;
      KVX_SpaceMon healthy;
      healthy.SetPath(watched.toUtf8().constData());
      healthy.SetFrequency(1);
      if (!m_server->Start() || !m_server->Seed()->GetSpaceMonitorList(&monitors, 0) || monitors.GetHead() == nullptr ||
          !m_server->Seed()->SetSpaceMonitor(monitors.GetHead()->GetId(), &healthy)) {
        dialog->reject();
        return;
      }
      step([&] { return line() == "1 Active Disk Space Monitor" && row().startsWith("OK|"); });
      dialog->reject();
    });
    QCOMPARE(gui.Run(), 1);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QVERIFY(m_server->Seed()->DeleteAllSpaceMonitors());
    QCOMPARE(seen.size(), 3);
    QVERIFY2(seen[0].startsWith("1 Disk Space Monitoring Warning / Watched|"), qPrintable(seen[0]));
    QCOMPARE(seen[1], QString("Connection to Quorvella Server lost / --|--|--|--|--"));
    QVERIFY2(seen[2].startsWith("1 Active Disk Space Monitor / OK|"), qPrintable(seen[2]));
    QCOMPARE(script.Boxes().size(), 1);
    QCOMPARE(script.Boxes()[0].text, QString("The connection to Quorvella Server @ 127.0.0.1:%1 was lost. The client "
                                             "connects again when the server is back.")
                                         .arg(m_server->Port()));
  }

  // A monitor added in the monitors window while its server restarts is
  // sent on the connection made anew: confirmed once the server is back, at
  // once; confirmed while it is still away, a warning says so and the
  // monitor's window opens again with it, and confirmed again once the
  // server is back, it is sent.
  void monitorAddedAcrossARestartIsSent_data() {
    QTest::addColumn<bool>("downAtConfirm");
    QTest::newRow("server back") << false;
    QTest::newRow("server still away") << true;
  }
  void monitorAddedAcrossARestartIsSent() {
    QFETCH(bool, downAtConfirm);
    const QString added = m_server->ServerRoot() + "/added";
    QVERIFY(QDir().mkpath(added));
    auto params = Params(ConnectOptions({"-monitors_mode"}));
    KVX_SpaceMonitorsGui gui(qApp, params.get());
    GuiScript script;
    bool restarted = false, kept = false;
    const auto confirm = [](QDialog& editor) {
      QTest::mouseClick(editor.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    };
    script.ExpectDialog("KVX_SpaceMonDlg", "", [&](QDialog& editor) {
      editor.findChild<QLineEdit*>()->setText(added);
      m_server->Kill();
      // The loss is told while the monitor's window is open.
      static_cast<void>(QTest::qWaitFor([&] { return !script.Boxes().isEmpty(); }, kWaitMs));
      if (downAtConfirm) {
        script.ExpectBox("Warning", QMessageBox::Ok);
        script.ExpectDialog("KVX_SpaceMonDlg", "", [&](QDialog& again) {
          kept = again.findChild<QLineEdit*>()->text() == added;
          restarted = m_server->Start();
          confirm(again);
          return KVX_DialogHandler::Accept;
        });
      } else {
        restarted = m_server->Start();
      }
      confirm(editor);
      return KVX_DialogHandler::Accept;
    });
    script.ExpectBox("Error", QMessageBox::Ok);
    QStringList rows;
    MonitorsDriver driver([&](KVX_SpaceMonitorsDlg* dialog) {
      QMetaObject::invokeMethod(dialog, "AddMonitor");
      QTreeWidget* view = dialog->GetMonitorsView();
      for (int row = 0; row < view->topLevelItemCount(); ++row) rows << view->topLevelItem(row)->text(1);
      dialog->reject();
    });
    QCOMPARE(gui.Run(), 1);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QVERIFY(restarted);
    KVX_SpaceMonList monitors;
    QVERIFY(m_server->Seed()->GetSpaceMonitorList(&monitors, 0));
    QStringList stored;
    for (auto* item = monitors.GetHead(); item != nullptr; item = item->GetNext())
      stored << QString::fromUtf8(item->GetPayload()->GetPath());
    QVERIFY(m_server->Seed()->DeleteAllSpaceMonitors());
    QCOMPARE(stored, QStringList{added});
    QCOMPARE(rows, QStringList{added});
    QCOMPARE(script.Boxes()[0].text, QString("The connection to Quorvella Server @ 127.0.0.1:%1 was lost. The client "
                                             "connects again when the server is back.")
                                         .arg(m_server->Port()));
    QCOMPARE(script.Boxes().size(), downAtConfirm ? 2 : 1);
    if (downAtConfirm) {
      QVERIFY(kept);
      QVERIFY2(script.Boxes()[1].text.startsWith("The space monitor was not added: the connection to Quorvella "
                                                 "Server @ 127.0.0.1:") &&
                   script.Boxes()[1].text.endsWith("or cancel to drop them."),
               qPrintable(script.Boxes()[1].text));
    }
  }

  // The viewer as the reports browser starts it: a detached program with an
  // argument vector that names no password (any local user reads it); it
  // logs in with the saved one and shows that report.
  void detachedViewerShowsTheReportWithoutAPasswordOnItsCommandLine() {
    const uint32_t id = UploadReport(7, "Detached View");
    QVERIFY(id != 0xFFFFFFFFu);
    QFile::remove(m_records);
    const QStringList argv = QStringList{QV_QVCONSOLE, "-vdr", QString::number(id), "-conf_name", "quorvl"} +
                             ConnectOptions();
    qputenv("QVCONSOLE_TEST_RECORD", QFile::encodeName(m_records));
    qputenv("QVCONSOLE_TEST_STAY", "1");
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int error = 0;
    const int started = KVX_DialogRunner::LaunchArgv(argv, QString(), &error);
    qunsetenv("QVCONSOLE_TEST_RECORD");
    qunsetenv("QVCONSOLE_TEST_STAY");
    qputenv("QT_QPA_PLATFORM", platform);
    QVERIFY2(started, qPrintable(QString::number(error)));
    const auto recorded = [&]() {
      QFile in(m_records);
      return in.open(QIODevice::ReadOnly) ? QString::fromUtf8(in.readAll()) : QString();
    };
    // The report comes under the loader's window, then shows.
    QTRY_VERIFY_WITH_TIMEOUT(recorded().contains("Detached View\n"), kWaitMs);
    int pid = 0;
    const QStringList running = ChildArgv("-vdr", &pid);
    QVERIFY(pid > 0);
    kill(pid, SIGTERM);
    QCOMPARE(running, argv);
    QVERIFY(!running.join(' ').contains(kQvClnPassword));
    QCOMPARE(recorded(), QString("window\tPlease Wait, Operation In Progress ...\nwindow\tDetached View\n"));
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(QString("/proc/%1").arg(pid)), kWaitMs);
  }
};

QTEST_MAIN(TstRunModes)
#include "tst_run_modes.moc"
