// The hosts chart dialog over a local report view: which reports count for
// each host, the selection texts, the generated and edited chart texts,
// host toggles, display names, the copied picture and the saved PDF report.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>
#include <cstdio>
#include <map>
#include <string>

#include "libtrestleui/KVX_DialogRunner.h"
#include "qvconsole/reportsui/KVX_SizeHostsDlg.h"
#include "libplinth/KVX_Text.h"
#include "tests/common/gui_script.h"
#include "tests/qvconsole/report_view_fixture.h"

namespace {

// Three hosts over four inputs and four labels:
//   alpha /data nightly: 100 then 400 (files 10, 40); /home weekly: 60 (files 6)
//   beta  /data nightly: 80 (files 8); /tmp without a label: 1000
//   gamma /arch archive: 0; /mon monthly: 30 (files 3)
void FillHostsView(KVX_SizeReportView* view) {
  // Each row gives host, signature, path, label, files, bytes, date and time. The two alpha /data
  // rows share a host and signature, so the later one replaces the earlier in the sums: alpha is
  // 400 + 60 = 460 bytes, not 560.
  AddFixtureReports(view, {
                              {"alpha", "sig-data", "/data", "nightly", 10, 100, "2024-05-01", "10:00:00"},
                              {"alpha", "sig-data", "/data", "nightly", 40, 400, "2024-05-02", "10:00:00"},
                              {"alpha", "sig-home", "/home", "weekly", 6, 60, "2024-05-02", "11:00:00"},
                              {"beta", "sig-data", "/data", "nightly", 8, 80, "2024-05-02", "12:00:00"},
                              {"beta", "sig-tmp", "/tmp", "", 100, 1000, "2024-05-02", "12:30:00"},
                              {"gamma", "sig-arch", "/arch", "archive", 0, 0, "2024-05-03", "09:00:00"},
                              {"gamma", "sig-mon", "/mon", "monthly", 3, 30, "2024-05-03", "09:30:00"},
                          });
  view->AnalyzeReports(nullptr, KVX_VIEW_ANALYSIS_HOSTS);
}

// Sets the flag of the entries of that name ("" for the unnamed entry of
// reports without a label).
template <typename T>
void Select(KVX_List<T*>* list, const char* name, int selected) {
  // The flag is set on every entry of that name, and an entry with a null name matches "". Only
  // the view's flag changes here, so a chart already drawn stays as it was until UpdateChart runs.
  for (auto* item = list->GetHead(); item != nullptr; item = item->GetNext())
    if (strcmp(item->GetName() != nullptr ? item->GetName() : "", name) == 0) item->GetPayload()->selected = selected;
}

// One dialog over its own filled view. Construction leaves the dialog unfilled and hidden, which
// the clipboard test relies on; the other tests call Fill first.
struct HostsDialog {
  KVX_SizeReportView view{nullptr, 0};
  KVX_SizeHostsDlg* dialog = nullptr;
  // Null until Fill has run, so tests that touch the host rows must fill the dialog first.
  QTreeWidget* hosts = nullptr;

  HostsDialog() {
    FillHostsView(&view);
    dialog = new KVX_SizeHostsDlg(nullptr, nullptr, nullptr, &view);
  }
  // The destructor body runs before the members are destroyed, so the dialog goes while the view
  // it was given still exists.
  ~HostsDialog() { delete dialog; }
  void Fill() {
    dialog->FillDialog();
    dialog->show();
    // A failed QVERIFY returns from Fill alone, not from the test that called it, and hosts would
    // then still be null.
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    hosts = dialog->findChild<QTreeWidget*>("hosts");
  }
  // Name -> value of the chart data, in its order.
  std::map<std::string, uint64_t> Values() {
    // The map sorts by name, so comparisons with it check names and values but not the order of
    // the bars or slices. Two chart entries with the same name would show as one, holding the
    // later value.
    std::map<std::string, uint64_t> out;
    for (auto* item = dialog->GetChartData()->GetValueList()->GetHead(); item != nullptr; item = item->GetNext())
      out[item->GetPayload()->name] = item->GetPayload()->value;
    return out;
  }
  QString Text(const char* name) { return dialog->findChild<QLineEdit*>(name)->text(); }
  QComboBox* Box(const char* name) { return dialog->findChild<QComboBox*>(name); }
  void Click(const char* text) {
    // A button is found by its visible text or by its object name, and the first match is clicked.
    // The click returns only after its handler has, so dialogs the handler opens must be scripted
    // before this call.
    for (QToolButton* button : dialog->findChildren<QToolButton*>())
      if (button->text() == text || button->objectName() == text) return button->click();
    QFAIL(text);
  }
};

using Values = std::map<std::string, uint64_t>;

}  // namespace

