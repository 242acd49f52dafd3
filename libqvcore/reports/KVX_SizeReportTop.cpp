#include "libqvcore/reports/KVX_SizeReportTop.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_FileInfo.h"
#include "libplinth/KVX_Saturate.h"
#include "libplinth/KVX_Types.h"
#include "libqvmodel/report/KVX_QvrFormat.h"
#include "libqvmodel/report/KVX_QvrReader.h"
#include "libqvmodel/report/KVX_QvrTree.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/report/KVX_SizeReportInfo.h"
#include "libqvmodel/report/KVX_SizeTree.h"
#include "libqvmodel/report/KVX_Varint.h"

namespace {

// The file version whose tree layout (KVX_QvrTree.h) the pass below decodes.
constexpr uint16_t kTreeVersion = 1;
// The sections in file order, as a report writes them.
constexpr uint32_t kSectionTypes[] = {KVX_QVR_SECTION_FIELDS,  KVX_QVR_SECTION_OWNERS, KVX_QVR_SECTION_GROUPS,
                                      KVX_QVR_SECTION_ACTIONS, KVX_QVR_SECTION_LOG,    KVX_QVR_SECTION_NAMES,
                                      KVX_QVR_SECTION_TREE};
constexpr uint32_t kSectionCount = sizeof(kSectionTypes) / sizeof(kSectionTypes[0]);
constexpr uint32_t kNamesSection = 5;
constexpr uint32_t kTreeSection = 6;
// The owner of a record on the path of lone directories from the root; any
// other owner is the index of the listed directory whose subtree holds it.
constexpr uint32_t kOnPath = UINT32_MAX;

struct Record {
  uint32_t owner;
  uint32_t depth;
};

// A directory of the listed level and what its subtree adds up to.
struct Subtree {
  KVX_SizeTree* node;
  tagKVX_SIZE_LIST_ITEM* item;
  uint32_t dirs;
  uint32_t files;
  uint64_t space;
};

struct Entry {
  uint64_t name;  // offset in the string block
  int dir;
  uint64_t size;
  tagKVX_FILE_DATE dates;
  uint32_t attributes;
};

// The file's format version from its fixed header; the reader has checked the rest.
int ReadVersion(const char* file, uint16_t* version, uint32_t* error) {
  FILE* stream = fopen(file, "rbe");
  if (stream == nullptr) {
    *error = static_cast<uint32_t>(errno);
    return 0;
  }
  uint8_t head[6];
  const size_t got = fread(head, 1, sizeof(head), stream);
  fclose(stream);
  if (got != sizeof(head) || memcmp(head, KVX_QVR_MAGIC, sizeof(KVX_QVR_MAGIC)) != 0) {
    *error = KVX_ERR_BAD_CONTENT;
    return 0;
  }
  *version = KVX_GetLe16(head + 4);
  return 1;
}

// The string block, decompressed only as far as the names asked for: the
// levels that are built come first in the tree, and so do their names.
class NameBlock {
 public:
  // A reader of its own: the tree section is open on the other one meanwhile.
  int Open(const char* file, uint64_t files, uint64_t dirs) {
    uint32_t error = 0;
    if (!m_reader.OpenFile(file, &error) || !m_reader.CheckClaims(files, dirs)) return 0;
    m_size = m_reader.GetSection(kNamesSection).rawLength;
    return m_size == 0 || m_reader.OpenSection(kNamesSection);
  }
  uint64_t Size() const { return m_size; }
  // The name at offset and its length; 0 when the block ends before its NUL
  // or is damaged. Later calls may move the bytes.
  int At(uint64_t offset, const char** name, size_t* length) {
    if (offset >= m_size) return 0;
    for (;;) {
      if (offset < m_bytes.size()) {
        const char* start = m_bytes.data() + offset;
        const void* end = memchr(start, 0, m_bytes.size() - offset);
        if (end != nullptr) {
          *name = start;
          *length = static_cast<size_t>(static_cast<const char*>(end) - start);
          return 1;
        }
      }
      if (m_bytes.size() >= m_size) return 0;
      const size_t at = m_bytes.size();
      const size_t n = static_cast<size_t>(std::min<uint64_t>(m_size - at, kNameChunk));
      m_bytes.resize(at + n);
      if (!m_reader.Read(&m_bytes[at], n)) return 0;
    }
  }

