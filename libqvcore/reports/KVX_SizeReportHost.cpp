/*
 * Groups the reports of one host by their input signature and saves or restores these groups.
 * AnalyzeReport finds or creates the input for a record and hands the record to it. The host owns
 * its inputs: the list holds bare pointers, so ClearInputs has to destroy them before it empties
 * the list. New inputs stay in a unique_ptr until the list has taken them, which frees them on the
 * earlier error returns.
 */
#include "libqvcore/reports/KVX_SizeReportHost.h"

#include <cstdio>
#include <memory>
#include <new>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libqvmodel/report/KVX_SizeReportInfo.h"

// The display name starts as the host name, until SetDisplayName or Deserialize replaces it.
KVX_SizeReportHost::KVX_SizeReportHost(const char* hostName) {
  KVX_StrnCpy(m_hostName, hostName, sizeof(m_hostName));
  KVX_StrnCpy(m_displayName, hostName, sizeof(m_displayName));
}

KVX_SizeReportHost::~KVX_SizeReportHost() { ClearInputs(); }

void KVX_SizeReportHost::SetDisplayName(const char* name) {
  KVX_StrnCpy(m_displayName, name, sizeof(m_displayName));
}

int KVX_SizeReportHost::ClearInputs() {
  for (auto* item = m_inputs.GetHead(); item != nullptr; item = item->GetNext()) item->GetPayload()->Destroy();
  // The counter is carried over the Clear, so ids of destroyed inputs are not given out again: if
  // 7 was next before, the next new input still gets 7.
  uint32_t next = m_inputs.GetNextItemId();
  m_inputs.Clear();
  m_inputs.SetNextItemId(next);
  return 1;
}

int KVX_SizeReportHost::AnalyzeReport(KVX_SizeReportInfo* record) {
  if (record == nullptr) return 0;
  KVX_SizeReportInput* input = nullptr;
  const char* signature = record->GetInputSignature();
  // A record without a signature matches no input and gets a new one each time, so two such
  // records make two inputs.
  if (signature[0] == 0 || !m_inputs.GetItem(signature, &input)) {
    std::unique_ptr<KVX_SizeReportInput> created(
        new (std::nothrow) KVX_SizeReportInput(signature, record->GetInputDescription(), record->GetReportTitle()));
    if (created == nullptr) {
      KVX_REPORT(KVX_LEVEL_ERROR, "Cannot create SQL report input object");
      return 0;
    }
    uint32_t id = KVX_NO_ID;
    if (!m_inputs.AddItemToTail(created.get(), &id)) return 0;
    // The list holds the pointer from here on, so the unique_ptr must let go or the input would be
    // destroyed twice. The id the list chose is copied into the input to keep both the same.
    input = created.release();
    input->SetInputId(id);
    // Inputs are found by their signature; one without a signature could
    // never be found again.
    if (!m_inputs.SetItemName(id, signature)) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportHost::AnalyzeReport: Cannot set report input name");
      return 0;
    }
  }
  // Reached for found and new inputs alike, so a new input receives its first record here.
  return input->AddReport(record);
}

int KVX_SizeReportHost::Serialize(KVX_ConfigObj* o) {
  if (o == nullptr) return 0;
  if (!o->AddField("HostId", m_hostId, 0) || !o->AddField("HostName", m_hostName, 0) ||
      !o->AddField("DisplayName", m_displayName, 0) || !o->AddField("Selected", m_selected, 0))
    return 0;
  return SerializeInputList(o->AddConfigObj("InputList"));
}

int KVX_SizeReportHost::SerializeInputList(KVX_ConfigObj* node) {
  if (node == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportHost::SerializeInputList: input list config object is invalid");
    return 0;
  }
  // Each input gets a child node named after its item id. The first failure ends the saving with 0
  // and leaves the nodes already written in place.
  for (auto* item = m_inputs.GetHead(); item != nullptr; item = item->GetNext()) {
    char name[16];
    snprintf(name, sizeof(name), "%" PRIu32, item->GetId());
    KVX_ConfigObj* child = node->AddConfigObj(name);
    if (child == nullptr) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportHost::SerializeInputList: Cannot create report input config object");
      return 0;
    }
    if (!item->GetPayload()->Serialize(child)) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportHost::SerializeInputList: Cannot serialize report input object");
      return 0;
    }
  }
  return 1;
}

// Existing inputs are destroyed first, even for a null object. A missing "InputList" is no error
// and leaves the host without inputs.
int KVX_SizeReportHost::Deserialize(KVX_ConfigObj* o) {
  ClearInputs();
  if (o == nullptr) return 0;
  o->GetField("HostId", &m_hostId);
  o->GetField("HostName", m_hostName, sizeof(m_hostName));
  o->GetField("DisplayName", m_displayName, sizeof(m_displayName));
  o->GetField("Selected", &m_selected);
  KVX_ConfigObj* node = nullptr;
  if (o->GetConfigObj("InputList", &node)) return DeserializeInputList(node);
  return 1;
}

int KVX_SizeReportHost::DeserializeInputList(KVX_ConfigObj* node) {
  if (node == nullptr) return 0;
  for (KVX_Field* field = node->GetHead(); field != nullptr; field = field->GetNext()) {
    // Only a node may be cast to KVX_ConfigObj below, so plain values in the list are skipped.
    if (field->GetType() != KVX_FIELD_TYPE_NODE) continue;
    std::unique_ptr<KVX_SizeReportInput> input(new (std::nothrow) KVX_SizeReportInput("", "", ""));
    if (input == nullptr) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportHost::DeserializeInputList: cannot create report input object");
      return 0;
    }
    if (!input->Deserialize(static_cast<KVX_ConfigObj*>(field))) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportHost::DeserializeInputList: Cannot deserialize report input object");
      return 0;
    }
    const char* signature = input->GetInputSignature();
    // The input goes in under the id it holds and, if it has one, its signature as the name, so
    // AnalyzeReport finds it again. An empty signature is passed as null, leaving the item
    // unnamed.
    if (!m_inputs.AddItemToTail(input.get(), signature[0] != 0 ? signature : nullptr, input->GetInputId())) return 0;
    // Released only after the list has accepted it; a failed append above still frees the input.
    input.release();
  }
  return 1;
}
