/*
 * Holds one task's ids, status, host, parent command name and shares, and copies, stores and
 * restores them. SetDefaults is the common starting state of the constructor and Deserialize, so
 * whatever a stored task lacks reads as not set. The share count is a field of its own beside the
 * share list: AddShare raises both, but a task stored without share names brings only the number.
 */
#include "libqvmodel/jobs/KVX_BatchTask.h"

#include <cstring>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Text.h"

namespace {

constexpr char kBatchTaskId[] = "BatchTaskId";
constexpr char kProcessTaskId[] = "ProcessTaskId";
constexpr char kProcessStatus[] = "ProcessStatus";
constexpr char kBatchCommandId[] = "BatchCommandId";
constexpr char kProcessCommandId[] = "ProcessCommandId";
constexpr char kReportId[] = "ReportId";
constexpr char kParentCommandId[] = "ParentCommandId";
constexpr char kParentCommandName[] = "ParentCommandName";
constexpr char kHostId[] = "HostId";
constexpr char kHostName[] = "HostName";
constexpr char kShares[] = "Shares";
constexpr char kShare[] = "Share";
constexpr char kShareCount[] = "ShareCount";

// The status SetDefaults gives a task; IsCompleted does not count it as final.
constexpr uint32_t kPending = 14;

}  // namespace

KVX_BatchTask::KVX_BatchTask() { SetDefaults(); }

KVX_BatchTask::~KVX_BatchTask() = default;

// The copy is valid only if the source was and the share list copied well. The other fields are
// copied either way, so a caller has to ask IsValid before using the result, as
// KVX_BatchTaskList::CopyFrom does.
KVX_BatchTask::KVX_BatchTask(const KVX_BatchTask& other) : KVX_Object(), m_shares(other.m_shares) {
  m_valid = other.m_valid && m_shares.IsValid() ? 1 : 0;
  m_batchTaskId = other.m_batchTaskId;
  m_processTaskId = other.m_processTaskId;
  m_processStatus = other.m_processStatus;
  m_batchCommandId = other.m_batchCommandId;
  m_processCommandId = other.m_processCommandId;
  m_reportId = other.m_reportId;
  m_parentCommandId = other.m_parentCommandId;
  memcpy(m_parentCommandName, other.m_parentCommandName, sizeof(m_parentCommandName));
  m_hostId = other.m_hostId;
  memcpy(m_hostName, other.m_hostName, sizeof(m_hostName));
  m_shareCount = other.m_shareCount;
}

KVX_BatchTask& KVX_BatchTask::operator=(const KVX_BatchTask& other) {
  if (this == &other) return *this;
  m_shares = other.m_shares;
  // Must follow the share list assignment, because it tests the list as it is after copying.
  m_valid = other.m_valid && m_shares.IsValid() ? 1 : 0;
  m_batchTaskId = other.m_batchTaskId;
  m_processTaskId = other.m_processTaskId;
  m_processStatus = other.m_processStatus;
  m_batchCommandId = other.m_batchCommandId;
  m_processCommandId = other.m_processCommandId;
  m_reportId = other.m_reportId;
  m_parentCommandId = other.m_parentCommandId;
  memcpy(m_parentCommandName, other.m_parentCommandName, sizeof(m_parentCommandName));
  m_hostId = other.m_hostId;
  memcpy(m_hostName, other.m_hostName, sizeof(m_hostName));
  m_shareCount = other.m_shareCount;
  return *this;
}

// The id, status, name and count members have no initialisers in the class, so the constructor
// relies on this to give them values. A new member needs a line here and in both copy functions.
// m_valid is left alone.
void KVX_BatchTask::SetDefaults() {
  m_batchTaskId = KVX_NO_ID;
  m_processTaskId = KVX_NO_ID;
  m_processStatus = kPending;
  m_batchCommandId = KVX_NO_ID;
  m_processCommandId = KVX_NO_ID;
  m_reportId = KVX_NO_ID;
  m_parentCommandId = KVX_NO_ID;
  m_parentCommandName[0] = 0;
  m_hostId = KVX_NO_ID;
  m_hostName[0] = 0;
  m_shares.Clear();
  m_shareCount = 0;
}

void KVX_BatchTask::SetParentCommandName(const char* name) {
  KVX_StrnCpy(m_parentCommandName, name, sizeof(m_parentCommandName));
}