 private:
  static constexpr size_t kNameChunk = 64 * 1024;
  KVX_QvrReader m_reader;
  uint64_t m_size = 0;
  std::string m_bytes;
};

class TopPass {
 public:
  TopPass(KVX_QvrReader* reader, NameBlock* names, KVX_SizeReport* report)
      : m_reader(reader), m_names(names), m_report(report) {}

  int Run() {
    if (!m_reader->OpenSection(kTreeSection)) return 0;
    KVX_SizeTree* node = m_report->GetSizeTree();
    KVX_SizeTree* listed = nullptr;
    std::vector<Record> pending(1, Record{kOnPath, 0});
    std::vector<Entry> entries;
    while (!pending.empty()) {
      const Record record = pending.back();
      pending.pop_back();
      uint32_t count = 0;
      if (!ReadHead(&count)) return 0;
      if (record.owner != kOnPath) {
        Subtree& sub = m_subtrees[record.owner];
        for (uint32_t i = 0; i < count; ++i) {
          Entry entry;
          if (!ReadEntry(record.depth, 0, &entry)) return 0;
          if (entry.dir) {
            ++sub.dirs;
            pending.push_back(Record{record.owner, record.depth + 1});
          } else {
            ++sub.files;
            if (!(entry.attributes & KVX_ATTR_SCAN_HARDLINK)) KVX_SatAddTo(&sub.space, entry.size);
          }
        }
        continue;
      }
      entries.clear();
      for (uint32_t i = 0; i < count; ++i) {
        Entry entry;
        if (!ReadEntry(record.depth, 1, &entry)) return 0;
        entries.push_back(entry);
      }
      KVX_SizeTree* parent = node->IsRootTree() ? nullptr : node;
      if (entries.size() == 1 && entries[0].dir) {
        // A lone directory: the path goes on into its record, which is next.
        const Entry& entry = entries[0];
        if (!m_report->AddTreeDir(parent, Name(entry), &entry.dates, entry.attributes, 0, 0, &node))
          return Fail("cannot add a directory");
        pending.push_back(Record{kOnPath, record.depth + 1});
        continue;
      }
      // The listed level: the records below it follow subtree by subtree.
      listed = node;
      for (const Entry& entry : entries) {
        if (!entry.dir) {
          if (!m_report->AddTreeFile(parent, Name(entry), entry.size, &entry.dates, entry.attributes, 0, 0))
            return Fail("cannot add a file");
          continue;
        }
        KVX_SizeTree* child = nullptr;
        if (!m_report->AddTreeDir(parent, Name(entry), &entry.dates, entry.attributes, 0, 0, &child))
          return Fail("cannot add a directory");
        m_subtrees.push_back(Subtree{child, node->GetItemList()->last, 0, 0, 0});
      }
      for (size_t i = m_subtrees.size(); i-- > 0;)
        pending.push_back(Record{static_cast<uint32_t>(i), record.depth + 1});
    }
    if (!m_reader->CloseSection()) return 0;
    if (listed != nullptr) AddUpTotals(listed);
    return 1;
  }

 private:
  int Fail(const char* why) {
    m_reader->SetFailure("%s", why);
    return 0;
  }

  // A record's head: tree id, entry count, action count.
  int ReadHead(uint32_t* count) {
    if (!m_reader->Fill(KVX_QVR_ENTRY_MAX)) return 0;
    const uint8_t* p = m_reader->Data();
    const uint8_t* end = m_reader->DataEnd();
    uint32_t treeId = 0;
    uint32_t actions = 0;
    if (!KVX_GetVarint32(&p, end, &treeId) || !KVX_GetVarint32(&p, end, count) ||
        !KVX_GetVarint32(&p, end, &actions))
      return Fail("tree record cut short");
    m_reader->SetData(p);
    if (*count > m_reader->GetRawLeft() / KVX_QVR_ENTRY_MIN) return Fail("entry count past the end");
    m_entries += *count;
    if (m_entries > m_reader->GetEntryBound()) return Fail("tree holds more entries than the report says");
    return 1;
  }

  // The name of an entry that was read with its name.
  const char* Name(const Entry& entry) {
    const char* name = nullptr;
    size_t length = 0;
    return m_names->At(entry.name, &name, &length) ? name : "";
  }

