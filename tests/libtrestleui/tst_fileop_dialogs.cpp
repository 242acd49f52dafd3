// The option windows of the file operations write every field into their
// command and only when accepted; the signature window gives the chosen type;
// the results windows list what real runs' reports hold, stopped runs as
// stopped with what they covered; the comparison of
// equal, different and unreadable files; the properties window reads a file,
// a directory and a link without following it.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QProcess>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QToolButton>
#include <QTreeWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <filesystem>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>

#include "libplinth/KVX_Listing.h"
#include "libqvmodel/commands/KVX_CopyCommand.h"
#include "libqvmodel/commands/KVX_DelCommand.h"
#include "libplinth/KVX_Format.h"
#include "libtrestle/copy/KVX_CopyManager.h"
#include "libtrestle/fileops/KVX_HashCommand.h"
#include "libtrestle/fileops/KVX_HashManager.h"
#include "libtrestle/fileops/KVX_HashReport.h"
#include "libtrestle/fileops/KVX_PZipCommand.h"
#include "libtrestle/fileops/KVX_PZipManager.h"
#include "libtrestle/fileops/KVX_PZipReport.h"
#include "libtrestle/fileops/KVX_ZipCommand.h"
#include "libtrestleui/KVX_CheckBox.h"
#include "libtrestleui/KVX_CopyDlg.h"
#include "libtrestleui/KVX_DeleteDlg.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_FileCompareDlg.h"
#include "libtrestleui/KVX_FilePropDlg.h"
#include "libtrestleui/KVX_HashDlg.h"
#include "libtrestleui/KVX_HashResultsDlg.h"
#include "libtrestleui/KVX_PZipCommandDlg.h"
#include "libtrestleui/KVX_PZipResultsDlg.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "libtrestleui/KVX_StatusList.h"
#include "libtrestleui/KVX_ZipCommandDlg.h"
#include "tests/common/gui_script.h"
#include "tests/common/hung_mount.h"
#include "tests/common/shown_texts.h"
#include "tests/common/temp_tree.h"

namespace {

namespace fs = std::filesystem;

// Items are found by the data they carry, so a caller passes the value the command is to get and
// neither position nor label matters. A failed check returns from this helper alone: the failure
// is recorded and the calling handler goes on.
void Choose(QDialog& d, const char* name, uint32_t value) {
  auto* combo = d.findChild<QComboBox*>(name);
  QVERIFY2(combo != nullptr, name);
  // findData gives -1 for a value the window does not offer. Without the check setCurrentIndex(-1)
  // would clear the choice, and the cause would show up only later in a comparison of the command.
  const int at = combo->findData(value);
  QVERIFY2(at >= 0, name);
  combo->setCurrentIndex(at);
}

void Check(QDialog& d, const char* name, bool on) {
  auto* box = d.findChild<KVX_CheckBox*>(name);
  QVERIFY2(box != nullptr, name);
  box->setChecked(on);
}

// QSpinBox pulls a value into its range without a word, so a number outside the limits of the
// window surfaces when the command is compared and not here.
void Spin(QDialog& d, const char* name, int value) {
  auto* spin = d.findChild<QSpinBox*>(name);
  QVERIFY2(spin != nullptr, name);
  spin->setValue(value);
}

// A copy command that differs from the defaults in every field the window
// shows, with the two flags it does not show.
void FillCopyCommand(KVX_CopyCommand* command) {
  // Two directories and one file make the three items that the status line of the
  // untouched-command test counts.
  command->AddInputDir("/srv/a");
  command->AddInputDir("/srv/b");
  command->GetInputs()->AddItemToTail(KVX_INPUT_FILE, "/srv/c.txt");
  command->SetDestDir("/backup/here");
  command->SetOverwriteMode(KVX_COPY_IF_DIFFERENT);
  command->SetMove(1);
  // SHOW_PROGRESS and COMPRESSED are the two flags without a control. VERIFY belongs with the
  // verify mode set next: the first test gets this flag by choosing a mode, without ticking a box
  // for it.
  command->SetCopyMetaData(KVX_COPY_META_INPUT_DIR | KVX_COPY_META_MODE | KVX_COPY_META_GROUP |
                           KVX_COPY_META_DIR_TIMES | KVX_COPY_META_FSYNC | KVX_COPY_META_SHOW_PROGRESS |
                           KVX_COPY_META_COMPRESSED | KVX_COPY_META_VERIFY);
  command->SetVerifyMode(KVX_VERIFY_SHA256);
  command->SetCopyMode(KVX_COPY_FT);
  command->SetBufferSize(4u << 20);
  command->SetRetryCount(7);
  command->SetRetryDelay(2500);
  command->SetStreamCount(4);
  command->SetMaxScanThreads(3);
  command->SetPerfMode(2);
}

}  // namespace

// Each slot without the _data ending is a test, and a _data slot feeds rows to the test of the
// same name. A scripted window follows one order: queue the expected windows, boxes and file
// choosers, call KVX_DialogRunner::Run, check script.Ok(), then read the results. Run gives 1 for
// an accepted window and 0 for one that was cancelled or refused. The option windows carry their
// fields into the command through UpdateCommand, which the tests call after Run.
class TstFileOpDialogs : public QObject {
  Q_OBJECT

 private slots:
  // Every field the user sets reaches the command; flags the window does not
  // show stay as they were.
  void copyWindowWritesEveryField() {
    KVX_CopyCommand command(nullptr);
    command.AddInputDir("/srv/a");
    // These two have no control in the window. Set up front, they show in the flag comparison
    // below that UpdateCommand changes single bits and does not build the flag word anew.
    command.SetShowProgress(1);
    command.SetCompressedCopy(1);
    KVX_CopyDlg dialog(nullptr, nullptr, nullptr, nullptr, &command, "Copy", 14);
    QTemporaryDir target;
    GuiScript script;
    script.ExpectDialog("KVX_CopyDlg", "Copy", [](QDialog& d) {
      d.findChild<QToolButton*>("destDirBrowse")->click();  // the chooser answers the target folder
      Choose(d, "overwrite", KVX_COPY_IF_NEWER);
      Check(d, "inputDir", true);
      Check(d, "move", true);
      Check(d, "metaMode", true);
      Check(d, "metaOwner", true);
      Check(d, "metaGroup", true);
      Check(d, "metaXattr", true);
      Check(d, "metaDirTimes", true);
      Check(d, "fsync", true);
      Check(d, "direct", true);
      Choose(d, "copyMode", KVX_COPY_BF);
      Choose(d, "bufferSize", 256u * 1024u);
      // This choice has two effects that are checked below: the verify mode itself and
      // KVX_COPY_META_VERIFY among the flags, which no other step of the script sets.
      Choose(d, "verify", KVX_VERIFY_BYTES);
      Spin(d, "retryCount", 9);
      Spin(d, "retryDelay", 3000);
      Spin(d, "streams", 6);
      Spin(d, "scanThreads", 2);
      Choose(d, "perfMode", 1);
      return KVX_DialogHandler::Accept;
    });
    // Queued before Run, because the browse click inside the handler opens the chooser while Run
    // is still going.
    script.ExpectFile(KVX_DialogRunner::ExistingDirectory, target.path());
    QCOMPARE(KVX_DialogRunner::Run(dialog), 1);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(dialog.UpdateCommand(), 1);
    QCOMPARE(QString(command.GetDestDir()), target.path());
    QCOMPARE(command.GetOverwriteMode(), KVX_COPY_IF_NEWER);
    QCOMPARE(command.IsMove(), 1);
    // Eleven flags: eight from the boxes ticked above, VERIFY from the choice of a verify mode,
    // and the two set before the window was made.
    QCOMPARE(command.GetCopyMetaData(),
             KVX_COPY_META_INPUT_DIR | KVX_COPY_META_MODE | KVX_COPY_META_OWNER | KVX_COPY_META_GROUP |
                 KVX_COPY_META_XATTR | KVX_COPY_META_DIR_TIMES | KVX_COPY_META_FSYNC | KVX_COPY_META_DIRECT |
                 KVX_COPY_META_VERIFY | KVX_COPY_META_SHOW_PROGRESS | KVX_COPY_META_COMPRESSED);
    QCOMPARE(command.GetCopyMode(), KVX_COPY_BF);
    QCOMPARE(command.GetBufferSize(), 256u * 1024u);
    QCOMPARE(command.GetVerifyMode(), KVX_VERIFY_BYTES);
    QCOMPARE(command.GetRetryCount(), 9u);
    QCOMPARE(command.GetRetryDelay(), 3000u);
    QCOMPARE(command.GetStreamCount(), 6u);
    QCOMPARE(command.GetMaxScanThreads(), 2u);
    QCOMPARE(command.GetPerfMode(), 1u);
    // No step of the script sets a file delay. It goes with the performance mode: mode 1 is
    // expected to give 5 here, and mode 2 gives 50 in the delete test.
    QCOMPARE(command.GetFileDelay(), 5u);
  }

