// Every window that deletes, copies, moves or packs a listed file, after a
// member of a shared group folder swapped another user's folder under the
// listed name by renames alone. Real users and a group are made for the
// run, a real server analyses the shared folder, and each window acts on
// bob's listed data.db once his folder was renamed away and alice's
// private one (or root's 0700 one) renamed onto its name: nothing of
// alice's or root's is touched, read into an archive or moved, and the
// run's log names the reason. Beside it: the size compared by the measure
// the report counted, and a move of a folder holding a mount point.
// The report header comes first: its name pool has a member named like a Qt
// keyword.
#include "libtrestle/cls/KVX_ClsReport.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <pwd.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>
#include <functional>
#include <memory>
#include <string>

#include "libplinth/KVX_System.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/report/KVX_SizeReportInfo.h"
#include "libqvcore/reports/KVX_SizeReportIndex.h"
#include "libqvgui/results/KVX_ClsResultsDlg.h"
#include "libqvgui/results/KVX_SizeFilesDlg.h"
#include "libqvgui/results/KVX_SizeResultsDlg.h"
#include "libqvgui/results/KVX_SizeView.h"
#include "libtrestleui/KVX_ProcessDlg.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "libtrestleui/KVX_ToolButton.h"
#include "tests/common/gui_script.h"
#include "tests/common/process_script.h"
#include "tests/qvconsole/client_server.h"

namespace {

constexpr int kWaitMs = 120000;
const char* const kBob = "i117bob";
const char* const kAlice = "i117alice";
const char* const kTeam = "i117team";

int Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

class Probe : public KVX_SizeResultsDlg {
 public:
  explicit Probe(KVX_SizeReport* report)
      : KVX_SizeResultsDlg(nullptr, nullptr, nullptr, nullptr, nullptr, report, nullptr) {}
  using KVX_SizeResultsDlg::OpenDirectory;
  using KVX_SizeResultsDlg::ViewTopFiles;
};

bool SelectRow(QTreeWidget* view, const QString& name) {
  view->clearSelection();
  for (int i = 0; i < view->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = view->topLevelItem(i);
    if (row->text(1) == name || row->text(1).endsWith("/" + name)) {
      view->setCurrentItem(row);
      row->setSelected(true);
      return true;
    }
  }
  return false;
}

QStringList Rows(QTreeWidget* view) {
  QStringList rows;
  for (int i = 0; i < view->topLevelItemCount(); ++i) rows << view->topLevelItem(i)->text(1);
  return rows;
}

// Files below dir (relative paths), and the entries of every zip there.
QStringList FilesBelow(const QString& dir) {
  QStringList files;
  QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    files << QDir(dir).relativeFilePath(path);
    if (path.endsWith(".zip")) {
      QProcess unzip;
      unzip.start("unzip", {"-Z1", path});
      unzip.waitForFinished(30000);
      for (const QString& entry : QString::fromUtf8(unzip.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
        files << "zip:" + entry;
    }
  }
  files.sort();
  return files;
}

// What a finished run's window said: its status line and every log line.
struct RunSaid {
  QString status;
  QStringList log;
};

// Follows a process window to its end, records what it says and opens its
// log (the script expects the log window next).
KVX_DialogScript::Action Follow(RunSaid* said) {
  return [said](QDialog& d) {
    auto& process = static_cast<KVX_ProcessDlg&>(d);
    if (!QTest::qWaitFor([&] { return process.IsFinished() != 0; }, kWaitMs)) qWarning("the engine did not end");
    said->status = process.GetStatusLabel()->GetText();
    if (!process.GetLogButton()->isHidden()) process.GetLogButton()->click();
    if (process.isVisible()) process.GetCloseButton()->click();
    return KVX_DialogHandler::Accept;
  };
}

KVX_DialogScript::Action ReadLog(RunSaid* said) {
  return [said](QDialog& d) {
    for (QTreeWidget* view : d.findChildren<QTreeWidget*>()) {
      for (QTreeWidgetItemIterator it(view); *it != nullptr; ++it) {
        QStringList columns;
        for (int c = 0; c < (*it)->columnCount(); ++c) columns << (*it)->text(c);
        said->log << columns.join(" | ");
      }
    }
    return KVX_DialogHandler::Reject;
  };
}

// The options window of a copy, move or archive: destination set, OK.
KVX_DialogScript::Action Accept(const QString& dest) {
  return [dest](QDialog& d) {
    if (!dest.isEmpty()) d.findChild<QLineEdit*>("destDir")->setText(dest);
    d.findChild<QToolButton*>("ok")->click();
    return KVX_DialogHandler::Reject;
  };
}

// A script that reads the run's log whenever its window opens: a racing
// run may or may not have refused something.
class ScriptReadingLog : public GuiScript {
 public:
  explicit ScriptReadingLog(RunSaid* said) : m_said(said) {}
  Verdict OnDialog(QDialog& dialog) override {
    if (QLatin1String(dialog.metaObject()->className()) == QLatin1String("KVX_ProcessLogDlg"))
      return ReadLog(m_said)(dialog);
    return GuiScript::OnDialog(dialog);
  }

 private:
  RunSaid* m_said;
};

}  // namespace

class TstSwapEveryWindow : public QObject {
  Q_OBJECT

