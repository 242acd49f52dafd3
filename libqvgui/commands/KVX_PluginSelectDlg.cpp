/*
 * Lists the classification plug-ins and lets one be picked by a double-click or by the Classify
 * button. FillDialog builds the rows and must run first; Accept checks the current row against the
 * user's list before it closes the dialog. The pick is not copied into a member: GetData reads it
 * from the row, so the rows have to stay as they were between accepting and reading. A context
 * menu on the list opens the product's plug-in web page.
 */
#include "libqvgui/commands/KVX_PluginSelectDlg.h"

#include <QContextMenuEvent>
#include <QFrame>
#include <QHeaderView>
#include <QIcon>
#include <QMenu>
#include <QToolButton>
#include <cstdio>
#include <cstring>

#include "libplinth/KVX_Report.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/base/KVP_ProductFamily.h"
#include "libqvmodel/classes/KVX_ClsModuleList.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVP_ConfigUser.h"
#include "libqvmodel/rules/KVX_FilterModes.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "libtrestleui/KVX_ToolButton.h"
#include "libtrestleui/KVX_VisibleName.h"

namespace {

const char* const kTitle = "Select File Classification Plugin";

// The built-in plug-in can always be picked, listed or not.
bool IsBuiltIn(const char* name) { return strcmp(name, KVX_DEFAULT_CLS_PLUGIN) == 0; }

// Only links to web pages are opened from here.
bool IsWebLink(const char* text) {
  // The match is case-sensitive and covers the slashes too, 7 and 8 characters; other text, such
  // as a file path, is refused.
  return strncmp(text, "http://", 7) == 0 || strncmp(text, "https://", 8) == 0;
}

}  // namespace

KVX_PluginsView::KVX_PluginsView(QWidget* parent, KVX_PluginSelectDlg* dialog)
    : QTreeWidget(parent), m_dialog(dialog) {}

// The menu's slot lives in the dialog, so the view only passes the event on; the call returns once
// the menu has closed.
void KVX_PluginsView::contextMenuEvent(QContextMenuEvent* event) { m_dialog->ContextMenuEvent(event); }

KVX_PluginSelectDlg::KVX_PluginSelectDlg(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user,
                                         KVX_ConfigObj* params)
    : QDialog(parent), m_config(config), m_user(user), m_params(params) {
  setLayout(&m_layout);
  setModal(true);
  setWindowTitle(kTitle);

  m_status = new KVX_StatusLabel(this);
  m_status->setFixedHeight(48);
  m_status->m_fontSize = 13;
  m_status->SetStatusString(3, kTitle);
  m_layout.addWidget(m_status);

  CreatePluginList();
  CreateControlButtons();
  setFixedSize(500, 292);
}

// A box layout deletes the items it still holds. The button row is a member, so it leaves the
// layout before either is destroyed.
KVX_PluginSelectDlg::~KVX_PluginSelectDlg() { m_layout.removeItem(&m_buttons); }

int KVX_PluginSelectDlg::CreatePluginList() {
  m_view = new KVX_PluginsView(this, this);
  m_view->setStyleSheet(
      "QTreeView { selection-color: black; selection-background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, "
      "stop: 0.0 #b0c8d8, stop: 0.06 #dae8f4, stop: 0.87 #dae8f4, stop: 1.0 #b0c8d8); }");
  m_view->setRootIsDecorated(false);
  m_view->setUniformRowHeights(true);
  m_view->setSortingEnabled(false);
  m_view->setItemsExpandable(false);
  m_view->setAllColumnsShowFocus(true);
  m_view->header()->setSectionsMovable(false);
  m_view->setColumnCount(3);
  m_view->setHeaderLabels({QString(), "Plugin Name", "Author"});
  m_view->setColumnWidth(0, 22);
  m_view->setColumnWidth(1, 300);
  m_view->setColumnWidth(2, 100);
  connect(m_view, &QTreeWidget::itemDoubleClicked, this, &KVX_PluginSelectDlg::ItemClicked);
  m_layout.addWidget(m_view, 1);
  return 1;
}

int KVX_PluginSelectDlg::CreateControlButtons() {
  auto* line = new QFrame(this);
  line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  line->setFixedHeight(10);
  m_layout.addWidget(line);

  m_buttons.addStretch();
  m_classify = new KVX_ToolButton(this, 74, "Classify");
  m_classify->setIcon(QIcon(":/images/plugin_16px.png"));
  connect(m_classify, &QToolButton::clicked, this, &KVX_PluginSelectDlg::Accept);
  m_buttons.addWidget(m_classify);
  m_cancel = new KVX_ToolButton(this, 60, "Cancel");
  connect(m_cancel, &QToolButton::clicked, this, &QDialog::reject);
  m_buttons.addWidget(m_cancel);
  // This stretch and the one before the buttons share the spare width, which centres the pair.
  m_buttons.addStretch();
  m_layout.addLayout(&m_buttons);
  m_cancel->setFocus();
  return 1;
}

