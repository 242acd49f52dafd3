#pragma once
// Chart windows: a view that draws one chart data as a pie or bars chart at
// its own size, and the two dialogs that show one tab a chart: pie charts of
// a directory's subdirectories, of a classification's categories or of the
// classes of a class group, and bars charts of a classification's
// categories in the order of the mode's scale.
#include <QDialog>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "libplinth/KVX_NameHashTable.h"
#include "libplinth/KVX_Object.h"
#include "libtrestle/cls/KVX_ChartList.h"
#include "libtrestleui/KVX_ChartPainter.h"
#include "libtrestleui/KVX_GuiExport.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_CatReport;
class KVX_ClsResultsGroup;
class KVX_SizeReport;
class KVX_SizeTree;
class QPaintEvent;
class QTabWidget;
class QToolButton;
struct tagKVX_CLS_CATEGORY;

class QVG_EXPORT KVX_ChartView : public QWidget {
  Q_OBJECT
 public:
  // bars 0 draws a pie. The chart stays the caller's.
  KVX_ChartView(QWidget* parent, KVX_ChartData* chart, int bars, const char* owner = "KVX_ChartView");
  KVX_ChartData* GetChart() const { return m_chart; }
  int IsBars() const { return m_bars; }
  // The chart at this size on a white ground (null when nothing fits).
  QImage Render(uint32_t width, uint32_t height);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  KVX_ChartData* m_chart;
  int m_bars;
  KVX_ChartPainter m_painter;
};

// Base of the two dialogs: the charts, a tab each, Copy and Close.
class QVG_EXPORT KVX_ChartTabsDlg : public QDialog, public KVX_Object {
  Q_OBJECT
 public:
  KVX_ChartTabsDlg(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user, int bars);
  // One tab a chart added, titled by the chart; the window takes the first
  // chart's title. 0 without a chart.
  int FillDialog();
  uint32_t GetChartCount() const { return m_charts.Count(); }
  KVX_ChartList* GetCharts() { return &m_charts; }
  QTabWidget* GetTabs() const { return m_tabs; }

 public slots:
  // The shown chart as a picture on the clipboard.
  void CopyChart();

 protected:
  // Takes a filled chart into the list (percents computed, sorted by value
  // when sortByValue). 0 when it cannot be kept.
  int Keep(KVX_ChartData* chart, int sortByValue);

  KVP_Config* m_config;
  KVP_ConfigUser* m_user;
  int m_bars;
  KVX_ChartList m_charts;
  QTabWidget* m_tabs = nullptr;
  QToolButton* m_copy = nullptr;
  QToolButton* m_close = nullptr;
};

class QVG_EXPORT KVX_ChartDlg : public KVX_ChartTabsDlg {
  Q_OBJECT
 public:
  KVX_ChartDlg(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user);

  // The subdirectories of tree (and the files right in it) by disk space
  // (kind 0) or number of files (kind 1); filter counts only what the size
  // filter selected.
  int AddChart(const char* title, KVX_SizeReport* report, KVX_SizeTree* tree, int filter, unsigned long kind);
  // The categories of a classification of tree.
  int AddChart(const char* title, KVX_SizeReport* report, KVX_SizeTree* tree,
               KVX_NameHashTable<tagKVX_CLS_CATEGORY*>* categories, const char* description, unsigned long mode,
               unsigned long kind);
  // The categories of a classification made outside one report (over many
  // reports): the footer names the host, date and time the chart was made
  // and, when given, the description of the files counted; the chart is
  // named chartTitle (the mode's description when empty) and its values are
  // the categories' space (kind 0) or files (kind 1), valueLabel saying which.
  int AddChart(const char* title, const char* description, const char* date, const char* time, const char* host,
               const char* chartTitle, KVX_NameHashTable<tagKVX_CLS_CATEGORY*>* categories,
               const char* modeDescription, unsigned long mode, unsigned long kind, const char* valueLabel);
  // The classes of a class group; filter counts the filtered files.
  int AddChart(const char* title, const char* footer, KVX_ClsResultsGroup* group, int filter, unsigned long kind);
};

class QVG_EXPORT KVX_BarsChartDlg : public KVX_ChartTabsDlg {
  Q_OBJECT
 public:
  KVX_BarsChartDlg(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user);

  // The categories of a classification in the order the classifier made them
  // (the mode's scale), by space (kind 0) or files (kind 1). fitAll 1 lets
  // the categories that do not fit the picture merge into "Other"; 0 keeps a
  // bar for every category and widens the window to hold them.
  int AddChart(const char* title, const char* subtitle, const char* date, const char* time, const char* host,
               const char* chartTitle, KVX_CatReport* categories, const char* description, unsigned long mode,
               unsigned long kind, const char* axisTitle, int fitAll);
  int FillDialog();

 private:
  uint32_t m_keepAll = 0;  // bars the window must hold
};