void KVX_BatchTask::SetHostName(const char* name) { KVX_StrnCpy(m_hostName, name, sizeof(m_hostName)); }

// The count rises and *id is written only after the list has accepted the share, so a failure
// changes neither. The count is raised from its present value, not taken from the list: after
// SetShareCount(5), one added share makes it 6 with one name in the list.
int KVX_BatchTask::AddShare(const char* name, uint32_t* id) {
  if (name == nullptr || name[0] == 0) return 0;
  uint32_t shareId = m_shares.GetNextItemId();
  if (!m_shares.AddItemToTail(shareId, name, &shareId)) return 0;
  ++m_shareCount;
  if (id != nullptr) *id = shareId;
  return 1;
}

// A status not listed here, 14 included, counts as unfinished, so a new final status has to be
// added to these cases.
int KVX_BatchTask::IsCompleted() const {
  switch (m_processStatus) {
    case 0:
    case 1:
    case 17:
    case 22:
    case 24:
      return 1;
    default:
      return 0;
  }
}

// Stops at the first field that cannot be added, so on 0 the object may be partly filled and
// should not be used.
int KVX_BatchTask::Serialize(KVX_ConfigObj* object, int withShares) const {
  if (object == nullptr) return 0;
  int ok = object->AddField(kBatchTaskId, m_batchTaskId, 0) && object->AddField(kProcessTaskId, m_processTaskId, 0) &&
           object->AddField(kProcessStatus, m_processStatus, 0) &&
           object->AddField(kBatchCommandId, m_batchCommandId, 0) &&
           object->AddField(kProcessCommandId, m_processCommandId, 0) && object->AddField(kReportId, m_reportId, 0) &&
           object->AddField(kParentCommandId, m_parentCommandId, 0) &&
           object->AddField(kParentCommandName, m_parentCommandName, 0) && object->AddField(kHostId, m_hostId, 0) &&
           object->AddField(kHostName, m_hostName, 0) && object->AddField(kShareCount, m_shareCount, 0);
  if (!ok) return 0;
  if (!withShares) return 1;
  // The names go into a child node of their own as repeated leaves, in list order.
  KVX_ConfigObj* shares = object->AddConfigObj(kShares);
  if (shares == nullptr) return 0;
  for (KVX_List<uint32_t>::Item* item = m_shares.GetHead(); item != nullptr; item = item->GetNext())
    if (!shares->AddField(kShare, item->GetName() != nullptr ? item->GetName() : "", 0)) return 0;
  return 1;
}

int KVX_BatchTask::Deserialize(const KVX_ConfigObj* object) {
  // Runs before the null check, so a null object also leaves a task with defaults rather than its
  // old contents.
  SetDefaults();
  if (object == nullptr) return 0;
  object->GetField(kBatchTaskId, &m_batchTaskId);
  object->GetField(kProcessTaskId, &m_processTaskId);
  object->GetField(kProcessStatus, &m_processStatus);
  object->GetField(kBatchCommandId, &m_batchCommandId);
  object->GetField(kProcessCommandId, &m_processCommandId);
  object->GetField(kReportId, &m_reportId);
  object->GetField(kParentCommandId, &m_parentCommandId);
  object->GetField(kParentCommandName, m_parentCommandName, sizeof(m_parentCommandName));
  object->GetField(kHostId, &m_hostId);
  object->GetField(kHostName, m_hostName, sizeof(m_hostName));
  KVX_ConfigObj* shares = nullptr;
  if (object->GetConfigObj(kShares, &shares)) {
    for (KVX_Field* field = shares->GetHead(); field != nullptr; field = field->GetNext()) {
      if (field->GetType() != KVX_FIELD_TYPE_LEAF || strcmp(field->GetName(), kShare) != 0) continue;
      // An empty name is passed over here because AddShare would refuse it and fail the whole
      // task.
      if (field->GetValue()[0] != 0 && !AddShare(field->GetValue(), nullptr)) return 0;
    }
  }
  // The count travels alone when the names do not.
  uint32_t count = 0;
  // The stored number is used only when no name was loaded. ShareCount 7 without names gives 7;
  // with three names the count is 3, as AddShare left it, whatever the field says.
  if (object->GetField(kShareCount, &count) && m_shares.Count() == 0) m_shareCount = count;
  return 1;
}
