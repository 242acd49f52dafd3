/*
 * Holds a chart's values and derives their shares and the list to draw. AddValue allocates the
 * records and m_values owns them; m_display only borrows pointers to them and to m_remainder.
 * CalcChartData merges surplus values for good, deleting records, while InitDisplayList sums them
 * into m_remainder and leaves the values intact. CalcChartData also empties the display list, so
 * InitDisplayList has to come after it, and again after values are added.
 */
#include "libtrestle/cls/KVX_ChartData.h"

#include <algorithm>
#include <new>
#include <vector>

#include "libplinth/KVX_Saturate.h"
#include "libplinth/KVX_Text.h"

KVX_ChartData::KVX_ChartData() = default;

KVX_ChartData::~KVX_ChartData() { ClearAll(); }

void KVX_ChartData::SetName(const char* name) { KVX_StrnCpy(m_name, name ? name : "", sizeof m_name); }
void KVX_ChartData::SetTitle(const char* title) { KVX_StrnCpy(m_title, title ? title : "", sizeof m_title); }
void KVX_ChartData::SetHeader(const char* header) {
  KVX_StrnCpy(m_header, header ? header : "", sizeof m_header);
}
void KVX_ChartData::SetFooter(const char* footer) { m_footer = footer ? footer : ""; }
void KVX_ChartData::SetValueLabel(const char* label) {
  KVX_StrnCpy(m_valueLabel, label ? label : "", sizeof m_valueLabel);
}

int KVX_ChartData::AddValue(const char* name, uint64_t value, double percent) {
  auto* entry = new (std::nothrow) tagKVX_CHART_VALUE();
  if (entry == nullptr) return 0;
  KVX_StrnCpy(entry->name, name ? name : "", sizeof entry->name);
  entry->value = value;
  entry->percent = percent;
  if (!m_values.AddItemToTail(entry)) {
    delete entry;
    return 0;
  }
  return 1;
}

int KVX_ChartData::ClearAll() {
  // The display list only points into the value list.
  m_display.Clear();
  for (auto* item = m_values.GetHead(); item != nullptr; item = item->GetNext()) delete item->GetPayload();
  m_values.Clear();
  return 1;
}

int KVX_ChartData::CalcChartData(uint32_t maxValues, int sortByValue) {
  m_display.Clear();
  std::vector<tagKVX_CHART_VALUE*> values;
  for (auto* item = m_values.GetHead(); item != nullptr; item = item->GetNext()) values.push_back(item->GetPayload());
  if (sortByValue)
    std::stable_sort(values.begin(), values.end(),
                     [](const tagKVX_CHART_VALUE* a, const tagKVX_CHART_VALUE* b) { return a->value > b->value; });
  // Keeps maxValues - 1 from wrapping below; a limit of 0 acts like 1 and merges everything into
  // one value.
  if (maxValues == 0) maxValues = 1;
  if (values.size() > maxValues) {
    // The tail beyond the first maxValues - 1 becomes one remainder value.
    tagKVX_CHART_VALUE* other = values[maxValues - 1];
    // The first surplus record is reused for the remainder, so no allocation is needed, and its
    // own value enters the sum. Values 50, 30, 15 and 5 with a limit of 3 become 50, 30 and
    // "Other" 20.
    uint64_t sum = 0;
    for (size_t i = maxValues - 1; i < values.size(); ++i) {
      KVX_SatAddTo(&sum, values[i]->value);
      if (values[i] != other) delete values[i];
    }
    KVX_StrnCpy(other->name, KVX_CHART_OTHER, sizeof other->name);
    other->value = sum;
    values.resize(maxValues);
  }
  uint64_t total = 0;
  for (const tagKVX_CHART_VALUE* value : values) KVX_SatAddTo(&total, value->value);
  for (tagKVX_CHART_VALUE* value : values) {
    // Overwrites the percent given to AddValue. Converting to double before multiplying keeps
    // large values from overflowing.
    value->percent = total > 0 ? static_cast<double>(value->value) * 100.0 / static_cast<double>(total) : 0.0;
    value->delta = 0.0;
  }
  // Relink in the new order; the list only holds pointers.
  m_values.Clear();
  for (size_t i = 0; i < values.size(); ++i) {
    if (!m_values.AddItemToTail(values[i])) {
      // Records before i are back in the list, which owns them; those from i on have no owner and
      // would leak.
      for (size_t j = i; j < values.size(); ++j) delete values[j];
      return 0;
    }
  }
  return 1;
}

int KVX_ChartData::InitDisplayList(uint32_t maxEntries) {
  m_display.Clear();
  m_remainder = tagKVX_CHART_VALUE{};
  KVX_StrnCpy(m_remainder.name, KVX_CHART_OTHER, sizeof m_remainder.name);
  if (maxEntries == 0) return 1;
  // A value of 0 has no share to show: no slice, no bar, no legend row.
  uint32_t count = 0;
  for (auto* item = m_values.GetHead(); item != nullptr; item = item->GetNext()) {
    item->GetPayload()->delta = 0.0;
    if (item->GetPayload()->value != 0) ++count;
  }
  // One entry is set aside for the remainder when not all fit: 8 values with maxEntries 5 show 4
  // and merge 4. maxEntries is at least 1 here, so the subtraction cannot wrap.
  const uint32_t shown = count <= maxEntries ? count : maxEntries - 1;
  uint32_t index = 0;
  for (auto* item = m_values.GetHead(); item != nullptr; item = item->GetNext()) {
    tagKVX_CHART_VALUE* value = item->GetPayload();
    if (value->value == 0) continue;
    // index advances only for values other than 0, just as count did, so the two agree.
    if (index++ < shown) {
      if (!m_display.AddItemToTail(value)) return 0;
    } else {
      m_remainder.value += value->value;
      m_remainder.percent += value->percent;
    }
  }
  // The remainder is a member and never enters m_values, so ClearAll does not try to delete it.
  if (shown < count && !m_display.AddItemToTail(&m_remainder)) return 0;
  return 1;
}
