#pragma once
// What the option windows of the file operations share: a status line on top,
// titled groups of fields, the speed group (streams, scanner threads,
// performance mode) and OK / Cancel. OK runs CheckFields first; a field it
// refuses keeps the window open with a "Warning" box.
//
// flags: where the selection comes from: 14 the analysis results, 16, 32 or 48
// the classification results.
#include <QDialog>
#include <cstdint>
#include <memory>

#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_SafePath.h"
#include "libtrestleui/KVX_GuiExport.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_ConfigObj;
class KVX_StatusLabel;
class KVX_ToolButton;
class QComboBox;
class QFormLayout;
class QLineEdit;
class QSpinBox;
class QVBoxLayout;

class QVG_EXPORT KVX_FileOpDlg : public QDialog, public KVX_Object {
  Q_OBJECT

 public:
  ~KVX_FileOpDlg() override;

  void SetStatusString(uint32_t kind, const char* text);
  KVX_StatusLabel* GetStatusLabel() { return m_statusLabel; }
  uint32_t GetFlags() const { return m_flags; }

  void accept() override;

  // The destination folder for text (the directory field's at OK): the one
  // held when the user chose it, when text still names it by path (the run
  // then writes into that folder and checks that the name still leads
  // there); else held now. Null when it cannot be reached.
  std::shared_ptr<KVX_SafePath> HeldDestFor(const QString& text);

 protected:
  KVX_FileOpDlg(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options,
                const char* title, uint32_t flags);

  // A titled group in column 0 (left) or 1 (right) of the window's body; its
  // fields go into the returned form.
  QFormLayout* AddGroup(const char* title, int column = 0);
  // The speed group; scanThreads 0 leaves that field out.
  void AddSpeedGroup(int scanThreads, int column = 0);
  void FillSpeed(uint32_t streams, uint32_t scanThreads, uint32_t perfMode);
  void ReadSpeed(uint32_t* streams, uint32_t* scanThreads, uint32_t* perfMode) const;
  // A line edit with a "..." button that picks a directory.
  QLineEdit* AddDirectoryField(QFormLayout* form, const char* label, const char* objectName);
  // A buffer size choice (64 KB to 16 MB); a size of the command not in the
  // list is added by SelectBuffer.
  QComboBox* AddBufferField(QFormLayout* form, const char* label);
  static void SelectBuffer(QComboBox* combo, uint32_t bytes);
  // Deflate levels 0 (store) to 9 (smallest).
  QComboBox* AddLevelField(QFormLayout* form);
  // Selects the item holding value, else the first.
  static void SelectData(QComboBox* combo, uint32_t value);
  // Adds the OK / Cancel row; called last by each window.
  void AddButtons();
  // 1 when the fields may be written; otherwise a box has said why.
  virtual int CheckFields() { return 1; }
  // "Warning" box over the window; returns 0 for CheckFields.
  int Refuse(const char* text);

  KVP_Config* m_config;
  KVP_ConfigUser* m_user;
  KVX_ConfigObj* m_options;
  uint32_t m_flags;
  KVX_StatusLabel* m_statusLabel = nullptr;
  QVBoxLayout* m_body = nullptr;
  QVBoxLayout* m_columns[2] = {nullptr, nullptr};
  QSpinBox* m_streams = nullptr;
  QSpinBox* m_scanThreads = nullptr;
  QComboBox* m_perfMode = nullptr;
  KVX_ToolButton* m_ok = nullptr;
  KVX_ToolButton* m_cancel = nullptr;
  // The directory field's folder, held each time the field is set.
  std::shared_ptr<KVX_SafePath> m_chosenDest;
};

// "s" for any count but 1.
inline const char* KVX_PluralS(unsigned long count) { return count == 1 ? "" : "s"; }