// Each test builds its own HostsDialog, so flags, names and chart texts do not carry over from one
// to the next. The system clipboard is the one thing they share.
class TstHostsChart : public QObject {
  Q_OBJECT

 private slots:
  void sumsFollowInputsAndLabels() {
    HostsDialog d;
    QCOMPARE(d.dialog->windowTitle(), QString("Number of Files Per Host"));
    d.Fill();
    QCOMPARE(d.dialog->windowTitle(), QString("Disk Space Usage Per Host"));
    // Last report of each input; the unlabelled /tmp never counts; gamma's 0 stays charted.
    QCOMPARE(d.Values(), (Values{{"alpha", 460}, {"beta", 80}, {"gamma", 30}}));
    // Index 1 charts file counts from the same reports as index 0 charts bytes: alpha is 40 + 6 =
    // 46.
    d.Box("mode")->setCurrentIndex(1);
    QCOMPARE(d.Values(), (Values{{"alpha", 46}, {"beta", 8}, {"gamma", 3}}));
    QCOMPARE(d.dialog->windowTitle(), QString("Number of Files Per Host"));
    d.Box("mode")->setCurrentIndex(0);

    // A deselected input is skipped; an input whose signature the view does
    // not list counts whatever is selected.
    Select(d.view.GetInputs(), "sig-data", 0);
    // The view's entry no longer carries sig-home while the report still does. Name and signature
    // are both changed, so neither leads back to the report.
    d.view.GetInputs()->ChangeItemName("sig-home", "renamed");
    // The size 8 is the seven letters of the new signature and its terminator.
    KVX_StrnCpy(d.view.GetInputs()->GetListItem("renamed")->GetPayload()->signature, "renamed", 8);
    Select(d.view.GetInputs(), "renamed", 0);
    // Select bypasses the dialog, so the chart has to be told to sum again.
    d.dialog->UpdateChart(1);
    // Without sig-data alpha loses 400 and keeps the 60 of /home, although the renamed entry is
    // deselected. Beta has nothing left to count but stays on the chart with 0.
    QCOMPARE(d.Values(), (Values{{"alpha", 60}, {"beta", 0}, {"gamma", 30}}));
    // A host whose labels are all unselected is charted with 0.
    Select(d.view.GetLabels(), "monthly", 0);
    d.dialog->UpdateChart(1);
    // Gamma's 30 bytes came from the monthly report alone. Its archive label is still selected,
    // but that report adds 0.
    QCOMPARE(d.Values(), (Values{{"alpha", 60}, {"beta", 0}, {"gamma", 0}}));
    QVERIFY(QRegularExpression("^Date: .+ \\| Time: .+ \\| Disk Space Usage Per Host$")
                .match(d.dialog->GetChartData()->GetFooter())
                .hasMatch());
  }

  void selectionTexts_data() {
    QTest::addColumn<QStringList>("inputsOff");
    QTest::addColumn<QStringList>("labelsOff");
    QTest::addColumn<QString>("inputs");
    QTest::addColumn<QString>("labels");
    QTest::newRow("all") << QStringList{} << QStringList{} << "All Disks and Directories" << "All Report Labels";
    // Of five inputs one is off, leaving 4; of five labels two are off, leaving 3.
    QTest::newRow("one off") << QStringList{"sig-data"} << QStringList{"archive", "monthly"}
                             << "4 Directories Selected" << "3 Labels Selected";
    // Four of five are off on both sides, the unnamed label among them, so this row checks the
    // singular wording.
    QTest::newRow("one on") << QStringList{"sig-data", "sig-home", "sig-tmp", "sig-arch"}
                            << QStringList{"archive", "weekly", "monthly", ""} << "1 Directory Selected"
                            << "1 Label Selected";
    QTest::newRow("two on") << QStringList{"sig-data", "sig-home", "sig-tmp"} << QStringList{} << "2 Directories Selected"
                            << "All Report Labels";
    QTest::newRow("none") << QStringList{"sig-data", "sig-home", "sig-tmp", "sig-arch", "sig-mon"} << QStringList{}
                          << "0 Directories Selected" << "All Report Labels";
  }

