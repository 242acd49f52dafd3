// The network dialogs over an enumeration filled by the test (or run against
// a loopback SMB server): the shares list and its checks, the actions the
// base gives every derived dialog, the enumeration window following a run.
#include <QComboBox>
#include <QContextMenuEvent>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>
#include <algorithm>
#include <string>
#include <vector>

#include "common/samba_fixture.h"
#include "libtrestle/net/KVX_NetEnumManager.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "libtrestleui/KVX_ToolButton.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libtrestleui/KVX_ProgressBar.h"
#include "libtrestleui/net/KVX_NetEnumDlg.h"
#include "libtrestleui/net/KVX_NetEnumModeDlg.h"
#include "libtrestleui/net/KVX_NetworkServerDlg.h"
#include "libtrestleui/net/KVX_SelectCommandDlg.h"
#include "libtrestleui/net/KVX_SharesDlg.h"
#include "tests/common/gui_script.h"
#include "tests/common/shown_texts.h"

namespace {

// One share for AddServer to build. The name is the last path part alone, since the host is put in
// front of it. With measured 0 the dialog shows "NA" for the space, whatever total and free say.
struct ShareSpec {
  const char* name;
  const char* comment;
  int measured;
  uint64_t total;
  uint64_t free;
};

// Shares are keyed by their full path and servers by the host text that GetServer looks up. For
// example, host "beta:1445" and name "media" give "//beta:1445/media". The selected flag is left
// at its default, which the tests expect to be set.
KVX_NetEnumServer* AddServer(KVX_NetEnumManager& manager, const char* host, const std::vector<ShareSpec>& shares) {
  auto* server = new KVX_NetEnumServer();
  server->SetHostName(host);
  server->SetStatus(KVX_NETSERVER_LISTED);
  for (const ShareSpec& spec : shares) {
    auto* share = new KVX_NetEnumShare();
    share->m_path = std::string("//") + host + "/" + spec.name;
    share->m_comment = spec.comment;
    share->m_measured = spec.measured;
    share->m_totalSpace = spec.total;
    share->m_freeSpace = spec.free;
    server->GetShareList()->AddItemToTail(share, share->m_path.c_str());
  }
  manager.GetServerList()->AddItemToTail(server, host);
  return server;
}

// Two servers, three shares: one without a comment, one not measured.
void FillTwoServers(KVX_NetEnumManager& manager) {
  AddServer(manager, "alpha", {{"data", "Data files", 1, 1000, 250}, {"docs", "", 1, 2000, 2000}});
  AddServer(manager, "beta:1445", {{"media", "Media", 0, 0, 0}});
}

// A payload other than 0 adds an extra text to the result, so one comparison of the list checks
// both the names and their zero values.
QStringList Names(const KVX_List<unsigned long int>& list) {
  QStringList names;
  for (auto* item = list.GetHead(); item != nullptr; item = item->GetNext()) {
    names << QString::fromUtf8(item->GetName());
    if (item->GetPayload() != 0) names << "non-zero value";
  }
  return names;
}

// Joins id and name, for example "7 Home", so that an id paired with the wrong name fails the
// comparison.
QStringList IdsAndNames(const KVX_List<unsigned long int>& list) {
  QStringList texts;
  for (auto* item = list.GetHead(); item != nullptr; item = item->GetNext())
    texts << QString("%1 %2").arg(item->GetPayload()).arg(QString::fromUtf8(item->GetName()));
  return texts;
}

// The texts of the context menu the view opens (separators as "-"), the
// menu closed without choosing.
QStringList ContextMenuTexts(QTreeWidget* view) {
  QStringList texts;
  // The menu runs its own event loop, so sendEvent does not return while it is open. The timer is
  // queued first and fires inside that loop, where it reads the popup and closes it. Without it
  // the test would hang.
  QTimer::singleShot(0, [&texts] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr) return;
    for (QAction* action : menu->actions()) texts << (action->isSeparator() ? QString("-") : action->text());
    menu->close();
  });
  // The event goes to the viewport, the part of the tree that receives the mouse, and carries the
  // same point in local and in global coordinates.
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10), view->viewport()->mapToGlobal(QPoint(10, 10)));
  QApplication::sendEvent(view->viewport(), &event);
  return texts;
}

// A dialog that counts what its action gets.
class CountingSharesDlg : public KVX_SharesDlg {
 public:
  explicit CountingSharesDlg(KVX_NetEnumManager* manager)
      : KVX_SharesDlg(nullptr, nullptr, nullptr, manager, ":/images/analyze_16px.png", "Analyze ...",
                      "Analyze Disk Space ...") {}
  // Replaces the base's accepting action with one that just counts, so the dialog stays open after
  // the click. It returns 0 and leaves the counter alone when no share is checked.
  int ProcessShares() override {
    KVX_List<KVX_NetEnumShare*> shares;
    if (!GetSelectedShares(&shares)) return 0;
    m_processed = static_cast<int>(shares.Count());
    return 1;
  }
  // Stays at -1 until the action has received shares, which keeps "not called" apart from a count.
  int m_processed = -1;
};

}  // namespace

// The class has no fields: the slots build their own managers and dialogs, so none depends on what
// an earlier one left behind. A slot ending in _data supplies the rows for the test of the same
// name.
class TstNetDialogs : public QObject {
  Q_OBJECT

