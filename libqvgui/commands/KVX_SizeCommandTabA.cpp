/*
 * Lists the post-analysis actions of a command and lets the user add, edit and delete them in a
 * separate editor. FillTab has to come first, because it stores the command in m_command, on which
 * the buttons work. Each row keeps the pointer of its action, CurrentAction turns the selected row
 * back into that action, and RunEditor shows it and writes it after an accepted run.
 * UpdateActionList rebuilds all rows after a change, so that descriptions and pointers match the
 * command's list again. The mode takes a separate path, read in FillTab and stored in
 * UpdateCommand.
 */
#include "libqvgui/commands/KVX_SizeCommandTabA.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>

#include "libplinth/KVX_Types.h"
#include "libqvmodel/commands/KVX_SizeAction.h"
#include "libqvmodel/commands/KVX_SizeActionList.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvgui/commands/KVX_SizeActionDlg.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_ToolButton.h"
#include "libtrestleui/KVX_VisibleName.h"

KVX_SizeCommandTabA::KVX_SizeCommandTabA(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user,
                                         KVX_ConfigObj* options)
    : KVX_SizeCommandTab(parent), m_config(config), m_user(user), m_options(options) {
  setLayout(&m_layout);
  m_layout.setContentsMargins(0, 0, 0, 0);

  m_list = new QTreeWidget(this);
  m_list->setStyleSheet(
      "QTreeWidget { selection-color: black; selection-background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: "
      "1, stop: 0.0 #b0c8d8, stop: 0.06 #dae8f4, stop: 0.87 #dae8f4, stop: 1.0 #b0c8d8); }");
  m_list->setRootIsDecorated(false);
  m_list->setUniformRowHeights(true);
  m_list->setSortingEnabled(false);
  m_list->setItemsExpandable(false);
  m_list->setAllColumnsShowFocus(true);
  m_list->setColumnCount(2);
  m_list->setHeaderLabels({QString(), "Description"});
  m_list->setColumnWidth(0, 22);
  m_list->setColumnWidth(1, 120);
  connect(m_list, &QTreeWidget::itemDoubleClicked, this, &KVX_SizeCommandTabA::ActionClicked);
  m_layout.addWidget(m_list, 1);

  auto* row = new QHBoxLayout();
  auto* add = new KVX_ToolButton(this, 60, "Add");
  add->SetIcon(":/images/add_blue_16px.png");
  m_add = add;
  m_edit = new KVX_ToolButton(this, 60, "Edit");
  m_delete = new KVX_ToolButton(this, 60, "Delete");
  connect(m_add, &QToolButton::clicked, this, &KVX_SizeCommandTabA::AddAction);
  connect(m_edit, &QToolButton::clicked, this, &KVX_SizeCommandTabA::EditAction);
  connect(m_delete, &QToolButton::clicked, this, &KVX_SizeCommandTabA::DeleteAction);
  row->addWidget(m_add);
  row->addWidget(m_edit);
  row->addWidget(m_delete);
  row->addStretch();
  m_modeLabel = new QLabel("Mode:", this);
  m_modeLabel->setFixedHeight(24);
  m_modeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  row->addWidget(m_modeLabel);
  m_mode = new QComboBox(this);
  // The position of an item is the mode number that is stored: 0 for preview, 1 for execute.
  // Reordering or inserting items would change the meaning of saved modes.
  m_mode->addItem("Preview Actions");
  m_mode->addItem("Execute Actions");
  // 116 pixels, or wider when the font needs it to show the whole item.
  m_mode->setFixedSize(std::max(116, m_mode->sizeHint().width()), 24);
  row->addWidget(m_mode);
  m_layout.addLayout(row);
  m_list->setFocus();
}

KVX_SizeCommandTabA::~KVX_SizeCommandTabA() = default;

