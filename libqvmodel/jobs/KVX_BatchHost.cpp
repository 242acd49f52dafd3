/*
 * Holds one host's id, name and share list for a batch command, and converts them to and from a
 * configuration tree. Shares are numbered as AddShare appends them; the tree stores only their
 * names, so Deserialize sends each name through AddShare and the numbers are assigned again.
 * CountShares reads the same layout without building a host.
 */
#include "libqvmodel/jobs/KVX_BatchHost.h"

#include <cstring>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Text.h"

namespace {

constexpr char kHostId[] = "HostId";
constexpr char kHostName[] = "HostName";
constexpr char kShares[] = "Shares";
constexpr char kShare[] = "Share";

}  // namespace

KVX_BatchHost::KVX_BatchHost(const char* name) { SetHostName(name); }

KVX_BatchHost::~KVX_BatchHost() = default;

KVX_BatchHost::KVX_BatchHost(const KVX_BatchHost& other)
    : KVX_Object(), m_valid(other.m_valid), m_hostId(other.m_hostId), m_shares(other.m_shares) {
  memcpy(m_hostName, other.m_hostName, sizeof(m_hostName));
  // The flag copied from the source says nothing about this copy's own share list, so that is
  // checked separately.
  if (!m_shares.IsValid()) m_valid = 0;
}

KVX_BatchHost& KVX_BatchHost::operator=(const KVX_BatchHost& other) {
  if (this == &other) return *this;
  m_valid = other.m_valid;
  m_hostId = other.m_hostId;
  memcpy(m_hostName, other.m_hostName, sizeof(m_hostName));
  m_shares = other.m_shares;
  if (!m_shares.IsValid()) m_valid = 0;
  return *this;
}

void KVX_BatchHost::SetHostName(const char* name) { KVX_StrnCpy(m_hostName, name, sizeof(m_hostName)); }

int KVX_BatchHost::AddShare(const char* name) {
  if (name == nullptr || name[0] == 0) return 0;
  uint32_t id = m_shares.GetNextItemId();
  // The id is both item id and payload, so a share's number can be read from either.
  return m_shares.AddItemToTail(id, name, &id);
}

int KVX_BatchHost::Serialize(KVX_ConfigObj* object) const {
  if (object == nullptr) return 0;
  if (!object->AddField(kHostId, m_hostId, 0) || !object->AddField(kHostName, m_hostName, 0)) return 0;
  KVX_ConfigObj* shares = object->AddConfigObj(kShares);
  if (shares == nullptr) return 0;
  for (KVX_List<uint32_t>::Item* item = m_shares.GetHead(); item != nullptr; item = item->GetNext())
    if (!shares->AddField(kShare, item->GetName() != nullptr ? item->GetName() : "", 0)) return 0;
  return 1;
}

// Leaves with an empty value are counted here but skipped by Deserialize: "a", "" and "b" count as
// 3 and load as 2 shares.
uint64_t KVX_BatchHost::CountShares(const KVX_ConfigObj* object) {
  KVX_ConfigObj* shares = nullptr;
  if (object == nullptr || !object->GetConfigObj(kShares, &shares)) return 0;
  uint64_t count = 0;
  for (KVX_Field* field = shares->GetHead(); field != nullptr; field = field->GetNext())
    if (field->GetType() == KVX_FIELD_TYPE_LEAF && strcmp(field->GetName(), kShare) == 0) ++count;
  return count;
}

// Everything is reset first, so a field missing from the tree keeps its default and no old share
// survives. When a share cannot be added, the result is 0 and the shares read before it stay.
int KVX_BatchHost::Deserialize(const KVX_ConfigObj* object) {
  m_hostId = KVX_NO_ID;
  m_hostName[0] = 0;
  m_shares.Clear();
  if (object == nullptr) return 0;
  object->GetField(kHostId, &m_hostId);
  object->GetField(kHostName, m_hostName, sizeof(m_hostName));
  KVX_ConfigObj* shares = nullptr;
  if (object->GetConfigObj(kShares, &shares)) {
    for (KVX_Field* field = shares->GetHead(); field != nullptr; field = field->GetNext()) {
      if (field->GetType() != KVX_FIELD_TYPE_LEAF || strcmp(field->GetName(), kShare) != 0) continue;
      if (field->GetValue()[0] != 0 && !AddShare(field->GetValue())) return 0;
    }
  }
  return 1;
}