 private slots:
  void sharesListEveryShareWithItsChecks();
  void selectedSharesInBothFormsFollowTheChecks();
  void controlButtonsAndTheActionHook();
  void contextMenuOfTheBase();
  void openShareBuildsACheckedLink_data();
  void openShareBuildsACheckedLink();
  void exportWritesTheCheckedSharesOneALine();
  void searchLogShowsTheEnumerationLog();
  void enumerationWindowFollowsTheRun();
  void enumerationWindowStopAndCancel_data();
  void enumerationWindowStopAndCancel();
  void enumerationOfALoopbackServer();
  void sharesOfAHostileHostShowTheirMarks();
  void serverDialogWritesChecksOnlyWhenAccepted();
  void modeDialogKeepsTheHostList();
  void modeDialogRefusesABadHostList_data();
  void modeDialogRefusesABadHostList();
  void commandChoiceWithItsComboBox();
};

// Follows the selected state in both directions: a check box changes the share object and the
// manager's total, and the select and unselect calls change the objects and the boxes. The status
// text has to keep up with each step.
void TstNetDialogs::sharesListEveryShareWithItsChecks() {
  KVX_NetEnumManager manager;
  FillTwoServers(manager);
  KVX_SharesDlg dialog(nullptr, nullptr, nullptr, &manager, nullptr, "OK", nullptr);
  QCOMPARE(dialog.FillDialog(), 1);
  QTreeWidget* view = dialog.GetView();
  QCOMPARE(view->topLevelItemCount(), 3);
  const QStringList paths = {"//alpha/data", "//alpha/docs", "//beta:1445/media"};
  for (int i = 0; i < 3; ++i) {
    QCOMPARE(view->topLevelItem(i)->text(0), paths[i]);
    QCOMPARE(view->topLevelItem(i)->checkState(0), Qt::Checked);
  }
  QCOMPARE(view->topLevelItem(1)->text(1), QString("NA"));  // empty comment
  QCOMPARE(view->topLevelItem(2)->text(2), QString("NA"));  // not measured
  QCOMPARE(view->topLevelItem(2)->text(5), QString("NA"));
  // A measured share has a picture in column 5 where the unmeasured one has the text "NA".
  QVERIFY(!view->topLevelItem(0)->data(5, Qt::DecorationRole).isNull());
  // The status kind follows the selection: 3 while shares are selected, 7 when none is.
  QCOMPARE(dialog.GetStatusLabel()->GetStatusKind(), 3u);
  QCOMPARE(dialog.GetStatusLabel()->GetText(), QString("3 Network Shares, 3 Selected Shares"));

  // A check box is the share's selected flag.
  view->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
  KVX_NetEnumServer* alpha = nullptr;
  // The share is read through the manager and not through the dialog, which proves that the check
  // box writes to the shared object at once. Row 0 is the head of alpha's list, and the total
  // drops from 3 to 2.
  QVERIFY(manager.GetServer("alpha", &alpha));
  QCOMPARE(alpha->GetShareList()->GetHead()->GetPayload()->m_selected, 0);
  QCOMPARE(manager.GetSelectedShares(), 2u);
  QCOMPARE(dialog.GetStatusLabel()->GetText(), QString("3 Network Shares, 2 Selected Shares"));

  dialog.UnselectAllShares();
  QCOMPARE(manager.GetSelectedShares(), 0u);
  QCOMPARE(dialog.GetStatusLabel()->GetStatusKind(), 7u);
  QCOMPARE(dialog.GetStatusLabel()->GetText(), QString("3 Network Shares, No Selected Shares"));
  dialog.SelectAllShares();
  QCOMPARE(manager.GetSelectedShares(), 3u);
  QCOMPARE(view->topLevelItem(0)->checkState(0), Qt::Checked);

  // Nothing found: an empty list.
  KVX_NetEnumManager empty;
  KVX_SharesDlg none(nullptr, nullptr, nullptr, &empty, nullptr, "OK", nullptr);
  none.FillDialog();
  QCOMPARE(none.GetView()->topLevelItemCount(), 0);
  QCOMPARE(none.GetStatusLabel()->GetText(), QString("0 Network Shares, No Selected Shares"));
}

void TstNetDialogs::selectedSharesInBothFormsFollowTheChecks() {
  KVX_NetEnumManager manager;
  FillTwoServers(manager);
  KVX_SharesDlg dialog(nullptr, nullptr, nullptr, &manager, nullptr, "OK", nullptr);
  dialog.FillDialog();
  // Unchecking the middle row leaves one share on each server, so the results below must cross
  // servers and keep the row order.
  dialog.GetView()->topLevelItem(1)->setCheckState(0, Qt::Unchecked);

  KVX_List<unsigned long int> names;
  // The overload is chosen by the list type: one form gives path names with value 0, the other
  // gives pointers to the share objects.
  QCOMPARE(dialog.GetSelectedShares(&names), 1);
  QCOMPARE(Names(names), QStringList({"//alpha/data", "//beta:1445/media"}));
  KVX_List<KVX_NetEnumShare*> shares;
  QCOMPARE(dialog.GetSelectedShares(&shares), 1);
  QCOMPARE(shares.Count(), 2u);
  QCOMPARE(QString::fromStdString(shares.GetTail()->GetPayload()->m_path), QString("//beta:1445/media"));

  // Nothing checked: the message, 0 and nothing appended.
  dialog.UnselectAllShares();
  GuiScript script;
  // Each of the two refused calls shows its own message, so two boxes are queued.
  script.ExpectBox("Message", QMessageBox::Ok);
  script.ExpectBox("Message", QMessageBox::Ok);
  KVX_List<unsigned long int> noNames;
  KVX_List<KVX_NetEnumShare*> noShares;
  QCOMPARE(dialog.GetSelectedShares(&noNames), 0);
  QCOMPARE(dialog.GetSelectedShares(&noShares), 0);
  // The counts are unsigned, so their sum is 0 only if both lists are empty.
  QCOMPARE(noNames.Count() + noShares.Count(), 0u);
  QVERIFY2(script.Ok(), qPrintable(script.Report()));
  QCOMPARE(script.Boxes().at(0).text, QString("Select one or more network shares."));
}