  // What the window shows of a command comes back unchanged when the user
  // changes nothing, and the status line counts the selection.
  void copyWindowKeepsAnUntouchedCommand() {
    KVX_CopyCommand command(nullptr);
    FillCopyCommand(&command);
    QTemporaryDir destination;
    // A folder that exists replaces /backup/here, since the copy window takes hold of its
    // destination at OK, as the tests on hanging mounts show through GetHeldDest.
    command.SetDestDir(destination.path().toUtf8().constData());
    // The copy must be taken after the last setter and before the window exists; otherwise the
    // comparisons below would measure against a different starting point.
    KVX_CopyCommand before(command);
    KVX_CopyDlg dialog(nullptr, nullptr, nullptr, nullptr, &command, "Move", 14);
    // The last word comes from the title given to the constructor, so the same window reads
    // differently for a copy and a move.
    QCOMPARE(dialog.GetStatusLabel()->GetText(), QString("3 Items Selected For Move"));
    GuiScript script;
    // Without a handler the script simply accepts the window, as the result 1 of Run shows.
    script.ExpectDialog("KVX_CopyDlg", "Move");
    QCOMPARE(KVX_DialogRunner::Run(dialog), 1);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(dialog.UpdateCommand(), 1);
    QCOMPARE(QString(command.GetDestDir()), QString(before.GetDestDir()));
    QCOMPARE(command.GetOverwriteMode(), before.GetOverwriteMode());
    QCOMPARE(command.IsMove(), before.IsMove());
    // This covers the two flags without a control as well, so a bit lost on the way through the
    // window shows up here.
    QCOMPARE(command.GetCopyMetaData(), before.GetCopyMetaData());
    QCOMPARE(command.GetVerifyMode(), before.GetVerifyMode());
    QCOMPARE(command.GetCopyMode(), before.GetCopyMode());
    QCOMPARE(command.GetBufferSize(), before.GetBufferSize());
    QCOMPARE(command.GetRetryCount(), before.GetRetryCount());
    QCOMPARE(command.GetRetryDelay(), before.GetRetryDelay());
    QCOMPARE(command.GetStreamCount(), before.GetStreamCount());
    QCOMPARE(command.GetMaxScanThreads(), before.GetMaxScanThreads());
    QCOMPARE(command.GetPerfMode(), before.GetPerfMode());
  }

  // OK without a destination says why and keeps the window open; Cancel
  // leaves the command alone.
  void copyWindowNeedsADestination() {
    KVX_CopyCommand command(nullptr);
    command.AddInputDir("/srv/a");
    KVX_CopyDlg dialog(nullptr, nullptr, nullptr, nullptr, &command, "Copy", 14);
    bool openAfterOk = false;
    GuiScript script;
    script.ExpectDialog("KVX_CopyDlg", "Copy", [&](QDialog& d) {
      // A real click on OK is used instead of the Accept answer, because the handler has to go on
      // working with the window after the refusal.
      QTest::mouseClick(d.findChild<QToolButton*>("ok"), Qt::LeftButton);
      // A dialog that was closed is hidden, so a window still visible right after the click means
      // that OK was refused.
      openAfterOk = d.isVisible();
      // With a destination typed in, Cancel has something to throw away; with an empty field the
      // last check of this test would prove nothing.
      d.findChild<QLineEdit*>("destDir")->setText("/mnt/x");
      QTest::mouseClick(d.findChild<QToolButton*>("cancel"), Qt::LeftButton);
      // The window was already cancelled by the click, so this answer changes nothing and Run
      // still gives 0.
      return KVX_DialogHandler::Accept;
    });
    // The warning opens inside the click on OK and blocks it until the script answers, so it has
    // to be expected before Run.
    script.ExpectBox("Warning", QMessageBox::Ok);
    QCOMPARE(KVX_DialogRunner::Run(dialog), 0);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QVERIFY(openAfterOk);
    QCOMPARE(script.Boxes().at(0).text, QString("Please, enter the destination directory."));
    // QString() compares equal to a null and to an empty string alike, so either form of an unset
    // destination passes.
    QCOMPARE(QString(command.GetDestDir()), QString());
  }

