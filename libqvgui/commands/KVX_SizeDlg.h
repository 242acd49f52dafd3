#pragma once
// The analysis command dialog: what a command analyses (its disks,
// directories, network shares and files). Options opens the options dialog
// on the same command; the inputs go into the command only by UpdateCommand,
// after an accepted run.
#include <QDialog>
#include <QVBoxLayout>

#include "libtrestleui/KVX_GuiExport.h"

class KVP_Config;
class KVX_ConfigObj;
class KVX_InputsWidget;
class KVX_SizeCommand;
class KVX_SizeConfigUser;
class KVX_StatusLabel;
class QToolButton;

class QVG_EXPORT KVX_SizeDlg : public QDialog {
  Q_OBJECT

 public:
  // Everything is borrowed and must outlive the dialog. saveMode non-zero:
  // the main button saves the command ("Save"); 0: it starts the analysis
  // ("Analyze").
  KVX_SizeDlg(QWidget* parent, KVP_Config* config, KVX_SizeConfigUser* user, KVX_ConfigObj* options,
              KVX_SizeCommand* command, int saveMode);
  ~KVX_SizeDlg() override;

  // Shows the command's inputs; 1.
  int FillDialog(KVX_SizeCommand* command);
  // Writes the listed inputs into the command's input list; 1.
  int UpdateCommand(KVX_SizeCommand* command);

  KVX_StatusLabel* GetStatusLine() const { return m_status; }
  KVX_InputsWidget* GetInputsWidget() const { return m_inputs; }
  QToolButton* GetMainButton() const { return m_main; }
  QToolButton* GetOptionsButton() const { return m_optionsButton; }
  QToolButton* GetCancelButton() const { return m_cancel; }

 protected:
  // 1 with at least one input; else tells the user and returns 0.
  int Validate();

 protected slots:
  void Accept();
  void AdvancedOptions();
  void UpdateInputsDescription();

 protected:
  QVBoxLayout m_layout;
  KVX_StatusLabel* m_status = nullptr;
  KVX_InputsWidget* m_inputs = nullptr;
  QToolButton* m_main = nullptr;
  QToolButton* m_optionsButton = nullptr;
  QToolButton* m_cancel = nullptr;
  KVP_Config* m_config;
  KVX_SizeConfigUser* m_user;
  KVX_ConfigObj* m_options;
  KVX_SizeCommand* m_command;
  int m_saveMode;
};