void TstNetDialogs::controlButtonsAndTheActionHook() {
  KVX_NetEnumManager manager;
  FillTwoServers(manager);
  CountingSharesDlg dialog(&manager);
  dialog.FillDialog();
  KVX_ToolButton* batch = dialog.AddControlButton(":/images/play_16px.png", "Batch ...", KVX_SHARES_BUTTON_ACTION);
  // A null icon is accepted, which gives a button with text alone.
  KVX_ToolButton* more = dialog.AddControlButton(nullptr, "More", KVX_SHARES_BUTTON_RIGHT);
  QVERIFY(batch != nullptr && more != nullptr);
  QCOMPARE(batch->parentWidget(), &dialog);
  QVERIFY(!batch->icon().isNull());
  // The positions compared below exist only after the layout has run, so the dialog is shown and
  // exposed first.
  dialog.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dialog));
  // The row: action, the action group's button, ..., the right one, Close.
  auto* action = dialog.findChild<QToolButton*>("action");
  auto* close = dialog.findChild<QToolButton*>("close");
  QVERIFY(action->x() < batch->x());
  QVERIFY(batch->x() < more->x());
  QVERIFY(more->x() < close->x());

  // The click reaches ProcessShares of the derived class. All three shares are checked after
  // filling, so it counts 3.
  QTest::mouseClick(action, Qt::LeftButton);
  QCOMPARE(dialog.m_processed, 3);
  QVERIFY(dialog.isVisible());  // the derived action decides

  // The base's own action accepts with the shares checked.
  KVX_SharesDlg plain(nullptr, nullptr, nullptr, &manager, nullptr, "OK", nullptr);
  plain.FillDialog();
  // Called directly, on a dialog that was never shown. The shares are still checked because their
  // flags live in the manager that both dialogs use.
  QCOMPARE(plain.ProcessShares(), 1);
  QCOMPARE(plain.result(), int(QDialog::Accepted));
}

void TstNetDialogs::contextMenuOfTheBase() {
  KVX_NetEnumManager manager;
  FillTwoServers(manager);
  KVX_SharesDlg dialog(nullptr, nullptr, nullptr, &manager, ":/images/analyze_16px.png", "Analyze ...",
                       "Analyze Disk Space ...");
  dialog.FillDialog();
  dialog.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dialog));
  // The first entry is the last constructor argument, "Analyze Disk Space ...", and not the
  // shorter button text "Analyze ...".
  QCOMPARE(ContextMenuTexts(dialog.GetView()),
           QStringList({"Analyze Disk Space ...", "-", "Select All", "Unselect All", "-", "Open Network Share ...",
                        "Export Selected Shares ...", "-", "View Network Search Log ..."}));
}

// A path is accepted with a host, an optional port and one plain share name, and its link is
// "smb:" put in front of the path. The refused rows each break one of these rules, so a failing
// row names the rule concerned.
void TstNetDialogs::openShareBuildsACheckedLink_data() {
  QTest::addColumn<QString>("path");
  QTest::addColumn<QString>("link");  // empty: refused with a warning
  QTest::newRow("host") << "//fileserver/public" << "smb://fileserver/public";
  QTest::newRow("port") << "//127.0.0.1:1445/data" << "smb://127.0.0.1:1445/data";
  QTest::newRow("login") << "//user:pw@fileserver/public" << "";
  QTest::newRow("path below") << "//fileserver/public/../x" << "";
  QTest::newRow("blank") << "//fileserver/my share" << "";
  QTest::newRow("port in share") << "//fileserver/data:1" << "";
  QTest::newRow("no share") << "//fileserver/" << "";
  QTest::newRow("no host") << "///share" << "";
}

void TstNetDialogs::openShareBuildsACheckedLink() {
  QFETCH(QString, path);
  QFETCH(QString, link);
  KVX_NetEnumManager manager;
  // The server is created without shares and the share is added by hand, because AddServer would
  // build a path of its own and the malformed ones could not be tested.
  auto* server = AddServer(manager, "fileserver", {});
  auto* share = new KVX_NetEnumShare();
  share->m_path = path.toStdString();
  server->GetShareList()->AddItemToTail(share, share->m_path.c_str());
  KVX_SharesDlg dialog(nullptr, nullptr, nullptr, &manager, nullptr, "OK", nullptr);
  dialog.FillDialog();

  GuiScript script;
  if (link.isEmpty()) script.ExpectBox("Warning", QMessageBox::Ok);
  // OpenShare works on the current row, not on the checked ones, so the row has to be made current
  // first.
  dialog.GetView()->setCurrentItem(dialog.GetView()->topLevelItem(0));
  dialog.OpenShare();
  QVERIFY2(script.Ok(), qPrintable(script.Report()));
  if (link.isEmpty()) {
    // A refused path must not start a program, and the warning has to quote the path.
    QVERIFY(script.Launches().isEmpty());
    QVERIFY(script.Boxes().at(0).text.startsWith("Cannot open network share (" + path + ")"));
  } else {
    // The program and the link are separate entries of the argument list, so the link arrives as a
    // single argument.
    QCOMPARE(script.Launches(), QList<QStringList>({QStringList({"xdg-open", link})}));
  }
}