  // A destination on a mount that does not answer: the window holds it off
  // its own thread once the typing settled, goes on answering meanwhile and
  // says whose folder a good destination is; OK waits within its bound and
  // then refuses in words; another destination is taken after it.
  void copyWindowNeverWaitsOnADestinationThatDoesNotAnswer() {
    // Declared before the mount, this directory is destroyed after it: the mount point inside it
    // must outlast the mount.
    QTemporaryDir box;
    HungMount fuse;
    const std::string point = box.path().toStdString() + "/mnt";
    const std::string ready = box.path().toStdString() + "/fuse.ready";
    // An empty answer means mounted; otherwise it is the reason, and the test is skipped where
    // such a mount cannot be made. The ready file appears once the mount has received a lookup.
    const std::string why = fuse.Mount(point, "lookup", ready);
    if (!why.empty()) QSKIP(why.c_str());
    // The count of looks is shared by the whole process, so the test compares against where it
    // started and not against zero.
    const int before = KVX_FileOpDlg::GetLooksUnderWay();
    // Resolving this path makes the kernel look up "stuck" in the mount, and that is the request
    // the mount leaves unanswered.
    const QString stuck = QString::fromStdString(point) + "/stuck/dest";
    QTemporaryDir good;
    // The bound is static, in milliseconds, and applies to windows made later too. Two seconds
    // keep the wait at OK short; after Run it goes back to 10000.
    KVX_FileOpDlg::SetHoldBound(2000);
    KVX_CopyCommand command(nullptr);
    command.AddInputDir("/srv/a");
    KVX_CopyDlg dialog(nullptr, nullptr, nullptr, nullptr, &command, "Copy", 14);
    bool answered = false;
    QString looking, holds;
    GuiScript script;
    script.ExpectDialog("KVX_CopyDlg", "Copy", [&](QDialog& d) {
      auto* field = d.findChild<QLineEdit*>("destDir");
      field->setText(stuck);
      // The file system got the lookup: the window's events still run.
      // (Another program's walk may reach the lookup first: wait for the look too.)
      answered = QTest::qWaitFor(
          [&] { return access(ready.c_str(), F_OK) == 0 && !d.findChild<QLabel*>("destDirHolds")->text().isEmpty(); },
          60000);
      // Read before the click on OK, because the label changes with what happens next.
      looking = d.findChild<QLabel*>("destDirHolds")->text();
      // The click returns only after the wait window has run to its bound and the warning was
      // answered. The copy window is still open then, which lets the next line enter another
      // folder.
      QTest::mouseClick(d.findChild<QToolButton*>("ok"), Qt::LeftButton);
      field->setText(good.path());
      QTest::qWaitFor([&] { return d.findChild<QLabel*>("destDirHolds")->text().startsWith("Holds"); }, 60000);
      holds = d.findChild<QLabel*>("destDirHolds")->text();
      return KVX_DialogHandler::Accept;
    });
    // The wait window closes by itself at the bound.
    script.ExpectDialog("KVX_ProgressDlg", "", [](QDialog&) { return KVX_DialogHandler::RunLoop; });
    // Expected after the wait window, in the order in which the two appear: first the wait, then
    // the refusal.
    script.ExpectBox("Warning", QMessageBox::Ok);
    QCOMPARE(KVX_DialogRunner::Run(dialog), 1);
    KVX_FileOpDlg::SetHoldBound(10000);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QVERIFY(answered);
    QCOMPARE(looking, QString("Looking at the destination folder ..."));
    QCOMPARE(script.Boxes().at(0).text,
             QString("The destination folder does not answer:\n%1\n\nNothing was started.").arg(stuck));
    // The temporary folder was made by this process, so it belongs to the effective user, whose
    // name the label must show.
    QCOMPARE(holds, QString("Holds the folder of user %1.").arg(QString::fromUtf8(getpwuid(geteuid())->pw_name)));
    QCOMPARE(dialog.UpdateCommand(), 1);
    QCOMPARE(QString(command.GetDestDir()), good.path());
    // The accepted command carries the hold on the folder along with its path, so the copy can
    // work on the folder that was looked at.
    QVERIFY(command.GetHeldDest() != nullptr);
    // Its look ends once the mount goes.
    fuse.Release();
    // The look at the given-up folder still hangs after the window is done. Waiting for the count
    // to fall back keeps it from mixing with the counts of the next test.
    QVERIFY(QTest::qWaitFor([&] { return KVX_FileOpDlg::GetLooksUnderWay() == before; }, 60000));
  }

