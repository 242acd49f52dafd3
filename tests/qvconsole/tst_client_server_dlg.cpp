// The window's operations on the server itself over a real server: its file
// system, backup and restore of its configuration.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QHeaderView>
#include <QLineEdit>
#include <QToolButton>
#include <QTemporaryDir>
#include <QtTest>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_System.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/base/KVX_DiskVolume.h"
#include "libqvmodel/base/KVX_DiskVolumeList.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvgui/commands/KVX_SizeDlg.h"
#include "libtrestleui/KVX_CheckBox.h"
#include "libtrestleui/KVX_ConnectNetworkDriveDlg.h"
#include "libtrestleui/KVX_NetShareListDlg.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "libqvmodel/config/KVX_NetShareInfo.h"
#include "libqvmodel/config/KVX_NetShareList.h"
#include <QComboBox>
#include "qvconsole/dialogs/KVX_SizeServerDlg.h"
#include "tests/common/gui_script.h"
#include "tests/qvconsole/server_dialogs.h"

namespace {

// Given to the server as the mail login's password in backupAndRestore, which then searches the
// exported file for these exact bytes.
constexpr const char* kMailSecret = "Mail-secret 9";
// Stored with the share //nas/old in manageNetworkShares, where a client reading the list back
// must get an empty password in its place.
constexpr const char* kShareSecret = "Share-secret 5";

// Keeps what the share callback asked of the server, then asks it.
class RecordingInterface : public KVX_QuorvellaInterface {
 public:
  // One entry per call, in the order made, with the parts joined by '|'. An entry is added before
  // the call is passed on, so a call the server refuses is recorded too.
  QStringList calls;
  int ConnectNetworkDrive(const char* localName, const char* remoteName, const char* userName, const char* password,
                          uint32_t* status, uint32_t* errorCode) override {
    calls << QString("connect|%1|%2|%3|%4").arg(localName, remoteName, userName, password);
    return KVX_QuorvellaInterface::ConnectNetworkDrive(localName, remoteName, userName, password, status, errorCode);
  }
  int DisconnectNetworkDrive(const char* resourceName, uint32_t force, uint32_t* status,
                             uint32_t* errorCode) override {
    calls << QString("disconnect|%1|%2").arg(resourceName).arg(force);
    return KVX_QuorvellaInterface::DisconnectNetworkDrive(resourceName, force, status, errorCode);
  }
};

// The share is allocated with new and handed over: a caller either passes it on to a list or holds
// it in a smart pointer. local must not be null, since its first character is read; "" stands for
// no local name.
KVX_NetShareInfo* Share(const char* name, const char* local, int custom, const char* user, const char* password) {
  auto* share = new KVX_NetShareInfo();
  share->SetShareName(name);
  share->SetDriveLetter(local);
  // The flag follows from the name: "" gives false and "data" gives true, so a test row needs only
  // the name.
  share->SetAssignDriveLetter(local[0] != 0);
  share->SetUseCustomLogin(custom);
  share->SetUserName(user);
  share->SetPassword(password);
  return share;
}

// A script that also keeps the folder each file chooser offered.
class ChooserScript : public GuiScript {
 public:
  // The folder is noted before the script answers, so it is kept whatever the base class does with
  // the request.
  QString OnFile(int fileKind, const QString& caption, const QString& dir, const QString& filter) override {
    offered << dir;
    return GuiScript::OnFile(fileKind, caption, dir, filter);
  }
  // Grows over the life of the script, in the order of the choosers. A test that checks one
  // chooser by itself has to clear the list first, as backupAndRestore does between saving and
  // opening.
  QStringList offered;
};

// HOME pointed at a folder of its own while it lives.
class HomeDir {
 public:
  // m_dir is declared before m_saved, so the folder exists and the old value is kept before the
  // body changes HOME. The tests declare this object ahead of the server and the window, which
  // makes it the last to go: both are destroyed while HOME still points at the folder.
  HomeDir() : m_saved(qgetenv("HOME")) { qputenv("HOME", QFile::encodeName(m_dir.path())); }
  // The body runs before the members are destroyed, so HOME is back to its old value by the time
  // QTemporaryDir removes the folder.
  ~HomeDir() { qputenv("HOME", m_saved); }
  QString Path() const { return m_dir.path(); }

 private:
  QTemporaryDir m_dir;
  QByteArray m_saved;
};

// The file at from with one number field changed, saved at to.
bool CopyWithField(const QString& from, const QString& to, const char* field, uint32_t value) {
  KVX_ConfigObj object("ServerConfig");
  uint32_t error = 0;
  KVX_Field* leaf = nullptr;
  // The lookup runs only after a successful load, and on either failure nothing is written at to.
  // The caller must check the result, or it would go on with a file that is absent or left from
  // before.
  if (!object.Load(QFile::encodeName(from).constData(), &error) || !object.GetFieldByName(field, &leaf)) return false;
  leaf->SetValueInt(static_cast<int>(value));
  return object.Save(QFile::encodeName(to).constData(), KVP_FILE_TYPE_USER_CONFIG, KVP_CONFIG_FILE_FORMAT, &error);
}

// field may be a path into the file's lists ("UserList/User/UserName"):
// its first item, added when the list has none.
bool CopyWithText(const QString& from, const QString& to, const char* field, const QString& value) {
  KVX_ConfigObj object("ServerConfig");
  uint32_t error = 0;
  KVX_Field* leaf = nullptr;
  // Kept in a variable because both its pointer and its size are used further down; a temporary
  // would leave the pointer dangling.
  const QByteArray utf8 = value.toUtf8();
  if (!object.Load(QFile::encodeName(from).constData(), &error)) return false;
  // The last part is the field and the ones before it are the objects to walk through.
  // "UserList/User/UserName" gives the steps UserList and User and the key UserName; "EmailServer"
  // gives no steps, so the loop is skipped and the field is sought in the root.
  QStringList steps = QString(field).split('/');
  const QByteArray key = steps.takeLast().toUtf8();
  KVX_ConfigObj* node = &object;
  for (const QString& step : steps) {
    const QByteArray name = step.toUtf8();
    KVX_ConfigObj* next = nullptr;
    // Adding only after a failed lookup keeps an existing item and edits it in place, instead of
    // putting a second one beside it.
    if (!node->GetConfigObj(name.constData(), &next)) next = node->AddConfigObj(name.constData());
    if (next == nullptr) return false;
    node = next;
  }
  // A field the file lacks is added empty and then looked up again, because the lookup is what
  // fills leaf. The real text goes in below by the same path for old and new fields.
  if (!node->GetFieldByName(key.constData(), &leaf)) {
    if (!node->AddField(key.constData(), "", 0) || !node->GetFieldByName(key.constData(), &leaf)) return false;
  }
  // The length is in bytes, not characters: 86 letters of three bytes and one "s" are 87
  // characters but 259 bytes, which is what the limits under test count.
  leaf->SetValueText(utf8.constData(), static_cast<uint32_t>(utf8.size()));
  return object.Save(QFile::encodeName(to).constData(), KVP_FILE_TYPE_USER_CONFIG, KVP_CONFIG_FILE_FORMAT, &error);
}

// Names in row order, so a comparison with a list checks the order of the commands as well as
// their presence.
QStringList CommandNames(KVX_QuorvellaCln* window) { return ColumnOf(window->GetCommandsView(), 1); }

// True only if the file opened and took all the bytes. The QFile closes as it goes out of scope,
// so the content is on disk for the server by the time the caller goes on.
bool WriteFile(const QString& path, int size) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(QByteArray(size, 'x')) == size;
}

// fs/{a,b,c} and fs/f1..f5 (1 to 5 bytes); a holds the folder x and the
// file y (3 bytes); b is empty. Its path, empty on failure.
QString MakeFixture(const QString& root) {
  const QString fs = root + "/fs";
  // mkpath makes the missing parents too, so "a/x" creates fs, a and x in one step.
  for (const char* dir : {"a/x", "b", "c"})
    if (!QDir().mkpath(fs + "/" + dir)) return {};
  // File fN holds N bytes, so sorting by size has one right answer and the total is 1 + 2 + 3 + 4
  // + 5 = 15 bytes, the figure Browse expects in the status line.
  for (int i = 1; i <= 5; ++i)
    if (!WriteFile(QString("%1/f%2").arg(fs).arg(i), i)) return {};
  return WriteFile(fs + "/a/y", 3) ? fs : QString();
}

