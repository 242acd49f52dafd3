#pragma once
// Options of a delete: whether emptied directories go too, and whether file
// contents are overwritten before the files are removed. The command is
// written only by UpdateCommand, after the window was accepted.
#include <cstdint>

#include "libtrestleui/KVX_FileOpDlg.h"

class KVX_CheckBox;
class KVX_DelCommand;
class QComboBox;
class QLabel;

class QVG_EXPORT KVX_DeleteDlg : public KVX_FileOpDlg {
  Q_OBJECT

 public:
  // command is borrowed and must outlive the window.
  KVX_DeleteDlg(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options,
                KVX_DelCommand* command, uint32_t flags);
  ~KVX_DeleteDlg() override;

  int FillDialog();
  // Writes the options into the command; 0 without a command.
  int UpdateCommand();

  QLabel* GetWipeNote() { return m_wipeNote; }

 private:
  void UpdateWipeFields();

  KVX_DelCommand* m_command;
  KVX_CheckBox* m_deleteEmptyDirs = nullptr;
  KVX_CheckBox* m_wipe = nullptr;
  QComboBox* m_wipeMode = nullptr;
  QLabel* m_wipeNote = nullptr;
};
