/*
 * Builds, saves, loads and prints a disk space report: a directory tree with its owners, groups,
 * action results, process log and result fields. Tree nodes, entries and names live in memory
 * pools and are released together by ClearContent. AddTreeDir and AddTreeFile only append entries;
 * UpdateTotals must run afterwards to carry sizes and counts up to the root. Both Save forms write
 * their sections through SaveImage, and both Load forms clear the report and then read the
 * sections back through LoadImage. A failed load leaves an empty report and its reason in
 * m_loadFailure.
 */
#include "libqvmodel/report/KVX_SizeReport.h"

#include "libplinth/KVX_Escape.h"
#include "libplinth/KVX_FileInfo.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_Machine.h"
#include "libplinth/KVX_ProgressObj.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Saturate.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/KVX_Time.h"
#include "libqvmodel/report/KVX_QvrFormat.h"
#include "libqvmodel/report/KVX_QvrReader.h"
#include "libqvmodel/report/KVX_QvrTreeReader.h"
#include "libqvmodel/report/KVX_QvrTreeWriter.h"
#include "libqvmodel/report/KVX_QvrWriter.h"

namespace {

// LoadImage refuses an image with any other number of sections, so a change here makes existing
// report files unreadable.
constexpr uint32_t kSectionCount = 7;
constexpr uint32_t kNameChunk = 1024;
// A tree section of at least this many raw bytes builds a tree of several
// megabytes (about eight pool bytes a raw byte), which is loaded into large
// slabs: far fewer page faults, for at most a huge page more memory.
constexpr uint64_t kLargeTreeRaw = 1u << 20;
// Stored bytes per image field stay below the codec's value limit even when
// many bytes need escaping.
constexpr uint64_t kChunkStoredMax = 20000;

// The position in this list is the section's index: LoadImage reads 0 to 4 as records and hands 5
// and 6, names and tree, to the tree reader. SaveImage has to write in the same order.
const uint32_t kSectionOrder[kSectionCount] = {
    KVX_QVR_SECTION_FIELDS, KVX_QVR_SECTION_OWNERS, KVX_QVR_SECTION_GROUPS, KVX_QVR_SECTION_ACTIONS,
    KVX_QVR_SECTION_LOG,    KVX_QVR_SECTION_NAMES,  KVX_QVR_SECTION_TREE};

// Stops at 0 instead of wrapping round: 7 lowered by 5 gives 2, but 5 lowered by 7 gives 0.
uint32_t Lower32(uint32_t value, uint32_t by) { return value > by ? value - by : 0; }
uint64_t Lower64(uint64_t value, uint64_t by) { return value > by ? value - by : 0; }

// Returns the ids in ascending order, whatever the order of the list. Duplicates are kept, and an
// empty list gives an empty vector.
std::vector<uint32_t> KnownIds(KVX_UserList* list) {
  std::vector<uint32_t> ids;
  for (auto* item = list->GetHead(); item != nullptr; item = item->GetNext()) ids.push_back(item->GetId());
  std::sort(ids.begin(), ids.end());
  return ids;
}

// Encodes before the section is opened, so an object that cannot be encoded leaves the writer
// untouched. The chain stops at the first step that fails.
int WriteObject(KVX_QvrWriter* writer, uint32_t type, const KVX_ConfigObj& object) {
  std::string bytes;
  if (!object.EncodeRecord(&bytes)) return 0;
  return writer->BeginSection(type) && writer->Write(bytes.data(), bytes.size()) && writer->EndSection();
}

// Decodes one section into object under two limits, KVX_QVR_MAX_RECORD_SECTION for its bytes and
// GetFieldBound for its fields, and then charges the reader for the fields really made.
int ReadObject(KVX_QvrReader* reader, uint32_t index, KVX_ConfigObj* object) {
  std::string bytes;
  if (!reader->ReadSection(index, &bytes, KVX_QVR_MAX_RECORD_SECTION)) return 0;
  // Refused before its fields are made when it announces more than the
  // report's totals allow or its bytes may decode to.
  const uint64_t fields = reader->GetFieldBound(index);
  if (!object->DecodeRecord(bytes.data(), bytes.size(), fields)) {
    reader->SetFailure("section %u: damaged record, or more than the %" PRIu64
                       " fields the report's totals and stored bytes allow it", index, fields);
    return 0;
  }
  // Widened before multiplying, so that a large count does not overflow 32 bits.
  return reader->Charge(uint64_t(object->GetTotalFieldCount()) * KVX_QVR_FIELD_COST);
}

// The whole value of the first leaf of that name, or null.
const KVX_Field* Leaf(const KVX_ConfigObj* object, const char* name) {
  // A missing field and a field that is a node both give null, so callers need a single test.
  KVX_Field* field = nullptr;
  if (!object->GetFieldByName(name, &field) || field->GetType() != KVX_FIELD_TYPE_LEAF) return nullptr;
  return field;
}

}  // namespace

// ClearAll leaves the config, user and options pointers in place, so the same object can be loaded
// repeatedly.
KVX_SizeReport::KVX_SizeReport(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options)
    : m_results("Results"), m_config(config), m_user(user), m_options(options), m_processLog(config, user) {}

// The plain values that ClearAll also resets need no release, so ClearContent is enough here.
KVX_SizeReport::~KVX_SizeReport() { ClearContent(); }

void KVX_SizeReport::SetComment(const char* text) { KVX_StrnCpy(m_comment, text, sizeof(m_comment)); }