// Expected sizes go through the library's own formatter, so the tests check which number is shown
// and not how it is written.
QString Size(uint64_t bytes) {
  char text[64] = {};
  return QString::fromUtf8(KVX_FormatSize(bytes, text, sizeof(text)));
}

// Column 2 holds the kind, "Directory" or "File" in a folder listing. The texts come in row order,
// which lets a test see that folders stand first.
QStringList Kinds(QTreeWidget* view) {
  QStringList kinds;
  for (int i = 0; i < view->topLevelItemCount(); ++i) kinds << view->topLevelItem(i)->text(2);
  return kinds;
}

// Does what typing a path and confirming it does. The slot is called by name, and since the dialog
// lives in the calling thread it has finished when this returns. A wrong slot name would not stop
// the build; it shows only as a run-time warning and a path that did not change.
void Open(KVX_SizeServerDlg& dialog, const QString& path) {
  dialog.GetLocation()->setText(path);
  QMetaObject::invokeMethod(&dialog, "SetLocation");
}

// Rows are found by the text in column 1. A name without a row is skipped in silence, so a caller
// sees the mistake only in what follows. The last row found ends up as the current item, which
// Browse relies on when it opens view->currentItem().
void SelectRows(QTreeWidget* view, const QStringList& names) {
  view->clearSelection();
  for (const QString& name : names) {
    QTreeWidgetItem* row = RowWithText(view, 1, name);
    if (row == nullptr) continue;
    row->setSelected(true);
    // The Select flag is needed here: making an item current without it would, in a
    // multi-selection view, drop the rows selected before it.
    view->setCurrentItem(row, 0, QItemSelectionModel::Select);
  }
}

// The figures are set as given and need not add up. The row for reserved blocks uses this: 900
// used and 50 free on a disk of 1000.
KVX_DiskVolume Volume(uint32_t type, uint64_t total, uint64_t used, uint64_t free, int readOnly) {
  KVX_DiskVolume volume;
  volume.SetType(type);
  volume.SetTotalDiskSpace(total);
  volume.SetUsedDiskSpace(used);
  volume.SetFreeDiskSpace(free);
  volume.SetReadOnly(readOnly);
  return volume;
}

}  // namespace

// Qt Test runs the private slots in the order they are declared, filling the rows from a _data
// slot first and running its test once per row. Tests that need a server start one of their own,
// so commands, shares and settings made in one do not reach the next; the usage bar and the two
// dialog tests work without one.
class TstClientServerDlg : public QObject {
  Q_OBJECT

 private slots:
  // Runs once ahead of the tests. If the check fails here, Qt Test runs none of them, so they can
  // take the initialised system for granted.
  void initTestCase() { QVERIFY(KVX_InitSystem(0xFFFFFFFFu)); }

  // The usage bar: colour by use (frame pen at the left edge), grey texts
  // for disks without a size or read-only.
  void usageBar_data() {
    // The column types must be exactly those named in the QFETCH lines of the test, since Qt Test
    // stops on a mismatch. That is why the sizes are qulonglong here and are converted to uint64_t
    // only when Volume is called.
    QTest::addColumn<uint>("type");
    QTest::addColumn<qulonglong>("total");
    QTest::addColumn<qulonglong>("used");
    QTest::addColumn<qulonglong>("free");
    QTest::addColumn<int>("readOnly");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pen");
    // Whole percents of used / (used + free), rounded up as df gives them.
    QTest::newRow("96 % yellow") << 1u << 1000ull << 960ull << 40ull << 0 << "96 %" << "#b08020";
    // 995 / (995 + 5) is 99.5 %, shown as 100 % and red. With the next row, where exactly 99 %
    // stays yellow, this fixes the change to red between 99 and 99.5 %.
    QTest::newRow("99.5 % red") << 1u << 1000ull << 995ull << 5ull << 0 << "100 %" << "#f04030";
    QTest::newRow("exactly 99 % yellow") << 1u << 1000ull << 990ull << 10ull << 0 << "99 %" << "#b08020";
    // The upper end of blue: 95 % is still blue, while the 96 % of the first row is yellow.
    QTest::newRow("exactly 95 % blue") << 1u << 1000ull << 950ull << 50ull << 0 << "95 %" << "#80a0c0";
    // 5 % reserved: 900 used of the 950 users can fill is 94.7 %, not 95 % of the total.
    QTest::newRow("reserved blocks left out") << 1u << 1000ull << 900ull << 50ull << 0 << "95 %" << "#80a0c0";
    // Zero use must come out as 0 % and not be lifted to 1 % by the rounding up.
    QTest::newRow("nothing used") << 1u << 1000ull << 0ull << 1000ull << 0 << "0 %" << "#80a0c0";
    // From here on the total is 0, so there is no percentage to show. The type alone picks the
    // text: 2, 3 and 6 give "No Media", 4 gives "Disconnected" and 1 gives "Offline", all in grey.
    QTest::newRow("optical no media") << 2u << 0ull << 0ull << 0ull << 0 << "No Media" << "#a0a0a0";
    QTest::newRow("type 3 no media") << 3u << 0ull << 0ull << 0ull << 0 << "No Media" << "#a0a0a0";
    QTest::newRow("removable no media") << 6u << 0ull << 0ull << 0ull << 0 << "No Media" << "#a0a0a0";
    QTest::newRow("network disconnected") << 4u << 0ull << 0ull << 0ull << 0 << "Disconnected" << "#a0a0a0";
    QTest::newRow("local offline") << 1u << 0ull << 0ull << 0ull << 0 << "Offline" << "#a0a0a0";
    // Read-only wins over the figures: 990 used and 10 free would otherwise be a yellow "99 %".
    QTest::newRow("read only") << 1u << 1000ull << 990ull << 10ull << 1 << "Read Only" << "#a0a0a0";
  }
  void usageBar() {
    QFETCH(uint, type);
    QFETCH(qulonglong, total);
    QFETCH(qulonglong, used);
    QFETCH(qulonglong, free);
    QFETCH(int, readOnly);
    QFETCH(QString, text);
    QFETCH(QString, pen);
    const KVX_DiskVolume volume = Volume(type, total, used, free, readOnly);
    QCOMPARE(KVX_SizeServerDlg::UsageBarText(volume), text);
    const QImage bar = KVX_SizeServerDlg::MakeUsageBar(volume).toImage();
    QCOMPARE(bar.size(), QSize(100, 14));
    // x = 0 is the frame's left edge, and y = 6 lies about half way down the 14 rows, clear of the
    // corners. name() gives "#rrggbb" without the alpha, which is the form of the pen column.
    QCOMPARE(bar.pixelColor(0, 6).name(), pen);
    // Nothing past the frame's right edge.
    QCOMPARE(bar.pixelColor(99, 6).alpha(), 0);
  }

  // Browsing the server's disks and a fixture tree from the window.
  void serverFileSystem() {
    // What the dialog must show is first read over the seed connection: the host for the title,
    // the disks and their status text. The expectations therefore fit whatever disks the test
    // machine has.
    QvClientServer server;
    QVERIFY(server.Start());
    const QString fs = MakeFixture(server.ServerRoot());
    QVERIFY(!fs.isEmpty());
    uint32_t productType = 0;
    char version[260] = {}, host[260] = {};
    QVERIFY(server.Seed()->GetServerInfo(&productType, version, host));
    KVX_DiskVolumeList disks;
    QVERIFY(server.Seed()->GetDiskVolumeList(&disks));
    char diskStatus[260] = {};
    // The text comes from the same kind of list the dialog shows, and Browse compares it with the
    // status label before it opens a folder.
    disks.BuildStatusString(diskStatus, sizeof(diskStatus));
    GuiScript script;
    auto window = ConnectedWindow(server);
    QVERIFY(window);
    // Filled from inside the handler, because the lock is held only while the dialog is open: 1
    // there and 0 again once ViewServer has returned. Starting at 0 means a handler that never ran
    // also fails the comparison.
    int lockSeen = 0;
    // The expectation has to be in place before ViewServer is invoked, since that call comes back
    // only after the dialog has been answered. The handler runs while the dialog is open and
    // closes it by returning Reject.
    script.ExpectDialog("KVX_SizeServerDlg", QString(host).toUpper() + " - Server File System", [&](QDialog& d) {
      lockSeen = window->GetUpdateLock();
      Browse(*qobject_cast<KVX_SizeServerDlg*>(&d), script, fs, disks, diskStatus);
      return KVX_DialogHandler::Reject;
    });
    QMetaObject::invokeMethod(window.get(), "ViewServer");
    // A failed check in Browse returns from Browse only, not from this test. Asking here stops the
    // test before the later checks add failures that merely follow from the first.
    QVERIFY(!QTest::currentTestFailed());
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(lockSeen, 1);
    QCOMPARE(window->GetUpdateLock(), 0);
  }

