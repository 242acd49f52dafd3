#pragma once
// The charts of one report, found by their ids; the list owns its charts.
#include <cstdint>

#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Types.h"
#include "libtrestle/cls/KVX_ChartData.h"

class KVX_CatReport;

class KVX_ChartList : public KVX_List<KVX_ChartData*> {
 public:
  KVX_ChartList();
  ~KVX_ChartList() override;
  KVX_ChartList(const KVX_ChartList&) = delete;
  KVX_ChartList& operator=(const KVX_ChartList&) = delete;

  int GetChart(uint32_t chartId, KVX_ChartData** out) const { return GetItem(chartId, out); }
  // One chart of a classification's categories, in the categories' order
  // (the years of the year modes newest first, "Unknown" ahead of them):
  // valueKind 0 charts their space, 1 their files, each with its share of
  // the total. The footer names the host, date and time of the report.
  int AddChart(uint32_t clsMode, const char* title, const char* date, const char* time, const char* hostName,
               const char* secondTitle, KVX_CatReport* categories, const char* modeDescription, uint32_t valueKind,
               const char* valueLabel);
  // Destroys every chart.
  int ClearAll();
};
