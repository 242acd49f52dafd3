/*
 * Builds the options window from five pages and passes one command through them. AddTab enters
 * each page in the stack that displays it, in m_tabs, which the loops walk, and as a row on the
 * left; the page name ties the row to the page. FillDialog comes first, Accept then asks the pages
 * to validate while the dialog runs, and UpdateCommand follows once it was accepted. These three
 * loops visit the pages in the order in which they were added. The users box lies outside the
 * pages, so the dialog copies that flag itself.
 */
#include "libqvgui/commands/KVX_SizeCommandDlg.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QStackedWidget>
#include <QTreeWidget>
#include <algorithm>

#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvgui/commands/KVX_SizeCommandTab.h"
#include "libqvgui/commands/KVX_SizeCommandTabA.h"
#include "libqvgui/commands/KVX_SizeCommandTabE.h"
#include "libqvgui/commands/KVX_SizeCommandTabG.h"
#include "libqvgui/commands/KVX_SizeCommandTabO.h"
#include "libqvgui/commands/KVX_SizeCommandTabR.h"
#include "libtrestleui/KVX_CheckBox.h"
#include "libtrestleui/KVX_ToolButton.h"

namespace {
// Keeps the text of the selected row black on a light gradient instead of the style's own
// highlight colours.
const char* const kTabListStyle =
    "QTreeWidget { selection-color: black; selection-background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, "
    "stop: 0.0 #b0c8d8, stop: 0.05 #dae8f4, stop: 0.92 #dae8f4, stop: 1.0 #b0c8d8); }";
}  // namespace

KVX_SizeCommandDlg::KVX_SizeCommandDlg(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user,
                                       KVX_ConfigObj* options, KVX_SizeCommand* command)
    : QDialog(parent), m_user(user), m_options(options) {
  setLayout(&m_layout);
  setModal(true);
  setWindowTitle("Disk Space Analysis Options");

  auto* row = new QHBoxLayout();
  // Once added, the row belongs to m_layout, which deletes it; the same holds for the button row
  // below.
  m_layout.addLayout(row, 1);

  m_tabList = new QTreeWidget(this);
  m_tabList->setFixedWidth(120);
  m_tabList->setStyleSheet(kTabListStyle);
  m_tabList->setRootIsDecorated(false);
  m_tabList->setUniformRowHeights(true);
  m_tabList->setSortingEnabled(false);
  m_tabList->setItemsExpandable(false);
  m_tabList->setAllColumnsShowFocus(true);
  m_tabList->setIconSize(QSize(32, 32));
  m_tabList->setColumnCount(2);
  m_tabList->setHeaderLabels({"", "Tab Name"});
  m_tabList->setColumnWidth(0, 36);
  m_tabList->setColumnWidth(1, 60);
  m_tabList->header()->setSectionsMovable(false);
  m_tabList->header()->hide();
  connect(m_tabList, &QTreeWidget::itemClicked, this, &KVX_SizeCommandDlg::TabSelected);
  connect(m_tabList, &QTreeWidget::itemDoubleClicked, this, &KVX_SizeCommandDlg::TabSelected);
  row->addWidget(m_tabList);
  row->addSpacing(10);

  m_stack = new QStackedWidget(this);
  m_stack->setContentsMargins(0, 0, 0, 0);
  row->addWidget(m_stack, 1);

  // The order of these calls is the order of the rows and also that of filling, validating and
  // writing back. General comes first and is therefore the page shown at the start.
  AddTab(new KVX_SizeCommandTabG(m_stack, config, user), ":/images/options_32px.png", "General");
  AddTab(new KVX_SizeCommandTabO(m_stack, config, user), ":/images/advanced_options_32px.png", "Advanced");
  // A null command is accepted here and merely gives the rules page a null list; FillDialog and
  // UpdateCommand need a real command.
  KVX_SearchRuleList* rules = command != nullptr ? command->GetSearchRules() : nullptr;
  AddTab(new KVX_SizeCommandTabR(m_stack, config, user, options, rules), ":/images/select_32px.png", "Rules");
  AddTab(new KVX_SizeCommandTabE(m_stack, config), ":/images/exclude_32px.png", "Exclude");
  AddTab(new KVX_SizeCommandTabA(m_stack, config, user, options), ":/images/action_32px.png", "Actions");

  auto* line = new QFrame(this);
  line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  line->setFixedHeight(10);
  m_layout.addWidget(line);

  auto* buttons = new QHBoxLayout();
  m_users = new KVX_CheckBox(this, "Show Files User Names");
  m_users->setFixedHeight(24);
  buttons->addWidget(m_users);
  buttons->addStretch();
  m_ok = new KVX_ToolButton(this, 60, "Ok");
  m_cancel = new KVX_ToolButton(this, 60, "Cancel");
  buttons->addWidget(m_ok);
  buttons->addWidget(m_cancel);
  connect(m_ok, &QToolButton::clicked, this, &KVX_SizeCommandDlg::Accept);
  connect(m_cancel, &QToolButton::clicked, this, &QDialog::reject);
  m_layout.addLayout(buttons);

  // At least as wide as its widest page asks in its font.
  setFixedSize(std::max(560, m_layout.sizeHint().width()), 260);
  m_tabList->setFocus();
}

