/*
 * Shows a borrowed report as rows and exports those rows as text. UpdateDialog must run first,
 * because BuildText reads the cells and not the report; until then there is nothing to copy or
 * save. Copy and Save As both go through BuildText, so their lines have the same form.
 * SaveSignatures does the writing and passes back an error code, which SaveAs turns into a message
 * for the user.
 */
#include "libtrestleui/KVX_HashResultsDlg.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "libplinth/KVX_AtomicFile.h"
#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_SaveNames.h"
#include "libtrestle/fileops/KVX_HashCommand.h"
#include "libtrestle/fileops/KVX_HashReport.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_GuiUtil.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "libtrestleui/KVX_ToolButton.h"

namespace {
// UpdateDialog fills the cells by these indexes and BuildText reads them back, so the header
// labels must stay in the same order.
constexpr int kPathColumn = 0;
constexpr int kSizeColumn = 1;
constexpr int kSignatureColumn = 2;
}  // namespace

KVX_HashResultsDlg::KVX_HashResultsDlg(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user,
                                       KVX_ConfigObj* options, KVX_HashReport* report)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::WindowMaximizeButtonHint),
      m_config(config),
      m_user(user),
      m_options(options),
      m_report(report) {
  setModal(true);
  setWindowTitle("Hash Signatures");
  auto* layout = new QVBoxLayout(this);
  m_statusLabel = new KVX_StatusLabel(this);
  layout->addWidget(m_statusLabel);
  m_view = new QTreeWidget(this);
  m_view->setRootIsDecorated(false);
  m_view->setUniformRowHeights(true);
  m_view->setAllColumnsShowFocus(true);
  // Several rows can be selected at once, which is what Copy works on.
  m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_view->setColumnCount(3);
  m_view->setHeaderLabels({"File", "Size", "Signature"});
  m_view->header()->setSectionsMovable(false);
  m_view->header()->resizeSection(kPathColumn, 360);
  m_view->header()->resizeSection(kSizeColumn, 90);
  layout->addWidget(m_view, 1);
  auto* row = new QHBoxLayout();
  auto* copy = new KVX_ToolButton(this, 80, "Copy");
  copy->SetIcon(":/images/copy_16px.png");
  copy->setObjectName("copy");
  connect(copy, &QToolButton::clicked, this, &KVX_HashResultsDlg::CopySelected);
  row->addWidget(copy);
  auto* save = new KVX_ToolButton(this, 80, "Save As ...");
  save->SetIcon(":/images/save_16px.png");
  save->setObjectName("save");
  connect(save, &QToolButton::clicked, this, &KVX_HashResultsDlg::SaveAs);
  row->addWidget(save);
  row->addStretch();
  auto* close = new KVX_ToolButton(this, 80, "Close");
  close->SetIcon(":/images/close_16px.png");
  // Close ends the dialog as accepted, while Escape or the title bar button ends it as rejected.
  connect(close, &QToolButton::clicked, this, &QDialog::accept);
  row->addWidget(close);
  layout->addLayout(row);
  resize(900, 460);
}

KVX_HashResultsDlg::~KVX_HashResultsDlg() = default;

