/*
 * Turns category reports into charts and keeps them in the inherited list, which owns them until
 * ClearAll destroys them. AddChart sets the labels, orders the categories, adds a value for each
 * and links the chart last, so a failure on the way leaves the list as it was. Categories come
 * from the report's list, not its table: a report filled with that list switched off gives a chart
 * without values.
 */
#include "libtrestle/cls/KVX_ChartList.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "libtrestle/cls/KVX_CatReport.h"

KVX_ChartList::KVX_ChartList() = default;

KVX_ChartList::~KVX_ChartList() { ClearAll(); }

int KVX_ChartList::ClearAll() {
  for (auto* item = GetHead(); item != nullptr; item = item->GetNext()) item->GetPayload()->Destroy();
  Clear();
  return 1;
}

int KVX_ChartList::AddChart(uint32_t clsMode, const char* title, const char* date, const char* time,
                            const char* hostName, const char* secondTitle, KVX_CatReport* categories,
                            const char* modeDescription, uint32_t valueKind, const char* valueLabel) {
  if (categories == nullptr) return 0;
  std::unique_ptr<KVX_ChartData> chart(new (std::nothrow) KVX_ChartData());
  if (!chart) return 0;
  chart->SetClsMode(clsMode);
  chart->SetChartMode(valueKind);
  chart->SetTitle(title);
  chart->SetName(secondTitle != nullptr && secondTitle[0] != 0 ? secondTitle : modeDescription);
  chart->SetValueLabel(valueLabel);
  const std::string footer =
      std::string(hostName ? hostName : "") + " - " + (date ? date : "") + " " + (time ? time : "");
  chart->SetFooter(footer.c_str());
  // The shares refer to the report's own totals, not to a sum over the categories listed.
  const double total = valueKind == 1 ? static_cast<double>(categories->GetTotalFiles())
                                      : static_cast<double>(categories->GetTotalSpace());
  std::vector<const tagKVX_CLS_CATEGORY*> order;
  for (auto* item = categories->GetCatList()->GetHead(); item != nullptr; item = item->GetNext())
    order.push_back(item->GetPayload());
  // Other modes keep the order of the report's list.
  if (clsMode >= 117 && clsMode <= 119) {
    // Years newest first, so that the years a chart has no room for, which
    // it merges into its remainder, are the oldest; the files of no known
    // time (off the scale) lead.
    std::stable_sort(order.begin(), order.end(), [](const tagKVX_CLS_CATEGORY* a, const tagKVX_CLS_CATEGORY* b) {
      const bool aOff = a->scalePosition == KVX_NO_ID;
      const bool bOff = b->scalePosition == KVX_NO_ID;
      // If just one is off the scale, it goes first; two such records compare equal and keep their
      // order. Positions 3, none and 7 become none, 7 and 3.
      if (aOff != bOff) return aOff;
      return !aOff && a->scalePosition > b->scalePosition;
    });
  }
  for (const tagKVX_CLS_CATEGORY* category : order) {
    const uint64_t value = valueKind == 1 ? category->files : category->space;
    const double percent = total > 0 ? static_cast<double>(value) * 100.0 / total : 0.0;
    if (!chart->AddValue(category->name, value, percent)) return 0;
  }
  uint32_t id = KVX_NO_ID;
  KVX_ChartData* raw = chart.get();
  // The id is known only once the list has taken the chart, so it is set last, through raw, after
  // the unique_ptr has let go.
  if (!AddItemToTail(raw, &id)) return 0;
  chart.release();
  raw->SetChartId(id);
  return 1;
}
