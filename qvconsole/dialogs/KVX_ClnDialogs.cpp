/*
 * Gives the server dialogs a connection that is checked at the moment of use, the warnings for
 * changes that did not get through, and a common look for lists and buttons. Reads go through Get
 * and simply stop on null, while changes go through ForChange, which tries Get, then the restore
 * function, then Get again, and warns the user before it gives up. The remaining functions set up
 * widgets the caller has created or create them as children of the dialog.
 */
#include "qvconsole/dialogs/KVX_ClnDialogs.h"

#include <QBoxLayout>
#include <QFrame>
#include <QHeaderView>
#include <QToolButton>

#include "libqvcore/client/KVX_QuorvellaInterface.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_GuiUtil.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "libtrestleui/KVX_ToolButton.h"

// A source, when set, wins over the stored interface and is asked anew on each call. The result
// can turn null between two calls, so fetch it right before use instead of keeping it.
KVX_QuorvellaInterface* KVX_ClnLink::Get() const {
  KVX_QuorvellaInterface* iface = m_source ? m_source() : m_interface;
  // A server that closed the connection while nothing was asked of it is
  // gone too.
  return iface != nullptr && iface->GetNetTransport()->IsConnected() && !iface->GetNetTransport()->IsPeerGone()
             ? iface
             : nullptr;
}

KVX_QuorvellaInterface* KVX_ClnLink::ForChange(QWidget* parent, const QString& notDone, const QString& then) const {
  if (KVX_QuorvellaInterface* iface = Get()) return iface;
  // The restore function's word is not enough: the connection must also pass the checks in Get.
  // Without a restore function this step is skipped.
  if (m_restore && m_restore())
    if (KVX_QuorvellaInterface* iface = Get()) return iface;
  // Fetched without the connection checks, because here it only supplies the server's name for the
  // message; with no interface the name stays empty.
  KVX_QuorvellaInterface* held = m_source ? m_source() : m_interface;
  KVX_ClnTellChangeNotSent(parent, notDone, held != nullptr ? QString::fromUtf8(held->GetFullName()) : QString(),
                           then);
  return nullptr;
}

void KVX_ClnTellChangeNotSent(QWidget* parent, const QString& notDone, const QString& server, const QString& then) {
  // All three texts go into one arg() call, so a "%1" inside a server name or message is not
  // replaced in turn. With notDone "The job was not saved" and server "host:4000" the text begins
  // "The job was not saved: the connection to Quorvella Server @ host:4000 was lost"; an empty
  // server drops the " @ " part.
  KVX_DialogRunner::Ask(parent, KVX_DialogRunner::Warning, "Warning",
                        QString("%1: the connection to Quorvella Server%2 was lost while the dialog was open, and "
                                "the server cannot be reached now (it may be restarting).\n%3")
                            .arg(notDone, server.isEmpty() ? QString() : " @ " + server,
                                 !then.isEmpty() ? then
                                                 : QString("Your changes are kept: confirm them again once the server "
                                                           "is back, or cancel to drop them.")));
}

// viewClass becomes the style sheet's type selector. Such a selector also matches derived classes,
// so the default "QTreeView" covers QTreeWidget and KVX_ClnListView.
QString KVX_ClnListStyleSheet(const char* viewClass) {
  return QString::fromLatin1(viewClass) +
         " { selection-color: black; selection-background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: "
         "0.0 #b0c8d8, stop: 0.06 #dae8f4, stop: 0.87 #dae8f4, stop: 1.0 #b0c8d8); }";
}

// With the reason "name in use" the text reads "<notDone>: name in use."; with no reason it is
// notDone and a full stop, so notDone must come without one. A null interface shows nothing.
void KVX_ClnTellChangeRefused(QWidget* parent, const QString& notDone, KVX_QuorvellaInterface* iface) {
  if (iface == nullptr) return;
  const std::string reason = iface->GetRefusalReason();
  QString text = notDone + (reason.empty() ? QString(".") : ": " + QString::fromStdString(reason) + ".");
  if (iface->IsStaleCopyRefused())
    text += "\n\nWhat was changed in this window is not kept: open it again and make the change there.";
  KVX_DialogRunner::Ask(parent, KVX_DialogRunner::Warning, "Warning", text);
}

void KVX_ClnFlatButton(QToolButton* button) {
  if (KVX_IsGuiThemed()) return;
  button->setStyleSheet(
      "QToolButton { border: 1px solid #88A4B8; border-radius: 2px; background-color: qlineargradient(x1: 0, y1: "
      "0, x2: 0, y2: 1, stop: 0.0 #f8fdff, stop: 0.5 #d8dddf, stop: 0.7 #d8dddf, stop: 1.0 #f8fdff); } "
      "QToolButton:hover { background-color: #f4f8fd; } QToolButton:disabled { background-color: #d0d0d0; border: "
      "1px solid #a0a0a0; }");
}

// Columns, headers and selection mode stay with the caller. With sorting off, rows keep the order
// in which they were added.
void KVX_ClnInitListView(QTreeWidget* view, const char* viewClass) {
  view->setStyleSheet(KVX_ClnListStyleSheet(viewClass));
  view->setRootIsDecorated(false);
  view->setUniformRowHeights(true);
  view->setSortingEnabled(false);
  view->setItemsExpandable(false);
  view->setAllColumnsShowFocus(true);
  view->header()->setSectionsMovable(false);
}

// The item must not be null. A row without an id gives 0, as an unset QVariant converts to 0, so
// whoever fills a list must store the id there.
uint32_t KVX_ClnRowId(const QTreeWidgetItem* item) {
  return static_cast<uint32_t>(item->data(0, Qt::UserRole).toULongLong());
}

KVX_StatusLabel* KVX_ClnAddStatusLabel(QWidget* dialog, QBoxLayout* layout, uint32_t kind, const char* text) {
  auto* label = new KVX_StatusLabel(dialog);
  label->setFixedHeight(48);
  label->SetStatusString(kind, text);
  layout->addWidget(label);
  return label;
}

void KVX_ClnAddRule(QWidget* dialog, QBoxLayout* layout, int stretch) {
  auto* line = new QFrame(dialog);
  line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  line->setFixedHeight(10);
  layout->addWidget(line, stretch);
}

void KVX_ClnAddEditButtons(QWidget* dialog, QHBoxLayout* row, KVX_ToolButton** add, KVX_ToolButton** edit,
                           KVX_ToolButton** remove) {
  *add = new KVX_ToolButton(dialog, 60, "Add");
  (*add)->SetIcon(":/images/add_blue_16px.png");
  *edit = new KVX_ToolButton(dialog, 60, "Edit");
  (*edit)->SetIcon(":/images/options_16px.png");
  *remove = new KVX_ToolButton(dialog, 68, "Delete");
  (*remove)->SetIcon(":/images/close_16px.png");
  // The order in this list is the order in the row. The buttons belong to the dialog as their
  // parent; the caller's pointers are only for connecting and enabling them.
  for (KVX_ToolButton* button : {*add, *edit, *remove}) {
    button->setFixedHeight(24);
    row->addWidget(button);
  }
}