int KVX_HashResultsDlg::UpdateDialog() {
  // Old rows go before the report is checked, so a call that returns 0 leaves an empty list and
  // not the previous run's signatures.
  m_view->clear();
  if (m_report == nullptr || m_report->GetSignatureCount() == 0) return 0;
  const char* type = KVX_HashCommand::GetSignatureName(m_report->GetSignatureType());
  m_view->headerItem()->setText(kSignatureColumn, QString("Signature (%1)").arg(type));
  // Rows are gathered here and added in one call, which spares the view an update per file on a
  // long report.
  QList<QTreeWidgetItem*> rows;
  char size[260];
  tagKVX_HASH_SIGNATURE record;
  const uint32_t count = m_report->GetSignatureCount();
  for (uint32_t i = 0; i < count; ++i) {
    // The first record that cannot be read ends the list; the rows gathered so far are still
    // shown.
    if (!m_report->GetSignature(i, &record)) break;
    auto* item = new QTreeWidgetItem();
    item->setIcon(kPathColumn, QIcon(":/images/file_16px.png"));
    item->setText(kPathColumn, QString::fromStdString(record.path));
    // The column starts at 360 pixels, so a long path may be cut off; the tooltip gives it whole.
    item->setToolTip(kPathColumn, item->text(kPathColumn));
    item->setText(kSizeColumn, QString::fromUtf8(KVX_FormatSize(record.size, size, sizeof size)));
    item->setTextAlignment(kSizeColumn, Qt::AlignRight | Qt::AlignVCenter);
    item->setText(kSignatureColumn, QString::fromStdString(record.GetHex()));
    rows.append(item);
  }
  m_view->addTopLevelItems(rows);
  // A stopped run names what it covered out of the selection, so a partial list is not taken for a
  // complete one.
  if (m_report->GetCoverage().stopped) {
    m_statusLabel->SetStatusString(4, KVX_StoppedRunText(count, m_report->GetTotalSpace(), m_report->GetCoverage()) +
                                          QString(", %1 Signatures").arg(QString::fromUtf8(type)));
    return 1;
  }
  // The size buffer can be used again here because each cell above took its own copy of the text.
  m_statusLabel->SetStatusStringEx(1, "%u File%s, %s, %s Signatures", count, count == 1 ? "" : "s",
                                   KVX_FormatSize(m_report->GetTotalSpace(), size, sizeof size), type);
  return 1;
}

// Lines follow the order of the rows in the view, whatever order they were selected in. A row with
// signature ab12 and path /data/a.txt becomes "ab12  /data/a.txt" and a newline; the two spaces
// are part of the format. With no row selected, selectedOnly gives an empty string.
QString KVX_HashResultsDlg::BuildText(int selectedOnly) const {
  QString text;
  for (int i = 0; i < m_view->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = m_view->topLevelItem(i);
    if (selectedOnly && !item->isSelected()) continue;
    text += item->text(kSignatureColumn) + "  " + item->text(kPathColumn) + "\n";
  }
  return text;
}

// A new file of this user's own, renamed into place: never written through
// a link or into another user's file, and a FIFO nobody reads is refused
// at once rather than waited on.
int KVX_HashResultsDlg::SaveSignatures(const QString& path, uint32_t* error) const {
  const QByteArray name = path.toUtf8();
  const QByteArray bytes = BuildText(0).toUtf8();
  KVX_AtomicFile file;
  // Each step runs only if the one before it succeeded, so Commit is never reached after a failed
  // open or a failed write. The step that fails is the last one handed error.
  return file.Open(name.constData(), error) && file.Write(bytes.constData(), static_cast<size_t>(bytes.size()), error) &&
                 file.Commit(error)
             ? 1
             : 0;
}

void KVX_HashResultsDlg::CopySelected() {
  const QString text = BuildText(1);
  // With nothing selected the clipboard keeps what it held, instead of being emptied.
  if (!text.isEmpty()) QApplication::clipboard()->setText(text);
}

void KVX_HashResultsDlg::SaveAs() {
  const QString path =
      KVX_DialogRunner::GetSaveFileName(this, "Save Signatures", QString(), "Signature Files (*.txt);;All Files (*)");
  // An empty path means the chooser was cancelled, which is no error.
  if (path.isEmpty()) return;
  uint32_t error = 0;
  // The code set by the failed step selects the wording of the message. The temporary UTF-8 path
  // lives until the whole Ask call ends, so the pointer taken from it stays valid.
  if (!SaveSignatures(path, &error))
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Critical, "Error",
                          "Cannot save the signatures to " + path + ": " +
                              QString::fromUtf8(KVX_DescribeSaveFailure(path.toUtf8().constData(), error).c_str()));
}
