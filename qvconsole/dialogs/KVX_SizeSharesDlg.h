#pragma once
// Every share a network search found, with the client's own actions: one
// analysis over the checked shares, one analysis command per share, a batch
// command of the server over them, and a new command with them as inputs.
#include "libtrestleui/net/KVX_SharesDlg.h"

class KVP_Config;
class KVX_NetEnumManager;
class KVX_QuorvellaCln;
class KVX_QuorvellaInterface;
class KVX_SizeConfigUser;
class KVX_ToolButton;

class KVX_SizeSharesDlg : public KVX_SharesDlg {
  Q_OBJECT

 public:
  // Everything is borrowed and outlives the dialog; window may be null (the
  // window's actions do nothing then).
  KVX_SizeSharesDlg(QWidget* parent, KVX_QuorvellaCln* window, KVP_Config* config, KVX_SizeConfigUser* user,
                    KVX_QuorvellaInterface* iface, KVX_NetEnumManager* manager);
  ~KVX_SizeSharesDlg() override;

  // The action button: the analysis over the checked shares; 1.
  int ProcessShares() override;
  void ContextMenuEvent(QContextMenuEvent* event) override;

  KVX_ToolButton* GetBatchButton() const { return m_batch; }

 public slots:
  void AnalyzeDiskSpace();
  void BatchAnalyze();
  void CustomBatch();
  void AddCommand();

 private:
  KVP_Config* m_productConfig;
  KVX_SizeConfigUser* m_userConfig;
  KVX_QuorvellaCln* m_window;
  KVX_QuorvellaInterface* m_interface;
  KVX_ToolButton* m_batch = nullptr;
};