int KVX_PluginSelectDlg::FillDialog() { return UpdatePluginList(); }

int KVX_PluginSelectDlg::UpdatePluginList() {
  m_view->clear();
  // The rows have no owner until addTopLevelItems hands them to the view, so both ways out of this
  // method have to pass through that call.
  QList<QTreeWidgetItem*> rows;
  KVX_ClsModuleList* plugins = m_user != nullptr ? m_user->GetPluginList() : nullptr;
  // The built-in row is made only when the user's list does not bring it, so it is not shown
  // twice: two other plug-ins give three rows, while the built-in plus one other give two.
  if (plugins == nullptr || !plugins->IsModuleExists(KVX_DEFAULT_CLS_PLUGIN)) {
    auto* row = new QTreeWidgetItem();
    row->setIcon(0, QIcon(":/images/plugin_16px.png"));
    row->setText(1, KVX_DEFAULT_CLS_PLUGIN);
    row->setText(2, KVP_GetProductName(m_config != nullptr ? m_config->GetProductType() : KVP_PRODUCT_TYPE));
    rows.append(row);
  }
  if (plugins == nullptr) {
    m_view->addTopLevelItems(rows);
    return 1;
  }
  for (auto* entry = m_user->GetPluginList()->GetHead(); entry != nullptr; entry = entry->GetNext()) {
    const KVX_ClsModuleInfo* module = entry->GetPayload();
    auto* row = new QTreeWidgetItem();
    row->setIcon(0, QIcon(QString(":/images/%1").arg(QString::fromUtf8(module->GetIconName()))));
    // A module name that is no UTF-8 reads as its escapes and is picked by
    // its bytes.
    KVX_SetNameCell(row, 1, module->GetModuleName());
    KVX_SetShownCell(row, 2, module->GetModuleAuthor());
    rows.append(row);
  }
  m_view->addTopLevelItems(rows);
  return 1;
}

int KVX_PluginSelectDlg::GetData(char* moduleName, unsigned long length) {
  QTreeWidgetItem* item = m_view->currentItem();
  if (item == nullptr || !item->isSelected() || moduleName == nullptr) return 0;
  const QByteArray name = KVX_NameCell(item, 1);
  // size() leaves out the closing zero that constData() carries, hence the extra byte: a name of
  // 11 bytes needs a length of 12.
  if (static_cast<unsigned long>(name.size()) + 1 > length) return 0;
  memcpy(moduleName, name.constData(), static_cast<size_t>(name.size()) + 1);
  return 1;
}

void KVX_PluginSelectDlg::ItemClicked(QTreeWidgetItem* /*item*/, int /*column*/) { Accept(); }

void KVX_PluginSelectDlg::Accept() {
  QTreeWidgetItem* item = m_view->currentItem();
  if (item == nullptr || !item->isSelected()) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message", "Select a file classification plugin");
    return;
  }
  const QByteArray name = KVX_NameCell(item, 1);
  // The built-in name passes before the user's list is touched; that covers a null user or a null
  // list, where it is the only row. Another name missing from the list is logged and leaves the
  // dialog open.
  if (!IsBuiltIn(name.constData()) &&
      (m_user == nullptr || !m_user->GetPluginList()->IsModuleExists(name.constData()))) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Invalid module name - %s", name.constData());
    return;
  }
  accept();
}

int KVX_PluginSelectDlg::ContextMenuEvent(QContextMenuEvent* event) {
  // exec runs the menu until it closes, so a local menu lives long enough and ShowInfo runs inside
  // this call.
  QMenu menu(this);
  QAction* info = menu.addAction(QIcon(":/images/web_16px.png"), "View Plugin Info ...");
  connect(info, &QAction::triggered, this, &KVX_PluginSelectDlg::ShowInfo);
  menu.exec(event->globalPos());
  return 1;
}

// The page depends on the product family and not on the selected row. The link is checked after it
// was put together, and nothing is opened without a configuration.
void KVX_PluginSelectDlg::ShowInfo() {
  if (m_config == nullptr) return;
  char url[4096];
  snprintf(url, sizeof(url), "%s/%s_plugins.html", m_config->GetProductPageUrl(),
           KVP_GetProductFFamily(m_config->GetProductType()));
  if (!IsWebLink(url)) return;
  int error = 0;
  KVX_DialogRunner::Launch(url, nullptr, 0, &error);
}
