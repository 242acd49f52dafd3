#pragma once
// The "Advanced" page of the analysis options: how the server scans (threads,
// scanning mode, pace, how space is counted) and whether the report of each
// analysis is sent by e-mail, in which format, with which sections, to whom.
#include <QGridLayout>

#include "libqvmodel/base/KVX_EmailOptions.h"
#include "libqvgui/commands/KVX_SizeCommandTab.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_CheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;
class QToolButton;

class KVX_SizeCommandTabO : public KVX_SizeCommandTab {
  Q_OBJECT

 public:
  KVX_SizeCommandTabO(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user);
  ~KVX_SizeCommandTabO() override;

  int FillTab(KVX_SizeCommand* command) override;
  int UpdateCommand(KVX_SizeCommand* command) override;
  // Refuses by name a text its record cannot keep (never cut).
  int Validate() override;

  QSpinBox* GetThreadsBox() const { return m_threads; }
  QComboBox* GetScanModeCombo() const { return m_scanMode; }
  QComboBox* GetPerfModeCombo() const { return m_perfMode; }
  QComboBox* GetCountModeCombo() const { return m_dscMode; }
  KVX_CheckBox* GetSendBox() const { return m_send; }
  QComboBox* GetFormatCombo() const { return m_format; }
  QComboBox* GetSectionsCombo() const { return m_sections; }
  QLineEdit* GetAddressEdit() const { return m_address; }
  QToolButton* GetOptionsButton() const { return m_options; }
  // The e-mail options the page edits until it writes them into the command.
  KVX_EmailOptions* GetEmailOptions() { return &m_emailOptions; }

 protected slots:
  void SendReportClicked();
  void SendReportOptionsClicked();

 protected:
  QGridLayout m_layout;
  KVP_Config* m_config;
  KVP_ConfigUser* m_user;
  KVX_EmailOptions m_emailOptions{9, 615, 64};
  QSpinBox* m_threads = nullptr;
  QComboBox* m_scanMode = nullptr;
  QComboBox* m_perfMode = nullptr;
  QComboBox* m_dscMode = nullptr;
  KVX_CheckBox* m_send = nullptr;
  QComboBox* m_format = nullptr;
  QComboBox* m_sections = nullptr;
  QLineEdit* m_address = nullptr;
  QToolButton* m_options = nullptr;
};
