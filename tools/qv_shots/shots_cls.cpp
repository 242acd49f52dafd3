// The classification windows: the plug-in picker over three plug-ins, the
// results window at the top level and inside a group, and the export options.
// The report comes before any Qt header: its name pool has a member named
// like a Qt keyword.
#include "libtrestle/cls/KVX_ClsReport.h"

#include <QTreeWidget>

#include "libplinth/KVX_ConfigObj.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/classes/KVX_ClsModuleInfo.h"
#include "libqvmodel/classes/KVX_ClsModuleList.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvgui/commands/KVX_PluginSelectDlg.h"
#include "libqvgui/results/KVX_ClsResultsDlg.h"
#include "libtrestleui/KVX_ClsSaveReportDlg.h"
#include "tools/qv_shots/shots.h"

namespace {

// Lives as long as the program: the dialogs borrow all of it.
struct ClsSample {
  // The order of these three members matters: the user object is built from the addresses of the
  // other two, and members are initialized from top to bottom and destroyed in reverse.
  KVP_Config config{KVP_PRODUCT_TYPE};
  KVX_ConfigObj options{"Params"};
  KVX_SizeConfigUser user{&config, &options};

  ClsSample() {
    const char* const plugins[][3] = {
        {"Default File Classification Plugin", "Quorvella", "plugin_16px.png"},
        {"Media Library Classification", "Storage Team", "folder_16px.png"},
        {"Source Code and Build Outputs", "Ada Ölund", "file_16px.png"},
    };
    for (const auto& plugin : plugins) {
      auto* module = new KVX_ClsModuleInfo();
      module->SetModuleName(plugin[0]);
      module->SetModuleAuthor(plugin[1]);
      module->SetIconName(plugin[2]);
      // The module joins the list with its name, author and icon already set.
      user.GetPluginList()->AddModule(module);
    }
  }
};

// A classification of /srv/share: groups of classes with files.
struct ClsReportSample {
  KVX_ClsReport report;

  // The report is built from a flat table with one row for each class. Files are counted into
  // their class, and each finished class is then added to its group and to the module, so the
  // totals at all levels agree.
  ClsReportSample() {
    report.SetPluginName("Default File Classification Plugin");
    report.SetReportTitle("File Classification Report");
    KVX_ClsResultsModule* module = report.GetResultsModule();
    module->SetModuleName("Default File Classification Plugin");
    struct Spec {
      const char* group;
      const char* cls;
      const char* dir;
      // A class has up to three files; a null name ends the list early, and its size is left at 0.
      const char* files[3];
      uint64_t sizes[3];
    };
    const Spec specs[] = {
        {"Documents", "Office Documents", "/srv/share/finance/2026",
         {"budget.xlsx", "forecast.docx", "minutes.odt"}, {4200000, 1800000, 260000}},
        {"Documents", "PDF Documents", "/srv/share/manuals", {"install-guide.pdf", "api-reference.pdf", nullptr},
         {12800000, 9400000, 0}},
        {"Images", "Photos", "/srv/share/photos/summer", {"IMG_0412.jpg", "IMG_0413.jpg", "IMG_0420.jpg"},
         {5400000, 5100000, 4900000}},
        {"Music", "Audio Files", "/srv/share/music", {"live-session.flac", "intro.mp3", nullptr},
         {48000000, 6200000, 0}},
        {"Archives", "Compressed Files", "/srv/share/backup", {"home-2026-11.tar.gz", "site.zip", nullptr},
         {310000000, 22000000, 0}},
        {"Other Files", "Unknown Types", "/srv/share/tmp", {"core.1234", "cache.bin", nullptr}, {1600000, 380000, 0}},
    };
    for (const Spec& spec : specs) {
      KVX_ClsResultsGroup* group = nullptr;
      // A group may appear in more than one row, so it is looked up first and added only if it is
      // not there. The second Documents row thus joins the group of the first instead of making
      // another.
      if (!module->GetGroup(spec.group, &group)) module->AddGroup(spec.group, nullptr, &group);
      KVX_ClsResultsClass* cls = nullptr;
      module->AddClass(spec.cls, &cls);
      // The class made in the module is the same object that is put in the group, so the counts
      // set on it below are seen through both.
      group->AddClass(cls);
      // The file pool must be in place before the first AddFile. It works on the name pool of the
      // report, which all the classes share.
      cls->SetFilePool(new KVX_ClsFilePool(report.GetNamePool()));
      // Files refer to their directory by this id, so the path is handed over once for the whole
      // row.
      const uint32_t dirId = report.GetPathHash()->GetPathId(spec.dir);
      for (int i = 0; i < 3 && spec.files[i] != nullptr; ++i) {
        cls->GetFilePool()->AddFile(spec.files[i], dirId, spec.sizes[i], nullptr);
        cls->SetFileCount(cls->GetFileCount() + 1);
        cls->SetTotalSize(cls->GetTotalSize() + spec.sizes[i]);
      }
      // These sums stand after the file loop because they add the finished class; inside it they
      // would count the earlier files again. Documents ends with 3 + 2 = 5 files and 6260000 +
      // 22200000 = 28460000 bytes.
      group->SetFileCount(group->GetFileCount() + cls->GetFileCount());
      group->SetTotalSize(group->GetTotalSize() + cls->GetTotalSize());
      module->SetTotalFiles(module->GetTotalFiles() + cls->GetFileCount());
      module->SetTotalSpace(module->GetTotalSpace() + cls->GetTotalSize());
    }
    // The report takes its totals from the module once all rows are in: 14 files and 432040000
    // bytes.
    report.SetTotalFiles(module->GetTotalFiles());
    report.SetTotalSpace(module->GetTotalSpace());
  }
};

ClsReportSample& Report() {
  // The sample is built on the first call and shared by both results windows and the export
  // options, so a change to it would show in each of them.
  static ClsReportSample sample;
  return sample;
}

ClsSample& Sample() {
  static ClsSample sample;
  return sample;
}

}  // namespace

