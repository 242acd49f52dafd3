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
class QEventLoop;
class QLabel;
class QLineEdit;
class QTimer;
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
  // there). Null otherwise: the run holds it then. Never waits.
  std::shared_ptr<KVX_SafePath> HeldDestFor(const QString& text);
  // How long OK waits for a destination to answer (tests shorten it).
  static void SetHoldBound(int milliseconds);
  static int GetHoldBound();
  // Looks at destinations that have not answered, on every device, past
  // which no other is started (tests lower it); those under way now.
  static void SetMaxLooksUnderWay(int looks);
  static int GetLooksUnderWay();
  // One holding of the directory field's folder, on a thread of its own:
  // a folder on a mount that does not answer never holds the window.
  struct HoldAttempt;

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
  // The directory field's folder, held once the typing settled or at OK.
  std::shared_ptr<KVX_SafePath> m_chosenDest;
  // The errno of the last holding that ended for the field's text (0: held).
  uint32_t m_holdError = 0;

 private:
  // Starts holding text unless that is under way, or lets it wait for the
  // looks under way at its folder or device; 0 when no thread could take it
  // (too many destinations that never answered, on any device).
  int StartHold(const QString& text);
  // The thread of a look; 0 when none could be started.
  static int LaunchHold(const std::shared_ptr<HoldAttempt>& attempt);
  // On the GUI thread once a look's thread ended.
  static void LookEnded(const std::shared_ptr<HoldAttempt>& attempt);
  void HoldEnded(const std::shared_ptr<HoldAttempt>& attempt);
  // At OK: the hold of the field's text, waited for within the bound. 1 when
  // it ended (held or not: m_holdError); 0 when it was refused (said).
  int FinishHold();

  QLineEdit* m_destField = nullptr;
  QLabel* m_holdLabel = nullptr;
  QTimer* m_holdTimer = nullptr;
  std::shared_ptr<HoldAttempt> m_attempt;
  // FinishHold's short wait without a window, ended by the hold's end.
  QEventLoop* m_holdLoop = nullptr;
};

// "s" for any count but 1.
inline const char* KVX_PluralS(unsigned long count) { return count == 1 ? "" : "s"; }