void TstNetDialogs::exportWritesTheCheckedSharesOneALine() {
  KVX_NetEnumManager manager;
  FillTwoServers(manager);
  KVX_SharesDlg dialog(nullptr, nullptr, nullptr, &manager, nullptr, "OK", nullptr);
  dialog.FillDialog();
  // With alpha's first share unchecked, the file must hold the two others, in list order.
  dialog.GetView()->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
  QTemporaryDir dir;
  const QString path = dir.filePath("shares.txt");
  {
    GuiScript script;
    // The answers are used in order: the first export is cancelled and the second gets a path. A
    // single message box is queued, so the cancelled run has to end silently.
    script.ExpectFile(KVX_DialogRunner::SaveFile, "");  // cancelled: nothing written
    script.ExpectFile(KVX_DialogRunner::SaveFile, path);
    script.ExpectBox("Message", QMessageBox::Ok);
    dialog.ExportShareList();
    // Hidden files are listed as well, so a temporary file left behind would be noticed here and
    // again after the export.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    dialog.ExportShareList();
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(script.Boxes().at(0).text, QString("Operation Successfully Completed"));
  }
  QFile file(path);
  QVERIFY(file.open(QIODevice::ReadOnly));
  // Each path ends with a line feed, the last one included.
  QCOMPARE(file.readAll(), QByteArray("//alpha/docs\n//beta:1445/media\n"));
  QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"shares.txt"}));

  // Nothing checked: the message, no chooser.
  dialog.UnselectAllShares();
  GuiScript script;
  script.ExpectBox("Message", QMessageBox::Ok);
  dialog.ExportShareList();
  QVERIFY2(script.Ok(), qPrintable(script.Report()));
  QCOMPARE(script.Boxes().at(0).text, QString("Select one or more network shares."));
}

void TstNetDialogs::searchLogShowsTheEnumerationLog() {
  KVX_NetEnumManager manager;
  FillTwoServers(manager);
  // The log takes a printf-style format, so this line must appear as "Searching 2 hosts".
  manager.GetNetEnumLog()->AddLine("Searching %d hosts", 2);
  manager.GetNetEnumLog()->AddLine("alpha: 2 shares");
  KVX_SharesDlg dialog(nullptr, nullptr, nullptr, &manager, nullptr, "OK", nullptr);
  dialog.FillDialog();
  GuiScript script;
  QStringList lines;
  script.ExpectDialog("KVX_NetEnumDlg", "Network Search Log", [&lines](QDialog& d) {
    auto* log = d.findChild<QListWidget*>("log");
    // If the view is not found the loop does not run, and the size check after the dialog fails
    // instead of the test crashing on a null pointer.
    for (int i = 0; log != nullptr && i < log->count(); ++i) lines << log->item(i)->text();
    return KVX_DialogHandler::Accept;
  });
  dialog.ViewNetworkSearchLog();
  QVERIFY2(script.Ok(), qPrintable(script.Report()));
  QCOMPARE(lines.size(), 2);
  // "YYYY-MM-DD HH:MM:SS text"
  QVERIFY2(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d Searching 2 hosts$").match(lines[0]).hasMatch(),
           qPrintable(lines[0]));
  QVERIFY(lines[1].endsWith(" alpha: 2 shares"));
}

// The test plays the part of the enumeration: it sets status, progress and log on the manager by
// hand, and the window has to pick them up by polling. Status 11 keeps the run going and 1 ends
// it.
void TstNetDialogs::enumerationWindowFollowsTheRun() {
  KVX_NetEnumManager manager;
  manager.SetProcessStatus(11);
  manager.SetStatusString("Searching alpha ...");
  manager.SetProgress(40);
  manager.SetTotalShares(5);
  manager.GetNetEnumLog()->AddLine("Searching 3 hosts");
  KVX_NetEnumDlg dialog(nullptr, &manager, nullptr, 1);
  QCOMPARE(dialog.windowTitle(), QString("Searching Network Servers"));
  // Comes before Run, so the window is already following the manager when it opens. It succeeds
  // because the last constructor argument is 1; the log window at the end passes 0 and gets 0
  // back.
  QCOMPARE(dialog.StartProcess(), 1);
  GuiScript script;
  bool shown = false;
  script.ExpectDialog("KVX_NetEnumDlg", "Searching Network Servers", [&](QDialog& d) {
    auto* self = static_cast<KVX_NetEnumDlg*>(&d);
    // The handler has to return a value, so a failing QCOMPARE could not leave it. The results are
    // gathered in one flag that is checked after Run.
    shown = self->GetStatusLabel()->GetText() == "Searching alpha ..." && self->GetStatusLabel()->GetStatusKind() == 4 &&
            self->GetCountLabel()->text() == "Servers and NAS Storage Devices: 0, Network Shares: 5" &&
            d.findChild<KVX_ProgressBar*>()->GetProgress() == 40 && self->GetLogView()->count() == 1;
    // Lines added while it runs appear with the next poll.
    manager.GetNetEnumLog()->AddLine("alpha: 5 shares");
    // qWaitFor keeps the event loop running, which the window's polling needs. Ten seconds is the
    // upper limit, and the wait ends as soon as the second line is there.
    if (!QTest::qWaitFor([&] { return self->GetLogView()->count() == 2; }, 10000)) return KVX_DialogHandler::Reject;
    // The run ends: the window closes itself, accepted.
    manager.SetProcessStatus(1);
    QTest::qWaitFor([&d] { return !d.isVisible(); }, 10000);
    return KVX_DialogHandler::Reject;  // counts only when it stayed open
  });
  // The result 1 can come only from the window closing itself, since the handler's own answer is
  // Reject.
  QCOMPARE(KVX_DialogRunner::Run(dialog), 1);
  QVERIFY2(script.Ok(), qPrintable(script.Report()));
  QVERIFY(shown);
  QVERIFY(dialog.GetLogView()->item(1)->text().endsWith(" alpha: 5 shares"));

  // Not followed, it does not start.
  KVX_NetEnumDlg log(nullptr, &manager, "Log", 0);
  // A title that is given is used as it is; the null title above led to the default "Searching
  // Network Servers".
  QCOMPARE(log.windowTitle(), QString("Log"));
  QCOMPARE(log.StartProcess(), 0);
}