// Total and processed count are lowered by the same number, but each stops at 0 on its own.
void KVX_SizeReport::DelTotalFiles(uint32_t files) {
  SetTotalFiles(Lower32(GetTotalFiles(), files));
  SetProcessedFiles(Lower32(GetProcessedFiles(), files));
}

void KVX_SizeReport::DelTotalSpace(uint64_t space) {
  SetTotalSpace(Lower64(GetTotalSpace(), space));
  SetProcessedSpace(Lower64(GetProcessedSpace(), space));
}

void KVX_SizeReport::DelTotals(uint32_t files, uint64_t space) {
  DelTotalFiles(files);
  DelTotalSpace(space);
}

// Releases the tree and the lists but leaves the plain settings, which ClearAll resets. The order
// matters: the root lets go of its entries before the pool that holds them is emptied.
void KVX_SizeReport::ClearContent() {
  m_tree.Reset();
  m_exportTree = nullptr;
  m_pool.ClearAll();
  // The pool's pages may have come from m_slabs, so the source is detached only after the pool has
  // been emptied. The arenas, which also draw on m_slabs, likewise go before the slabs are
  // cleared.
  m_pool.SetPageSource(nullptr);
  m_arenas.clear();
  m_slabs.Clear();
  // The current chunk lay in the pool just emptied; keeping the pointer would let the next
  // CopyName write into released memory.
  m_nameChunk = nullptr;
  m_nameChunkLeft = 0;
  m_nameBlock.reset();
  m_nextTreeId = 1;
  m_owners.ClearAll();
  m_groups.ClearAll();
  m_results.Clear();
  m_inputs.Clear();
  // The list holds pointers, so the results are destroyed while its items can still lead to them.
  for (auto* item = m_actions.GetHead(); item != nullptr; item = item->GetNext()) item->GetPayload()->Destroy();
  m_actions.Clear();
  m_processLog.ClearAll();
}

int KVX_SizeReport::ClearAll() {
  ClearContent();
  m_loadFailure.clear();
  ResetInfo();
  memset(m_values, 0, sizeof(m_values));
  m_value64 = 0;
  m_value32 = 0;
  m_saved = 0;
  m_loaded = 0;
  m_showUsers = 0;
  m_text[0] = 0;
  m_comment[0] = 0;
  m_exportLevels = 0;
  m_exportPerLevel = 0;
  m_sortingMode = 0;
  m_dscMode = 0;
  // An empty report counts as holding its tree, so one can be built up from here and saved.
  m_treeLoaded = 1;
  return 1;
}

// Compares calendar days, not elapsed time, so a report made late in the evening stops being
// current after midnight. A time that cannot be converted counts as not current.
int KVX_SizeReport::IsCurrent() const {
  tagKVX_DATE made;
  tagKVX_DATE today;
  if (!KVX_ConvertAbsTime(GetAbsTime(), &made, nullptr) || !KVX_GetCurrentDate(&today)) return 0;
  return made.year == today.year && made.month == today.month && made.day == today.day ? 1 : 0;
}

// When this machine's name cannot be read, the report counts as not local.
int KVX_SizeReport::IsLocal() const {
  char host[KVX_NAME_SIZE];
  if (!KVX_GetHostName(host, sizeof(host))) return 0;
  return KVX_StrCompareNoCase(host, GetHostName());
}

// ---- building the tree

namespace {

// Rounds the length up to a multiple of 8, so that objects placed one after another stay aligned:
// 13 becomes 20, and clearing the low three bits gives 16.
void* PoolAlloc(KVX_MemPool1* pool, uint32_t length) { return pool->AllocBuffer((length + 7u) & ~7u); }

// Copies length bytes of name into the pool and adds the closing zero, so name itself need not end
// in one. chunk and left are the caller's packing state between calls: "abc" takes 4 bytes and
// lowers left from 1024 to 1020. A name that does not fit one page with its zero gives null.
const char* PoolName(KVX_MemPool1* pool, char** chunk, uint32_t* left, const char* name, size_t length) {
  if (length + 1 > KVX_MEM_PAGE_DATA_SIZE) return nullptr;
  uint32_t needed = static_cast<uint32_t>(length + 1);
  char* copy;
  if (needed > *left) {
    // Names are packed into chunks of pool memory; a long one gets its own.
    if (needed > kNameChunk) {
      // Aligned, so the pool's next node or entry stays aligned too.
      copy = static_cast<char*>(PoolAlloc(pool, needed));
      if (copy != nullptr) {
        memcpy(copy, name, length);
        copy[length] = 0;
      }
      return copy;
    }
    // The end of a page serves as a shorter chunk rather than staying unused.
    uint32_t size = kNameChunk;
    // With 300 bytes free on the page, a 20-byte name gets a chunk of 300; with 10 free, a chunk
    // of 1024 is requested. Taking all the free bytes also means that no node can follow an
    // odd-sized chunk on that page.
    const tagKVX_PLYO_MEM_PAGE* page = pool->GetCurrentPage();
    if (page != nullptr && page->free < size && page->free >= needed) size = page->free;
    *chunk = static_cast<char*>(pool->AllocBuffer(size));
    *left = *chunk != nullptr ? size : 0;
    // left is already 0 here, so the next call starts with a new chunk instead of writing through
    // the null pointer.
    if (*chunk == nullptr) return nullptr;
  }
  copy = *chunk;
  memcpy(copy, name, length);
  copy[length] = 0;
  *chunk += needed;
  *left -= needed;
  return copy;
}

// Appends a zeroed entry through list->last, so entries keep the order in which they were added
// and no walk is needed. The name pointer is kept as it is, so the text must live as long as the
// entry. Without memory the list stays unchanged.
tagKVX_SIZE_LIST_ITEM* PoolItem(KVX_MemPool1* pool, KVX_SizeTree* parent, const char* name) {
  auto* item = static_cast<tagKVX_SIZE_LIST_ITEM*>(PoolAlloc(pool, sizeof(tagKVX_SIZE_LIST_ITEM)));
  if (item == nullptr) return nullptr;
  memset(item, 0, sizeof(*item));
  item->name = name;
  tagKVX_SIZE_LIST* list = parent->GetItemList();
  if (list->last != nullptr) list->last->next = item;
  else list->first = item;
  list->last = item;
  ++list->count;
  return item;
}

// The new node knows its parent, but the parent does not know it yet: the caller has to link it
// through the subtree of an entry.
KVX_SizeTree* PoolNode(KVX_MemPool1* pool, KVX_SizeTree* parent, const char* name, uint32_t treeId) {
  void* memory = PoolAlloc(pool, sizeof(KVX_SizeTree));
  if (memory == nullptr) return nullptr;
  // Pool nodes are never destroyed one by one: emptying the pool frees them.
  KVX_SizeTree* node = new (memory) KVX_SizeTree();
  node->SetName(name);
  node->SetParentTree(parent);
  node->SetTreeId(treeId);
  return node;
}

}  // namespace

