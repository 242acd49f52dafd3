/*
 * Edits the options of a KVX_ZipCommand through form fields built with the helpers of
 * KVX_FileOpDlg. The constructor creates the fields and calls FillDialog to load them from the
 * command; CheckFields judges what was entered and UpdateCommand copies it back. Both trim the
 * directory and file name, so spaces around a name neither pass as a name nor reach the command.
 */
#include "libtrestleui/KVX_ZipCommandDlg.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>

#include "libtrestle/fileops/KVX_ZipCommand.h"
#include "libtrestleui/KVX_CheckBox.h"
#include "libtrestleui/KVX_StatusLabel.h"

KVX_ZipCommandDlg::KVX_ZipCommandDlg(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user,
                                     KVX_ConfigObj* options, KVX_ZipCommand* command, const char* title,
                                     uint32_t flags)
    : KVX_FileOpDlg(parent, config, user, options, title, flags), m_command(command) {
  QFormLayout* form = AddGroup("Archive");
  m_destMode = new QComboBox(this);
  m_destMode->setObjectName("destMode");
  // Each entry carries its mode as item data, and the code goes by that data, so the wording and
  // order of the entries can change freely.
  m_destMode->addItem("One archive of all selected items", KVX_ZIP_DEST_ONE_ARCHIVE);
  m_destMode->addItem("One archive per selected item", KVX_ZIP_DEST_PER_INPUT);
  form->addRow("Archives:", m_destMode);
  m_destDir = AddDirectoryField(form, "Directory:", "destDir");
  m_destFile = new QLineEdit(this);
  m_destFile->setObjectName("destFile");
  form->addRow("File name:", m_destFile);
  m_move = new KVX_CheckBox(this, "Delete the sources once their archive is complete (move)");
  m_move->setObjectName("move");
  form->addRow(m_move);
  // Adding the first entry already changes the combo's index, so the connection is made only now,
  // when the m_destFile that UpdateDestFields uses exists.
  connect(m_destMode, &QComboBox::currentIndexChanged, this, [this]() { UpdateDestFields(); });

  form = AddGroup("Compression");
  m_level = AddLevelField(form);
  m_bufferSize = AddBufferField(form, "Read buffer:");

  AddSpeedGroup(1);
  AddButtons();
  // Filling comes last because it writes to the fields created above.
  FillDialog();
}

KVX_ZipCommandDlg::~KVX_ZipCommandDlg() = default;

void KVX_ZipCommandDlg::UpdateDestFields() {
  m_destFile->setEnabled(m_destMode->currentData().toUInt() == KVX_ZIP_DEST_ONE_ARCHIVE);
}

int KVX_ZipCommandDlg::FillDialog() {
  if (m_command == nullptr) return 0;
  SelectData(m_destMode, m_command->GetDestMode());
  m_destDir->setText(QString::fromUtf8(m_command->GetDestDir()));
  m_destFile->setText(QString::fromUtf8(m_command->GetDestFile()));
  m_move->SetCheck(m_command->IsMove());
  SelectData(m_level, m_command->GetZipLevel());
  SelectBuffer(m_bufferSize, m_command->GetBufferSize());
  FillSpeed(m_command->GetStreamCount(), m_command->GetMaxScanThreads(), m_command->GetPerfMode());
  // Called directly because the combo emits no signal when the selected mode was already current.
  UpdateDestFields();
  uint32_t dirs = 0, others = 0;
  m_command->GetInputCounts(&dirs, &others);
  // Directories and other inputs count alike: 2 and 3 are reported as 5.
  const unsigned long count = dirs + others;
  m_statusLabel->SetStatusStringEx(3, "%lu Item%s Selected For Compression", count, KVX_PluralS(count));
  return 1;
}

int KVX_ZipCommandDlg::CheckFields() {
  if (m_destDir->text().trimmed().isEmpty()) return Refuse("Please, enter the destination directory.");
  if (m_destMode->currentData().toUInt() == KVX_ZIP_DEST_ONE_ARCHIVE) {
    const QString name = m_destFile->text().trimmed();
    if (name.isEmpty()) return Refuse("Please, enter the archive file name.");
    // The directory has its own field, so "out/a.zip" is refused while "a.zip" passes; "." and
    // ".." name directories, not files.
    if (name.contains('/') || name == "." || name == "..")
      return Refuse("The archive file name must be a plain name, without a directory.");
  }
  return 1;
}

int KVX_ZipCommandDlg::UpdateCommand() {
  if (m_command == nullptr) return 0;
  m_command->SetDestMode(m_destMode->currentData().toUInt());
  // The UTF-8 buffer behind constData() lives only until the end of this statement.
  m_command->SetDestDir(m_destDir->text().trimmed().toUtf8().constData());
  m_command->SetHeldDest(HeldDestFor(m_destDir->text()));
  m_command->SetDestFile(m_destFile->text().trimmed().toUtf8().constData());
  m_command->SetMove(m_move->GetCheck());
  m_command->SetZipLevel(m_level->currentData().toUInt());
  m_command->SetBufferSize(m_bufferSize->currentData().toUInt());
  // One stream, one scan thread and mode 0 apply where ReadSpeed leaves a value untouched.
  uint32_t streams = 1, scanThreads = 1, perfMode = 0;
  ReadSpeed(&streams, &scanThreads, &perfMode);
  m_command->SetStreamCount(streams);
  m_command->SetMaxScanThreads(scanThreads);
  m_command->SetPerfMode(perfMode);
  return 1;
}