void TstNetDialogs::enumerationWindowStopAndCancel_data() {
  QTest::addColumn<QString>("button");
  QTest::addColumn<int>("result");
  QTest::newRow("stop") << "stop" << 1;
  QTest::newRow("cancel") << "cancel" << 0;
}

// Stop and Cancel both end the window while the run goes on. They differ in the result: 1 means go
// on with what was found, 0 means give up.
void TstNetDialogs::enumerationWindowStopAndCancel() {
  QFETCH(QString, button);
  QFETCH(int, result);
  KVX_NetEnumManager manager;
  manager.SetProcessStatus(11);  // runs until the button is pressed
  KVX_NetEnumDlg dialog(nullptr, &manager, nullptr, 1);
  QVERIFY(dialog.StartProcess());
  GuiScript script;
  script.ExpectDialog("KVX_NetEnumDlg", "", [&button](QDialog& d) {
    QTest::mouseClick(d.findChild<QToolButton*>(button), Qt::LeftButton);
    // RunLoop leaves the outcome to the button that was clicked, so the result does not come from
    // the handler.
    return KVX_DialogHandler::RunLoop;
  });
  QCOMPARE(KVX_DialogRunner::Run(dialog), result);
  QVERIFY2(script.Ok(), qPrintable(script.Report()));
  QCOMPARE(manager.GetProcessStatus(), 11u);  // the caller stops the run
}

// Walks the whole path against a real server: the mode dialog hands over the hosts, EnumNetwork
// and then StartProcess begin the search, the progress window waits for its end, StopAll follows,
// and the shares dialog lists what was found.
void TstNetDialogs::enumerationOfALoopbackServer() {
  QvSambaServer samba;
  samba.SetDiskFree(1000, 250);
  // A machine where the server cannot start skips the test and reports the reason, so it does not
  // count as a failure.
  if (!samba.Start({"data", "docs"})) QSKIP(qPrintable(QString::fromStdString(samba.Reason())));
  const std::string host = "127.0.0.1:" + std::to_string(samba.Port());
  KVX_SizeConfigUser profile(nullptr, nullptr);
  // The host list has to be in the profile before the mode dialog is built, because nothing is
  // typed into it here: the handler just clicks Search.
  KVX_NetEnumModeDlg::SaveHostList(profile.GetCustomConfigs(), {host});
  KVX_NetEnumManager manager;
  KVX_NetEnumModeDlg mode(nullptr, &profile, &manager);
  mode.SetData(KVX_NETENUM_VIEW_SHARES, KVX_NETENUM_HOSTS);
  GuiScript script;
  script.ExpectDialog("KVX_NetEnumModeDlg", "", [](QDialog& d) {
    QTest::mouseClick(d.findChild<QToolButton*>("search"), Qt::LeftButton);
    return KVX_DialogHandler::Accept;
  });
  QCOMPARE(KVX_DialogRunner::Run(mode), 1);
  // Both start at 9, so the values compared below must have been written by GetData.
  uint32_t kind = 9, searchMode = 9;
  mode.GetData(&kind, &searchMode);
  QCOMPARE(kind, KVX_NETENUM_VIEW_SHARES);
  QCOMPARE(searchMode, KVX_NETENUM_HOSTS);

  QCOMPARE(manager.EnumNetwork(), 1);
  QCOMPARE(manager.StartProcess(searchMode, 2, "Searching Servers and NAS Storage Devices ..."), 1);
  KVX_NetEnumDlg progress(nullptr, &manager, nullptr, 1);
  QVERIFY(progress.StartProcess());
  script.ExpectDialog("KVX_NetEnumDlg", "", [](QDialog& d) {
    // A real search takes longer than the simulated one, so up to 60 seconds are allowed; the wait
    // ends once the window has closed.
    QTest::qWaitFor([&d] { return !d.isVisible(); }, 60000);
    return KVX_DialogHandler::Reject;  // counts only when it stayed open
  });
  QCOMPARE(KVX_DialogRunner::Run(progress), 1);  // closed itself when the run ended
  // Called although the run has already ended. It must leave the finished status 1 in place.
  manager.StopAll();
  QCOMPARE(manager.GetProcessStatus(), 1u);

  KVX_SharesDlg shares(nullptr, nullptr, nullptr, &manager, nullptr, "OK", nullptr);
  shares.FillDialog();
  QCOMPARE(shares.GetView()->topLevelItemCount(), 2);
  QCOMPARE(shares.GetView()->topLevelItem(0)->text(0), QString::fromStdString(samba.ShareName("data")));
  QCOMPARE(shares.GetView()->topLevelItem(1)->text(5), QString());  // a bar, no text
  // The 250 given to SetDiskFree as free space comes out as 250.00 KB, so the fixture counts in
  // KB.
  QCOMPARE(shares.GetView()->topLevelItem(1)->text(4), QString("250.00 KB"));
  QVERIFY2(script.Ok(), qPrintable(script.Report()));
}

