#pragma once
// The "Actions" page of the analysis options dialog: the command's
// post-analysis actions and whether they are previewed or executed.
#include "libqvgui/commands/KVX_SizeCommandTab.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_ConfigObj;

class KVX_SizeCommandTabA : public KVX_SizeCommandTab {
 public:
  KVX_SizeCommandTabA(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options);
  int FillTab(KVX_SizeCommand* command) override;
  int UpdateCommand(KVX_SizeCommand* command) override;
};
