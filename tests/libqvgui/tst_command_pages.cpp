// The General, Advanced and Exclude pages of the analysis options: which
// controls are enabled, what stored values show and what Ok writes back
// (values without an item or out of range included), long texts cut whole
// characters, the destination chooser, the e-mail options, and the exclude
// list's add, edit, delete and rewrite.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QDialogButtonBox>
#include <QSpinBox>
#include <QToolButton>
#include <QtTest>
#include <functional>

#include "libqvmodel/base/KVX_EmailOptions.h"
#include "libqvgui/commands/KVX_SizeCommandDlg.h"
#include "libqvgui/commands/KVX_SizeCommandTabE.h"
#include "libqvgui/commands/KVX_SizeCommandTabG.h"
#include "libqvgui/commands/KVX_SizeCommandTabO.h"
#include "libtrestle/scan/KVP_ProcManager.h"
#include "libtrestleui/KVX_CheckBox.h"
#include "tests/common/gui_script.h"
#include "tests/libqvgui/command_fixture.h"

namespace {

// The number comes from the item data through QVariant::toInt, which gives 0 for an item without
// data. Such an item therefore looks the same here as one stored with 0, like HTML or Summary.
QList<QPair<QString, int>> Items(const QComboBox* combo) {
  QList<QPair<QString, int>> items;
  for (int i = 0; i < combo->count(); ++i) items << qMakePair(combo->itemText(i), combo->itemData(i).toInt());
  return items;
}

// Enabled state of the save or send row after the check box: "1011" =
// format, sections, destination, button.
QString Enabled(QWidget* a, QWidget* b, QWidget* c, QWidget* d) {
  // isEnabled also reports false when a parent widget is disabled, so "0000" can mean four
  // disabled controls or one disabled container. It does not depend on visibility, so pages that
  // are never shown can be tested this way.
  QString s;
  for (QWidget* w : {a, b, c, d}) s += w->isEnabled() ? '1' : '0';
  return s;
}

// The order of the four widgets fixes the meaning of the digits, so "1000" reads as format usable,
// but sections, file and browse button off.
QString RowOfG(KVX_SizeCommandTabG& g) {
  return Enabled(g.GetFormatCombo(), g.GetSectionsCombo(), g.GetFileEdit(), g.GetBrowseButton());
}

// findText matches the whole text and case here. A text that is not in the list gives -1, which
// clears the selection instead of failing, so a mistyped name shows up only in later comparisons.
// Selecting the item that is already current emits no index change.
void Select(QComboBox* combo, const char* text) { combo->setCurrentIndex(combo->findText(text)); }

// Answers the next directory editor with text.
void AnswerInput(GuiScript& script, const QString& title, const QString& text) {
  // The lambda takes text by copy because it runs later, when a click opens the editor and this
  // function has long returned. It fills the first line edit found in the dialog.
  script.ExpectDialog("KVX_InputDlg", title, [text](QDialog& d) {
    d.findChild<QLineEdit*>()->setText(text);
    return KVX_DialogHandler::Accept;
  });
}

}  // namespace

// Qt Test runs the private slots in declaration order and calls a slot ending in _data first to
// build the rows for the slot of the same name. The class has no fields, so tests share nothing
// through it; each one builds its own configuration and pages.
class TstCommandPages : public QObject {
  Q_OBJECT

 private slots:
  // ---- General ----

  void generalEnablingRules() {
    CommandFixture f;
    KVX_SizeCommandTabG g(nullptr, &f.config, &f.user);
    QCOMPARE(RowOfG(g), QString("1111"));  // before the first fill
    g.FillTab(&f.command);                 // "Save" off
    QCOMPARE(RowOfG(g), QString("0000"));
    Select(g.GetFormatCombo(), "SQL");  // switching while off changes nothing
    QCOMPARE(RowOfG(g), QString("0000"));
    // The box was filled as off, so this click turns it on. SQL was picked while the row was off,
    // and the "1000" that follows shows that the rule for the format is applied on switching on,
    // not just when the format changes.
    g.GetSaveBox()->click();
    QCOMPARE(RowOfG(g), QString("1000"));  // a database takes no file and no sections
    Select(g.GetFormatCombo(), "CSV");
    QCOMPARE(RowOfG(g), QString("1111"));
    Select(g.GetFormatCombo(), "SQL");
    QCOMPARE(RowOfG(g), QString("1000"));

    // The second page starts with saving on and format 4, SQL, already stored. No control is
    // touched after the fill, so FillTab has to bring the row into the right state by itself.
    f.command.SetSaveReport(1);
    f.command.SetSaveReportFormat(4);
    KVX_SizeCommandTabG filled(nullptr, &f.config, &f.user);
    filled.FillTab(&f.command);
    QCOMPARE(RowOfG(filled), QString("1000"));
  }

