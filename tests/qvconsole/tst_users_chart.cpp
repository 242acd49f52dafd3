// The users chart dialog over a local report view: only each input's last
// user list with a selected label counts, for selected hosts and users;
// users without a share stay listed but are not charted.
#include <QComboBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>
#include <cstdio>
#include <map>
#include <string>

#include "libqvmodel/base/KVX_UserList.h"
#include "libqvcore/reports/KVX_SizeReportUser.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "qvconsole/reportsui/KVX_SizeUsersDlg.h"
#include "tests/common/gui_script.h"
#include "tests/qvconsole/report_view_fixture.h"

namespace {

// One user's entry for AddUserList, which copies the two numbers into the user's total files and
// total space. Chart mode 1 is checked against the files and mode 0 against the space.
struct Owner {
  const char* name;
  uint32_t files;
  uint64_t space;
};

// Both host and signature must match, because the fixture uses "sig-data" on alpha and on beta. If
// nothing matches, no list is added and no error is raised, so a misspelt name only shows up later
// as wrong chart values.
void AddUserList(KVX_SizeReportView* view, const char* host, const char* signature, uint32_t reportId,
                 const std::vector<Owner>& owners) {
  for (auto* h = view->GetHosts()->GetHead(); h != nullptr; h = h->GetNext()) {
    if (strcmp(h->GetPayload()->GetHostName(), host) != 0) continue;
    for (auto* in = h->GetPayload()->GetInputs()->GetHead(); in != nullptr; in = in->GetNext()) {
      if (strcmp(in->GetPayload()->GetInputSignature(), signature) != 0) continue;
      auto* list = new KVX_UserList();
      list->SetReportId(reportId);
      for (const Owner& owner : owners) {
        KVX_UserInfo* info = nullptr;
        // AddUser hands back the new entry through info, and the totals are then written into it
        // directly.
        list->AddUser(owner.name, &info);
        info->SetTotalFiles(owner.files);
        info->SetTotalSpace(owner.space);
      }
      // Appending to the tail makes call order matter: the list added last for an input is the one
      // expected to count.
      in->GetPayload()->GetUserLists()->AddItemToTail(list);
    }
  }
}

// alpha /data nightly: an older list (ann 1000) and the last one (ann 100,
// bob 50, ghost 999 who is not a user of the view); alpha /home weekly: bob
// 30, carl 0; beta /data nightly: ann 20. Users ann, bob, carl, dave.
void FillUsersView(KVX_SizeReportView* view) {
  AddFixtureReports(view, {
                              {"alpha", "sig-data", "/data", "nightly", 10, 100, "2024-05-01", "10:00:00"},
                              {"alpha", "sig-data", "/data", "nightly", 40, 400, "2024-05-02", "10:00:00"},
                              {"alpha", "sig-home", "/home", "weekly", 6, 60, "2024-05-02", "11:00:00"},
                              {"beta", "sig-data", "/data", "nightly", 8, 80, "2024-05-02", "12:00:00"},
                          });
  // This has to come before the AddUserList calls, which look up the view's hosts and inputs and
  // skip whatever they cannot find.
  view->AnalyzeReports(nullptr, KVX_VIEW_ANALYSIS_HOSTS);
  // The report ids 0 to 3 follow the order of the fixture rows above. This list goes in before the
  // one for report 1 on the same input, so ann's 1000 must never reach the chart.
  AddUserList(view, "alpha", "sig-data", 0, {{"ann", 9, 1000}});
  AddUserList(view, "alpha", "sig-data", 1, {{"ann", 1, 100}, {"bob", 2, 50}, {"ghost", 7, 999}});
  AddUserList(view, "alpha", "sig-home", 2, {{"bob", 3, 30}, {"carl", 0, 0}});
  AddUserList(view, "beta", "sig-data", 3, {{"ann", 4, 20}});
  uint32_t id = 1;
  for (const char* name : {"ann", "bob", "carl", "dave"}) {
    auto* user = new KVX_SizeReportUser(name);
    user->SetUserId(id);
    // The user is stored under the same id it was just given, and only then does id advance, so
    // ann to dave get 1 to 4.
    view->GetUsers()->AddItemToTail(user, name, id++);
  }
}

using Values = std::map<std::string, uint64_t>;

// Owns a filled view and a shown dialog on top of it. The view is filled before the dialog is
// built, and the destructor deletes the dialog while the view member it points to still exists.
struct UsersDialog {
  KVX_SizeReportView view{nullptr, 0};
  KVX_SizeUsersDlg* dialog = nullptr;
  QTreeWidget* users = nullptr;
  QTreeWidget* hosts = nullptr;

  UsersDialog() {
    FillUsersView(&view);
    dialog = new KVX_SizeUsersDlg(nullptr, nullptr, nullptr, &view);
    dialog->FillDialog();
    dialog->show();
    // The lookup goes by object name and yields null if the dialog renames its trees; the tests
    // use both pointers unchecked.
    users = dialog->findChild<QTreeWidget*>("users");
    hosts = dialog->findChild<QTreeWidget*>("hosts");
  }
  ~UsersDialog() { delete dialog; }
  // Collects the chart data by name, so comparisons ignore the order of the slices. Two slices
  // with one name would collapse into the later value.
  Values Chart() {
    Values out;
    for (auto* item = dialog->GetChartData()->GetValueList()->GetHead(); item != nullptr; item = item->GetNext())
      out[item->GetPayload()->name] = item->GetPayload()->value;
    return out;
  }
  void Toggle(QTreeWidget* list, int row) {
    QTreeWidgetItem* item = list->topLevelItem(row);
    list->setCurrentItem(item);
    item->setSelected(true);
    // Selecting an item from code does not emit itemClicked, so the signal is sent by hand to
    // imitate a user's click.
    emit list->itemClicked(item, 0);
  }
};

}  // namespace

