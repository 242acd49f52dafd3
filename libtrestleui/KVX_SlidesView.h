#pragma once
// The slide show of category charts: the choice of the classification modes
// to show, and the show itself, one chart a page stepped through with
// Previous and Next.
#include <QDialog>
#include <cstdint>

#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Object.h"
#include "libtrestleui/KVX_GuiExport.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_ChartList;
class QLabel;
class QListWidget;
class QStackedWidget;
class QToolButton;

class QVG_EXPORT KVX_SlidesSelectDlg : public QDialog, public KVX_Object {
  Q_OBJECT
 public:
  explicit KVX_SlidesSelectDlg(QWidget* parent);
  // One checked row a mode of the list, in its order; flags unused (0). 1.
  int FillDialog(KVX_List<unsigned long>* modes, uint32_t flags);
  // Replaces the list by the checked modes, in order; 0 when none is checked.
  int GetReportData(KVX_List<unsigned long>* modes);
  QListWidget* GetModeList() const { return m_list; }

 private:
  QListWidget* m_list = nullptr;
};

class QVG_EXPORT KVX_SlidesView : public QDialog, public KVX_Object {
  Q_OBJECT
 public:
  // charts stays the caller's and must outlive the view.
  KVX_SlidesView(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user, KVX_ChartList* charts);
  // A page a chart: bars for the modes charted as bars, else a pie. 0 without a chart.
  int Fill();
  int GetPageCount() const;
  int GetCurrentPage() const;

 public slots:
  void PreviousSlide();
  void NextSlide();

 private:
  void ShowPage(int page);

  KVP_Config* m_config;
  KVP_ConfigUser* m_user;
  KVX_ChartList* m_charts;
  QStackedWidget* m_pages = nullptr;
  QLabel* m_pageLabel = nullptr;
  QToolButton* m_previous = nullptr;
  QToolButton* m_next = nullptr;
};
