// The charts of a classification group as the results window's Charts
// button opens them: the classes of one group by disk space.
// The report comes before any Qt header: its name pool has a member named
// like a Qt keyword.
#include "libtrestle/cls/KVX_ClsReport.h"

#include <QTabWidget>

#include "libtrestleui/KVX_ChartDlg.h"
#include "tools/qv_shots/shots.h"

namespace {

// One group "Media" of six classes; lives as long as the program.
struct MediaGroup {
  KVX_ClsReport report;
  KVX_ClsResultsGroup* group = nullptr;

  MediaGroup() {
    report.SetPluginName("Media Library Classification");
    KVX_ClsResultsModule* module = report.GetResultsModule();
    module->SetModuleName("Media Library Classification");
    module->AddGroup("Media", nullptr, &group);
    const struct {
      const char* name;
      uint32_t files;
      uint64_t size;
    } classes[] = {
        {"Videos", 42, 61000000000ull}, {"Photos", 3800, 14500000000ull}, {"Music", 1250, 9800000000ull},
        {"Raw Images", 610, 7200000000ull}, {"Podcasts", 95, 2100000000ull}, {"Subtitles", 40, 3500000ull},
    };
    for (const auto& spec : classes) {
      KVX_ClsResultsClass* cls = nullptr;
      module->AddClass(spec.name, &cls);
      group->AddClass(cls);
      cls->SetFileCount(spec.files);
      cls->SetTotalSize(spec.size);
      group->SetFileCount(group->GetFileCount() + spec.files);
      group->SetTotalSize(group->GetTotalSize() + spec.size);
    }
  }
};

MediaGroup& Media() {
  static MediaGroup sample;
  return sample;
}

}  // namespace

QV_SHOT(dlg_cls_charts) {
  auto* dialog = new KVX_ChartDlg(nullptr, nullptr, nullptr);
  dialog->AddChart("Disk Space Usage Per Class", "Media", Media().group, 0, 0);
  dialog->AddChart("Number of Files Per Class", "Media", Media().group, 0, 1);
  dialog->FillDialog();
  dialog->resize(760, 520);
  return dialog;
}
