/*
 * Lets the user add, rename, delete and edit named rule lists held in m_set, which is filled from
 * the caller's set and copied back to it. The list widget holds names only, so the current row is
 * turned into a rule list by looking its text up in m_set. At most one rule editor is open, and it
 * edits a copy of the shown list. Its edits reach m_set through StoreEditor, which therefore has
 * to run before the editor is closed whenever the edits are to be kept. FillDialog comes before
 * the dialog is shown and UpdateSet after it is accepted.
 */
#include "libtrestleui/KVX_SearchRulesSetDlg.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "libqvmodel/rules/KVX_SearchRule.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_EntryDlg.h"
#include "libtrestleui/KVX_GuiUtil.h"
#include "libtrestleui/KVX_SearchRules.h"
#include "libtrestleui/KVX_ToolButton.h"

// A null or empty itemName becomes "Rule List"; labels, messages and proposed names are all built
// from it. The editor side stays empty until FillDialog supplies lists.
KVX_SearchRulesSetDlg::KVX_SearchRulesSetDlg(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user,
                                             KVX_ConfigObj* options, const char* title, const char* itemName)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::WindowMaximizeButtonHint),
      m_config(config),
      m_user(user),
      m_options(options),
      m_itemName(QString::fromUtf8(itemName != nullptr && *itemName ? itemName : "Rule List")),
      m_set(user) {
  setWindowTitle(KVX_VisibleQText(QString::fromUtf8(title != nullptr ? title : "")));
  setWindowIcon(QIcon(":/images/filter_16px.png"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* middle = new QHBoxLayout();
  auto* left = new QVBoxLayout();
  auto* heading = new QLabel(m_itemName + "s", this);
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  heading->setMinimumHeight(26);
  left->addWidget(heading);
  m_lists = new QListWidget(this);
  m_lists->setMinimumWidth(180);
  left->addWidget(m_lists, 1);
  auto* buttons = new QHBoxLayout();
  auto* add = new KVX_ToolButton(this, 60, "New");
  add->SetIcon(":/images/add_blue_16px.png");
  auto* rename = new KVX_ToolButton(this, 60, "Rename");
  auto* remove = new KVX_ToolButton(this, 60, "Remove");
  remove->SetIcon(":/images/minus_16px.png");
  connect(add, &QToolButton::clicked, this, &KVX_SearchRulesSetDlg::AddList);
  connect(rename, &QToolButton::clicked, this, &KVX_SearchRulesSetDlg::RenameList);
  connect(remove, &QToolButton::clicked, this, &KVX_SearchRulesSetDlg::DeleteList);
  buttons->addWidget(add);
  buttons->addWidget(rename);
  buttons->addWidget(remove);
  left->addLayout(buttons);
  middle->addLayout(left);
  // OpenEditor puts the editor widget in here, and deleting that widget also takes it out of the
  // layout.
  m_editorArea = new QVBoxLayout();
  m_editorArea->setContentsMargins(0, 0, 0, 0);
  middle->addLayout(m_editorArea, 2);
  layout->addLayout(middle, 1);
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  // accept is virtual, so this connection reaches the override below, which can refuse to close.
  connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(box);
  connect(m_lists, &QListWidget::currentRowChanged, this, &KVX_SearchRulesSetDlg::ListChanged);
  resize(760, 440);
}

KVX_SearchRulesSetDlg::~KVX_SearchRulesSetDlg() = default;

// The open editor points at a list inside m_set, so it has to go before the content is replaced.
int KVX_SearchRulesSetDlg::FillDialog(KVX_SearchRuleSet* set) {
  CloseEditor();
  if (set == nullptr || !m_set.SetContent(set)) return 0;
  FillLists(QString());
  return 1;
}

// Stores the shown list first, so that edits still sitting in the editor are part of the copy.
// When the editor refuses, the caller's set is not touched.
int KVX_SearchRulesSetDlg::UpdateSet(KVX_SearchRuleSet* set) {
  if (set == nullptr || !StoreEditor()) return 0;
  return set->SetContent(&m_set);
}

void KVX_SearchRulesSetDlg::accept() {
  if (StoreEditor()) QDialog::accept();
}

// Rebuilds the names from m_set and opens the editor on the list called current, or on the first
// row when no name matches. Edits not stored yet are dropped, so callers that want them kept call
// StoreEditor first.
void KVX_SearchRulesSetDlg::FillLists(const QString& current) {
  CloseEditor();
  // Without the block, setting the row would run ListChanged, which opens an editor; the
  // OpenEditor call at the end would then create a second one and lose the pointer to the first.
  const QSignalBlocker block(m_lists);
  m_lists->clear();
  int row = 0;
  for (auto* item = m_set.GetHead(); item != nullptr; item = item->GetNext()) {
    QString name = QString::fromUtf8(item->GetName() != nullptr ? item->GetName() : "");
    auto* entry = new QListWidgetItem(QIcon(":/images/filter_16px.png"), name, m_lists);
    if (name == current) row = m_lists->row(entry);
  }
  // With no lists there is no current row, CurrentList gives null and OpenEditor does nothing.
  if (m_lists->count() > 0) m_lists->setCurrentRow(row);
  OpenEditor(CurrentList());
}

KVX_SearchRuleList* KVX_SearchRulesSetDlg::CurrentList() const {
  QListWidgetItem* current = m_lists->currentItem();
  if (current == nullptr) return nullptr;
  KVX_SearchRuleList* list = nullptr;
  return m_set.GetItem(current->text().toUtf8().constData(), &list) ? list : nullptr;
}

// Runs when the widget has already moved to the new row while the editor still shows the old list.
// Storing is still right then, because the editor writes to the list it was opened with and not to
// the current row.
void KVX_SearchRulesSetDlg::ListChanged() {
  if (!StoreEditor()) {
    // Back to the list whose rules need mending.
    const QSignalBlocker block(m_lists);
    // The signal is blocked because this move would enter ListChanged again, fail the same store
    // and show the warning twice.
    m_lists->setCurrentRow(m_editorRow);
    return;
  }
  CloseEditor();
  OpenEditor(CurrentList());
}

// No open editor counts as success, since there is nothing to store.
int KVX_SearchRulesSetDlg::StoreEditor() { return m_editor == nullptr || m_editor->UpdateSearchOperation() ? 1 : 0; }

// Discards whatever the editor holds. Clearing the pointer lets StoreEditor succeed afterwards.
void KVX_SearchRulesSetDlg::CloseEditor() {
  delete m_editor;
  m_editor = nullptr;
  m_editorRow = -1;
}

// Expects CloseEditor to have run, as m_editor is simply overwritten. The row is remembered so
// that ListChanged can return to it.
void KVX_SearchRulesSetDlg::OpenEditor(KVX_SearchRuleList* list) {
  if (list == nullptr) return;
  m_editor = new KVX_SearchRules(this, m_config, list, nullptr, 0);
  m_editor->UpdateWidget();
  m_editorArea->addWidget(m_editor);
  m_editorRow = m_lists->currentRow();
}

// Asks until the name passes every check or the user cancels. keep is the one existing name that
// is accepted: RenameList passes the old name, so confirming it unchanged is not reported as a
// duplicate.
QString KVX_SearchRulesSetDlg::AskName(const QString& title, const QString& initial, const QString& keep) {
  KVX_EntryDlg entry(this, title.toUtf8().constData(), 0);
  // No length of the field's own (it counts characters and would cut a
  // paste): a name longer than the list's RuleName record keeps is refused by
  // name and asked again with the typed text kept.
  entry.AddEntry(QString(m_itemName + " Name:").toUtf8().constData(), initial.toUtf8().constData(), 0);
  const QByteArray field = QString("The " + m_itemName.toLower() + " name").toUtf8();
  for (;;) {
    // An empty result can only mean cancel, because an empty text is refused below.
    if (KVX_DialogRunner::Run(entry) != QDialog::Accepted) return QString();
    // The field's whole text, judged once its blanks are trimmed.
    const QString text = entry.GetText(0).trimmed();
    if (text.isEmpty()) {
      KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message",
                            "Please, specify a valid " + m_itemName.toLower() + " name.");
      continue;
    }
    const QString refusal = KVX_TooLongRefusal(text, field.constData(), KVX_RULE_NAME_SIZE - 1, "bytes");
    if (!refusal.isEmpty()) {
      KVX_DialogRunner::Ask(this, KVX_DialogRunner::Warning, "Warning", refusal);
      continue;
    }
    if (text != keep && m_set.IsRuleListExists(text.toUtf8().constData())) {
      KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message",
                            "The specified " + m_itemName.toLower() + " already exists.");
      continue;
    }
    return text;
  }
}

