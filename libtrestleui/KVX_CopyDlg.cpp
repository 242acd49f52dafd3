/*
 * Carries the options of one copy command into widgets and back. The constructor builds the groups
 * and ends by loading the command through FillDialog; from then on the edits live in the widgets
 * alone. CheckFields judges the destination by the error the base class recorded, and may create
 * the directory. UpdateCommand then writes every option back. The metadata check boxes share one
 * bit mask with options this window does not show, so the mask is merged and not replaced.
 */
#include "libtrestleui/KVX_CopyDlg.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QSpinBox>

#include <cerrno>
#include <cstring>

#include "libplinth/KVX_Error.h"
#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_SafePath.h"
#include "libqvmodel/commands/KVX_CopyCommand.h"
#include "libtrestle/copy/KVX_CopyManager.h"
#include "libtrestleui/KVX_CheckBox.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_StatusLabel.h"

namespace {
// The metadata bits this window edits; the others of the command are kept.
constexpr uint32_t kEditedMeta = KVX_COPY_META_MODE | KVX_COPY_META_OWNER | KVX_COPY_META_GROUP |
                                 KVX_COPY_META_XATTR | KVX_COPY_META_DIR_TIMES | KVX_COPY_META_INPUT_DIR |
                                 KVX_COPY_META_FSYNC | KVX_COPY_META_DIRECT | KVX_COPY_META_VERIFY;

// The box takes a whole form row, without a label beside it. The object name lets findChild reach
// it.
KVX_CheckBox* AddCheck(QWidget* parent, QFormLayout* form, const char* text, const char* name) {
  auto* box = new KVX_CheckBox(parent, text);
  box->setObjectName(name);
  form->addRow(box);
  return box;
}
}  // namespace

KVX_CopyDlg::KVX_CopyDlg(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options,
                         KVX_CopyCommand* command, const char* title, uint32_t flags)
    : KVX_FileOpDlg(parent, config, user, options, title, flags), m_command(command) {
  QFormLayout* form = AddGroup("Destination");
  m_destDir = AddDirectoryField(form, "Directory:", "destDir");
  m_overwrite = new QComboBox(this);
  m_overwrite->setObjectName("overwrite");
  // Each item carries the command's own constant as data. UpdateCommand reads that data and not
  // the row index, so rows can be reordered or reworded without changing what is stored.
  m_overwrite->addItem("Skip existing files", KVX_COPY_SKIP_EXISTING);
  m_overwrite->addItem("Replace older files", KVX_COPY_IF_NEWER);
  m_overwrite->addItem("Replace all files", KVX_COPY_ALWAYS);
  m_overwrite->addItem("Replace files of another size or time", KVX_COPY_IF_DIFFERENT);
  form->addRow("Existing files:", m_overwrite);
  m_inputDir = AddCheck(this, form, "Create the selected directories in the destination", "inputDir");
  m_move = AddCheck(this, form, "Delete the sources after a good copy (move)", "move");

  form = AddGroup("Metadata", 0);
  m_metaMode = AddCheck(this, form, "Permissions", "metaMode");
  m_metaOwner = AddCheck(this, form, "Owner (administrator only)", "metaOwner");
  m_metaGroup = AddCheck(this, form, "Group (administrator only)", "metaGroup");
  m_metaXattr = AddCheck(this, form, "Extended attributes and ACLs (administrator only)", "metaXattr");
  m_metaDirTimes = AddCheck(this, form, "Directory times", "metaDirTimes");

  form = AddGroup("Copy Method", 1);
  m_copyMode = new QComboBox(this);
  m_copyMode->setObjectName("copyMode");
  m_copyMode->addItem("Automatic", KVX_COPY_AUTO);
  m_copyMode->addItem("Kernel copy", KVX_COPY_OS);
  m_copyMode->addItem("Buffered blocks", KVX_COPY_BF);
  m_copyMode->addItem("Buffered blocks, each failure retried", KVX_COPY_FT);
  form->addRow("Method:", m_copyMode);
  m_bufferSize = AddBufferField(form, "Buffer size:");
  m_verify = new QComboBox(this);
  m_verify->setObjectName("verify");
  // The value 0 means no verification; UpdateCommand sets the verify bit for any other value.
  m_verify->addItem("No verification", 0u);
  m_verify->addItem("Compare bytes", KVX_VERIFY_BYTES);
  m_verify->addItem("Compare SHA-256 signatures", KVX_VERIFY_SHA256);
  form->addRow("Verify:", m_verify);
  m_retryCount = new QSpinBox(this);
  m_retryCount->setObjectName("retryCount");
  m_retryCount->setRange(0, 100);
  form->addRow("Retries:", m_retryCount);
  m_retryDelay = new QSpinBox(this);
  m_retryDelay->setObjectName("retryDelay");
  // In milliseconds: the longest delay is ten minutes, and one step is half a second.
  m_retryDelay->setRange(0, 600000);
  m_retryDelay->setSingleStep(500);
  m_retryDelay->setSuffix(" ms");
  form->addRow("Retry delay:", m_retryDelay);
  m_fsync = AddCheck(this, form, "Flush each file to the disk", "fsync");
  m_direct = AddCheck(this, form, "Bypass the page cache (direct I/O)", "direct");

  AddSpeedGroup(1, 1);
  AddButtons();
  // Has to come last, because it writes to the widgets made above, those of the speed group
  // included. Without a command it does nothing and the widgets keep their initial state.
  FillDialog();
}

