/*
 * Lets the user set the options of a delete and confirm it. The constructor builds the fields and
 * loads them from the borrowed command through FillDialog; UpdateCommand carries them back after
 * the window was accepted. Without a command both return 0 and the fields keep the state they were
 * built with.
 */
#include "libtrestleui/KVX_DeleteDlg.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>

#include "libqvmodel/commands/KVX_DelCommand.h"
#include "libtrestleui/KVX_CheckBox.h"
#include "libtrestleui/KVX_StatusLabel.h"

KVX_DeleteDlg::KVX_DeleteDlg(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options,
                             KVX_DelCommand* command, uint32_t flags)
    : KVX_FileOpDlg(parent, config, user, options, "Delete", flags), m_command(command) {
  QFormLayout* form = AddGroup("Delete");
  m_deleteEmptyDirs = new KVX_CheckBox(this, "Remove the directories left empty");
  m_deleteEmptyDirs->setObjectName("deleteEmptyDirs");
  form->addRow(m_deleteEmptyDirs);
  m_wipe = new KVX_CheckBox(this, "Overwrite the contents of each file before removing it");
  m_wipe->setObjectName("wipe");
  form->addRow(m_wipe);
  m_wipeMode = new QComboBox(this);
  m_wipeMode->setObjectName("wipeMode");
  m_wipeMode->addItem("Zeros", 0u);
  m_wipeMode->addItem("Random bytes", 1u);
  form->addRow("Overwrite with:", m_wipeMode);
  m_wipeNote = new QLabel(
      "Overwriting is no guarantee on copy-on-write file systems or flash storage (SSDs, memory cards, USB "
      "sticks): they write the new bytes elsewhere, and the old ones may remain readable.",
      this);
  m_wipeNote->setObjectName("wipeNote");
  m_wipeNote->setWordWrap(true);
  m_wipeNote->setMaximumWidth(420);
  form->addRow(m_wipeNote);
  connect(m_wipe, &QCheckBox::toggled, this, [this]() { UpdateWipeFields(); });

  AddSpeedGroup(1);
  AddButtons();
  // Has to come after the fields are created, since it writes into them.
  FillDialog();
}

KVX_DeleteDlg::~KVX_DeleteDlg() = default;

void KVX_DeleteDlg::UpdateWipeFields() { m_wipeMode->setEnabled(m_wipe->GetCheck() != 0); }

int KVX_DeleteDlg::FillDialog() {
  if (m_command == nullptr) return 0;
  m_deleteEmptyDirs->SetCheck(m_command->GetDeleteEmptyDirs());
  m_wipe->SetCheck(m_command->GetWipe());
  // A mode the list does not hold gives -1 and shows as the first entry: a stored 5 appears as
  // "Zeros", and UpdateCommand then writes 0.
  const int at = m_wipeMode->findData(m_command->GetWipeMode());
  m_wipeMode->setCurrentIndex(at < 0 ? 0 : at);
  // Called directly because toggled fires only on a change: a box that was and stays unchecked
  // would leave the mode list enabled.
  UpdateWipeFields();
  FillSpeed(m_command->GetStreamCount(), m_command->GetMaxScanThreads(), m_command->GetPerfMode());
  uint32_t dirs = 0, others = 0;
  m_command->GetInputCounts(&dirs, &others);
  const unsigned long count = dirs + others;
  m_statusLabel->SetStatusStringEx(4, "%lu selected item%s will be deleted. Are you sure?", count,
                                   KVX_PluralS(count));
  return 1;
}

int KVX_DeleteDlg::UpdateCommand() {
  if (m_command == nullptr) return 0;
  m_command->SetDeleteEmptyDirs(m_deleteEmptyDirs->GetCheck());
  m_command->SetWipe(m_wipe->GetCheck());
  // The mode is stored even with overwriting off, as a disabled list keeps its selection.
  m_command->SetWipeMode(m_wipeMode->currentData().toUInt());
  // These values stand for whatever ReadSpeed leaves unwritten.
  uint32_t streams = 1, scanThreads = 1, perfMode = 0;
  ReadSpeed(&streams, &scanThreads, &perfMode);
  m_command->SetStreamCount(streams);
  m_command->SetMaxScanThreads(scanThreads);
  m_command->SetPerfMode(perfMode);
  return 1;
}