  void formatAndSectionItems() {
    CommandFixture f;
    KVX_SizeCommandTabG g(nullptr, &f.config, &f.user);
    KVX_SizeCommandTabO o(nullptr, &f.config, &f.user);
    // The lists are compared in order, so both the position of an item and its number matter. The
    // numbers are what the command stores, and they do not follow the position: PDF is second in
    // the list but stored as 6.
    const QList<QPair<QString, int>> formats = {{"HTML", 0}, {"PDF", 6}, {"Excel", 9}, {"Text", 1},
                                                {"CSV", 2},  {"XML", 5}, {"QVR", 3},   {"SQL", 4}};
    const QList<QPair<QString, int>> sections = {
        {"Summary", 0},          {"Compact", 1},           {"Detailed", 5},        {"File Types", 101},
        {"File Extensions", 100}, {"User Names", 103},      {"Group Names", 124},   {"Top Directories", 116},
        {"File Attributes", 115}, {"Creation Date", 107},   {"Modification Date", 108},
        {"Last Access Date", 109}, {"Creation Year", 117},  {"Modification Year", 118},
        {"Last Access Year", 119}};
    QCOMPARE(Items(g.GetFormatCombo()), formats);
    QCOMPARE(Items(g.GetSectionsCombo()), sections);
    // The first six entries run from HTML to XML, so QVR and SQL are not offered for sending. That
    // is why a stored send format of 3 falls back to HTML in the stored values test.
    QCOMPARE(Items(o.GetFormatCombo()), formats.mid(0, 6));
    QCOMPARE(Items(o.GetSectionsCombo()), sections);
    for (int i = 0; i < g.GetFormatCombo()->count(); ++i) QVERIFY(!g.GetFormatCombo()->itemIcon(i).isNull());
    for (int i = 0; i < g.GetSectionsCombo()->count(); ++i) QVERIFY(!g.GetSectionsCombo()->itemIcon(i).isNull());
  }

