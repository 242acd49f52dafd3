/*
 * Gives commands their key combinations, with a two-column tree as the working copy. Fill loads
 * the commands and their present keys from the configuration, and hidden data in a row ties it to
 * its command id. A key press in the capture field becomes text, travels as the KeyCaptured signal
 * and lands in the current row; selecting another row loads its text back into the field. Check
 * looks for a key held by two rows, and Update replaces the configuration's shortcuts of the
 * listed commands with what the rows hold.
 */
#include "libtrestleui/options/KVP_ShortcutsPage.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <set>

#include "libqvmodel/commands/KVX_KeyCommand.h"
#include "libqvmodel/config/KVP_ConfigUser.h"

KVP_KeyEdit::KVP_KeyEdit(QWidget* parent) : QLineEdit(parent) {
  // Read-only keeps typed or pasted text out, so the field shows what setText gives it: a captured
  // key or a row's text.
  setReadOnly(true);
  setPlaceholderText("Press the keys of the shortcut");
}

QString KVP_KeyEdit::KeyText(const QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_unknown:
      return {};
    default:
      break;
  }
  // As the main window builds it from its key events.
  const int modifiers = static_cast<int>(event->modifiers() & ~Qt::KeypadModifier);
  // The keypad flag is masked out above, so a 5 on the keypad gives the same text as a 5 in the
  // main row.
  return QKeySequence(modifiers + event->key()).toString(QKeySequence::PortableText);
}

bool KVP_KeyEdit::event(QEvent* event) {
  // Tab and Backtab are keys like others here, not focus moves.
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
      // QLineEdit::event would turn these keys into a focus change before keyPressEvent saw them,
      // so they are delivered by hand and reported as handled.
      keyPressEvent(key);
      return true;
    }
  }
  return QLineEdit::event(event);
}

void KVP_KeyEdit::keyPressEvent(QKeyEvent* event) {
  const QString key = KeyText(event);
  // Accepted even for a lone modifier, so that the event does not travel on to the parent widgets;
  // Escape or Enter would otherwise act on a dialog around the field.
  event->accept();
  if (key.isEmpty()) return;
  setText(key);
  emit KeyCaptured(key);
}

KVP_ShortcutsPage::KVP_ShortcutsPage(QWidget* parent)
    : KVP_OptionsPage(parent, KVP_OPTIONS_PAGE_SHORTCUTS, "Keyboard Shortcuts", ":/images/text_16px.png") {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* intro = new QLabel("Select a command, then press the keys of its shortcut.", this);
  intro->setWordWrap(true);
  layout->addWidget(intro);
  m_view = new QTreeWidget(this);
  m_view->setObjectName("shortcuts");
  m_view->setHeaderLabels({"Command", "Shortcut"});
  m_view->setRootIsDecorated(false);
  m_view->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  m_view->header()->setStretchLastSection(false);
  m_view->header()->resizeSection(1, 140);
  layout->addWidget(m_view, 1);
  auto* row = new QHBoxLayout();
  row->addWidget(new QLabel("Shortcut:", this));
  m_key = new KVP_KeyEdit(this);
  m_key->setObjectName("shortcutKey");
  row->addWidget(m_key, 1);
  auto* clear = new QPushButton("Clear", this);
  clear->setObjectName("shortcutClear");
  row->addWidget(clear);
  layout->addLayout(row);
  connect(m_view, &QTreeWidget::currentItemChanged, this, &KVP_ShortcutsPage::CurrentChanged);
  connect(m_key, &KVP_KeyEdit::KeyCaptured, this, &KVP_ShortcutsPage::KeyCaptured);
  connect(clear, &QPushButton::clicked, this, &KVP_ShortcutsPage::ClearKey);
}

