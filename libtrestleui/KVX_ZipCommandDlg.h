#pragma once
// Options of a compression into zip archives: one archive (directory and file
// name) or one archive per input, deflate level, whether the sources go once
// archived, buffer and speed. The command is written only by UpdateCommand,
// after the window was accepted.
#include <cstdint>

#include "libtrestleui/KVX_FileOpDlg.h"

class KVX_CheckBox;
class KVX_ZipCommand;
class QComboBox;
class QLineEdit;
class QSpinBox;

class QVG_EXPORT KVX_ZipCommandDlg : public KVX_FileOpDlg {
  Q_OBJECT

 public:
  // command is borrowed and must outlive the window.
  KVX_ZipCommandDlg(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options,
                    KVX_ZipCommand* command, const char* title, uint32_t flags);
  ~KVX_ZipCommandDlg() override;

  // Shows the command's options; 0 without a command.
  int FillDialog();
  // Writes the options into the command; 0 without a command.
  int UpdateCommand();

 protected:
  // A destination directory, and a plain file name for one archive.
  int CheckFields() override;

 private:
  void UpdateDestFields();

  KVX_ZipCommand* m_command;
  QComboBox* m_destMode = nullptr;
  QLineEdit* m_destDir = nullptr;
  QLineEdit* m_destFile = nullptr;
  QComboBox* m_level = nullptr;
  KVX_CheckBox* m_move = nullptr;
  QComboBox* m_bufferSize = nullptr;
};