void* KVX_SizeReport::AllocAligned(uint32_t length) { return PoolAlloc(&m_pool, length); }

// Names added here share the report's own chunk; each arena packs its names into one of its own.
const char* KVX_SizeReport::CopyName(const char* name, size_t length) {
  return PoolName(&m_pool, &m_nameChunk, &m_nameChunkLeft, name, length);
}

tagKVX_SIZE_LIST_ITEM* KVX_SizeReport::NewItem(KVX_SizeTree* parent, const char* name) {
  return PoolItem(&m_pool, parent, name);
}

KVX_SizeTree* KVX_SizeReport::NewNode(KVX_SizeTree* parent, const char* name, uint32_t treeId) {
  return PoolNode(&m_pool, parent, name, treeId);
}

// Adds an arena with its own pool and name chunk, fed with pages from the shared m_slabs. The
// report owns it through m_arenas. The returned pointer stays valid when the vector grows, because
// only the unique_ptr moves. Null means out of memory.
tagKVX_SIZE_ARENA* KVX_SizeReport::NewArena() {
  std::unique_ptr<tagKVX_SIZE_ARENA> arena(new (std::nothrow) tagKVX_SIZE_ARENA);
  if (!arena) return nullptr;
  arena->pool.SetPageSource(&m_slabs);
  try {
    m_arenas.push_back(std::move(arena));
  } catch (const std::bad_alloc&) {
    // A push_back that cannot get memory has not taken the arena, so the local unique_ptr frees
    // it.
    return nullptr;
  }
  return m_arenas.back().get();
}

// Counterpart of AddTreeDir and AddTreeFile for an arena: it checks neither name nor depth and
// gives a directory's node tree id 0. Size, dates, attributes and owner stay zero for the caller
// to fill in.
tagKVX_SIZE_LIST_ITEM* KVX_SizeReport::AddArenaEntry(tagKVX_SIZE_ARENA* arena, KVX_SizeTree* parent,
                                                     const char* name, size_t length, int isDir) {
  const char* copy = PoolName(&arena->pool, &arena->nameChunk, &arena->nameChunkLeft, name, length);
  if (copy == nullptr) return nullptr;
  KVX_SizeTree* child = nullptr;
  if (isDir) {
    // The node comes before the entry, so a failure here cannot leave an entry without a subtree,
    // which would pass for a file.
    child = PoolNode(&arena->pool, parent, copy, 0);
    if (child == nullptr) return nullptr;
  }
  tagKVX_SIZE_LIST_ITEM* item = PoolItem(&arena->pool, parent, copy);
  if (item != nullptr) item->subtree = child;
  return item;
}

uint64_t KVX_SizeReport::GetTreeBytes() {
  uint64_t bytes = m_pool.GetAllocatedLength();
  for (auto& arena : m_arenas) bytes += arena->pool.GetAllocatedLength();
  return bytes;
}

// Adds a directory below parent, or below the root when parent is null. It fails on a missing or
// refused name, on too deep a level and without memory; *node is then null.
int KVX_SizeReport::AddTreeDir(KVX_SizeTree* parent, const char* name, const tagKVX_FILE_DATE* dates,
                               uint32_t attributes, uint32_t owner, uint32_t group, KVX_SizeTree** node) {
  if (node != nullptr) *node = nullptr;
  if (parent == nullptr) parent = &m_tree;
  if (name == nullptr || KVX_SizeTree::NameFault(name, strlen(name), !parent->IsRootTree()) != nullptr) return 0;
  // CalcLevel() + 1 is the level of the new directory. One at the deepest level can therefore
  // still take files, as AddTreeFile has no such test, but no further directories.
  if (parent->CalcLevel() + 1 > KVX_QVR_MAX_DEPTH) return 0;
  const char* copy = CopyName(name, strlen(name));
  if (copy == nullptr) return 0;
  // Node and entry are both allocated before anything else changes. If either fails, the parent's
  // list is as before and the tree id is not used up; the memory already taken stays in the pool
  // until it is cleared.
  KVX_SizeTree* child = NewNode(parent, copy, m_nextTreeId);
  tagKVX_SIZE_LIST_ITEM* item = child != nullptr ? NewItem(parent, copy) : nullptr;
  if (item == nullptr) return 0;
  // Ids count up from 1 and stay at UINT32_MAX once there, so further directories share that id
  // rather than wrapping round to 0.
  if (m_nextTreeId < UINT32_MAX) ++m_nextTreeId;
  item->subtree = child;
  if (dates != nullptr) item->dates = *dates;
  item->attributes = attributes;
  item->owner = owner;
  item->group = group;
  if (node != nullptr) *node = child;
  return 1;
}