KVX_SizeCommandDlg::~KVX_SizeCommandDlg() {
  // The pages belong to the stack; the list only points at them.
  m_tabs.Clear();
}

// The name serves as row text and as key in m_tabs, and TabSelected matches one against the other,
// so it must be unique among the pages.
int KVX_SizeCommandDlg::AddTab(KVX_SizeCommandTab* tab, const char* icon, const char* name) {
  m_stack->addWidget(tab);
  m_tabs.AddItemToTail(tab, name);
  auto* item = new QTreeWidgetItem(m_tabList);
  item->setIcon(0, QIcon(QString::fromUtf8(icon)));
  item->setText(1, QString::fromUtf8(name));
  // The item's constructor has already put it into the list, so a count of 1 means the first row.
  // QStackedWidget makes its first widget current by itself, so row and page agree without a call
  // to TabSelected.
  if (m_tabList->topLevelItemCount() == 1) {
    item->setSelected(true);
    m_tabList->setCurrentItem(item);
  }
  return 1;
}

KVX_SizeCommandTab* KVX_SizeCommandDlg::GetTab(const char* name) const {
  KVX_SizeCommandTab* tab = nullptr;
  return m_tabs.GetItem(name, &tab) ? tab : nullptr;
}

int KVX_SizeCommandDlg::FillDialog(KVX_SizeCommand* command) {
  for (auto* item = m_tabs.GetHead(); item != nullptr; item = item->GetNext()) {
    item->GetPayload()->FillTab(command);
  }
  // Any nonzero flag becomes 1 for the check box.
  m_users->SetCheck(command->GetShowUsers() != 0 ? 1 : 0);
  return 1;
}

int KVX_SizeCommandDlg::UpdateCommand(KVX_SizeCommand* command) {
  for (auto* item = m_tabs.GetHead(); item != nullptr; item = item->GetNext()) {
    item->GetPayload()->UpdateCommand(command);
  }
  command->SetShowUsers(m_users->GetCheck());
  return 1;
}

void KVX_SizeCommandDlg::TabSelected(QTreeWidgetItem* /*item*/, int /*column*/) {
  QTreeWidgetItem* current = m_tabList->currentItem();
  if (current == nullptr || !current->isSelected()) return;
  // The row holds no pointer to its page, only the name. It is turned back into UTF-8, the form
  // AddTab read it from, and compared by content with the names in m_tabs.
  const QByteArray name = current->text(1).toUtf8();
  for (auto* item = m_tabs.GetHead(); item != nullptr; item = item->GetNext()) {
    if (item->GetName() != nullptr && name == item->GetName()) {
      m_stack->setCurrentWidget(item->GetPayload());
      return;
    }
  }
}

// Stops at the first page whose Validate returns 0 and brings it to the front with the dialog
// still open. Should Rules return 0, General and Advanced have already passed, and Exclude and
// Actions are not asked. No page's UpdateCommand is called here; that is left to the opener.
void KVX_SizeCommandDlg::Accept() {
  for (auto* item = m_tabs.GetHead(); item != nullptr; item = item->GetNext()) {
    if (item->GetPayload()->Validate() == 0) {
      m_stack->setCurrentWidget(item->GetPayload());
      return;
    }
  }
  accept();
}