void KVP_ShortcutsPage::Fill(KVP_ConfigUser* user) {
  m_view->clear();
  for (uint32_t id = 1; id <= KVX_KeyCommand::kLastCommandId; ++id) {
    const char* description = user->GetKeyDescription(id);
    if (description == nullptr || description[0] == 0) continue;
    auto* row = new QTreeWidgetItem(m_view, {QString::fromUtf8(description), QString()});
    row->setData(0, Qt::UserRole, id);
  }
  // The first shortcut of a command is the one shown.
  for (auto* item = user->GetKeyboardShortcuts()->GetTail(); item != nullptr; item = item->GetPrev()) {
    // Walking from tail to head lets the earliest entry win: with F5 before F6 for one command, F6
    // is written first and F5 then replaces it.
    const KVX_KeyCommand* shortcut = item->GetPayload();
    for (int i = 0; i < m_view->topLevelItemCount(); ++i)
      if (m_view->topLevelItem(i)->data(0, Qt::UserRole).toUInt() == shortcut->GetCmdId())
        m_view->topLevelItem(i)->setText(1, QString::fromUtf8(shortcut->GetKey()));
  }
  if (m_view->topLevelItemCount() > 0) m_view->setCurrentItem(m_view->topLevelItem(0));
  // Called outright too, because an empty tree may send no change signal; the field is then
  // blanked and disabled.
  CurrentChanged();
}

void KVP_ShortcutsPage::CurrentChanged() {
  QTreeWidgetItem* row = m_view->currentItem();
  m_key->setEnabled(row != nullptr);
  // setText does not emit KeyCaptured, so loading the field does not write back into the row.
  m_key->setText(row != nullptr ? row->text(1) : QString());
}

void KVP_ShortcutsPage::KeyCaptured(const QString& key) {
  if (QTreeWidgetItem* row = m_view->currentItem(); row != nullptr) row->setText(1, key);
}

void KVP_ShortcutsPage::ClearKey() {
  if (QTreeWidgetItem* row = m_view->currentItem(); row != nullptr) row->setText(1, QString());
  m_key->clear();
}

QString KVP_ShortcutsPage::Check(QWidget** focus) const {
  for (int i = 0; i < m_view->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* first = m_view->topLevelItem(i);
    // Rows without a key are no conflict with each other. For keys F5, none, F5 the first row is
    // compared on to the third, which becomes the current row.
    if (first->text(1).isEmpty()) continue;
    for (int j = i + 1; j < m_view->topLevelItemCount(); ++j) {
      QTreeWidgetItem* second = m_view->topLevelItem(j);
      if (second->text(1) != first->text(1)) continue;
      m_view->setCurrentItem(second);
      if (focus != nullptr) *focus = m_view;
      return QString("The shortcut %1 is given to both \"%2\" and \"%3\".")
          .arg(first->text(1), first->text(0), second->text(0));
    }
  }
  return {};
}

void KVP_ShortcutsPage::Update(KVP_ConfigUser* user) {
  KVX_KeyCommandList* shortcuts = user->GetKeyboardShortcuts();
  // Shortcuts of commands without a row here stay.
  std::set<uint32_t> shown;
  for (int i = 0; i < m_view->topLevelItemCount(); ++i)
    shown.insert(m_view->topLevelItem(i)->data(0, Qt::UserRole).toUInt());
  KVX_KeyCommandList::Item* item = shortcuts->GetHead();
  while (item != nullptr) {
    // Taken before the item may be deleted, so the walk does not read a removed item.
    KVX_KeyCommandList::Item* next = item->GetNext();
    KVX_KeyCommand* shortcut = item->GetPayload();
    if (shown.count(shortcut->GetCmdId()) != 0) {
      shortcuts->DeleteListItem(item);
      shortcut->Destroy();
    }
    item = next;
  }
  for (int i = 0; i < m_view->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* row = m_view->topLevelItem(i);
    // A command that had several shortcuts ends with the one in its row, and a blank row leaves it
    // with none.
    if (!row->text(1).isEmpty())
      user->AddKeyboardShortcut(row->data(0, Qt::UserRole).toUInt(), row->text(1).toUtf8().constData());
  }
}