  // A stored value is shown, and Ok stores what is shown: values beyond a
  // box's range or without a combo item come back as the nearest or first.
  void storedValuesShowAndComeBack() {
    struct Case {
      const char* name;
      // std::function is used instead of a plain function pointer because the thread maximum entry
      // captures a local variable. Both pages are passed to shown, and each entry reads the one
      // that holds its control.
      std::function<void(KVX_SizeCommand&)> store;
      std::function<QString(KVX_SizeCommandTabG&, KVX_SizeCommandTabO&)> shown;
      QString expectShown;
      std::function<uint32_t(KVX_SizeCommand&)> read;
      uint32_t expectStored;
    };
    // The limit is asked for at run time, so the thread case follows whatever value the library
    // returns instead of a fixed number.
    const uint32_t maxThreads = KVP_GetMaxProcThreads(KVP_PRODUCT_TYPE);
    // Each entry goes through store, shown and read. A level count of 2000000 is shown as
    // "1000000" and comes back as 1000000, while 12 passes unchanged. Save format 14 has no combo
    // item, so HTML is shown and 0 is written back. Opening the options and pressing Ok can
    // therefore change a stored value that the page cannot display.
    const Case cases[] = {
        {"levels above the range", [](auto& c) { c.SetReportLevels(2000000); },
         [](auto& g, auto&) { return g.GetLevelsBox()->text(); }, "1000000",
         [](auto& c) { return c.GetReportLevels(); }, 1000000},
        {"files per dir above the range", [](auto& c) { c.SetFilesPerDir(1000001); },
         [](auto& g, auto&) { return g.GetFilesBox()->text(); }, "1000000",
         [](auto& c) { return c.GetFilesPerDir(); }, 1000000},
        {"levels in range", [](auto& c) { c.SetReportLevels(12); },
         [](auto& g, auto&) { return g.GetLevelsBox()->text(); }, "12",
         [](auto& c) { return c.GetReportLevels(); }, 12},
        {"save format JSON", [](auto& c) { c.SetSaveReportFormat(14); },
         [](auto& g, auto&) { return g.GetFormatCombo()->currentText(); }, "HTML",
         [](auto& c) { return c.GetSaveReportFormat(); }, 0},
        {"save sections", [](auto& c) { c.SetSaveReportMode(124); },
         [](auto& g, auto&) { return g.GetSectionsCombo()->currentText(); }, "Group Names",
         [](auto& c) { return c.GetSaveReportMode(); }, 124},
        {"sorting mode 7", [](auto& c) { c.SetSortingMode(7); },
         [](auto& g, auto&) { return g.GetSortCombo()->currentText(); }, "Disk Space Descending",
         [](auto& c) { return c.GetSortingMode(); }, 0},
        {"sorting mode 3", [](auto& c) { c.SetSortingMode(3); },
         [](auto& g, auto&) { return g.GetSortCombo()->currentText(); }, "File Count Ascending",
         [](auto& c) { return c.GetSortingMode(); }, 3},
        {"threads 0 follows the machine and says so", [](auto& c) { c.SetMaxScanThreads(0); },
         [](auto&, auto& o) { return o.GetThreadsBox()->text(); }, "0 - One Per Processor",
         [](auto& c) { return c.GetMaxScanThreads(); }, 0},
        {"threads above the maximum", [&](auto& c) { c.SetMaxScanThreads(maxThreads + 7); },
         [](auto&, auto& o) { return o.GetThreadsBox()->text(); }, QString::number(maxThreads),
         [](auto& c) { return c.GetMaxScanThreads(); }, maxThreads},
        {"scan mode 5", [](auto& c) { c.SetDirScanMode(5); },
         [](auto&, auto& o) { return o.GetScanModeCombo()->currentText(); }, "Fault Tolerant",
         [](auto& c) { return c.GetDirScanMode(); }, 0},
        {"performance mode 9", [](auto& c) { c.SetPerfMode(9); },
         [](auto&, auto& o) { return o.GetPerfModeCombo()->currentText(); }, "Full Speed",
         [](auto& c) { return c.GetPerfMode(); }, 0},
        {"count mode 4", [](auto& c) { c.SetDscMode(4); },
         [](auto&, auto& o) { return o.GetCountModeCombo()->currentText(); }, "Exact File Size",
         [](auto& c) { return c.GetDscMode(); }, 0},
        {"count mode 1", [](auto& c) { c.SetDscMode(1); },
         [](auto&, auto& o) { return o.GetCountModeCombo()->currentText(); }, "Actual Size on Disk",
         [](auto& c) { return c.GetDscMode(); }, 1},
        {"send format QVR", [](auto& c) { c.SetSendReportFormat(3); },
         [](auto&, auto& o) { return o.GetFormatCombo()->currentText(); }, "HTML",
         [](auto& c) { return c.GetSendReportFormat(); }, 0},
        {"send format XML", [](auto& c) { c.SetSendReportFormat(5); },
         [](auto&, auto& o) { return o.GetFormatCombo()->currentText(); }, "XML",
         [](auto& c) { return c.GetSendReportFormat(); }, 5},
    };
    for (const Case& k : cases) {
      // A fresh fixture for each case keeps a value stored by one entry from reaching the next.
      CommandFixture f;
      k.store(f.command);
      KVX_SizeCommandTabG g(nullptr, &f.config, &f.user);
      KVX_SizeCommandTabO o(nullptr, &f.config, &f.user);
      g.FillTab(&f.command);
      o.FillTab(&f.command);
      // A failing QVERIFY2 leaves the whole slot, so the cases after the first failure do not run.
      // The name in the message tells which entry stopped the loop.
      QVERIFY2(k.shown(g, o) == k.expectShown, k.name);
      // Both pages write back although a case reads a single value, so a page that overwrote a
      // setting of the other one would be noticed as well.
      g.UpdateCommand(&f.command);
      o.UpdateCommand(&f.command);
      QVERIFY2(k.read(f.command) == k.expectStored,
               qPrintable(QString("%1: stored %2").arg(k.name).arg(k.read(f.command))));
    }
  }