KVX_CopyDlg::~KVX_CopyDlg() = default;

// Can be called again to drop the edits and show the command's present values.
int KVX_CopyDlg::FillDialog() {
  if (m_command == nullptr) return 0;
  const uint32_t meta = m_command->GetCopyMetaData();
  m_destDir->setText(QString::fromUtf8(m_command->GetDestDir()));
  SelectData(m_overwrite, m_command->GetOverwriteMode());
  m_inputDir->SetCheck((meta & KVX_COPY_META_INPUT_DIR) != 0);
  m_move->SetCheck(m_command->IsMove());
  m_metaMode->SetCheck((meta & KVX_COPY_META_MODE) != 0);
  m_metaOwner->SetCheck((meta & KVX_COPY_META_OWNER) != 0);
  m_metaGroup->SetCheck((meta & KVX_COPY_META_GROUP) != 0);
  m_metaXattr->SetCheck((meta & KVX_COPY_META_XATTR) != 0);
  m_metaDirTimes->SetCheck((meta & KVX_COPY_META_DIR_TIMES) != 0);
  m_fsync->SetCheck((meta & KVX_COPY_META_FSYNC) != 0);
  m_direct->SetCheck((meta & KVX_COPY_META_DIRECT) != 0);
  SelectData(m_copyMode, m_command->GetCopyMode());
  SelectBuffer(m_bufferSize, m_command->GetBufferSize());
  // A verify mode that is set wins. A command with mode 0 whose GetVerify is true is shown as a
  // byte comparison, and with neither the box shows no verification. UpdateCommand stores the
  // choice as a mode, so such a command leaves with KVX_VERIFY_BYTES unless the user picks
  // something else.
  const uint32_t verify = m_command->GetVerifyMode() != 0 ? m_command->GetVerifyMode()
                          : m_command->GetVerify()        ? KVX_VERIFY_BYTES
                                                          : 0;
  SelectData(m_verify, verify);
  // The spin boxes limit what they show: a command with 250 retries appears with 100, and
  // UpdateCommand then writes 100 back.
  m_retryCount->setValue(static_cast<int>(m_command->GetRetryCount()));
  m_retryDelay->setValue(static_cast<int>(m_command->GetRetryDelay()));
  FillSpeed(m_command->GetStreamCount(), m_command->GetMaxScanThreads(), m_command->GetPerfMode());

  uint32_t dirs = 0, others = 0;
  m_command->GetInputCounts(&dirs, &others);
  // Widened to unsigned long because the %lu below expects that type. With 2 directories and 3
  // other items the count is 5.
  const unsigned long count = dirs + others;
  // The temporary made by toUtf8 lives until the end of this statement, so the pointer is valid
  // for the whole call.
  m_statusLabel->SetStatusStringEx(3, "%lu Item%s Selected For %s", count, KVX_PluralS(count),
                                   windowTitle().toUtf8().constData());
  return 1;
}

