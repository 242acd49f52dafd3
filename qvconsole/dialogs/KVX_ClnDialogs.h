#pragma once
// What the client's server dialogs share: the connection they work on, their
// list views and the look of their lists and small buttons.
#include <QString>
#include <QTreeWidget>
#include <functional>

#include "libtrestleui/KVX_GuiUtil.h"

class KVX_QuorvellaInterface;
class KVX_StatusLabel;
class KVX_ToolButton;
class QBoxLayout;
class QContextMenuEvent;
class QHBoxLayout;
class QToolButton;
class QWidget;

// The connection of a server dialog. The dialog asks for it again before
// every call and ends a read quietly when there is none: the window that
// opened it may have dropped its interface, or the server went away (the
// closed connection is not used again, so a dialog's poll stops; the window
// tells the user once). A change the user made is never dropped that way:
// ForChange makes the lost connection anew, or says the change was not sent.
// Without a source the interface given at construction stays.
class KVX_ClnLink {
 public:
  using Source = std::function<KVX_QuorvellaInterface*()>;
  // Makes the lost connection of the source anew (the same interface, so
  // every window holding it goes on with it); 1 when it did.
  using Restore = std::function<int()>;
  explicit KVX_ClnLink(KVX_QuorvellaInterface* iface) : m_interface(iface) {}
  KVX_ClnLink(Source source, Restore restore)
      : m_interface(nullptr), m_source(std::move(source)), m_restore(std::move(restore)) {}
  void SetSource(Source source) { m_source = std::move(source); }
  // The interface as the window holds it now; null when disconnected.
  KVX_QuorvellaInterface* Get() const;
  // The interface to send a change on: the one held, else the connection
  // made anew (the server restarted while the dialog was open). Null after
  // a warning over parent that begins with notDone ("The command was not
  // saved") and ends with then (by default: the change is kept, its dialog
  // opens again with it, for the caller to do).
  KVX_QuorvellaInterface* ForChange(QWidget* parent, const QString& notDone, const QString& then = QString()) const;

 private:
  KVX_QuorvellaInterface* m_interface;
  Source m_source;
  Restore m_restore;
};

// The warning of a change that could not be sent (notDone says which): the
// connection to server ("host:port") was lost while its dialog was open.
void KVX_ClnTellChangeNotSent(QWidget* parent, const QString& notDone, const QString& server,
                              const QString& then = QString());

// The warning of a change the server refused (notDone says which: "The
// periodic job was not saved"), with the server's reason; for a copy read
// before another change it says to open it again.
void KVX_ClnTellChangeRefused(QWidget* parent, const QString& notDone, KVX_QuorvellaInterface* iface);

// A dialog's list: its right click goes to the dialog.
class KVX_ClnListView : public QTreeWidget {
 public:
  using Handler = std::function<void(QContextMenuEvent*)>;
  KVX_ClnListView(QWidget* parent, Handler handler) : QTreeWidget(parent), m_handler(std::move(handler)) {
    KVX_ShowTextsVisibly(this);
  }

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override {
    if (m_handler) m_handler(event);
  }

 private:
  Handler m_handler;
};

// Selected rows of the dialogs' lists, for views of that class name.
QString KVX_ClnListStyleSheet(const char* viewClass = "QTreeView");
// Plain-looking small icon buttons, set when the GUI is not themed.
void KVX_ClnFlatButton(QToolButton* button);
// Flat list settings every dialog list shares: no root decoration, uniform
// rows, no sorting or expanding, focus on whole rows, fixed header sections.
void KVX_ClnInitListView(QTreeWidget* view, const char* viewClass = "QTreeView");
// The row's record id (column 0, user role).
uint32_t KVX_ClnRowId(const QTreeWidgetItem* item);

// The parts every list dialog of the client builds alike: the 48-pixel
// status label at its top (showing text at kind), the sunken rule under its
// list, and Add, Edit and Delete at the left of its 24-pixel button row (the
// caller connects them and adds the rest of the row).
KVX_StatusLabel* KVX_ClnAddStatusLabel(QWidget* dialog, QBoxLayout* layout, uint32_t kind, const char* text);
void KVX_ClnAddRule(QWidget* dialog, QBoxLayout* layout, int stretch = 0);
void KVX_ClnAddEditButtons(QWidget* dialog, QHBoxLayout* row, KVX_ToolButton** add, KVX_ToolButton** edit,
                           KVX_ToolButton** remove);