  void performanceModeSetsDelays_data() {
    // The number columns are uint because QTEST fetches a column with the type of the value it is
    // compared with, and a differing type would stop the test.
    QTest::addColumn<QString>("item");
    QTest::addColumn<uint>("mode");
    QTest::addColumn<uint>("fileDelay");
    QTest::addColumn<uint>("blockDelay");
    QTest::newRow("full") << "Full Speed" << 0u << 0u << 0u;
    QTest::newRow("medium") << "Medium Speed" << 1u << 1u << 1u;
    // The delays are not proportional to the mode: 0 gives 0 and 0, 1 gives 1 and 1, 2 gives 50
    // for files and 20 for blocks. The page offers a mode, and the command receives all three
    // numbers.
    QTest::newRow("low") << "Low Speed" << 2u << 50u << 20u;
  }
  void performanceModeSetsDelays() {
    QFETCH(QString, item);
    CommandFixture f;
    // Starting from mode 1 makes the full and low rows real changes in opposite directions. In the
    // medium row the item is already current, so the selection itself signals nothing.
    f.command.SetPerfMode(1);
    KVX_SizeCommandTabO o(nullptr, &f.config, &f.user);
    o.FillTab(&f.command);
    // The temporary byte array lives until the end of this statement, which is long enough for the
    // pointer passed to Select.
    Select(o.GetPerfModeCombo(), item.toUtf8().constData());
    o.UpdateCommand(&f.command);
    QTEST(f.command.GetPerfMode(), "mode");
    QTEST(f.command.GetFileDelay(), "fileDelay");
    QTEST(f.command.GetBlockDelay(), "blockDelay");
  }

  // "Send" off disables the row; what it holds is written all the same.
  void sendRowDisabledStillWritten() {
    CommandFixture f;
    f.command.SetSendReport(1);
    KVX_SizeCommandTabO o(nullptr, &f.config, &f.user);
    o.FillTab(&f.command);
    QCOMPARE(Enabled(o.GetFormatCombo(), o.GetSectionsCombo(), o.GetAddressEdit(), o.GetOptionsButton()),
             QString("1111"));
    // Format and address are changed while the row is still enabled, and only then is sending
    // switched off. The command must end up with the flag at 0, but format 6 and the new address
    // kept, so that switching it on again later finds them.
    Select(o.GetFormatCombo(), "PDF");
    o.GetAddressEdit()->setText("disk@example.org");
    o.GetSendBox()->click();
    QCOMPARE(Enabled(o.GetFormatCombo(), o.GetSectionsCombo(), o.GetAddressEdit(), o.GetOptionsButton()),
             QString("0000"));
    o.UpdateCommand(&f.command);
    QCOMPARE(f.command.GetSendReport(), 0);
    QCOMPARE(f.command.GetSendReportFormat(), 6u);
    QCOMPARE(QString::fromUtf8(f.command.GetSendReportAddress()), QString("disk@example.org"));
  }