// Each test builds its own UsersDialog, so deselected hosts, changed labels and new display names
// do not carry over to the next test.
class TstUsersChart : public QObject {
  Q_OBJECT

 private slots:
  void sharesFollowHostsLabelsAndUsers() {
    UsersDialog d;
    QCOMPARE(d.dialog->windowTitle(), QString("Disk Space Usage Per User"));
    // Older lists and users the view does not know add nothing; carl's 0 is not charted.
    QCOMPARE(d.Chart(), (Values{{"ann", 120}, {"bob", 80}}));
    // carl and dave have no slice but keep their rows.
    QCOMPARE(d.users->topLevelItemCount(), 4);
    d.dialog->findChild<QComboBox*>("mode")->setCurrentIndex(1);
    // File counts now: ann 1 + 4 and bob 2 + 3, both 5.
    QCOMPARE(d.Chart(), (Values{{"ann", 5}, {"bob", 5}}));
    d.dialog->findChild<QComboBox*>("mode")->setCurrentIndex(0);

    d.Toggle(d.hosts, 1);  // beta off
    // Without beta, ann loses 20 of her 120; bob has nothing there and stays at 80.
    QCOMPARE(d.Chart(), (Values{{"ann", 100}, {"bob", 80}}));
    for (auto* item = d.view.GetLabels()->GetHead(); item != nullptr; item = item->GetNext())
      if (item->GetName() != nullptr && strcmp(item->GetName(), "weekly") == 0) item->GetPayload()->selected = 0;
    // The label flag was changed in the view itself, not through a widget, so the chart has to be
    // refreshed explicitly. Dropping "weekly" removes bob's 30 from /home and leaves 50.
    d.dialog->UpdateChart(1);
    QCOMPARE(d.Chart(), (Values{{"ann", 100}, {"bob", 50}}));
    d.Toggle(d.users, 1);  // bob off
    QCOMPARE(d.Chart(), (Values{{"ann", 100}}));
    QCOMPARE(d.users->topLevelItem(1)->checkState(0), Qt::Unchecked);
    QCOMPARE(d.users->topLevelItemCount(), 4);
  }

  void displayNameMessages() {
    UsersDialog d;
    GuiScript script;
    // The expected dialogs and boxes are queued before any call that opens them, in the order of
    // the three calls below: user, host, user. The first two accept an empty name and expect a
    // message box; the third enters a valid one.
    for (const char* title : {"Enter User Display Name", "Enter Host Display Name"}) {
      script.ExpectDialog("KVX_EntryDlg", title, [](QDialog& entry) {
        entry.findChild<QLineEdit*>()->clear();
        return KVX_DialogHandler::Accept;
      });
      script.ExpectBox("Message", QMessageBox::Ok);
    }
    script.ExpectDialog("KVX_EntryDlg", "Enter User Display Name", [](QDialog& entry) {
      entry.findChild<QLineEdit*>()->setText("Ann Admin");
      return KVX_DialogHandler::Accept;
    });
    d.users->setCurrentItem(d.users->topLevelItem(0));
    d.users->topLevelItem(0)->setSelected(true);
    d.dialog->SetUserDisplayName();
    d.hosts->setCurrentItem(d.hosts->topLevelItem(0));
    d.hosts->topLevelItem(0)->setSelected(true);
    d.dialog->SetHostDisplayName();
    d.users->setCurrentItem(d.users->topLevelItem(0));
    d.users->topLevelItem(0)->setSelected(true);
    d.dialog->SetUserDisplayName();
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    // QCOMPARE leaves the test on failure, so this count also guards the indexing below.
    QCOMPARE(script.Boxes().size(), 2);
    QCOMPARE(script.Boxes()[0].text, QString("Please, specify a valid user display name."));
    QCOMPARE(script.Boxes()[1].text, QString("Please, specify a valid Host display name."));
    QCOMPARE(d.users->topLevelItem(0)->text(1), QString("Ann Admin"));
    // The new name replaces "ann" as the slice's name too, while her value stays 120.
    QCOMPARE(d.Chart(), (Values{{"Ann Admin", 120}, {"bob", 80}}));
  }

  void savesPdfReport() {
    UsersDialog d;
    QTemporaryDir dir;
    const QString path = dir.filePath("users.pdf");
    GuiScript script;
    script.ExpectFile(KVX_DialogRunner::SaveFile, path);
    script.ExpectBox("Message", QMessageBox::Ok);
    // The button is found by its exact text; if that changes, nothing is clicked and the scripted
    // file dialog never appears.
    for (QToolButton* button : d.dialog->findChildren<QToolButton*>())
      if (button->text() == "Save PDF Report ...") button->click();
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(script.Boxes().size(), 1);
    QCOMPARE(script.Boxes()[0].text, QString("Quorvella users report saved."));
    QString text;
    // pdftotext writes the page text to standard output. If the tool is not installed, text stays
    // empty and the final check fails.
    if (FILE* pipe = popen(("pdftotext -layout '" + path.toStdString() + "' - 2>/dev/null").c_str(), "r")) {
      char buffer[4096];
      size_t n;
      while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text += QString::fromUtf8(buffer, int(n));
      pclose(pipe);
    }
    QVERIFY2(text.contains("Users Analysis Report"), qPrintable(text.left(400)));
  }
};

QTEST_MAIN(TstUsersChart)
#include "tst_users_chart.moc"
