/*
 * Edits the list of directories an analysis leaves out. FillTab copies the names from the command
 * into rows, Add, Del and a double click change only those rows, and UpdateCommand replaces the
 * command's whole list with them, so the command stays unchanged until then. Each row keeps the
 * exact bytes of its folder beside the text it shows, and both the duplicate check in FindEntry
 * and the writing back use these bytes. Fill the page before writing it back, or an empty list
 * overwrites the stored one.
 */
#include "libqvgui/commands/KVX_SizeCommandTabE.h"

#include <QHeaderView>
#include <QIcon>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Types.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/commands/KVX_CommandBounds.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_InputDlg.h"
#include "libtrestleui/KVX_VisibleName.h"

namespace {

const char* const kListStyle =
    "QTreeWidget { selection-color: black; selection-background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, "
    "stop: 0.0 #b0c8d8, stop: 0.06 #dae8f4, stop: 0.87 #dae8f4, stop: 1.0 #b0c8d8); }";

// An entry naming a variable ("$...") gets its own picture; nothing expands it.
QIcon EntryIcon(const char* bytes) {
  return QIcon(bytes[0] == '$' ? ":/images/folder_action_16px.png" : ":/images/folder_16px.png");
}

QToolButton* SideButton(QWidget* parent, const char* text, const char* icon) {
  auto* button = new QToolButton(parent);
  button->setText(text);
  button->setFixedSize(40, 58);
  button->setAutoRaise(true);
  button->setIcon(QIcon(icon));
  button->setIconSize(QSize(32, 32));
  button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  return button;
}

}  // namespace

KVX_SizeCommandTabE::KVX_SizeCommandTabE(QWidget* parent, KVP_Config* config) : KVX_SizeCommandTab(parent) {
  // 1 for a product that is no server, 0 for a server; both input dialogs below receive it.
  // Without a configuration the product type is taken as 0.
  m_browse = KVP_IsServer(config != nullptr ? config->GetProductType() : 0) == 0 ? 1 : 0;
  setLayout(&m_layout);
  m_layout.setContentsMargins(0, 0, 0, 0);

  m_list = new QTreeWidget(this);
  m_list->setStyleSheet(kListStyle);
  m_list->setRootIsDecorated(false);
  m_list->setUniformRowHeights(true);
  m_list->setSortingEnabled(false);
  m_list->setItemsExpandable(false);
  m_list->setAllColumnsShowFocus(true);
  m_list->setColumnCount(2);
  m_list->setHeaderLabels({"", "Exclude Directories"});
  m_list->setColumnWidth(0, 22);
  m_list->setColumnWidth(1, 120);
  // At most one row can be selected, which DeleteExcludeDir relies on when it takes the first of
  // the selection.
  m_list->setSelectionMode(QAbstractItemView::SingleSelection);
  m_list->setFocus();
  connect(m_list, &QTreeWidget::itemDoubleClicked, this, &KVX_SizeCommandTabE::ExcludeDirClicked);
  m_layout.addWidget(m_list, 1);

  auto* buttons = new QVBoxLayout();
  m_add = SideButton(this, "Add", ":/images/add_ydir_32px.png");
  m_delete = SideButton(this, "Del", ":/images/del_ydir_32px.png");
  buttons->addWidget(m_add, 32);
  buttons->addWidget(m_delete, 32);
  connect(m_add, &QToolButton::clicked, this, &KVX_SizeCommandTabE::AddExcludeDir);
  connect(m_delete, &QToolButton::clicked, this, &KVX_SizeCommandTabE::DeleteExcludeDir);
  m_layout.addLayout(buttons);
}

KVX_SizeCommandTabE::~KVX_SizeCommandTabE() = default;

// The row shows a folder that is no UTF-8 as its escapes and keeps its
// bytes, which are what is saved back.
void KVX_SizeCommandTabE::AddEntry(const char* bytes) {
  // Null and empty names get no row. An empty name in the command is thus skipped by FillTab and
  // gone from the command after UpdateCommand.
  if (bytes == nullptr || bytes[0] == 0) return;
  auto* item = new QTreeWidgetItem(m_list);
  item->setIcon(0, EntryIcon(bytes));
  KVX_SetNameCell(item, 1, bytes);
  m_list->scrollToItem(item);
}

