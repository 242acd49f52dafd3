#pragma once
// The directory size view of the results window: one row per entry of the
// directory shown. Rows are of type kDirRow or kFileRow and keep their
// size-tree entry under Qt::UserRole of column 0; the name is display only.
#include <QTreeWidget>

#include "libtrestleui/KVX_GuiExport.h"

class KVX_SizeResultsDlg;
class QContextMenuEvent;

class QVG_EXPORT KVX_SizeView : public QTreeWidget {
  Q_OBJECT

 public:
  static constexpr int kDirRow = 1000;
  static constexpr int kFileRow = 1001;
  // Columns: icon, name, dirs, files, space, bar.
  static constexpr int kColumns = 6;
  // Role of a file row's extension (empty for none) while its file-type
  // icon is still to be set.
  static constexpr int kExtRole = Qt::UserRole + 1;

  KVX_SizeView(QWidget* parent, KVX_SizeResultsDlg* dialog);
  ~KVX_SizeView() override;

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  KVX_SizeResultsDlg* m_dialog;
};
