// The hosts chart as pie and as bars, and the users chart, over a sample
// report view of three hosts and their file owners.
#include <QComboBox>
#include <cstdio>
#include <memory>
#include <vector>

#include "libqvmodel/base/KVX_UserList.h"
#include "libqvmodel/report/KVX_SizeReportInfo.h"
#include "libqvcore/reports/KVX_SizeReportUser.h"
#include "libqvcore/reports/KVX_SizeReportView.h"
#include "qvconsole/reportsui/KVX_SizeHostsDlg.h"
#include "qvconsole/reportsui/KVX_SizeUsersDlg.h"
#include "tools/qv_shots/shots.h"

namespace {

// The order matters: the position of a name sets the divisor of its share below, so root starts
// from half of a report and backup, the ninth, from a tenth.
const char* const kOwners[] = {"root", "alice", "bob", "carol", "dave", "erin", "frank", "grace", "backup"};

// Views outlive the windows shown over them.
KVX_SizeReportView* NewView() {
  static std::vector<std::unique_ptr<KVX_SizeReportView>> views;
  // Each call builds its own view, so what one window does to its hosts or users does not show in
  // another shot.
  views.push_back(std::make_unique<KVX_SizeReportView>(nullptr, 0));
  KVX_SizeReportView* view = views.back().get();
  const struct {
    const char* host;
    const char* signature;
    const char* description;
    const char* label;
    uint64_t gb;
  } inputs[] = {
      {"fileserver", "sig-share", "/srv/share", "nightly", 612},
      {"fileserver", "sig-home", "/home", "weekly", 214},
      {"buildhost", "sig-build", "/var/build", "nightly", 295},
      {"mailhost", "sig-mail", "/var/mail", "nightly", 88},
      {"webfront", "sig-www", "/var/www", "nightly", 41},
      {"archive-with-a-rather-long-host-name", "sig-arch", "/archive", "nightly", 12},
  };
  // The same number is stored in the record and used as its key in the list; the increment comes
  // last so that both agree.
  uint32_t id = 0;
  for (const auto& in : inputs) {
    auto* record = new KVX_SizeReportInfo();
    record->SetReportId(id);
    record->SetHostName(in.host);
    record->SetInputSignature(in.signature);
    record->SetInputDescription(in.description);
    record->SetLabel(in.label);
    record->SetCommandName("Nightly");
    record->SetTotalSpace(in.gb << 30);
    record->SetTotalFiles(static_cast<uint32_t>(in.gb * 2417));
    record->SetDate("2026-12-12");
    record->SetTime("02:00:00");
    view->GetReports()->AddItemToTail(record, id++);
  }
  // This must come before the owner loops, which walk the hosts and inputs that the analysis makes
  // from the reports.
  view->AnalyzeReports(nullptr, KVX_VIEW_ANALYSIS_HOSTS);
  // Owners of every input's report: shares that shrink down the list.
  uint32_t seed = 7;
  for (auto* h = view->GetHosts()->GetHead(); h != nullptr; h = h->GetNext())
    for (auto* in = h->GetPayload()->GetInputs()->GetHead(); in != nullptr; in = in->GetNext()) {
      KVX_SizeReportInfo* report = nullptr;
      // The last report of the input is fetched through the pointer and then used unchecked, so
      // every input needs at least one report. The table gives each signature exactly one.
      in->GetPayload()->GetReports()->GetTailItem(&report);
      auto* list = new KVX_UserList();
      // The report id ties this owner list to the report it was counted from.
      list->SetReportId(report->GetReportId());
      for (uint32_t u = 0; u < sizeof kOwners / sizeof kOwners[0]; ++u) {
        // A fixed start value and unsigned arithmetic that wraps at 32 bits give the same sequence
        // on every run, so the charts come out the same each time.
        seed = seed * 1103515245u + 12345u;
        KVX_UserInfo* info = nullptr;
        list->AddUser(kOwners[u], &info);
        // The base share shrinks with u and is then divided by 1, 2 or 3. The first step from seed
        // 7 gives 3429651764, whose remainder by 3 is 2, so root on the first list gets half of
        // the space divided by 3, a sixth.
        info->SetTotalSpace((report->GetTotalSpace() / (u + 2)) / (1 + seed % 3));
        // The file count leaves out the random divisor, so it falls steadily down the list while
        // the space jumps about.
        info->SetTotalFiles(report->GetTotalFiles() / (u + 2));
      }
      in->GetPayload()->GetUserLists()->AddItemToTail(list);
    }
  // User ids start at 1 and, as with the reports, serve as the key too. The names are the ones
  // used in the owner lists, so users and lists can be matched by name.
  uint32_t userId = 1;
  for (const char* name : kOwners) {
    auto* user = new KVX_SizeReportUser(name);
    user->SetUserId(userId);
    view->GetUsers()->AddItemToTail(user, name, userId++);
  }
  return view;
}

}  // namespace

QV_SHOT(client_hosts_pie) {
  auto* dialog = new KVX_SizeHostsDlg(nullptr, nullptr, nullptr, NewView());
  dialog->resize(980, 560);
  dialog->FillDialog();
  return dialog;
}

QV_SHOT(client_hosts_bars) {
  auto* dialog = new KVX_SizeHostsDlg(nullptr, nullptr, nullptr, NewView());
  dialog->resize(980, 560);
  dialog->FillDialog();
  // The combo box is looked up by its object name, so renaming it in the dialog would make this
  // lookup return null. The change comes after the filling, so the window is switched from pie to
  // bars with its data in place.
  dialog->findChild<QComboBox*>("type")->setCurrentIndex(1);
  return dialog;
}

QV_SHOT(client_users_pie) {
  // This window needs both parts that the view adds after the analysis: the owner lists of the
  // inputs and the list of users.
  auto* dialog = new KVX_SizeUsersDlg(nullptr, nullptr, nullptr, NewView());
  dialog->resize(980, 600);
  dialog->FillDialog();
  return dialog;
}