// A share host names its shares as it likes: the window lists each as its
// marks (a TAB, ESC or a bidirectional control shown, never obeyed), and the
// share keeps its name for the scan.
void TstNetDialogs::sharesOfAHostileHostShowTheirMarks() {
  // The names a share's section and path can carry.
  std::vector<std::string> names;
  // A "]" would end the section name in Samba's configuration too early, and a 0xE9 byte standing
  // alone is not valid UTF-8. Names left out here are skipped again in the comparison below.
  for (const QvHostileName& name : QvHostileNames())
    if (name.raw.find_first_of("]\r\xE9") == std::string::npos) names.push_back(name.raw);
  QvSambaServer samba;
  if (!samba.Start(names)) QSKIP(qPrintable(QString::fromStdString(samba.Reason())));
  const std::string host = "127.0.0.1:" + std::to_string(samba.Port());
  KVX_SizeConfigUser profile(nullptr, nullptr);
  KVX_NetEnumModeDlg::SaveHostList(profile.GetCustomConfigs(), {host});
  KVX_NetEnumManager manager;
  KVX_NetEnumModeDlg mode(nullptr, &profile, &manager);
  mode.SetData(KVX_NETENUM_VIEW_SHARES, KVX_NETENUM_HOSTS);
  GuiScript script;
  script.ExpectDialog("KVX_NetEnumModeDlg", "", [](QDialog& d) {
    QTest::mouseClick(d.findChild<QToolButton*>("search"), Qt::LeftButton);
    return KVX_DialogHandler::Accept;
  });
  QCOMPARE(KVX_DialogRunner::Run(mode), 1);
  QCOMPARE(manager.EnumNetwork(), 1);
  QCOMPARE(manager.StartProcess(KVX_NETENUM_HOSTS, 2, "Searching Servers and NAS Storage Devices ..."), 1);
  // No progress window is used here; Wait blocks until the run has ended, and the shares are read
  // only after that.
  QCOMPARE(manager.Wait(), 1);
  manager.StopAll();

  KVX_SharesDlg shares(nullptr, nullptr, nullptr, &manager, nullptr, "OK", nullptr);
  shares.FillDialog();
  // The column is widened before its texts are read and the screenshot is taken, so that long
  // paths have room.
  shares.GetView()->setColumnWidth(0, 420);
  // One row for each name: no odd name may be dropped, split in two or merged with another.
  QCOMPARE(shares.GetView()->topLevelItemCount(), static_cast<int>(names.size()));
  // These are the texts as the view displays them. The item texts checked further down are the raw
  // names, and the test needs both to tell display from data.
  const QStringList shown = QvShownColumn(shares.GetView(), 0);
  for (const QvHostileName& name : QvHostileNames()) {
    if (std::find(names.begin(), names.end(), name.raw) == names.end()) continue;
    QVERIFY2(shown.contains(QString::fromStdString("//" + host + "/" + name.shown)),
             qPrintable(name.label + QString(": ") + shown.join(" | ")));
  }
  // The loop above proves that the expected marks are there; this one proves that no displayed row
  // still holds a raw control character.
  for (const QString& text : shown)
    QVERIFY2(QvRawControlIn(text.toStdString(), false).empty(), qPrintable(text));
  // The rows keep the names the host gave.
  QCOMPARE(shares.GetView()->topLevelItem(0)->text(0).toStdString().rfind("//" + host + "/", 0), 0u);
  bool kept = false;
  // The order of the rows is not assumed, so all of them are searched for the first name in its
  // raw form.
  for (int i = 0; i < shares.GetView()->topLevelItemCount(); ++i)
    kept = kept || shares.GetView()->topLevelItem(i)->text(0).toStdString() == samba.ShareName(names.front());
  QVERIFY(kept);
  shares.show();
  QVERIFY(QTest::qWaitForWindowExposed(&shares));
  QvSaveScreenshot(&shares, "network_shares_hostile");
  QVERIFY2(script.Ok(), qPrintable(script.Report()));
}

