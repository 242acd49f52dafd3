/*
 * Shows a change report's flags as check rows beside a spin box for its limit, and turns them back
 * into flags when asked. FillDialog must run first, since the constructor leaves the list without
 * rows; UpdateReport then reads whatever the widgets hold. Nothing in between is kept in fields:
 * each row carries its own flag bit, so the rows themselves are the state. Closing the dialog does
 * not write to the report, so the caller has to call UpdateReport once the dialog was accepted.
 */
#include "qvconsole/reportsui/KVX_SizeChangeOptionsDlg.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "libqvcore/writers/KVX_SizeChangeReport.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "libtrestleui/KVX_ToolButton.h"
#include "qvconsole/dialogs/KVX_ClnDialogs.h"

namespace {

// The options in the order the dialog lists them.
const uint32_t kOptionBits[] = {KVX_CHANGE_FLAG_SPACE,     KVX_CHANGE_FLAG_FILES,     KVX_CHANGE_FLAG_NEW_DIRS,
                                KVX_CHANGE_FLAG_DELETED_DIRS, KVX_CHANGE_FLAG_FILE_SIZE, KVX_CHANGE_FLAG_NEW_FILES,
                                KVX_CHANGE_FLAG_DELETED_FILES};

// An option needs both an entry in kOptionBits, which makes its row, and a case here, which names
// it. With the entry alone the row would still appear and work, but under the default text.
const char* OptionText(uint32_t bit) {
  switch (bit) {
    case KVX_CHANGE_FLAG_SPACE: return "Check Directories Disk Space";
    case KVX_CHANGE_FLAG_FILES: return "Check Directories File Count";
    case KVX_CHANGE_FLAG_NEW_DIRS: return "Check Newly Created Directories";
    case KVX_CHANGE_FLAG_DELETED_DIRS: return "Check Deleted Directories";
    case KVX_CHANGE_FLAG_FILE_SIZE: return "Check Files Size";
    case KVX_CHANGE_FLAG_NEW_FILES: return "Check Newly Created Files";
    case KVX_CHANGE_FLAG_DELETED_FILES: return "Check Deleted Files";
    default: return "Invalid Option";
  }
}

}  // namespace

KVX_SizeChangeOptionsDlg::KVX_SizeChangeOptionsDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Compare Reports");
  setModal(true);
  setFixedSize(540, 278);
  auto* layout = new QVBoxLayout(this);

  m_status = new KVX_StatusLabel(this);
  m_status->setFixedHeight(48);
  m_status->SetStatusString(3, "Select Comparison Options");
  layout->addWidget(m_status);

  m_options = new QTreeWidget(this);
  m_options->setObjectName("options");
  KVX_ClnInitListView(m_options, "QTreeWidget");
  m_options->setColumnCount(2);
  m_options->setHeaderLabels({"", "Comparison Option"});
  m_options->header()->resizeSection(0, 24);
  m_options->header()->resizeSection(1, 230);
  m_options->setIconSize(QSize(16, 16));
  connect(m_options, &QTreeWidget::itemDoubleClicked, this, &KVX_SizeChangeOptionsDlg::OptionClicked);
  layout->addWidget(m_options);

  auto* line = new QFrame(this);
  line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  line->setFixedHeight(10);
  layout->addWidget(line);

  auto* row = new QHBoxLayout();
  auto* selectAll = new KVX_ToolButton(this, 80, "Select All");
  selectAll->SetIcon(":/images/ok_16px.png");
  connect(selectAll, &QToolButton::clicked, this, &KVX_SizeChangeOptionsDlg::SelectAll);
  auto* unselectAll = new KVX_ToolButton(this, 74, "Unselect All");
  unselectAll->setToolButtonStyle(Qt::ToolButtonTextOnly);
  connect(unselectAll, &QToolButton::clicked, this, &KVX_SizeChangeOptionsDlg::UnselectAll);
  row->addWidget(selectAll);
  row->addWidget(unselectAll);
  row->addSpacing(5);
  auto* label = new QLabel("Maximum Changes:", this);
  label->setFixedHeight(24);
  row->addWidget(label);
  m_maxChanges = new QSpinBox(this);
  m_maxChanges->setObjectName("maxChanges");
  m_maxChanges->setFixedSize(70, 24);
  // The range has to come before the value: a new QSpinBox allows only 0 to 99, so setting 10000
  // first would leave 99.
  m_maxChanges->setRange(100, 100000);
  m_maxChanges->setValue(10000);
  row->addWidget(m_maxChanges);
  row->addStretch();
  auto* compare = new KVX_ToolButton(this, 78, "Compare");
  compare->SetIcon(":/images/sync_16px.png");
  connect(compare, &QToolButton::clicked, this, &KVX_SizeChangeOptionsDlg::Accept);
  auto* cancel = new KVX_ToolButton(this, 60, "Cancel");
  connect(cancel, &QToolButton::clicked, this, &QDialog::reject);
  row->addWidget(compare);
  row->addWidget(cancel);
  layout->addLayout(row);
  cancel->setFocus();
}