// Returns 1 when the destination will do, and otherwise leaves the window open. It relies on
// m_holdError, which has to belong to the path now in the field. ENOTDIR is refused, ENOENT leads
// to the offer to create the directory, and every other value passes.
int KVX_CopyDlg::CheckFields() {
  const QString text = m_destDir->text().trimmed();
  if (text.isEmpty()) return Refuse("Please, enter the destination directory.");
  // Checked here, before anything runs: a destination that is missing would
  // otherwise fail once for every file. What the hold at OK found says it,
  // so nothing here waits on the folder.
  const QByteArray path = text.toUtf8();
  if (m_holdError == ENOTDIR) return Refuse("The destination is a file, not a directory.");
  // Only a missing directory goes on to the question. No error, and errors other than the two
  // tested, are not judged here.
  if (m_holdError != ENOENT) return 1;
  const QString question = QString("The destination directory does not exist:\n%1\n\nCreate it?").arg(text);
  // Yes is the default button. Any other answer returns 0 before anything is created.
  if (KVX_DialogRunner::Ask(this, KVX_DialogRunner::Question, "Question", question,
                            QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) != QMessageBox::Yes)
    return 0;
  // Made through the folders the walk holds: never through a link another
  // user made on the way, as the run will reach it.
  KVX_SafePath made;
  if (!made.MakeDirs(path.constData(), 0777)) {
    char words[256];
    const QString reason = QString::fromUtf8(KVX_GetErrorDescr(made.GetError(), words, sizeof(words)));
    // Both texts go in with one arg call: chained calls would take a "%2" inside the path for a
    // placeholder. The bytes are kept in a named variable so that the pointer given to Refuse
    // stays valid.
    const QByteArray message = QString("Cannot create the destination directory:\n%1\n\n%2").arg(text, reason).toUtf8();
    return Refuse(message.constData());
  }
  return 1;
}

// Copies the widgets without checking them, so CheckFields has to have passed first. Without a
// command nothing is written.
int KVX_CopyDlg::UpdateCommand() {
  if (m_command == nullptr) return 0;
  m_command->SetDestDir(m_destDir->text().trimmed().toUtf8().constData());
  m_command->SetHeldDest(HeldDestFor(m_destDir->text()));
  m_command->SetOverwriteMode(m_overwrite->currentData().toUInt());
  m_command->SetMove(m_move->GetCheck());
  // The bits this window edits are cleared first and then set again from the boxes. So unchecking
  // "Permissions" really removes its bit, while a bit outside kEditedMeta comes through unchanged.
  uint32_t meta = m_command->GetCopyMetaData() & ~kEditedMeta;
  if (m_inputDir->GetCheck()) meta |= KVX_COPY_META_INPUT_DIR;
  if (m_metaMode->GetCheck()) meta |= KVX_COPY_META_MODE;
  if (m_metaOwner->GetCheck()) meta |= KVX_COPY_META_OWNER;
  if (m_metaGroup->GetCheck()) meta |= KVX_COPY_META_GROUP;
  if (m_metaXattr->GetCheck()) meta |= KVX_COPY_META_XATTR;
  if (m_metaDirTimes->GetCheck()) meta |= KVX_COPY_META_DIR_TIMES;
  if (m_fsync->GetCheck()) meta |= KVX_COPY_META_FSYNC;
  if (m_direct->GetCheck()) meta |= KVX_COPY_META_DIRECT;
  const uint32_t verify = m_verify->currentData().toUInt();
  // This bit has no check box and follows the verify list. Since the mask above has already
  // cleared it, choosing no verification leaves it off, in step with the verify mode set below.
  if (verify != 0) meta |= KVX_COPY_META_VERIFY;
  m_command->SetCopyMetaData(meta);
  m_command->SetVerifyMode(verify);
  m_command->SetCopyMode(m_copyMode->currentData().toUInt());
  m_command->SetBufferSize(m_bufferSize->currentData().toUInt());
  m_command->SetRetryCount(static_cast<uint32_t>(m_retryCount->value()));
  m_command->SetRetryDelay(static_cast<uint32_t>(m_retryDelay->value()));
  // Starting values of one stream, one scan thread and performance mode 0, so each variable is
  // defined before ReadSpeed is given its address.
  uint32_t streams = 1, scanThreads = 1, perfMode = 0;
  ReadSpeed(&streams, &scanThreads, &perfMode);
  m_command->SetStreamCount(streams);
  m_command->SetMaxScanThreads(scanThreads);
  m_command->SetPerfMode(perfMode);
  return 1;
}