  void selectionTexts() {
    QFETCH(QStringList, inputsOff);
    QFETCH(QStringList, labelsOff);
    QFETCH(QString, inputs);
    QFETCH(QString, labels);
    HostsDialog d;
    d.Fill();
    QCOMPARE(int(d.view.GetInputs()->Count()), 5);
    QCOMPARE(int(d.view.GetLabels()->Count()), 5);  // with the unnamed entry of /tmp
    // The lambdas below capture by reference and run inside the clicks, while the fetched lists
    // and the dialog are still in scope.
    GuiScript script;
    // The pickers change the view's flags; here the test does it for them.
    script.ExpectDialog("KVX_SizeInputsDlg", "", [&](QDialog&) {
      for (const QString& name : inputsOff) Select(d.view.GetInputs(), name.toUtf8().constData(), 0);
      // The picker is rejected, yet the new text is expected: it has to follow the view's flags
      // whatever way the picker closes.
      return KVX_DialogHandler::Reject;
    });
    script.ExpectDialog("KVX_SizeLabelsDlg", "", [&](QDialog&) {
      for (const QString& name : labelsOff) Select(d.view.GetLabels(), name.toUtf8().constData(), 0);
      return KVX_DialogHandler::Reject;
    });
    d.Click("pickInputs");
    d.Click("pickLabels");
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(d.Text("inputs"), inputs);
    // The fixture's unlabelled /tmp report is never counted, and the text says so.
    QCOMPARE(d.Text("labels"), labels + ", 1 Report Without a Label Not Counted");
  }

  void chartTextsAndType() {
    HostsDialog d;
    d.Fill();
    GuiScript script;
    script.ExpectDialog("KVX_ChartOptionsDlg", "", [](QDialog& options) {
      // The header is taken as the first line edit found, so this depends on the order of the
      // fields in the options dialog.
      const QList<QLineEdit*> edits = options.findChildren<QLineEdit*>();
      edits[0]->setText("Edited Header");
      return KVX_DialogHandler::Accept;
    });
    d.Click("Edit Chart Options ...");
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(QString(d.dialog->GetChartData()->GetTitle()), QString("Edited Header"));
    d.Box("type")->setCurrentIndex(1);  // pie to bars keeps it
    QCOMPARE(QString(d.dialog->GetChartData()->GetTitle()), QString("Edited Header"));
    d.Box("mode")->setCurrentIndex(1);  // a mode change restores the generated texts
    QCOMPARE(QString(d.dialog->GetChartData()->GetTitle()), QString("Number of Files Per Host"));
  }

