/*
 * Keeps the tallies of one class, its heap-allocated name and the pool of file records it owns.
 * MergeResults adds to the tallies, while RemoveFile lowers them and then passes the record on to
 * the pool. Assignment and Deserialize both take the name through SetClassName, which alone
 * allocates it. Copies and stored forms leave the pool out.
 */
#include "libqvmodel/classes/KVX_ClsResultsClass.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Saturate.h"

namespace {

constexpr char kClassName[] = "ClassName";
constexpr char kClassId[] = "ClassId";
constexpr char kFileCount[] = "FileCount";
constexpr char kTotalSize[] = "TotalSize";
constexpr char kFilterFiles[] = "FilterFiles";
constexpr char kFilterSpace[] = "FilterSpace";

// Stops at 0: Less(100, 150) gives 0, where plain unsigned subtraction would wrap to a huge value.
uint64_t Less(uint64_t value, uint64_t amount) { return value > amount ? value - amount : 0; }

}  // namespace

KVX_ClsResultsClass::KVX_ClsResultsClass() = default;

KVX_ClsResultsClass::~KVX_ClsResultsClass() {
  free(m_className);
  if (m_filePool != nullptr) m_filePool->Destroy();
}

// Assignment can do the work because the member initializers have already left the name and pool
// null, so it finds nothing old to free.
KVX_ClsResultsClass::KVX_ClsResultsClass(const KVX_ClsResultsClass& other) : KVX_Object() { *this = other; }

KVX_ClsResultsClass& KVX_ClsResultsClass::operator=(const KVX_ClsResultsClass& other) {
  if (this == &other) return *this;
  // The name is copied whatever state other is in; the result is valid only when that worked and
  // other was valid itself.
  m_valid = SetClassName(other.m_className) && other.m_valid ? 1 : 0;
  m_classId = other.m_classId;
  m_fileCount = other.m_fileCount;
  m_totalSize = other.m_totalSize;
  m_filterFiles = other.m_filterFiles;
  m_filterSpace = other.m_filterSpace;
  SetFilePool(nullptr);
  return *this;
}

int KVX_ClsResultsClass::SetClassName(const char* text) {
  char* old = m_className;
  m_className = nullptr;
  int ok = 1;
  if (text != nullptr && text[0] != 0) {
    size_t size = strlen(text) + 1;
    m_className = static_cast<char*>(malloc(size));
    if (m_className != nullptr) {
      memcpy(m_className, text, size);
    } else {
      KVX_GetReportFunction("KVX_ClsResultsClass", __LINE__)(
          KVX_LEVEL_ERROR, "KVX_ClsResultsClass::SetClassName: Cannot alloc %" PRIu64 " bytes of memory",
          static_cast<uint64_t>(size));
      ok = 0;
    }
  }
  // Freed last: text may be the held name itself.
  free(old);
  return ok;
}

void KVX_ClsResultsClass::SetFilePool(KVX_FilePoolEx* pool) {
  // Handing in the pool already held must not destroy it; handing in null destroys the held one
  // and leaves none.
  if (m_filePool != nullptr && m_filePool != pool) m_filePool->Destroy();
  m_filePool = pool;
}

void KVX_ClsResultsClass::MergeResults(const KVX_ClsResultsClass* other) {
  if (other == nullptr) return;
  m_fileCount += other->m_fileCount;
  KVX_SatAddTo(&m_totalSize, other->m_totalSize);
}

int KVX_ClsResultsClass::RemoveFile(int filter, tagKVP_FILE_EX* record) {
  if (m_fileCount == 0 || record == nullptr) return 0;
  // Read now, because the pool frees the record in the last step.
  const uint64_t size = record->size;
  --m_fileCount;
  m_totalSize = Less(m_totalSize, size);
  if (filter && m_filterFiles != 0) {
    --m_filterFiles;
    m_filterSpace = Less(m_filterSpace, size);
  }
  if (m_filePool != nullptr) m_filePool->RemoveFile(record);
  return 1;
}

int KVX_ClsResultsClass::Serialize(KVX_ConfigObj* object) const {
  if (object == nullptr) return 0;
  return object->AddField(kClassName, GetClassNameA(), 0) && object->AddField(kClassId, m_classId, 0) &&
         object->AddField(kFileCount, m_fileCount, 0) && object->AddField(kTotalSize, m_totalSize, 0) &&
         object->AddField(kFilterFiles, m_filterFiles, 0) && object->AddField(kFilterSpace, m_filterSpace, 0);
}

int KVX_ClsResultsClass::Deserialize(const KVX_ConfigObj* object) {
  if (object == nullptr) return 0;
  KVX_Field* field = nullptr;
  // A missing or non-leaf field gives null, which clears the old name.
  int ok = SetClassName(object->GetFieldByName(kClassName, &field) && field->GetType() == KVX_FIELD_TYPE_LEAF
                            ? field->GetValue()
                            : nullptr);
  // Defaults go in before reading, as the GetField results are not checked; the return value tells
  // only whether the name was stored.
  m_classId = KVX_NO_ID;
  m_fileCount = 0;
  m_totalSize = 0;
  m_filterFiles = 0;
  m_filterSpace = 0;
  object->GetField(kClassId, &m_classId);
  object->GetField(kFileCount, &m_fileCount);
  object->GetField(kTotalSize, &m_totalSize);
  object->GetField(kFilterFiles, &m_filterFiles);
  object->GetField(kFilterSpace, &m_filterSpace);
  return ok;
}