  // One entry of a record at depth; the values an entry may take from the
  // one before (in stream order) are kept across records. Only an entry that
  // is built (named) has its name and dates read: below the built levels
  // only sizes and attributes count, and the built entries come first in the
  // stream, so the running dates they need are complete without the rest.
  int ReadEntry(uint32_t depth, int named, Entry* entry) {
    if (!m_reader->Fill(KVX_QVR_ENTRY_MAX)) return 0;
    const uint8_t* p = m_reader->Data();
    const uint8_t* end = m_reader->DataEnd();
    if (p >= end) return Fail("tree record cut short");
    const uint8_t flags = *p++;
    if (flags & ~KVX_QVR_ENTRY_KNOWN) return Fail("unknown entry flags");
    uint64_t offset = m_cursor;
    if ((flags & KVX_QVR_ENTRY_OFFSET) && !KVX_GetVarint(&p, end, &offset)) return Fail("tree record cut short");
    entry->name = offset;
    entry->dir = (flags & KVX_QVR_ENTRY_DIR) ? 1 : 0;
    entry->size = 0;
    if (!entry->dir && !KVX_GetVarint(&p, end, &entry->size)) return Fail("tree record cut short");
    uint64_t created = 0;
    uint64_t modified = 0;
    uint64_t accessed = 0;
    const int dated = named ? KVX_GetVarint(&p, end, &created) && KVX_GetVarint(&p, end, &modified) &&
                                  KVX_GetVarint(&p, end, &accessed)
                            : SkipVarints(&p, end, 3);
    const int ids = ((flags & KVX_QVR_ENTRY_SAME_OWNER) ? 0 : 1) + ((flags & KVX_QVR_ENTRY_SAME_GROUP) ? 0 : 1);
    if (!dated || (!(flags & KVX_QVR_ENTRY_SAME_ATTRIBUTES) && !KVX_GetVarint32(&p, end, &m_attributes)) ||
        !SkipVarints(&p, end, ids))
      return Fail("tree record cut short");
    m_reader->SetData(p);
    if (entry->dir && depth + 1 > KVX_QVR_MAX_DEPTH) return Fail("directories nested too deep");
    entry->attributes = m_attributes;
    if (!named) return 1;
    m_creation += KVX_UnZigZag(created);
    entry->dates.creation = m_creation;
    entry->dates.modification = m_creation + KVX_UnZigZag(modified);
    entry->dates.access = entry->dates.modification + KVX_UnZigZag(accessed);
    const char* name = nullptr;
    size_t length = 0;
    if (offset >= m_names->Size()) return Fail("name offset outside the string block");
    if (!m_names->At(offset, &name, &length)) return Fail("damaged string block");
    if (!(flags & KVX_QVR_ENTRY_OFFSET)) m_cursor += length + 1;
    if (const char* fault = KVX_SizeTree::NameFault(name, length, depth > 0))
      return Fail(KVX_SizeTree::DescribeFault(fault, nullptr, name, length).c_str());
    return 1;
  }

  // Steps over count varints of at most KVX_VARINT_MAX bytes each.
  static int SkipVarints(const uint8_t** in, const uint8_t* end, int count) {
    const uint8_t* p = *in;
    for (int i = 0; i < count; ++i) {
      const uint8_t* last = p + KVX_VARINT_MAX;
      while (p < end && p < last && (*p & 0x80) != 0) ++p;
      if (p >= end || p >= last) return 0;
      ++p;
    }
    *in = p;
    return 1;
  }