// An entry whose subtree stays null is what the rest of the code takes for a file. The parent's
// totals are not touched here; UpdateTotals works them out.
int KVX_SizeReport::AddTreeFile(KVX_SizeTree* parent, const char* name, uint64_t size,
                                const tagKVX_FILE_DATE* dates, uint32_t attributes, uint32_t owner,
                                uint32_t group) {
  if (parent == nullptr) parent = &m_tree;
  if (name == nullptr || KVX_SizeTree::NameFault(name, strlen(name), !parent->IsRootTree()) != nullptr) return 0;
  const char* copy = CopyName(name, strlen(name));
  tagKVX_SIZE_LIST_ITEM* item = copy != nullptr ? NewItem(parent, copy) : nullptr;
  if (item == nullptr) return 0;
  item->size = size;
  if (dates != nullptr) item->dates = *dates;
  item->attributes = attributes;
  item->owner = owner;
  item->group = group;
  return 1;
}

// Recomputes the totals of all nodes from their entries, without recursion, so a deep tree does
// not use up the call stack. Take a root with a 10-byte file and a directory holding files of 5
// and 7 bytes: the directory is done first with 2 files and 12 bytes, then the root gets 3 files,
// 1 directory and 22 bytes.
int KVX_SizeReport::UpdateTotals() {
  // Breadth first; walking the list backwards meets every node after its children.
  std::vector<KVX_SizeTree*> nodes(1, &m_tree);
  for (size_t i = 0; i < nodes.size(); ++i)
    for (tagKVX_SIZE_LIST_ITEM* item = nodes[i]->GetItemList()->first; item != nullptr; item = item->next)
      if (item->subtree != nullptr) nodes.push_back(item->subtree);
  for (size_t i = nodes.size(); i-- > 0;) {
    KVX_SizeTree* node = nodes[i];
    uint32_t count = 0;
    uint32_t fileCount = 0;
    uint32_t dirs = 0;
    uint32_t files = 0;
    uint64_t space = 0;
    tagKVX_SIZE_LIST* list = node->GetItemList();
    tagKVX_SIZE_LIST_ITEM* last = nullptr;
    for (tagKVX_SIZE_LIST_ITEM* item = list->first; item != nullptr; item = item->next) {
      ++count;
      last = item;
      if (item->subtree != nullptr) {
        const KVX_SizeTree* sub = item->subtree;
        // The 1 is the directory itself, added to those below it. The sums saturate, so a huge
        // tree shows the largest value instead of a small wrapped one.
        KVX_SatAddTo(&dirs, KVX_SatAdd(1u, sub->GetTotalDirs()));
        KVX_SatAddTo(&files, sub->GetTotalFiles());
        KVX_SatAddTo(&space, sub->GetTotalSpace());
        // Keeps the directory's entry equal to its node's total, since the console view prints the
        // size from the entry.
        item->size = sub->GetTotalSpace();
      } else {
        ++fileCount;
        KVX_SatAddTo(&files, 1u);
        // An entry marked as a hard link counts as a file but adds no space; its own size stays as
        // it was.
        if (!(item->attributes & KVX_ATTR_SCAN_HARDLINK)) KVX_SatAddTo(&space, item->size);
      }
    }
    // Count and tail are rebuilt from the chain too, because PoolItem appends through the tail.
    list->count = count;
    list->last = last;
    node->SetFileCount(fileCount);
    node->SetTotalDirs(dirs);
    node->SetTotalFiles(files);
    node->SetTotalSpace(space);
  }
  return 1;
}

// ---- the report file

