#include "libtrestle/cls/KVX_ChartData.h"

#include <new>

#include "libplinth/KVX_Text.h"

KVX_ChartData::KVX_ChartData() = default;

KVX_ChartData::~KVX_ChartData() { ClearAll(); }

void KVX_ChartData::SetName(const char* name) { KVX_StrnCpy(m_name, name ? name : "", sizeof m_name); }
void KVX_ChartData::SetTitle(const char* title) { KVX_StrnCpy(m_title, title ? title : "", sizeof m_title); }
void KVX_ChartData::SetFooter(const char* footer) { KVX_StrnCpy(m_footer, footer ? footer : "", sizeof m_footer); }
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