  // The totals of the listed level from its entries, then of each directory
  // on the path above it from its one entry, as a full load's count gives them.
  void AddUpTotals(KVX_SizeTree* listed) {
    for (const Subtree& sub : m_subtrees) {
      sub.node->SetTotalDirs(sub.dirs);
      sub.node->SetTotalFiles(sub.files);
      sub.node->SetTotalSpace(sub.space);
      sub.item->size = sub.space;
    }
    uint32_t fileCount = 0;
    uint32_t dirs = 0;
    uint32_t files = 0;
    uint64_t space = 0;
    for (const tagKVX_SIZE_LIST_ITEM* item = listed->GetItemList()->first; item != nullptr; item = item->next) {
      if (item->subtree != nullptr) {
        dirs += 1 + item->subtree->GetTotalDirs();
        KVX_SatAddTo(&files, item->subtree->GetTotalFiles());
        KVX_SatAddTo(&space, item->subtree->GetTotalSpace());
      } else {
        ++fileCount;
        ++files;
        if (!(item->attributes & KVX_ATTR_SCAN_HARDLINK)) KVX_SatAddTo(&space, item->size);
      }
    }
    listed->SetFileCount(fileCount);
    listed->SetTotalDirs(dirs);
    listed->SetTotalFiles(files);
    listed->SetTotalSpace(space);
    for (KVX_SizeTree* child = listed; !child->IsRootTree(); child = child->GetParentTree()) {
      KVX_SizeTree* parent = child->GetParentTree();
      parent->GetItemList()->first->size = child->GetTotalSpace();
      parent->SetFileCount(0);
      parent->SetTotalDirs(1 + child->GetTotalDirs());
      parent->SetTotalFiles(child->GetTotalFiles());
      parent->SetTotalSpace(child->GetTotalSpace());
    }
  }

  KVX_QvrReader* m_reader;
  NameBlock* m_names;
  KVX_SizeReport* m_report;
  uint64_t m_cursor = 0;
  uint64_t m_entries = 0;
  uint64_t m_creation = 0;
  uint32_t m_attributes = 0;
  std::vector<Subtree> m_subtrees;
};

}  // namespace

namespace {

// Empties the directories of the listed level (their totals stay); a tree
// read by its top holds nothing there already.
void CutBelowListedLevel(KVX_SizeTree* level) {
  while (level->GetItemList()->count == 1 && level->GetItemList()->first->subtree != nullptr)
    level = level->GetItemList()->first->subtree;
  for (tagKVX_SIZE_LIST_ITEM* item = level->GetItemList()->first; item != nullptr; item = item->next) {
    if (item->subtree == nullptr) continue;
    tagKVX_SIZE_LIST* list = item->subtree->GetItemList();
    list->first = list->last = nullptr;
    list->count = 0;
  }
}

}  // namespace

int KVX_LoadReportTop(const char* file, KVX_SizeReport* report, uint32_t* error) {
  uint32_t code = 0;
  int loaded = 0;
  if (report != nullptr) report->ClearAll();
  if (file == nullptr || report == nullptr) {
    code = EINVAL;
  } else {
    uint16_t version = 0;
    KVX_QvrReader reader;
    if (!ReadVersion(file, &version, &code)) {
      // code says why
    } else if (version != kTreeVersion && version >= KVX_QVR_VERSION_MIN && version <= KVX_QVR_VERSION) {
      // The column layout: the tree reader's own pass that builds only the top.
      loaded = report->Load(file, 2, nullptr, &code) == 1 && code == 0;
      if (loaded) CutBelowListedLevel(report->GetSizeTree());
      else if (code == 0) code = KVX_ERR_BAD_CONTENT;
    } else if (version != kTreeVersion) {
      code = ENOTSUP;
    } else if (!reader.OpenFile(file, &code)) {
      if (code == 0) code = KVX_ERR_BAD_CONTENT;
    } else if (reader.GetSectionCount() != kSectionCount) {
      code = KVX_ERR_BAD_CONTENT;
    } else {
      loaded = 1;
      for (uint32_t i = 0; i < kSectionCount && loaded; ++i)
        loaded = reader.GetSection(i).type == kSectionTypes[i] && reader.CheckSection(i);
      // The entries the report says it holds bound what its sections may claim.
      KVX_ConfigObj header("ReportInfo");
      KVX_SizeReportInfo info;
      loaded = loaded && header.DecodeRecord(reader.GetIndex().data(), reader.GetIndex().size()) &&
               info.Deserialize(&header) && reader.CheckClaims(info.GetTotalFiles(), info.GetTotalDirs());
      NameBlock names;
      if (loaded)
        loaded = names.Open(file, info.GetTotalFiles(), info.GetTotalDirs()) && TopPass(&reader, &names, report).Run();
      if (!loaded) code = KVX_ERR_BAD_CONTENT;
    }
  }
  if (!loaded && report != nullptr) report->ClearAll();
  if (error != nullptr) *error = code;
  return loaded;
}
