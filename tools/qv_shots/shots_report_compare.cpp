// The comparison options and the change report of two analyses of a file
// server's share a week apart.
#include <memory>
#include <vector>

#include "libplinth/KVX_Time.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvcore/writers/KVX_SizeChangeReport.h"
#include "qvconsole/reportsui/KVX_SizeChangeOptionsDlg.h"
#include "qvconsole/reportsui/KVX_SizeChangeReportDlg.h"
#include "tools/qv_shots/shots.h"

namespace {

// Change reports outlive the windows shown over them.
KVX_SizeChangeReport* NewChangeReport() {
  // The vector may move its unique_ptrs as it grows, but the reports stay where they are, so
  // earlier pointers hold.
  static std::vector<std::unique_ptr<KVX_SizeChangeReport>> reports;
  reports.push_back(std::make_unique<KVX_SizeChangeReport>(nullptr, nullptr, nullptr));
  KVX_SizeChangeReport* changes = reports.back().get();
  // These two exist only to give UpdateResults a pair of times and totals, and are gone when the
  // function returns.
  KVX_SizeReport first(nullptr, nullptr, nullptr);
  KVX_SizeReport second(nullptr, nullptr, nullptr);
  // The two times are 604800 seconds apart, which is exactly 7 days.
  first.SetAbsTime(KVX_UnixToAbsTime(1795500000, 0));
  second.SetAbsTime(KVX_UnixToAbsTime(1796104800, 0));
  first.SetTotalSpace(48ull << 30);
  second.SetTotalSpace(53ull << 30);
  first.SetTotalFiles(182400);
  second.SetTotalFiles(190115);
  changes->UpdateResults(&first, &second);
  // The two rows without a name repeat the totals set above and must be kept equal to them: 48 to
  // 53 GiB is 5 GiB more, and 182400 to 190115 is 7715 files more. Sizes are shifted by 30 for GiB
  // or by 20 for MiB, and the ull suffix keeps the shift from overflowing an int.
  const struct {
    uint32_t type;
    const char* name;
    uint64_t value1, value2;
  } rows[] = {
      {0, nullptr, 48ull << 30, 53ull << 30},
      {1, nullptr, 182400, 190115},
      {2, "/srv/share", 48ull << 30, 53ull << 30},
      {2, "/srv/share/projects", 21ull << 30, 25ull << 30},
      {3, "/srv/share/projects", 80210, 86990},
      {2, "/srv/share/archive", 12ull << 30, 11ull << 30},
      {5, "/srv/share/projects/render-2026", 3ull << 30, 1},
      {6, "/srv/share/projects/render-2026/scene-final.mov", 2900ull << 20, 1},
      {4, "/srv/share/home/tom/mailbox.pst", 1800ull << 20, 2400ull << 20},
      {7, "/srv/share/archive/2019", 1ull << 30, 1},
      {8, "/srv/share/home/ann/old-backup.zip", 220ull << 20, 1},
      {6, "/srv/share/projects/notes.txt", 0, 1},
  };
  // Rows are added in table order, after UpdateResults has set the totals.
  for (const auto& row : rows) changes->AddChange(row.type, row.name, row.value1, row.value2);
  return changes;
}

}  // namespace

QV_SHOT(client_compare_options) {
  auto* dialog = new KVX_SizeChangeOptionsDlg(nullptr);
  // This dialog receives the report through FillDialog, while the one below takes it in its
  // constructor and is filled without arguments.
  dialog->FillDialog(NewChangeReport());
  return dialog;
}

QV_SHOT(client_compare_change_report) {
  auto* dialog = new KVX_SizeChangeReportDlg(nullptr, nullptr, nullptr, nullptr, NewChangeReport());
  dialog->FillDialog();
  return dialog;
}
