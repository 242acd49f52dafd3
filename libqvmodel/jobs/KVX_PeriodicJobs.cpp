/*
 * Keeps periodic jobs as owned pointers in a list, each under an id and a name that the job itself
 * carries too. The base list does the lookups, while the code here makes, copies and destroys the
 * jobs, so an item may not be dropped without destroying its job. Jobs come in through AddJobA, a
 * copy or Deserialize, and each of these also settles the list's next item id.
 */
#include "libqvmodel/jobs/KVX_PeriodicJobs.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Text.h"

namespace {

constexpr char kNextId[] = "NextId";
constexpr char kJobNode[] = "PeriodicJob";

// An unnamed job gives a null item name instead of an empty one.
const char* ItemName(const KVX_PeriodicJob* job) { return job->GetJobName()[0] != 0 ? job->GetJobName() : nullptr; }

}  // namespace

KVX_PeriodicJobs::KVX_PeriodicJobs() = default;

KVX_PeriodicJobs::~KVX_PeriodicJobs() { DestroyJobs(); }

KVX_PeriodicJobs::KVX_PeriodicJobs(const KVX_PeriodicJobs& other) : KVX_List<KVX_PeriodicJob*>() {
  CopyJobsFrom(other);
}

KVX_PeriodicJobs& KVX_PeriodicJobs::operator=(const KVX_PeriodicJobs& other) {
  // Assigning to itself would destroy the very jobs about to be copied.
  if (this != &other) {
    DestroyJobs();
    CopyJobsFrom(other);
  }
  return *this;
}

void KVX_PeriodicJobs::DestroyJobs() {
  // The payloads go first, while the items that lead to them still exist.
  for (Item* item = GetHead(); item != nullptr; item = item->GetNext()) item->GetPayload()->Destroy();
  Clear();
}

int KVX_PeriodicJobs::CopyJobsFrom(const KVX_PeriodicJobs& other) {
  for (Item* item = other.GetHead(); item != nullptr; item = item->GetNext()) {
    std::unique_ptr<KVX_PeriodicJob> copy(new (std::nothrow) KVX_PeriodicJob(*item->GetPayload()));
    // The pointer is released only once the list holds the copy, so a failed step frees it here.
    // The jobs copied before it stay in the list.
    if (!copy || !copy->IsValid() || !AddItemToTail(copy.get(), item->GetName(), item->GetId())) return 0;
    copy.release();
  }
  SetNextItemId(other.GetNextItemId());
  return 1;
}

int KVX_PeriodicJobs::GetJobA(const char* name, KVX_PeriodicJob** out) const {
  if (name == nullptr) return 0;
  return GetItem(name, out);
}

int KVX_PeriodicJobs::AddJobA(const char* name, KVX_PeriodicJob** out) {
  // A next id of KVX_NO_ID means there is none left to give.
  if (name == nullptr || name[0] == 0 || GetNextItemId() == KVX_NO_ID) return 0;
  std::unique_ptr<KVX_PeriodicJob> job(new (std::nothrow) KVX_PeriodicJob(name));
  if (!job) return 0;
  uint32_t id = KVX_NO_ID;
  // The item is named from the job's own fixed-size name, not from the argument, so the two agree.
  if (!AddItemToTail(job.get(), ItemName(job.get()), &id)) return 0;
  job->SetJobId(id);
  if (out != nullptr) *out = job.get();
  job.release();
  return 1;
}

int KVX_PeriodicJobs::DeleteJob(uint32_t jobId) {
  Item* item = GetListItem(jobId);
  if (item == nullptr) return 0;
  // Fetched before the item is deleted, since the item is the only way to the job here.
  KVX_PeriodicJob* job = item->GetPayload();
  DeleteListItem(item);
  job->Destroy();
  return 1;
}

int KVX_PeriodicJobs::ClearAll() {
  uint32_t nextId = GetNextItemId();
  DestroyJobs();
  SetNextItemId(nextId);
  return 1;
}

int KVX_PeriodicJobs::IsCommandScheduled(uint32_t commandId, char* buffer, size_t length) const {
  for (Item* item = GetHead(); item != nullptr; item = item->GetNext()) {
    if (!item->GetPayload()->IsCommandScheduled(commandId)) continue;
    if (buffer != nullptr && length > 0) KVX_StrnCpy(buffer, item->GetPayload()->GetJobName(), length);
    return 1;
  }
  return 0;
}

int KVX_PeriodicJobs::Serialize(KVX_ConfigObj* object) const {
  if (object == nullptr) return 0;
  if (!object->AddField(kNextId, GetNextItemId(), 0)) return 0;
  for (Item* item = GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_ConfigObj* node = object->AddConfigObj(kJobNode);
    if (node == nullptr || !item->GetPayload()->Serialize(node)) return 0;
  }
  return 1;
}

int KVX_PeriodicJobs::Deserialize(const KVX_ConfigObj* object) {
  // The old jobs go before the null check, so a null object also empties the list.
  DestroyJobs();
  if (object == nullptr) return 0;
  uint32_t nextId = 0;
  object->GetField(kNextId, &nextId);
  for (KVX_Field* field = object->GetHead(); field != nullptr; field = field->GetNext()) {
    if (field->GetType() != KVX_FIELD_TYPE_NODE || strcmp(field->GetName(), kJobNode) != 0) continue;
    std::unique_ptr<KVX_PeriodicJob> job(new (std::nothrow) KVX_PeriodicJob());
    if (!job || !job->Deserialize(static_cast<const KVX_ConfigObj*>(field))) return 0;
    uint32_t id = job->GetJobId();
    // The first job with an id keeps it. With NextId 5 and stored ids 3, 7, 3, the next id becomes
    // 8, the last job is added without an id, and the loop below gives it 8 and leaves 9 as next.
    if (id == KVX_NO_ID || GetListItem(id) != nullptr) {
      job->SetJobId(KVX_NO_ID);
    } else if (id + 1 > nextId) {
      nextId = id + 1;
    }
    if (!AddItemToTail(job.get(), ItemName(job.get()), job->GetJobId())) return 0;
    job.release();
  }
  SetNextItemId(nextId);
  // Jobs without a usable id take fresh ones above every stored id.
  for (Item* item = GetHead(); item != nullptr; item = item->GetNext()) {
    if (item->GetId() != KVX_NO_ID) continue;
    if (GetNextItemId() == KVX_NO_ID) return 0;
    // Item and job must change together: lookups go by the item's id.
    item->SetId(GetNextItemId());
    item->GetPayload()->SetJobId(GetNextItemId());
    SetNextItemId(GetNextItemId() + 1);
  }
  return 1;
}