KVX_SizeChangeOptionsDlg::~KVX_SizeChangeOptionsDlg() = default;

// The limit is cut to 100000 while still unsigned, before the cast to int. A limit of 4000000000
// thus shows as 100000; cast first, it would turn negative and be raised to the minimum of 100. At
// the other end, a limit of 50 shows as 100.
int KVX_SizeChangeOptionsDlg::FillDialog(KVX_SizeChangeReport* report) {
  // The spin box clamps a limit outside its range; UpdateReport then stores
  // the clamped value.
  m_maxChanges->setValue(static_cast<int>(std::min<uint32_t>(report->GetMaxChanges(), 100000)));
  // Clearing deletes the old rows, so filling the dialog a second time does not list the options
  // twice.
  m_options->clear();
  for (uint32_t bit : kOptionBits) AddOption(bit, report->IsOptionSet(bit));
  return 1;
}

// Hands over the complete set of checked bits, not just what the user altered. Called before
// FillDialog it would find no rows and pass 0 as the flags.
int KVX_SizeChangeOptionsDlg::UpdateReport(KVX_SizeChangeReport* report) {
  report->SetChangeFlags(GetCheckedOptions());
  report->SetMaxChanges(static_cast<uint32_t>(m_maxChanges->value()));
  return 1;
}

// The check box sits in column 0 and the text in column 1. The bit is stored under column 0's user
// role, which is where GetCheckedOptions looks for it, so the two must stay in step. The tree owns
// the item once it is added.
void KVX_SizeChangeOptionsDlg::AddOption(uint32_t bit, int checked) {
  auto* item = new QTreeWidgetItem();
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
  item->setText(1, OptionText(bit));
  item->setData(0, Qt::UserRole, bit);
  m_options->addTopLevelItem(item);
}

void KVX_SizeChangeOptionsDlg::CheckOptions(Qt::CheckState state) {
  for (int i = 0; i < m_options->topLevelItemCount(); ++i) m_options->topLevelItem(i)->setCheckState(0, state);
}

// Combines the bits with OR, so the order of the rows does not matter: checked rows carrying 1 and
// 4 would give 5. No checked row gives 0, which Accept relies on.
uint32_t KVX_SizeChangeOptionsDlg::GetCheckedOptions() const {
  uint32_t bits = 0;
  for (int i = 0; i < m_options->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = m_options->topLevelItem(i);
    if (item->checkState(0) == Qt::Checked) bits |= item->data(0, Qt::UserRole).toUInt();
  }
  return bits;
}

void KVX_SizeChangeOptionsDlg::OptionClicked(QTreeWidgetItem* item, int column) {
  Q_UNUSED(item);
  // The check box column toggles by itself.
  if (column == 0) return;
  QTreeWidgetItem* current = m_options->currentItem();
  // A double click with Ctrl held can leave the current row unselected; such a row is not toggled.
  if (current == nullptr || !current->isSelected()) return;
  current->setCheckState(0, current->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

void KVX_SizeChangeOptionsDlg::SelectAll() { CheckOptions(Qt::Checked); }

void KVX_SizeChangeOptionsDlg::UnselectAll() { CheckOptions(Qt::Unchecked); }

// Stands between the Compare button and QDialog's own accept(). With nothing checked it shows a
// message and returns, so the dialog stays open with its settings intact.
void KVX_SizeChangeOptionsDlg::Accept() {
  if (GetCheckedOptions() == 0) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message", "Select at least one comparison option.");
    return;
  }
  accept();
}
