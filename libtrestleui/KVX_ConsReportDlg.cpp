/*
 * Lets the user pick classification modes, a category count and a title for a report. FillDialog
 * has to run first: it turns the caller's modes into rows, and the rows' check marks then hold the
 * choice. accept lets the dialog close only with a checked row and a title that fits, and
 * GetReportData afterwards rebuilds the caller's list from the checked rows. The widgets are the
 * only state, so filling again discards the earlier choice.
 */
#include "libtrestleui/KVX_ConsReportDlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QVBoxLayout>

#include "libplinth/KVX_Types.h"
#include "libtrestle/cls/KVX_CatReport.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_GuiUtil.h"
#include "libtrestleui/KVX_ToolButton.h"

KVX_ConsReportDlg::KVX_ConsReportDlg(QWidget* parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setWindowTitle("Consolidated Summary Report");
  setModal(true);
  auto* layout = new QVBoxLayout(this);

  auto* grid = new QGridLayout();
  grid->addWidget(new QLabel("Report Title:", this), 0, 0);
  m_title = new QLineEdit(this);
  m_title->setObjectName("title");
  // No length of its own (259 characters of longer letters passed and were
  // cut): OK refuses a title past 259 bytes by name.
  grid->addWidget(m_title, 0, 1);
  grid->addWidget(new QLabel("Categories Per Table:", this), 1, 0);
  m_count = new QSpinBox(this);
  m_count->setObjectName("count");
  // The range also holds for values set by code, so GetReportData gives a count from 1 to 1000.
  m_count->setRange(1, 1000);
  m_count->setMinimumWidth(100);
  auto* countRow = new QHBoxLayout();
  countRow->addWidget(m_count);
  countRow->addStretch();
  grid->addLayout(countRow, 1, 1);
  grid->setColumnStretch(1, 1);
  layout->addLayout(grid);

  layout->addWidget(new QLabel("Classify Files By:", this));
  m_modes = new QListWidget(this);
  m_modes->setObjectName("modes");
  m_modes->setSelectionMode(QAbstractItemView::SingleSelection);
  layout->addWidget(m_modes, 1);

  auto* buttons = new QHBoxLayout();
  auto* all = new KVX_ToolButton(this, 80, "Select All");
  // The dialog is the connection's context object, so the connection ends with it and the captured
  // this is not used afterwards.
  connect(all, &QToolButton::clicked, this, [this] {
    for (int i = 0; i < m_modes->count(); ++i) m_modes->item(i)->setCheckState(Qt::Checked);
  });
  buttons->addWidget(all);
  auto* none = new KVX_ToolButton(this, 80, "Clear All");
  connect(none, &QToolButton::clicked, this, [this] {
    for (int i = 0; i < m_modes->count(); ++i) m_modes->item(i)->setCheckState(Qt::Unchecked);
  });
  buttons->addWidget(none);
  buttons->addStretch();
  KVX_AddOkCancelButtons(this, buttons);
  layout->addLayout(buttons);
  setMinimumSize(420, 440);
}

KVX_ConsReportDlg::~KVX_ConsReportDlg() = default;

// A refused mode list leaves the rows, count and title as they were.
int KVX_ConsReportDlg::FillDialog(KVX_List<uint32_t>* modes, uint32_t count, const char* title) {
  if (modes == nullptr || modes->Count() == 0) return 0;
  m_modes->clear();
  for (auto* item = modes->GetHead(); item != nullptr; item = item->GetNext()) {
    const uint32_t mode = item->GetPayload();
    // Passing the list as parent appends the row and makes the list its owner, so clear() also
    // deletes it.
    auto* row = new QListWidgetItem(QString::fromUtf8(KVP_GetClsModeDescription(mode)), m_modes);
    // The mode number travels with the row, because descriptions need not be unique and could not
    // be turned back into a mode.
    row->setData(Qt::UserRole, mode);
    // The user can toggle the row's check mark but not edit its text, since the editable flag is
    // left out.
    row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    row->setCheckState(Qt::Checked);
  }
  // The spin box pulls the value into its range: 0 is shown as 1 and 5000 as 1000, so
  // GetReportData may return another count than was passed in.
  m_count->setValue(static_cast<int>(count));
  m_title->setText(QString::fromUtf8(title != nullptr ? title : ""));
  return 1;
}

// The caller's list is emptied once the arguments have passed. If adding a mode fails, the result
// is 0, the list holds the modes added so far, and count and title are not written.
int KVX_ConsReportDlg::GetReportData(KVX_List<uint32_t>* modes, uint32_t* count, char* title, uint32_t size) const {
  if (modes == nullptr || count == nullptr || title == nullptr || size == 0) return 0;
  modes->Clear();
  for (int i = 0; i < m_modes->count(); ++i) {
    const QListWidgetItem* row = m_modes->item(i);
    if (row->checkState() != Qt::Checked) continue;
    const uint32_t mode = row->data(Qt::UserRole).toUInt();
    if (!modes->AddItemToTail(mode, KVP_GetClsModeDescription(mode))) return 0;
  }
  *count = static_cast<uint32_t>(m_count->value());
  KVX_CopyQString(m_title->text().trimmed(), title, size);
  return 1;
}

// Overrides the virtual slot of QDialog, so the checks also run when accept is called through the
// base class. Modes are checked before the title, and the first failure keeps the dialog open.
void KVX_ConsReportDlg::accept() {
  bool checked = false;
  // Stops at the first checked row. An empty list leaves checked false and is refused like a list
  // with nothing checked.
  for (int i = 0; i < m_modes->count() && !checked; ++i) checked = m_modes->item(i)->checkState() == Qt::Checked;
  if (!checked) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Warning, "Warning", "Select at least one classification mode.");
    return;
  }
  // Measures the trimmed title, the same text GetReportData copies, and leaves one byte for the
  // terminating zero.
  const QString refusal =
      KVX_TooLongRefusal(m_title->text().trimmed(), "The report title", KVX_NAME_SIZE - 1, "bytes");
  if (!refusal.isEmpty()) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Warning, "Warning", refusal);
    m_title->setFocus();
    return;
  }
  QDialog::accept();
}