  // Four destinations on a mount that does not answer, the first given up
  // at OK: their looks keep a thread each, yet a folder on another mount is
  // looked at and one that answers is taken. A fifth on that mount, and a
  // folder chosen again while its look hangs, take no thread but wait, and
  // are looked at once the mount answers. Past the bound of unanswered
  // looks in all no look is started. The wait window says its bound on
  // whole lines and counts no files.
  void copyWindowHoldsOnlyWhatDoesNotAnswer() {
    QTemporaryDir box;
    // Two mounts are needed to tell the limit for one file system from the limit over all of them.
    // Each has its own ready file, so it is known which one got a lookup.
    HungMount fuses[2];
    std::string points[2], readies[2];
    for (int i = 0; i < 2; ++i) {
      points[i] = box.path().toStdString() + "/mnt" + std::to_string(i);
      readies[i] = box.path().toStdString() + "/ready" + std::to_string(i);
      const std::string why = fuses[i].Mount(points[i], "lookup", readies[i]);
      if (!why.empty()) QSKIP(why.c_str());
    }
    // Gives a path that hangs on the chosen mount. Different last parts make different
    // destinations, though they stick at the same lookup.
    auto on = [&](int mount, const char* folder) { return QString::fromStdString(points[mount]) + "/stuck/" + folder; };
    const int before = KVX_FileOpDlg::GetLooksUnderWay();
    QTemporaryDir good;
    // Half a second, which also checks the wording: the wait window must speak of 1 second, so the
    // bound is rounded up and not cut to 0.
    KVX_FileOpDlg::SetHoldBound(500);
    KVX_CopyCommand command(nullptr);
    command.AddInputDir("/srv/a");
    KVX_CopyDlg dialog(nullptr, nullptr, nullptr, nullptr, &command, "Copy", 14);
    const QString looking = "Looking at the destination folder ...";
    int hung = 0;
    QList<int> looks;  // under way, after each step
    QStringList told;  // the label, after each step
    QString waitStatus;
    QStringList waitRows;
    // Used as a pair of heights and not as a size: the width holds the height the text needs, the
    // height the one its label has.
    QSize waitLine;
    GuiScript script;
    script.ExpectDialog("KVX_CopyDlg", "Copy", [&](QDialog& d) {
      auto* field = d.findChild<QLineEdit*>("destDir");
      auto* label = d.findChild<QLabel*>("destDirHolds");
      // The look starts only when this timer runs out after the last change of the text, so a
      // short interval makes the many steps quick.
      d.findChild<QTimer*>("destDirSettle")->setInterval(20);  // the typing settles at once
      // One step enters a destination, runs the event loop until the expected state or the time
      // limit, and then records count and label. A state that never came is not reported here but
      // shows as a wrong entry in the lists compared after Run.
      auto step = [&](const QString& text, const std::function<bool()>& done) {
        field->setText(text);
        QTest::qWaitFor(done, 60000);
        looks << KVX_FileOpDlg::GetLooksUnderWay() - before;
        told << label->text();
      };
      // Returns a condition for step. The prefix is captured by value because the parameter is
      // gone by the time the condition is called.
      auto startsWith = [&](const char* start) { return [&, start] { return label->text().startsWith(start); }; };
      // A look under way that the mount holds (another program's walk may be
      // the first to reach the lookup: the label says it is ours).
      auto hangs = [&](int mount) {
        // Both parts are needed: the label shows that this window is looking, and the ready file
        // shows that the mount has received a lookup.
        return [&, mount] { return label->text() == looking && access(readies[mount].c_str(), F_OK) == 0; };
      };
      // Steps [0] to [3]. Each look keeps its thread, so the count climbs 1, 2, 3, 4, and giving
      // up the first at OK does not lower it.
      for (const char* folder : {"d0", "d1", "d2", "d3"}) {
        step(on(0, folder), hangs(0));
        if (label->text() == looking) ++hung;
        // The user waits on the first and gives it up; the others he leaves.
        if (QString(folder) == "d0") QTest::mouseClick(d.findChild<QToolButton*>("ok"), Qt::LeftButton);
      }
      // The count stays at 4: the folder is put off without a thread, and the label names the
      // mount it waits for.
      step(on(0, "d4"), startsWith("The file system at"));  // [4] a fifth waits
      step(on(1, "x"), hangs(1));  // [5] another mount is looked at
      step(good.path(), startsWith("Holds"));  // [6]
      step(on(1, "x"), startsWith("The file system at"));  // [7] its own look hangs
      // With the bound lowered to the five looks now under way, one more would exceed it, even for
      // a folder that would answer.
      KVX_FileOpDlg::SetMaxLooksUnderWay(KVX_FileOpDlg::GetLooksUnderWay());
      // The same folder as in [6] but spelled differently. Its file system has no unanswered look,
      // so the refusal can come only from the bound over all.
      step(good.path() + "/.", startsWith("Too many"));  // [8] the bound in all
      KVX_FileOpDlg::SetMaxLooksUnderWay(32);
      // The fifth folder has to be the current destination again when the mount is released, since
      // the next wait watches its label.
      step(on(0, "d4"), startsWith("The file system at"));  // [9]
      fuses[0].Release();  // the mount answers (fails): the fifth is looked at
      // The label has to leave both the waiting and the looking text; stopping at the first change
      // would record a look that is still under way.
      QTest::qWaitFor([&] { return !label->text().startsWith("The file system at") && label->text() != looking; },
                      60000);
      // Recorded by hand, as no text was entered here. The four looks on the released mount and
      // the fifth one are over by now, which leaves the one on the second mount.
      looks << KVX_FileOpDlg::GetLooksUnderWay() - before;  // [10]
      told << label->text();
      // The window needs a destination that answers before the script accepts it, or OK would be
      // refused.
      step(good.path(), startsWith("Holds"));  // [11]
      return KVX_DialogHandler::Accept;
    });
    // Runs while the click on OK for d0 waits. What the checks need is copied out here, because
    // the wait window is gone when Run returns.
    script.ExpectDialog("KVX_ProgressDlg", "", [&](QDialog& d) {
      auto* status = d.findChild<QLabel*>("statusText");
      waitStatus = status->text();
      waitRows = QvShownColumn(d.findChild<QTreeWidget*>(), 1);
      // The height the whole status needs, and the one it has.
      waitLine = QSize(status->heightForWidth(status->width()), status->height());
      QvSaveScreenshot(&d, "destination_wait");
      return KVX_DialogHandler::RunLoop;
    });
    script.ExpectBox("Warning", QMessageBox::Ok);
    QCOMPARE(KVX_DialogRunner::Run(dialog), 1);
    KVX_FileOpDlg::SetHoldBound(10000);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(hung, 4);
    const QString waits =
        QString("The file system at %1 has not answered earlier looks yet; this folder is looked at once it does.");
    const QString holds = QString("Holds the folder of user %1.").arg(QString::fromUtf8(getpwuid(geteuid())->pw_name));
    // Entries [4] to [11]. Entry 10 is the text for a mount that failed, whose wording is left
    // open: it is compared with itself here and judged by the next check.
    QCOMPARE(told.mid(4), QStringList({waits.arg(QString::fromStdString(points[0])), looking, holds,
                                       waits.arg(QString::fromStdString(points[1])),
                                       "Too many earlier destinations still do not answer; no other is looked at now.",
                                       waits.arg(QString::fromStdString(points[0])), told.value(10), holds}));
    QVERIFY2(!told.value(10).isEmpty() && !told.value(10).startsWith("Holds"), qPrintable(told.value(10)));
    // d0 to d3 raise the count to 4, d4 waits, the second mount makes it 5, and the steps from [6]
    // to [9] leave nothing more running. The release ends the looks on the first mount, so 1
    // remains for the second until it is released too.
    QCOMPARE(looks, QList<int>({1, 2, 3, 4, 4, 5, 5, 5, 5, 5, 1, 1}));
    QCOMPARE(script.Boxes().at(0).text,
             QString("The destination folder does not answer:\n%1\n\nNothing was started.").arg(on(0, "d0")));
    QCOMPARE(waitStatus, QString("Waiting for the destination folder to answer; it is given up after 1 second ..."));
    // The height needed at the present width must not exceed the height given, or the last line of
    // the text would be cut off.
    QVERIFY2(waitLine.width() <= waitLine.height(),
             qPrintable(QString("needs %1 px, has %2 px").arg(waitLine.width()).arg(waitLine.height())));
    QVERIFY2(!waitRows.join("|").contains("Total"), qPrintable(waitRows.join("|")));
    QCOMPARE(dialog.UpdateCommand(), 1);
    QCOMPARE(QString(command.GetDestDir()), good.path());
    QVERIFY(command.GetHeldDest() != nullptr);
    // The look at x on the second mount still hangs until now; only after this release can the
    // count return to its start.
    fuses[1].Release();
    QVERIFY(QTest::qWaitFor([&] { return KVX_FileOpDlg::GetLooksUnderWay() == before; }, 60000));
  }

  // The window asks for confirmation and takes the options at once: the count of selected items
  // stands in the question, and the fields are written by UpdateCommand as in the copy window.
  void deleteWindowWritesEveryField() {
    KVX_DelCommand command(nullptr);
    command.AddInputDir("/srv/old");
    // A start value different from the 5 chosen below, so a field that was not written would be
    // noticed.
    command.SetStreamCount(2);
    KVX_DeleteDlg dialog(nullptr, nullptr, nullptr, nullptr, &command, 14);
    QCOMPARE(dialog.GetStatusLabel()->GetText(), QString("1 selected item will be deleted. Are you sure?"));
    // Kind 4 is also what the results of stopped runs are expected to show further down.
    QCOMPARE(dialog.GetStatusLabel()->GetStatusKind(), 4u);
    // The limits of overwriting are said where the user chooses it.
    const QString note = dialog.GetWipeNote()->text();
    QVERIFY2(note.contains("copy-on-write") && note.contains("flash"), qPrintable(note));
    bool modeFollowsWipe = false;
    GuiScript script;
    script.ExpectDialog("KVX_DeleteDlg", "Delete", [&](QDialog& d) {
      auto* mode = d.findChild<QComboBox*>("wipeMode");
      // The state before the tick is kept as well: a list that was enabled all along would
      // otherwise pass for one that follows the box.
      const bool offBefore = !mode->isEnabled();
      Check(d, "wipe", true);
      modeFollowsWipe = offBefore && mode->isEnabled();
      Check(d, "deleteEmptyDirs", true);
      // Chosen after wiping is switched on, because the list is disabled before that.
      Choose(d, "wipeMode", 1);
      Spin(d, "streams", 5);
      Spin(d, "scanThreads", 7);
      Choose(d, "perfMode", 2);
      return KVX_DialogHandler::Accept;
    });
    QCOMPARE(KVX_DialogRunner::Run(dialog), 1);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QVERIFY(modeFollowsWipe);
    QCOMPARE(dialog.UpdateCommand(), 1);
    QCOMPARE(command.GetWipe(), 1);
    QCOMPARE(command.GetWipeMode(), 1u);
    QCOMPARE(command.GetDeleteEmptyDirs(), 1);
    QCOMPARE(command.GetStreamCount(), 5u);
    QCOMPARE(command.GetMaxScanThreads(), 7u);
    QCOMPARE(command.GetPerfMode(), 2u);
    QCOMPARE(command.GetFileDelay(), 50u);
  }