  // Analyze with a folder and a file selected: one command over both.
  void serverFileSystemAnalyze() {
    QvClientServer server;
    QVERIFY(server.Start());
    const QString fs = MakeFixture(server.ServerRoot());
    QVERIFY(!fs.isEmpty());
    GuiScript script;
    auto window = ConnectedWindow(server);
    QVERIFY(window);
    script.ExpectDialog("KVX_SizeServerDlg", "", [&](QDialog& d) {
      auto& dialog = *qobject_cast<KVX_SizeServerDlg*>(&d);
      Open(dialog, fs);
      // The dialogs that Analyze opens are announced from inside the outer handler, before the
      // slot is invoked: first the editor, then the progress window, then the results. Each is
      // answered by its own handler while AnalyzeDiskSpace is still running below.
      script.ExpectDialog("KVX_SizeDlg", "", [&](QDialog& editor) {
        QTest::mouseClick(static_cast<KVX_SizeDlg&>(editor).GetMainButton(), Qt::LeftButton);
        return KVX_DialogHandler::Accept;
      });
      script.ExpectDialog("KVX_SizeProcessDlgEx", "", [&](QDialog& progress) {
        // The progress window hides itself when the run is over, so the handler waits for that
        // before it answers. The result of the wait is dropped on purpose, as a void cast, because
        // the handler has no check of its own; the stored command is examined after the window is
        // done.
        static_cast<void>(QTest::qWaitFor([&] { return !progress.isVisible(); }, kDlgWaitMs));
        return KVX_DialogHandler::Reject;
      });
      // The finished run's results open.
      script.ExpectFetch();
      script.ExpectDialog("KVX_SizeResultsDlg", "", [](QDialog&) { return KVX_DialogHandler::Reject; });
      // One folder and one file, so that both kinds of input appear in the one command.
      SelectRows(dialog.GetView(), {"b", "f2"});
      QMetaObject::invokeMethod(&dialog, "AnalyzeDiskSpace");
      return KVX_DialogHandler::Reject;
    });
    QMetaObject::invokeMethod(window.get(), "ViewServer");
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    // The result is read back from the server over the seed connection rather than from the
    // window, so it shows what was really stored.
    KVX_List<uint32_t> commands;
    QVERIFY(server.Seed()->GetCommandInfoList(&commands));
    QCOMPARE(commands.Count(), 1u);
    KVX_SizeCommand stored(nullptr);
    // The list holds command ids; the head is the only one, as the count before this has shown.
    QVERIFY(server.Seed()->GetCommand(commands.GetHead()->GetPayload(), &stored));
    QCOMPARE(stored.GetInputs()->Count(), 2u);
    const auto* input = stored.GetInputs()->GetHead();
    QCOMPARE(QString(input->GetName()), fs + "/b");
    // The number beside each path tells the kinds apart: 0 for the folder b and, below, 1 for the
    // file f2.
    QCOMPARE(input->GetPayload(), 0u);
    input = input->GetNext();
    QCOMPARE(QString(input->GetName()), fs + "/f2");
    QCOMPARE(input->GetPayload(), 1u);
  }

  // The connect dialog: the offered local names and what it gives back;
  // without a custom login no account leaves it.
  void connectDriveDialog_data() {
    // user and password are what must come out of the dialog, not what goes in. Each row types
    // "bob" and "pw 1"; the row without a custom login expects both back empty.
    QTest::addColumn<QString>("local");
    QTest::addColumn<bool>("custom");
    QTest::addColumn<bool>("reconnect");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::newRow("default folder, own account") << "" << false << false << "" << "";
    QTest::newRow("named, custom login") << "backup" << true << true << "bob" << "pw 1";
  }
  void connectDriveDialog() {
    QFETCH(QString, local);
    QFETCH(bool, custom);
    QFETCH(bool, reconnect);
    QFETCH(QString, user);
    QFETCH(QString, password);
    // The dialog is never shown here. Its widgets are set directly and GetData is asked for the
    // outcome, so no script is needed.
    KVX_ConnectNetworkDriveDlg dialog(nullptr, nullptr, nullptr);
    KVX_ConfigObj letters("Letters");
    QVERIFY(letters.AddField("Letter", "data", 0));
    QVERIFY(letters.AddField("Letter", "backup", 0));
    // Two names are offered, yet the box must start with no text: an empty local name is a valid
    // answer and must not be replaced by the first name of the list.
    QCOMPARE(dialog.UpdateAvailableDiskLetters(&letters), 1);
    QCOMPARE(dialog.GetLocalNameBox()->count(), 2);
    QCOMPARE(dialog.GetLocalNameBox()->currentText(), QString());
    QCOMPARE(dialog.GetPasswordEdit()->echoMode(), QLineEdit::Password);
    dialog.GetLocalNameBox()->setEditText(local);
    dialog.GetShareEdit()->setText("//host/share");
    dialog.GetCustomLoginBox()->setChecked(custom);
    dialog.GetReconnectBox()->setChecked(reconnect);
    QCOMPARE(dialog.GetUserEdit()->isEnabled(), custom);
    // setText also works on a disabled field. In the row without a custom login the account is
    // therefore really there, and GetData has to leave it out.
    dialog.GetUserEdit()->setText("bob");
    dialog.GetPasswordEdit()->setText("pw 1");
    char localName[260], remote[260], userName[260], pw[260];
    // -1 is neither of the two valid answers, so a flag that GetData failed to set would not pass
    // for either row.
    int gotReconnect = -1, gotCustom = -1;
    // One size is passed for all four buffers, so they must be equally large.
    QCOMPARE(dialog.GetData(localName, remote, userName, pw, sizeof(localName), &gotReconnect, &gotCustom), 1);
    QCOMPARE(QString(localName), local);
    QCOMPARE(QString(remote), QString("//host/share"));
    QCOMPARE(QString(userName), user);
    QCOMPARE(QString(pw), password);
    QCOMPARE(gotReconnect, reconnect ? 1 : 0);
    QCOMPARE(gotCustom, custom ? 1 : 0);
  }

