/*
 * Edits the options of a compression preview in a form: the constructor builds the fields and then
 * copies the command's values into them with FillDialog. Edits stay in the widgets until
 * UpdateCommand reads them back, so dropping the window without that call leaves the command as it
 * was. Both directions do nothing and return 0 when there is no command.
 */
#include "libtrestleui/KVX_PZipCommandDlg.h"

#include <QComboBox>
#include <QFormLayout>
#include <QSpinBox>

#include "libtrestle/fileops/KVX_PZipCommand.h"
#include "libtrestleui/KVX_StatusLabel.h"

namespace {
constexpr int kMaxResults = 1000000;
}  // namespace

KVX_PZipCommandDlg::KVX_PZipCommandDlg(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user,
                                       KVX_ConfigObj* options, KVX_PZipCommand* command, const char* title,
                                       uint32_t flags)
    : KVX_FileOpDlg(parent, config, user, options, title, flags), m_command(command) {
  QFormLayout* form = AddGroup("Compression");
  m_level = AddLevelField(form);
  m_bufferSize = AddBufferField(form, "Read buffer:");
  m_maxResults = new QSpinBox(this);
  m_maxResults->setObjectName("maxResults");
  m_maxResults->setRange(1, kMaxResults);
  m_maxResults->setSingleStep(100);
  form->addRow("Files in the results:", m_maxResults);

  AddSpeedGroup(1);
  AddButtons();
  // Comes last because it writes into the fields, the speed group and the status label, which must
  // exist by then.
  FillDialog();
}

KVX_PZipCommandDlg::~KVX_PZipCommandDlg() = default;

int KVX_PZipCommandDlg::FillDialog() {
  if (m_command == nullptr) return 0;
  SelectData(m_level, m_command->GetZipLevel());
  SelectBuffer(m_bufferSize, m_command->GetBufferSize());
  // The box starts at 1, so a stored 0 shows as 1. A value above the range is clamped by setValue:
  // 2500000 shows as 1000000, and UpdateCommand then writes that back.
  m_maxResults->setValue(static_cast<int>(m_command->GetMaxResults() == 0 ? 1 : m_command->GetMaxResults()));
  FillSpeed(m_command->GetStreamCount(), m_command->GetMaxScanThreads(), m_command->GetPerfMode());
  uint32_t dirs = 0, others = 0;
  m_command->GetInputCounts(&dirs, &others);
  const unsigned long count = dirs + others;
  m_statusLabel->SetStatusStringEx(3, "%lu Item%s Selected For Compression Preview", count, KVX_PluralS(count));
  return 1;
}

int KVX_PZipCommandDlg::UpdateCommand() {
  if (m_command == nullptr) return 0;
  m_command->SetZipLevel(m_level->currentData().toUInt());
  m_command->SetBufferSize(m_bufferSize->currentData().toUInt());
  m_command->SetMaxResults(static_cast<uint32_t>(m_maxResults->value()));
  uint32_t streams = 1, scanThreads = 1, perfMode = 0;
  ReadSpeed(&streams, &scanThreads, &perfMode);
  m_command->SetStreamCount(streams);
  m_command->SetMaxScanThreads(scanThreads);
  m_command->SetPerfMode(perfMode);
  return 1;
}