  // The choice is the data of the list entry written as a plain number, and the type is the named
  // constant it must come back as. Choice 3, for example, has to give KVX_SIG_SHA512 and the name
  // SHA-512.
  void hashWindowGivesTheChosenType_data() {
    QTest::addColumn<int>("choice");  // -1: left at the default
    QTest::addColumn<uint32_t>("type");
    QTest::addColumn<QString>("name");
    QTest::newRow("default") << -1 << KVX_SIG_SHA256 << "SHA-256";
    QTest::newRow("md5") << 0 << KVX_SIG_MD5 << "MD5";
    QTest::newRow("sha1") << 1 << KVX_SIG_SHA1 << "SHA-1";
    QTest::newRow("sha512") << 3 << KVX_SIG_SHA512 << "SHA-512";
    QTest::newRow("crc32") << 4 << KVX_SIG_CRC32 << "CRC-32";
  }
  void hashWindowGivesTheChosenType() {
    QFETCH(int, choice);
    QFETCH(uint32_t, type);
    QFETCH(QString, name);
    KVX_HashDlg dialog(nullptr);
    GuiScript script;
    script.ExpectDialog("KVX_HashDlg", "Hash Signatures", [&](QDialog& d) {
      auto* combo = d.findChild<QComboBox*>("signatureType");
      // The default row skips this line, so it tests what the window offers to a user who only
      // presses OK.
      if (choice >= 0) combo->setCurrentIndex(combo->findData(static_cast<uint32_t>(choice)));
      return KVX_DialogHandler::Accept;
    });
    QCOMPARE(KVX_DialogRunner::Run(dialog), 1);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    // Set beforehand so that a call which reports success without writing a type fails the next
    // comparison.
    uint32_t chosen = 99;
    QCOMPARE(dialog.GetSignatureType(&chosen), 1);
    QCOMPARE(chosen, type);
    QCOMPARE(QString(KVX_HashCommand::GetSignatureName(chosen)), name);
  }

  void zipWindowWritesEveryField() {
    KVX_ZipCommand command(nullptr);
    command.AddInputDir("/srv/a");
    // There is no step for this flag in the script; the last check of the test makes sure that
    // UpdateCommand leaves it on.
    command.SetShowProgress(1);
    KVX_ZipCommandDlg dialog(nullptr, nullptr, nullptr, nullptr, &command, "Compress and Move", 14);
    // The fields are filled from the command before the status line is read, while the window is
    // not shown yet.
    QCOMPARE(dialog.FillDialog(), 1);
    QCOMPARE(dialog.GetStatusLabel()->GetText(), QString("1 Item Selected For Compression"));
    GuiScript script;
    script.ExpectDialog("KVX_ZipCommandDlg", "Compress and Move", [](QDialog& d) {
      Choose(d, "destMode", KVX_ZIP_DEST_PER_INPUT);
      // The test does not create this directory, and the window is accepted all the same: it
      // checks that a directory is given, not that it exists.
      d.findChild<QLineEdit*>("destDir")->setText("/mnt/zips");
      // One archive per input needs no file name, yet a name that was typed is still written to
      // the command.
      d.findChild<QLineEdit*>("destFile")->setText("all.zip");
      Check(d, "move", true);
      Choose(d, "level", 9);
      Choose(d, "bufferSize", 4u << 20);
      Spin(d, "streams", 3);
      Spin(d, "scanThreads", 2);
      Choose(d, "perfMode", 1);
      return KVX_DialogHandler::Accept;
    });
    QCOMPARE(KVX_DialogRunner::Run(dialog), 1);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(dialog.UpdateCommand(), 1);
    QCOMPARE(command.GetDestMode(), KVX_ZIP_DEST_PER_INPUT);
    QCOMPARE(QString(command.GetDestDir()), QString("/mnt/zips"));
    QCOMPARE(QString(command.GetDestFile()), QString("all.zip"));
    QCOMPARE(command.IsMove(), 1);
    QCOMPARE(command.GetZipLevel(), 9u);
    QCOMPARE(command.GetBufferSize(), 4u << 20);
    QCOMPARE(command.GetStreamCount(), 3u);
    QCOMPARE(command.GetMaxScanThreads(), 2u);
    QCOMPARE(command.GetPerfMode(), 1u);
    QCOMPARE(command.GetShowProgress(), 1);
  }

  // Where an archive would go is checked before the window closes.
  void zipWindowRefusesABadDestination_data() {
    // A row gives the three fields and the exact warning. The blank name " " must count as
    // missing, and "../up.zip" is refused because it would put the archive outside the chosen
    // directory.
    QTest::addColumn<uint32_t>("mode");
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("refusal");  // empty: accepted
    QTest::newRow("no directory") << KVX_ZIP_DEST_ONE_ARCHIVE << "" << "a.zip"
                                  << "Please, enter the destination directory.";
    QTest::newRow("no file name") << KVX_ZIP_DEST_ONE_ARCHIVE << "/tmp" << " "
                                  << "Please, enter the archive file name.";
    QTest::newRow("name with a directory") << KVX_ZIP_DEST_ONE_ARCHIVE << "/tmp" << "../up.zip"
                                           << "The archive file name must be a plain name, without a directory.";
    QTest::newRow("per input needs no name") << KVX_ZIP_DEST_PER_INPUT << "/tmp" << "" << "";
  }
  void zipWindowRefusesABadDestination() {
    QFETCH(uint32_t, mode);
    QFETCH(QString, dir);
    QFETCH(QString, file);
    QFETCH(QString, refusal);
    KVX_ZipCommand command(nullptr);
    command.AddInputDir("/srv/a");
    KVX_ZipCommandDlg dialog(nullptr, nullptr, nullptr, nullptr, &command, "Compress and Copy", 14);
    GuiScript script;
    script.ExpectDialog("KVX_ZipCommandDlg", QString(), [&](QDialog& d) {
      Choose(d, "destMode", mode);
      d.findChild<QLineEdit*>("destDir")->setText(dir);
      d.findChild<QLineEdit*>("destFile")->setText(file);
      return KVX_DialogHandler::Accept;
    });
    // The box is expected only for a refused row, so an accepted row shows that the window closes
    // without a warning.
    if (!refusal.isEmpty()) script.ExpectBox("Warning", QMessageBox::Ok);
    // After a refusal the window does not end as accepted: Run gives 0 although the script
    // answered Accept.
    QCOMPARE(KVX_DialogRunner::Run(dialog), refusal.isEmpty() ? 1 : 0);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    if (!refusal.isEmpty()) QCOMPARE(script.Boxes().at(0).text, refusal);
  }