  void hostTogglesAndDisplayNames() {
    HostsDialog d;
    d.Fill();
    QTreeWidgetItem* beta = d.hosts->topLevelItem(1);
    d.hosts->setCurrentItem(beta);
    beta->setSelected(true);
    d.dialog->HostSelected(beta, 1);  // the text column does not toggle
    QCOMPARE(int(d.Values().size()), 3);
    d.dialog->HostSelected(beta, 0);
    // An unchecked host leaves the chart altogether, unlike a host with nothing to count, which
    // stays with 0.
    QCOMPARE(d.Values(), (Values{{"alpha", 460}, {"gamma", 30}}));
    // The row is fetched again by its index, so the check does not depend on the earlier pointer
    // still being the row shown.
    QCOMPARE(d.hosts->topLevelItem(1)->checkState(0), Qt::Unchecked);
    d.dialog->UnselectAllHosts();
    QCOMPARE(int(d.Values().size()), 0);
    d.dialog->SelectAllHosts();
    QCOMPARE(int(d.Values().size()), 3);

    QTreeWidgetItem* alpha = d.hosts->topLevelItem(0);
    d.hosts->setCurrentItem(alpha);
    alpha->setSelected(true);
    GuiScript script;
    script.ExpectDialog("KVX_EntryDlg", "Enter Host Display Name", [](QDialog& entry) {
      // An empty name is accepted in the entry dialog, so the refusal must come afterwards, as the
      // message box expected next.
      entry.findChild<QLineEdit*>()->clear();
      return KVX_DialogHandler::Accept;
    });
    script.ExpectBox("Message", QMessageBox::Ok);
    d.dialog->SetHostDisplayName();
    d.hosts->setCurrentItem(d.hosts->topLevelItem(0));
    d.hosts->topLevelItem(0)->setSelected(true);
    script.ExpectDialog("KVX_EntryDlg", "Enter Host Display Name", [](QDialog& entry) {
      entry.findChild<QLineEdit*>()->setText("Main Server");
      return KVX_DialogHandler::Accept;
    });
    d.dialog->SetHostDisplayName();
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    // Two attempts but one box: only the empty name is complained about.
    QCOMPARE(script.Boxes().size(), 1);
    QCOMPARE(script.Boxes()[0].text, QString("Please, specify a valid host display name."));
    QCOMPARE(d.hosts->topLevelItem(0)->text(1), QString("Main Server"));
    // The display name replaces alpha as the chart's name for the host, and its sum stays 460.
    QCOMPARE(d.Values(), (Values{{"Main Server", 460}, {"beta", 80}, {"gamma", 30}}));
  }

  // Copy before any picture was drawn puts an empty image on the clipboard
  // (what was there before is gone); once drawn, the picture shown.
  void copyBeforeAnyPictureCopiesAnEmptyImage() {
    HostsDialog d;
    QImage earlier(8, 8, QImage::Format_RGB32);
    earlier.fill(Qt::red);
    QApplication::clipboard()->setImage(earlier);
    // Proves the clipboard held a picture, so the null image found later can only come from the
    // copy.
    QVERIFY(!QApplication::clipboard()->image().isNull());
    GuiScript script;
    script.ExpectBox("Message", QMessageBox::Ok);
    d.Click("Copy To Clipboard ...");
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(script.Boxes()[0].text, QString("Chart image copied to the clipboard."));
    QVERIFY(QApplication::clipboard()->image().isNull());

    d.Fill();
    const QPixmap shown = d.dialog->findChild<QLabel*>("chart")->pixmap();
    QVERIFY(!shown.isNull());
    script.ExpectBox("Message", QMessageBox::Ok);
    d.Click("Copy To Clipboard ...");
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(QApplication::clipboard()->image(), shown.toImage());
  }

  void copyAndSavePdf() {
    HostsDialog d;
    d.Fill();
    QTemporaryDir dir;
    const QString path = dir.filePath("hosts.pdf");
    GuiScript script;
    script.ExpectBox("Message", QMessageBox::Ok);
    script.ExpectFile(KVX_DialogRunner::SaveFile, path);
    // The expectations stand in the order the clicks meet them: the copy message, the file dialog,
    // then the saved message.
    script.ExpectBox("Message", QMessageBox::Ok);
    d.Click("Copy To Clipboard ...");
    d.Click("Save PDF Report ...");
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(script.Boxes().size(), 2);
    QCOMPARE(script.Boxes()[0].text, QString("Chart image copied to the clipboard."));
    QCOMPARE(script.Boxes()[1].text, QString("Quorvella hosts report saved."));
    QString text;
    // The shell starts even where pdftotext is not installed; the text then stays empty and the
    // checks below fail. The lone dash sends the text to standard output, and the quotes keep a
    // path with spaces in one piece.
    if (FILE* pipe = popen(("pdftotext -layout '" + path.toStdString() + "' - 2>/dev/null").c_str(), "r")) {
      char buffer[4096];
      size_t n;
      while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text += QString::fromUtf8(buffer, int(n));
      pclose(pipe);
    }
    for (const char* want : {"Hosts Analysis Report", "Host Name", "File Count", "Disk Space"})
      QVERIFY2(text.contains(want), want);
  }
};

// Supplies main with a QApplication, which the widgets and the clipboard need. The moc include
// follows because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(TstHostsChart)
#include "tst_hosts_chart.moc"