// The comparison is exact, byte for byte, so "/data" and "/Data" are two different entries. Null
// means the folder is not listed yet.
QTreeWidgetItem* KVX_SizeCommandTabE::FindEntry(const QByteArray& bytes) const {
  for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = m_list->topLevelItem(i);
    if (KVX_NameCell(item, 1) == bytes) return item;
  }
  return nullptr;
}

int KVX_SizeCommandTabE::FillTab(KVX_SizeCommand* command) {
  // Without this a second fill would append to the rows of the first. The command must not be null
  // here or in UpdateCommand.
  m_list->clear();
  for (KVX_Field* field = command->GetExcludeDirs()->GetHead(); field != nullptr; field = field->GetNext()) {
    AddEntry(field->GetName());
  }
  return 1;
}

int KVX_SizeCommandTabE::UpdateCommand(KVX_SizeCommand* command) {
  KVX_ConfigObj* dirs = command->GetExcludeDirs();
  // The rows hold the full list, so the old fields can go first. Adding the rows from top to
  // bottom keeps their order, and folders deleted on the page do not come back.
  dirs->Clear();
  for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
    dirs->AddField(KVX_NameCell(m_list->topLevelItem(i), 1).constData(), "", 1);
  }
  return 1;
}

void KVX_SizeCommandTabE::AddExcludeDir() {
  // A command takes so many folders and no more: said before the folder is asked for.
  if (static_cast<uint32_t>(m_list->topLevelItemCount()) >= KVX_MAX_EXCLUDE_DIRS) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message",
                          QString::fromUtf8(("The folder is not added: " +
                                             KVX_CountRefusal("excluded folders", m_list->topLevelItemCount() + 1u,
                                                              KVX_MAX_EXCLUDE_DIRS) +
                                             ".")
                                                .c_str()),
                          QMessageBox::Ok);
    return;
  }
  KVX_InputDlg dialog(this, "Add Exclude Directory", 1, m_browse);
  char value[KVX_PATH_SIZE];
  // The value is read only after an accepted run, and the buffer is used only when GetInputValue
  // reports success; until then it is uninitialised.
  if (KVX_DialogRunner::Run(dialog) != 1 || !dialog.GetInputValue(value, sizeof(value), 0)) return;
  if (FindEntry(QByteArray(value)) != nullptr) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message",
                          "The specified exclude directory already exists.", QMessageBox::Ok);
    return;
  }
  AddEntry(value);
}

// Edits the row in place, so it keeps its position. The row count stays the same, which is why the
// limit tested in AddExcludeDir plays no part here.
void KVX_SizeCommandTabE::ExcludeDirClicked(QTreeWidgetItem* /*item*/, int /*column*/) {
  QTreeWidgetItem* current = m_list->currentItem();
  if (current == nullptr || !current->isSelected()) return;
  const QByteArray old = KVX_NameCell(current, 1);
  KVX_InputDlg dialog(this, "Edit Exclude Directory", 1, m_browse);
  dialog.FillDialog(old.constData());
  char value[KVX_PATH_SIZE];
  if (KVX_DialogRunner::Run(dialog) != 1 || !dialog.GetInputValue(value, sizeof(value), 0)) return;
  // This must come before the duplicate check: FindEntry would find the row being edited and
  // report an unchanged folder as already existing.
  if (old == value) return;
  if (FindEntry(QByteArray(value)) != nullptr) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message",
                          "The specified exclude directory already exists.", QMessageBox::Ok);
    return;
  }
  KVX_SetNameCell(current, 1, value);
}

void KVX_SizeCommandTabE::DeleteExcludeDir() {
  const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
  if (selected.isEmpty()) return;
  // Deleting a QTreeWidgetItem also takes it out of its tree, so no separate removal is needed.
  delete selected.first();
}