QV_SHOT(cls_plugin_select) {
  auto* dialog = new KVX_PluginSelectDlg(nullptr, &Sample().config, &Sample().user, &Sample().options);
  dialog->FillDialog();
  auto* view = dialog->findChild<QTreeWidget*>();
  // The first plug-in is made current after the filling, since the rows do not exist before it.
  view->setCurrentItem(view->topLevelItem(0));
  return dialog;
}

QV_SHOT(cls_results_top) {
  auto* dialog =
      new KVX_ClsResultsDlg(nullptr, &Sample().config, &Sample().user, &Sample().options, &Report().report);
  // The window is left as UpdateDialog fills it, at the level of the groups.
  dialog->UpdateDialog();
  return dialog;
}

QV_SHOT(cls_results_group) {
  auto* dialog =
      new KVX_ClsResultsDlg(nullptr, &Sample().config, &Sample().user, &Sample().options, &Report().report);
  dialog->UpdateDialog();
  auto* view = dialog->findChild<QTreeWidget*>();
  for (int i = 0; i < view->topLevelItemCount(); ++i) {
    // Column 1 holds the group name. The row is searched by text because its position depends on
    // how the window orders the groups.
    if (view->topLevelItem(i)->text(1) != "Documents") continue;
    view->setCurrentItem(view->topLevelItem(i));
    // Sending the signal of the tree opens the group the way a double click by the user does,
    // through the handler of the dialog itself.
    emit view->itemDoubleClicked(view->topLevelItem(i), 1);
    // The handler may have replaced the rows by now, so the loop must not go on over the old ones.
    break;
  }
  // The count is read again because the tree may now hold the contents of the group; the first row
  // is selected if there is one.
  if (view->topLevelItemCount() > 0) view->setCurrentItem(view->topLevelItem(0));
  return dialog;
}

QV_SHOT(cls_save_report) {
  auto* dialog = new KVX_ClsSaveReportDlg(nullptr, &Sample().config, &Sample().user, &Sample().options, 0);
  // The dialog is set up from the finished report, which has to outlive it and is therefore the
  // shared static one.
  dialog->InitDialog(&Report().report);
  return dialog;
}