int KVX_SizeReport::SaveImage(KVX_QvrWriter* writer, KVX_ProgressObj* progress) {
  // LoadImage looks these fields up by name, so a name changed here has to change there as well.
  KVX_ConfigObj fields("ReportFields");
  fields.AddField("Comment", m_comment, 0);
  fields.AddField("ExportLevels", m_exportLevels, 0);
  fields.AddField("ExportPerLevel", m_exportPerLevel, 0);
  fields.AddField("SortingMode", m_sortingMode, 0);
  fields.AddField("DscMode", m_dscMode, 0);
  fields.AddField("ShowUsers", m_showUsers, 0);
  KVX_ConfigObj* inputs = fields.AddConfigObj("Inputs");
  if (inputs == nullptr) return 0;
  for (auto* item = m_inputs.GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_ConfigObj* input = inputs->AddConfigObj("Input");
    if (input == nullptr) return 0;
    // An input without a name gets no Name field at all, so loading can tell it from one with an
    // empty name.
    if (item->GetName() != nullptr) input->AddField("Name", item->GetName(), 0);
    input->AddField("Id", item->GetId(), 0);
    input->AddField("Value", item->GetPayload(), 0);
  }
  // fields takes over what is added to it, so it gets a copy and m_results stays with the report.
  // If the copy is refused, it still belongs to this method and is destroyed here.
  KVX_Field* results = m_results.Clone();
  if (results == nullptr || !fields.AddField("Results", results, 0)) {
    if (results != nullptr) results->Destroy();
    return 0;
  }
  KVX_ConfigObj owners("Owners");
  KVX_ConfigObj groups("Groups");
  KVX_ConfigObj actions("Actions");
  KVX_ConfigObj log("ErrorsObj");
  if (!m_owners.Serialize(&owners) || !m_groups.Serialize(&groups) || !m_processLog.Serialize(&log))
    return 0;
  for (auto* item = m_actions.GetHead(); item != nullptr; item = item->GetNext()) {
    const KVX_SizeActionResult* result = item->GetPayload();
    KVX_ConfigObj* node = actions.AddConfigObj("Action");
    if (node == nullptr) return 0;
    node->AddField("ResultId", result->GetResultId(), 0);
    node->AddField("CondType", result->GetCondType(), 0);
    node->AddField("CondValue", result->GetCondValue(), 0);
    node->AddField("CondUnits", result->GetCondUnits(), 0);
    node->AddField("ProcessStatus", result->GetProcessStatus(), 0);
    node->AddField("DirName", result->GetDirName(), 0);
    node->AddField("ActionType", result->GetActionType(), 0);
    node->AddField("ActionValue", result->GetActionValue(), 0);
  }
  if (!WriteObject(writer, KVX_QVR_SECTION_FIELDS, fields) || !WriteObject(writer, KVX_QVR_SECTION_OWNERS, owners) ||
      !WriteObject(writer, KVX_QVR_SECTION_GROUPS, groups) ||
      !WriteObject(writer, KVX_QVR_SECTION_ACTIONS, actions) || !WriteObject(writer, KVX_QVR_SECTION_LOG, log))
    return 0;
  if (progress != nullptr) progress->SetProgress(5);
  // This code is not passed on: Save takes its error from the writer's Finish, or uses
  // KVX_ERR_BAD_CONTENT when Finish gives none.
  uint32_t error = 0;
  return KVX_QvrTreeWriter::Write(writer, &m_tree, KnownIds(&m_owners), KnownIds(&m_groups), progress, 5, 100,
                                  &error);
}

namespace {
// Shared by all reports of the process. While it is null, Export fails with ENOSYS.
std::atomic<KVX_SizeReport::ExportFunc> g_exportFunc{nullptr};
}  // namespace

void KVX_SizeReport::SetExportFunc(ExportFunc func) { g_exportFunc.store(func); }

int KVX_SizeReport::Export(const char* file, uint32_t format, uint32_t mode, uint32_t* error) {
  // Loaded once, so the null test and the call use the same function even if SetExportFunc runs in
  // between.
  ExportFunc func = g_exportFunc.load();
  if (func == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReport::Export: no report writers are loaded");
    if (error != nullptr) *error = ENOSYS;
    return 0;
  }
  return func(this, m_config, m_user, m_options, file, format, mode, error);
}

// Each failure ends up in code, which decides the result: *error receives it, 0 on success, and
// m_saved is set only when it is 0.
int KVX_SizeReport::Save(const char* file, KVX_SizeReporter* /*reporter*/, KVX_ProgressObj* progress,
                         uint32_t* error, uint32_t atomicFlags) {
  uint32_t code = 0;
  if (file == nullptr || file[0] == 0) {
    code = EINVAL;
  } else if (!m_treeLoaded) {
    // Load with flag 0 leaves the tree out; saving in that state would write a report with an
    // empty tree.
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReport::Save: report holds no size tree - %s", file);
    code = KVX_ERR_BAD_CONTENT;
  } else {
    // Has to come before Serialize, because LoadImage checks the sections against the totals
    // stored in the index.
    CoverTreeInTotals();
    KVX_ConfigObj info("ReportInfoObj");
    std::string index;
    KVX_QvrWriter writer;
    if (!Serialize(&info) || !info.EncodeRecord(&index)) {
      code = KVX_ERR_BAD_CONTENT;
    } else if (!writer.Create(file, index.data(), static_cast<uint32_t>(index.size()), kSectionCount, &code,
                              atomicFlags)) {
      // A failure that brings no code still needs one, as 0 means saved further down.
      if (code == 0) code = EIO;
    } else {
      int written = SaveImage(&writer, progress);
      // Finish stands first in the condition so that it runs even when SaveImage has failed; the
      // other way round, the short circuit would skip it.
      if (!writer.Finish(&code) || !written) {
        if (code == 0) code = KVX_ERR_BAD_CONTENT;
      }
    }
    if (code != 0)
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReport::Save: cannot save report file - %s (ERR:%" PRIu32 ")", file,
                 code);
  }
  if (error != nullptr) *error = code;
  if (code != 0) return 0;
  m_saved = 1;
  return 1;
}

// Raises the file and directory totals to what the tree holds and never lowers them: with 12 files
// in the tree, a total of 10 becomes 12 and a total of 20 stays. The root itself is not counted.
void KVX_SizeReport::CoverTreeInTotals() {
  uint64_t files = 0;
  uint64_t dirs = 0;
  std::vector<const KVX_SizeTree*> nodes(1, &m_tree);
  while (!nodes.empty()) {
    const KVX_SizeTree* node = nodes.back();
    nodes.pop_back();
    for (const tagKVX_SIZE_LIST_ITEM* item = node->GetItemList()->first; item != nullptr; item = item->next) {
      if (item->subtree != nullptr) {
        ++dirs;
        nodes.push_back(item->subtree);
      } else {
        ++files;
      }
    }
  }
  // The walk counts in 64 bits, so a count beyond 32 bits is seen as such and capped instead of
  // wrapping to a small number.
  if (files > GetTotalFiles()) SetTotalFiles(files > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(files));
  if (dirs > GetTotalDirs()) SetTotalDirs(dirs > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(dirs));
}

