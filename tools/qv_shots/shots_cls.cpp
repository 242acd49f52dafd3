// The classification windows: the plug-in picker over three plug-ins.
#include <QTreeWidget>

#include "libplinth/KVX_ConfigObj.h"
#include "libqvcore/model/base/KVP_Product.h"
#include "libqvcore/model/classes/KVX_ClsModuleInfo.h"
#include "libqvcore/model/classes/KVX_ClsModuleList.h"
#include "libqvcore/model/config/KVP_Config.h"
#include "libqvcore/model/config/KVX_SizeConfigUser.h"
#include "libqvgui/commands/KVX_PluginSelectDlg.h"
#include "tools/qv_shots/shots.h"

namespace {

// Lives as long as the program: the dialogs borrow all of it.
struct ClsSample {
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
      user.GetPluginList()->AddModule(module);
    }
  }
};

ClsSample& Sample() {
  static ClsSample sample;
  return sample;
}

}  // namespace

QV_SHOT(cls_plugin_select) {
  auto* dialog = new KVX_PluginSelectDlg(nullptr, &Sample().config, &Sample().user, &Sample().options);
  dialog->FillDialog();
  auto* view = dialog->findChild<QTreeWidget*>();
  view->setCurrentItem(view->topLevelItem(0));
  return dialog;
}
