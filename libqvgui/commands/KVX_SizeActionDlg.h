#pragma once
// The editor of one post-analysis action: for which directories, compared how
// with which threshold, and what to do then (mail a notification or a report,
// save a report into a directory, run a command). The dialog writes into the
// action only when its opener calls UpdateAction after an accepted run.
#include <QDialog>
#include <QVBoxLayout>
#include <cstdint>

#include "libplinth/KVX_Object.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_ConfigObj;
class KVX_SizeAction;
class KVX_StatusLabel;
class QComboBox;
class QLineEdit;
class QSpinBox;
class QToolButton;

class KVX_SizeActionDlg : public QDialog, public KVX_Object {
  Q_OBJECT

 public:
  // The four pointers are borrowed; the action is read only by FillDialog.
  KVX_SizeActionDlg(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options,
                    KVX_SizeAction* action);
  ~KVX_SizeActionDlg() override;

  // Copies the action into the controls; 1.
  int FillDialog();
  // Copies the controls into the action; 1.
  int UpdateAction();

  // The action type groups the editor and its checks share.
  static int IsEmailType(uint32_t type);
  static int IsReportSaveType(uint32_t type);

 protected slots:
  void Accept();
  void ConditionModeChanged(int index);
  void ActionTypeChanged(int index);
  void BrowseConditionDir();
  void BrowseActionValue();

 protected:
  // 1 when the controls make a complete action; else a message box and 0.
  int Validate();
  // The action type of the current item; 0 when there is none.
  uint32_t CurrentActionType() const;
  // A directory from the chooser, normalized; empty when cancelled.
  QString BrowseDirectory(const char* caption);

  KVP_Config* m_config;
  KVP_ConfigUser* m_user;
  KVX_ConfigObj* m_options;
  KVX_SizeAction* m_action;
  int m_filling = 0;

  QVBoxLayout m_layout;
  KVX_StatusLabel* m_status = nullptr;
  QComboBox* m_condMode = nullptr;
  QLineEdit* m_condDir = nullptr;
  QToolButton* m_condBrowse = nullptr;
  QComboBox* m_condType = nullptr;
  QSpinBox* m_condValue = nullptr;
  QComboBox* m_condUnits = nullptr;
  QComboBox* m_actionType = nullptr;
  QLineEdit* m_actionValue = nullptr;
  QToolButton* m_actionBrowse = nullptr;
  QToolButton* m_ok = nullptr;
  QToolButton* m_cancel = nullptr;
};