void KVX_SearchRulesSetDlg::AddList() {
  if (!StoreEditor()) return;
  QString proposal;
  // Proposes the first free number: when "Custom Filter 1" and "Custom Filter 3" exist, n = 1 is
  // taken and "Custom Filter 2" is offered.
  for (int n = 1;; ++n) {
    proposal = QString("%1 %2").arg(m_itemName).arg(n);
    if (!m_set.IsRuleListExists(proposal.toUtf8().constData())) break;
  }
  QString name = AskName("Add " + m_itemName, proposal, QString());
  if (name.isEmpty()) return;
  if (m_set.AddRuleList(name.toUtf8().constData(), nullptr, nullptr)) FillLists(name);
}

void KVX_SearchRulesSetDlg::RenameList() {
  KVX_SearchRuleList* list = CurrentList();
  if (list == nullptr || !StoreEditor()) return;
  QString old = m_lists->currentItem()->text();
  QString name = AskName("Rename " + m_itemName, old, old);
  if (name.isEmpty() || name == old) return;
  QByteArray utf8 = name.toUtf8();
  if (m_set.RenameItem(old.toUtf8().constData(), utf8.constData())) {
    // The name is kept both by the set's item and by the list itself, so both are changed
    // together.
    list->SetRuleName(utf8.constData());
    FillLists(name);
  }
}

// Does not store the editor first: edits to a list about to go are of no use, and an invalid rule
// must not stop its deletion.
void KVX_SearchRulesSetDlg::DeleteList() {
  if (CurrentList() == nullptr) return;
  QString name = m_lists->currentItem()->text();
  if (KVX_DialogRunner::Ask(this, KVX_DialogRunner::Question, "Confirm",
                            "Delete " + m_itemName.toLower() + " \"" + name + "\"?",
                            QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
    return;
  // The editor refers to the list, so it is closed before the list is deleted.
  CloseEditor();
  m_set.DeleteRuleList(name.toUtf8().constData());
  FillLists(QString());
}