// Common end of a failed load. It returns 0 so that callers can return its result directly. why
// must not point into the report's own texts, since ClearAll empties them before it is read.
int KVX_SizeReport::FailLoad(const char* where, const char* why, uint32_t* error) {
  ClearAll();
  // Stored after ClearAll, which empties this text.
  m_loadFailure = why;
  std::string text = std::string(where) + " (" + why + ")";
  // ClearAll does not touch m_loadingCopy, so it still tells here whether LoadCopy made the call.
  KVX_REPORT(m_loadingCopy ? KVX_LEVEL_DEBUG : KVX_LEVEL_ERROR, "KVX_SizeReport::Load: invalid report file - %s",
             text.c_str());
  if (error != nullptr) *error = KVX_ERR_BAD_CONTENT;
  return 0;
}

// Goes from cheap checks to costly work: section layout, checksums, index, claimed sizes, then the
// records and the tree last. flag 0 leaves the tree out, 1 and 2 read it, and 2 also sets the tree
// reader's last argument. A failure can leave the report partly filled; the callers then clear it
// through FailLoad.
int KVX_SizeReport::LoadImage(KVX_QvrReader* reader, int flag, KVX_ProgressObj* progress) {
  if (reader->GetSectionCount() != kSectionCount) {
    reader->SetFailure("unexpected sections");
    return 0;
  }
  for (uint32_t i = 0; i < kSectionCount; ++i) {
    if (reader->GetSection(i).type != kSectionOrder[i]) {
      reader->SetFailure("unexpected sections");
      return 0;
    }
  }
  // Every CRC before anything is decompressed, the tree's too when it is not built.
  for (uint32_t i = 0; i < kSectionCount; ++i)
    if (!reader->CheckSection(i)) return 0;
  if (progress != nullptr) progress->SetProgress(10);

  KVX_ConfigObj info;
  if (!info.DecodeRecord(reader->GetIndex().data(), reader->GetIndex().size())) {
    reader->SetFailure("damaged index record");
    return 0;
  }
  // Sets the totals and the error count which the next checks read, so it cannot be moved below
  // them.
  Deserialize(&info);
  // What the sections claim against the entries the report says it holds,
  // before any of them is decompressed.
  if (!reader->CheckClaims(GetTotalFiles(), GetTotalDirs())) return 0;
  reader->SetLogLines(GetErrorCount());

  KVX_ConfigObj fields;
  if (!ReadObject(reader, 0, &fields)) return 0;
  fields.GetField("Comment", m_comment, sizeof(m_comment));
  fields.GetField("ExportLevels", &m_exportLevels);
  fields.GetField("ExportPerLevel", &m_exportPerLevel);
  fields.GetField("SortingMode", &m_sortingMode);
  uint32_t dscMode = 0;
  if (fields.GetField("DscMode", &dscMode)) SetDscMode(dscMode);
  fields.GetField("ShowUsers", &m_showUsers);
  KVX_ConfigObj* node = nullptr;
  if (fields.GetConfigObj("Results", &node)) m_results.CopyFrom(node);
  if (fields.GetConfigObj("Inputs", &node)) {
    for (KVX_Field* field = node->GetHead(); field != nullptr; field = field->GetNext()) {
      // Fields of another type or name are passed over, so they do not make the load fail.
      if (field->GetType() != KVX_FIELD_TYPE_NODE || strcmp(field->GetName(), "Input") != 0) continue;
      const KVX_ConfigObj* input = static_cast<const KVX_ConfigObj*>(field);
      uint32_t id = KVX_NO_ID;
      uint32_t value = 0;
      input->GetField("Id", &id);
      input->GetField("Value", &value);
      // Leaf gives access to the whole value, where a fixed buffer would limit the length of the
      // name.
      const KVX_Field* name = Leaf(input, "Name");
      int added = name != nullptr ? m_inputs.AddItemToTail(value, name->GetValue(), id)
                                  : m_inputs.AddItemToTail(value, id);
      if (!added) {
        reader->SetFailure("out of memory");
        return 0;
      }
    }
  }

  KVX_ConfigObj owners;
  KVX_ConfigObj groups;
  // Owners and groups must be in place before the tree is read, because their ids are handed to
  // the tree reader.
  if (!ReadObject(reader, 1, &owners) || !ReadObject(reader, 2, &groups)) return 0;
  if (!m_owners.Deserialize(&owners) || !m_groups.Deserialize(&groups)) {
    reader->SetFailure("damaged owner or group list");
    return 0;
  }

  KVX_ConfigObj actions;
  if (!ReadObject(reader, 3, &actions)) return 0;
  for (KVX_Field* field = actions.GetHead(); field != nullptr; field = field->GetNext()) {
    if (field->GetType() != KVX_FIELD_TYPE_NODE || strcmp(field->GetName(), "Action") != 0) continue;
    const KVX_ConfigObj* action = static_cast<const KVX_ConfigObj*>(field);
    KVX_SizeActionResult* result = new (std::nothrow) KVX_SizeActionResult;
    if (result == nullptr || !m_actions.AddItemToTail(result)) {
      // The list has not taken the result if adding failed, so it is deleted here. When the
      // allocation itself failed, this deletes null, which does nothing.
      delete result;
      reader->SetFailure("out of memory");
      return 0;
    }
    uint32_t number = 0;
    // number is reused from field to field. Each setter runs only if its own field was read, so a
    // missing one keeps its default instead of taking the previous field's value.
    if (action->GetField("ResultId", &number)) result->SetResultId(number);
    if (action->GetField("CondType", &number)) result->SetCondType(number);
    if (action->GetField("CondValue", &number)) result->SetCondValue(number);
    if (action->GetField("CondUnits", &number)) result->SetCondUnits(number);
    if (action->GetField("ProcessStatus", &number)) result->SetProcessStatus(number);
    if (action->GetField("ActionType", &number)) result->SetActionType(number);
    if (const KVX_Field* text = Leaf(action, "DirName")) result->SetDirName(text->GetValue());
    if (const KVX_Field* text = Leaf(action, "ActionValue")) result->SetActionValue(text->GetValue());
  }

  KVX_ConfigObj log;
  if (!ReadObject(reader, 4, &log) || !m_processLog.Deserialize(&log)) {
    reader->SetFailure("damaged process log");
    return 0;
  }
  if (progress != nullptr) progress->SetProgress(15);

  // A tree section of 1048576 raw bytes qualifies, one byte less does not. The pool must not hold
  // a page yet, so that all its pages come from the same source.
  if (flag == 1 && reader->GetSection(6).rawLength >= kLargeTreeRaw && m_pool.GetPageList()->Count() == 0) {
    m_slabs.SetLarge(1);
    m_pool.SetPageSource(&m_slabs);
  }
  if (!flag) {
    // Makes both Save forms refuse the report from now on.
    m_treeLoaded = 0;
  } else if (!KVX_QvrTreeReader::Read(reader, 5, 6, this, KnownIds(&m_owners), KnownIds(&m_groups), progress,
                                      15, 100, flag == 2)) {
    return 0;
  }
  return 1;
}