  // Texts longer than their field are cut before the field ends, at a
  // character boundary.
  void longTextsCutAtCharacters_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("bytes");
    // The typed text takes 260 x 2 = 520 bytes in UTF-8. The 258 bytes that remain are 129 whole
    // characters.
    QTest::newRow("title, 260 two-byte characters") << "title" << QString(260, QChar(0xE9)) << 258;
    // Here 130 x 3 = 390 bytes are typed and 258 remain, which is 86 whole characters. 258 divides
    // by both 2 and 3, so the two rows end at the same length.
    QTest::newRow("address, 130 three-byte characters") << "address" << QString(130, QChar(0x20AC)) << 258;
    // The text takes 2048 x 3 = 6144 bytes; 4095 bytes remain, or 1365 whole characters.
    QTest::newRow("save file, 2048 three-byte characters") << "file" << QString(2048, QChar(0x20AC)) << 4095;
    // Ten bytes for the word and the space plus 2 + 1 + 2 for the accented word make 15, so
    // nothing may be cut.
    QTest::newRow("title that fits") << "title" << QString("Quarterly \u00e9t\u00e9") << 15;
  }
  void longTextsCutAtCharacters() {
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(int, bytes);
    CommandFixture f;
    KVX_SizeCommandTabG g(nullptr, &f.config, &f.user);
    KVX_SizeCommandTabO o(nullptr, &f.config, &f.user);
    g.FillTab(&f.command);
    o.FillTab(&f.command);
    QLineEdit* edit = field == "title" ? g.GetTitleEdit() : field == "file" ? g.GetFileEdit() : o.GetAddressEdit();
    edit->setText(typed);
    QCOMPARE(edit->text(), typed);  // the edit takes it all
    g.UpdateCommand(&f.command);
    o.UpdateCommand(&f.command);
    const char* stored = field == "title"  ? f.command.GetReportTitle()
                         : field == "file" ? f.command.GetSaveReportFile()
                                           : f.command.GetSendReportAddress();
    // The length is counted in bytes of the stored UTF-8, not in characters, since the field is
    // limited in bytes.
    QCOMPARE(static_cast<int>(strlen(stored)), bytes);
    const QString back = QString::fromUtf8(stored);
    // A character cut in the middle would decode to the replacement character, which encodes to
    // other bytes than those stored, so the round trip would differ.
    QCOMPARE(back.toUtf8(), QByteArray(stored));  // whole characters only
    // The prefix check adds that the text was shortened at its end and not changed elsewhere.
    QVERIFY(typed.startsWith(back));
  }

  void browseDestination_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("shown");
    // An empty answer is what Qt's directory chooser returns on cancel, so it must not be taken as
    // a new, empty destination.
    QTest::newRow("cancelled keeps the typed text") << "" << "/typed/by/hand";
    // The doubled slash, the "." part and the trailing slash all disappear from the chosen path.
    QTest::newRow("chosen is normalised") << "/srv//reports/./weekly/" << "/srv/reports/weekly";
  }
  void browseDestination() {
    QFETCH(QString, answer);
    CommandFixture f;
    // With saving off the browse button would be disabled, and click() does nothing on a disabled
    // button, so the chooser would never open.
    f.command.SetSaveReport(1);
    KVX_SizeCommandTabG g(nullptr, &f.config, &f.user);
    g.FillTab(&f.command);
    g.GetFileEdit()->setText("/typed/by/hand");
    GuiScript script;
    script.ExpectFile(KVX_DialogRunner::ExistingDirectory, answer);
    g.GetBrowseButton()->click();
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QTEST(g.GetFileEdit()->text(), "shown");
  }

  // "..." edits the page's copy of the e-mail options; only an accepted
  // options dialog writes them into the command.
  void emailOptionsReachTheCommandOnlyOnOk_data() {
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("subject");
    QTest::newRow("Ok") << true << "Disk report";
    QTest::newRow("Cancel") << false << "Original subject";
  }
  void emailOptionsReachTheCommandOnlyOnOk() {
    QFETCH(bool, ok);
    CommandFixture f;
    f.command.SetSendReport(1);
    f.command.GetSendReportOptions()->SetSubject("Original subject");
    KVX_SizeCommandDlg dialog(nullptr, &f.config, &f.user, &f.options, &f.command);
    dialog.FillDialog(&f.command);
    // The cast is not checked at run time. It relies on the tab named "Advanced" being a
    // KVX_SizeCommandTabO.
    auto* o = static_cast<KVX_SizeCommandTabO*>(dialog.GetTab("Advanced"));
    GuiScript script;
    QString pageSubject;
    // This handler runs while the main dialog is open. The click opens the options dialog inside
    // it, which the second handler answers, so pageSubject is read after the options were accepted
    // but before the main dialog closes. Capturing by reference works because Run is called within
    // this same function.
    script.ExpectDialog("KVX_SizeCommandDlg", "", [&](QDialog&) {
      o->GetOptionsButton()->click();
      pageSubject = QString::fromUtf8(o->GetEmailOptions()->GetSubject());
      // The handler returns Reject in both rows, yet the Ok row needs Run to give 1. The result
      // comes from the button clicked here, not from the handler's return value.
      QTest::mouseClick(ok ? dialog.GetOkButton() : dialog.GetCancelButton(), Qt::LeftButton);
      return KVX_DialogHandler::Reject;
    });
    script.ExpectDialog("KVX_EmailOptionsDlg", "Send Report Options", [](QDialog& d) {
      QLineEdit* subject = d.findChild<QLineEdit*>();
      subject->setText("Disk report");
      return KVX_DialogHandler::Accept;
    });
    // Writing back is a separate step that happens only for result 1. On Cancel the page's copy
    // already holds "Disk report", but the command keeps "Original subject" because this call is
    // skipped.
    if (KVX_DialogRunner::Run(dialog) == 1) dialog.UpdateCommand(&f.command);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(pageSubject, QString("Disk report"));
    QTEST(QString::fromUtf8(f.command.GetSendReportOptions()->GetSubject()), "subject");
  }

  // ---- Exclude ----

  void excludeAdd() {
    CommandFixture f;
    KVX_SizeCommandTabE e(nullptr, &f.config);
    e.FillTab(&f.command);
    QCOMPARE(e.GetExcludeList()->topLevelItemCount(), 0);
    GuiScript script;
    // The answers are used up in order by the six clicks below. The first, second and fourth add
    // an entry; the third is a duplicate, the fifth is empty and the sixth is cancelled, which
    // leaves three rows.
    AnswerInput(script, "Add Exclude Directory", "/var/cache");
    AnswerInput(script, "Add Exclude Directory", "$HOME/build");
    AnswerInput(script, "Add Exclude Directory", "/var/cache");
    // The message belongs to the third answer and has to be listed between it and the fourth,
    // because it appears before the next click.
    script.ExpectBox("Message", QMessageBox::Ok);
    AnswerInput(script, "Add Exclude Directory", "/VAR/cache");  // exact comparison: another entry
    script.ExpectDialog("KVX_InputDlg", "Add Exclude Directory", nullptr);  // accepted empty: nothing
    script.ExpectDialog("KVX_InputDlg", "Add Exclude Directory", [](QDialog& d) {
      d.findChild<QLineEdit*>()->setText("/cancelled");
      return KVX_DialogHandler::Reject;
    });
    for (int i = 0; i < 6; ++i) e.GetAddButton()->click();
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(script.Boxes().size(), 1);
    QCOMPARE(script.Boxes()[0].text, QString("The specified exclude directory already exists."));
    QTreeWidget* list = e.GetExcludeList();
    QCOMPARE(ColumnTexts(list, 1), (QStringList{"/var/cache", "$HOME/build", "/VAR/cache"}));
    const QImage folder = ResourceImage(":/images/folder_16px.png");
    const QImage action = ResourceImage(":/images/folder_action_16px.png");
    // If both resources gave the same picture, the icon comparisons below would pass whatever icon
    // a row had.
    QVERIFY(folder != action);
    QCOMPARE(IconImage(list->topLevelItem(0)->icon(0)), folder);
    // The entry starting with "$" carries the action icon, while plain paths carry the folder.
    QCOMPARE(IconImage(list->topLevelItem(1)->icon(0)), action);
    QCOMPARE(IconImage(list->topLevelItem(2)->icon(0)), folder);
  }

  // The editor keeps no length of its own: a path of 4,095 bytes (letters
  // of one, three and four bytes) is the entry and the command's whole; one
  // letter more is refused by name with the editor kept open, where it was
  // cut to another path before.
  void excludeTakesPathsToTheirLimit_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("refusal");
    // The four-byte letter is a surrogate pair, so it counts as two in a QString but as four bytes
    // in UTF-8. A limit counted in QString units would judge these rows wrongly.
    const QString three(QChar(0x20AC)), four = QString::fromUcs4(U"\U0001F600");
    const QString refusal = "The directory is too long: at most 4,095 bytes.";
    QTest::newRow("4,095 x 1") << "/" + QString(4094, 'x') << "";
    // 3 + 1364 x 3 = 4095 bytes, exactly the limit.
    QTest::newRow("4,095 with 3-byte letters") << "/xx" + three.repeated(1364) << "";
    // 3 + 1023 x 4 = 4095 bytes as well, though the QString has just 3 + 2046 = 2049 units.
    QTest::newRow("4,095 with 4-byte letters") << "/xx" + four.repeated(1023) << "";
    QTest::newRow("4,096 x 1") << "/" + QString(4095, 'x') << refusal;
    // The last letter starts within the limit's reach but brings the path to 4098 bytes. It must
    // be refused as a whole, not dropped so that the rest is accepted.
    QTest::newRow("4,095 x 1 + 3-byte letter") << "/" + QString(4094, 'x') + three << refusal;
    QTest::newRow("4,095 with 4-byte letters + 1") << "/xx" + four.repeated(1023) + "x" << refusal;
  }
  void excludeTakesPathsToTheirLimit() {
    QFETCH(QString, path);
    QFETCH(QString, refusal);
    CommandFixture f;
    KVX_SizeCommandTabE e(nullptr, &f.config);
    e.FillTab(&f.command);
    GuiScript script;
    bool openAfterOk = false;
    script.ExpectDialog("KVX_InputDlg", "Add Exclude Directory", [&](QDialog& d) {
      d.findChild<QLineEdit*>()->setText(path);
      // Ok is clicked inside the handler instead of being left to its return value, so that the
      // handler can see whether the dialog survived the click. A dialog still visible has refused
      // the path, and Reject then closes it; otherwise it was already accepted.
      QTest::mouseClick(d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
      openAfterOk = d.isVisible();
      return openAfterOk ? KVX_DialogHandler::Reject : KVX_DialogHandler::Accept;
    });
    if (!refusal.isEmpty()) script.ExpectBox("Warning", QMessageBox::Ok);
    e.GetAddButton()->click();
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    e.UpdateCommand(&f.command);
    if (!refusal.isEmpty()) {
      QVERIFY(openAfterOk);
      // value(0) gives an empty entry when no box was recorded, so the comparison fails cleanly
      // where an index would be out of range.
      QCOMPARE(script.Boxes().value(0).text, refusal);
      QCOMPARE(f.command.GetExcludeDirs()->GetFieldCount(), 0u);
      return;
    }
    QCOMPARE(ColumnTexts(e.GetExcludeList(), 1), QStringList{path});
    QCOMPARE(f.command.GetExcludeDirs()->GetFieldCount(), 1u);
    QCOMPARE(QString::fromUtf8(f.command.GetExcludeDirs()->GetHead()->GetName()), path);
  }

  void excludeEdit_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<int>("boxes");
    // The edited row must not count as a duplicate of itself, so confirming the text unchanged
    // brings no message.
    QTest::newRow("own text: nothing") << "/b" << QStringList{"/a", "/b", "$C"} << 0;
    // "$C" belongs to the third row, so the second keeps "/b" and one message appears.
    QTest::newRow("another entry's text: message") << "$C" << QStringList{"/a", "/b", "$C"} << 1;
    QTest::newRow("new text") << "$D" << QStringList{"/a", "$D", "$C"} << 0;
  }
  void excludeEdit() {
    QFETCH(QString, answer);
    QFETCH(int, boxes);
    CommandFixture f;
    for (const char* dir : {"/a", "/b", "$C"}) f.command.AddExcludeDir(dir);
    KVX_SizeCommandTabE e(nullptr, &f.config);
    e.FillTab(&f.command);
    QTreeWidget* list = e.GetExcludeList();
    QTreeWidgetItem* row = list->topLevelItem(1);
    // The icon is taken before the edit. In the "$D" row the text gains a leading "$", yet the
    // plain icon is still wanted afterwards, so an edit does not choose the icon anew as adding
    // does.
    const QImage icon = IconImage(row->icon(0));
    GuiScript script;
    QString shownText;
    script.ExpectDialog("KVX_InputDlg", "Edit Exclude Directory", [&](QDialog& d) {
      auto* edit = d.findChild<QLineEdit*>();
      shownText = edit->text();
      edit->setText(answer);
      return KVX_DialogHandler::Accept;
    });
    if (boxes > 0) script.ExpectBox("Message", QMessageBox::Ok);
    // The row is made current first and the signal is then emitted directly, so the edit runs
    // without a shown window or real mouse events.
    list->setCurrentItem(row);
    emit list->itemDoubleClicked(row, 1);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(shownText, QString("/b"));
    QCOMPARE(script.Boxes().size(), boxes);
    QTEST(ColumnTexts(list, 1), "after");
    QCOMPARE(IconImage(row->icon(0)), icon);  // the icon stays with the entry
  }

  // Deleting needs a selection; Ok then rewrites the command's object in
  // list order, deleted entries gone.
  void excludeDeleteAndRewrite() {
    CommandFixture f;
    for (const char* dir : {"/a", "$B", "/c"}) f.command.AddExcludeDir(dir);
    KVX_SizeCommandTabE e(nullptr, &f.config);
    e.FillTab(&f.command);
    QTreeWidget* list = e.GetExcludeList();
    e.GetDeleteButton()->click();  // nothing selected
    QCOMPARE(ColumnTexts(list, 1), (QStringList{"/a", "$B", "/c"}));
    list->setCurrentItem(list->topLevelItem(0));
    e.GetDeleteButton()->click();
    QCOMPARE(ColumnTexts(list, 1), (QStringList{"$B", "/c"}));
    QCOMPARE(IconImage(list->topLevelItem(0)->icon(0)), ResourceImage(":/images/folder_action_16px.png"));
    GuiScript script;
    // The entry deleted above is added again and lands at the end. The command held it first, so
    // the order "$B", "/c", "/a" can only result from rewriting the object, not from adding what
    // is missing.
    AnswerInput(script, "Add Exclude Directory", "/a");
    e.GetAddButton()->click();
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    e.UpdateCommand(&f.command);
    QStringList stored;
    for (KVX_Field* field = f.command.GetExcludeDirs()->GetHead(); field != nullptr; field = field->GetNext()) {
      // The preset text separates three outcomes: "=" is a field with an empty value, "=unset" a
      // field found without anything written to the buffer, and "=?" a failed lookup.
      char value[16] = "unset";
      stored << QString("%1=%2").arg(field->GetName(), f.command.GetExcludeDirs()->GetField(field->GetName(), value,
                                                                                            sizeof(value))
                                                             ? value
                                                             : "?");
    }
    QCOMPARE(stored, (QStringList{"$B=", "/c=", "/a="}));
  }

  void excludeEmptyStaysEmpty() {
    CommandFixture f;
    KVX_SizeCommandTabE e(nullptr, &f.config);
    e.FillTab(&f.command);
    e.UpdateCommand(&f.command);
    // An empty list must leave no field at all, not one with an empty name.
    QCOMPARE(f.command.GetExcludeDirs()->GetFieldCount(), 0u);
  }

  // Directories on the server cannot be browsed from here.
  void excludeBrowseFlag_data() {
    QTest::addColumn<uint>("productType");
    QTest::addColumn<int>("browse");
    QTest::newRow("server product") << static_cast<uint>(KVP_PRODUCT_TYPE) << 0;
    QTest::newRow("space monitors") << 116u << 1;
  }
  void excludeBrowseFlag() {
    QFETCH(uint, productType);
    // The page gets just a configuration and is never filled, so the flag has to be settled in its
    // constructor from the product type.
    KVP_Config config(productType);
    KVX_SizeCommandTabE e(nullptr, &config);
    QTEST(e.GetBrowseFlag(), "browse");
  }
};

// With Qt Widgets in use this macro creates a QApplication before the tests run, which the pages
// need. The moc output is included after it because the Q_OBJECT class is defined in this source
// file and must be complete at that point.
QTEST_MAIN(TstCommandPages)
#include "tst_command_pages.moc"