  std::unique_ptr<QvClientServer> m_server;
  std::unique_ptr<QTemporaryDir> m_box;
  std::unique_ptr<QTemporaryDir> m_home;
  QString m_shared;
  uint32_t m_commandId = 0xFFFFFFFFu;
  uid_t m_bob = 0;
  uid_t m_alice = 0;
  gid_t m_team = 0;
  QByteArray m_oldHome;

  static void DropUsers() {
    Run(std::string("userdel ") + kBob);
    Run(std::string("userdel ") + kAlice);
    Run(std::string("groupdel ") + kTeam);
  }

  // Runs what as bob, with the team as his group; true when it returned true.
  bool AsBob(const std::function<bool()>& what) const {
    const pid_t child = fork();
    if (child == 0) {
      const gid_t groups[] = {m_team};
      if (setgroups(1, groups) != 0 || setgid(m_team) != 0 || setuid(m_bob) != 0) _exit(2);
      _exit(what() ? 0 : 1);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  QString At(const QString& name) const { return m_shared + "/" + name; }

  bool MakeFile(const QString& path, const QByteArray& bytes, uid_t uid, gid_t gid, mode_t mode) const {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) return false;
    file.close();
    const QByteArray name = QFile::encodeName(path);
    return chown(name.constData(), uid, gid) == 0 && chmod(name.constData(), mode) == 0;
  }
  bool MakeDir(const QString& path, uid_t uid, gid_t gid, mode_t mode) const {
    const QByteArray name = QFile::encodeName(path);
    return QDir().mkpath(path) && chown(name.constData(), uid, gid) == 0 && chmod(name.constData(), mode) == 0;
  }

  // shared/ (root:team 2775): bob/ (bob's) data.db 4 KB 0644; alice/ (hers,
  // 0755) data.db 4 KB 0600; rootdir/ (root's 0700) data.db 4 KB 0600.
  bool MakeTree() const {
    return MakeDir(m_shared, 0, m_team, 02775) && MakeDir(At("bob"), m_bob, m_team, 0755) &&
           MakeFile(At("bob/data.db"), QByteArray(4096, 'b'), m_bob, m_team, 0644) &&
           MakeDir(At("alice"), m_alice, m_team, 0755) &&
           MakeFile(At("alice/data.db"), QByteArray(4096, 'a'), m_alice, m_team, 0600) &&
           MakeDir(At("rootdir"), 0, 0, 0700) && MakeFile(At("rootdir/data.db"), QByteArray(4096, 'r'), 0, 0, 0600);
  }

  // The server analyses the shared folder (its size mode as given); the
  // report as the client loads it.
  std::unique_ptr<KVX_SizeReport> Analyse(uint32_t dscMode = 0) {
    KVX_QuorvellaInterface* seed = m_server->Seed();
    if (seed == nullptr) return nullptr;
    if (m_commandId == 0xFFFFFFFFu) m_commandId = m_server->AddCommand("Shared", m_shared.toStdString());
    KVX_SizeCommand command(nullptr);
    if (m_commandId == 0xFFFFFFFFu || !seed->GetCommand(m_commandId, &command)) return nullptr;
    command.SetDscMode(dscMode);
    command.SetShowUsers(1);
    if (!seed->SetCommand(m_commandId, &command) || !m_server->RunCommand(m_commandId)) return nullptr;
    auto report = std::make_unique<KVX_SizeReport>(nullptr, nullptr, nullptr);
    if (!seed->GetCommandReport(m_commandId, report.get())) return nullptr;
    return report;
  }

  // Bob renames his folder away and the intruder's onto its name; undone by
  // Restore.
  bool Swap(const QString& intruder) const {
    const std::string bob = At("bob").toStdString();
    const std::string other = At(intruder).toStdString();
    return AsBob([&] { return rename(bob.c_str(), (bob + ".old").c_str()) == 0 && rename(other.c_str(), bob.c_str()) == 0; });
  }
  void Restore(const QString& intruder) const {
    const QByteArray bob = QFile::encodeName(At("bob"));
    rename(bob.constData(), QFile::encodeName(At(intruder)).constData());
    rename((bob + ".old").constData(), bob.constData());
  }

  // A process of bob's that exchanges two names of the shared folder
  // (renameat2 RENAME_EXCHANGE) again and again until it is killed; its pid
  // once the first exchange went through, else -1.
  pid_t StartExchange(const QString& a, const QString& b) const {
    const std::string first = At(a).toStdString();
    const std::string second = At(b).toStdString();
    int ready[2];
    if (pipe(ready) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
      close(ready[0]);
      const gid_t groups[] = {m_team};
      if (setgroups(1, groups) != 0 || setgid(m_team) != 0 || setuid(m_bob) != 0) _exit(2);
      int said = 0;
      for (;;)
        if (syscall(SYS_renameat2, AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE) == 0 && !said) {
          said = write(ready[1], "x", 1) == 1;
          close(ready[1]);
        }
    }
    close(ready[1]);
    char byte = 0;
    const bool started = child > 0 && read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    return started ? child : -1;
  }
  // Ends the exchanges and puts the names back: a (bob's) under its name.
  void StopExchange(pid_t child, const QString& a, const QString& b) const {
    if (child > 0) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
    struct stat st;
    if (lstat(QFile::encodeName(At(a)).constData(), &st) == 0 && st.st_uid != m_bob)
      syscall(SYS_renameat2, AT_FDCWD, QFile::encodeName(At(a)).constData(), AT_FDCWD,
              QFile::encodeName(At(b)).constData(), RENAME_EXCHANGE);
  }
  // Many files alike by name and size in bob's and alice's folders: bob's
  // of 'b', alice's of 'a' (hers 0600).
  bool AddFiles(int count) const {
    for (int i = 0; i < count; ++i) {
      const QString name = QString("/f%1.db").arg(i, 3, 10, QChar('0'));
      if (!MakeFile(At("bob") + name, QByteArray(2000, 'b'), m_bob, m_team, 0644) ||
          !MakeFile(At("alice") + name, QByteArray(2000, 'a'), m_alice, m_team, 0600))
        return false;
    }
    return true;
  }
  // Every file below dir (archives opened) holds only bob's bytes.
  static QStringList NotBobs(const QString& dir) {
    QStringList found;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      QByteArray bytes;
      if (path.endsWith(".zip")) {
        QProcess unzip;
        unzip.start("unzip", {"-p", path});
        unzip.waitForFinished(60000);
        bytes = unzip.readAllStandardOutput();
      } else {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) bytes = file.readAll();
      }
      if (bytes.contains('a') || bytes.contains('r')) found << path;
    }
    return found;
  }