void TstNetDialogs::serverDialogWritesChecksOnlyWhenAccepted() {
  KVX_NetEnumManager manager;
  FillTwoServers(manager);
  KVX_NetEnumServer* alpha = nullptr;
  QVERIFY(manager.GetServer("alpha", &alpha));
  // One of alpha's two shares starts unselected, so the count before the dialog is 1 and differs
  // from the 0 that an accepted "unselect" leaves.
  alpha->GetShareList()->GetTail()->GetPayload()->m_selected = 0;
  // The cancelled pass has to come first: the accepted one clears the last selected share, and a
  // later cancel could then no longer show that the flags were left alone.
  for (const int accept : {0, 1}) {
    KVX_NetworkServerDlg dialog(nullptr, nullptr, nullptr, alpha);
    QCOMPARE(dialog.windowTitle(), QString("Network Server - alpha"));
    QCOMPARE(dialog.FillDialog(), 1);
    QCOMPARE(dialog.GetView()->topLevelItemCount(), 2);
    QCOMPARE(dialog.GetView()->topLevelItem(1)->checkState(0), Qt::Unchecked);
    QVERIFY(dialog.GetStatusLabel()->GetText().startsWith("2 Network Shares, 1 Selected Share,"));
    GuiScript script;
    script.ExpectDialog("KVX_NetworkServerDlg", "", [accept](QDialog& d) {
      // Unselecting changes the boxes of this dialog alone. The flags change in UpdateServer,
      // which is called only after acceptance, unlike in KVX_SharesDlg, where a box writes its
      // flag at once.
      QTest::mouseClick(d.findChild<QToolButton*>("unselect"), Qt::LeftButton);
      QTest::mouseClick(d.findChild<QToolButton*>(accept ? "ok" : "cancel"), Qt::LeftButton);
      return KVX_DialogHandler::RunLoop;
    });
    if (KVX_DialogRunner::Run(dialog) == 1) dialog.UpdateServer();
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(alpha->GetSelectedShareCount(), accept ? 0u : 1u);
  }
  // A dialog without a server can be built, but filling it reports 0.
  KVX_NetworkServerDlg none(nullptr, nullptr, nullptr, nullptr);
  QCOMPARE(none.FillDialog(), 0);
}

// The list typed in the first dialog must reach both the manager and the profile. A second dialog
// on the same profile then shows it again, and cancelling that one must not change it.
void TstNetDialogs::modeDialogKeepsTheHostList() {
  KVX_SizeConfigUser profile(nullptr, nullptr);
  KVX_NetEnumManager manager;
  {
    KVX_NetEnumModeDlg dialog(nullptr, &profile, &manager);
    dialog.SetData(0, 0);
    uint32_t kind = 9, mode = 9;
    dialog.GetData(&kind, &mode);
    QCOMPARE(kind, 0u);
    QCOMPARE(mode, 0u);
    // Search mode 0 does not use the host list, so its field is disabled; choosing "searchHosts"
    // in the handler has to enable it.
    QVERIFY(!dialog.findChild<QPlainTextEdit*>("hosts")->isEnabled());
    GuiScript script;
    script.ExpectDialog("KVX_NetEnumModeDlg", "", [](QDialog& d) {
      d.findChild<QRadioButton*>("servers")->click();
      d.findChild<QRadioButton*>("searchHosts")->click();
      auto* hosts = d.findChild<QPlainTextEdit*>("hosts");
      // Checked explicitly, because setPlainText also works on a disabled field and would hide the
      // mistake.
      if (!hosts->isEnabled()) return KVX_DialogHandler::Reject;
      // Line breaks, commas and semicolons all separate hosts, and blanks around them are dropped.
      // The second "fileserver" is a duplicate, so four entries become three, in order of first
      // appearance.
      hosts->setPlainText("fileserver\n10.0.0.5:1445, nas-2;fileserver\n");
      QTest::mouseClick(d.findChild<QToolButton*>("search"), Qt::LeftButton);
      return KVX_DialogHandler::RunLoop;
    });
    QCOMPARE(KVX_DialogRunner::Run(dialog), 1);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    dialog.GetData(&kind, &mode);
    QCOMPARE(kind, KVX_NETENUM_VIEW_SERVERS);
    QCOMPARE(mode, KVX_NETENUM_HOSTS);
  }
  const std::vector<std::string> expected = {"fileserver", "10.0.0.5:1445", "nas-2"};
  QVERIFY(manager.GetHostList() == expected);
  QVERIFY(KVX_NetEnumModeDlg::LoadHostList(profile.GetCustomConfigs()) == expected);
  // The list is kept in the profile's custom settings under the object name "NetEnum".
  KVX_ConfigObj* saved = nullptr;
  QVERIFY(profile.GetCustomConfigs()->GetConfigObj("NetEnum", &saved));

  // The next dialog shows the remembered list; Cancel leaves it.
  KVX_NetEnumModeDlg again(nullptr, &profile, nullptr);
  again.SetData(1, 1);
  QCOMPARE(again.findChild<QPlainTextEdit*>("hosts")->toPlainText(), QString("fileserver\n10.0.0.5:1445\nnas-2"));
  GuiScript script;
  script.ExpectDialog("KVX_NetEnumModeDlg", "", [](QDialog& d) {
    // The text is changed before the cancel, so an unchanged stored list proves that edits are
    // saved only on Search.
    d.findChild<QPlainTextEdit*>("hosts")->setPlainText("other");
    return KVX_DialogHandler::Reject;
  });
  QCOMPARE(KVX_DialogRunner::Run(again), 0);
  QVERIFY(KVX_NetEnumModeDlg::LoadHostList(profile.GetCustomConfigs()) == expected);
}

// A list of nothing but blanks gets its own message. In the other rows the message names the entry
// at fault: for "good" followed by "user@host" it quotes the second, and the good one does not
// save the list.
void TstNetDialogs::modeDialogRefusesABadHostList_data() {
  QTest::addColumn<QString>("hosts");
  QTest::addColumn<QString>("box");
  QTest::newRow("empty") << " \n" << "Enter one or more host names or addresses to search.";
  QTest::newRow("login") << "good\nuser@host" << "Invalid host name or address - user@host";
  QTest::newRow("path") << "host/share" << "Invalid host name or address - host/share";
  QTest::newRow("port") << "host:99999x" << "Invalid host name or address - host:99999x";
}

