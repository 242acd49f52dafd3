#pragma once
// A view's context menu opened as a right click does.
#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QStringList>
#include <QTimer>

// Opens the context menu of view at point (in its viewport) and returns its
// entries, each as describe(action) gives it; triggers the entry named
// trigger (if any) after the menu closed.
template <typename Describe>
QStringList QvMenuAt(QAbstractScrollArea* view, const QPoint& point, const QString& trigger, Describe describe) {
  QStringList entries;
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr) return;
    QAction* chosen = nullptr;
    for (QAction* action : menu->actions()) {
      entries << describe(action);
      if (action->text() == trigger) chosen = action;
    }
    menu->close();
    if (chosen != nullptr) chosen->trigger();
  });
  QContextMenuEvent event(QContextMenuEvent::Mouse, point, view->viewport()->mapToGlobal(point));
  QApplication::sendEvent(view->viewport(), &event);
  return entries;
}