  // Like the zip window but without a destination, since a preview only reports. It has a limit on
  // the number of results instead, which is checked with the other fields.
  void previewWindowWritesEveryField() {
    KVX_PZipCommand command(nullptr);
    command.AddInputDir("/srv/a");
    command.AddInputDir("/srv/b");
    KVX_PZipCommandDlg dialog(nullptr, nullptr, nullptr, nullptr, &command, "Compression Preview", 14);
    QCOMPARE(dialog.FillDialog(), 1);
    QCOMPARE(dialog.GetStatusLabel()->GetText(), QString("2 Items Selected For Compression Preview"));
    GuiScript script;
    script.ExpectDialog("KVX_PZipCommandDlg", "Compression Preview", [](QDialog& d) {
      Choose(d, "level", 1);
      Choose(d, "bufferSize", 64u * 1024u);
      Spin(d, "maxResults", 250);
      Spin(d, "streams", 8);
      Spin(d, "scanThreads", 3);
      Choose(d, "perfMode", 2);
      return KVX_DialogHandler::Accept;
    });
    QCOMPARE(KVX_DialogRunner::Run(dialog), 1);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(dialog.UpdateCommand(), 1);
    QCOMPARE(command.GetZipLevel(), 1u);
    QCOMPARE(command.GetBufferSize(), 64u * 1024u);
    QCOMPARE(command.GetMaxResults(), 250u);
    QCOMPARE(command.GetStreamCount(), 8u);
    QCOMPARE(command.GetMaxScanThreads(), 3u);
    QCOMPARE(command.GetPerfMode(), 2u);
  }

  // A real signature run: a row per signature of the report, and the saved
  // lines pass the system's own check.
  void hashResultsListTheReport() {
    QvTempTree tree;
    // The three files cover different cases: 11 bytes of text, 70000 bytes, and an empty file with
    // a space in its name, which must get a signature and a readable line in the saved list too.
    tree.Write("in/one.txt", "first file\n");
    tree.Write("in/sub/two.bin", std::string(70000, 'x'));
    tree.Write("in/sub/three name.txt", "");
    KVX_HashCommand command(nullptr);
    command.AddInputDir(tree.At("in").c_str());
    command.SetSignatureType(KVX_SIG_SHA256);
    // The engine is declared before the results window because the report belongs to it and the
    // window is given a pointer to that report.
    KVX_HashManager engine(nullptr, nullptr, nullptr);
    QVERIFY(engine.Init(&command));
    QVERIFY(engine.StartProcess());
    QVERIFY(engine.WaitForEnd(KVX_INFINITE));
    QCOMPARE(engine.GetProcessStatus(), KVX_PROC_COMPLETED);
    KVX_HashReport* report = engine.GetHashReport();
    QCOMPARE(report->GetSignatureCount(), 3u);

    KVX_HashResultsDlg dialog(nullptr, nullptr, nullptr, nullptr, report);
    // Gives 1 when there is something to show and 0 for an empty report, as the end of the test
    // checks.
    QCOMPARE(dialog.UpdateDialog(), 1);
    QTreeWidget* view = dialog.GetView();
    QCOMPARE(view->topLevelItemCount(), 3);
    QCOMPARE(view->headerItem()->text(2), QString("Signature (SHA-256)"));
    tagKVX_HASH_SIGNATURE record;
    // Row and signature number have to agree, so the window must keep the order of the report.
    for (uint32_t i = 0; i < 3; ++i) {
      QVERIFY(report->GetSignature(i, &record));
      QCOMPARE(view->topLevelItem(static_cast<int>(i))->text(0), QString::fromStdString(record.path));
      QCOMPARE(view->topLevelItem(static_cast<int>(i))->text(2), QString::fromStdString(record.GetHex()));
    }

    // Beside the "in" directory and written after the run, so the list does not contain a
    // signature of itself.
    const QString saved = QString::fromStdString(tree.At("sums.txt"));
    QString copied;
    GuiScript script;
    script.ExpectDialog("KVX_HashResultsDlg", "Hash Signatures", [&](QDialog& d) {
      // The cast is sound because the script hands this handler the window expected under that
      // class name.
      auto& window = static_cast<KVX_HashResultsDlg&>(d);
      // With one row of three selected, the copied text tells copying the selection from copying
      // the whole list.
      window.GetView()->topLevelItem(1)->setSelected(true);
      d.findChild<QToolButton*>("copy")->click();
      copied = QApplication::clipboard()->text();
      d.findChild<QToolButton*>("save")->click();
      return KVX_DialogHandler::Accept;
    });
    script.ExpectFile(KVX_DialogRunner::SaveFile, saved);
    KVX_DialogRunner::Run(dialog);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    // Only the selected row, in the line form of the saved file.
    QCOMPARE(copied, view->topLevelItem(1)->text(2) + "  " + view->topLevelItem(1)->text(0) + "\n");
    // sha256sum reads the files again and compares, so they must still be there unchanged. With
    // --strict a line of the wrong form fails the check instead of being passed over with a
    // warning.
    QProcess check;
    check.start("sha256sum", {"--check", "--strict", saved});
    QVERIFY(check.waitForFinished(120000));
    QVERIFY2(check.exitCode() == 0, check.readAllStandardOutput() + check.readAllStandardError());

    KVX_HashReport empty;
    KVX_HashResultsDlg none(nullptr, nullptr, nullptr, nullptr, &empty);
    QCOMPARE(none.UpdateDialog(), 0);
  }

  // A real preview: the totals and the files of the report, largest saving
  // first.
  void previewResultsListTheReport() {
    QvTempTree tree;
    // The sizes fix the order of the rows: 200000 equal bytes save far more than 5000 can, since a
    // file cannot save more than its own size.
    tree.Write("in/zeros.bin", std::string(200000, '\0'));
    tree.Write("in/text.txt", std::string(5000, 'a'));
    std::string noise(4096, '\0');
    uint32_t seed = 12345;
    // A fixed seed gives the same noise on every run. The state wraps at 32 bits and its top byte
    // is used: the first step gives 3554416254, and shifted right by 24 that is 211.
    for (char& c : noise) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
    tree.Write("in/noise.bin", noise);
    KVX_PZipCommand command(nullptr);
    command.AddInputDir(tree.At("in").c_str());
    KVX_PZipManager engine(nullptr, nullptr, nullptr);
    QVERIFY(engine.Init(&command, KVX_Listing::UserNamedPaths()));
    QVERIFY(engine.StartProcess());
    QVERIFY(engine.WaitForEnd(KVX_INFINITE));
    KVX_PZipReport* report = engine.GetReport();
    // The two files that compress well must be listed; whether noise.bin gets a row is left open,
    // so the count is not fixed to 3.
    QVERIFY(report->GetFileCount() >= 2);

    KVX_PZipResultsDlg dialog(nullptr, nullptr, nullptr, nullptr, report, nullptr);
    QCOMPARE(dialog.UpdateDialog(), 1);
    QTreeWidget* view = dialog.GetView();
    QCOMPARE(view->topLevelItemCount(), static_cast<int>(report->GetFileCount()));
    QCOMPARE(view->topLevelItem(0)->text(0), QString::fromStdString(tree.At("in/zeros.bin")));
    QCOMPARE(view->topLevelItem(1)->text(0), QString::fromStdString(tree.At("in/text.txt")));
    char size[260];
    int row = 0;
    // The list of the report and the rows are walked together, which also proves that they have
    // the same order. The size buffer is reused, so its text is put into a QString before the next
    // call.
    for (auto* item = report->GetFiles()->GetHead(); item != nullptr; item = item->GetNext(), ++row) {
      QCOMPARE(view->topLevelItem(row)->text(2),
               QString(KVX_FormatSize(item->GetPayload()->compressed, size, sizeof size)));
      QCOMPARE(view->topLevelItem(row)->text(3),
               QString(KVX_FormatSize(item->GetPayload()->GetSaved(), size, sizeof size)));
    }
    KVX_StatusList* totals = dialog.GetTotals();
    QCOMPARE(totals->topLevelItem(0)->text(2), QString::number(report->GetTotalFiles()));
    QCOMPARE(totals->topLevelItem(2)->text(2), QString(KVX_FormatSize(report->GetCompressedSpace(), size, sizeof size)));
    // Only the start is compared, because the row may say more after the size.
    QVERIFY(totals->topLevelItem(3)->text(2).startsWith(KVX_FormatSize(report->GetSavedDiskSpace(), size, sizeof size)));

    KVX_PZipReport empty;
    KVX_PZipResultsDlg none(nullptr, nullptr, nullptr, nullptr, &empty, nullptr);
    QCOMPARE(none.UpdateDialog(), 0);
  }

