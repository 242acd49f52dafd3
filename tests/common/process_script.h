#pragma once
// Steps of dialog scripts shared by the QtTest programs that run file
// operations through their windows: the process window followed to its end,
// the plug-in picker answered, a tool button pressed by its text.
#include <QDialog>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_ProcessDlg.h"
#include "libtrestleui/KVX_ToolButton.h"

// Lets a process window follow its engine to the end, then closes it.
inline KVX_DialogHandler::Verdict QvFinishProcess(QDialog& d) {
  auto& process = static_cast<KVX_ProcessDlg&>(d);
  if (!QTest::qWaitFor([&] { return process.IsFinished() != 0; }, 300000)) qWarning("the engine did not end");
  if (process.isVisible()) process.GetCloseButton()->click();
  return KVX_DialogHandler::Accept;
}

// Picks the first plug-in of the classification's picker.
inline KVX_DialogHandler::Verdict QvPickPlugin(QDialog& d) {
  auto* view = d.findChild<QTreeWidget*>();
  if (view != nullptr && view->topLevelItemCount() > 0) {
    view->setCurrentItem(view->topLevelItem(0));
    view->topLevelItem(0)->setSelected(true);
  }
  return KVX_DialogHandler::Accept;
}

// Clicks the tool button of window whose text is text; fails without one.
inline void QvPress(QWidget* window, const QString& text) {
  for (QToolButton* button : window->findChildren<QToolButton*>())
    if (button->text() == text) {
      button->click();
      return;
    }
  QFAIL(qPrintable("no button " + text));
}
