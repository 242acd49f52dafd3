#pragma once
// The "Exclude" page of the analysis options: the directories the scan
// skips, one entry each, in the order they are written into the command.
#include <QHBoxLayout>
#include <QString>

#include "libqvgui/commands/KVX_SizeCommandTab.h"

class KVP_Config;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

class KVX_SizeCommandTabE : public KVX_SizeCommandTab {
  Q_OBJECT

 public:
  KVX_SizeCommandTabE(QWidget* parent, KVP_Config* config);
  ~KVX_SizeCommandTabE() override;

  int FillTab(KVX_SizeCommand* command) override;
  int UpdateCommand(KVX_SizeCommand* command) override;

  QTreeWidget* GetExcludeList() const { return m_list; }
  QToolButton* GetAddButton() const { return m_add; }
  QToolButton* GetDeleteButton() const { return m_delete; }
  // 1 when the directory editor may offer a chooser (not on the server).
  int GetBrowseFlag() const { return m_browse; }

 protected slots:
  void ExcludeDirClicked(QTreeWidgetItem* item, int column);
  void AddExcludeDir();
  void DeleteExcludeDir();

 protected:
  // Appends an entry (nothing for an empty one) and scrolls to it.
  void AddEntry(const char* bytes);
  // The entry whose folder is, byte for byte, bytes; null when none.
  QTreeWidgetItem* FindEntry(const QByteArray& bytes) const;

  QHBoxLayout m_layout;
  QTreeWidget* m_list = nullptr;
  QToolButton* m_add = nullptr;
  QToolButton* m_delete = nullptr;
  int m_browse = 0;
};