// Replaces what the report held, even when loading fails. The reader's own code is not handed on;
// its reason survives as text in m_loadFailure.
int KVX_SizeReport::Load(const char* file, int flag, KVX_ProgressObj* progress, uint32_t* error) {
  ClearAll();
  if (file == nullptr) return FailLoad("", "no file name", error);
  // A file that cannot be read counts as refused too: 100144 for every failure.
  KVX_QvrReader reader;
  uint32_t code = 0;
  if (!reader.OpenFile(file, &code) || !LoadImage(&reader, flag, progress))
    return FailLoad(file, reader.GetFailure(), error);
  m_loaded = 1;
  if (error != nullptr) *error = 0;
  return 1;
}

// Differs from Load only in logging: while m_loadingCopy is set, FailLoad reports at debug level
// instead of as an error.
int KVX_SizeReport::LoadCopy(const char* file, int flag, KVX_ProgressObj* progress, uint32_t* error) {
  m_loadingCopy = 1;
  const int loaded = Load(file, flag, progress, error);
  m_loadingCopy = 0;
  return loaded;
}

// Puts the report into a message object: the info fields, ReportSize, then the image cut into
// ReportData fields. All of it is first built in a separate object, so a report found to be too
// large leaves the caller's object unchanged.
int KVX_SizeReport::Save(KVX_ConfigObj* object, KVX_SizeReporter* /*reporter*/) {
  if (object == nullptr) return 0;
  if (!m_treeLoaded) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReport::Save: report holds no size tree - %s", object->GetName());
    return 0;
  }
  auto tooLarge = [&]() {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReport::Save: report too large for a message - %" PRIu32 " files",
               GetTotalFiles());
    return 0;
  };
  CoverTreeInTotals();
  KVX_ConfigObj info("ReportInfoObj");
  std::string index;
  if (!Serialize(&info) || !info.EncodeRecord(&index)) return 0;
  std::string image;
  {
    // The writer lives only in this block, so it is gone before the image it writes to is read
    // below.
    KVX_QvrWriter writer;
    if (!writer.CreateInMemory(&image, KVX_REPORT_MESSAGE_MAX, index.data(), static_cast<uint32_t>(index.size()),
                               kSectionCount))
      return 0;
    int written = SaveImage(&writer, nullptr);
    uint32_t code = 0;
    if (!writer.Finish(&code) || !written) {
      // EFBIG is treated as the image passing the limit given to CreateInMemory, so it is reported
      // as a matter of size and not as a build error.
      if (code == EFBIG) return tooLarge();
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReport::Save: cannot build report image (ERR:%" PRIu32 ")", code);
      return 0;
    }
  }
  KVX_ConfigObj built(object->GetName());
  if (!Serialize(&built) || !built.AddField("ReportSize", static_cast<uint64_t>(image.size()), 0)) return 0;
  size_t position = 0;
  while (position < image.size()) {
    // At most 16384 bytes a field, fewer when escaping would pass the codec's limit.
    size_t n = 0;
    uint64_t stored = 0;
    while (position + n < image.size() && n < KVX_REPORT_CHUNK_SIZE) {
      unsigned char byte = static_cast<unsigned char>(image[position + n]);
      // Bytes 0, 1 and 2 are counted double for their escaping. A run of 16384 ordinary bytes
      // costs 16384 and fits in one field, while a run of zero bytes reaches the limit of 20000
      // after 10000 of them. One byte always fits, so the outer loop moves on each time.
      uint64_t cost = byte <= 2 ? 2 : 1;
      if (stored + cost > kChunkStoredMax) break;
      stored += cost;
      ++n;
    }
    KVX_Field* field = nullptr;
    // The chunks become fields of the same name, and Load joins them in the order they are met.
    if (!built.AddField("ReportData", &field, 1, 0) || !field->SetValueText(image.data() + position,
                                                                            static_cast<uint32_t>(n)))
      return 0;
    position += n;
  }
  // Measured on the finished object, since field names and escaping can push it past the limit
  // even though the image alone stayed within it.
  if (built.GetRecordSize() == 0 || built.GetRecordSize() > KVX_REPORT_MESSAGE_MAX) return tooLarge();
  // Moved over, not copied: the image may be tens of megabytes.
  while (KVX_Field* field = built.GetHead()) {
    // The field is the head and so the first of its name, which is why removing by name detaches
    // the right one of many ReportData fields. Once detached it has no owner, so it is destroyed
    // if object refuses it; fields moved earlier stay in object.
    built.RemoveField(field->GetName());
    if (!object->AddField(field, 0, 1)) {
      field->Destroy();
      return 0;
    }
  }
  return 1;
}

