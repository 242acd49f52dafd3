#pragma once
// Options of a compression preview: deflate level, how many files the results
// keep (largest saving first), threads, buffer and speed. The command is
// written only by UpdateCommand, after the window was accepted.
#include <cstdint>

#include "libtrestleui/KVX_FileOpDlg.h"

class KVX_PZipCommand;
class QComboBox;
class QSpinBox;

class QVG_EXPORT KVX_PZipCommandDlg : public KVX_FileOpDlg {
  Q_OBJECT

 public:
  // command is borrowed and must outlive the window.
  KVX_PZipCommandDlg(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options,
                     KVX_PZipCommand* command, const char* title, uint32_t flags);
  ~KVX_PZipCommandDlg() override;

  // Shows the command's options; 0 without a command.
  int FillDialog();
  // Writes the options into the command; 0 without a command.
  int UpdateCommand();

 private:
  KVX_PZipCommand* m_command;
  QComboBox* m_level = nullptr;
  QSpinBox* m_maxResults = nullptr;
  QComboBox* m_bufferSize = nullptr;
};