int KVX_SizeCommandTabA::FillTab(KVX_SizeCommand* command) {
  m_command = command;
  if (command == nullptr) return 1;
  // A mode no item carries shows the first one, which Ok then stores.
  const uint32_t mode = command->GetActionList()->GetActionsMode();
  // With two items, modes 0 and 1 select their own entry, while a mode of 5 falls back to index 0.
  // The comparison is unsigned, so a very large mode cannot turn into a negative index first.
  m_mode->setCurrentIndex(mode < static_cast<uint32_t>(m_mode->count()) ? static_cast<int>(mode) : 0);
  return UpdateActionList();
}

int KVX_SizeCommandTabA::UpdateCommand(KVX_SizeCommand* command) {
  if (command == nullptr) return 1;
  // A combo box without a current item reports -1, which is stored as mode 0. The actions need no
  // writing here, since the buttons have changed them in the list already.
  command->GetActionList()->SetActionsMode(m_mode->currentIndex() < 0 ? 0u
                                                                      : static_cast<uint32_t>(m_mode->currentIndex()));
  return 1;
}

int KVX_SizeCommandTabA::UpdateActionList() {
  // Clearing also drops the selection, so after a rebuild the user picks a row again before the
  // next edit or delete.
  m_list->clear();
  if (m_command == nullptr) return 1;
  const QIcon icon(":/images/action_16px.png");
  for (auto* entry = m_command->GetActionList()->GetHead(); entry != nullptr; entry = entry->GetNext()) {
    KVX_SizeAction* action = entry->GetPayload();
    char description[KVX_NAME_SIZE];
    action->BuildDescription(description, sizeof(description));
    auto* item = new QTreeWidgetItem(m_list);
    item->setIcon(0, icon);
    item->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(action)));
    // A folder or value that is no UTF-8 reads as its escapes.
    KVX_SetShownCell(item, 1, description);
    // The tooltip repeats the cell's text as shown, escapes included, for descriptions wider than
    // the column.
    item->setToolTip(1, item->text(1));
  }
  return 1;
}

int KVX_SizeCommandTabA::RunEditor(KVX_SizeAction* action) {
  KVX_SizeActionDlg editor(this, m_config, m_user, m_options, action);
  // The editor's controls must be filled before it runs, as its constructor does not read the
  // action. Any result but 1, the value of QDialog::Accepted, leaves action and rows untouched.
  editor.FillDialog();
  if (KVX_DialogRunner::Run(editor) != 1) return 0;
  editor.UpdateAction();
  UpdateActionList();
  return 1;
}

// A current row that is not selected counts as no choice, so Edit and Delete do nothing unless the
// user sees a highlighted row.
KVX_SizeAction* KVX_SizeCommandTabA::CurrentAction() const {
  QTreeWidgetItem* item = m_list->currentItem();
  if (item == nullptr || !item->isSelected()) return nullptr;
  return reinterpret_cast<KVX_SizeAction*>(item->data(0, Qt::UserRole).value<quintptr>());
}

// The editor works on an existing action, so a new one enters the command's list before the editor
// opens. When the editor is cancelled, the action is taken out again by its id; no row needs
// removing, because the view is rebuilt only after an accepted run.
void KVX_SizeCommandTabA::AddAction() {
  if (m_command == nullptr) return;
  KVX_SizeActionList* actions = m_command->GetActionList();
  KVX_SizeAction* action = nullptr;
  if (!actions->AddAction(&action)) return;
  const uint32_t id = action->GetActionId();
  if (!RunEditor(action)) actions->DeleteAction(id);
}

void KVX_SizeCommandTabA::EditAction() {
  KVX_SizeAction* action = CurrentAction();
  if (action != nullptr) RunEditor(action);
}

void KVX_SizeCommandTabA::DeleteAction() {
  KVX_SizeAction* action = CurrentAction();
  if (action == nullptr || m_command == nullptr) return;
  // The rebuild follows at once because the deleted action's row still carries its pointer, which
  // a later CurrentAction would hand out.
  if (m_command->GetActionList()->DeleteAction(action->GetActionId())) UpdateActionList();
}

void KVX_SizeCommandTabA::ActionClicked(QTreeWidgetItem* /*item*/, int /*column*/) { EditAction(); }