  // The share, user name and password keep no length of their own: 259
  // bytes (letters of one, three and four bytes) come back whole, the local
  // name 255; one letter more is refused by name with the dialog kept open.
  void connectDriveDialogTakesTextsToTheirLimit_data() {
    // field is the object name of the line edit to fill, except for "localName", which is the
    // combo box. An empty refusal means the text must be accepted.
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("refusal");
    // A letter of three bytes in UTF-8 and one of four. The second takes two QChars, so a limit
    // counted in QChars instead of bytes would give wrong answers in these rows.
    const QString three(QChar(0x20AC)), four = QString::fromUcs4(U"\U0001F600");
    // "//h/" is 4 bytes, and 255 more make 259, the longest share name that is taken. The next row
    // has one more.
    QTest::newRow("share 259 x 1") << "share" << "//h/" + QString(255, 's') << "";
    QTest::newRow("share 260 x 1") << "share" << "//h/" + QString(256, 's')
                                   << "The network share name is too long: at most 259 bytes.";
    // 86 x 3 + 1 = 259 bytes in only 87 characters. One more letter of three bytes makes 262 and
    // is refused.
    QTest::newRow("user 86 x 3 + 1") << "userName" << three.repeated(86) + "u" << "";
    QTest::newRow("user 86 x 3 + 1 + 3") << "userName" << three.repeated(86) + "u" + three
                                         << "The user name is too long: at most 259 bytes.";
    // 64 x 4 + 3 = 259 bytes fit; 65 x 4 = 260 in the next row do not.
    QTest::newRow("password 64 x 4 + 3") << "password" << four.repeated(64) + "ppp" << "";
    QTest::newRow("password 65 x 4") << "password" << four.repeated(65)
                                     << "The password is too long: at most 259 bytes.";
    // The local name is one folder name on the server: 255 bytes.
    QTest::newRow("local 255 x 1") << "localName" << QString(255, 'd') << "";
    QTest::newRow("local 256 x 1") << "localName" << QString(256, 'd')
                                   << "The local name is too long: at most 255 bytes.";
    // 85 x 3 = 255 bytes, just at the limit; the extra "d" of the next row makes 256.
    QTest::newRow("local 85 x 3") << "localName" << three.repeated(85) << "";
    QTest::newRow("local 85 x 3 + 1") << "localName" << three.repeated(85) + "d"
                                      << "The local name is too long: at most 255 bytes.";
    // 63 x 4 + 3 = 255 bytes are taken and 64 x 4 = 256 are refused.
    QTest::newRow("local 63 x 4 + 3") << "localName" << four.repeated(63) + "ddd" << "";
    QTest::newRow("local 64 x 4") << "localName" << four.repeated(64)
                                  << "The local name is too long: at most 255 bytes.";
  }
  void connectDriveDialogTakesTextsToTheirLimit() {
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, refusal);
    KVX_ConnectNetworkDriveDlg dialog(nullptr, nullptr, nullptr);
    bool openAfterConnect = false;
    GuiScript script;
    script.ExpectDialog("KVX_ConnectNetworkDriveDlg", "Connect Network Drive", [&](QDialog& d) {
      // A plain share comes first so that the rows for the other fields are refused, if at all,
      // for their own text. The share row overwrites it below.
      dialog.GetShareEdit()->setText("//host/share");
      // Without the custom login the user name and password would not leave the dialog, and their
      // rows could not compare them.
      dialog.GetCustomLoginBox()->setChecked(true);
      if (field == "localName")
        dialog.GetLocalNameBox()->setEditText(text);
      else
        d.findChild<QLineEdit*>(field)->setText(text);
      // A real click on OK, so that the dialog's own check runs. For a text that is too long, the
      // warning opens and is answered inside this call, and the dialog must still be visible
      // afterwards.
      QTest::mouseClick(d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
      openAfterConnect = d.isVisible();
      // Closes a dialog that refused the text. After an accepted click the dialog is already done,
      // and the result below must still be 1.
      return KVX_DialogHandler::Reject;
    });
    // Announced only for rows that expect a refusal, and before Run, because the box opens in the
    // middle of it.
    if (!refusal.isEmpty()) script.ExpectBox("Warning", QMessageBox::Ok);
    const int result = KVX_DialogRunner::Run(dialog);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    if (!refusal.isEmpty()) {
      QVERIFY(openAfterConnect);
      QCOMPARE(script.Boxes().value(0).text, refusal);
      return;
    }
    QCOMPARE(result, 1);
    // The buffers the window hands the dialog.
    char localName[260], remote[260], userName[260], pw[260];
    // The two flags are not wanted here, and null is passed in their place.
    QCOMPARE(dialog.GetData(localName, remote, userName, pw, sizeof(localName), nullptr, nullptr), 1);
    // Picks the buffer that belongs to the row's field. Decoding it as UTF-8 and comparing the
    // whole text shows that no letter was cut at the end.
    const char* back = field == "share"      ? remote
                       : field == "userName"  ? userName
                       : field == "localName" ? localName
                                              : pw;
    QCOMPARE(QString::fromUtf8(back), text);
  }

  // Connecting a share the server cannot mount is refused with the
  // system's text; a server gone while the dialog is open is told once, as
  // a lost connection, and the drive that was not connected is said (the
  // dialog comes back with it, cancelled here).
  // (Mounting itself needs cifs in the kernel, which the test machine lacks.)
  void connectNetworkDriveRefused() {
    QvClientServer server;
    QVERIFY(server.Start());
    GuiScript script;
    auto window = ConnectedWindow(server);
    QVERIFY(window);
    // Shared by both rounds. The address is the local machine with port 1, so the test does not
    // depend on a file server elsewhere.
    auto fill = [](QDialog& d) {
      auto& dialog = *qobject_cast<KVX_ConnectNetworkDriveDlg*>(&d);
      dialog.GetShareEdit()->setText("//127.0.0.1:1/none");
      return KVX_DialogHandler::Accept;
    };
    script.ExpectDialog("KVX_ConnectNetworkDriveDlg", "Connect Network Drive", fill);
    script.ExpectBox("Message", QMessageBox::Ok);
    QCOMPARE(window->DoConnectNetworkDrive(), 0);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    const QString refused = script.Boxes().last().text;
    QVERIFY2(refused.startsWith("Unable to connect to the specified network share (") && refused.endsWith(")."),
             qPrintable(refused));
    // The text is longer than the frame with empty brackets, so the system's reason is really
    // between them.
    QVERIFY(refused.size() > QString("Unable to connect to the specified network share ().").size());

    // The number of boxes so far; the second round may add exactly one to it.
    const int boxes = script.Boxes().size();
    // The server is ended while the dialog is open and before it is accepted, so the connection is
    // already gone when the window tries to use it.
    script.ExpectDialog("KVX_ConnectNetworkDriveDlg", "", [&](QDialog& d) {
      server.Kill();
      return fill(d);
    });
    script.ExpectBox("Warning", QMessageBox::Ok);
    // The dialog comes back after the warning. It is cancelled only if the share typed before is
    // still in it, so the answer given here is itself the check.
    script.ExpectDialog("KVX_ConnectNetworkDriveDlg", "", [](QDialog& d) {
      return static_cast<KVX_ConnectNetworkDriveDlg&>(d).GetShareEdit()->text() == "//127.0.0.1:1/none"
                 ? KVX_DialogHandler::Reject
                 : KVX_DialogHandler::Accept;
    });
    QCOMPARE(window->DoConnectNetworkDrive(), 0);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(script.Boxes().size(), boxes + 1);
    QVERIFY2(script.Boxes().last().text.startsWith("The network drive was not connected: the connection to "),
             qPrintable(script.Boxes().last().text));
    // The window's own tick tells it when the operation found the link gone
    // before it asked.
    auto lost = [&window] {
      // Counts the messages instead of looking for one, since the loss must be told once and not
      // repeated.
      int count = 0;
      for (const QString& message : window->GetMessages()) count += message.contains("was lost") ? 1 : 0;
      return count;
    };
    // The message may come from the window's timer, which needs the event loop. The macro keeps it
    // running and looks again until the count is 1 or a minute has passed.
    QTRY_COMPARE_WITH_TIMEOUT(lost(), 1, 60000);
    // Checked again after the wait: the timer must not have opened a second box for the same loss.
    QCOMPARE(script.Boxes().size(), boxes + 1);
  }

  // The share callback: local name or share name, own or no account; the
  // server here cannot mount, so every call is refused with its text.
  void shareCallback_data() {
    // code 0 connects and 1 disconnects. call is the exact entry RecordingInterface must hold, and
    // empty means that the server is not asked at all.
    QTest::addColumn<QString>("local");
    QTest::addColumn<int>("custom");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("report");
    // The share always carries "bob" and "pw 1". With custom at 0 both must arrive empty, which
    // gives the two bars at the end of the call.
    QTest::newRow("connect, no custom login") << "" << 0 << 0 << "connect||//127.0.0.1:1/data||"
                                              << "Cannot connect network share (";
    QTest::newRow("connect, custom login") << "data" << 1 << 0 << "connect|data|//127.0.0.1:1/data|bob|pw 1"
                                           << "Cannot connect network share (";
    // With no local name the share name says what to disconnect; in the next row the local name
    // takes its place. The 1 at the end is the force flag.
    QTest::newRow("disconnect by share name") << "" << 1 << 1 << "disconnect|//127.0.0.1:1/data|1"
                                              << "Cannot disconnect network share (";
    QTest::newRow("disconnect by local name") << "data" << 0 << 1 << "disconnect|data|1"
                                              << "Cannot disconnect network share (";
    // The code is refused before the server is asked, and the report repeats the number.
    QTest::newRow("unknown code") << "" << 0 << 7 << "" << "invalid net share control code - 7";
  }
  void shareCallback() {
    QFETCH(QString, local);
    QFETCH(int, custom);
    QFETCH(int, code);
    QFETCH(QString, call);
    QFETCH(QString, report);
    QvClientServer server;
    QVERIFY(server.Start());
    auto client = LoginClient<RecordingInterface>(server);
    QVERIFY(client);
    // The UTF-8 copy of local lives until the end of this statement, so Share can still read it
    // while it fills the object.
    std::unique_ptr<KVX_NetShareInfo> share(
        Share("//127.0.0.1:1/data", local.toUtf8().constData(), custom, "bob", "pw 1"));
    ReportedErrors errors;
    // The return value is 0 in each row, so the kind of failure shows only in the recorded call
    // and the reported error.
    QCOMPARE(QuorvellaClnNetShareCtrl(share.get(), code, client.get()), 0);
    QCOMPARE(client->calls, call.isEmpty() ? QStringList() : QStringList{call});
    QVERIFY2(errors.Contains(report), qPrintable(errors.Lines().join('\n')));
    // Without a client there is nobody to ask: the callback has to report that and return 0, even
    // for the unknown code.
    QCOMPARE(QuorvellaClnNetShareCtrl(share.get(), code, nullptr), 0);
    QVERIFY(errors.Contains("QuorvellaClnNetShareCtrl: server control is not set"));
  }

