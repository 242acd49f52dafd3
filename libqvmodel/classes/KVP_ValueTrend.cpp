/*
 * Keeps a status, a trend text and a history of timed values, and converts them to and from a
 * configuration object. Each history value is a heap record owned by the trend, and AddValue is
 * the one way they are appended here, by callers, copies and Deserialize alike. m_lastValue points
 * into that same history rather than to a copy, so it has to change whenever the history does.
 */
#include "libqvmodel/classes/KVP_ValueTrend.h"

#include <cstring>
#include <memory>
#include <new>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Text.h"

namespace {

constexpr char kStatusCode[] = "StatusCode";
constexpr char kStatusTrend[] = "StatusTrend";
constexpr char kTrendString[] = "TrendString";
constexpr char kValues[] = "Values";
// Same text as kValue, but one level up: each "Value" node under "Values" holds a "Time" and a
// "Value" leaf.
constexpr char kValueNode[] = "Value";
constexpr char kTime[] = "Time";
constexpr char kValue[] = "Value";

}  // namespace

KVP_ValueTrend::KVP_ValueTrend() = default;

KVP_ValueTrend::~KVP_ValueTrend() { ClearValues(); }

// The members already have their in-class defaults here, so the assignment clears an empty
// history.
KVP_ValueTrend::KVP_ValueTrend(const KVP_ValueTrend& other) : KVX_Object() { *this = other; }

KVP_ValueTrend& KVP_ValueTrend::operator=(const KVP_ValueTrend& other) {
  // Without this test ClearValues would free the very history that is about to be copied.
  if (this == &other) return *this;
  m_statusCode = other.m_statusCode;
  m_statusTrend = other.m_statusTrend;
  memcpy(m_trendString, other.m_trendString, sizeof(m_trendString));
  ClearValues();
  // An invalid source gives an invalid copy with an empty history. If copying stops half way, the
  // values copied so far stay and the object is marked invalid.
  m_valid = other.m_valid && CopyValuesFrom(other) ? 1 : 0;
  return *this;
}

int KVP_ValueTrend::CopyValuesFrom(const KVP_ValueTrend& other) {
  // Copying from the head keeps the order and leaves m_lastValue on this object's own newest
  // record.
  for (auto* item = other.m_values.GetHead(); item != nullptr; item = item->GetNext())
    if (!AddValue(item->GetPayload()->time, item->GetPayload()->value)) return 0;
  return 1;
}

void KVP_ValueTrend::SetTrendString(const char* text) { KVX_StrnCpy(m_trendString, text, sizeof(m_trendString)); }

int KVP_ValueTrend::AddValue(uint64_t time, double value) {
  std::unique_ptr<tagKVX_TREND_VALUE> record(new (std::nothrow) tagKVX_TREND_VALUE{time, value});
  // On failure the unique_ptr frees the record, and m_lastValue stays on the previous value.
  if (!record || !m_values.AddItemToTail(record.get())) return 0;
  m_lastValue = record.release();
  return 1;
}

int KVP_ValueTrend::ClearValues() {
  // Only the payload is deleted in the loop; the item that GetNext reads lives until Clear.
  for (auto* item = m_values.GetHead(); item != nullptr; item = item->GetNext()) delete item->GetPayload();
  m_values.Clear();
  // It pointed to one of the records just freed.
  m_lastValue = nullptr;
  return 1;
}

int KVP_ValueTrend::Serialize(KVX_ConfigObj* object) const {
  if (object == nullptr) return 0;
  if (!object->AddField(kStatusCode, m_statusCode, 0) || !object->AddField(kStatusTrend, m_statusTrend, 0) ||
      !object->AddField(kTrendString, m_trendString, 0))
    return 0;
  KVX_ConfigObj* values = object->AddConfigObj(kValues);
  if (values == nullptr) return 0;
  for (auto* item = m_values.GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_ConfigObj* node = values->AddConfigObj(kValueNode);
    if (node == nullptr || !node->AddField(kTime, item->GetPayload()->time, 0) ||
        !node->AddField(kValue, item->GetPayload()->value, 0))
      return 0;
  }
  return 1;
}

int KVP_ValueTrend::Deserialize(const KVX_ConfigObj* object) {
  ClearValues();
  m_statusCode = 0;
  m_statusTrend = 0;
  m_trendString[0] = 0;
  if (object == nullptr) return 0;
  object->GetField(kStatusCode, &m_statusCode);
  object->GetField(kStatusTrend, &m_statusTrend);
  object->GetField(kTrendString, m_trendString, sizeof(m_trendString));
  KVX_ConfigObj* values = nullptr;
  // An object without a "Values" node is accepted and gives an empty history.
  if (object->GetConfigObj(kValues, &values)) {
    for (KVX_Field* field = values->GetHead(); field != nullptr; field = field->GetNext()) {
      if (field->GetType() != KVX_FIELD_TYPE_NODE || strcmp(field->GetName(), kValueNode) != 0) continue;
      const KVX_ConfigObj* node = static_cast<const KVX_ConfigObj*>(field);
      uint64_t time = 0;
      double value = 0;
      node->GetField(kTime, &time);
      node->GetField(kValue, &value);
      // A failed append ends the read with 0 but keeps the status fields and the values read so
      // far.
      if (!AddValue(time, value)) return 0;
    }
  }
  return 1;
}