// Joins the ReportData fields into one image and reads it like a file, tree included. The report's
// info comes from the index inside the image, not from the other fields of object.
int KVX_SizeReport::Load(KVX_ConfigObj* object, KVX_SizeReporter* /*reporter*/) {
  ClearAll();
  const char* where = "ReportObj";
  if (object == nullptr) return FailLoad(where, "no object", nullptr);
  uint64_t size = 0;
  // The announced size is limited before it is used to reserve memory, so a wild number cannot ask
  // for a huge block.
  if (!object->GetField("ReportSize", &size) || size > KVX_REPORT_MESSAGE_MAX)
    return FailLoad(where, "no report image", nullptr);
  std::string image;
  image.reserve(static_cast<size_t>(size));
  for (KVX_Field* field = object->GetHead(); field != nullptr; field = field->GetNext()) {
    if (field->GetType() != KVX_FIELD_TYPE_LEAF || strcmp(field->GetName(), "ReportData") != 0) continue;
    // image never grows beyond size, so the subtraction cannot wrap. With 100 bytes announced and
    // 90 collected, a piece of 11 is refused before it is copied.
    if (field->GetValueLength() > size - image.size())
      return FailLoad(where, "image longer than announced", nullptr);
    image.append(field->GetValue(), field->GetValueLength());
  }
  if (image.size() != size) return FailLoad(where, "image shorter than announced", nullptr);
  KVX_QvrReader reader;
  uint32_t code = 0;
  if (!reader.OpenMemory(image.data(), image.size(), &code) || !LoadImage(&reader, 1, nullptr))
    return FailLoad(where, reader.GetFailure(), nullptr);
  m_loaded = 1;
  return 1;
}

// ---- console views

namespace {

// With scramble set, ASCII letters become X and the rest stays, so "Data_7" shows as "XXXX_7" and
// the length is kept.
std::string ShownName(const char* name, int scramble) {
  // Names from an analysed tree reach a terminal: control characters visible.
  std::string text = KVX_VisibleText(name);
  if (scramble)
    for (char& c : text)
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) c = 'X';
  return text;
}

// Prints the entries of node and goes down while levels allows it, which also bounds the
// recursion: 1 prints this level only, 3 adds two levels below it.
void ShowTreeLevel(KVX_SizeTree* node, uint32_t indent, uint32_t levels, int scramble) {
  // Sorts the node's own list, not a copy, so printing changes the order in which the tree holds
  // its entries.
  node->SortItems(KVX_SORT_SPACE_DESC, 0);
  for (tagKVX_SIZE_LIST_ITEM* item = node->GetItemList()->first; item != nullptr; item = item->next) {
    char size[64];
    const uint32_t files = item->subtree != nullptr ? item->subtree->GetTotalFiles() : 1;
    printf("%*s%-40s %10" PRIu32 " Files %14s\n", static_cast<int>(indent * 2), "",
           ShownName(item->name, scramble).c_str(), files, KVX_FormatSize(item->size, size, sizeof(size)));
    if (item->subtree != nullptr && levels > 1) ShowTreeLevel(item->subtree, indent + 1, levels - 1, scramble);
  }
}

}  // namespace

// Nodes among the results are skipped, as they have no single value to print.
int KVX_SizeReport::ShowResults() {
  for (KVX_Field* field = m_results.GetHead(); field != nullptr; field = field->GetNext())
    if (field->GetType() == KVX_FIELD_TYPE_LEAF)
      printf("%-20s %s\n", field->GetName(), KVX_VisibleText(field->GetValue()).c_str());
  return 1;
}

// Loads into this object, so its former content is lost even if the file does not load. scramble
// applies to the title and the tree's names.
int KVX_SizeReport::ShowReport(const char* path, int scramble) {
  uint32_t error = 0;
  if (!Load(path, 1, nullptr, &error)) {
    printf("Cannot load disk space analysis report file - %s\n", KVX_VisibleText(path).c_str());
    return 0;
  }
  printf("\n%s\n\n", ShownName(GetReportTitle(), scramble).c_str());
  ShowResults();
  printf("\n");
  ShowTreeLevel(&m_tree, 0, 3, scramble);
  return 1;
}

// Like ShowReport it replaces the report's content, but it prints no title, shows two levels
// instead of three and does not scramble names.
int KVX_SizeReport::AnalyzeReport(const char* path, int progress) {
  uint32_t error = 0;
  if (progress) {
    printf("Loading report file - %s ... ", path != nullptr ? path : "");
    // The line has no newline yet, so without the flush it might not appear until the load is
    // over.
    fflush(stdout);
  }
  const int loaded = Load(path, 1, nullptr, &error);
  if (progress) printf("%s\n", loaded ? "Ok." : "Error.");
  if (!loaded) {
    // With progress on, "Error." has already closed the line that names the file, so this message
    // is for the quiet case only.
    if (!progress) printf("Cannot load disk space analysis report file - %s\n", path != nullptr ? path : "");
    return 0;
  }
  printf("\nAnalysis Results:\n\n");
  ShowResults();
  printf("\nTop Level:\n\n");
  ShowTreeLevel(&m_tree, 0, 2, 0);
  return 1;
}
