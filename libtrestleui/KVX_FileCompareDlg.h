#pragma once
// Compares the first of the selected files with each other one, byte by byte
// on a thread of its own, one pair after the other: a row per pair with the
// similarity (equal bytes over the larger size) and the number of differing
// ranges; the ranges of the selected row are listed below it.
#include <QDialog>
#include <memory>
#include <vector>

#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Object.h"
#include "libtrestleui/KVX_GuiExport.h"

class KVX_FileComparator;
class KVX_StatusLabel;
class QTimerEvent;
class QTreeWidget;

class QVG_EXPORT KVX_FileCompareDlg : public QDialog, public KVX_Object {
  Q_OBJECT

 public:
  explicit KVX_FileCompareDlg(QWidget* parent);
  ~KVX_FileCompareDlg() override;

  // Starts comparing the files (item names are paths). 0 with fewer than two
  // files: a box says so and nothing is shown.
  int CompareFiles(KVX_List<uint32_t>* files);
  // 1 once every pair was compared.
  int IsDone() const { return m_done; }

  QTreeWidget* GetView() { return m_view; }
  QTreeWidget* GetChangeView() { return m_changes; }
  KVX_StatusLabel* GetStatusLabel() { return m_statusLabel; }

 protected:
  void timerEvent(QTimerEvent* event) override;

 private:
  // Shows the pair's end, starts the next; 1 while one runs.
  int Advance();
  void ShowPair(int index);
  void ShowChanges();
  void StopTimer();

  std::vector<std::unique_ptr<KVX_FileComparator>> m_pairs;
  std::vector<std::string> m_others;
  std::string m_first;
  int m_current = -1;
  int m_done = 0;
  int m_timer = 0;
  KVX_StatusLabel* m_statusLabel = nullptr;
  QTreeWidget* m_view = nullptr;
  QTreeWidget* m_changes = nullptr;
};