void TstNetDialogs::modeDialogRefusesABadHostList() {
  QFETCH(QString, hosts);
  QFETCH(QString, box);
  KVX_SizeConfigUser profile(nullptr, nullptr);
  KVX_NetEnumManager manager;
  KVX_NetEnumModeDlg dialog(nullptr, &profile, &manager);
  dialog.SetData(0, 1);
  GuiScript script;
  script.ExpectDialog("KVX_NetEnumModeDlg", "", [&hosts](QDialog& d) {
    d.findChild<QPlainTextEdit*>("hosts")->setPlainText(hosts);
    QTest::mouseClick(d.findChild<QToolButton*>("search"), Qt::LeftButton);
    // A dialog that is still visible has refused the list. The handler then rejects it, which is
    // why Run gives 0.
    return d.isVisible() ? KVX_DialogHandler::Reject : KVX_DialogHandler::Accept;
  });
  // The message appears while the handler is clicking Search, so it is queued after the dialog it
  // belongs to.
  script.ExpectBox("", QMessageBox::Ok);
  QCOMPARE(KVX_DialogRunner::Run(dialog), 0);  // stayed open after the message
  QVERIFY2(script.Ok(), qPrintable(script.Report()));
  QCOMPARE(script.Boxes().at(0).text, box);
  // A refused list is stored nowhere: neither the manager nor the profile may hold a part of it,
  // not even the valid entry "good".
  QVERIFY(manager.GetHostList().empty());
  QVERIFY(KVX_NetEnumModeDlg::LoadHostList(profile.GetCustomConfigs()).empty());
}

void TstNetDialogs::commandChoiceWithItsComboBox() {
  KVX_List<unsigned long int> commands;
  commands.AddItemToTail(7UL, "Home");
  commands.AddItemToTail(9UL, "Projects");
  commands.AddItemToTail(12UL, "Media");
  KVX_List<unsigned long int> checked;
  // The entry given as already checked matches the third command, so row 2 starts checked and the
  // other two do not.
  checked.AddItemToTail(12UL, "Media");
  KVX_SelectCommandDlg dialog(nullptr, "Select One or More Analysis Commands", ":/images/play_16px.png", "Start", 1);
  QComboBox* combo = dialog.GetComboBox();
  // The dialog supplies an empty combo box, and the caller adds the choices.
  QCOMPARE(combo->count(), 0);
  combo->addItem("Save Individual Report For Each Network Server");
  combo->addItem("Save Individual Report For Each Network Share");
  QCOMPARE(dialog.FillDialog(&commands, ":/images/analyze_16px.png", &checked), 1);
  QCOMPARE(dialog.GetView()->topLevelItemCount(), 3);
  QCOMPARE(dialog.GetView()->topLevelItem(2)->checkState(0), Qt::Checked);
  QCOMPARE(dialog.GetView()->topLevelItem(0)->checkState(0), Qt::Unchecked);
  GuiScript script;
  script.ExpectDialog("KVX_SelectCommandDlg", "Select One or More Analysis Commands", [](QDialog& d) {
    auto* self = static_cast<KVX_SelectCommandDlg*>(&d);
    // A widget counts as visible only once its window is shown, so this can be checked in the
    // handler but not before Run.
    if (!self->GetComboBox()->isVisible()) return KVX_DialogHandler::Reject;
    self->GetView()->topLevelItem(0)->setCheckState(0, Qt::Checked);
    self->GetComboBox()->setCurrentIndex(1);
    QTest::mouseClick(d.findChild<QToolButton*>("ok"), Qt::LeftButton);
    return KVX_DialogHandler::RunLoop;
  });
  QCOMPARE(KVX_DialogRunner::Run(dialog), 1);
  QVERIFY2(script.Ok(), qPrintable(script.Report()));
  QCOMPARE(dialog.findChild<QToolButton*>("ok")->text(), QString("Start"));
  // The choice can still be read after the dialog has closed, because the dialog object lives on
  // in the test.
  QCOMPARE(combo->currentIndex(), 1);
  KVX_List<unsigned long int> chosen;
  QCOMPARE(dialog.GetSelectedCommands(&chosen), 1);
  // The result follows the order of the rows, not that of the checking: "Media" was checked first,
  // yet "Home" comes before it.
  QCOMPARE(IdsAndNames(chosen), QStringList({"7 Home", "12 Media"}));

  dialog.UnselectAll();
  KVX_List<unsigned long int> none;
  // An empty choice is a valid answer here and returns 1 with an empty list, while the shares
  // dialog shows a message and returns 0.
  QCOMPARE(dialog.GetSelectedCommands(&none), 1);
  QCOMPARE(none.Count(), 0u);
  // Without a command list there is nothing to fill, and the result is 0.
  QCOMPARE(dialog.FillDialog(nullptr, nullptr, nullptr), 0);

  // Without the combo box.
  KVX_SelectCommandDlg plain(nullptr, "Commands", nullptr, "OK", 0);
  // The combo box exists even when the last argument is 0; it is just hidden. The dialog must be
  // shown first, as in a window not yet shown no child is visible and the check would prove
  // nothing.
  plain.show();
  QVERIFY(QTest::qWaitForWindowExposed(&plain));
  QVERIFY(!plain.GetComboBox()->isVisible());
}

QTEST_MAIN(TstNetDialogs)
#include "tst_net_dialogs.moc"