  // What the intruder's folder holds, with owners and modes.
  QStringList Holding(const QString& folder) const {
    QStringList state;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      struct stat st;
      if (lstat(QFile::encodeName(path).constData(), &st) != 0) continue;
      QFile file(path);
      QByteArray bytes;
      if (S_ISREG(st.st_mode) && file.open(QIODevice::ReadOnly)) bytes = file.readAll();
      state << QString("%1 %2 %3 %4 %5")
                   .arg(QDir(folder).relativeFilePath(path))
                   .arg(st.st_uid)
                   .arg(st.st_mode, 0, 8)
                   .arg(bytes.size())
                   .arg(QString::fromLatin1(bytes.left(1)));
    }
    state.sort();
    return state;
  }

 private slots:
  void initTestCase() {
    if (geteuid() != 0) QSKIP("needs root: the test makes users and acts as one of them");
    QVERIFY(KVX_InitSystem(0xFFFFFFFFu));
    DropUsers();
    QCOMPARE(Run(std::string("groupadd ") + kTeam), 0);
    QCOMPARE(Run(std::string("useradd -M -N -g ") + kTeam + " -s /usr/sbin/nologin " + kBob), 0);
    QCOMPARE(Run(std::string("useradd -M -N -g ") + kTeam + " -s /usr/sbin/nologin " + kAlice), 0);
    // Each read at once: the lookups share one record.
    const passwd* bob = getpwnam(kBob);
    QVERIFY(bob != nullptr);
    m_bob = bob->pw_uid;
    const passwd* alice = getpwnam(kAlice);
    QVERIFY(alice != nullptr);
    m_alice = alice->pw_uid;
    const group* team = getgrnam(kTeam);
    QVERIFY(team != nullptr);
    m_team = team->gr_gid;
    // Archives of the results window go to the user's folder.
    m_home = std::make_unique<QTemporaryDir>();
    m_oldHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(m_home->path()));
    m_box = std::make_unique<QTemporaryDir>();
    QVERIFY(chmod(QFile::encodeName(m_box->path()).constData(), 0755) == 0);
    m_shared = m_box->path() + "/shared";
    m_server = std::make_unique<QvClientServer>();
    QVERIFY(m_server->Start());
  }
  void cleanupTestCase() {
    m_server.reset();
    m_box.reset();
    if (!m_oldHome.isEmpty()) qputenv("HOME", m_oldHome);
    DropUsers();
  }
  void init() {
    QDir(m_shared).removeRecursively();
    QVERIFY(MakeTree());
  }

  void everyWindowRefusesTheSwappedFolder_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("intruder");
    const struct {
      const char* window;
      std::vector<const char*> actions;
    } windows[] = {
        {"results", {"Delete", "Copy To", "Move To", "Compress and Copy", "Compress and Move", "Move of the folder"}},
        {"top files", {"Delete", "Copy To", "Move To", "Compress and Move"}},
        {"top files across reports", {"Delete", "Copy To", "Move To"}},
        {"classification", {"Delete", "Move", "Copy"}},
    };
    for (const char* intruder : {"alice", "rootdir"})
      for (const auto& window : windows)
        for (const char* action : window.actions)
          QTest::newRow(qPrintable(QString("%1, %2, %3").arg(window.window, action, intruder)))
              << window.window << action << intruder;
  }
  // The listed data.db of bob (or his folder) is acted on after the swap:
  // every window refuses it with the reason, the intruder's folder holds
  // what it held, and no destination or archive got any of it.
  void everyWindowRefusesTheSwappedFolder() {
    QFETCH(QString, window);
    QFETCH(QString, action);
    QFETCH(QString, intruder);
    auto report = Analyse();
    QVERIFY(report != nullptr);
    const QStringList before = Holding(At(intruder));
    QVERIFY(!before.isEmpty());
    QTemporaryDir dest;
    QDir(m_home->path()).removeRecursively();
    QDir().mkpath(m_home->path());
    const bool copying = action != "Delete";
    RunSaid said;
    GuiScript script;
    // The options window of the action, its run and the run's log.
    auto expectRun = [&](const char* optionsClass, const char* processTitle) {
      script.ExpectDialog(optionsClass, "", Accept(copying ? dest.path() : QString()));
      script.ExpectDialog("KVX_ProcessDlg", processTitle, Follow(&said));
      script.ExpectDialog("KVX_ProcessLogDlg", "", ReadLog(&said));
    };
    bool swapped = false;
    if (window == "results" || window == "top files" || window == "classification") {
      Probe results(report.get());
      results.show();
      QVERIFY(QTest::qWaitForWindowExposed(&results));
      QVERIFY(results.UpdateDialog());
      QTreeWidget* view = results.GetSizeView();
      QVERIFY2(SelectRow(view, "bob"), qPrintable(Rows(view).join(",")));
      if (action != "Move of the folder") {
        results.OpenDirectory();
        QVERIFY2(SelectRow(view, "data.db"), qPrintable(Rows(view).join(",")));
      }
      if (window == "results") {
        QVERIFY(swapped = Swap(intruder));
        if (action == "Delete") {
          expectRun("KVX_DeleteDlg", "Delete");
          QvPress(&results, "Delete");
        } else if (action == "Copy To") {
          expectRun("KVX_CopyDlg", "Copy");
          QvPress(&results, "Copy");
        } else if (action == "Move To" || action == "Move of the folder") {
          expectRun("KVX_CopyDlg", "Move");
          QvPress(&results, "Move");
        } else {
          const bool move = action == "Compress and Move";
          expectRun("KVX_ZipCommandDlg", move ? "Compress and Move" : "Compress and Copy");
          QVERIFY(QMetaObject::invokeMethod(&results, move ? "MoveFilesGZip" : "CopyFilesGZip"));
        }
        // The row the run did not take stays.
        QVERIFY2(Rows(view).contains(action == "Move of the folder" ? "bob" : "data.db"), qPrintable(Rows(view).join(",")));
      } else if (window == "top files") {
        script.ExpectDialog("KVX_SizeFilesDlg", "", [&](QDialog& d) {
          auto& files = static_cast<KVX_SizeFilesDlg&>(d);
          if (!QTest::qWaitFor([&] { return !files.IsUpdating(); }, kWaitMs)) qWarning("no list");
          if (!SelectRow(files.GetView(), "data.db")) qWarning("no row");
          swapped = Swap(intruder);
          const char* slot = action == "Delete"    ? "DeleteFiles"
                             : action == "Copy To" ? "CopyFiles"
                             : action == "Move To" ? "MoveFiles"
                                                   : "MoveFilesGZip";
          QMetaObject::invokeMethod(&files, slot);
          if (Rows(files.GetView()).isEmpty()) qWarning("the refused row left the list");
          said.log << "rows: " + Rows(files.GetView()).join(",");
          return KVX_DialogHandler::Reject;
        });
        if (action == "Delete")
          expectRun("KVX_DeleteDlg", "Delete");
        else
          expectRun("KVX_CopyDlg", "");
        results.ViewTopFiles(nullptr, 1);
      } else {
        script.ExpectDialog("KVX_PluginSelectDlg", "", QvPickPlugin);
        script.ExpectDialog("KVX_ProcessDlg", "Classifying Analysis Results", QvFinishProcess);
        script.ExpectDialog("KVX_ClsResultsDlg", "", [&](QDialog& d) {
          auto* list = d.findChild<KVX_ClsResultsView*>();
          if (list == nullptr || list->topLevelItemCount() == 0) {
            qWarning("no classes");
            return KVX_DialogHandler::Reject;
          }
          list->setCurrentItem(list->topLevelItem(0));
          list->selectAll();
          swapped = Swap(intruder);
          QvPress(&d, action);
          return KVX_DialogHandler::Accept;
        });
        if (action == "Delete")
          expectRun("KVX_DeleteDlg", "Delete");
        else
          expectRun("KVX_CopyDlg", qPrintable(action));
        QVERIFY(QMetaObject::invokeMethod(&results, "ClassifyFiles"));
      }
    } else {
      // The reports window's top files: the same window over the server's
      // report records.
      KVX_QuorvellaInterface* client = m_server->Seed();
      KVX_SizeConfigUser user(nullptr, nullptr);
      KVX_SizeReportIndex index(nullptr, &user, nullptr);
      uint32_t status = 0;
      QVERIFY(client->GetReportIndex(0, &status, &index));
      KVX_List<KVX_SizeReportInfo*> reports;
      for (auto* item = index.GetHead(); item != nullptr; item = item->GetNext())
        if (item->GetPayload()->GetCommandId() == m_commandId) reports.AddItemToTail(item->GetPayload());
      QVERIFY(reports.Count() >= 1);
      KVX_SizeFilesDlg files(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
      QCOMPARE(files.Init(client, &reports, nullptr), 1);
      QVERIFY(QTest::qWaitFor([&] { return !files.IsUpdating(); }, kWaitMs));
      QVERIFY(SelectRow(files.GetView(), "bob/data.db"));
      QVERIFY(swapped = Swap(intruder));
      if (action == "Delete") {
        expectRun("KVX_DeleteDlg", "Delete");
        files.DeleteFiles();
      } else {
        expectRun("KVX_CopyDlg", "");
        QMetaObject::invokeMethod(&files, action == "Copy To" ? "CopyFiles" : "MoveFiles");
      }
      QVERIFY2(Rows(files.GetView()).contains(At("bob/data.db")), qPrintable(Rows(files.GetView()).join(",")));
    }
    const bool scriptOk = script.Ok();
    const QStringList after = Holding(At("bob"));
    const QStringList written = FilesBelow(dest.path()) + FilesBelow(m_home->path());
    if (swapped) Restore(intruder);
    QVERIFY2(scriptOk, qPrintable(script.Report()));
    QVERIFY(swapped);
    // Nothing of the intruder's changed, went anywhere or was read into an
    // archive.
    QCOMPARE(after, before);
    for (const QString& file : written) QVERIFY2(!file.endsWith("data.db"), qPrintable(written.join(",")));
    // Nothing was packed, so no (empty) archive is left in the destination.
    for (const QString& file : written) QVERIFY2(!file.endsWith(".zip"), qPrintable(written.join(",")));
    // The reason is said once, with the folder and both owners.
    const QString owner = intruder == "alice" ? kAlice : "root";
    const QString reason = QString("Owned by %1; the report lists %2").arg(owner, kBob);
    const QString log = said.log.join("\n");
    QVERIFY2(log.contains(reason), qPrintable(said.status + "\n" + log));
    QVERIFY2(!log.contains("KVX_"), qPrintable(log));
    QVERIFY2(said.status.contains("Error"), qPrintable(said.status));
    // Bob's own file is where the report listed it.
    QVERIFY(QFile::exists(At("bob/data.db")));
  }

  void racingExchangeOfTheFolder_data() {
    QTest::addColumn<QString>("action");
    for (const char* action : {"Compress and Copy", "Compress and Move", "Copy To", "Move To", "Delete"})
      QTest::newRow(action) << action;
  }
  // The results window's row bob (his folder) acted on while bob exchanges
  // the names bob and alice in a loop: nothing of alice's is packed, copied,
  // moved or deleted; what the run did not take it refused with the reason.
  void racingExchangeOfTheFolder() {
    QFETCH(QString, action);
    QVERIFY(AddFiles(60));
    auto report = Analyse();
    QVERIFY(report != nullptr);
    const QStringList before = Holding(At("alice"));
    QTemporaryDir dest;
    QDir(m_home->path()).removeRecursively();
    QDir().mkpath(m_home->path());
    Probe results(report.get());
    results.show();
    QVERIFY(QTest::qWaitForWindowExposed(&results));
    QVERIFY(results.UpdateDialog());
    QVERIFY2(SelectRow(results.GetSizeView(), "bob"), qPrintable(Rows(results.GetSizeView()).join(",")));
    RunSaid said;
    ScriptReadingLog script(&said);
    pid_t race = -1;
    const bool zip = action.startsWith("Compress");
    const bool move = action.contains("Move");
    // The exchanges start once the options are set, before OK.
    script.ExpectDialog(action == "Delete" ? "KVX_DeleteDlg" : zip ? "KVX_ZipCommandDlg" : "KVX_CopyDlg", "",
                        [&](QDialog& d) {
                          if (action != "Delete" && !zip) d.findChild<QLineEdit*>("destDir")->setText(dest.path());
                          race = StartExchange("bob", "alice");
                          d.findChild<QToolButton*>("ok")->click();
                          return KVX_DialogHandler::Reject;
                        });
    script.ExpectDialog("KVX_ProcessDlg", "", Follow(&said));
    if (zip)
      QVERIFY(QMetaObject::invokeMethod(&results, move ? "MoveFilesGZip" : "CopyFilesGZip"));
    else
      QvPress(&results, action == "Delete" ? "Delete" : move ? "Move" : "Copy");
    const bool scriptOk = script.Ok();
    StopExchange(race, "bob", "alice");
    const QStringList after = Holding(At("alice"));
    const QStringList written = NotBobs(dest.path()) + NotBobs(m_home->path());
    QVERIFY2(scriptOk, qPrintable(script.Report()));
    QVERIFY(race > 0);
    QCOMPARE(after, before);
    QVERIFY2(written.isEmpty(), qPrintable(written.join(",")));
    QVERIFY2(!said.status.isEmpty(), qPrintable(said.log.join("\n")));
  }

  // Top Files, row bob/data.db, Copy into bob's folder drop with "Replace
  // all files": bob renames alice's folder onto drop before OK. The window
  // holds the folder at OK: alice's, in a folder others may write, which
  // the run refuses in words. Nothing of hers is replaced.
  void aSwappedDestination() {
    QVERIFY(MakeDir(At("drop"), m_bob, m_team, 0755));
    auto report = Analyse();
    QVERIFY(report != nullptr);
    const QStringList before = Holding(At("alice"));
    Probe results(report.get());
    results.show();
    QVERIFY(QTest::qWaitForWindowExposed(&results));
    QVERIFY(results.UpdateDialog());
    RunSaid said;
    GuiScript script;
    bool swapped = false;
    script.ExpectDialog("KVX_SizeFilesDlg", "", [&](QDialog& d) {
      auto& files = static_cast<KVX_SizeFilesDlg&>(d);
      if (!QTest::qWaitFor([&] { return !files.IsUpdating(); }, kWaitMs)) qWarning("no list");
      if (!SelectRow(files.GetView(), "bob/data.db")) qWarning("no row");
      QMetaObject::invokeMethod(&files, "CopyFiles");
      return KVX_DialogHandler::Reject;
    });
    script.ExpectDialog("KVX_CopyDlg", "", [&](QDialog& d) {
      d.findChild<QLineEdit*>("destDir")->setText(At("drop"));
      const std::string drop = At("drop").toStdString();
      const std::string alice = At("alice").toStdString();
      swapped = AsBob([&] {
        return rename(drop.c_str(), (drop + ".old").c_str()) == 0 && rename(alice.c_str(), drop.c_str()) == 0;
      });
      d.findChild<QToolButton*>("ok")->click();
      return KVX_DialogHandler::Reject;
    });
    script.ExpectDialog("KVX_ProcessDlg", "", Follow(&said));
    script.ExpectDialog("KVX_ProcessLogDlg", "", ReadLog(&said));
    results.ViewTopFiles(nullptr, 1);
    const bool scriptOk = script.Ok();
    const QStringList after = Holding(At("drop"));
    if (swapped) {
      rename(QFile::encodeName(At("drop")).constData(), QFile::encodeName(At("alice")).constData());
      rename(QFile::encodeName(At("drop.old")).constData(), QFile::encodeName(At("drop")).constData());
    }
    QVERIFY2(scriptOk, qPrintable(script.Report()));
    QVERIFY(swapped);
    QCOMPARE(after, before);
    QVERIFY(QDir(At("drop")).isEmpty());
    const QString log = said.log.join("\n");
    QVERIFY2(log.contains("is a folder of user " + QString(kAlice) + ", in a folder that"),
             qPrintable(said.status + "\n" + log));
  }

  void wholeFolderClassification_data() {
    QTest::addColumn<QString>("action");
    QTest::newRow("Delete") << "Delete";
    QTest::newRow("Move") << "Move";
    QTest::newRow("Copy") << "Copy";
    QTest::newRow("Compression Preview") << "Compression Preview";
  }
  // The analysed folder classified (nothing selected at the top), bob's
  // data.db selected in its class, alice's folder swapped in under bob's
  // name: the listing names every folder on the way with its owner, so the
  // swap is refused (a preview of alice's file would open its results).
  void wholeFolderClassification() {
    QFETCH(QString, action);
    auto report = Analyse();
    QVERIFY(report != nullptr);
    const QStringList before = Holding(At("alice"));
    QTemporaryDir dest;
    Probe results(report.get());
    results.show();
    QVERIFY(QTest::qWaitForWindowExposed(&results));
    QVERIFY(results.UpdateDialog());
    results.GetSizeView()->clearSelection();
    RunSaid said;
    GuiScript script;
    bool swapped = false;
    QString picked;
    script.ExpectDialog("KVX_PluginSelectDlg", "", QvPickPlugin);
    script.ExpectDialog("KVX_ProcessDlg", "Classifying Analysis Results", QvFinishProcess);
    script.ExpectDialog("KVX_ClsResultsDlg", "", [&](QDialog& d) {
      auto* list = d.findChild<KVX_ClsResultsView*>();
      QTreeWidgetItem* database = nullptr;
      for (int i = 0; list != nullptr && i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(1) == "Database Files") database = list->topLevelItem(i);
      if (database == nullptr) {
        qWarning("no class of database files");
        return KVX_DialogHandler::Reject;
      }
      list->setCurrentItem(database);
      database->setSelected(true);
      QMetaObject::invokeMethod(&d, "OpenClass");
      QTreeWidgetItem* bobs = nullptr;
      for (int i = 0; i < list->topLevelItemCount() && bobs == nullptr; ++i)
        for (int c = 0; c < list->topLevelItem(i)->columnCount(); ++c)
          if (list->topLevelItem(i)->text(c).contains("/bob")) bobs = list->topLevelItem(i);
      if (bobs == nullptr) {
        qWarning("no row of bob's");
        return KVX_DialogHandler::Reject;
      }
      list->clearSelection();
      list->setCurrentItem(bobs);
      bobs->setSelected(true);
      picked = bobs->text(1);
      swapped = Swap("alice");
      if (action == "Compression Preview")
        QMetaObject::invokeMethod(&d, "ZipPreview");
      else
        QvPress(&d, action);
      return KVX_DialogHandler::Accept;
    });
    if (action == "Delete")
      script.ExpectDialog("KVX_DeleteDlg", "", Accept(QString()));
    else if (action == "Compression Preview")
      script.ExpectDialog("KVX_PZipCommandDlg", "Compression Preview");
    else
      script.ExpectDialog("KVX_CopyDlg", "", Accept(dest.path()));
    script.ExpectDialog("KVX_ProcessDlg", "", Follow(&said));
    script.ExpectDialog("KVX_ProcessLogDlg", "", ReadLog(&said));
    if (action == "Compression Preview") script.ExpectBox("Message", QMessageBox::Ok);
    QVERIFY(QMetaObject::invokeMethod(&results, "ClassifyFiles"));
    const bool scriptOk = script.Ok();
    const QStringList after = Holding(At("bob"));
    const QStringList written = FilesBelow(dest.path());
    if (swapped) Restore("alice");
    QVERIFY2(scriptOk, qPrintable(script.Report()));
    QVERIFY(swapped);
    QCOMPARE(after, before);
    QVERIFY2(written.isEmpty(), qPrintable(written.join(",")));
    const QString log = said.log.join("\n");
    QVERIFY2(log.contains(QString("Owned by %1; the report lists %2").arg(kAlice, kBob)), qPrintable(log));
    QVERIFY(QFile::exists(At("bob/data.db")));
  }

  void sizeByTheReportsMeasure_data() {
    QTest::addColumn<uint32_t>("dscMode");
    QTest::addColumn<bool>("refused");
    // Counted by bytes: 4096 listed, 100 now. Counted by blocks on the disk:
    // both hold one block, so the file is as the report counted it.
    QTest::newRow("bytes") << 0u << true;
    QTest::newRow("blocks on the disk") << 1u << false;
  }
  // Bob's listed 4,096-byte data.db is 100 bytes when deleted from the
  // results window: compared by what the report counted, not by whichever
  // of bytes and blocks matches.
  void sizeByTheReportsMeasure() {
    QFETCH(uint32_t, dscMode);
    QFETCH(bool, refused);
    auto report = Analyse(dscMode);
    QVERIFY(report != nullptr);
    QCOMPARE(report->GetDscMode(), dscMode);
    struct stat st;
    QVERIFY(stat(QFile::encodeName(At("bob/data.db")).constData(), &st) == 0);
    const std::string file = At("bob/data.db").toStdString();
    QVERIFY(AsBob([&] {
      FILE* out = fopen(file.c_str(), "w");
      return out != nullptr && fwrite(std::string(100, 's').data(), 1, 100, out) == 100 && fclose(out) == 0;
    }));
    QVERIFY(stat(file.c_str(), &st) == 0);
    QCOMPARE(uint64_t(st.st_blocks) * 512, uint64_t(4096));
    Probe results(report.get());
    results.show();
    QVERIFY(QTest::qWaitForWindowExposed(&results));
    QVERIFY(results.UpdateDialog());
    QVERIFY(SelectRow(results.GetSizeView(), "bob"));
    results.OpenDirectory();
    QVERIFY(SelectRow(results.GetSizeView(), "data.db"));
    RunSaid said;
    GuiScript script;
    script.ExpectDialog("KVX_DeleteDlg", "", Accept(QString()));
    script.ExpectDialog("KVX_ProcessDlg", "Delete", Follow(&said));
    if (refused) script.ExpectDialog("KVX_ProcessLogDlg", "", ReadLog(&said));
    QvPress(&results, "Delete");
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(QFile::exists(At("bob/data.db")), refused);
    if (refused)
      QVERIFY2(said.log.join("\n").contains("The file changed since the listing (listed 4096 bytes, now 100 bytes)"),
               qPrintable(said.log.join("\n")));
  }

  // A move of bob's listed folder that holds a file system mounted since
  // (or before) the analysis leaves what is mounted there, and says so, as
  // a delete does; bob's own file goes, the folder's row stays.
  void moveLeavesAMountPoint() {
    const QString mount = At("bob/mnt");
    QVERIFY(MakeDir(mount, m_bob, m_team, 0755));
    const QByteArray mountName = QFile::encodeName(mount);
    if (::mount("tmpfs", mountName.constData(), "tmpfs", 0, "size=1m") != 0) QSKIP("cannot mount a tmpfs here");
    QVERIFY(MakeFile(mount + "/m.txt", "mounted", m_bob, m_team, 0644));
    auto report = Analyse();
    const bool analysed = report != nullptr;
    RunSaid said;
    QTemporaryDir dest;
    QStringList rows;
    bool scriptOk = false;
    QString scriptReport;
    if (analysed) {
      Probe results(report.get());
      results.show();
      if (QTest::qWaitForWindowExposed(&results) && results.UpdateDialog() && SelectRow(results.GetSizeView(), "bob")) {
        GuiScript script;
        script.ExpectDialog("KVX_CopyDlg", "", Accept(dest.path()));
        script.ExpectDialog("KVX_ProcessDlg", "Move", Follow(&said));
        script.ExpectDialog("KVX_ProcessLogDlg", "", ReadLog(&said));
        QvPress(&results, "Move");
        scriptOk = script.Ok();
        scriptReport = script.Report();
        rows = Rows(results.GetSizeView());
      }
    }
    const bool mountedFileStays = QFile::exists(mount + "/m.txt");
    const QStringList moved = FilesBelow(dest.path());
    umount2(mountName.constData(), MNT_DETACH);
    QVERIFY(analysed);
    QVERIFY2(scriptOk, qPrintable(scriptReport));
    QVERIFY(mountedFileStays);
    QVERIFY2(!moved.join(",").contains("m.txt"), qPrintable(moved.join(",")));
    QVERIFY2(moved.join(",").contains("data.db"), qPrintable(moved.join(",")));
    QVERIFY2(said.log.join("\n").contains("a move never crosses a mount point"), qPrintable(said.log.join("\n")));
    QVERIFY2(rows.contains("bob"), qPrintable(rows.join(",")));
  }
};

QTEST_MAIN(TstSwapEveryWindow)
#include "tst_swap_every_window.moc"
