#pragma once
// A modal picker of one value out of a list of values with their counts
// (how many records hold each value), in the order given. Select or a
// double click takes the current row; Cancel or Escape takes nothing.
#include <QDialog>
#include <QString>

#include "libplinth/KVX_Object.h"
#include "libtrestleui/KVX_GuiExport.h"

class KVX_ConfigObj;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

class QVG_EXPORT KVX_ListDlg : public QDialog, public KVX_Object {
  Q_OBJECT

 public:
  // title: the window title; icon: a resource name shown on every row (may
  // be null).
  KVX_ListDlg(QWidget* parent, const char* title, const char* icon);
  ~KVX_ListDlg() override;

  // One row per field of values: the field's name (UTF-8) is the value, its
  // value text the count. The first row is current. 1, or 0 for no object.
  int UpdateDialog(KVX_ConfigObj* values);
  // Copies the chosen value as UTF-8 into buffer (cut at a character
  // boundary to fit size); 1, or 0 when nothing was chosen or no buffer.
  int GetData(char* buffer, uint32_t size) const;

  QTreeWidget* GetListView() const { return m_view; }

 protected slots:
  void SelectValue();
  void ItemActivated(QTreeWidgetItem* item, int column);

 private:
  QString m_icon;
  QTreeWidget* m_view = nullptr;
  QToolButton* m_select = nullptr;
  QToolButton* m_cancel = nullptr;
  QString m_value;
  bool m_chosen = false;
};