  // Manage Network Drives over the server: the stored password never comes
  // to the client; a share added (its 255-byte local name whole) and one
  // deleted are sent back on Save; Connect goes through the callback.
  void manageNetworkShares() {
    QvClientServer server;
    QVERIFY(server.Start());
    {
      // The block ends the life of the test's own list before the server's copy is read, so what
      // follows looks at received data only.
      KVX_NetShareList stored;
      QVERIFY(stored.AddShare(Share("//nas/old", "old", 1, "bob", kShareSecret)));
      QVERIFY(stored.AddShare(Share("//nas/keep", "", 0, "", "")));
      QVERIFY(server.Seed()->SetNetShareList(&stored));
    }
    // A login separate from the window's. It serves twice: to see what a client is given and,
    // after Save, what the server then holds.
    auto reader = LoginClient(server);
    QVERIFY(reader);
    KVX_NetShareList received;
    QVERIFY(reader->GetNetShareList(&received));
    KVX_NetShareInfo* old = nullptr;
    QVERIFY(received.GetShare("//nas/old", &old));
    // The share was stored with kShareSecret; its name arrives while the password field is empty.
    QCOMPARE(QString(old->GetPassword()), QString());

    GuiScript script;
    auto window = ConnectedWindow(server);
    QVERIFY(window);
    ReportedErrors errors;
    QString addText;
    script.ExpectDialog("KVX_NetShareListDlg", "Network Drives", [&](QDialog& d) {
      auto& dialog = *qobject_cast<KVX_NetShareListDlg*>(&d);
      QTreeWidget* view = dialog.GetView();
      // A check macro returns no value and cannot be used in a handler that must give an answer. A
      // wrong list rejects the dialog instead, and the checks after the window call then fail.
      if (ColumnOf(view, 0) != QStringList({"//nas/old", "//nas/keep"})) return KVX_DialogHandler::Reject;
      // Row 0 is //nas/old, the share that must be missing from the server's list at the end.
      view->setCurrentItem(view->topLevelItem(0));
      dialog.DeleteShare();
      // Announced before AddShare, which opens this dialog and waits for its answer.
      script.ExpectDialog("KVX_ConnectNetworkDriveDlg", "Add Network Drive", [&addText](QDialog& entry) {
        auto& e = *qobject_cast<KVX_ConnectNetworkDriveDlg*>(&entry);
        addText = entry.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->text();
        e.GetShareEdit()->setText("//nas/new");
        // A local name of a folder name's full 255 bytes, in letters of three.
        e.GetLocalNameBox()->setEditText(QString(QChar(0x20AC)).repeated(85));
        return KVX_DialogHandler::Accept;
      });
      dialog.AddShare();
      // After the deletion and the addition row 0 is //nas/keep. Connecting it fails on this
      // server, and the error reported by the callback shows that the request went that way.
      view->setCurrentItem(view->topLevelItem(0));
      dialog.ConnectShare();
      return KVX_DialogHandler::Accept;
    });
    QMetaObject::invokeMethod(window.get(), "ManageNetworkShares");
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QVERIFY2(errors.Contains("Cannot connect network share ("), qPrintable(errors.Lines().join('\n')));
    QCOMPARE(addText, QString("Add"));  // the entry only adds to the list
    KVX_NetShareList after;
    QVERIFY(reader->GetNetShareList(&after));
    QStringList names;
    for (auto* item = after.GetHead(); item != nullptr; item = item->GetNext())
      names << QString("%1=%2").arg(item->GetPayload()->GetShareName(), item->GetPayload()->GetDriveLetter());
    // The deleted share is gone, the untouched one keeps its empty local name, and the new one
    // stands last with all 85 letters, 255 bytes.
    QCOMPARE(names, QStringList({"//nas/keep=", "//nas/new=" + QString(QChar(0x20AC)).repeated(85)}));
  }

  // Backup into the offered file, the server changed, then restored: the
  // backed-up commands come back, no secret ever reaches the file and the
  // administrator still logs in.
  void backupAndRestore() {
    HomeDir home;
    QvClientServer server;
    QVERIFY(server.Start());
    QVERIFY(server.AddCommand("c1") != 0xFFFFFFFFu);
    QVERIFY(server.AddCommand("c2") != 0xFFFFFFFFu);
    // Receives the result of setting up the mail server, a step needed only to give the server a
    // secret that must not turn up in the backup.
    uint32_t smtp = 0;
    QVERIFY(server.Seed()->SetupSmtpServer("127.0.0.1", "mailer", kMailSecret, "qv@example.com", 25, 0, 0, 1, 0,
                                           &smtp));
    ChooserScript script;
    auto window = ConnectedWindow(server);
    QVERIFY(window);
    // The name the window is expected to offer: the product's name and " Config.qvx" in the HOME
    // folder, which HomeDir has pointed at a temporary one.
    const QString file = home.Path() + "/" + KVP_GetProductName(KVP_PRODUCT_TYPE) + " Config.qvx";

    // Chooser first, then the message that it worked: this is the order in which
    // BackupConfiguration asks.
    script.ExpectFile(KVX_DialogRunner::SaveFile, file);
    script.ExpectBox("Message", QMessageBox::Ok);
    QMetaObject::invokeMethod(window.get(), "BackupConfiguration");
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(script.offered, QStringList{file});
    QCOMPARE(script.Boxes().last().text, QString("Product configuration exported."));
    struct stat info {};
    QCOMPARE(stat(QFile::encodeName(file).constData(), &info), 0);
    // Read and write for the owner and nothing for anybody else. The mask leaves the file type out
    // of the comparison.
    QCOMPARE(info.st_mode & 0777, 0600u);
    KVX_ConfigObj saved("ServerConfig");
    uint32_t error = 0, fileType = 0, productType = 0;
    // The file is loaded again with the library to read its header fields. These two are the ones
    // restoreRefusesForeignFiles changes to have a file turned down.
    QVERIFY(saved.Load(QFile::encodeName(file).constData(), &error));
    QVERIFY(saved.GetField("FileType", &fileType));
    QCOMPARE(fileType, 1011u);
    QVERIFY(saved.GetField("ProductType", &productType));
    QCOMPARE(productType, KVP_PRODUCT_TYPE);
    QFile raw(file);
    QVERIFY(raw.open(QIODevice::ReadOnly));
    const QByteArray bytes = raw.readAll();
    // Looks for the secrets as plain bytes anywhere in the file, so it does not matter which field
    // might hold them.
    QVERIFY(!bytes.contains(kMailSecret));
    QVERIFY(!bytes.contains(kQvClnPassword));

    // The server moves on: a command added.
    uint32_t c3 = server.AddCommand("c3");
    QVERIFY(c3 != 0xFFFFFFFFu);
    // c3 was added past the window, so the window has to fetch the list before it can show it.
    window->UpdateCommandList();
    QCOMPARE(CommandNames(window.get()), QStringList({"c1", "c2", "c3"}));

    // Drops the folder offered for the backup, so the comparison below sees the restore's chooser
    // alone.
    script.offered.clear();
    // The warning comes before the chooser, so the user agrees to lose the configuration before
    // picking a file.
    script.ExpectBox("Warning", QMessageBox::Ok);
    script.ExpectFile(KVX_DialogRunner::OpenFile, file);
    script.ExpectBox("Message", QMessageBox::Ok);
    QMetaObject::invokeMethod(window.get(), "RestoreConfiguration");
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    // For opening only the folder is offered, whereas the backup offered a complete file name.
    QCOMPARE(script.offered, QStringList{home.Path()});
    const QList<KVX_BoxRecord> boxes = script.Boxes();
    // The last two boxes belong to the restore: the warning is the one before the last, and the
    // last is the report that it worked.
    QCOMPARE(boxes[boxes.size() - 2].text,
             QString("The current server configuration will be lost.\nAre you sure you want to continue?"));
    QCOMPARE(boxes.last().text, QString("Server configuration imported."));
    // c3 is gone without another call to UpdateCommandList, so the window refreshed its list by
    // itself.
    QCOMPARE(CommandNames(window.get()), QStringList({"c1", "c2"}));
    std::unique_ptr<KVX_QuorvellaInterface> admin;
    // The restart leaves a time in which no login works, so it is tried again until one succeeds
    // or the wait runs out.
    QVERIFY(QTest::qWaitFor([&] { return (admin = LoginClient(server)) != nullptr; }, kDlgWaitMs));
    // The restart the restore asked for ends the connection: said as what
    // it is, no error.
    const auto said = [&](const QString& text) {
      for (const QString& message : window->GetMessages())
        if (message.contains(text)) return true;
      return false;
    };
    QVERIFY(QTest::qWaitFor([&] { return said("Information: Quorvella Server @ 127.0.0.1:"); }, kDlgWaitMs));
    QVERIFY2(said("restarts with the restored configuration. The client connects again when it is back."),
             qPrintable(window->GetMessages().join('\n')));
    // Asked last, when the message about the restart is known to be there, so an error written
    // along with it would be seen too.
    QVERIFY2(!said("Error:"), qPrintable(window->GetMessages().join('\n')));
  }