  // A preview or signature run stopped at about its 78th of 3000 files opens its
  // results as stopped, with what it covered of the selection, never with
  // the mark of a finished run.
  void stoppedRunsSayWhatTheyCovered() {
    QvTempTree tree;
    uint64_t bytes = 0;
    for (int i = 0; i < 3000; ++i) {
      const std::string text = "line " + std::to_string(i) + std::string(i % 500, 'a');
      tree.Write("sel/d" + std::to_string(i % 9) + "/f" + std::to_string(i) + ".txt", text);
      bytes += text.size();
    }
    char whole[260];
    KVX_FormatSize(bytes, whole, sizeof whole);
    // Shared by the engine, which calls Hold for its files, and by the test, which opens the gate.
    // The lock guards the three fields below it.
    struct Gate {
      std::mutex lock;
      std::condition_variable wake;
      int pass = 77;
      bool held = false;
      bool open = false;
      static int Hold(KVX_FileTask*, void* context) {
        auto* gate = static_cast<Gate*>(context);
        std::unique_lock<std::mutex> guard(gate->lock);
        // The first 77 calls count pass down to 0 and go through. From then on the left side is
        // false, so pass stays at 0 and later calls stop at the gate as well.
        if (gate->pass > 0 && gate->pass--) return 1;
        gate->held = true;
        // Waiting gives up the lock, which lets the test read held and set open. The condition
        // also covers a wake-up without cause and a gate that was opened before the wait began.
        gate->wake.wait(guard, [gate] { return gate->open; });
        return 1;
      }
    };
    // Holds the run at its 78th file until the selection is counted, then stops it.
    auto stopAt78 = [&](KVX_FileOpEngine* engine) {
      // The engine calls into this local object, so the run must be over before the lambda
      // returns.
      Gate gate;
      // Set before the start, or the first files could pass uncounted.
      engine->SetFileCallback(&Gate::Hold, &gate);
      QVERIFY(engine->StartProcess());
      // Both conditions matter: the run must stand at the gate, and the selection must be fully
      // counted, or the window could not say "of 3000 files". The wait keeps the event loop
      // running.
      QVERIFY(QTest::qWaitFor(
          [&] {
            std::lock_guard<std::mutex> guard(gate.lock);
            return gate.held && engine->SelectionFiles(0) == 3000;
          },
          120000));
      // The stop is requested while the file is still held. Opening the gate first would let the
      // run go on through more files.
      engine->RequestStop(1);
      {
        // Changed under the lock so that a thread which has just tested the condition cannot go to
        // sleep and miss the wake-up.
        std::lock_guard<std::mutex> guard(gate.lock);
        gate.open = true;
      }
      gate.wake.notify_all();
      QVERIFY(engine->WaitForEnd(120000));
      QCOMPARE(engine->GetProcessStatus(), KVX_PROC_CANCELED);
    };

    KVX_PZipCommand preview(nullptr);
    preview.AddInputDir(tree.At("sel").c_str());
    KVX_PZipManager previewEngine(nullptr, nullptr, nullptr);
    QVERIFY(previewEngine.Init(&preview, KVX_Listing::UserNamedPaths()));
    stopAt78(&previewEngine);
    KVX_PZipReport* report = previewEngine.GetReport();
    // The 77 files let through are the lower bound. The exact number is left open, so the expected
    // text is built from the count in the report.
    QVERIFY(report->GetTotalFiles() >= 77 && report->GetTotalFiles() < 3000);
    KVX_PZipResultsDlg previewDlg(nullptr, nullptr, nullptr, nullptr, report, nullptr);
    QCOMPARE(previewDlg.UpdateDialog(), 1);
    char done[260];
    KVX_FormatSize(report->GetTotalSpace(), done, sizeof done);
    QCOMPARE(previewDlg.GetStatusLabel()->GetStatusKind(), 4u);
    // The count fills %1 first; then both sizes go in with one call, so neither can be taken for a
    // place holder of the other.
    const QString covered =
        QString("Stopped after %1 of 3000 files (%2 of %3)").arg(report->GetTotalFiles()).arg(done, whole);
    // The amount saved depends on the compression, so the text is compared up to the point where
    // it follows.
    QVERIFY2(previewDlg.GetStatusLabel()->GetText().startsWith(covered + ": compression would save "),
             qPrintable(previewDlg.GetStatusLabel()->GetText()));
    previewDlg.resize(820, 520);
    previewDlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&previewDlg));
    // A picture is written only when this variable names a folder; the checks do not depend on it.
    if (!qEnvironmentVariableIsEmpty("QV_SHOTS"))
      previewDlg.grab().save(qEnvironmentVariable("QV_SHOTS") + "/stopped_preview_results.png");

    KVX_HashCommand hash(nullptr);
    hash.AddInputDir(tree.At("sel").c_str());
    hash.SetSignatureType(KVX_SIG_MD5);
    KVX_HashManager hashEngine(nullptr, nullptr, nullptr);
    QVERIFY(hashEngine.Init(&hash));
    stopAt78(&hashEngine);
    KVX_HashResultsDlg hashDlg(nullptr, nullptr, nullptr, nullptr, hashEngine.GetHashReport());
    QCOMPARE(hashDlg.UpdateDialog(), 1);
    KVX_FormatSize(hashEngine.GetHashReport()->GetTotalSpace(), done, sizeof done);
    QCOMPARE(hashDlg.GetStatusLabel()->GetStatusKind(), 4u);
    // A signature run has no savings to add, so here the whole text is compared, with the number
    // of signatures as the count of files.
    QCOMPARE(hashDlg.GetStatusLabel()->GetText(), QString("Stopped after %1 of 3000 files (%2 of %3), MD5 Signatures")
                                                      .arg(hashEngine.GetHashReport()->GetSignatureCount())
                                                      .arg(done, whole));
  }

  // The first file against each other one: equal, different, unreadable.
  void compareGivesSimilarityAndChanges() {
    QvTempTree tree;
    const std::string base(10000, 'q');
    // Two of 10000 bytes differ, which gives 9998 / 10000 = 99.98 %. The places lie far apart, so
    // they must be listed as two changes.
    std::string changed = base;
    changed[10] = 'x';
    changed[5000] = 'y';
    tree.Write("a.txt", base);
    tree.Write("same.txt", base);
    tree.Write("changed.txt", changed);
    KVX_List<uint32_t> files;
    // The first name is the one the others are compared with, so four names make three rows.
    // missing.txt is never written and gives the unreadable one.
    for (const char* name : {"a.txt", "same.txt", "changed.txt", "missing.txt"})
      files.AddItemToTail(1, tree.At(name).c_str());

    KVX_FileCompareDlg dialog(nullptr);
    // A 1 means the comparison was taken on, not that it is finished; the handler below waits for
    // IsDone.
    QCOMPARE(dialog.CompareFiles(&files), 1);
    GuiScript script;
    script.ExpectDialog("KVX_FileCompareDlg", "Compare Files", [&](QDialog& d) {
      auto& window = static_cast<KVX_FileCompareDlg&>(d);
      // Events are processed while waiting so that the window can go on working, and after two
      // minutes the loop gives up; the check of IsDone after Run then fails.
      QElapsedTimer clock;
      clock.start();
      while (!window.IsDone() && clock.elapsed() < 120000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      return KVX_DialogHandler::Accept;
    });
    KVX_DialogRunner::Run(dialog);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QVERIFY(dialog.IsDone());
    QTreeWidget* view = dialog.GetView();
    QCOMPARE(view->topLevelItemCount(), 3);
    QCOMPARE(view->topLevelItem(0)->text(2), QString("100.00 %"));
    QCOMPARE(view->topLevelItem(0)->text(3), QString("0"));
    QCOMPARE(view->topLevelItem(0)->text(4), QString("Equal"));
    QCOMPARE(view->topLevelItem(1)->text(2), QString("99.98 %"));
    QCOMPARE(view->topLevelItem(1)->text(3), QString("2"));
    QCOMPARE(view->topLevelItem(1)->text(4), QString("Different"));
    // Only the beginning is fixed, as the reason that follows may vary.
    QVERIFY2(view->topLevelItem(2)->text(4).startsWith("Cannot read"), qPrintable(view->topLevelItem(2)->text(4)));
    // The list of changes follows the current row, so the different file has to be made current
    // before the changes are read.
    view->setCurrentItem(view->topLevelItem(1));
    QTreeWidget* changes = dialog.GetChangeView();
    QCOMPARE(changes->topLevelItemCount(), 2);
    // Offsets count from 0: the byte changed as changed[10] is listed as 10.
    QCOMPARE(changes->topLevelItem(0)->text(1), QString("10"));
    QCOMPARE(changes->topLevelItem(1)->text(1), QString("5000"));

    // One file alone compares with nothing.
    KVX_List<uint32_t> one;
    one.AddItemToTail(1, tree.At("a.txt").c_str());
    KVX_FileCompareDlg alone(nullptr);
    // CompareFiles shows this box itself, without a window being run, so it must be expected
    // before the call.
    script.ExpectBox("Message", QMessageBox::Ok);
    QCOMPARE(alone.CompareFiles(&one), 0);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
  }

  void propertiesOfAFileADirectoryAndALink() {
    QvTempTree tree;
    tree.Write("dir/data.bin", "12345");
    tree.Write("dir/.hidden", "");
    fs::create_directories(tree.At("dir/sub"));
    // Octal 4750 is the set-user-ID bit with rwx for the owner, r-x for the group and nothing for
    // others. The bit turns the owner's x into s, which gives -rwsr-x--- below.
    chmod(tree.At("dir/data.bin").c_str(), 04750);
    // The two times differ so that a window which swapped them would be caught.
    struct timespec times[2] = {{1700000000, 0}, {1600000000, 0}};  // access, modification
    utimensat(AT_FDCWD, tree.At("dir/data.bin").c_str(), times, 0);
    const std::string target = tree.At("dir/data.bin");
    // The target is an absolute path, and its length matters below: the size of a symbolic link is
    // the number of bytes in its target.
    QCOMPARE(symlink(target.c_str(), tree.At("dir/link").c_str()), 0);

    KVX_FilePropDlg file(nullptr, nullptr, nullptr, nullptr);
    QCOMPARE(file.Init(tree.At("dir/data.bin").c_str(), 0), 1);
    QCOMPARE(file.GetValue("Name"), QString("data.bin"));
    QCOMPARE(file.GetValue("Location"), QString::fromStdString(tree.At("dir")));
    QCOMPARE(file.GetValue("Type"), QString("File"));
    // Only the exact byte count in brackets is compared; the rounded size before it is left to the
    // window.
    QVERIFY2(file.GetValue("Size").endsWith("(5 bytes)"), qPrintable(file.GetValue("Size")));
    QCOMPARE(file.GetValue("Permissions"), QString("-rwsr-x--- (4750)"));
    QCOMPARE(file.GetValue("Owner"), QString("%1 (%2)").arg(getpwuid(getuid())->pw_name).arg(getuid()));
    QCOMPARE(file.GetValue("Modified"), QDateTime::fromSecsSinceEpoch(1600000000).toString("yyyy-MM-dd HH:mm:ss"));
    QCOMPARE(file.GetValue("Accessed"), QDateTime::fromSecsSinceEpoch(1700000000).toString("yyyy-MM-dd HH:mm:ss"));
    // The creation time cannot be set by the test, so it is checked only for being there.
    QVERIFY(!file.GetValue("Created").isEmpty());
    QVERIFY(file.GetValue("Size on Disk").endsWith("bytes)"));
    // A property that does not apply has an empty value: a file has neither entries nor a link
    // target.
    QCOMPARE(file.GetValue("Entries"), QString());
    QCOMPARE(file.GetValue("Link Target"), QString());

    KVX_FilePropDlg dir(nullptr, nullptr, nullptr, nullptr);
    // The second argument is 1 for the directory and 0 for the file and the link.
    QCOMPARE(dir.Init(tree.At("dir").c_str(), 1), 1);
    QCOMPARE(dir.GetValue("Type"), QString("Directory"));
    // Hidden files and the link count too, while "." and ".." do not.
    QCOMPARE(dir.GetValue("Entries"), QString("4"));  // data.bin, .hidden, sub, link
    QVERIFY(dir.GetValue("Permissions").startsWith("d"));

    // The link itself, never what it points to.
    KVX_FilePropDlg link(nullptr, nullptr, nullptr, nullptr);
    QCOMPARE(link.Init(tree.At("dir/link").c_str(), 0), 1);
    QCOMPARE(link.GetValue("Type"), QString("Symbolic Link"));
    QCOMPARE(link.GetValue("Link Target"), QString::fromStdString(target));
    // The size must be the length of the target path. Had the link been followed, it would be the
    // 5 bytes of data.bin.
    QVERIFY2(link.GetValue("Size").endsWith(QString("(%1 bytes)").arg(target.size())),
             qPrintable(link.GetValue("Size")));
    QVERIFY(link.GetValue("Permissions").startsWith("l"));

    KVX_FilePropDlg missing(nullptr, nullptr, nullptr, nullptr);
    // A path that does not exist and a null path are both answered with 0, so a caller can tell
    // before running the window.
    QCOMPARE(missing.Init(tree.At("dir/none").c_str(), 0), 0);
    QCOMPARE(missing.Init(nullptr, 0), 0);

    GuiScript script;
    script.ExpectDialog("KVX_FilePropDlg", "Properties - data.bin");
    QCOMPARE(KVX_DialogRunner::Run(file), 1);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
  }
};

// Makes the QApplication that the windows need and runs the slots. The class with Q_OBJECT is
// defined in a source file, so its generated code has to be included after it.
QTEST_MAIN(TstFileOpDialogs)
#include "tst_fileop_dialogs.moc"
