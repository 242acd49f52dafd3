#pragma once
// Options of a copy or move: destination, existing files, metadata, copy
// method, verification, retries and speed. The command is written only by
// UpdateCommand, after the window was accepted.
#include <cstdint>

#include "libtrestleui/KVX_FileOpDlg.h"

class KVX_CheckBox;
class KVX_CopyCommand;
class QComboBox;
class QLineEdit;
class QSpinBox;

class QVG_EXPORT KVX_CopyDlg : public KVX_FileOpDlg {
  Q_OBJECT

 public:
  // command is borrowed and must outlive the window; title: "Copy", "Move",
  // "Compressed Copy" ...
  KVX_CopyDlg(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options,
              KVX_CopyCommand* command, const char* title, uint32_t flags);
  ~KVX_CopyDlg() override;

  // Shows the command's options (the constructor does it once).
  int FillDialog();
  // Writes the options into the command; 0 without a command.
  int UpdateCommand();

 protected:
  // A destination is needed, and it must be a directory: one that does not
  // exist yet is made when the user agrees, else the window stays open.
  int CheckFields() override;

 private:
  KVX_CopyCommand* m_command;
  QLineEdit* m_destDir = nullptr;
  QComboBox* m_overwrite = nullptr;
  KVX_CheckBox* m_inputDir = nullptr;
  KVX_CheckBox* m_move = nullptr;
  KVX_CheckBox* m_metaMode = nullptr;
  KVX_CheckBox* m_metaOwner = nullptr;
  KVX_CheckBox* m_metaGroup = nullptr;
  KVX_CheckBox* m_metaXattr = nullptr;
  KVX_CheckBox* m_metaDirTimes = nullptr;
  KVX_CheckBox* m_fsync = nullptr;
  KVX_CheckBox* m_direct = nullptr;
  QComboBox* m_copyMode = nullptr;
  QComboBox* m_verify = nullptr;
  QSpinBox* m_retryCount = nullptr;
  QSpinBox* m_retryDelay = nullptr;
  QComboBox* m_bufferSize = nullptr;
};