  // Backup into a group folder (2775, no sticky bit) under a name another
  // member planted first: his file, link or FIFO is kept as it is and the
  // error says so; nothing of the configuration reaches him, the file a link
  // leads to or a folder outside; nothing waits on his FIFO.
  void backupKeepsWhatAnotherUserPlanted() {
    if (geteuid() != 0) QSKIP("plants as another user: needs root");
    constexpr uid_t kBob = 65534;   // nobody
    constexpr gid_t kTeam = 65534;  // nogroup
    HomeDir home;
    QvClientServer server;
    QVERIFY(server.Start());
    ChooserScript script;
    auto window = ConnectedWindow(server);
    QVERIFY(window);
    const std::string root = QFile::encodeName(home.Path()).toStdString();
    // QTemporaryDir makes a folder only its owner can enter. Without this change the other user
    // could not reach the group folder inside it.
    QCOMPARE(chmod(root.c_str(), 0755), 0);
    const std::string group = root + "/group";
    const std::string secret = root + "/secret.qvx";
    const std::string rootDir = root + "/private";
    QCOMPARE(mkdir(group.c_str(), 0755), 0);
    QCOMPARE(chown(group.c_str(), 0, kTeam), 0);
    // Set by chmod and not by mkdir, whose mode is cut by the umask. The leading 2 gives new files
    // the folder's group, and 775 lets members of that group create entries.
    QCOMPARE(chmod(group.c_str(), 02775), 0);
    // Closed to the other user. It must still be empty at the end, which shows that no link was
    // followed into it.
    QCOMPARE(mkdir(rootDir.c_str(), 0700), 0);
    {
      // The block closes the file, so its content is written before the rounds start and can be
      // compared after them.
      QFile file(QString::fromStdString(secret));
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write("root only");
    }
    QCOMPARE(chmod(secret.c_str(), 0600), 0);
    // Each entry has a name and a function that returns 0 once the thing is in place. The cases
    // are an empty file, one with four bytes, links to a file, to a folder and to a name that does
    // not exist, and a FIFO. A link can be made without any right to its target, so the other user
    // can point at files that only root may open.
    const struct {
      const char* name;
      std::function<int(const std::string&)> plant;
    } plants[] = {
        {"empty.qvx", [](const std::string& at) { return creat(at.c_str(), 0600) >= 0 ? 0 : 1; }},
        {"ours.qvx",
         [](const std::string& at) {
           // O_EXCL makes this fail if the name is taken, so the file is certain to be the
           // planter's own.
           const int fd = open(at.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
           return fd >= 0 && write(fd, "QVXF", 4) == 4 && close(fd) == 0 ? 0 : 1;
         }},
        {"tofile.qvx", [&](const std::string& at) { return symlink(secret.c_str(), at.c_str()); }},
        {"todir.qvx", [&](const std::string& at) { return symlink(rootDir.c_str(), at.c_str()); }},
        {"dangling.qvx", [&](const std::string& at) { return symlink((rootDir + "/made.qvx").c_str(), at.c_str()); }},
        {"fifo.qvx", [](const std::string& at) { return mkfifo(at.c_str(), 0666); }},
    };
    for (const auto& p : plants) {
      const std::string at = group + "/" + p.name;
      // The planting is done in a child process because giving up root cannot be undone, and the
      // test itself needs it for the backup.
      const pid_t pid = fork();
      if (pid == 0) {
        const gid_t groups[] = {kTeam};
        // The order matters: groups and gid are changed while the process is still root, since
        // setuid takes away the right to do so. Code 2 means that the change of user failed, and 1
        // that the planting did.
        if (setgroups(1, groups) != 0 || setgid(kTeam) != 0 || setuid(kBob) != 0) _exit(2);
        // _exit ends the child without running destructors or exit handlers, which would otherwise
        // act on the parent's server and window a second time.
        _exit(p.plant(at) == 0 ? 0 : 1);
      }
      int status = -1;
      // The backup must not start before the planted entry is there, so the child is waited for.
      QCOMPARE(waitpid(pid, &status, 0), pid);
      QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0, p.name);
      struct stat before {};
      // lstat describes a link itself and not its target, which is what has to stay the same.
      QCOMPARE(lstat(at.c_str(), &before), 0);
      // The read end is opened before the backup so that anything written to the FIFO could be
      // seen. O_NONBLOCK keeps this open from waiting for a writer.
      const int reader = S_ISFIFO(before.st_mode) ? open(at.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
      ReportedErrors errors;
      // Only the chooser is announced and no message box: the failure is looked for among the
      // reported errors.
      script.ExpectFile(KVX_DialogRunner::SaveFile, QString::fromStdString(at));
      QMetaObject::invokeMethod(window.get(), "BackupConfiguration");
      QVERIFY2(script.Ok(), qPrintable(script.Report()));
      QVERIFY2(errors.Contains(QString::fromStdString("Cannot backup product configuration: " + at +
                                                      " is there already (")),
               qPrintable(errors.Lines().join('\n')));
      struct stat after {};
      QCOMPARE(lstat(at.c_str(), &after), 0);
      // The same inode means that the entry was neither deleted and made anew nor replaced by a
      // rename. Owner, mode with file type, and size are compared as well.
      QCOMPARE(after.st_ino, before.st_ino);
      QCOMPARE(after.st_uid, kBob);
      QCOMPARE(after.st_mode, before.st_mode);
      QCOMPARE(after.st_size, before.st_size);
      if (reader >= 0) {
        char byte;
        // 0 means that there is no writer, and -1 that one exists but sent nothing; both are fine.
        // A byte read would belong to the configuration.
        QVERIFY2(read(reader, &byte, 1) <= 0, "he read the configuration");
        close(reader);
      }
    }
    QFile kept(QString::fromStdString(secret));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("root only"));
    QVERIFY(QDir(QString::fromStdString(rootDir)).isEmpty());
    // As many entries as were planted, hidden ones included, so no temporary file was left behind.
    // QDir::System is needed to have the FIFO and the dangling link listed.
    QCOMPARE(QDir(QString::fromStdString(group)).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                           QDir::NoDotAndDotDot).size(),
             static_cast<int>(std::size(plants)));
  }

  // A restored file's texts reach the server whole up to their records (259
  // bytes for a name or an address, 4,095 for a folder; letters of one,
  // three and four bytes); one letter more is refused by name before
  // anything is sent, where the client cut it before and the server took
  // the cut text.
  void restoreTakesTextsWholeOrRefusesThem() {
    HomeDir home;
    QvClientServer server;
    QVERIFY(server.Start());
    ChooserScript script;
    auto window = ConnectedWindow(server);
    QVERIFY(window);
    // good is written once by the backup below and only read afterwards. edited is written anew
    // from it for each case, so the changes do not add up.
    const QString good = home.Path() + "/good.qvx";
    const QString edited = home.Path() + "/edited.qvx";
    script.ExpectFile(KVX_DialogRunner::SaveFile, good);
    script.ExpectBox("Message", QMessageBox::Ok);
    QMetaObject::invokeMethod(window.get(), "BackupConfiguration");
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    const QString three(QChar(0x20AC)), four = QString::fromUcs4(U"\U0001F600");
    // A null refusal means that the text must arrive whole. The pairs sit on both sides of a
    // limit: 64 x 4 + 3 = 259 bytes pass and "a@bc" makes it 260; "/" and 4,095 letters are 4,096
    // bytes, one too many.
    const struct {
      const char* field;
      QString text;
      const char* refusal;
    } cases[] = {
        {"EmailServer", QString(259, 's'), nullptr},
        {"EmailServer", three.repeated(86) + "s", nullptr},
        {"EmailAddress", four.repeated(64) + "a@b", nullptr},
        {"EmailServer", QString(300, 's'), "EmailServer is too long: at most 259 bytes."},
        {"EmailServer", three.repeated(86) + "s" + three, "EmailServer is too long: at most 259 bytes."},
        {"EmailAddress", four.repeated(64) + "a@bc", "EmailAddress is too long: at most 259 bytes."},
        {"ReportsDirectory", "/" + QString(4095, 'r'), "ReportsDirectory is too long: at most 4,095 bytes."},
        // Texts inside the file's lists (a network drive's local name is one
        // folder name).
        {"UserList/User/UserName", three.repeated(86) + "n", nullptr},
        {"UserList/User/UserName", three.repeated(86) + "n" + three,
         "UserList/User/UserName is too long: at most 259 bytes."},
        {"NetDisks/NetDisk/DriveLetter", four.repeated(63) + "ddd" + four,
         "NetDisks/NetDisk/DriveLetter is too long: at most 255 bytes."},
    };
    // The server's text of field, through a login of its own (a restore
    // restarts the server).
    auto serverText = [&](const char* field) {
      std::unique_ptr<KVX_QuorvellaInterface> admin;
      KVP_Config product(135);
      KVX_SizeConfigUser user(&product, nullptr);
      KVX_ConfigObj object("UserConfig");
      // This text comes back if the login or the read fails, so such a failure cannot be taken for
      // an empty field.
      char value[KVX_PATH_SIZE] = "(unread)";
      // The parts run from left to right and stop at the first failure: log in, with retries as
      // the server may be restarting, then fetch the configuration, then turn it into an object
      // tree that can be searched by name.
      if (QTest::qWaitFor([&] { return (admin = LoginClient(server)) != nullptr; }, kDlgWaitMs) &&
          admin->GetUserConfig(&product, &user) && user.Serialize(&object)) {
        // Splits the path as CopyWithText does, but only reads: a step that is not there ends the
        // walk and adds nothing.
        QStringList steps = QString(field).split('/');
        const QByteArray key = steps.takeLast().toUtf8();
        KVX_ConfigObj* node = &object;
        for (const QString& step : steps)
          if (node != nullptr && !node->GetConfigObj(step.toUtf8().constData(), &node)) node = nullptr;
        // The list has no item, which is not the same as an item with an empty field. For a
        // refused case it must be "(none)" both before and after.
        if (node == nullptr) return QString("(none)");
        node->GetField(key.constData(), value, sizeof(value));
      }
      return QString::fromUtf8(value);
    };
    // Counts the line the server writes when it is up. A number taken before the restore and
    // compared afterwards tells a new start from an earlier one.
    auto Starts = [&] { return int(QString::fromStdString(server.Drain()).count("Initialization Completed")); };
    for (const auto& c : cases) {
      QVERIFY(CopyWithText(good, edited, c.field, c.text));
      // Read before the restore, so a refused case can show that the server's value did not
      // change.
      const QString before = serverText(c.field);
      const int starts = Starts();
      ReportedErrors errors;
      script.ExpectBox("Warning", QMessageBox::Ok);
      script.ExpectFile(KVX_DialogRunner::OpenFile, edited);
      // Only a restore that works ends with a message. A refused one is reported as an error,
      // which ReportedErrors collects.
      if (c.refusal == nullptr) script.ExpectBox("Message", QMessageBox::Ok);
      QMetaObject::invokeMethod(window.get(), "RestoreConfiguration");
      QVERIFY2(script.Ok(), qPrintable(script.Report()));
      if (c.refusal == nullptr) {
        QCOMPARE(script.Boxes().last().text, QString("Server configuration imported."));
        // The restore restarts the server: once it is up again, it holds the
        // text and the window connects again.
        QVERIFY(QTest::qWaitFor([&] { return Starts() > starts; }, kDlgWaitMs));
        QCOMPARE(serverText(c.field), c.text);
        // The window is taken off and connected again by hand, so that the next case starts with a
        // live connection and not in the middle of a reconnect.
        window->Disconnect();
        window->DefaultConnect();
        QVERIFY(window->GetInterface() != nullptr);
        continue;
      }
      const QString said = "Cannot restore product configuration: " + QString(c.refusal);
      QVERIFY2(errors.Contains(said), qPrintable(errors.Lines().join('\n')));
      // The refusal must leave the old value in place, not a shortened form of the new one.
      QCOMPARE(serverText(c.field), before);
    }
  }

  // A file of another kind or of another product is refused before anything
  // is sent; a cancelled warning opens no chooser.
  void restoreRefusesForeignFiles_data() {
    // Names the one header field to change and its new value. The rest of the file stays a good
    // backup, so the refusal can only come from that field.
    QTest::addColumn<QString>("field");
    QTest::addColumn<uint>("value");
    QTest::newRow("file type 1010") << "FileType" << 1010u;
    QTest::newRow("another product") << "ProductType" << KVP_PRODUCT_TYPE + 1;
  }
  void restoreRefusesForeignFiles() {
    QFETCH(QString, field);
    QFETCH(uint, value);
    HomeDir home;
    QvClientServer server;
    QVERIFY(server.Start());
    QVERIFY(server.AddCommand("c1") != 0xFFFFFFFFu);
    ChooserScript script;
    auto window = ConnectedWindow(server);
    QVERIFY(window);
    const QString good = home.Path() + "/good.qvx";
    const QString bad = home.Path() + "/bad.qvx";
    script.ExpectFile(KVX_DialogRunner::SaveFile, good);
    script.ExpectBox("Message", QMessageBox::Ok);
    QMetaObject::invokeMethod(window.get(), "BackupConfiguration");
    // Fails if the backup wrote no file, so the result of the step before is covered as well.
    QVERIFY(CopyWithField(good, bad, field.toLatin1().constData(), value));
    // Added after the backup, so the file does not know c2. A restore that went through by mistake
    // would remove it, and the check at the end would notice.
    QVERIFY(server.AddCommand("c2") != 0xFFFFFFFFu);

    // Cancel with no chooser announced: if one opened all the same, the script would have a
    // request it did not expect.
    script.ExpectBox("Warning", QMessageBox::Cancel);
    QMetaObject::invokeMethod(window.get(), "RestoreConfiguration");
    QVERIFY2(script.Ok(), qPrintable(script.Report()));

    // Made after the cancelled attempt, so the error found below comes from the foreign file.
    ReportedErrors errors;
    script.ExpectBox("Warning", QMessageBox::Ok);
    script.ExpectFile(KVX_DialogRunner::OpenFile, bad);
    QMetaObject::invokeMethod(window.get(), "RestoreConfiguration");
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QVERIFY2(errors.Contains("The specified configuration file is invalid."), qPrintable(errors.Lines().join('\n')));
    // Nothing reached the server: c2, which the file lacks, is still there.
    QVERIFY(!script.Boxes().last().text.contains("imported"));
    uint32_t status = 0, id = 0;
    QVERIFY(server.Seed()->IsCommandExists("c2", &status, &id));
    QCOMPARE(status, 1u);
  }

 private:
  // Declared outside the slots, so Qt Test does not run it as a test of its own. It needs the open
  // dialog that serverFileSystem hands over.
  void Browse(KVX_SizeServerDlg& dialog, GuiScript& script, const QString& fs, KVX_DiskVolumeList& disks,
              const char* diskStatus);
};

