#pragma once
// One host of a report view, with one input per input signature its
// reports scanned.
#include <cstdint>

#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"
#include "libqvcore/reports/KVX_SizeReportInput.h"

class KVX_ConfigObj;
class KVX_SizeReportInfo;

class KVX_SizeReportHost : public KVX_Object {
 public:
  explicit KVX_SizeReportHost(const char* hostName);
  ~KVX_SizeReportHost() override;
  KVX_SizeReportHost(const KVX_SizeReportHost&) = delete;
  KVX_SizeReportHost& operator=(const KVX_SizeReportHost&) = delete;

  int IsValid() const { return m_valid; }
  uint32_t GetHostId() const { return m_hostId; }
  void SetHostId(uint32_t id) { m_hostId = id; }
  const char* GetHostName() const { return m_hostName; }
  const char* GetDisplayName() const { return m_displayName; }
  void SetDisplayName(const char* name);
  int IsSelected() const { return m_selected; }
  void SetSelected(int selected) { m_selected = selected; }
  // Item id = input id, item name = input signature.
  KVX_List<KVX_SizeReportInput*>* GetInputs() { return &m_inputs; }

  // Files the record under the input of its signature, made when new.
  int AnalyzeReport(KVX_SizeReportInfo* record);
  int ClearInputs();

  int Serialize(KVX_ConfigObj* object);
  int Deserialize(KVX_ConfigObj* object);
  int SerializeInputList(KVX_ConfigObj* node);
  int DeserializeInputList(KVX_ConfigObj* node);

 private:
  int m_valid = 1;
  uint32_t m_hostId = KVX_NO_ID;
  char m_hostName[KVX_NAME_SIZE] = {};
  char m_displayName[KVX_NAME_SIZE] = {};
  KVX_List<KVX_SizeReportInput*> m_inputs;
  int m_selected = 1;
};
