#pragma once
// The category view of the results window: one row per file category of the
// directory shown. Keys and the context menu go to the dialog.
#include <QTreeWidget>

#include "libtrestleui/KVX_GuiExport.h"

class KVX_SizeResultsDlg;
class QContextMenuEvent;
class QKeyEvent;

class QVG_EXPORT KVX_SizeClsView : public QTreeWidget {
  Q_OBJECT

 public:
  KVX_SizeClsView(QWidget* parent, KVX_SizeResultsDlg* dialog);
  ~KVX_SizeClsView() override;

  // The tree widget's own key handling, for keys the dialog passes back.
  void BaseKeyPressEvent(QKeyEvent* event) { QTreeWidget::keyPressEvent(event); }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  KVX_SizeResultsDlg* m_dialog;
};