// The steps build on each other: the path, the selection and the sort mode left by one are where
// the next begins, so moving a step changes what the later ones must expect. Boxes are announced
// just before the call that opens them, on the same script that is answering the dialog.
void TstClientServerDlg::Browse(KVX_SizeServerDlg& dialog, GuiScript& script, const QString& fs,
                                KVX_DiskVolumeList& disks, const char* diskStatus) {
  QTreeWidget* view = dialog.GetView();
  // The disk list: one row per disk, icons by type.
  QCOMPARE(view->topLevelItemCount(), static_cast<int>(disks.Count()));
  QCOMPARE(dialog.GetStatusLabel()->GetText(), QString::fromUtf8(diskStatus));
  int row = 0;
  // Rows and list items are stepped together, so the order of the disks is checked as well.
  for (auto* item = disks.GetHead(); item != nullptr; item = item->GetNext(), ++row) {
    const uint32_t type = item->GetPayload()->GetType();
    const char* icon = type == 2   ? ":/images/cdrom_disk_16px.png"
                       : type == 4 ? ":/images/network_drive_16px.png"
                       : type == 6 ? ":/images/save_16px.png"
                                   : ":/images/hard_disk_16px.png";
    QTreeWidgetItem* disk = view->topLevelItem(row);
    QCOMPARE(disk->text(1), QString::fromUtf8(item->GetPayload()->GetPath()));
    // Icons cannot be compared directly, so both are drawn at 16 x 16 and the pictures are
    // compared.
    QCOMPARE(disk->icon(0).pixmap(16, 16).toImage(), QIcon(icon).pixmap(16, 16).toImage());
  }
  // A header click on the disk list changes nothing.
  QMetaObject::invokeMethod(&dialog, "ViewSectionClicked", Q_ARG(int, 1));
  QCOMPARE(view->topLevelItemCount(), static_cast<int>(disks.Count()));
  QCOMPARE(dialog.GetSortMode(), 0ul);

  Open(dialog, fs);
  QCOMPARE(QString(dialog.GetCurrentPath()), fs);
  // The 15 bytes are those of f1 to f5 alone; the 3 bytes of a/y lie one level down and are not
  // counted.
  QCOMPARE(dialog.GetStatusLabel()->GetText(), "3 Directories, 5 Files, " + Size(15));
  QCOMPARE(Kinds(view), QStringList({"Directory", "Directory", "Directory", "File", "File", "File", "File", "File"}));
  // Sorting: folders first whatever the mode; Size first descending, Name
  // from 0 descending, Type nothing.
  QMetaObject::invokeMethod(&dialog, "ViewSectionClicked", Q_ARG(int, 3));
  // Mode 3 is by size with the largest first. Modes 0 and 1 are by name, rising and falling.
  QCOMPARE(dialog.GetSortMode(), 3ul);
  QCOMPARE(view->header()->sortIndicatorOrder(), Qt::DescendingOrder);
  // mid(3) skips the three folders, which stay on top in each mode.
  QCOMPARE(ColumnOf(view, 1).mid(3), QStringList({"f5", "f4", "f3", "f2", "f1"}));
  QCOMPARE(Kinds(view).first(), QString("Directory"));
  QMetaObject::invokeMethod(&dialog, "ViewSectionClicked", Q_ARG(int, 2));
  QCOMPARE(dialog.GetSortMode(), 3ul);
  QMetaObject::invokeMethod(&dialog, "ViewSectionClicked", Q_ARG(int, 1));
  // Coming from the size column, the first click on Name gives the rising order. Only a further
  // click turns it round.
  QCOMPARE(dialog.GetSortMode(), 0ul);
  QMetaObject::invokeMethod(&dialog, "ViewSectionClicked", Q_ARG(int, 1));
  QCOMPARE(dialog.GetSortMode(), 1ul);
  // The falling order applies within each group: c, b, a and then f5 to f1, with no file above a
  // folder.
  QCOMPARE(ColumnOf(view, 1), QStringList({"c", "b", "a", "f5", "f4", "f3", "f2", "f1"}));
  QMetaObject::invokeMethod(&dialog, "ViewSectionClicked", Q_ARG(int, 1));
  QCOMPARE(dialog.GetSortMode(), 0ul);
  // A real click on the Type column, which does not sort: the header moves
  // its indicator there, the dialog puts it back on Name.
  dialog.show();
  // The column positions used for the click are reliable only once the window has been shown and
  // laid out.
  QVERIFY(QTest::qWaitForWindowExposed(&dialog));
  QHeaderView* header = view->header();
  // The middle of column 2. The click goes to the header's viewport, which is the widget that
  // receives mouse events.
  const QPoint at(header->sectionViewportPosition(2) + header->sectionSize(2) / 2, header->height() / 2);
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
  QCOMPARE(header->sortIndicatorSection(), 1);
  QCOMPARE(dialog.GetSortMode(), 0ul);

  // A double click on a file does nothing, on a folder opens it.
  SelectRows(view, {"f1"});
  dialog.ItemClicked(view->currentItem(), 1);
  QCOMPARE(QString(dialog.GetCurrentPath()), fs);
  SelectRows(view, {"a"});
  dialog.ItemClicked(view->currentItem(), 1);
  QCOMPARE(QString(dialog.GetCurrentPath()), fs + "/a");
  // One folder and one file are written in the singular, and none as "No", as the empty folder b
  // shows next.
  QCOMPARE(dialog.GetStatusLabel()->GetText(), "1 Directory, 1 File, " + Size(3));
  Open(dialog, fs + "/b");
  QCOMPARE(dialog.GetStatusLabel()->GetText(), QString("No Directories, No Files"));
  // A typed path as long as the system takes opens that folder, whole.
  const QString deep = DeepFolder(QFileInfo(fs).path() + "/deep", "a", 4095);
  QVERIFY(!deep.isEmpty());
  Open(dialog, deep);
  QCOMPARE(QString::fromUtf8(dialog.GetCurrentPath()), deep);
  QCOMPARE(dialog.GetLocation()->text(), deep);
  // Back to a short, known folder, which is the one that must remain after the failed attempt
  // below.
  Open(dialog, fs + "/b");

  // A missing path: warning, view and path stay, and the location line
  // shows the folder the list shows again.
  script.ExpectBox("Message", QMessageBox::Ok);
  Open(dialog, fs + "/missing");
  // The title is "Message" although it is a warning, so the kind is checked by itself.
  QCOMPARE(script.Boxes().last().kind, int(KVX_DialogRunner::Warning));
  QVERIFY2(script.Boxes().last().text.startsWith("Cannot open directory ("), qPrintable(script.Boxes().last().text));
  QVERIFY2(script.Boxes().last().text.endsWith(") - " + fs + "/missing"), qPrintable(script.Boxes().last().text));
  QCOMPARE(QString(dialog.GetCurrentPath()), fs + "/b");
  QCOMPARE(dialog.GetLocation()->text(), fs + "/b");

  // Nothing selected; Disconnect outside the disk list.
  view->clearSelection();
  script.ExpectBox("Message", QMessageBox::Ok);
  QMetaObject::invokeMethod(&dialog, "AnalyzeDiskSpace");
  QCOMPARE(script.Boxes().last().text, QString("Select one or more disks or directories."));
  script.ExpectBox("Message", QMessageBox::Ok);
  QMetaObject::invokeMethod(&dialog, "DisconnectNetworkShare");
  QCOMPARE(script.Boxes().last().text, QString("Select a network drive to disconnect and try again."));

  // Up from "/" joins no double slash and goes back to the disk list.
  Open(dialog, "/");
  QCOMPARE(QString(dialog.GetCurrentPath()), QString("/"));
  // Relies on the machine having /etc. The path must come out as "/etc", without a second slash
  // after the root.
  SelectRows(view, {"etc"});
  dialog.ItemClicked(view->currentItem(), 1);
  QCOMPARE(QString(dialog.GetCurrentPath()), QString("/etc"));
  QMetaObject::invokeMethod(&dialog, "GoUp");
  QCOMPARE(QString(dialog.GetCurrentPath()), QString("/"));
  // Above "/" comes the disk list, which has an empty current path.
  QMetaObject::invokeMethod(&dialog, "GoUp");
  QCOMPARE(QString(dialog.GetCurrentPath()), QString());
  QCOMPARE(view->topLevelItemCount(), static_cast<int>(disks.Count()));

  // Disconnect on a local disk.
  for (int i = 0; i < view->topLevelItemCount(); ++i)
    if (view->topLevelItem(i)->data(0, Qt::UserRole).toULongLong() != 4) {
      // Column 0 keeps the disk's type, and 4 is a network drive. The first disk of another type
      // is made current, so the refusal is due to the type and not to an empty selection.
      view->setCurrentItem(view->topLevelItem(i));
      break;
    }
  script.ExpectBox("Message", QMessageBox::Ok);
  QMetaObject::invokeMethod(&dialog, "DisconnectNetworkShare");
  QCOMPARE(script.Boxes().last().text, QString("Select a network drive to disconnect and try again."));
}

QTEST_MAIN(TstClientServerDlg)
#include "tst_client_server_dlg.moc"
